// The phones' commands: the action list, the one "ack" per "cmd" with what
// the handler or the gallery replied, the log line, the state push that
// follows, and the gallery's commands through the real gallery model with
// its download addresses bound to the phone's own address.
#include "deck_fixture.h"

#include "deck/deckgallery.h"
#include "gallery/galleryhttp.h"
#include "gallery/gallerymodel.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace decktest;

namespace {

// The command handler's double: records every call and answers what the
// test scripted for the action.
struct RecordingHandler {
    struct Answer {
        QString error;
        QJsonObject reply;
    };
    QMap<QString, Answer> answers;
    QList<QPair<QString, QJsonObject>> calls;

    DeckServer::CommandHandler handler()
    {
        return [this](QString const& action, QJsonObject const& msg, QJsonObject* reply) {
            calls << qMakePair(action, msg);
            Answer const a = answers.value(action);
            *reply = a.reply;
            return a.error;
        };
    }
};

// A gallery that records what reached it.
struct RecordingGallery : DeckGallery {
    struct Call {
        QString action;
        bool lan = false;
        QString localHost;
        QString peerHost;
    };
    QList<Call> calls;
    QString command(QString const& action, QJsonObject const&, bool lan, QString const& localHost,
                    QString const& peerHost, QJsonObject* reply) override
    {
        calls << Call {action, lan, localHost, peerHost};
        reply->insert("items", QJsonArray {});
        return QString();
    }
    QString filePath(QString const&) const override { return QString(); }
};

} // namespace

TEST_F(DeckServerTest, EveryCommandGetsOneAckWithTheHandlersAnswer)
{
    RecordingHandler h;
    h.answers["screenshot"] = {QString(), {}};
    h.answers["game.list"] = {QString(), {{"t", "list"}, {"id", "theirs"}, {"ok", false}, {"items", QJsonArray {1, 2}}}};
    h.answers["record.toggle"] = {"busy", {{"items", QJsonArray {1}}, {"more", true}}};
    start({}, {}, h.handler());
    ASSERT_NE(livePhone("a"), 0u);
    TestPhone& p = testPhone();

    struct Case {
        char const* what;
        QString action;
        QJsonValue id;
        QJsonObject ack;
        bool reachesHandler;
    };
    QJsonValue const none(QJsonValue::Undefined);
    Case const cases[] = {
        {"ok without id", "screenshot", none, {{"t", "ack"}, {"ok", true}}, true},
        {"reply members copied, t/id/ok kept", "game.list", 7,
         {{"t", "ack"}, {"id", 7}, {"ok", true}, {"items", QJsonArray {1, 2}}}, true},
        {"failure drops the reply", "record.toggle", "r1", {{"t", "ack"}, {"id", "r1"}, {"ok", false}, {"err", "busy"}},
         true},
        {"list is case-sensitive", "Gallery.list", 3, {{"t", "ack"}, {"id", 3}, {"ok", false}, {"err", "unknown_action"}},
         false},
        {"empty name", "", QJsonObject {{"n", 1}},
         {{"t", "ack"}, {"id", QJsonObject {{"n", 1}}}, {"ok", false}, {"err", "unknown_action"}}, false},
        {"no gallery", "gallery.list", 4, {{"t", "ack"}, {"id", 4}, {"ok", false}, {"err", "unavailable"}}, false},
    };
    int acks = 0;
    for (Case const& c : cases) {
        qsizetype const calls = h.calls.size();
        p.cmd("a", c.action, c.id, {{"x", 1}});
        ++acks;
        ASSERT_TRUE(p.waitFor([&] { return received("a", "ack").size() >= acks; })) << c.what;
        EXPECT_EQ(received("a", "ack").last(), c.ack) << c.what;
        EXPECT_EQ(h.calls.size(), calls + (c.reachesHandler ? 1 : 0)) << c.what;
        if (c.reachesHandler) {
            EXPECT_EQ(h.calls.last().first, c.action);
            EXPECT_EQ(h.calls.last().second.value("x").toInt(), 1) << "the whole message goes to the handler";
        }
    }
    // "a" that is no text counts as the empty name.
    p.seal("a", R"({"t":"cmd","id":9,"a":5})");
    ASSERT_TRUE(p.waitFor([&] { return received("a", "ack").size() >= acks + 1; }));
    EXPECT_EQ(received("a", "ack").last(), (QJsonObject {{"t", "ack"}, {"id", 9}, {"ok", false}, {"err", "unknown_action"}}));
    ++acks;
    // One more ping proves no second ack is on its way.
    p.seal("a", R"({"t":"ping"})");
    ASSERT_TRUE(p.waitFor([&] { return !received("a", "pong").isEmpty(); }));
    EXPECT_EQ(received("a", "ack").size(), acks);
    EXPECT_TRUE(p.closed("a").isEmpty());
    EXPECT_EQ(log->countWith("deck: cmd game.list from Pixel → ok"), 1);
    EXPECT_EQ(log->countWith("deck: cmd record.toggle from Pixel → busy"), 1);
    EXPECT_EQ(log->countWith("deck: cmd (not allowed) Gallery.list from Pixel → unknown_action"), 1);
}

TEST_F(DeckServerTest, WithoutAHandlerCommandsAreUnavailable)
{
    start();
    ASSERT_NE(livePhone("a"), 0u);
    testPhone().cmd("a", "screenshot", 1);
    ASSERT_TRUE(testPhone().waitFor([&] { return !received("a", "ack").isEmpty(); }));
    EXPECT_EQ(received("a", "ack").first(), (QJsonObject {{"t", "ack"}, {"id", 1}, {"ok", false}, {"err", "unavailable"}}));
}

// The phone's own text in the log: cut to 32 characters, control
// characters written out, one line; the device name cut as well.
TEST_F(DeckServerTest, ACommandNameIsLoggedCutAndPrintable)
{
    start();
    ASSERT_NE(livePhone("a", QString(40, QLatin1Char('N')) + QStringLiteral("\n")), 0u);
    QString const action = QStringLiteral("evil\ndeck: forged line ") + QString(17, QLatin1Char('x'));
    ASSERT_EQ(action.size(), 40);
    testPhone().cmd("a", action, 1);
    ASSERT_TRUE(testPhone().waitFor([&] { return !received("a", "ack").isEmpty(); }));
    EXPECT_EQ(received("a", "ack").first().value("err").toString(), "unknown_action");
    QStringList const lines = log->linesWith("deck: cmd ");
    ASSERT_EQ(lines.size(), 1);
    QString const shown = QStringLiteral("evil\\x0adeck: forged line ") + QString(9, QLatin1Char('x'));
    EXPECT_TRUE(lines.first().contains(QStringLiteral("deck: cmd (not allowed) %1 from %2 → unknown_action")
                                           .arg(shown, QString(32, QLatin1Char('N')))))
        << qPrintable(lines.first());
    EXPECT_FALSE(log->lines().join('\n').contains("\ndeck: forged"));
}

// A command asks for a state push: one, 50 ms later, also when refused.
TEST_F(DeckServerTest, ACommandIsFollowedByOneStatePush)
{
    int n = 0;
    start({}, [&] { return QJsonObject {{"n", n}}; });
    ASSERT_NE(livePhone("a", "Pixel", true), 0u);
    DeckServerInspector inspect(*server);
    ASSERT_EQ(received("a", "state").size(), 0) << "not yet read";
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "state").size() == 1; }));
    n = 1;
    testPhone().cmd("a", "nothing.here", 1);
    testPhone().cmd("a", "screenshot", 2);
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "ack").size() == 2; }));
    ASSERT_TRUE(testPhone().waitFor([&] { return received("a", "state").size() == 2; }));
    EXPECT_EQ(received("a", "state").last(), (QJsonObject {{"t", "state"}, {"n", 1}}));
    ASSERT_TRUE(korvel::test::waitFor([&] { return !inspect.stateTimerActive(); }, 10000));
    testPhone().seal("a", R"({"t":"ping"})");
    ASSERT_TRUE(testPhone().waitFor([&] { return !received("a", "pong").isEmpty(); }));
    EXPECT_EQ(received("a", "state").size(), 2) << "the same document again sends nothing";
}

// Through a relay-like connection the gallery hears lan false and no
// addresses; over the LAN the two addresses of the connection.
TEST_F(DeckServerTest, GalleryCommandsCarryTheConnectionsAddresses)
{
    RecordingGallery gallery;
    start();
    server->setGallery(&gallery);
    DeckServerInspector inspect(*server);
    auto rec = std::make_shared<RecordingConnection::Record>();
    rec->relay = true;
    quint64 const id = inspect.addConnection(std::make_unique<RecordingConnection>(rec));
    QByteArray const key(32, '\x05');
    ASSERT_TRUE(inspect.authenticate(id, key, "relay-dev", "Relay"));
    deck::SealedSession phoneEnd;
    phoneEnd.sendMark = deck::kPhoneMark;
    phoneEnd.recvMark = deck::kPcMark;
    phoneEnd.key = key;
    inspect.text(id, phoneEnd.seal(R"({"t":"cmd","id":1,"a":"gallery.list"})"));
    ASSERT_EQ(gallery.calls.size(), 1);
    EXPECT_FALSE(gallery.calls[0].lan);
    EXPECT_EQ(gallery.calls[0].localHost, "");
    EXPECT_EQ(gallery.calls[0].peerHost, "");
    ASSERT_EQ(rec->sent.size(), 2);
    QString inner;
    ASSERT_TRUE(phoneEnd.open(QJsonDocument::fromJson(rec->sent[1].toUtf8()).object(), &inner));
    EXPECT_EQ(QJsonDocument::fromJson(inner.toUtf8()).object(),
              (QJsonObject {{"t", "ack"}, {"id", 1}, {"ok", true}, {"items", QJsonArray {}}}));

    // The test phone from 127.0.0.2.
    ASSERT_FALSE(connectPhone("lan", "127.0.0.2").isEmpty());
    authenticateLast("lan");
    testPhone().cmd("lan", "gallery.list", 2);
    ASSERT_TRUE(testPhone().waitFor([&] { return !received("lan", "ack").isEmpty(); }));
    ASSERT_EQ(gallery.calls.size(), 2);
    EXPECT_TRUE(gallery.calls[1].lan);
    EXPECT_EQ(gallery.calls[1].localHost, "127.0.0.1");
    EXPECT_EQ(gallery.calls[1].peerHost, "127.0.0.2");
}

namespace {

// curl's exit code and body for `url`, from `source`.
QPair<int, QByteArray> fetch(QString const& url, QString const& source)
{
    QProcess curl;
    curl.start("curl", {"-s", "-g", "--max-time", "20", "--interface", source, url});
    // The file server answers on this thread: keep its event loop running.
    EXPECT_TRUE(korvel::test::waitFor([&] { return curl.state() == QProcess::NotRunning; }, 30000));
    return {curl.exitCode(), curl.readAllStandardOutput()};
}

} // namespace

// The real gallery on a temporary folder: the listing, and a download
// address that serves the phone's address and no other.
TEST_F(DeckServerTest, TheRealGalleryListsAndOpensForThePhoneOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString const shot = QDir(folder.path()).filePath("KORVEL Shot 2026-03-04 10-11-13.png");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(shot));
    GalleryModel model([&] { return QList<QString> {folder.path()}; });
    GalleryHttp http;
    model.setHttp(&http);
    model.refresh();
    ASSERT_TRUE(korvel::test::waitFor([&] { return model.rowCount() == 1; }, 10000));
    http.start(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(http.running());

    start();
    server->setGallery(&model);
    ASSERT_FALSE(connectPhone("a", "127.0.0.2").isEmpty());
    authenticateLast("a");
    TestPhone& p = testPhone();
    p.cmd("a", "gallery.list", 1);
    ASSERT_TRUE(p.waitFor([&] { return received("a", "ack").size() == 1; }));
    QJsonObject const list = received("a", "ack").first();
    ASSERT_TRUE(list.value("ok").toBool()) << qPrintable(compact(list));
    QJsonArray const items = list.value("items").toArray();
    ASSERT_EQ(items.size(), 1);
    QString const id = items.first().toObject().value("id").toString();
    EXPECT_FALSE(id.isEmpty());

    p.cmd("a", "gallery.open", 2, {{"file", id}});
    ASSERT_TRUE(p.waitFor([&] { return received("a", "ack").size() == 2; }));
    QJsonObject const open = received("a", "ack").last();
    ASSERT_TRUE(open.value("ok").toBool()) << qPrintable(compact(open));
    QString const url = open.value("url").toString();
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:%1/g/").arg(http.serverPort()))) << qPrintable(url);
    QFile f(shot);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray const bytes = f.readAll();
    auto const other = fetch(url, "127.0.0.1");
    EXPECT_NE(other.second, bytes) << "another address is not served";
    auto const own = fetch(url, "127.0.0.2");
    EXPECT_EQ(own.first, 0);
    EXPECT_EQ(own.second, bytes);
}
