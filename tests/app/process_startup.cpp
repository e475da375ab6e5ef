// The built program, run as a process: command line, profile refusal, log
// file and tray under the test session (X server and tray host).
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "korvel_process.h"

#include "platform/platform.h"
#include "tree_paths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

using namespace korveltest;

struct Result {
    int code = -1000;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

Result run(Home const& home, QStringList const& args)
{
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.start(korvelBinary(), args);
    Result r;
    if (!p.waitForStarted(30000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitCode();
    r.status = p.exitStatus();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A running test game window, started from a copy with a name of its own so
// that tests running at the same time never find each other's games.
struct Game {
    QTemporaryDir dir;
    QString exe = QStringLiteral("korvel_game_%1").arg(QCoreApplication::applicationPid());
    QProcess process;
    Game()
    {
        QString const path = dir.filePath(exe);
        QFile::copy(korveltest::qTreePath(KORVEL_TEST_GAME), path);
        process.start(path, {QStringLiteral("KORVEL Test Game")});
        process.waitForStarted(30000);
    }
    ~Game() { stop(); }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// Whether the platform's window system lists the game's window (it cannot on
// a display where it lists nothing at all).
enum class Listing { Listed, NothingListed, NotListed };
Listing waitListed(unsigned pid)
{
    auto ws = korvel::platform::make_window_system();
    bool any = false;
    QElapsedTimer t;
    t.start();
    // Nothing at all after 10 s: this window system cannot list here.
    while (t.elapsed() < 30000 && (any || t.elapsed() < 10000)) {
        auto const list = ws->enumerate_windows();
        any = any || !list.empty();
        for (auto const& target : list) {
            if (target.pid == pid)
                return Listing::Listed;
        }
        QThread::msleep(50);
    }
    return any ? Listing::NotListed : Listing::NothingListed;
}

} // namespace

TEST(KorvelProcess, VersionAndHelpNeedNoDisplay)
{
    // As from a plain terminal or a remote shell: no display server at all.
    Home home;
    for (char const* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        home.env.remove(QString::fromLatin1(name));
    Result const version = run(home, {QStringLiteral("--version")});
    EXPECT_EQ(version.status, QProcess::NormalExit);
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("KORVEL 1.4.0"));

    Result const help = run(home, {QStringLiteral("--help")});
    EXPECT_EQ(help.status, QProcess::NormalExit);
    EXPECT_EQ(help.code, 0) << help.err.toStdString();
    for (char const* option : {"--help", "--version", "--attach <exe>", "--show <window>", "--profile <name>"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option << "\n" << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QLatin1String("Attach to the first window of this program, e.g. game.exe")));
    EXPECT_TRUE(help.out.contains(QLatin1String("Open a window at startup: config, picker or output")));
    EXPECT_TRUE(help.out.contains(QLatin1String("Use a separate settings profile (for testing)")));
    // Neither wrote anything.
    EXPECT_EQ(home.files(), QStringList());
}

// The environment of a plain terminal or a remote shell: no display server.
void withoutDisplay(Home& home)
{
    for (char const* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        home.env.remove(QString::fromLatin1(name));
}

// Bad command lines get the same answer with and without a display: the
// message on the standard error and exit code 2, and nothing written.
TEST(KorvelProcess, BadCommandLinesAreRefusedAlikeWithAndWithoutADisplay)
{
    if (!haveDisplay())
        FAIL() << "needs the test session's X server";
    struct Case {
        QStringList args;
        QString message;
    } const cases[] = {
        {{QStringLiteral("--bogus")}, QStringLiteral("KORVEL: Unknown option 'bogus'.")},
        {{QStringLiteral("--show")}, QStringLiteral("KORVEL: Missing value after '--show'.")},
        {{QStringLiteral("--profile"), QStringLiteral("bad/name")}, QStringLiteral("invalid profile name \"bad/name\"")},
        {{QStringLiteral("--profile"), QStringLiteral("../x")}, QStringLiteral("invalid profile name")},
        {{QStringLiteral("--profile"), QStringLiteral("..")}, QStringLiteral("invalid profile name")},
        {{QStringLiteral("--profile"), QStringLiteral("a b")}, QStringLiteral("invalid profile name")},
        {{QStringLiteral("--profile"), QStringLiteral(".")}, QStringLiteral("invalid profile name")},
        // Names too long for a folder name (65 and 300 letters).
        {{QStringLiteral("--profile"), QString(65, QLatin1Char('a'))}, QStringLiteral("invalid profile name")},
        {{QStringLiteral("--profile"), QString(300, QLatin1Char('a'))}, QStringLiteral("invalid profile name")},
    };
    for (auto const& c : cases) {
        std::string const what = c.args.join(QLatin1Char(' ')).left(80).toStdString();
        for (bool display : {true, false}) {
            Home home;
            if (!display)
                withoutDisplay(home);
            Result const r = run(home, c.args);
            EXPECT_EQ(r.status, QProcess::NormalExit) << what << " display " << display;
            EXPECT_EQ(r.code, 2) << what << " display " << display << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.message)) << what << " display " << display << ": " << r.err.toStdString();
            EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << what << ": " << r.err.toStdString();
            EXPECT_EQ(home.files(), QStringList()) << what;
            EXPECT_EQ(home.folders(), QStringList()) << what;
        }
    }
}

// A start without a display says so in one line and exits 1, without Qt's
// abort (no core dump); it writes nothing.
TEST(KorvelProcess, AStartWithoutADisplaySaysSoInOneLine)
{
    struct Case {
        char const* what;
        QString display;
        QString wayland;
    } const cases[] = {
        {"no display at all", QString(), QString()},
        {"Wayland only", QString(), QStringLiteral("wayland-0")},
        {"a display that is not there", QStringLiteral(":9999"), QString()},
    };
    for (auto const& c : cases) {
        for (QStringList const& args : {QStringList(), QStringList{QStringLiteral("--profile"), QStringLiteral("test")},
                                        QStringList{QStringLiteral("--show"), QStringLiteral("config")}}) {
            Home home;
            withoutDisplay(home);
            if (!c.display.isEmpty())
                home.env.insert(QStringLiteral("DISPLAY"), c.display);
            if (!c.wayland.isEmpty())
                home.env.insert(QStringLiteral("WAYLAND_DISPLAY"), c.wayland);
            Result const r = run(home, args);
            EXPECT_EQ(r.status, QProcess::NormalExit) << c.what;
            EXPECT_EQ(r.code, 1) << c.what << ": " << r.err.toStdString();
            EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << c.what << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("KORVEL needs a graphical session"))) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("DISPLAY"))) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QStringLiteral("Reinstalling"))) << r.err.toStdString();
            EXPECT_EQ(home.files(), QStringList()) << c.what;
        }
    }
    Home home;
    withoutDisplay(home);
    EXPECT_TRUE(run(home, {}).err.contains(QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")));
}

// A data folder or a log file that cannot be made is said on the standard
// error and in the tray; the program still starts. The cache folder is not
// what is blocked: the second start finds what the first left in it, as a
// user's later start would.
TEST(KorvelProcess, ADataFolderOrLogThatCannotBeMadeIsSaid)
{
    if (!haveDisplay())
        FAIL() << "needs the test session's X server";
    struct Case {
        char const* what;
        char const* blocker;   // made in the data home before the start
        bool folder;           // true: a file; false: a folder
        QString error;
        QString tray;
    } const cases[] = {
        {"a file in the data folder's place", "KORVEL", true, QStringLiteral("KORVEL: cannot create the data folder "),
         QStringLiteral("tray: message \"Couldn't create the data folder ")},
        {"a folder in the log file's place", "KORVEL/KORVEL-test/KORVEL.log", false,
         QStringLiteral("KORVEL: cannot open the log file "), QStringLiteral("tray: message \"Couldn't open the log file ")},
    };
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    for (auto const& c : cases) {
        Home home;
        home.env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        QString const blocker = home.dir.filePath(QStringLiteral("data/") + QLatin1String(c.blocker));
        if (c.folder) {
            QDir().mkpath(QFileInfo(blocker).absolutePath());
            QFile f(blocker);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.what;
        } else {
            ASSERT_TRUE(QDir().mkpath(blocker)) << c.what;
        }
        QProcess p;
        p.setProcessEnvironment(home.env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(korvelBinary(), {QStringLiteral("--profile"), QStringLiteral("test")});
        ASSERT_TRUE(p.waitForStarted(30000));
        QString output;
        QElapsedTimer t;
        t.start();
        while (!output.contains(c.tray) && t.elapsed() < 60000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(1000);
            output += QString::fromUtf8(p.readAll());
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
        }
        output += QString::fromUtf8(p.readAll());
        EXPECT_TRUE(output.contains(c.error)) << c.what << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains(c.tray)) << c.what << "\n" << output.toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(p.exitCode(), 0) << c.what << "\n" << output.toStdString();
    }
}

TEST(KorvelProcess, EmptyProfileKeepsTheDefault)
{
    if (!haveDisplay())
        FAIL() << "needs the test session's X server";
    Home home;
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(korvelBinary(), {QStringLiteral("--profile"), QString()});
    ASSERT_TRUE(p.waitForStarted(30000));
    QString const log = home.dir.filePath(QStringLiteral("data/KORVEL/KORVEL/KORVEL.log"));
    bool const up = waitForText(log, QStringLiteral("tray: message"));
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    QString const output = QString::fromUtf8(p.readAll());
    ASSERT_TRUE(up) << output.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("invalid profile name"))) << output.toStdString();
    // The default profile's folder only, no "KORVEL-" one.
    EXPECT_EQ(QDir(home.dir.filePath(QStringLiteral("data/KORVEL"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("KORVEL")});
}

TEST(KorvelProcess, UnknownOptionFails)
{
    if (!haveDisplay())
        FAIL() << "needs the test session's X server";
    Home home;
    Result const r = run(home, {QStringLiteral("--no-such-option")});
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(home.files(), QStringList());
}

TEST(KorvelProcess, ProfileStartsInTheTrayLogsAndQuitsOnTerm)
{
    if (!haveDisplay())
        FAIL() << "needs the test session's X server";
    Home home;
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(korvelBinary(), {QStringLiteral("--profile"), QStringLiteral("test")});
    ASSERT_TRUE(p.waitForStarted(30000));

    QString const log = home.dir.filePath(QStringLiteral("data/KORVEL/KORVEL-test/KORVEL.log"));
    bool const up = waitForText(log, QStringLiteral("tray: message"));
    ::kill(pid_t(p.processId()), SIGTERM);
    bool const ended = p.waitForFinished(60000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    QString const output = QString::fromUtf8(p.readAll());
    ASSERT_TRUE(up) << output.toStdString();
    ASSERT_TRUE(ended);
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << output.toStdString();

    QStringList lines = readText(log).split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    QRegularExpression const re(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(debug|info|warn|crit|fatal)\] [^:]*: .*$)"));
    for (QString const& line : lines)
        EXPECT_TRUE(re.match(line).hasMatch()) << line.toStdString();
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("[info] default: KORVEL 1.4.0 starting \u00b7 log ")
                                       + QDir::toNativeSeparators(log)))
        << lines.first().toStdString();
    // The tray host of the test session is there, so the icon is shown, and
    // the start message goes to it.
    QString const all = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("tray: icon shown\n"))) << all.toStdString();
    EXPECT_TRUE(all.contains(
        QStringLiteral("tray: message \"Running in the tray. Right-click the icon to attach to a game.\"")))
        << all.toStdString();

    // Settings and data went to the profile; the notification icon to the
    // shared folder.
    EXPECT_TRUE(QFile::exists(home.dir.filePath(QStringLiteral("data/KORVEL/notification-icon.png"))));
    EXPECT_FALSE(QFile::exists(home.dir.filePath(QStringLiteral("data/KORVEL/KORVEL/KORVEL.log"))));
}

// In the tray, with no game and no window shown: the icon is set up before
// the windows are built and the cover fonts before any document (the
// start-up steps' log, switched on here, says in which order), and the card sets, every one of them in a hidden window, hold
// no data source: the microphone meter has no user and the program records
// nothing from the sound server.
TEST(KorvelProcess, InTheTrayTheIconComesFirstAndNoCardHoldsTheMicrophone)
{
    if (!haveDisplay())
        FAIL() << "needs the test session's X server";
    Home home;
    QProcessEnvironment env = home.env;
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("korvel.startup.debug=true"));
    Running korvel(home, {}, env);
    // The start message follows the root document, so every card set exists.
    ASSERT_TRUE(waitForText(korvel.log, QStringLiteral("tray: message"))) << korvel.output();
    QString const log = korvel.text();
    qsizetype const icon = log.indexOf(QStringLiteral("korvel.startup: startup: tray icon at "));
    qsizetype const root = log.indexOf(QStringLiteral("korvel.startup: startup: root document at "));
    EXPECT_GE(icon, 0) << log.toStdString();
    EXPECT_GT(root, icon) << log.toStdString();
    // The cover fonts are there before any document.
    qsizetype const fonts = log.indexOf(QStringLiteral("korvel.startup: startup: cover fonts at "));
    EXPECT_GE(fonts, 0) << log.toStdString();
    EXPECT_LT(fonts, root) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("cover: font"))) << log.toStdString();

    QRegularExpression const meterUsers(QStringLiteral("device users: DasminMicMeter = (\\d+)"));
    QString lastCount = QStringLiteral("0");
    for (auto it = meterUsers.globalMatch(log); it.hasNext();)
        lastCount = it.next().captured(1);
    EXPECT_EQ(lastCount, QStringLiteral("0")) << log.toStdString();

    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
    ASSERT_TRUE(pactl.waitForFinished(30000));
    QString const streams = QString::fromUtf8(pactl.readAllStandardOutput());
    EXPECT_FALSE(streams.contains(QStringLiteral("application.process.id = \"%1\"").arg(korvel.process.processId())))
        << streams.toStdString();
    EXPECT_TRUE(korvel.stop());
}

TEST(KorvelProcess, AttachToAMissingProgramSaysSo)
{
    if (!haveDisplay())
        FAIL() << "needs the test session's X server";
    Running korvel({QStringLiteral("--attach"), QStringLiteral("nosuch.exe")});
    ASSERT_TRUE(waitForText(korvel.log, QStringLiteral("tray: message"))) << korvel.text().toStdString();
    EXPECT_TRUE(korvel.stop());
    QString const log = korvel.text();
    EXPECT_TRUE(log.contains(QStringLiteral("tray: message \"No window found for nosuch.exe\""))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Running in the tray"))) << log.toStdString();
}

TEST(KorvelProcess, AttachToTheTestGameAndDetachWhenItCloses)
{
    if (!haveDisplay())
        FAIL() << "needs the test session's X server";
    Game game;
    Listing const listing = waitListed(unsigned(game.process.processId()));
    if (listing == Listing::NothingListed)
        FAIL() << "the window system lists no windows on this display";
    ASSERT_EQ(listing, Listing::Listed);

    Running korvel({QStringLiteral("--attach"), game.exe});
    ASSERT_TRUE(waitForText(korvel.log, QStringLiteral("attach: \"KORVEL Test Game\""))) << korvel.text().toStdString();
    ASSERT_TRUE(waitForText(korvel.log, QStringLiteral("tray: icon shown")));
    game.stop();
    EXPECT_TRUE(waitForText(korvel.log,
                            QStringLiteral("tray: message \"KORVEL Test Game was closed. KORVEL is still in the tray.\"")))
        << korvel.text().toStdString();
    EXPECT_TRUE(korvel.stop()) << korvel.output();
    QString const log = korvel.text();
    // A successful attach shows no start message.
    EXPECT_FALSE(log.contains(QStringLiteral("Running in the tray"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("No window found"))) << log.toStdString();
}

// With the controller card on and the 3D view on (its default), the card is
// drawn in 3D on the game and in the Output window, each window on its own
// render thread, from the first frames of the program on: started again and
// again, the program comes up with both 3D views every time and quits
// cleanly. The cards of the hidden capture window hold no 3D scene.
// Each start has settings and data of its own; the cache folder is kept from
// start to start as in a user's home, so the first start is a first start
// (no shader, pipeline or QML caches yet), the second the first to find the
// caches the first one wrote, and the third starts as a user's later starts
// do, with caches that a start with caches left. Each start after those is
// another of the third kind.
TEST(KorvelProcess, ControllerCardIn3DOnTheGameAndInTheOutputWindowAtEveryStart)
{
    if (!haveDisplay())
        FAIL() << "needs the test session's X server";
    Game game;
    ASSERT_EQ(waitListed(unsigned(game.process.processId())), Listing::Listed);

    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    int const runs = 3;
    int clean = 0;
    int drawn = 0;
    QStringList failures;
    for (int i = 0; i < runs; ++i) {
        Home home;
        home.env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        QDir().mkpath(home.dir.filePath(QStringLiteral("config/KORVEL")));
        {
            QFile conf(home.dir.filePath(QStringLiteral("config/KORVEL/KORVEL-test.conf")));
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write("[overlay]\npad_on=true\n");
        }
        Running korvel(home, {QStringLiteral("--attach"), game.exe, QStringLiteral("--show"), QStringLiteral("output")},
                       home.env);
        bool const onGame = waitForText(korvel.log, QStringLiteral("3d view: first frame in \"KORVEL overlay\""));
        bool const inOutput
            = onGame && waitForText(korvel.log, QStringLiteral("3d view: first frame in \"KORVEL \u2014 KORVEL Test Game\""));
        if (onGame && inOutput)
            ++drawn;
        bool const stopped = korvel.stop();
        if (stopped)
            ++clean;
        QString const log = korvel.text();
        if (!stopped || !(onGame && inOutput)) {
            // How it ended, and what it wrote last (a sanitizer's report
            // goes to the standard error, not to the log).
            QString const output = QString::fromStdString(korvel.output());
            failures << QStringLiteral("run %1: %2 exit (%3 %4), 3D on the game %5, in the Output window %6\n%7\n"
                                       "output:\n%8")
                            .arg(i + 1)
                            .arg(stopped ? QStringLiteral("clean") : QStringLiteral("unclean"))
                            .arg(korvel.process.exitStatus() == QProcess::NormalExit ? QStringLiteral("exit code")
                                                                                    : QStringLiteral("crashed, code"))
                            .arg(korvel.process.exitCode())
                            .arg(onGame)
                            .arg(inOutput)
                            .arg(log.right(2000), output.right(4000));
        }
        EXPECT_FALSE(log.contains(QStringLiteral("3d view: first frame in \"KORVEL capture\""))) << log.toStdString();
    }
    std::printf("%d of %d starts quit cleanly, %d drew both 3D views\n", clean, runs, drawn);
    EXPECT_EQ(clean, runs) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(drawn, runs) << failures.join(QLatin1Char('\n')).toStdString();
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
