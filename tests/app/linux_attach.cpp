// The controller with the Linux window system under the test session's X
// server: the window list follows windows opening and closing, attach by
// program name, resize and restore, the detach when the game goes away, the
// Output window's sound monitor following the attached game (on the
// session's sound server), and the keys card's monitor across a hotkey.
#include "app/appcontroller.h"
#include "inputs/inputmonitor.h"

#include "support.h"

#include "platform/platform.h"

#include "wait.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Last: the X headers' macros (None, Bool, ...) break the ones above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Each game runs from a copy with a name of its own, so tests running at
// the same time on the same display never find each other's games.
struct GameProgram {
    QTemporaryDir dir;
    QString exe;
    QString path;
    GameProgram()
    {
        exe = QStringLiteral("korvel_game_%1").arg(QCoreApplication::applicationPid());
        path = dir.filePath(exe);
        QFile::copy(korveltest::qTreePath(KORVEL_TEST_GAME), path);
    }
};

bool waitFor(std::function<bool()> const& condition, int ms = 30000)
{
    return korvel::test::waitFor(condition, ms);
}

// One running test game.
struct Game {
    QProcess process;
    Game(GameProgram const& program, QString const& title)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // a real X window
        process.setProcessEnvironment(env);
        process.start(program.path, {title});
        process.waitForStarted(30000);
    }
    ~Game() { stop(); }
    unsigned pid() const { return unsigned(process.processId()); }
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

bool listed(AppController const& c, unsigned pid)
{
    for (QVariant const& v : c.windows()) {
        if (v.toMap().value(QStringLiteral("pid")).toUInt() == pid)
            return true;
    }
    return false;
}

class LinuxAttach : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session's X server";
        clearSettings();
        controller = std::make_unique<AppController>(korvel::platform::make_window_system());
        controller->initCapture(nullptr);
    }
    void TearDown() override
    {
        controller.reset();
        clearSettings();
    }
    // Waits until the game's window is listed. A window system that lists no
    // window at all cannot be tested here.
    void waitListed(Game const& game)
    {
        bool any = false;
        QElapsedTimer t;
        t.start();
        // Nothing at all after 10 s: this window system cannot list here.
        bool const ok = waitFor([&] {
            controller->refreshWindows();
            any = any || !controller->windows().isEmpty();
            return listed(*controller, game.pid()) || (!any && t.elapsed() > 10000);
        }) && listed(*controller, game.pid());
        if (!ok && !any)
            FAIL() << "the window system lists no windows on this display";
        ASSERT_TRUE(ok) << "the test game's window was not listed";
    }
    GameProgram program;
    std::unique_ptr<AppController> controller;
};

QSize parseSize(QString const& text)
{
    QRegularExpressionMatch const m = QRegularExpression(QStringLiteral("^(\\d+)\u00d7(\\d+)$")).match(text);
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
}

} // namespace

TEST_F(LinuxAttach, WindowListFollowsWindowsOpeningAndClosing)
{
    Game first(program, QStringLiteral("KORVEL Test Game One"));
    waitListed(first);
    if (IsSkipped())
        return;
    {
        Game second(program, QStringLiteral("KORVEL Test Game Two"));
        waitListed(second);
        EXPECT_TRUE(listed(*controller, first.pid()));
        // A stopped process has no id any more: keep it from before.
        unsigned const secondPid = second.pid();
        second.stop();
        EXPECT_TRUE(waitFor([&] {
            controller->refreshWindows();
            return !listed(*controller, secondPid);
        }));
    }
    EXPECT_TRUE(listed(*controller, first.pid()));
    for (QVariant const& v : controller->windows()) {
        QVariantMap const m = v.toMap();
        if (m.value(QStringLiteral("pid")).toUInt() == first.pid()) {
            EXPECT_EQ(m.value(QStringLiteral("title")).toString(), "KORVEL Test Game One");
            EXPECT_EQ(m.value(QStringLiteral("exe")).toString(), program.exe);
            EXPECT_FALSE(m.value(QStringLiteral("id")).toString().isEmpty());
        }
    }
}

TEST_F(LinuxAttach, AttachResizeRestoreAndDetachWhenTheGameCloses)
{
    auto game = std::make_unique<Game>(program, QStringLiteral("KORVEL Test Game"));
    waitListed(*game);
    if (IsSkipped())
        return;
    controller->setupTray(QIcon());
    ASSERT_TRUE(controller->attachByExecutable(program.exe.toUpper()));
    EXPECT_EQ(controller->attachedTitle(), "KORVEL Test Game");
    EXPECT_EQ(controller->attachedTarget().pid, game->pid());

    ASSERT_TRUE(waitFor([&] { return parseSize(controller->gameSizeText()) == QSize(640, 360); }))
        << controller->gameSizeText().toStdString();
    ASSERT_TRUE(controller->resizeGame(800, 450));
    EXPECT_TRUE(waitFor([&] { return parseSize(controller->gameSizeText()) == QSize(800, 450); }))
        << controller->gameSizeText().toStdString();
    ASSERT_TRUE(controller->resizeGame(1024, 576));
    EXPECT_TRUE(waitFor([&] { return parseSize(controller->gameSizeText()) == QSize(1024, 576); }));
    // The size from before the first resize comes back.
    ASSERT_TRUE(controller->restoreGameSize());
    EXPECT_TRUE(waitFor([&] { return parseSize(controller->gameSizeText()) == QSize(640, 360); }))
        << controller->gameSizeText().toStdString();
    EXPECT_FALSE(controller->gameResized());

    LogCapture log;
    game->stop();
    EXPECT_TRUE(waitFor([&] { return !controller->attached(); }));
    EXPECT_TRUE(log.contains(
        QStringLiteral("tray: message \"KORVEL Test Game was closed. KORVEL is still in the tray.\"")))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(controller->attachedId(), "");
}

// The Output window's sound plays the attached test game's sound only while a
// registered Output window is shown and its switch is on; hiding the window,
// detaching and the game closing stop it.
TEST_F(LinuxAttach, OutputAudioFollowsTheGameWhileTheOutputWindowIsShown)
{
    QObject* const monitor = controller->outputAudio();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(monitor->property("available").toBool()) << "no per-process loopback in this session";
    auto game = std::make_unique<Game>(program, QStringLiteral("KORVEL Test Game"));
    waitListed(*game);
    if (IsSkipped())
        return;
    QString const on = QStringLiteral("output audio: on (game pid %1 → ").arg(game->pid());
    QString const off = QStringLiteral("output audio: off");
    QQuickWindow output; // the Output window's stand-in
    controller->registerOutput(&output);

    LogCapture log;
    // The switch is off (its default): nothing plays, shown or not.
    ASSERT_TRUE(controller->attachByExecutable(program.exe));
    output.show();
    EXPECT_EQ(log.countWith(QStringLiteral("output audio: on")), 0);
    EXPECT_FALSE(monitor->property("active").toBool());

    // Switch on while shown: it plays; hidden: it stops; shown again: it plays.
    output.hide();
    monitor->setProperty("enabled", true);
    EXPECT_EQ(log.countWith(QStringLiteral("output audio: on")), 0) << "played with the Output window hidden";
    output.show();
    EXPECT_EQ(log.countWith(on), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(monitor->property("active").toBool());
    output.hide();
    EXPECT_EQ(log.count(off), 1);
    EXPECT_FALSE(monitor->property("active").toBool());
    output.show();
    EXPECT_EQ(log.countWith(on), 2);

    // Detaching stops it; attaching again while shown plays again.
    controller->detach();
    EXPECT_EQ(log.count(off), 2);
    EXPECT_FALSE(monitor->property("active").toBool());
    ASSERT_TRUE(controller->attachByExecutable(program.exe));
    EXPECT_EQ(log.countWith(on), 3);

    // The game closing detaches, which stops it.
    game->stop();
    EXPECT_TRUE(waitFor([&] { return !controller->attached(); }));
    EXPECT_EQ(log.count(off), 3);
    EXPECT_FALSE(monitor->property("active").toBool());
    EXPECT_EQ(log.countWith(QStringLiteral("output audio: on")), 3);
}

// A hotkey's grab holds the keyboard from its key's press to its release; the
// player who lets go of Ctrl and Shift first must not leave them lit on the
// keys card.
TEST_F(LinuxAttach, AHotkeyLeavesNoKeyLitOnTheKeysCard)
{
    auto game = std::make_unique<Game>(program, QStringLiteral("KORVEL Test Game"));
    waitListed(*game);
    if (IsSkipped())
        return;
    QQuickWindow overlay;
    controller->registerOverlay(&overlay);
    ASSERT_TRUE(controller->attachByExecutable(program.exe));
    auto* keys = qobject_cast<InputMonitor*>(controller->keys());
    ASSERT_NE(keys, nullptr);
    QObject card;
    controller->use(keys, &card, true);
    ASSERT_TRUE(waitFor([&] { return keys->gameFront(); })) << "the test game is not in front";

    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    auto key = [x](KeySym sym, bool down) {
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), down, CurrentTime);
        XFlush(x);
    };
    auto lit = [&](char const* name) { return keys->pressed().contains(QString::fromLatin1(name)); };
    bool const cardsOn = controller->overlayEnabled();
    key(XK_Control_L, true);
    key(XK_Shift_L, true);
    EXPECT_TRUE(waitFor([&] { return lit("Ctrl") && lit("Shift"); }));
    key(XK_h, true); // Ctrl+Shift+H: the cards on or off
    key(XK_Shift_L, false);
    key(XK_Control_L, false);
    key(XK_h, false);
    EXPECT_TRUE(waitFor([&] { return controller->overlayEnabled() != cardsOn; })) << "the hotkey did not fire";
    EXPECT_TRUE(waitFor([&] { return keys->pressed().isEmpty(); }))
        << "still lit: " << QStringList(keys->pressed().keys()).join(QLatin1Char(' ')).toStdString();
    XCloseDisplay(x);
    controller->use(keys, &card, false);
    controller->setOverlayEnabled(cardsOn);
}
