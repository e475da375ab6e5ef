// The friends' pictures on the phones: only acceptable PNGs, only the ones
// that changed, an empty picture for a friend that went, one broadcast for
// a burst of changes, and the whole set for a phone that signs in.
#include "deck_fixture.h"

using namespace decktest;

namespace {

// A PNG signature followed by filler, as base64 of `chars` characters
// (a multiple of 4).
QString pngPayload(int chars, char fill = 'x')
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    bytes += QByteArray(chars / 4 * 3 - 8, fill);
    return QString::fromLatin1(bytes.toBase64());
}

QString dataUri(QString const& payload) { return QStringLiteral("data:image/png;base64,") + payload; }

using Pairs = QList<QPair<QString, QString>>;

QJsonObject frame(QString const& peer, QString const& img)
{
    return {{"t", "avatar"}, {"peer", peer}, {"img", img}};
}

} // namespace

TEST(DeckAvatarImage, OnlyPngDataUrisWithinTheLimit)
{
    struct Case {
        char const* what;
        QString avatar;
        bool ok;
        bool tooBig;
    };
    QString const at = pngPayload(12288);
    ASSERT_EQ(at.size(), 12288);
    Case const cases[] = {
        {"small png", dataUri(pngPayload(64)), true, false},
        {"12288 characters", dataUri(at), true, false},
        {"12289 characters", dataUri(at + "A"), false, true},
        {"jpeg", "data:image/jpeg;base64," + pngPayload(64), false, false},
        {"upper-case prefix", "DATA:image/png;base64," + pngPayload(64), false, false},
        {"url-safe alphabet", dataUri(pngPayload(64, '\xfb').replace('+', '-').replace('/', '_')), false, false},
        {"not a png", dataUri(QString::fromLatin1(QByteArray("GIF89a-----").toBase64())), false, false},
        {"bad base64", dataUri("iVBORw0KGgo*"), false, false},
        {"an address", "https://example.com/a.png", false, false},
        {"empty", "", false, false},
    };
    for (Case const& c : cases) {
        bool tooBig = false;
        QString const image = deck::avatarImage(c.avatar, &tooBig);
        EXPECT_EQ(!image.isEmpty(), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(image, c.avatar.mid(22)) << c.what;
        }
        EXPECT_EQ(tooBig, c.tooBig) << c.what;
    }
}

TEST_F(DeckServerTest, AvatarChangesAreBroadcastAsDifferences)
{
    Pairs friends {{"ann", dataUri(pngPayload(64, 'a'))}, {"bob", dataUri(pngPayload(64, 'b'))}};
    start();
    server->setAvatarProvider([&] { return friends; });
    DeckServerInspector inspect(*server);

    // Without phones the set is still taken as sent, silently.
    server->avatarsChanged();
    ASSERT_TRUE(korvel::test::waitFor([&] { return !inspect.avatarTimerActive(); }, 10000));
    EXPECT_EQ(inspect.sentAvatars().keys(), (QStringList {"ann", "bob"}));
    EXPECT_EQ(log->countWith("avatar frame"), 0);

    // A phone signing in gets the whole set after state (and chat).
    ASSERT_NE(livePhone("a", "Pixel", true), 0u);
    ASSERT_TRUE(testPhone().waitFrames("a", 4));
    QList<QJsonObject> m = testPhone().messages("a");
    EXPECT_EQ(m[1].value("t").toString(), "state");
    EXPECT_EQ(m[2], frame("ann", pngPayload(64, 'a')));
    EXPECT_EQ(m[3], frame("bob", pngPayload(64, 'b')));

    // Two changes: one broadcast 250 ms after the first, the changed
    // picture first, then the friend who left.
    friends = {{"ann", dataUri(pngPayload(64, 'A'))}, {"cid", "data:image/jpeg;base64,AAAA"}};
    double const first = monotonicNow();
    server->avatarsChanged();
    server->avatarsChanged();
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "avatar").size() == 4; }));
    EXPECT_GE(arrivals("a", "avatar")[2] - first, 0.245);
    EXPECT_EQ(received("a", "avatar").mid(2), (QList<QJsonObject> {frame("ann", pngPayload(64, 'A')), frame("bob", "")}));
    EXPECT_EQ(log->countWith("deck: 2 avatar frame(s) to 1 phone(s)"), 1);

    // The same set: nothing, no log line.
    server->avatarsChanged();
    ASSERT_TRUE(korvel::test::waitFor([&] { return !inspect.avatarTimerActive(); }, 10000));
    // A picture that stops being acceptable is removed like a friend who left.
    friends = {{"ann", "data:image/jpeg;base64,AAAA"}};
    server->avatarsChanged();
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "avatar").size() == 5; }));
    EXPECT_EQ(received("a", "avatar").last(), frame("ann", ""));
    EXPECT_EQ(log->countWith("avatar frame(s)"), 2);

    // No provider: everything sent before is removed.
    friends = {{"dan", dataUri(pngPayload(64, 'd'))}};
    server->avatarsChanged();
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "avatar").size() == 6; }));
    server->setAvatarProvider({});
    server->avatarsChanged();
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "avatar").size() == 7; }));
    EXPECT_EQ(received("a", "avatar").last(), frame("dan", ""));
}

TEST_F(DeckServerTest, OverSizePicturesAreLoggedOncePerFriend)
{
    QString const longId = QStringLiteral("friend-with-a-long-id-") + QString(42, QLatin1Char('z'));
    ASSERT_EQ(longId.size(), 64);
    QString const big = dataUri(pngPayload(12288) + "AAAA");
    Pairs const friends {{longId, big},
                         {QString(65, QLatin1Char('y')), dataUri(pngPayload(64))},
                         {"", dataUri(pngPayload(64))},
                         {"ok", dataUri(pngPayload(12288))},
                         {"blank", ""}};
    start();
    server->setAvatarProvider([&] { return friends; });
    EXPECT_EQ(server->currentAvatars().keys(), (QStringList {"ok"}));
    EXPECT_EQ(server->currentAvatars().keys(), (QStringList {"ok"}));
    QStringList const lines = log->linesWith("deck: avatar of friend");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("deck: avatar of friend friend-with-a-lo skipped (%1 chars > 12288)")
                                      .arg(big.size())))
        << qPrintable(lines[0]);
}
