// The window watch. This system's own event hooks see few real events (Wine
// sends no location or minimise events), so the tests raise the events the
// watch listens to with NotifyWinEvent, after making the change they report.
#include "platform/windows/window_system_windows.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

using namespace korvel_test;
using korvel::WindowState;
using korvel::WindowWatchCallbacks;

namespace {

struct Recorder {
    std::vector<WindowState> states;
    int closed = 0;

    WindowWatchCallbacks callbacks()
    {
        WindowWatchCallbacks c;
        c.state_changed = [this](WindowState const& s) { states.push_back(s); };
        c.closed = [this] { ++closed; };
        return c;
    }
};

korvel::CaptureTarget with_id(std::string const& id)
{
    korvel::CaptureTarget t;
    t.id = id;
    return t;
}

void notify(DWORD event, HWND window, LONG object = OBJID_WINDOW)
{
    NotifyWinEvent(event, window, object, CHILDID_SELF);
}

// Raises an event and waits until the recorder has seen `states` states.
bool raise_and_wait(Recorder& r, DWORD event, HWND window, std::size_t states, LONG object = OBJID_WINDOW)
{
    notify(event, window, object);
    return wait_for([&] { return r.states.size() >= states; }, 5000);
}

} // namespace

TEST(WindowsWindowWatch, RefusesBadTargets)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow window;
    std::string const good = id_of(window.handle());
    for (std::string const& id : {std::string(), std::string("0"), good + "z", std::string("zz"), std::string("-")})
        EXPECT_EQ(ws->watch(with_id(id), {}), nullptr) << id;
    EXPECT_NE(ws->watch(with_id("0x" + good), {}), nullptr);

    window.destroy();
    EXPECT_EQ(ws->watch(with_id(good), {}), nullptr); // a window that has just gone
}

TEST(WindowsWindowWatch, StateOfTheWindow)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow game(L"watched game", WS_OVERLAPPEDWINDOW, 0, nullptr, 120, 90, 500, 400);
    game.show();
    auto watch = ws->watch(target_of(game.handle()), {});
    ASSERT_NE(watch, nullptr);

    RECT client {};
    GetClientRect(game.handle(), &client);
    POINT origin {0, 0};
    ClientToScreen(game.handle(), &origin);
    WindowState const s = watch->state();
    EXPECT_EQ(s.client.x, origin.x);
    EXPECT_EQ(s.client.y, origin.y);
    EXPECT_EQ(s.client.w, client.right);
    EXPECT_EQ(s.client.h, client.bottom);
    EXPECT_FALSE(s.minimized);
    EXPECT_FALSE(s.cloaked); // no cloaking here

    ShowWindow(game.handle(), SW_MINIMIZE);
    pump(100);
    EXPECT_TRUE(watch->state().minimized);
}

TEST(WindowsWindowWatch, EventsOfTheWatchedWindow)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow game(L"watched game");
    game.show();
    TestWindow other(L"another window");
    other.show();
    Recorder r;
    auto watch = ws->watch(target_of(game.handle()), r.callbacks());
    ASSERT_NE(watch, nullptr);
    pump(50);
    EXPECT_TRUE(r.states.empty()); // nothing during creation

    // A move of the game window.
    SetWindowPos(game.handle(), nullptr, 300, 220, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(raise_and_wait(r, EVENT_OBJECT_LOCATIONCHANGE, game.handle(), 1));
    POINT origin {0, 0};
    ClientToScreen(game.handle(), &origin);
    EXPECT_EQ(r.states.back().client.x, origin.x);
    EXPECT_EQ(r.states.back().client.y, origin.y);

    // Minimise start and end.
    ShowWindow(game.handle(), SW_MINIMIZE);
    ASSERT_TRUE(raise_and_wait(r, EVENT_SYSTEM_MINIMIZESTART, game.handle(), 2));
    EXPECT_TRUE(r.states.back().minimized);
    ShowWindow(game.handle(), SW_RESTORE);
    ASSERT_TRUE(raise_and_wait(r, EVENT_SYSTEM_MINIMIZEEND, game.handle(), 3));
    EXPECT_FALSE(r.states.back().minimized);

    // Events of a part of the window or of another window are not reported.
    notify(EVENT_OBJECT_LOCATIONCHANGE, game.handle(), OBJID_CLIENT);
    notify(EVENT_OBJECT_LOCATIONCHANGE, other.handle());
    notify(EVENT_OBJECT_DESTROY, other.handle());
    pump(300);
    EXPECT_EQ(r.states.size(), 3u);
    EXPECT_EQ(r.closed, 0);
}

TEST(WindowsWindowWatch, ForegroundFollowsTheRootOwner)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow game(L"watched game");
    game.show();
    TestWindow dialog(L"game dialog", WS_OVERLAPPEDWINDOW, 0, game.handle());
    dialog.show();
    TestWindow child(L"", WS_CHILD | WS_VISIBLE, 0, dialog.handle(), 0, 0, 50, 50);
    TestWindow other(L"another program");
    other.show();
    TestWindow other2(L"yet another program");
    other2.show();
    Recorder r;
    auto watch = ws->watch(target_of(game.handle()), r.callbacks());
    ASSERT_NE(watch, nullptr);

    struct Step {
        HWND window;
        bool foreground;
    };
    Step const steps[] = {
        {other.handle(), false},  // another program
        {other2.handle(), false}, // a change between two other programs still reports
        {dialog.handle(), true},  // a dialog owned by the game
        {child.handle(), true},   // a child of that dialog
        {game.handle(), true},
        {other.handle(), false},
    };
    std::size_t n = 0;
    for (auto const& step : steps) {
        ASSERT_TRUE(raise_and_wait(r, EVENT_SYSTEM_FOREGROUND, step.window, ++n)) << n;
        EXPECT_EQ(r.states.back().foreground, step.foreground) << n;
        EXPECT_EQ(watch->state().foreground, step.foreground) << n;
    }
}

TEST(WindowsWindowWatch, ClosesOnceOnDestroy)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow game(L"watched game");
    game.show();
    TestWindow other(L"another window");
    Recorder r;
    auto watch = ws->watch(target_of(game.handle()), r.callbacks());
    ASSERT_NE(watch, nullptr);

    notify(EVENT_OBJECT_DESTROY, game.handle());
    ASSERT_TRUE(wait_for([&] { return r.closed == 1; }, 5000));
    // Nothing more of either kind, however many events still arrive.
    for (DWORD e : {EVENT_OBJECT_DESTROY, EVENT_OBJECT_LOCATIONCHANGE, EVENT_SYSTEM_MINIMIZESTART})
        notify(e, game.handle());
    notify(EVENT_SYSTEM_FOREGROUND, other.handle());
    pump(300);
    EXPECT_EQ(r.closed, 1);
    EXPECT_TRUE(r.states.empty());
}

TEST(WindowsWindowWatch, WindowGoneWithoutDestroyEventClosesAtNextForegroundChange)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow other(L"another window");
    other.show();
    Recorder r;
    std::unique_ptr<korvel::WindowWatch> watch;
    {
        TestWindow game(L"watched game");
        game.show();
        watch = ws->watch(target_of(game.handle()), r.callbacks());
        ASSERT_NE(watch, nullptr);
    }
    // The window is gone; whatever the system said about it, the next
    // foreground change closes the watch without a state callback.
    pump(100);
    int const closed_before = r.closed;
    std::size_t const states_before = r.states.size();
    notify(EVENT_SYSTEM_FOREGROUND, other.handle());
    ASSERT_TRUE(wait_for([&] { return r.closed == 1; }, 5000));
    EXPECT_LE(closed_before, 1);
    EXPECT_EQ(r.states.size(), states_before);
    EXPECT_FALSE(watch->state().foreground);
    EXPECT_EQ(watch->state().client.w, 0);
}

TEST(WindowsWindowWatch, DestroyedWatchHearsNothing)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow game(L"watched game");
    game.show();
    Recorder r;
    auto watch = ws->watch(target_of(game.handle()), r.callbacks());
    ASSERT_NE(watch, nullptr);
    notify(EVENT_OBJECT_LOCATIONCHANGE, game.handle());
    watch.reset(); // events already queued find no owner
    notify(EVENT_OBJECT_LOCATIONCHANGE, game.handle());
    notify(EVENT_OBJECT_DESTROY, game.handle());
    pump(300);
    EXPECT_TRUE(r.states.empty());
    EXPECT_EQ(r.closed, 0);

    // Two watches of one window each get their own callbacks.
    Recorder a, b;
    auto wa = ws->watch(target_of(game.handle()), a.callbacks());
    auto wb = korvel::platform::make_window_system()->watch(target_of(game.handle()), b.callbacks());
    notify(EVENT_OBJECT_LOCATIONCHANGE, game.handle());
    EXPECT_TRUE(wait_for([&] { return a.states.size() == 1 && b.states.size() == 1; }, 5000));
    wa.reset();
    notify(EVENT_OBJECT_LOCATIONCHANGE, game.handle());
    EXPECT_TRUE(wait_for([&] { return b.states.size() == 2; }, 5000));
    EXPECT_EQ(a.states.size(), 1u);
}
