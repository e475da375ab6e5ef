// Overlay window control: placement and stacking, regions, styles, parking.
#include "platform/windows/window_system_windows.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

using namespace korvel_test;
using korvel::ScreenRect;

namespace {

RECT window_rect(HWND w)
{
    RECT r {};
    GetWindowRect(w, &r);
    return r;
}

bool topmost(HWND w) { return (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

HWND above(HWND w) { return GetWindow(w, GW_HWNDPREV); }

int offscreen_x()
{
    return GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN) + 64;
}

// A popup overlay window, shown without activation.
struct Overlay : TestWindow {
    explicit Overlay(wchar_t const* title = L"overlay")
        : TestWindow(title, WS_POPUP, 0, nullptr, 10, 10, 100, 80)
    {
        show();
    }
};

// Records the positions one window of this thread takes, with whether it was
// minimised at the time.
class PositionLog {
public:
    explicit PositionLog(HWND window)
    {
        s_window = window;
        s_seen.clear();
        hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &PositionLog::hook, nullptr, GetCurrentThreadId());
    }
    ~PositionLog() { stop(); }
    void stop()
    {
        if (hook_)
            UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
    }
    bool saw_parked(int x, int y) const
    {
        for (auto const& p : s_seen)
            if (!p.iconic && p.x == x && p.y == y)
                return true;
        return false;
    }

private:
    struct Seen {
        int x, y;
        bool iconic;
    };
    static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam)
    {
        auto const* call = reinterpret_cast<CWPSTRUCT const*>(lparam);
        if (code >= 0 && call->hwnd == s_window && call->message == WM_WINDOWPOSCHANGED) {
            auto const* pos = reinterpret_cast<WINDOWPOS const*>(call->lParam);
            s_seen.push_back({pos->x, pos->y, IsIconic(s_window) != FALSE});
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
    static inline HWND s_window = nullptr;
    static inline std::vector<Seen> s_seen;
    HHOOK hook_ = nullptr;
};

} // namespace

TEST(WindowsOverlay, PlaceOverAndAboveTheGame)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow game(L"overlay game");
    game.show(SW_SHOWNORMAL);
    TestWindow front(L"front window");
    front.show(SW_SHOWNORMAL); // some window above the game
    Overlay overlay;
    auto watch = ws->watch(target_of(game.handle()), {});
    ASSERT_NE(watch, nullptr);

    // Topmost band, at the rectangle.
    watch->place_overlay(overlay.handle(), ScreenRect {50, 60, 300, 200}, true);
    EXPECT_TRUE(topmost(overlay.handle()));
    RECT r = window_rect(overlay.handle());
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right - r.left, 300);
    EXPECT_EQ(r.bottom - r.top, 200);

    // Normal band, directly above the game.
    SetWindowPos(game.handle(), front.handle(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    watch->place_overlay(overlay.handle(), ScreenRect {70, 80, 320, 240}, false);
    EXPECT_FALSE(topmost(overlay.handle()));
    EXPECT_EQ(above(game.handle()), overlay.handle());
    EXPECT_EQ(above(overlay.handle()), front.handle());
    r = window_rect(overlay.handle());
    EXPECT_EQ(r.left, 70);
    EXPECT_EQ(r.right - r.left, 320);

    // Already directly above: only position and size change.
    watch->place_overlay(overlay.handle(), ScreenRect {90, 100, 200, 150}, false);
    EXPECT_EQ(above(game.handle()), overlay.handle());
    EXPECT_EQ(above(overlay.handle()), front.handle());
    r = window_rect(overlay.handle());
    EXPECT_EQ(r.left, 90);
    EXPECT_EQ(r.bottom - r.top, 150);
}

TEST(WindowsOverlay, Layers)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow anchor(L"anchor");
    anchor.show(SW_SHOWNORMAL);
    Overlay a(L"a"), b(L"b");

    ws->set_layer(a.handle(), true, nullptr, false);
    EXPECT_TRUE(topmost(a.handle()));
    RECT const before = window_rect(a.handle());

    // Leaving the topmost band directly below the anchor, not moved.
    ws->set_layer(a.handle(), false, anchor.handle(), false);
    EXPECT_FALSE(topmost(a.handle()));
    EXPECT_EQ(above(a.handle()), anchor.handle());
    RECT const after = window_rect(a.handle());
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right, before.right);

    // Directly above the anchor.
    ws->set_layer(a.handle(), false, anchor.handle(), true);
    EXPECT_EQ(above(anchor.handle()), a.handle());
    HWND const over_a = above(a.handle());
    // Again: nothing changes.
    ws->set_layer(a.handle(), false, anchor.handle(), true);
    EXPECT_EQ(above(anchor.handle()), a.handle());
    EXPECT_EQ(above(a.handle()), over_a);

    // An anchor at the top of the normal band: the window goes to the top of
    // the normal band (below every topmost window).
    ws->set_layer(b.handle(), true, nullptr, false);
    SetWindowPos(anchor.handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_TRUE(above(anchor.handle()) == nullptr || topmost(above(anchor.handle())));
    ws->set_layer(a.handle(), false, anchor.handle(), true);
    EXPECT_EQ(above(anchor.handle()), a.handle());
    EXPECT_FALSE(topmost(a.handle()));
    EXPECT_TRUE(topmost(b.handle()));

    // stack_below puts a window directly below another.
    ws->set_layer(b.handle(), false, nullptr, false);
    EXPECT_FALSE(topmost(b.handle()));
    ws->stack_below(b.handle(), anchor.handle());
    EXPECT_EQ(above(b.handle()), anchor.handle());
}

TEST(WindowsOverlay, InputRegion)
{
    auto ws = korvel::platform::make_window_system();
    Overlay overlay;
    HRGN probe = CreateRectRgn(0, 0, 0, 0);

    std::vector<ScreenRect> const rects {{10, 10, 20, 20}, {50, 5, 10, 40}, {0, 0, 0, 30}};
    ws->set_overlay_input_region(overlay.handle(), &rects);
    ASSERT_EQ(GetWindowRgn(overlay.handle(), probe), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(probe, 15, 15));
    EXPECT_TRUE(PtInRegion(probe, 55, 40));
    EXPECT_FALSE(PtInRegion(probe, 30, 30)); // outside both
    EXPECT_FALSE(PtInRegion(probe, 55, 45));
    RECT box {};
    GetRgnBox(probe, &box);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.right, 60);
    EXPECT_EQ(box.bottom, 45);

    // An empty list: nothing of the window is drawn or hit.
    std::vector<ScreenRect> const none;
    ws->set_overlay_input_region(overlay.handle(), &none);
    EXPECT_EQ(GetWindowRgn(overlay.handle(), probe), NULLREGION);

    // Null: the whole window again.
    ws->set_overlay_input_region(overlay.handle(), nullptr);
    EXPECT_EQ(GetWindowRgn(overlay.handle(), probe), ERROR);
    DeleteObject(probe);
}

TEST(WindowsOverlay, PrepareAndExclude)
{
    auto ws = korvel::platform::make_window_system();
    Overlay overlay;
    SetWindowLongPtrW(overlay.handle(), GWL_EXSTYLE, GetWindowLongPtrW(overlay.handle(), GWL_EXSTYLE) | WS_EX_LAYERED);
    ws->prepare_overlay(overlay.handle(), false);
    LONG_PTR const ex = GetWindowLongPtrW(overlay.handle(), GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex & WS_EX_LAYERED); // the others are kept

    // Display affinity, where this system keeps it.
    ws->prepare_overlay(overlay.handle(), true);
    DWORD affinity = 0;
    if (GetWindowDisplayAffinity(overlay.handle(), &affinity) && affinity != 0) {
        EXPECT_EQ(affinity, 0x11u);
        ws->exclude_from_capture(overlay.handle(), false);
        GetWindowDisplayAffinity(overlay.handle(), &affinity);
        EXPECT_EQ(affinity, 0u);
    }
    ws->exclude_from_capture(nullptr, true); // nothing happens
}

TEST(WindowsOverlay, ParkingInsteadOfMinimising)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow output(L"output window", WS_OVERLAPPEDWINDOW, 0, nullptr, 240, 160, 400, 300);
    output.show(SW_SHOWNORMAL);
    TestWindow other(L"other window", WS_OVERLAPPEDWINDOW, 0, nullptr, 600, 400, 200, 200);
    other.show(SW_SHOWNORMAL);
    HWND const w = output.handle();
    RECT const home = window_rect(w);

    // Neither unregistered nor unparked windows move.
    ws->unpark(w);
    EXPECT_EQ(window_rect(w).left, home.left);

    ws->park_on_minimize(w);
    LONG_PTR const proc = GetWindowLongPtrW(w, GWLP_WNDPROC);
    ws->park_on_minimize(w); // registered once
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), proc);
    ws->unpark(w); // registered but not parked: nothing
    EXPECT_EQ(window_rect(w).left, home.left);

    auto const parked = [&] {
        RECT const r = window_rect(w);
        return !IsIconic(w) && IsWindowVisible(w) && r.left == offscreen_x() && r.top == home.top
            && r.right - r.left == home.right - home.left && GetWindow(w, GW_HWNDLAST) == w;
    };
    auto const home_again = [&] {
        RECT const r = window_rect(w);
        return r.left == home.left && r.top == home.top && r.right == home.right;
    };

    // The system menu's minimise parks the window; unpark brings it back.
    SendMessageW(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(parked());
    ws->unpark(w);
    EXPECT_TRUE(home_again());
    // So does activation. Parking twice keeps the first saved place.
    SendMessageW(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    SendMessageW(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(parked());
    SendMessageW(w, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(home_again());

    // Minimised by another route: shown again and parked once the minimising
    // is over. (Here the window manager then focuses the window it sees come
    // back, and that activation brings it home at once; so the positions the
    // window went through are watched.)
    PositionLog log(w);
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(wait_for([&] { return log.saw_parked(offscreen_x(), home.top); }, 5000));
    pump(200);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_TRUE(IsWindowVisible(w));
    log.stop();
    if (window_rect(w).left == offscreen_x()) {
        ws->unpark(w);
        EXPECT_TRUE(home_again());
    }
    ws->unpark(w); // not parked any more: nothing
    EXPECT_TRUE(home_again());

    // A parked foreground window hands the foreground on.
    SetForegroundWindow(w);
    pump(100);
    if (GetForegroundWindow() == w) {
        SendMessageW(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_NE(GetForegroundWindow(), w);
        ws->unpark(w);
    }

    // The window is still subclassed after unpark, until it is destroyed.
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), proc);
    output.destroy();
}

TEST(WindowsOverlay, PlaceOffscreen)
{
    auto ws = korvel::platform::make_window_system();
    TestWindow scene(L"capture scene", WS_POPUP);
    scene.show();
    ws->place_offscreen(scene.handle(), 1080, 1920);
    RECT const r = window_rect(scene.handle());
    EXPECT_EQ(r.left, offscreen_x());
    EXPECT_EQ(r.top, GetSystemMetrics(SM_YVIRTUALSCREEN));
    EXPECT_EQ(r.right - r.left, 1080);
    EXPECT_EQ(r.bottom - r.top, 1920);
    EXPECT_EQ(GetWindow(scene.handle(), GW_HWNDLAST), scene.handle());
}
