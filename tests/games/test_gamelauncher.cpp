// GameLauncher over the process double: the recent list in the settings,
// launching, the poll, closing and force-quitting, on a clock of the test's.
#include "games/gamelauncher.h"
#include "games/gamelauncher_inspector.h"

#include "fake_process_windows.h"
#include "log_capture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using korvel::test::LogCapture;

namespace {

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        makeLauncher();
    }
    void TearDown() override
    {
        inspect.reset();
        launcher.reset();
        QSettings().clear();
    }
    void makeLauncher(bool withWindows = true)
    {
        inspect.reset();
        GameLauncher::Host host;
        host.currentTarget = [this]() -> korvel::CaptureTarget const* { return isAttached ? &attachedTarget : nullptr; };
        host.attachTarget = [this](korvel::CaptureTarget const& t) {
            attachCalls.push_back(t.id);
            if (!attachWorks)
                return false;
            attachedTarget = t;
            isAttached = true;
            launcher->noteAttached(t);
            return true;
        };
        launcher = std::make_unique<GameLauncher>(withWindows ? &ws : nullptr, std::move(host));
        inspect = std::make_unique<GameLauncherInspector>(*launcher);
        inspect->setClock([this] { return clock; });
    }

    // A program file of the temporary folder.
    std::string program(QString const& name)
    {
        QString const path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("program");
        return path.toStdString();
    }
    korvel::CaptureTarget game(std::string const& path, unsigned pid, std::string const& title = "Game")
    {
        korvel::CaptureTarget t;
        t.id = std::to_string(pid * 16);
        t.title = title;
        t.path = path;
        t.exe = path.substr(path.find_last_of('/') + 1);
        t.pid = pid;
        t.start_time = 1000 + pid;
        t.game = true;
        return t;
    }
    // Records a game in the list as an attach from the picker would, then
    // detaches.
    QString record(std::string const& path, std::string const& title = "Game")
    {
        launcher->noteAttached(game(path, 1, title));
        return launch::keyFor(QString::fromStdString(path));
    }
    void attachRunning(std::string const& path, unsigned pid)
    {
        attachedTarget = ws.run(path, pid, 1000 + pid);
        isAttached = true;
        launcher->noteAttached(attachedTarget);
    }
    QStringList keys() const
    {
        QStringList out;
        for (QVariant const& v : launcher->recent())
            out.append(v.toMap().value(QStringLiteral("key")).toString());
        return out;
    }
    QVariantMap row(int i) const { return launcher->recent().at(i).toMap(); }
    QJsonObject deckState() const
    {
        QJsonObject s;
        launcher->addDeckState(s);
        return s;
    }
    QString deck(char const* action, QJsonObject const& args = {}, QJsonObject* reply = nullptr)
    {
        return launcher->deckCommand(QString::fromLatin1(action), args, reply);
    }

    QTemporaryDir dir;
    FakeProcessWindows ws;
    korvel::CaptureTarget attachedTarget;
    bool isAttached = false;
    bool attachWorks = true;
    std::vector<std::string> attachCalls;
    qint64 clock = 1700000000000;
    std::unique_ptr<GameLauncher> launcher;
    std::unique_ptr<GameLauncherInspector> inspect;
};

} // namespace

// ---------------------------------------------------------------------------
// The recent list

TEST_F(LauncherTest, StartsEmptyWithoutOrWithABadSetting)
{
    EXPECT_TRUE(launcher->recent().isEmpty());
    for (char const* stored : {"", "[]", "{\"key\":1}", "not json"}) {
        QSettings().setValue(QStringLiteral("games/recent"), QString::fromLatin1(stored));
        makeLauncher();
        EXPECT_TRUE(launcher->recent().isEmpty()) << stored;
    }
}

TEST_F(LauncherTest, RecordsGameAttachesNewestFirst)
{
    std::string const a = program(QStringLiteral("a/game_a"));
    std::string const b = program(QStringLiteral("b/game_b.bin.exe"));
    QSignalSpy changed(launcher.get(), &GameLauncher::changed);
    LogCapture log;
    QString const ka = record(a, "Game A");
    QString const kb = record(b, "  ");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(keys(), (QStringList {kb, ka}));
    EXPECT_EQ(row(0).value(QStringLiteral("title")).toString(), QStringLiteral("game_b.bin"));
    EXPECT_EQ(row(0).value(QStringLiteral("exe")).toString(), QStringLiteral("game_b.bin.exe"));
    EXPECT_EQ(row(0).value(QStringLiteral("launcher")).toString(), QStringLiteral("exe"));
    EXPECT_TRUE(row(0).value(QStringLiteral("running")).toBool());
    EXPECT_TRUE(log.contains(QStringLiteral("games: recent \u2190 game_b.bin.exe (launcher exe, 2 in list)")))
        << log.lines().join('\n').toStdString();

    // Attached again through another spelling of its path: the same entry,
    // to the front, with the new title and time.
    clock += 1000;
    QString const before = row(1).value(QStringLiteral("last")).toString();
    launcher->noteAttached(game(QFileInfo(QString::fromStdString(a)).absolutePath().toStdString() + "/.//game_a", 2,
                                "Game A again"));
    EXPECT_EQ(keys(), (QStringList {ka, kb}));
    EXPECT_EQ(row(0).value(QStringLiteral("title")).toString(), QStringLiteral("Game A again"));
    EXPECT_FALSE(row(0).value(QStringLiteral("last")).toString().isEmpty());
    EXPECT_TRUE(before.endsWith(QLatin1Char('Z')));

    // The store holds the same list; a new launcher reads it (not running).
    makeLauncher();
    EXPECT_EQ(keys(), (QStringList {ka, kb}));
    EXPECT_FALSE(row(0).value(QStringLiteral("running")).toBool());
    QJsonArray const stored =
        QJsonDocument::fromJson(QSettings().value(QStringLiteral("games/recent")).toString().toUtf8()).array();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("path")).toString(), QString::fromStdString(a));
}

TEST_F(LauncherTest, RecordsOnlyGamesWithAProgramPath)
{
    std::string const a = program(QStringLiteral("game"));
    korvel::CaptureTarget notGame = game(a, 3);
    notGame.game = false;
    korvel::CaptureTarget noPath = game(a, 3);
    noPath.path.clear();
    korvel::CaptureTarget test = game(a, 3);
    test.hint = "KORVEL test";
    QSignalSpy changed(launcher.get(), &GameLauncher::changed);
    for (auto const& t : {notGame, noPath, test})
        launcher->noteAttached(t);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(launcher->recent().isEmpty());

    qputenv("KORVEL_TEST_RECENT_FAKEGAME", "1");
    makeLauncher();
    qunsetenv("KORVEL_TEST_RECENT_FAKEGAME");
    launcher->noteAttached(test);
    EXPECT_EQ(launcher->recent().size(), 1);
}

TEST_F(LauncherTest, KeepsTwentyGames)
{
    for (int i = 0; i < 21; ++i)
        record(program(QStringLiteral("g%1").arg(i)));
    ASSERT_EQ(launcher->recent().size(), 20);
    EXPECT_EQ(row(0).value(QStringLiteral("exe")).toString(), QStringLiteral("g20"));
    EXPECT_EQ(row(19).value(QStringLiteral("exe")).toString(), QStringLiteral("g1"));
}

TEST_F(LauncherTest, RemoveAndDroppedPrograms)
{
    std::string const a = program(QStringLiteral("a"));
    std::string const b = program(QStringLiteral("b"));
    std::string const c = program(QStringLiteral("c"));
    QString const ka = record(a);
    record(b);
    QString const kc = record(c);

    QSignalSpy changed(launcher.get(), &GameLauncher::changed);
    LogCapture log;
    EXPECT_FALSE(launcher->remove(QStringLiteral("0123456789abcdef")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(launcher->remove(ka));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("games: removed from recent (2 left)")));
    EXPECT_EQ(keys().size(), 2);

    // Both program files deleted: one line counts them, the store is written.
    QFile::remove(QString::fromStdString(b));
    QFile::remove(QString::fromStdString(c));
    launcher->refresh();
    EXPECT_TRUE(keys().isEmpty());
    EXPECT_EQ(log.countWith(QStringLiteral("recent game(s) removed")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("games: 2 recent game(s) removed \u2014 program file no longer exists")));
    EXPECT_EQ(QSettings().value(QStringLiteral("games/recent")).toString(), QStringLiteral("[]"));
    EXPECT_FALSE(launcher->remove(kc));
}

TEST_F(LauncherTest, RefreshMarksRunningGames)
{
    std::string const a = program(QStringLiteral("a"));
    std::string const b = program(QStringLiteral("b"));
    QString const ka = record(a);
    QString const kb = record(b);
    ws.run(a, 10, 1010);
    launcher->refresh();
    EXPECT_EQ(inspect->runningKeys(), (QSet<QString> {ka}));
    EXPECT_TRUE(row(1).value(QStringLiteral("running")).toBool());
    EXPECT_FALSE(row(0).value(QStringLiteral("running")).toBool());

    // Without a window system nothing runs.
    makeLauncher(false);
    launcher->refresh();
    EXPECT_TRUE(inspect->runningKeys().isEmpty());
    EXPECT_EQ(keys(), (QStringList {kb, ka}));
}

// ---------------------------------------------------------------------------
// Launching

TEST_F(LauncherTest, LaunchOfRunningGames)
{
    std::string const a = program(QStringLiteral("a"));
    std::string const b = program(QStringLiteral("b"));
    QString const ka = record(a);
    QString const kb = record(b);
    EXPECT_EQ(launcher->launch(QStringLiteral("0123456789abcdef")), QStringLiteral("unknown_key"));
    EXPECT_EQ(launcher->launch(ka.toUpper()), QStringLiteral("unknown_key"));

    // The attached game: nothing happens.
    attachRunning(a, 10);
    attachCalls.clear();
    LogCapture log;
    EXPECT_EQ(launcher->launch(ka), QStringLiteral("attached"));
    EXPECT_TRUE(attachCalls.empty());
    EXPECT_TRUE(ws.launches.empty());

    // Another running game: the attachment moves to it.
    ws.run(b, 20, 1020);
    EXPECT_EQ(launcher->launch(kb), QStringLiteral("attached"));
    EXPECT_EQ(attachCalls, (std::vector<std::string> {"320"}));
    EXPECT_EQ(attachedTarget.pid, 20u);
    EXPECT_TRUE(log.contains(QStringLiteral("games: b already running \u2192 attached")));

    // Running without a window: nothing is started.
    std::string const c = program(QStringLiteral("c"));
    QString const kc = record(c);
    ws.run(c, 30, 1030, false);
    EXPECT_EQ(launcher->launch(kc), QStringLiteral("already_running"));
    EXPECT_TRUE(ws.launches.empty());

    // Its window on another desktop: switched to and attached.
    korvel::CaptureTarget other = game(c, 30);
    other.id = "abc";
    ws.otherDesktops = {other};
    QSignalSpy notes(launcher.get(), &GameLauncher::notify);
    EXPECT_EQ(launcher->launch(kc), QStringLiteral("attached"));
    EXPECT_EQ(ws.focused, (std::vector<std::string> {"abc"}));
    EXPECT_TRUE(log.contains(QStringLiteral("games: c is on another virtual desktop \u2192 switched to it, attached")));
    EXPECT_EQ(notes.count(), 0);

    // The switch failed: still attached, and the user is told.
    isAttached = false;
    ws.focusWorks = false;
    EXPECT_EQ(launcher->launch(kc), QStringLiteral("attached"));
    ASSERT_EQ(notes.count(), 1);
    EXPECT_EQ(notes[0][0].toString(), QStringLiteral("Game is on another desktop"));
    EXPECT_EQ(notes[0][1].toString(), QStringLiteral("KORVEL attached it. Switch to that desktop to see the overlay."));

    // An attach that fails is passed over.
    isAttached = false;
    attachWorks = false;
    EXPECT_EQ(launcher->launch(kc), QStringLiteral("already_running"));
}

TEST_F(LauncherTest, LaunchStartsThroughTheRecordedLauncher)
{
    std::string const a = program(QStringLiteral("a dir/game"));
    QString const ka = record(a, "Game A");
    QSignalSpy notes(launcher.get(), &GameLauncher::notify);
    QSignalSpy changed(launcher.get(), &GameLauncher::changed);
    LogCapture log;
    EXPECT_EQ(launcher->launch(ka), QString());
    ASSERT_EQ(ws.launches.size(), 1u);
    EXPECT_TRUE(ws.launches[0].program);
    EXPECT_EQ(ws.launches[0].target, a);
    EXPECT_EQ(ws.launches[0].arguments, "");
    EXPECT_EQ(ws.launches[0].working_directory, "");
    EXPECT_EQ(launcher->launchingKey(), ka);
    EXPECT_EQ(launcher->launchingTitle(), QStringLiteral("Game A"));
    EXPECT_TRUE(inspect->polling());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(notes.count(), 1);
    EXPECT_EQ(notes[0][0].toString(), QStringLiteral("Starting Game A\u2026"));
    EXPECT_EQ(notes[0][1].toString(), QStringLiteral("KORVEL attaches when its window appears."));
    EXPECT_TRUE(
        log.contains(QStringLiteral("games: launching game via exe (pid 4242) \u2014 waiting up to 120 s for its window")))
        << log.lines().join('\n').toStdString();

    // A double tap starts nothing; five seconds later it starts again.
    clock += 4999;
    EXPECT_EQ(launcher->launch(ka), QString());
    EXPECT_EQ(ws.launches.size(), 1u);
    clock += 1;
    EXPECT_EQ(launcher->launch(ka), QString());
    EXPECT_EQ(ws.launches.size(), 2u);

    // The platform refuses.
    ws.launchWorks = false;
    clock += 10000;
    EXPECT_EQ(launcher->launch(ka), QStringLiteral("launch_failed"));
    EXPECT_TRUE(log.contains(QStringLiteral("games: launch game via exe failed \u2014 CreateProcess error 2")));

    // Without a window system.
    makeLauncher(false);
    EXPECT_EQ(launcher->launch(ka), QStringLiteral("launch_failed"));
}

TEST_F(LauncherTest, StoreLaunchRequests)
{
    QString const steamPath = QString::fromStdString(program(QStringLiteral("s/game")));
    QString const bnetPath = QString::fromStdString(program(QStringLiteral("o/Overwatch.exe")));
    auto entry = [](QString const& path, char const* kind) {
        QJsonObject o;
        o.insert(QStringLiteral("key"), launch::keyFor(path));
        o.insert(QStringLiteral("path"), path);
        o.insert(QStringLiteral("title"), QStringLiteral("T"));
        o.insert(QStringLiteral("launcher"), QString::fromLatin1(kind));
        return o;
    };
    QJsonObject steam = entry(steamPath, "steam");
    steam.insert(QStringLiteral("uri"), QStringLiteral("steam://rungameid/480"));
    QJsonObject bnet = entry(bnetPath, "battlenet");
    bnet.insert(QStringLiteral("bnetExe"), QStringLiteral("/opt/bn/./Battle.net.exe"));
    bnet.insert(QStringLiteral("bnetCode"), QStringLiteral("Pro"));
    QSettings().setValue(QStringLiteral("games/recent"),
                         QString::fromUtf8(QJsonDocument(QJsonArray {steam, bnet}).toJson(QJsonDocument::Compact)));
    LogCapture log;
    EXPECT_EQ(launcher->launch(launch::keyFor(steamPath)), QString());
    EXPECT_EQ(launcher->launch(launch::keyFor(bnetPath)), QString());
    ASSERT_EQ(ws.launches.size(), 2u);
    EXPECT_FALSE(ws.launches[0].program);
    EXPECT_EQ(ws.launches[0].target, "steam://rungameid/480");
    EXPECT_EQ(ws.launches[0].arguments, "");
    EXPECT_TRUE(ws.launches[1].program);
    EXPECT_EQ(ws.launches[1].target, "/opt/bn/Battle.net.exe");
    EXPECT_EQ(ws.launches[1].arguments, "--exec=\"launch Pro\"");
    // A URI opened by the shell gives no process id.
    EXPECT_EQ(log.countWith(QStringLiteral("via steam (pid 0)")), 1) << log.lines().join('\n').toStdString();
    // The second launch replaced the first wait.
    EXPECT_EQ(launcher->launchingKey(), launch::keyFor(bnetPath));
}

TEST_F(LauncherTest, TheWaitAttachesTheLaunchedGame)
{
    std::string const a = program(QStringLiteral("a"));
    QString const ka = record(a, "Game A");
    LogCapture log;
    ASSERT_EQ(launcher->launch(ka), QString());
    inspect->tick();
    EXPECT_EQ(launcher->launchingKey(), ka);
    EXPECT_TRUE(attachCalls.empty());

    // The process first, its window later.
    ws.run(a, 50, 1050, false);
    inspect->tick();
    EXPECT_EQ(launcher->launchingKey(), ka);
    clock += 1500;
    ws.windows.push_back(game(a, 50));
    QSignalSpy changed(launcher.get(), &GameLauncher::changed);
    inspect->tick();
    EXPECT_EQ(attachCalls, (std::vector<std::string> {"800"}));
    EXPECT_TRUE(launcher->launchingKey().isEmpty());
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("games: a window appeared after 1500 ms \u2192 attached")))
        << log.lines().join('\n').toStdString();
    inspect->tick();
    EXPECT_FALSE(inspect->polling());
    EXPECT_FALSE(deckState().contains(QStringLiteral("launching")));
}

TEST_F(LauncherTest, ALaunchedGameDoesNotTakeOverAnotherAttachedOne)
{
    std::string const a = program(QStringLiteral("a"));
    std::string const b = program(QStringLiteral("b"));
    QString const ka = record(a);
    attachRunning(b, 60);
    attachCalls.clear();
    ASSERT_EQ(launcher->launch(ka), QString());
    ws.run(a, 61, 1061);
    LogCapture log;
    inspect->tick();
    EXPECT_TRUE(attachCalls.empty());
    EXPECT_EQ(attachedTarget.pid, 60u);
    EXPECT_TRUE(launcher->launchingKey().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("games: a window appeared \u2014 another game is attached, not switching")));
}

TEST_F(LauncherTest, ALaunchWithoutAWindowTimesOut)
{
    std::string const a = program(QStringLiteral("a"));
    QString const ka = record(a, "Game A");
    launcher->setLaunchWaitMs(2000);
    ASSERT_EQ(launcher->launch(ka), QString());
    QJsonObject const waiting = deckState();
    ASSERT_TRUE(waiting.contains(QStringLiteral("launching")));
    EXPECT_EQ(waiting.value(QStringLiteral("launching")).toObject().value(QStringLiteral("since")).toDouble(),
              double(clock));
    QSignalSpy notes(launcher.get(), &GameLauncher::notify);
    LogCapture log;
    clock += 2000;
    inspect->tick();
    EXPECT_EQ(launcher->launchingKey(), ka);
    clock += 1;
    inspect->tick();
    EXPECT_TRUE(launcher->launchingKey().isEmpty());
    ASSERT_EQ(notes.count(), 1);
    EXPECT_EQ(notes[0][0].toString(), QStringLiteral("Game A didn't start"));
    EXPECT_EQ(notes[0][1].toString(), QStringLiteral("No game window appeared within 2 seconds."));
    EXPECT_TRUE(log.contains(QStringLiteral("games: launch a timed out \u2014 no window in 2 s")));
    QJsonObject const failed = deckState();
    EXPECT_EQ(failed.value(QStringLiteral("launchError")).toObject(),
              (QJsonObject {{QStringLiteral("key"), ka}, {QStringLiteral("err"), QStringLiteral("launch_timeout")}}));
    EXPECT_TRUE(inspect->polling());

    clock += 30000;
    inspect->tick();
    EXPECT_TRUE(deckState().contains(QStringLiteral("launchError")));
    clock += 1;
    inspect->tick();
    EXPECT_TRUE(deckState().isEmpty());
    EXPECT_FALSE(inspect->polling());
    EXPECT_EQ(notes.count(), 1);

    // A new launch clears a shown error.
    ASSERT_EQ(launcher->launch(ka), QString());
    clock += 2001;
    inspect->tick();
    ASSERT_TRUE(deckState().contains(QStringLiteral("launchError")));
    clock += 5000;
    ASSERT_EQ(launcher->launch(ka), QString());
    EXPECT_FALSE(deckState().contains(QStringLiteral("launchError")));
}

// ---------------------------------------------------------------------------
// Closing and force-quitting

TEST_F(LauncherTest, CloseErrors)
{
    std::string const a = program(QStringLiteral("a"));
    QString const ka = record(a);
    EXPECT_EQ(launcher->closeGame(), QStringLiteral("not_running"));
    EXPECT_EQ(launcher->closeGame(QStringLiteral("0123456789abcdef")), QStringLiteral("unknown_key"));
    EXPECT_EQ(launcher->closeGame(ka), QStringLiteral("not_running"));
    // An attached window whose process is unknown.
    isAttached = true;
    attachedTarget = game(a, 0);
    EXPECT_EQ(launcher->closeGame(), QStringLiteral("unavailable"));
    EXPECT_FALSE(launcher->closing());
    makeLauncher(false);
    EXPECT_EQ(launcher->closeGame(), QStringLiteral("unavailable"));
    EXPECT_TRUE(ws.closeRequests.empty());
}

TEST_F(LauncherTest, CloseTheAttachedGameAndWatchItGo)
{
    std::string const a = program(QStringLiteral("a"));
    attachRunning(a, 70);
    QString const ka = launch::keyFor(QString::fromStdString(a));
    EXPECT_EQ(launcher->attachedKey(), ka);
    LogCapture log;
    QSignalSpy changed(launcher.get(), &GameLauncher::changed);
    EXPECT_EQ(launcher->closeGame(), QString());
    EXPECT_EQ(ws.closeRequests, (std::vector<unsigned> {70}));
    EXPECT_TRUE(launcher->closing());
    EXPECT_EQ(launcher->closingKey(), ka);
    EXPECT_FALSE(launcher->forceQuitReady());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(inspect->polling());
    EXPECT_TRUE(log.contains(QStringLiteral("games: close requested a pid 70 (WM_CLOSE to 1 window(s))")));
    EXPECT_EQ(deckState().value(QStringLiteral("closing")).toObject(),
              (QJsonObject {{QStringLiteral("key"), ka}, {QStringLiteral("since"), double(clock)}}));

    clock += 9999;
    inspect->tick();
    EXPECT_FALSE(launcher->forceQuitReady());
    clock += 1;
    changed.clear();
    inspect->tick();
    EXPECT_TRUE(launcher->forceQuitReady());
    EXPECT_EQ(changed.count(), 1);
    inspect->tick();
    EXPECT_EQ(changed.count(), 1);

    clock += 250;
    ws.end(70);
    inspect->tick();
    EXPECT_FALSE(launcher->closing());
    EXPECT_FALSE(inspect->runningKeys().contains(ka));
    EXPECT_FALSE(row(0).value(QStringLiteral("running")).toBool());
    EXPECT_TRUE(log.contains(QStringLiteral("games: a closed (pid 70 gone after 10250 ms)")));
    EXPECT_FALSE(inspect->polling());
}

TEST_F(LauncherTest, AGameWithOnlyHiddenWindows)
{
    std::string const a = program(QStringLiteral("a"));
    QString const ka = record(a);
    ws.run(a, 80, 1080, false);
    EXPECT_EQ(launcher->closeGame(ka), QStringLiteral("no_window"));
    EXPECT_EQ(ws.closeRequests, (std::vector<unsigned> {80}));
    EXPECT_TRUE(launcher->closing());
    clock += 10000;
    EXPECT_TRUE(launcher->forceQuitReady());
    EXPECT_EQ(launcher->killGame(ka), QString());
    EXPECT_EQ(ws.terminated, (std::vector<unsigned> {80}));
    EXPECT_FALSE(launcher->closing());
}

TEST_F(LauncherTest, ForceQuitRules)
{
    std::string const a = program(QStringLiteral("a"));
    std::string const b = program(QStringLiteral("b"));
    QString const ka = record(a);
    QString const kb = record(b);
    ws.run(a, 90, 1090);
    LogCapture log;

    // Right after the close request, before the 10 s: ended.
    ASSERT_EQ(launcher->closeGame(ka), QString());
    EXPECT_EQ(launcher->killGame(ka), QString());
    EXPECT_EQ(ws.terminated, (std::vector<unsigned> {90}));
    EXPECT_TRUE(log.contains(QStringLiteral("games: force quit a pid 90 (TerminateProcess \u2014 this process only)")));

    // More than 60 s after the request: close first.
    ws.run(a, 91, 1091);
    ASSERT_EQ(launcher->closeGame(ka), QString());
    clock += 60001;
    EXPECT_EQ(launcher->killGame(ka), QStringLiteral("close_first"));
    EXPECT_FALSE(launcher->closing());

    // Another key than the request's.
    ASSERT_EQ(launcher->closeGame(ka), QString());
    EXPECT_EQ(launcher->killGame(kb), QStringLiteral("not_running"));
    ws.run(b, 92, 1092);
    EXPECT_EQ(launcher->killGame(kb), QStringLiteral("close_first"));
    EXPECT_EQ(launcher->killGame(QStringLiteral("0123456789abcdef")), QStringLiteral("unknown_key"));
    EXPECT_EQ(launcher->killGame(QString()), QStringLiteral("unknown_key"));
    EXPECT_TRUE(launcher->closing());

    // The platform refuses: the request stays for another try.
    ws.terminateWorks = false;
    EXPECT_EQ(launcher->killGame(ka), QStringLiteral("kill_failed"));
    EXPECT_TRUE(launcher->closing());
    EXPECT_TRUE(log.contains(QStringLiteral("games: force quit a pid 91 failed")));
    ws.terminateWorks = true;
    EXPECT_EQ(launcher->killGame(ka), QString());
    EXPECT_EQ(ws.terminated, (std::vector<unsigned> {90, 91}));
}

TEST_F(LauncherTest, AReusedProcessIdIsNotTheGame)
{
    std::string const a = program(QStringLiteral("a"));
    QString const ka = record(a);
    ws.run(a, 100, 1100);
    ASSERT_EQ(launcher->closeGame(ka), QString());
    EXPECT_TRUE(launcher->alive(100, 1100, QString::fromStdString(a)));
    EXPECT_TRUE(launcher->alive(100, 0, QString::fromStdString(a)));
    // The game ended and its id went to a new run of the same program.
    ws.end(100);
    ws.run(a, 100, 2200);
    EXPECT_FALSE(launcher->alive(100, 1100, QString::fromStdString(a)));
    EXPECT_FALSE(launcher->alive(0, 0, QString::fromStdString(a)));
    QSignalSpy changed(launcher.get(), &GameLauncher::changed);
    EXPECT_EQ(launcher->killGame(ka), QStringLiteral("not_running"));
    EXPECT_TRUE(ws.terminated.empty());
    EXPECT_FALSE(launcher->closing());
    EXPECT_EQ(changed.count(), 1);
}

// ---------------------------------------------------------------------------
// The phone's commands and state

TEST_F(LauncherTest, DeckCommandArguments)
{
    std::string const a = program(QStringLiteral("a"));
    record(a);
    struct Case {
        char const* action;
        QJsonValue key;
        bool present;
        char const* result;
    } const cases[] = {
        {"game.launch", QJsonValue(), false, "bad_args"},
        {"game.launch", QJsonValue(QJsonValue::Null), true, "bad_args"},
        {"game.launch", QJsonValue(QString()), true, "bad_args"},
        {"game.launch", QJsonValue(7), true, "bad_args"},
        {"game.launch", QJsonValue(QString(65, QLatin1Char('a'))), true, "bad_args"},
        {"game.launch", QJsonValue(QJsonArray {}), true, "bad_args"},
        {"game.launch", QJsonValue(true), true, "bad_args"},
        {"game.launch", QJsonValue(QString(64, QLatin1Char('a'))), true, "unknown_key"},
        {"game.kill", QJsonValue(), false, "bad_args"},
        {"game.kill", QJsonValue(QJsonObject {}), true, "bad_args"},
        {"game.close", QJsonValue(QString()), true, "bad_args"},
        {"game.close", QJsonValue(), false, "not_running"},
        {"game.close", QJsonValue(QJsonValue::Null), true, "not_running"},
        {"Game.Launch", QJsonValue(QStringLiteral("0123456789abcdef")), true, "unknown_action"},
        {"game.start", QJsonValue(), false, "unknown_action"},
    };
    for (Case const& c : cases) {
        QJsonObject args;
        if (c.present)
            args.insert(QStringLiteral("key"), c.key);
        QJsonObject reply;
        EXPECT_EQ(deck(c.action, args, &reply), QString::fromLatin1(c.result))
            << c.action << " " << QJsonDocument(args).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_TRUE(reply.isEmpty());
    }
    EXPECT_TRUE(ws.launches.empty());
}

TEST_F(LauncherTest, DeckCommandsDriveTheLauncher)
{
    std::string const a = program(QStringLiteral("a"));
    std::string const b = program(QStringLiteral("b"));
    QString const ka = record(a);
    QString const kb = record(b);

    // The recent list, its running marks refreshed first.
    ws.run(b, 110, 1110);
    QJsonObject reply;
    EXPECT_EQ(deck("game.recent", {}, &reply), QString());
    QJsonArray const items = reply.value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject().value(QStringLiteral("key")).toString(), kb);
    EXPECT_TRUE(items[0].toObject().value(QStringLiteral("running")).toBool());
    EXPECT_FALSE(items[1].toObject().value(QStringLiteral("running")).toBool());
    EXPECT_EQ(deck("game.recent", {}, nullptr), QString());

    // A running game is attached; another is started.
    reply = {};
    EXPECT_EQ(deck("game.launch", {{QStringLiteral("key"), kb}}, &reply), QString());
    EXPECT_EQ(reply, (QJsonObject {{QStringLiteral("attached"), true}}));
    reply = {};
    EXPECT_EQ(deck("game.launch", {{QStringLiteral("key"), ka}}, &reply), QString());
    EXPECT_EQ(reply, (QJsonObject {{QStringLiteral("attached"), false}}));
    EXPECT_EQ(ws.launches.size(), 1u);
    EXPECT_EQ(deck("game.launch", {{QStringLiteral("key"), ka}}, nullptr), QString());

    // Close without a key: the attached game; the reply code passes through.
    ws.processes.back().windows = 0;
    EXPECT_EQ(deck("game.close", {}), QStringLiteral("no_window"));
    EXPECT_EQ(ws.closeRequests, (std::vector<unsigned> {110}));
    EXPECT_EQ(deckState().value(QStringLiteral("closing")).toObject().value(QStringLiteral("key")).toString(), kb);
    EXPECT_EQ(deck("game.kill", {{QStringLiteral("key"), kb}}), QString());
    EXPECT_EQ(ws.terminated, (std::vector<unsigned> {110}));
}

TEST_F(LauncherTest, DeckStateCutsTheLaunchingTitle)
{
    std::string const a = program(QStringLiteral("a"));
    std::string const b = program(QStringLiteral("b"));
    EXPECT_TRUE(deckState().isEmpty());
    QString const ka = record(a, std::string(70, 'x'));
    std::string surrogate(63, 's');
    surrogate += "\xF0\x9F\x8E\xAE tail";
    QString const kb = record(b, surrogate);
    ASSERT_EQ(launcher->launch(ka), QString());
    EXPECT_EQ(deckState().value(QStringLiteral("launching")).toObject().value(QStringLiteral("title")).toString(),
              QString(64, QLatin1Char('x')));
    ASSERT_EQ(launcher->launch(kb), QString());
    QJsonObject const launching = deckState().value(QStringLiteral("launching")).toObject();
    EXPECT_EQ(launching.value(QStringLiteral("title")).toString(), QString(63, QLatin1Char('s')));
    EXPECT_EQ(launching.value(QStringLiteral("key")).toString(), kb);
    EXPECT_FALSE(deckState().contains(QStringLiteral("closing")));
    EXPECT_FALSE(deckState().contains(QStringLiteral("launchError")));
}
