// Discord presence against a stand-in for the Discord client's local pipe in
// the test's own runtime folder: the search over pipes 0 to 9 and its pause,
// the handshake, READY, ERROR and close frames, framing across reads, the
// 1 MiB guard, activities sent once, clearing when switched off, and the
// temporary folder's sockets of other users.
#include "live/dasmindiscord.h"
#include "live/dasmindiscord_inspector.h"

#include "fake_discord.h"
#include "log_capture.h"
#include "qt_print.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using korvel::test::DiscordFrame;
using korvel::test::FakeDiscord;
using korvel::test::waitFor;

namespace {

QString const kId = QStringLiteral("123");

class Discord : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid() && temp.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        discord = std::make_unique<DasminDiscord>(kId);
        inspect().setPauseMs(60);
        inspect().onTry([this](int n) { tried.append(n); });
    }
    void TearDown() override
    {
        discord.reset();
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("TMPDIR");
    }
    DasminDiscordInspector inspect() { return DasminDiscordInspector(*discord); }
    QString pipe(int n) const { return runtime.filePath(QStringLiteral("discord-ipc-%1").arg(n)); }
    // Enabled with the fake on pipe 0, until READY was handled.
    void connectReady()
    {
        ASSERT_TRUE(fake.listen(pipe(0)));
        discord->setEnabled(true);
        ASSERT_TRUE(waitFor([&] { return inspect().ready(); }, 10000));
    }
    QList<DiscordFrame> commands() const { return fake.frames(1); }
    bool waitCommands(int n) { return waitFor([&] { return commands().size() >= n; }, 10000); }
    QStringList discordLines() const { return log.linesWith(QStringLiteral("DASMIN discord")); }

    korvel::test::LogCapture log;
    QTemporaryDir runtime;
    QTemporaryDir temp;
    FakeDiscord fake;
    std::unique_ptr<DasminDiscord> discord;
    QList<int> tried;
};

QJsonObject argsOf(DiscordFrame const& f) { return f.json().value("args").toObject(); }

} // namespace

TEST_F(Discord, OneConnectionAndOneHandshake)
{
    fake.onHandshake = [](int) {};
    ASSERT_TRUE(fake.listen(pipe(0)));
    discord->setEnabled(true);
    discord->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return fake.frames(0).size() == 1; }, 10000));
    QByteArray const payload = "{\"client_id\":\"123\",\"v\":1}";
    DiscordFrame const hello = fake.frames(0).at(0);
    EXPECT_EQ(hello.length, quint32(payload.size()));
    EXPECT_EQ(hello.payload, payload);
    EXPECT_EQ(fake.count(), 1);
    EXPECT_EQ(tried, QList<int>({0}));
    // Nothing else goes before READY; switched off in the handshake, nothing.
    discord->setActivity(QJsonObject {{"details", "a"}});
    discord->setEnabled(false);
    ASSERT_TRUE(waitFor([&] { return fake.last().closed; }, 10000));
    EXPECT_EQ(fake.last().frames.size(), 1);
    discord->setEnabled(false);
}

TEST_F(Discord, SearchesTheTenPipesThenPausesWithoutALine)
{
    discord->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return tried.size() >= 10; }, 10000));
    EXPECT_TRUE(inspect().pausing());
    EXPECT_EQ(inspect().pauseMs(), 60);
    ASSERT_TRUE(waitFor([&] { return tried.size() >= 12; }, 10000));
    EXPECT_EQ(tried.mid(0, 12), QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
    EXPECT_TRUE(discordLines().isEmpty()) << discordLines().join('\n').toStdString();

    // A client on pipe 7 only.
    ASSERT_TRUE(fake.listen(pipe(7)));
    ASSERT_TRUE(waitFor([&] { return inspect().ready(); }, 10000));
    EXPECT_EQ(discordLines().value(0), QStringLiteral("DASMIN discord: connected (pipe 7 )"));
    EXPECT_EQ(tried.last(), 7);
}

TEST_F(Discord, ActivitiesAfterReady)
{
    connectReady();
    // No activity yet: the clearing command.
    ASSERT_TRUE(waitCommands(1));
    DiscordFrame const first = commands().at(0);
    EXPECT_EQ(first.json().value("cmd").toString(), "SET_ACTIVITY");
    EXPECT_EQ(argsOf(first).keys(), QStringList({"pid"}));
    EXPECT_EQ(argsOf(first).value("pid").toInteger(), QCoreApplication::applicationPid());
    EXPECT_EQ(first.json().value("nonce").toString().size(), 36);
    EXPECT_EQ(first.payload.indexOf(' '), -1) << "compact text";

    QJsonObject const a {{"details", "Racing Game"}, {"state", "KORVEL overlay"}};
    discord->setActivity(a);
    discord->setActivity(a);
    QJsonObject b = a;
    b.insert("state", "KORVEL overlay \u00b7 Recording");
    discord->setActivity(b);
    ASSERT_TRUE(waitCommands(3));
    EXPECT_EQ(argsOf(commands().at(1)).value("activity").toObject(), a);
    EXPECT_EQ(argsOf(commands().at(2)).value("activity").toObject(), b);
    EXPECT_NE(commands().at(1).json().value("nonce"), commands().at(2).json().value("nonce"));
    EXPECT_EQ(log.count(QStringLiteral("DASMIN discord: Racing Game \u00b7 KORVEL overlay")), 1);

    // Switched off: one clearing frame before the close.
    discord->setEnabled(false);
    ASSERT_TRUE(waitFor([&] { return fake.last().closed; }, 10000));
    ASSERT_EQ(commands().size(), 4);
    EXPECT_EQ(argsOf(commands().at(3)).keys(), QStringList({"pid"}));
    EXPECT_FALSE(inspect().pausing());
}

TEST_F(Discord, AnActivityGivenWhileSearchingGoesOutAfterReady)
{
    discord->setActivity(QJsonObject {{"details", "early"}});
    discord->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return inspect().pausing(); }, 10000));
    discord->setActivity(QJsonObject {{"details", "waiting"}});
    ASSERT_TRUE(fake.listen(pipe(0)));
    ASSERT_TRUE(waitCommands(1));
    EXPECT_EQ(argsOf(commands().at(0)).value("activity").toObject().value("details").toString(), "waiting");
}

TEST_F(Discord, Disconnections)
{
    connectReady();
    discord->setActivity(QJsonObject {{"details", "same"}});
    ASSERT_TRUE(waitCommands(2));
    tried.clear();
    fake.drop();
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("DASMIN discord: disconnected")); }, 10000));
    // The same activity again on the new connection.
    ASSERT_TRUE(waitFor([&] { return fake.count() == 2 && fake.last().frames.size() >= 2; }, 10000));
    EXPECT_EQ(tried.value(0), 0);
    EXPECT_EQ(argsOf(fake.last().frames.at(1)).keys(), QStringList({"activity", "pid"}));

    // Before READY: nothing logged, and the pause before pipe 0.
    fake.onHandshake = [](int) {};
    log.clear();
    fake.drop();
    ASSERT_TRUE(waitFor([&] { return fake.count() == 3 && fake.last().frames.size() == 1; }, 10000));
    tried.clear();
    fake.drop();
    ASSERT_TRUE(waitFor([&] { return inspect().pausing(); }, 10000));
    EXPECT_TRUE(tried.isEmpty());
    ASSERT_TRUE(waitFor([&] { return fake.count() == 4; }, 10000));
    EXPECT_EQ(tried, QList<int>({0}));
    EXPECT_EQ(log.count(QStringLiteral("DASMIN discord: disconnected")), 1) << "only the one after READY";
}

TEST_F(Discord, FramesAcrossReads)
{
    fake.onHandshake = [](int) {};
    ASSERT_TRUE(fake.listen(pipe(0)));
    discord->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return fake.frames(0).size() == 1; }, 10000));
    // A header alone waits; the rest in two more writes completes it.
    QByteArray const ready = FakeDiscord::ready();
    fake.write(ready.left(8));
    ASSERT_TRUE(waitFor([&] { return inspect().buffered() == 8; }, 10000));
    EXPECT_FALSE(inspect().ready());
    fake.write(ready.mid(8, 5));
    ASSERT_TRUE(waitFor([&] { return inspect().buffered() == 13; }, 10000));
    EXPECT_FALSE(inspect().ready());
    fake.write(ready.mid(13));
    ASSERT_TRUE(waitFor([&] { return inspect().ready(); }, 10000));
    EXPECT_EQ(inspect().buffered(), 0);

    // Two frames in one write, in order: an event of no meaning, then an
    // ERROR, which is logged and changes nothing; a payload that is no
    // JSON object is consumed.
    fake.write(FakeDiscord::frame(1, QJsonObject {{"evt", "ACTIVITY_JOIN"}}) + FakeDiscord::frame(1, "[1,2]", 5)
               + FakeDiscord::frame(1, QJsonObject {{"evt", "ERROR"}, {"data", QJsonObject {{"message", "bad"}}}}));
    ASSERT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("DASMIN discord: error")) == 1; }, 10000));
    EXPECT_EQ(log.find(QStringLiteral("DASMIN discord: error")), QStringLiteral("DASMIN discord: error \"bad\""));
    EXPECT_TRUE(inspect().ready());
    EXPECT_EQ(inspect().buffered(), 0);
}

TEST_F(Discord, TheOneMebibyteGuard)
{
    fake.onHandshake = [](int) {};
    ASSERT_TRUE(fake.listen(pipe(0)));
    discord->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return fake.frames(0).size() == 1; }, 10000));
    // Exactly 1 MiB: awaited and handled.
    QByteArray payload = "{\"evt\":\"READY\",\"pad\":\"";
    payload += QByteArray(1048576 - payload.size() - 2, 'x') + "\"}";
    ASSERT_EQ(payload.size(), 1048576);
    fake.write(FakeDiscord::frame(1, payload, quint32(payload.size())));
    ASSERT_TRUE(waitFor([&] { return inspect().ready(); }, 10000));
    ASSERT_TRUE(waitCommands(1));

    // One more byte announced: the pipe is aborted without a warning, and
    // the search starts again at pipe 0.
    tried.clear();
    fake.write(FakeDiscord::frame(1, QByteArray(), 1048577));
    ASSERT_TRUE(waitFor([&] { return fake.count() == 2; }, 10000));
    EXPECT_EQ(tried.value(0), 0);
    EXPECT_TRUE(log.linesWith(QStringLiteral("closed by")).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("DASMIN discord: disconnected")), 1);
}

TEST_F(Discord, CloseFramesAndErrorsAreLoggedOnce)
{
    fake.onHandshake = [this](int index) {
        // A close frame and READY in one write: the READY is never handled.
        fake.write(FakeDiscord::frame(2, QJsonObject {{"code", 4000}, {"message", "Invalid Client ID"}})
                       + FakeDiscord::ready(),
                   index);
    };
    ASSERT_TRUE(fake.listen(pipe(0)));
    discord->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return fake.count() >= 3; }, 10000));
    EXPECT_FALSE(inspect().ready());
    EXPECT_TRUE(commands().isEmpty());
    // One ERROR event later still logs nothing.
    fake.onHandshake = [this](int index) {
        fake.write(FakeDiscord::ready()
                       + FakeDiscord::frame(1, QJsonObject {{"evt", "ERROR"}, {"data", QJsonObject {{"message", "x"}}}}),
                   index);
    };
    ASSERT_TRUE(waitFor([&] { return inspect().ready() && !commands().isEmpty(); }, 10000));
    EXPECT_EQ(log.countWith(QStringLiteral("DASMIN discord: closed by Discord:")), 1);
    EXPECT_EQ(log.find(QStringLiteral("closed by")), QStringLiteral("DASMIN discord: closed by Discord: \"Invalid Client ID\""));
    EXPECT_EQ(log.countWith(QStringLiteral("DASMIN discord: error")), 0);

    // A new object logs again.
    discord.reset();
    fake.onHandshake = [this](int index) {
        fake.write(FakeDiscord::frame(1, QJsonObject {{"evt", "ERROR"}, {"data", QJsonObject {{"message", "y"}}}}), index);
    };
    DasminDiscord other(kId);
    other.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("DASMIN discord: error")) == 1; }, 10000));
}

TEST_F(Discord, DestroyedWhileReadyWritesNothing)
{
    connectReady();
    ASSERT_TRUE(waitCommands(1));
    discord.reset();
    ASSERT_TRUE(waitFor([&] { return fake.last().closed; }, 10000));
    EXPECT_EQ(commands().size(), 1);
}

TEST_F(Discord, TemporaryFolderSocketsOfOtherUsersAreNotOpened)
{
    // No runtime folder of the user's own: the socket is in the temporary folder.
    qunsetenv("XDG_RUNTIME_DIR");
    QString const path = temp.filePath(QStringLiteral("discord-ipc-0"));
    ASSERT_TRUE(fake.listen(path));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    discord->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return tried.size() >= 10 && inspect().pausing(); }, 10000));
    EXPECT_EQ(fake.count(), 0);

    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), geteuid(), getegid()), 0);
    ASSERT_TRUE(waitFor([&] { return inspect().ready(); }, 10000));
    EXPECT_EQ(fake.count(), 1);
}
