// The end of a desktop session, as a logout ends it: the X server, the
// window manager, the tray host, the sound server, the game and the program
// are all told to stop at once. The program must end in order every time,
// whatever it was doing: no crash, one exit code, the recording that ran
// finished and playable, the settings on disk.
#include "korvel_process.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>

#include "wait.h"
#include "tree_paths.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace korveltest;

// A whole desktop of the test's own (scripts/desktop.sh), the one a test may
// end entirely.
struct OwnDesktop {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    bool up = false;
    OwnDesktop()
    {
        QProcess start;
        start.start(QStringLiteral("bash"), {korveltest::qTreePath(KORVEL_DESKTOP_SCRIPT), QStringLiteral("start"), dir.path()});
        up = start.waitForFinished(120000) && start.exitCode() == 0;
        // The fragment it writes: lines of export NAME='value'.
        QRegularExpression const line(QStringLiteral("^export (\\w+)='(.*)'$"));
        for (QString const& l : readText(dir.filePath(QStringLiteral("env"))).split(QLatin1Char('\n'))) {
            QRegularExpressionMatch const m = line.match(l);
            if (m.hasMatch())
                env.insert(m.captured(1), m.captured(2));
        }
        for (char const* name : {"WAYLAND_DISPLAY", "SESSION_MANAGER", "PULSE_SERVER", "QT_QPA_PLATFORM",
                                 "XAUTHORITY", "KORVEL_TEST_TRAY_POPUP", "KORVEL_SNAP_TRAY_MENU",
                                 "KORVEL_OVERLAY_CAPTURABLE", "KORVEL_TEST_EDIT_OVERLAY", "KORVEL_TEST_VIRTUAL_PAD"})
            env.remove(QString::fromLatin1(name));
        up = up && env.contains(QStringLiteral("DISPLAY"));
    }
    ~OwnDesktop()
    {
        QProcess stop;
        stop.start(QStringLiteral("bash"), {korveltest::qTreePath(KORVEL_DESKTOP_SCRIPT), QStringLiteral("stop"), dir.path()});
        stop.waitForFinished(60000);
    }
    QString path(char const* variable, char const* below) const
    {
        return env.value(QString::fromLatin1(variable)) + QLatin1Char('/') + QString::fromLatin1(below);
    }
    // Every process of the desktop.
    QList<qint64> processes() const
    {
        QList<qint64> out;
        for (QString const& l : readText(dir.filePath(QStringLiteral("pids"))).split(QLatin1Char('\n')))
            if (l.trimmed().toLongLong() > 0)
                out << l.trimmed().toLongLong();
        return out;
    }
};

enum class State { Idle, Recording, SettingsOpen, OutputOpen };

struct EndCase {
    State state;
    int run;
};

std::string stateName(State s)
{
    switch (s) {
    case State::Idle: return "Idle";
    case State::Recording: return "Recording";
    case State::SettingsOpen: return "SettingsOpen";
    case State::OutputOpen: return "OutputOpen";
    }
    return "";
}

bool runTool(QProcessEnvironment const& env, QString const& program, QStringList const& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    bool const ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = p.readAllStandardOutput();
    return ok;
}

class SessionEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SessionEnd, EverythingStoppedAtOnceEndsTheProgramInOrder)
{
    EndCase const c = GetParam();
    OwnDesktop desktop;
    ASSERT_TRUE(desktop.up) << "the desktop did not start";
    QProcessEnvironment const& env = desktop.env;

    QString const out = desktop.path("HOME", "out");
    QString const conf = desktop.path("XDG_CONFIG_HOME", "KORVEL/KORVEL-test.conf");
    {
        QSettings s(conf, QSettings::IniFormat);
        s.setValue(QStringLiteral("capture/folder"), out);
        s.setValue(QStringLiteral("hotkeys/on"), true);
    }

    // The stand-in game, from a copy with a name of its own.
    QString const exe = QStringLiteral("korvel_end_game_%1").arg(QCoreApplication::applicationPid());
    QString const gamePath = desktop.dir.filePath(exe);
    ASSERT_TRUE(QFile::copy(korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME), gamePath));
    QProcess game;
    game.setProcessEnvironment(env);
    game.setProcessChannelMode(QProcess::MergedChannels);
    game.start(gamePath, {QStringLiteral("--title"), QStringLiteral("KORVEL End Game")});
    QByteArray gameOut;
    while (!gameOut.contains("ready") && game.waitForReadyRead(30000))
        gameOut += game.readAll();
    ASSERT_TRUE(gameOut.contains("ready")) << gameOut.toStdString();

    QStringList args{QStringLiteral("--profile"), QStringLiteral("test"), QStringLiteral("--attach"), exe};
    if (c.state == State::SettingsOpen)
        args << QStringLiteral("--show") << QStringLiteral("config");
    if (c.state == State::OutputOpen)
        args << QStringLiteral("--show") << QStringLiteral("output");
    QProcess korvel;
    korvel.setProcessEnvironment(env);
    korvel.setProcessChannelMode(QProcess::MergedChannels);
    korvel.start(korvelBinary(), args);
    ASSERT_TRUE(korvel.waitForStarted(30000));
    QString const log = desktop.path("XDG_DATA_HOME", "KORVEL/KORVEL-test/KORVEL.log");
    auto logText = [&] { return readText(log).right(4000).toStdString(); };
    ASSERT_TRUE(waitForText(log, QStringLiteral("attach: \"KORVEL End Game\""), 120000)) << logText();

    // The state the session ends in.
    QString recording;
    switch (c.state) {
    case State::Idle: break;
    case State::Recording: {
        ASSERT_TRUE(runTool(env, QStringLiteral("xdotool"),
                            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+shift+r")}));
        ASSERT_TRUE(waitForText(log, QStringLiteral("recording started:"), 60000)) << logText();
        recording = QRegularExpression(QStringLiteral("recording started: (.+\\.mp4)")).match(readText(log)).captured(1);
        // A second of pictures went through the recorder.
        ASSERT_TRUE(waitForText(log, QStringLiteral("capture frames: arrived"), 60000)) << logText();
        break;
    }
    case State::SettingsOpen:
        // The window has been placed and its geometry is on disk.
        ASSERT_TRUE(waitForText(conf, QStringLiteral("config_w="), 120000)) << logText();
        break;
    case State::OutputOpen: {
        // Shown beside the game: two visible windows named after it.
        auto shown = [&] {
            QByteArray ids;
            runTool(env, QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                     QStringLiteral("End Game$")},
                    &ids);
            return ids.trimmed().split('\n').size() >= 2;
        };
        // The answer that ended the wait is the one that counts: the window
        // may be taken down and shown again while it finds its place.
        ASSERT_TRUE(korvel::test::pollUntil(shown, 60000)) << logText();
        break;
    }
    }

    // The logout. The program is told first: between two of these signals a
    // busy machine may hold this test for longer than the display takes to
    // go, and a program whose display went before any signal came ends
    // with 1 (its display was lost, not its session ended).
    QList<qint64> everyone {korvel.processId(), game.processId()};
    everyone << desktop.processes();
    for (qint64 pid : everyone)
        ::kill(pid_t(pid), SIGTERM);

    ASSERT_TRUE(korvel.waitForFinished(120000)) << "still running after the session ended\n" << logText();
    std::string const output = korvel.readAll().toStdString();
    EXPECT_EQ(korvel.exitStatus(), QProcess::NormalExit)
        << "ended by signal " << korvel.exitCode() << "\n" << output.substr(output.size() > 6000 ? output.size() - 6000 : 0)
        << "\nits log:\n" << logText();
    EXPECT_EQ(korvel.exitCode(), 0) << output.substr(output.size() > 6000 ? output.size() - 6000 : 0) << "\nits log:\n"
                                    << logText();
    for (char const* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "Segmentation fault"})
        EXPECT_EQ(output.find(report), std::string::npos) << report << "\n" << output.substr(0, 8000);
    // The finishing of the recordings came to its end: the process was not
    // ended over it once the exit guard's grace periods had run out.
    EXPECT_FALSE(readText(log).contains(QStringLiteral("was not finished in time"))) << logText();
    game.waitForFinished(30000);

    if (c.state == State::Recording) {
        EXPECT_TRUE(readText(log).contains(QStringLiteral("recording finished: ") + recording)) << logText();
        QByteArray probe;
        EXPECT_TRUE(runTool(env, QStringLiteral("ffprobe"),
                            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                             QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                             recording},
                            &probe))
            << probe.toStdString();
        EXPECT_GT(probe.trimmed().toDouble(), 0.5) << probe.toStdString();
    }
    QSettings const s(conf, QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("capture/folder")).toString(), out);
    if (c.state == State::SettingsOpen) {
        EXPECT_GE(s.value(QStringLiteral("ui/config_w")).toInt(), 860) << readText(conf).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(, SessionEnd,
                         ::testing::Values(EndCase{State::Idle, 1}, EndCase{State::Idle, 2},
                                           EndCase{State::Recording, 1}, EndCase{State::Recording, 2},
                                           EndCase{State::SettingsOpen, 1}, EndCase{State::SettingsOpen, 2},
                                           EndCase{State::OutputOpen, 1}, EndCase{State::OutputOpen, 2}),
                         [](::testing::TestParamInfo<EndCase> const& info) {
                             return stateName(info.param.state) + std::to_string(info.param.run);
                         });

} // namespace
