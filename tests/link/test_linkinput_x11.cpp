// Friends' input on the test desktop: the mapper on the platform's real
// backends (XTest, the uinput pad), the capture tests' stand-in game with
// --log-input focused through the window manager, and the session bridge
// fed as the Link feeds it. What the game logs is what reached it.
#include "log_capture.h"
#include "qt_print.h"
#include "wait.h"

#include "link/linkinput.h"
#include "link/linkpad.h"
#include "link/linksession.h"
#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "tree_paths.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <climits>
#include <memory>

// After everything else: Xlib's macros break Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using korvel::test::waitFor;

namespace {

// One stand-in game and the lines it printed.
class Game {
public:
    explicit Game(QString const& title)
    {
        process.setProgram(korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME));
        process.setArguments({QStringLiteral("--log-input"), QStringLiteral("--freq"), QStringLiteral("0"),
                              QStringLiteral("--title"), title});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
    }
    ~Game()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    bool ready()
    {
        if (!waitFor([&] { return !id().empty(); }, 20000))
            return false;
        return true;
    }
    std::string id()
    {
        read();
        for (QString const& l : lines) {
            QRegularExpressionMatch const m = QRegularExpression(QStringLiteral("^ready 0x([0-9a-f]+)$")).match(l);
            if (m.hasMatch())
                return m.captured(1).toStdString();
        }
        return {};
    }
    void read()
    {
        partial += process.readAllStandardOutput();
        int nl;
        while ((nl = partial.indexOf('\n')) >= 0) {
            lines << QString::fromUtf8(partial.left(nl));
            partial.remove(0, nl + 1);
        }
    }
    // The lines starting with `prefix` since the last clear.
    QStringList with(QString const& prefix)
    {
        read();
        QStringList out;
        for (QString const& l : lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
    // Key lines without their modifier state: "key a down".
    QStringList keys()
    {
        QStringList out;
        for (QString const& l : with(QStringLiteral("key ")))
            out << l.section(' ', 0, 2);
        return out;
    }
    // Waits for a line that starts with `line`.
    bool waitForLine(QString const& line, int ms = 10000)
    {
        return waitFor([&] { return !with(line).isEmpty(); }, ms);
    }
    void clear()
    {
        read();
        lines.clear();
    }

    QProcess process;
    QStringList lines;
    QByteArray partial;
};

class LinkInputDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().remove(QStringLiteral("link"));
        korvel::platform::register_backends(registry);
        ws = korvel::platform::make_window_system();
        ASSERT_TRUE(ws);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        game = std::make_unique<Game>(QStringLiteral("Link input game"));
        ASSERT_TRUE(game->ready());
        target = listed(game->id());
        ASSERT_FALSE(target.id.empty());
        mapper = std::make_unique<LinkKeyboardMouse>(&registry, &session);
        ASSERT_TRUE(mapper->available());
        std::vector<korvel::link::ReservedHotkey> hotkeys;
        for (char c : std::string("GUBKRSHOC"))
            hotkeys.push_back({korvel::HotkeyControl | korvel::HotkeyShift, c});
        mapper->setReservedHotkeys(hotkeys);
        ASSERT_TRUE(focusGame());
        // The pointer in the middle of the game, so that its motion reaches
        // it.
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(display, Window(std::stoul(target.id, nullptr, 16)), DefaultRootWindow(display), 320,
                              180, &x, &y, &child);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeRelativeMotionEvent(display, 1, 1, CurrentTime);
        XSync(display, False);
        ASSERT_TRUE(waitFor([&] { return !game->with(QStringLiteral("motion")).isEmpty(); }, 10000))
            << game->lines.join('\n').toStdString();
        game->clear();
    }
    void TearDown() override
    {
        mapper.reset();
        game.reset();
        ws.reset();
        if (display)
            XCloseDisplay(display);
    }

    korvel::CaptureTarget listed(std::string const& id)
    {
        korvel::CaptureTarget found;
        waitFor(
            [&] {
                for (korvel::CaptureTarget const& t : ws->enumerate_windows())
                    if (t.id == id)
                        found = t;
                return !found.id.empty();
            },
            10000);
        return found;
    }
    // openbox's active window: the client (or its frame) of `id`.
    bool active(std::string const& id)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool is = false;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                               0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data)
                == Success
            && data && count == 1) {
            is = *reinterpret_cast<unsigned long*>(data) == std::stoul(id, nullptr, 16);
        }
        if (data)
            XFree(data);
        return is;
    }
    bool focusGame()
    {
        ws->focus_window(target);
        return waitFor([&] { return active(target.id); }, 10000);
    }
    void raw(QList<QString> keys, int buttons = 0, int dx = 0, int dy = 0, int wheel = 0)
    {
        session.DasminSetLinkRawInput(QStringLiteral("friend"), keys, buttons, dx, dy, wheel);
    }
    // The test's own keys (the owner's keyboard, as far as the server can
    // tell): pressed through a connection of its own.
    void ownerKey(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False, CurrentTime);
        XSync(display, False);
    }

    korvel::BackendRegistry registry;
    std::unique_ptr<korvel::WindowSystem> ws;
    Display* display = nullptr;
    std::unique_ptr<Game> game;
    korvel::CaptureTarget target;
    StreamSession session;
    std::unique_ptr<LinkKeyboardMouse> mapper;
};

TEST_F(LinkInputDesktop, DirectKeysMotionAndWheelReachTheGame)
{
    mapper->setDirect(true);
    mapper->setGameForeground(true);
    raw({"ShiftLeft", "KeyH"});
    raw({"ShiftLeft"});
    raw({});
    raw({"Digit4"});
    raw({});
    ASSERT_TRUE(game->waitForLine(QStringLiteral("key 4 up"))) << game->lines.join('\n').toStdString();
    EXPECT_EQ(game->keys(), (QStringList {"key Shift_L down", "key h down", "key h up", "key Shift_L up",
                                          "key 4 down", "key 4 up"}));
    // The H came with Shift held.
    EXPECT_TRUE(game->with(QStringLiteral("key h down")).value(0).endsWith(QStringLiteral("0x1")))
        << game->lines.join('\n').toStdString();

    raw({}, 0, 7, -3);
    ASSERT_TRUE(game->waitForLine(QStringLiteral("motion 7 -3")));
    raw({}, 0x1);
    raw({});
    ASSERT_TRUE(game->waitForLine(QStringLiteral("release 1")));
    EXPECT_EQ(game->with(QStringLiteral("press 1")).size(), 1);
    raw({}, 0, 0, 0, 100);
    ASSERT_TRUE(game->waitForLine(QStringLiteral("wheel -120")));
    raw({}, 0, 0, 0, -100);
    ASSERT_TRUE(game->waitForLine(QStringLiteral("wheel 120")));
}

TEST_F(LinkInputDesktop, MappedPadPressesKeysInTheGame)
{
    mapper->setEnabled(true);
    mapper->setGameForeground(true);
    LinkPadState s;
    s.buttons = 0x1; // cross: Space
    session.DasminSetLinkState(s);
    s.buttons = 0;
    s.ly = -20000; // W
    session.DasminSetLinkState(s);
    session.DasminSetLinkState(LinkPadState());
    ASSERT_TRUE(game->waitForLine(QStringLiteral("key w up")));
    EXPECT_EQ(game->keys(), (QStringList {"key space down", "key space up", "key w down", "key w up"}));
}

TEST_F(LinkInputDesktop, ReservedChordsNeverReachTheSystem)
{
    // The program's hotkeys, really grabbed.
    int fired = 0;
    ASSERT_TRUE(ws->register_hotkey(5, korvel::HotkeyControl | korvel::HotkeyShift, 'R', [&] { ++fired; }));
    ASSERT_TRUE(ws->register_hotkey(1, korvel::HotkeyControl | korvel::HotkeyShift, 'G', [&] { ++fired; }));
    mapper->setDirect(true);
    mapper->setGameForeground(true);
    korvel::test::LogCapture logs;

    raw({"ControlLeft", "ShiftLeft", "KeyR"});
    raw({"ControlLeft", "ShiftLeft", "KeyG"});
    raw({});
    raw({"KeyZ"});
    raw({});
    ASSERT_TRUE(game->waitForLine(QStringLiteral("key z up")));
    korvel::test::spin(100); // a hotkey would have been delivered by now
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(game->keys(), (QStringList {"key Control_L down", "key Shift_L down", "key Control_L up",
                                          "key Shift_L up", "key z down", "key z up"}));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("blocked system key combo from friend: KORVEL hotkey Ctrl+Shift+R (KeyR)")));

    // Alt+Tab: Alt arrives, Tab does not, the window manager keeps the game.
    game->clear();
    raw({"AltLeft", "Tab"});
    raw({});
    raw({"ControlLeft", "AltLeft", "F2"});
    raw({"ControlLeft", "AltLeft", "Delete"});
    raw({});
    raw({"KeyZ"});
    raw({});
    ASSERT_TRUE(game->waitForLine(QStringLiteral("key z up")));
    EXPECT_EQ(game->with(QStringLiteral("key Tab")), QStringList {});
    EXPECT_EQ(game->with(QStringLiteral("key F2")), QStringList {});
    EXPECT_EQ(game->with(QStringLiteral("key Delete")), QStringList {});
    EXPECT_EQ(game->with(QStringLiteral("key Alt_L down")).size(), 2);
    EXPECT_TRUE(active(target.id));

    // The owner holds Control and Shift; the friend's R is held back.
    game->clear();
    ownerKey(XK_Control_L, true);
    ownerKey(XK_Shift_L, true);
    raw({"KeyR"});
    raw({});
    ownerKey(XK_Shift_L, false);
    ownerKey(XK_Control_L, false);
    raw({"KeyZ"});
    raw({});
    ASSERT_TRUE(game->waitForLine(QStringLiteral("key z up")));
    korvel::test::spin(100);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(game->with(QStringLiteral("key r")), QStringList {});

    // The grab itself works: the owner's own Ctrl+Shift+R fires it.
    ownerKey(XK_Control_L, true);
    ownerKey(XK_Shift_L, true);
    ownerKey(XK_r, true);
    ownerKey(XK_r, false);
    ownerKey(XK_Shift_L, false);
    ownerKey(XK_Control_L, false);
    EXPECT_TRUE(waitFor([&] { return fired == 1; }, 10000));
    ws->unregister_hotkey(5);
    ws->unregister_hotkey(1);
}

TEST_F(LinkInputDesktop, InjectedInputIsNoPhysicalInput)
{
    (void)ws->ms_since_physical_input(); // the first question starts the listener
    ASSERT_TRUE(waitFor([&] { return ws->ms_since_physical_input() != 0; }, 5000));
    long long const before = ws->ms_since_physical_input();
    mapper->setDirect(true);
    mapper->setGameForeground(true);
    raw({"KeyQ"}, 0, 5, 5);
    raw({});
    ASSERT_TRUE(game->waitForLine(QStringLiteral("key q up")));
    long long const after = ws->ms_since_physical_input();
    // Never seen (-1) or at least as long ago as before the friend typed.
    if (before < 0)
        EXPECT_LT(after, 0);
    else
        EXPECT_GE(after, before);
}

TEST_F(LinkInputDesktop, TheGameComesBackToTheFrontWhenTheOwnerIsIdle)
{
    Game other(QStringLiteral("Another window"));
    ASSERT_TRUE(other.ready());
    korvel::CaptureTarget const otherTarget = listed(other.id());
    ws->focus_window(otherTarget);
    ASSERT_TRUE(waitFor([&] { return active(otherTarget.id); }, 10000));

    unsigned long long idle = 2999;
    mapper->ownerIdleMs = [&] { return idle; };
    QObject::connect(mapper.get(), &LinkKeyboardMouse::focusGameRequested, [&] { ws->focus_window(target); });
    mapper->setDirect(true);
    mapper->setGameForeground(false);
    // Idle 2999 ms: nothing, however long the friend types.
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < 2200) {
        raw({"KeyA"});
        korvel::test::spin(20);
    }
    EXPECT_TRUE(active(otherTarget.id));
    // Idle 3000 ms: the game is brought to the front.
    idle = 3000;
    raw({"KeyA"});
    ASSERT_TRUE(waitFor([&] { return active(target.id); }, 10000));
    EXPECT_EQ(game->with(QStringLiteral("key a")), QStringList {});
}

TEST_F(LinkInputDesktop, TheFriendsPointerStaysInTheGameWhileClipped)
{
    mapper->clipCursor = [&](bool on) { ws->clip_cursor(on ? &target : nullptr); };
    mapper->setDirect(true);
    mapper->setGameForeground(true);
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(display, Window(std::stoul(target.id, nullptr, 16)), DefaultRootWindow(display), 0, 0, &left,
                          &top, &child);
    auto pointerX = [&] {
        Window r = 0, c = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &r, &c, &x, &y, &wx, &wy, &mask);
        return x;
    };
    // Far to the right: the pointer stops at the game's right side (640
    // pixels wide), whatever the friend sends.
    korvel::test::LogCapture logs;
    for (int i = 0; i < 10; ++i)
        raw({}, 0, 200, 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("cursor clipped to the game window")));
    EXPECT_TRUE(waitFor([&] { return pointerX() >= left + 600; }, 5000)) << pointerX() << " " << left;
    raw({}, 0, 200, 0);
    ASSERT_TRUE(game->waitForLine(QStringLiteral("motion")));
    EXPECT_LT(pointerX(), left + 640);
    // Clip mouse off: let go at once; the next move leaves the game.
    mapper->setClipMouse(false);
    raw({}, 0, 300, 0);
    EXPECT_TRUE(waitFor([&] { return pointerX() > left + 640; }, 5000)) << pointerX() << " " << left;
}

TEST(LinkPadDesktop, TheUinputPadIsNotAvailableHere)
{
    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    StreamSession session;
    korvel::test::LogCapture logs;
    LinkVirtualPad pad(&registry, &session);
    EXPECT_TRUE(pad.supported());
    EXPECT_FALSE(pad.available());
    EXPECT_TRUE(logs.contains(QStringLiteral("virtual controller (uinput): not installed")));
    pad.setPlugged(true);
    EXPECT_FALSE(pad.plugged());
}

} // namespace
