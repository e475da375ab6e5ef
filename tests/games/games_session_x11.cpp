// The game library on the test session's desktop: the real controller with
// the Linux window system and the root document, the window-system test
// game run from copies of its program in fake install trees, and stand-ins
// for the desktop's opener and the Battle.net launcher first on PATH (never a
// real store). Recent games are listed in the picker and started again from
// it, closed and force-quit from the settings window, and started through
// Steam, Epic Games and Battle.net installs.
#include "config_pages_rig.h"

#include "games/gamelauncher.h"
#include "games/gamelauncher_inspector.h"
#include "log_capture.h"
#include "tree_paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <csignal>

using namespace configpages;
using x11test::Lines;

namespace {

QString const kTestGame = korveltest::qTreePath(KORVEL_TESTGAME);

void writeText(QString const& path, QByteArray const& text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

QString shellQuote(QString const& s) { return QLatin1Char('\'') + QString(s).replace(QLatin1String("'"), QLatin1String("'\\''")) + QLatin1Char('\''); }

class GamesSession : public ConfigPages {
protected:
    void SetUp() override
    {
        ConfigPages::SetUp();
        if (HasFatalFailure())
            return;
        qputenv("KORVEL_TEST_RECENT_FAKEGAME", "1");
        savedPath = qgetenv("PATH");
        for (char const* name : {"ProgramData", "ProgramFiles(x86)", "ProgramFiles"})
            qunsetenv(name);
        // The recording opener: its arguments into a file, then it starts the
        // program named in "start-this" (if any) and ends.
        bin = tree.filePath(QStringLiteral("bin"));
        record = tree.filePath(QStringLiteral("opener-args"));
        writeText(bin + QStringLiteral("/xdg-open"),
                  QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > %1\n"
                                 "prog=$(cat %2 2>/dev/null)\n"
                                 "if [ -n \"$prog\" ]; then \"$prog\" --title \"Store Game\" >/dev/null 2>&1 & fi\n"
                                 "exit 0\n")
                      .arg(shellQuote(record), shellQuote(bin + QStringLiteral("/start-this")))
                      .toUtf8(),
                  true);
        qputenv("PATH", (bin + QLatin1Char(':')).toUtf8() + savedPath);
    }
    void TearDown() override
    {
        // Games that the opener or the launcher started are not our children.
        if (controller) {
            for (QString const& path : copies) {
                korvel::WindowSystem* ws = nullptr;
                std::unique_ptr<korvel::WindowSystem> own = korvel::platform::make_window_system();
                ws = own.get();
                for (korvel::ProcessMatch const& m : ws->find_processes({path.toStdString()}))
                    ::kill(pid_t(m.pid), SIGKILL);
            }
        }
        for (auto& p : games) {
            p->kill();
            p->waitForFinished(5000);
        }
        games.clear();
        // A test that had the launcher switch desktops leaves the session on
        // its first one again, for whatever runs next in it.
        if (switchesDesktop)
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("set_desktop"), QStringLiteral("0")});
        qunsetenv("KORVEL_TEST_RECENT_FAKEGAME");
        qputenv("PATH", savedPath);
        for (char const* name : {"ProgramData", "ProgramFiles(x86)", "ProgramFiles"})
            qunsetenv(name);
        ConfigPages::TearDown();
    }

    bool switchesDesktop = false;

    // A copy of the test game (not a link: the process's program path names
    // the real file) at `relative` in the tree.
    QString copyGame(QString const& relative)
    {
        QString const path = tree.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(kTestGame, path)) << path.toStdString();
        QFile(path).setPermissions(QFile(kTestGame).permissions());
        copies.append(path);
        return path;
    }
    QProcess* runGame(QString const& path, QStringList args)
    {
        auto p = std::make_unique<QProcess>();
        p->setProgram(path);
        p->setArguments(args);
        p->start();
        EXPECT_TRUE(p->waitForStarted(10000));
        games.push_back(std::move(p));
        return games.back().get();
    }
    // The id of the listed window of process `pid`, once it is listed.
    QString windowOf(unsigned pid)
    {
        QString id;
        waitFor([&] {
            controller->refreshWindows();
            for (QVariant const& v : controller->windows()) {
                QVariantMap const w = v.toMap();
                if (w.value(QStringLiteral("pid")).toUInt() == pid)
                    id = w.value(QStringLiteral("id")).toString();
            }
            return !id.isEmpty();
        }, 20000);
        return id;
    }
    // Runs the game, attaches it and returns its process.
    QProcess* attachGame(QString const& path, QString const& title, QStringList extra = {})
    {
        QProcess* p = runGame(path, QStringList {QStringLiteral("--title"), title} + extra);
        QString const id = windowOf(unsigned(p->processId()));
        EXPECT_FALSE(id.isEmpty()) << "the test game's window was not listed";
        EXPECT_TRUE(controller->attach(id));
        return p;
    }
    GameLauncher* launcher() const { return controller->gameLauncher(); }
    QVariantMap entry(QString const& key)
    {
        for (QVariant const& v : launcher()->recent())
            if (v.toMap().value(QStringLiteral("key")).toString() == key)
                return v.toMap();
        return {};
    }
    // The recorded program path's process ids (0 when none).
    unsigned runningPid(QString const& path)
    {
        std::unique_ptr<korvel::WindowSystem> ws = korvel::platform::make_window_system();
        auto const m = ws->find_processes({path.toStdString()});
        return m.empty() ? 0 : m.front().pid;
    }
    // Ends the attached game as the user would outside the program.
    void endGame(QProcess* p)
    {
        p->terminate();
        ASSERT_TRUE(p->waitForFinished(10000));
        ASSERT_TRUE(waitFor([&] { return !controller->attached(); }, 10000));
    }
    QStringList openerArgs()
    {
        QFile f(record);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Launches `key`, checks the log line's launcher and waits for the
    // window to be attached.
    void launchAndAttach(QString const& key, QString const& path, char const* kind, Lines& log)
    {
        ASSERT_EQ(launcher()->launch(key), QString());
        QString const name = QFileInfo(path).fileName();
        EXPECT_EQ(log.countWith(QStringLiteral("games: launching %1 via %2 (pid ").arg(name, QLatin1String(kind))), 1)
            << log.lines().join('\n').toStdString();
        ASSERT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("games: %1 window appeared after ").arg(name)) > 0; },
                            30000))
            << log.lines().join('\n').toStdString();
        EXPECT_TRUE(controller->attached());
        EXPECT_TRUE(launch::samePath(QString::fromStdString(controller->attachedTarget().path), path));
        EXPECT_TRUE(launcher()->launchingKey().isEmpty());
    }

    QTemporaryDir tree;
    QString bin;
    QString record;
    QByteArray savedPath;
    QStringList copies;
    std::vector<std::unique_ptr<QProcess>> games;
};

} // namespace

TEST_F(GamesSession, PickerListsTheGameSettingsWindowClosesItAndThePickerStartsItAgain)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QString const path = copyGame(QStringLiteral("Games/Test Game/korvel_testgame"));
    QString const title = QStringLiteral("<b>Test</b> & Game");
    attachGame(path, title);
    ASSERT_TRUE(controller->attached());
    QString const key = launch::keyFor(path);
    ASSERT_TRUE(entry(key).value(QStringLiteral("running")).toBool());
    EXPECT_EQ(entry(key).value(QStringLiteral("launcher")).toString(), QStringLiteral("exe"));

    // The picker lists it under "Recent games" as running, its title as text.
    controller->openPicker();
    ASSERT_TRUE(waitFor([&] { return picker->isVisible() && x.viewable(picker->winId()); }));
    nextFrame(picker);
    QQuickItem* section = item(QStringLiteral("recentSection"), picker->contentItem());
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isVisible());
    QQuickItem* badge = item(QStringLiteral("runningBadge"), section);
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    QQuickItem* launchButton = item(QStringLiteral("launchButton"), section);
    ASSERT_NE(launchButton, nullptr);
    EXPECT_EQ(launchButton->property("text").toString(), QStringLiteral("Attach"));
    bool titleShown = false;
    std::function<void(QQuickItem*)> findTitle = [&](QQuickItem* at) {
        for (QQuickItem* c : at->childItems()) {
            if (c->property("text").toString() == title && c->property("textFormat").toInt() == Qt::PlainText)
                titleShown = true;
            findTitle(c);
        }
    };
    findTitle(section);
    EXPECT_TRUE(titleShown);
    grab(picker, QStringLiteral("games-picker-recent-running"));
    picker->close();
    settle(200);

    // "Close game" in the settings window closes it.
    open(0);
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* closeButton = item(QStringLiteral("closeGameBtn"));
    ASSERT_NE(closeButton, nullptr);
    EXPECT_TRUE(closeButton->isVisible());
    EXPECT_EQ(closeButton->property("text").toString(), QStringLiteral("Close game"));
    Lines log;
    click(closeButton);
    auto* dialog = closeButton->parentItem()->parentItem()->findChild<QObject*>(QStringLiteral("closeGameDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }, 5000));
    settle(300);
    grab(config, QStringLiteral("games-close-dialog"));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("games: korvel_testgame closed (pid ")) > 0; }, 20000))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.find(QStringLiteral("close requested korvel_testgame pid")).endsWith(QLatin1String("(WM_CLOSE to 1 window(s))")))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(launcher()->closing());
    EXPECT_FALSE(entry(key).value(QStringLiteral("running")).toBool());
    ASSERT_TRUE(waitFor([&] { return !controller->attached(); }, 10000));
    config->close();
    settle(200);

    // Its row in the picker starts it again, and the poll attaches its window.
    controller->openPicker();
    ASSERT_TRUE(waitFor([&] { return picker->isVisible() && x.viewable(picker->winId()); }));
    nextFrame(picker);
    launchButton = item(QStringLiteral("launchButton"), picker->contentItem());
    ASSERT_NE(launchButton, nullptr);
    EXPECT_EQ(launchButton->property("text").toString(), QStringLiteral("Launch"));
    grab(picker, QStringLiteral("games-picker-recent-closed"));
    click(launchButton);
    EXPECT_EQ(log.countWith(QStringLiteral("games: launching korvel_testgame via exe (pid ")), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.countWith(QStringLiteral("(pid 0)")), 0);
    ASSERT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("games: korvel_testgame window appeared after ")) > 0; },
                        30000))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(controller->attached());
    EXPECT_TRUE(launch::samePath(QString::fromStdString(controller->attachedTarget().path), path));
    EXPECT_FALSE(picker->isVisible());
}

TEST_F(GamesSession, ForceQuitAppearsWhenTheGameDoesNotClose)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QString const path = copyGame(QStringLiteral("Stubborn/korvel_testgame"));
    QProcess* game = attachGame(path, QStringLiteral("Stubborn Game"), {QStringLiteral("--keep-on-delete")});
    ASSERT_TRUE(controller->attached());
    open(0);
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* closeButton = item(QStringLiteral("closeGameBtn"));
    ASSERT_NE(closeButton, nullptr);
    // The launcher's clock stands still and is moved on by hand, so the ten
    // seconds a close is given are not waited out on the wall clock.
    qint64 const base = QDateTime::currentMSecsSinceEpoch();
    qint64 ahead = 0;
    GameLauncherInspector inside(*launcher());
    inside.setClock([&] { return base + ahead; });
    Lines log;
    EXPECT_EQ(launcher()->closeGame(), QString());
    settle(200);
    EXPECT_EQ(closeButton->property("text").toString(), QStringLiteral("Closing…"));
    EXPECT_FALSE(closeButton->isEnabled());
    // Half a second short of ten seconds, the game still has its chance.
    ahead = 9500;
    inside.tick();
    settle(200);
    EXPECT_EQ(closeButton->property("text").toString(), QStringLiteral("Closing…"));
    EXPECT_FALSE(closeButton->isEnabled());
    ahead = 10000;
    ASSERT_TRUE(waitFor([&] { return closeButton->property("text").toString() == QStringLiteral("Force quit"); }, 15000));
    EXPECT_TRUE(closeButton->isEnabled());
    EXPECT_EQ(game->state(), QProcess::Running);
    settle(200);
    grab(config, QStringLiteral("games-force-quit"));
    unsigned const pid = unsigned(game->processId());
    click(closeButton);
    auto* dialog = closeButton->parentItem()->parentItem()->findChild<QObject*>(QStringLiteral("forceQuitDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }, 5000));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(game->waitForFinished(10000));
    EXPECT_EQ(game->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(log.countWith(QStringLiteral("games: force quit korvel_testgame pid %1 (TerminateProcess").arg(pid)),
              1)
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(launcher()->closing());
}

TEST_F(GamesSession, SteamGameStartsThroughTheOpener)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QString const lib = tree.filePath(QStringLiteral("Steam"));
    writeText(lib + QStringLiteral("/steamapps/appmanifest_480.acf"),
              "\"AppState\"\n{\n\t\"appid\"\t\t\"480\"\n\t\"name\"\t\t\"Test Game\"\n\t\"installdir\"\t\t\"Test Game\"\n}\n");
    QString const path = copyGame(QStringLiteral("Steam/steamapps/common/Test Game/korvel_testgame"));
    endGame(attachGame(path, QStringLiteral("Steam Game")));
    QString const key = launch::keyFor(path);
    EXPECT_EQ(entry(key).value(QStringLiteral("launcher")).toString(), QStringLiteral("steam"));
    QJsonArray const stored =
        QJsonDocument::fromJson(QSettings().value(QStringLiteral("games/recent")).toString().toUtf8()).array();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toObject().value(QStringLiteral("uri")).toString(), QStringLiteral("steam://rungameid/480"));

    writeText(bin + QStringLiteral("/start-this"), path.toUtf8());
    Lines log;
    launchAndAttach(key, path, "steam", log);
    EXPECT_EQ(log.countWith(QStringLiteral("via steam (pid 0)")), 1);
    EXPECT_EQ(openerArgs(), (QStringList {QStringLiteral("1"), QStringLiteral("steam://rungameid/480")}));
}

TEST_F(GamesSession, EpicGameStartsThroughTheOpener)
{
    QString const data = tree.filePath(QStringLiteral("ProgramData"));
    qputenv("ProgramData", data.toUtf8());
    start();
    ASSERT_FALSE(HasFatalFailure());
    QString const install = tree.filePath(QStringLiteral("Epic Games/Test Game"));
    QJsonObject item;
    item.insert(QStringLiteral("InstallLocation"), install + QStringLiteral("//"));
    item.insert(QStringLiteral("CatalogNamespace"), QStringLiteral("korvelns"));
    item.insert(QStringLiteral("CatalogItemId"), QStringLiteral("item-1"));
    item.insert(QStringLiteral("AppName"), QStringLiteral("TestGame"));
    writeText(data + QStringLiteral("/Epic/EpicGamesLauncher/Data/Manifests/0001.item"), QJsonDocument(item).toJson());
    QString const path = copyGame(QStringLiteral("Epic Games/Test Game/Binaries/korvel_testgame"));
    endGame(attachGame(path, QStringLiteral("Epic Game")));
    QString const key = launch::keyFor(path);
    EXPECT_EQ(entry(key).value(QStringLiteral("launcher")).toString(), QStringLiteral("epic"));
    launch::EpicItem epic;
    ASSERT_TRUE(launch::parseEpicItem(QJsonDocument(item).toJson(), &epic));
    QString const uri = launch::epicUri(epic);

    writeText(bin + QStringLiteral("/start-this"), path.toUtf8());
    Lines log;
    launchAndAttach(key, path, "epic", log);
    EXPECT_EQ(openerArgs(), (QStringList {QStringLiteral("1"), uri}));
}

TEST_F(GamesSession, BattleNetGameStartsThroughItsLauncher)
{
    QString const files = tree.filePath(QStringLiteral("Program Files (x86)"));
    qputenv("ProgramFiles(x86)", files.toUtf8());
    start();
    ASSERT_FALSE(HasFatalFailure());
    QString const path = copyGame(QStringLiteral("Overwatch/_retail_/Overwatch.exe"));
    QString const args = tree.filePath(QStringLiteral("bnet-args"));
    // The stand-in launcher starts the game when asked for its code.
    writeText(files + QStringLiteral("/Battle.net/Battle.net.exe"),
              QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > %1\n"
                             "if [ \"$1\" = '--exec=launch Pro' ]; then %2 --title 'Overwatch' >/dev/null 2>&1 & fi\n")
                  .arg(shellQuote(args), shellQuote(path))
                  .toUtf8(),
              true);
    endGame(attachGame(path, QStringLiteral("Overwatch")));
    QString const key = launch::keyFor(path);
    EXPECT_EQ(entry(key).value(QStringLiteral("launcher")).toString(), QStringLiteral("battlenet"));

    Lines log;
    launchAndAttach(key, path, "battlenet", log);
    QFile f(args);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QStringLiteral("1\n--exec=launch Pro\n"));
}

TEST_F(GamesSession, RunningGamesAreAttachedNotStarted)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QString const path = copyGame(QStringLiteral("Desk/korvel_testgame"));
    QString const hidden = copyGame(QStringLiteral("Hidden/korvel_testgame"));
    // Both recorded by an attach, then ended.
    endGame(attachGame(path, QStringLiteral("Desk Game")));
    endGame(attachGame(hidden, QStringLiteral("Hidden Game")));

    // Running without a window: nothing is started.
    runGame(hidden, {QStringLiteral("--unmapped")});
    ASSERT_TRUE(waitFor([&] { return runningPid(hidden) != 0; }, 10000));
    Lines log;
    EXPECT_EQ(launcher()->launch(launch::keyFor(hidden)), QStringLiteral("already_running"));
    EXPECT_EQ(log.countWith(QStringLiteral("games: launching")), 0);

    // On desktop 2: switched to and attached.
    switchesDesktop = true;
    QProcess* game = runGame(path, {QStringLiteral("--title"), QStringLiteral("Desk Game"), QStringLiteral("--desktop"),
                                    QStringLiteral("1")});
    ASSERT_TRUE(waitFor([&] {
        std::unique_ptr<korvel::WindowSystem> ws = korvel::platform::make_window_system();
        for (auto const& t : ws->windows_on_other_desktops())
            if (t.pid == unsigned(game->processId()))
                return true;
        return false;
    }, 20000));
    EXPECT_EQ(launcher()->launch(launch::keyFor(path)), QStringLiteral("attached"));
    EXPECT_TRUE(log.contains(
        QStringLiteral("games: korvel_testgame is on another virtual desktop \u2192 switched to it, attached")))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(controller->attachedTarget().pid, unsigned(game->processId()));
    EXPECT_EQ(log.countWith(QStringLiteral("games: launching")), 0);
}

TEST_F(GamesSession, AnOpenerThatStartsNothing)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    QString const lib = tree.filePath(QStringLiteral("Steam"));
    writeText(lib + QStringLiteral("/steamapps/appmanifest_70.acf"), "\"appid\" \"70\" \"installdir\" \"Quiet\"");
    QString const path = copyGame(QStringLiteral("Steam/steamapps/common/Quiet/korvel_testgame"));
    endGame(attachGame(path, QStringLiteral("Quiet Game")));
    QString const key = launch::keyFor(path);
    // The launcher's clock stands still and is moved on by hand: the two
    // minutes a launched game's window is awaited are not waited out.
    qint64 const base = QDateTime::currentMSecsSinceEpoch();
    qint64 ahead = 0;
    GameLauncherInspector inside(*launcher());
    inside.setClock([&] { return base + ahead; });
    QSignalSpy notes(launcher(), &GameLauncher::notify);
    Lines log;
    ASSERT_EQ(launcher()->launch(key), QString());
    EXPECT_EQ(openerArgs(), (QStringList {QStringLiteral("1"), QStringLiteral("steam://rungameid/70")}));
    ahead = launcher()->launchWaitMs() - 1000;
    inside.tick();
    EXPECT_EQ(log.countWith(QStringLiteral("games: launch korvel_testgame timed out")), 0);
    EXPECT_FALSE(launcher()->launchingKey().isEmpty());
    ahead = launcher()->launchWaitMs() + 1;
    ASSERT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("games: launch korvel_testgame timed out")) > 0; }, 10000));
    ASSERT_GE(notes.count(), 2);
    EXPECT_EQ(notes.last().at(0).toString(), QStringLiteral("Quiet Game didn't start"));
    QJsonObject state;
    launcher()->addDeckState(state);
    EXPECT_EQ(state.value(QStringLiteral("launchError")).toObject().value(QStringLiteral("err")).toString(),
              QStringLiteral("launch_timeout"));
    EXPECT_FALSE(state.contains(QStringLiteral("launching")));
    EXPECT_FALSE(controller->attached());
}
