// What phones learn without asking: state, chat and gallery pushes on their
// timers, compared per phone, with arrival times read from the test phone;
// the chat items with their cuts and picture budget.
#include "deck_fixture.h"

#include "deck/deckchat.h"
#include "tree_paths.h"

#include <QFile>

using namespace decktest;

namespace {

QVariantMap message(QString const& text, QString const& avatar = QString())
{
    return {{"platform", "youtube"}, {"author", "Viewer"}, {"text", text}, {"color", "#8fb0ff"}, {"avatar", avatar}};
}

} // namespace

TEST_F(DeckServerTest, StateChangesCoalesceIntoOnePushFiftyMsAfterTheFirst)
{
    int n = 0;
    start({}, [&] { return QJsonObject {{"n", n}}; });
    DeckServerInspector inspect(*server);
    // No live phone: no timer, nothing remembered.
    ASSERT_FALSE(connectPhone("a").isEmpty());
    server->stateChanged();
    EXPECT_FALSE(inspect.stateTimerActive()) << "an unauthenticated phone is no live phone";
    authenticateLast("a");

    n = 1;
    double const first = monotonicNow();
    server->stateChanged();
    server->stateChanged();
    EXPECT_TRUE(inspect.stateTimerActive());
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "state").size() == 1; }));
    double const at = arrivals("a", "state").first();
    EXPECT_GE(at - first, 0.045);
    EXPECT_LT(at - first, 0.045 + 1.0) << "a loaded machine may be late, never early";
    EXPECT_EQ(received("a", "state").first(), (QJsonObject {{"t", "state"}, {"n", 1}}));

    // The same document again: nothing. A changed one: one more.
    server->stateChanged();
    ASSERT_TRUE(korvel::test::waitFor([&] { return !inspect.stateTimerActive(); }, 10000));
    n = 2;
    server->stateChanged();
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "state").size() == 2; }));
    EXPECT_EQ(received("a", "state").last().value("n").toInt(), 2);

    // A closing phone is no live phone.
    server->dropClient(*server->findClient(inspect.clientIds().last()), 1008, "test");
    server->stateChanged();
    EXPECT_FALSE(inspect.stateTimerActive());
}

// The size warning is given when the document grows past 12288 bytes, once
// until it shrinks back.
TEST_F(DeckServerTest, ALargeStateIsSentWithOneWarning)
{
    int size = 100;
    start({}, [&] {
        // {"t":"state","p":"…"} around the filler
        return QJsonObject {{"p", QString(size - 20, QLatin1Char('x'))}};
    });
    DeckServerInspector inspect(*server);
    ASSERT_NE(livePhone("a"), 0u);
    int pushes = 0;
    for (int s : {12000, 12289, 13000, 12288, 12300}) {
        size = s;
        server->stateChanged();
        ++pushes;
        ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "state").size() == pushes; })) << s;
        EXPECT_EQ(compact(received("a", "state").last()).toUtf8().size(), s);
    }
    EXPECT_EQ(log->countWith("deck: state is 12289 bytes (limit 12288)"), 1);
    EXPECT_EQ(log->countWith("deck: state is 13000 bytes"), 0);
    EXPECT_EQ(log->countWith("deck: state is 12300 bytes (limit 12288)"), 1) << "after dropping back to the limit";
}

// A phone that signed in while the others saw an older document is brought
// up to date when the PC returns to that document.
TEST_F(DeckServerTest, StatePushesAreComparedPerPhone)
{
    QString s = "S1";
    start({}, [&] { return QJsonObject {{"s", s}}; });
    ASSERT_NE(livePhone("a", "A", true), 0u);
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "state").size() == 1; }));
    s = "S2";
    ASSERT_NE(livePhone("b", "B", true), 0u);
    ASSERT_TRUE(testPhone().waitFor([&] { return received("b", "state").size() == 1; }));
    EXPECT_EQ(received("b", "state").first().value("s").toString(), "S2");
    s = "S1";
    server->stateChanged();
    ASSERT_TRUE(testPhone().waitFor([&] { return received("b", "state").size() == 2; }));
    EXPECT_EQ(received("b", "state").last().value("s").toString(), "S1");
    testPhone().seal("a", R"({"t":"ping"})");
    ASSERT_TRUE(testPhone().waitFor([&] { return !received("a", "pong").isEmpty(); }));
    EXPECT_EQ(received("a", "state").size(), 1) << "A already shows S1";
}

TEST_F(DeckServerTest, ChatPushesCoalesceAndSkipTheSameItems)
{
    QJsonArray items;
    start({}, {}, {}, [&] { return items; });
    DeckServerInspector inspect(*server);
    ASSERT_NE(livePhone("a", "Pixel", true), 0u);
    items = {QJsonObject {{"text", "one"}}};
    double const first = monotonicNow();
    server->chatChanged();
    server->chatChanged();
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "chat").size() == 1; }));
    EXPECT_GE(arrivals("a", "chat").first() - first, 0.245);
    EXPECT_EQ(received("a", "chat").first(), (QJsonObject {{"t", "chat"}, {"items", items}}));
    server->chatChanged();
    ASSERT_TRUE(korvel::test::waitFor([&] { return !inspect.chatTimerActive(); }, 10000));
    items.append(QJsonObject {{"text", "two"}});
    server->chatChanged();
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "chat").size() == 2; }));
    EXPECT_EQ(received("a", "chat").last().value("items").toArray().size(), 2);
}

TEST_F(DeckServerTest, GalleryChangesAndEventsReachEveryPhone)
{
    start();
    DeckServerInspector inspect(*server);
    ASSERT_NE(livePhone("a"), 0u);
    ASSERT_NE(livePhone("b"), 0u);
    double const first = monotonicNow();
    server->galleryChanged();
    server->galleryChanged();
    ASSERT_TRUE(testPhone().waitFor([&] { return received("b", "gallery").size() == 1; }));
    EXPECT_GE(arrivals("b", "gallery").first() - first, 0.495);
    EXPECT_EQ(received("b", "gallery").first(), (QJsonObject {{"t", "gallery"}, {"changed", true}}));
    EXPECT_EQ(log->countWith("deck: gallery changed → 2 phone(s)"), 1);

    QJsonObject const progress {{"job", QJsonObject {{"kind", "trim"}, {"progress", 0.5}}}};
    QJsonObject const done {{"job", QJsonObject {{"kind", "trim"}, {"done", true}, {"ok", true}}}};
    server->galleryPush(progress);
    server->galleryPush(done);
    for (char const* name : {"a", "b"}) {
        ASSERT_TRUE(testPhone().waitFor([&] { return received(name, "gallery").size() == 3; })) << name;
        QJsonObject expected = progress;
        expected["t"] = "gallery";
        EXPECT_EQ(received(name, "gallery")[1], expected);
        expected = done;
        expected["t"] = "gallery";
        EXPECT_EQ(received(name, "gallery")[2], expected);
    }
    EXPECT_EQ(log->countWith("deck: gallery job done → 2 phone(s)"), 1);
    EXPECT_EQ(log->countWith("deck: gallery job"), 1) << "progress is not logged";
    EXPECT_FALSE(inspect.galleryTimerActive());
}

// ---------------------------------------------------------------------------
// Chat items

TEST(DeckChatItems, TheNewestTenCutToTheirLimits)
{
    QVariantList messages;
    for (int i = 0; i < 25; ++i)
        messages << message(QStringLiteral("m%1").arg(i));
    QJsonArray const items = deck::chatItems(messages, {});
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items.first().toObject().value("text").toString(), "m15");
    EXPECT_EQ(items.last().toObject().value("text").toString(), "m24");
    EXPECT_EQ(items.last().toObject(),
              (QJsonObject {{"platform", "youtube"}, {"author", "Viewer"}, {"text", "m24"}, {"color", "#8fb0ff"}}));

    // Each field at its limit; a high surrogate at the last place goes too.
    QString const pair = QString::fromUtf8("\xF0\x9F\x98\x80"); // two units
    struct Case {
        char const* field;
        int limit;
    };
    for (Case const c : {Case {"text", 200}, Case {"platform", 16}, Case {"author", 32}, Case {"color", 16}}) {
        QVariantMap m = message("x");
        QString const plain(250, QLatin1Char('a'));
        m[c.field] = plain;
        EXPECT_EQ(deck::chatItems({m}, {}).first().toObject().value(c.field).toString(), plain.left(c.limit)) << c.field;
        QString split = QString(c.limit - 1, QLatin1Char('a')) + pair + QString(250 - c.limit - 1, QLatin1Char('b'));
        ASSERT_EQ(split.size(), 250);
        ASSERT_TRUE(split.at(c.limit - 1).isHighSurrogate());
        m[c.field] = split;
        EXPECT_EQ(deck::chatItems({m}, {}).first().toObject().value(c.field).toString(), split.left(c.limit - 1))
            << c.field;
    }
    // Missing keys read as empty text.
    EXPECT_EQ(deck::chatItems({QVariantMap {}}, {}).first().toObject(),
              (QJsonObject {{"platform", ""}, {"author", ""}, {"text", ""}, {"color", ""}}));
}

TEST(DeckChatItems, EmojiUpToFourFromTheTable)
{
    QHash<QString, QString> const table {{"yt", "https://yt3.ggpht.com/a"}, {"wave", "https://yt3.ggpht.com/b"},
                                         {"face-blue", "https://yt3.ggpht.com/c"}, {"hand_pink", "https://yt3.ggpht.com/d"},
                                         {"lol", "https://yt3.ggpht.com/e"}};
    QJsonObject const five =
        deck::chatItems({message(":yt: hi :wave::unknown: :face-blue: :hand_pink: :lol: :yt:")}, table).first().toObject();
    QJsonObject const emoji = five.value("emoji").toObject();
    EXPECT_EQ(emoji, (QJsonObject {{"yt", "https://yt3.ggpht.com/a=w48-h48"}, {"wave", "https://yt3.ggpht.com/b=w48-h48"},
                                   {"face-blue", "https://yt3.ggpht.com/c=w48-h48"},
                                   {"hand_pink", "https://yt3.ggpht.com/d=w48-h48"}}));
    // None known, or no table: no member; a one-letter name is no shortcode.
    EXPECT_FALSE(deck::chatItems({message(":nope: :a:")}, table).first().toObject().contains("emoji"));
    EXPECT_FALSE(deck::chatItems({message(":yt:")}, {}).first().toObject().contains("emoji"));
}

// One table of picture addresses for the phone's chat and the chat card
// (tests/qml/tst_chatcard.qml reads the same file).
TEST(DeckChatItems, AvatarAddressesFollowTheChatCardsRule)
{
    QFile file(korveltest::qTreePath(KORVEL_CHAT_AVATAR_CASES));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray const script = file.readAll();
    qsizetype const from = script.indexOf('[', script.indexOf("var cases"));
    QJsonArray const cases = QJsonDocument::fromJson(script.mid(from, script.lastIndexOf(']') + 1 - from)).array();
    ASSERT_GE(cases.size(), 10);
    for (QJsonValue const& v : cases) {
        QJsonObject const c = v.toObject();
        QString const address = c.value("address").toString();
        bool const ok = c.value("phone").toBool();
        EXPECT_EQ(deck::chatAvatarOk(address), ok) << qPrintable(c.value("tag").toString());
        QJsonObject const item = deck::chatItems({message("hi", address)}, {}).first().toObject();
        EXPECT_EQ(item.value("avatar").toString(), ok ? address : QString()) << qPrintable(c.value("tag").toString());
        EXPECT_EQ(item.contains("avatar"), ok);
    }
}

TEST(DeckChatItems, PicturesStopAtTheSizeBudgetNewestFirst)
{
    auto bytes = [](auto const& json) { return QJsonDocument(json).toJson(QJsonDocument::Compact).size(); };
    // Ten items with pictures and short texts: every item keeps its picture.
    QString const avatar = QStringLiteral("https://yt3.ggpht.com/") + QString(178, QLatin1Char('a'));
    QVariantList small;
    for (int i = 0; i < 10; ++i)
        small << message(QString(200, QLatin1Char('t')), avatar);
    for (QJsonValue const& v : deck::chatItems(small, {}))
        EXPECT_EQ(v.toObject().value("avatar").toString(), avatar);

    // The newest item's extras: one emoji of exactly 200 bytes.
    QHash<QString, QString> table;
    int const addressLength = 200 - int(bytes(QJsonObject {{"emoji", QJsonObject {{"aa", "=w48-h48"}}}}));
    table["aa"] = QStringLiteral("https://yt3.ggpht.com/") + QString(addressLength - 22, QLatin1Char('e'));
    QJsonObject const extras {{"emoji", QJsonObject {{"aa", table["aa"] + "=w48-h48"}}}};
    ASSERT_EQ(bytes(extras), 200);

    // The older nine texts filled until the items alone are 10900 bytes: a
    // control character is written as six bytes ("\u0001").
    QVariantList messages;
    for (int i = 0; i < 9; ++i)
        messages << message(QString());
    messages << message(":aa:");
    qsizetype missing = 10900 - bytes(deck::chatItems(messages, {}));
    for (int i = 0; i < 9 && missing > 0; ++i) {
        qsizetype const take = std::min<qsizetype>(missing, 1190);
        QString const text = QString(int(take / 6), QChar(1)) + QString(int(take % 6), QLatin1Char('p'));
        messages[i] = message(text);
        missing -= take;
    }
    ASSERT_EQ(missing, 0);
    QJsonArray const plain = deck::chatItems(messages, {});
    ASSERT_EQ(bytes(plain), 10900);
    EXPECT_EQ(deck::chatItems(messages, table), plain) << "10900 + 200 is over 11000: no item has extras";

    // With 100 bytes less the newest item gets its emoji, and no older one
    // would fit any more.
    QVariantMap older = messages[0].toMap();
    older["text"] = older["text"].toString().mid(17);
    messages[0] = older;
    QJsonArray const roomy = deck::chatItems(messages, table);
    EXPECT_EQ(roomy.last().toObject().value("emoji"), extras.value("emoji"));
}
