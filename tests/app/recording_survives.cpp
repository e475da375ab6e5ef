// Recordings that outlive the program: the built program records the
// stand-in game (a still picture, as a paused game or a menu shows, or a
// moving one, with its tone) and is killed outright, loses its X server or is
// asked to quit in the middle. What is on disk must play: every fragment that
// was complete, picture and sound, and never a half-written file under a
// capture's own name.
#include "korvel_process.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace korveltest;

// What a started process writes to its output until it holds `needle` or
// `ms` have passed (from its start, which is waited for up to `startMs`).
QByteArray outputUntil(QProcess& process, QByteArray const& needle, int startMs, int ms)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (process.waitForStarted(startMs) && t.elapsed() < ms && !out.contains(needle)) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
    }
    return out;
}

// The stand-in game, started from a copy with a name of its own so that
// tests running at the same time never attach to each other's games.
struct CaptureGame {
    QTemporaryDir dir;
    QString exe = QStringLiteral("korvel_rec_game_%1").arg(QCoreApplication::applicationPid());
    QProcess process;
    bool ready = false;
    CaptureGame(bool still, QProcessEnvironment const& env)
    {
        QString const path = dir.filePath(exe);
        QFile::copy(korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME), path);
        QStringList args{QStringLiteral("--title"), QStringLiteral("KORVEL Crash Test Game")};
        if (still)
            args << QStringLiteral("--still");
        process.setProcessEnvironment(env);
        process.start(path, args);
        QElapsedTimer t;
        t.start();
        QByteArray const out = outputUntil(process, "ready", 30000, 30000);
        ready = out.contains("ready");
        if (!ready)
            std::printf("the game is not ready after %lld ms (%s): %s\n", (long long)t.elapsed(),
                        process.state() == QProcess::Running ? "running" : "ended",
                        process.readAllStandardError().constData());
    }
    ~CaptureGame()
    {
        process.kill();
        process.waitForFinished(10000);
    }
};

// What a player would find in a file: whether every frame decodes without
// an error, and how long its picture and its first sound track last.
struct Media {
    bool decodes = false;
    QString errors;
    double video = 0;
    double sound = 0;
    int chapters = 0;
};

QByteArray runTool(QStringList command, QString* err = nullptr, int* code = nullptr)
{
    QProcess p;
    QString const program = command.takeFirst();
    p.start(program, command);
    p.waitForFinished(120000);
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    if (code)
        *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

Media inspect(QString const& path)
{
    Media m;
    int code = -1;
    // Every frame of every stream decoded, with its time.
    QByteArray const frames = runTool({QStringLiteral("ffprobe"), QStringLiteral("-v"), QStringLiteral("error"),
                                       QStringLiteral("-show_entries"),
                                       QStringLiteral("frame=stream_index,pts_time,pkt_duration_time"),
                                       QStringLiteral("-of"), QStringLiteral("csv=p=0"), path},
                                      &m.errors, &code);
    m.decodes = code == 0 && m.errors.trimmed().isEmpty() && !frames.isEmpty();
    // Per stream: from its first frame to the end of its last one.
    std::map<int, std::pair<double, double>> spans;
    for (QByteArray const& line : frames.split('\n')) {
        QList<QByteArray> const f = line.trimmed().split(',');
        if (f.size() < 3 || f[1] == "N/A")
            continue;
        int const stream = f[0].toInt();
        double const start = f[1].toDouble();
        double const end = start + (f[2] == "N/A" ? 0 : f[2].toDouble());
        auto [it, fresh] = spans.try_emplace(stream, start, end);
        if (!fresh) {
            it->second.first = std::min(it->second.first, start);
            it->second.second = std::max(it->second.second, end);
        }
    }
    if (spans.count(0))
        m.video = spans[0].second - spans[0].first;
    if (spans.count(1))
        m.sound = spans[1].second - spans[1].first;
    QByteArray const chapters = runTool({QStringLiteral("ffprobe"), QStringLiteral("-v"), QStringLiteral("error"),
                                         QStringLiteral("-show_chapters"), QStringLiteral("-of"),
                                         QStringLiteral("csv=p=0"), path});
    for (QByteArray const& line : chapters.split('\n'))
        m.chapters += line.trimmed().isEmpty() ? 0 : 1;
    return m;
}

std::string describe(Media const& m)
{
    return QStringLiteral("decodes %1, picture %2 s, sound %3 s, %4 chapters, errors: %5")
        .arg(m.decodes ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(m.video, 0, 'f', 2)
        .arg(m.sound, 0, 'f', 2)
        .arg(m.chapters)
        .arg(m.errors.left(400))
        .toStdString();
}

// Kills a process outright (no handler runs); nothing when it has ended
// (a process id of 0 would signal the whole process group).
void killProcess(QProcess& p)
{
    if (p.state() == QProcess::NotRunning || p.processId() <= 0)
        return;
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(30000);
}

// Presses keys on a display through the XTest extension.
bool press(QString const& keys, QProcessEnvironment const& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// One recording session of the program on a display: its settings, the
// game, the program attached to it, and the recording started by its hotkey.
struct Session {
    Home home;
    QProcessEnvironment env;
    QString out = home.dir.filePath(QStringLiteral("out"));
    std::unique_ptr<CaptureGame> game;
    std::unique_ptr<Running> korvel;
    QElapsedTimer recording;
    QString path;

    explicit Session(QProcessEnvironment const& environment, bool replay = false)
        : env(environment)
    {
        QSettings s(home.dir.filePath(QStringLiteral("config/KORVEL/KORVEL-test.conf")), QSettings::IniFormat);
        s.setValue(QStringLiteral("capture/folder"), out);
        s.setValue(QStringLiteral("capture/replay_on"), replay);
        s.setValue(QStringLiteral("hotkeys/on"), true);
    }
    static QProcessEnvironment withHome(Home const& home, QProcessEnvironment env)
    {
        for (char const* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.insert(QString::fromLatin1(name), home.env.value(QString::fromLatin1(name)));
        return env;
    }
    // Starts the game and the program attached to it.
    bool start(bool still)
    {
        game = std::make_unique<CaptureGame>(still, env);
        if (!game->ready)
            return false;
        korvel = std::make_unique<Running>(home, QStringList{QStringLiteral("--attach"), game->exe},
                                           withHome(home, env));
        return waitForText(korvel->log, QStringLiteral("attach: \"KORVEL Crash Test Game\""));
    }
    QString log() const { return korvel ? korvel->text() : QString(); }
    // Presses the record key; true once the recording has started.
    bool record()
    {
        if (!press(QStringLiteral("ctrl+shift+r"), env) ||
            !waitForText(korvel->log, QStringLiteral("recording started:"), 30000))
            return false;
        recording.start();
        QRegularExpressionMatch const m =
            QRegularExpression(QStringLiteral("recording started: (.+\\.mp4)")).match(log());
        path = m.captured(1);
        return !path.isEmpty();
    }
    void kill() { killProcess(korvel->process); }
    QStringList files(QString const& pattern) const
    {
        return QDir(out).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
    }
};

// --- killed outright ---------------------------------------------------------

struct KillCase {
    bool still;
    int seconds;
};

class KilledWhileRecording : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledWhileRecording, KeepsEveryCompleteFragment)
{
    ASSERT_TRUE(haveDisplay()) << "needs the test session (X server, window manager, PulseAudio)";
    KillCase const c = GetParam();
    Session s(QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(s.start(c.still)) << s.log().toStdString();
    ASSERT_TRUE(s.record()) << s.log().toStdString();
    QThread::msleep(c.seconds * 1000);
    double const elapsed = s.recording.elapsed() / 1000.0;
    s.kill();

    Media const m = inspect(s.path);
    std::printf("killed after %.2f s: %s\n", elapsed, describe(m).c_str());
    EXPECT_TRUE(m.decodes) << describe(m);
    EXPECT_GE(m.video, elapsed - 2.5) << describe(m);
    EXPECT_GE(m.sound, elapsed - 2.5) << describe(m);
}

INSTANTIATE_TEST_SUITE_P(, KilledWhileRecording,
                         ::testing::Values(KillCase{true, 3}, KillCase{true, 8}, KillCase{true, 20},
                                           KillCase{false, 3}, KillCase{false, 8}, KillCase{false, 20}),
                         [](::testing::TestParamInfo<KillCase> const& info) {
                             return std::string(info.param.still ? "StillPicture" : "MovingPicture") +
                                    std::to_string(info.param.seconds) + "s";
                         });

// A replay save is written beside its file and takes the file's name only
// when complete: killed in the middle, nothing half-written carries a
// capture's name, and the next start removes the temporary.
TEST(KilledWhileSavingAReplay, LeavesNoHalfWrittenFileAndTheNextStartTidiesUp)
{
    ASSERT_TRUE(haveDisplay()) << "needs the test session (X server, window manager, PulseAudio)";
    Session s(QProcessEnvironment::systemEnvironment(), true);
    ASSERT_TRUE(s.start(false)) << s.log().toStdString();
    ASSERT_TRUE(waitForText(s.korvel->log, QStringLiteral("replay started:"), 30000)) << s.log().toStdString();
    QThread::msleep(12000);
    ASSERT_TRUE(press(QStringLiteral("ctrl+shift+b"), s.env));
    ASSERT_TRUE(waitForText(s.korvel->log, QStringLiteral("replay save:"), 30000)) << s.log().toStdString();
    s.kill();

    for (QString const& name : s.files(QStringLiteral("*.mp4"))) {
        Media const m = inspect(QDir(s.out).filePath(name));
        EXPECT_TRUE(m.decodes) << name.toStdString() << ": " << describe(m);
        EXPECT_GE(m.video, 8.0) << name.toStdString() << ": " << describe(m);
    }
    QStringList const temps = s.files(QStringLiteral("*.tmp"));
    std::printf("after the kill: %s\n", qPrintable(QDir(s.out).entryList(QDir::Files).join(QStringLiteral(", "))));

    // The next start removes what the killed run left (if the kill came
    // before the save was complete).
    s.korvel.reset();
    Running again(s.home, {}, Session::withHome(s.home, s.env));
    ASSERT_TRUE(waitForText(again.log, QStringLiteral("tray: message")));
    EXPECT_EQ(s.files(QStringLiteral("*.tmp")), QStringList()) << again.text().toStdString();
    for (QString const& temp : temps)
        EXPECT_TRUE(again.text().contains(temp)) << temp.toStdString();
}

// --- the display goes away ----------------------------------------------------

// An X server of the test's own with its window manager: the one display a
// test may kill (never the test session's).
struct PrivateDisplay {
    QProcess server;
    QProcess windowManager;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    bool up = false;
    PrivateDisplay()
    {
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x720x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray const number = outputUntil(server, "\n", 10000, 20000);
        if (!number.contains('\n'))
            return;
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
        env.remove(QStringLiteral("XAUTHORITY"));
        windowManager.setProcessEnvironment(env);
        // Up once the window manager has taken the screen and manages
        // windows: it then runs its start command, which says so. (Its check
        // window on the root comes earlier: a game mapped that soon may
        // never be shown.)
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                                       QStringLiteral("echo managing")});
        up = outputUntil(windowManager, "managing", 10000, 20000).contains("managing");
    }
    void kill() { killProcess(server); }
    ~PrivateDisplay()
    {
        kill();
        windowManager.kill();
        windowManager.waitForFinished(10000);
    }
};

TEST(DisplayLostWhileRecording, TheFileIsFinishedAndTheProgramEndsNormally)
{
    ASSERT_TRUE(haveDisplay()) << "needs the test session (PulseAudio)";
    PrivateDisplay display;
    ASSERT_TRUE(display.up);
    Session s(display.env);
    ASSERT_TRUE(s.start(false)) << s.log().toStdString();
    ASSERT_TRUE(s.record()) << s.log().toStdString();
    QThread::msleep(6000);
    double const elapsed = s.recording.elapsed() / 1000.0;
    display.kill();

    ASSERT_TRUE(s.korvel->process.waitForFinished(60000)) << "still running after its display went away";
    EXPECT_EQ(s.korvel->process.exitStatus(), QProcess::NormalExit)
        << "signal " << s.korvel->process.exitCode() << "; its output:\n"
        << s.korvel->output().substr(0, 6000) << "\nits log:\n" << s.log().right(3000).toStdString();
    EXPECT_LT(s.korvel->process.exitCode(), 128);
    Media const m = inspect(s.path);
    std::printf("display lost after %.2f s: %s\n", elapsed, describe(m).c_str());
    EXPECT_TRUE(m.decodes) << describe(m);
    EXPECT_GE(m.video, elapsed - 2.5) << describe(m);
    EXPECT_GE(m.sound, elapsed - 2.5) << describe(m);
    QString const log = s.log();
    EXPECT_TRUE(log.contains(QStringLiteral("The X11 connection broke"))) << log.right(3000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("the display connection was lost?): finishing the capture")))
        << log.right(3000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("recording finished: ") + s.path)) << log.right(3000).toStdString();
    // Finished as a stop would: the picture lasts until the display went.
    EXPECT_GE(m.video, elapsed - 1.0) << describe(m);
}

// --- asked to quit -----------------------------------------------------------

TEST(QuitWhileRecording, TerminationFinishesTheFileWithItsMarkers)
{
    ASSERT_TRUE(haveDisplay()) << "needs the test session (X server, window manager, PulseAudio)";
    Session s(QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(s.start(false)) << s.log().toStdString();
    ASSERT_TRUE(s.record()) << s.log().toStdString();
    QThread::msleep(3000);
    ASSERT_TRUE(press(QStringLiteral("ctrl+shift+k"), s.env));
    ASSERT_TRUE(waitForText(s.korvel->log, QStringLiteral("marker at"), 10000)) << s.log().toStdString();
    QThread::msleep(3000);
    double const elapsed = s.recording.elapsed() / 1000.0;
    EXPECT_TRUE(s.korvel->stop()) << "exit code " << s.korvel->process.exitCode();

    Media const m = inspect(s.path);
    std::printf("quit after %.2f s: %s\n", elapsed, describe(m).c_str());
    EXPECT_TRUE(m.decodes) << describe(m);
    EXPECT_NEAR(m.video, elapsed, 1.5) << describe(m);
    EXPECT_NEAR(m.sound, elapsed, 1.5) << describe(m);
    EXPECT_GE(m.chapters, 2) << describe(m) << "\n" << s.log().toStdString();
}

} // namespace
