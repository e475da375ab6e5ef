// Control of the game window: focus, client size, resize within the work
// area, saved placements and pointer confinement.
#include "winsys_test_support.h"

using namespace winsys_test;
using korvel::WindowSystem;

namespace {

class Control : public ::testing::Test {
protected:
    std::unique_ptr<WindowSystem> ws = korvel::platform::linux_layer::make_window_system();
    TestDisplay x;

    bool managed(TestGame const& g) { return x.wait([&] { return x.in_client_list(g.window()); }); }

    // The frame's rectangle (the window's outer rectangle).
    korvel::ScreenRect outer(Window w)
    {
        Window const f = x.top_level(w);
        Window r;
        int fx = 0, fy = 0;
        unsigned fw = 0, fh = 0, bw = 0, depth = 0;
        XGetGeometry(x.get(), f, &r, &fx, &fy, &fw, &fh, &bw, &depth);
        return {fx, fy, static_cast<int>(fw), static_cast<int>(fh)};
    }

    korvel::ScreenRect work_area()
    {
        auto const v = x.cardinals(x.root(), "_NET_WORKAREA");
        if (v.size() < 4)
            return {0, 0, DisplayWidth(x.get(), 0), DisplayHeight(x.get(), 0)};
        return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    }
};

} // namespace

TEST_F(Control, RefusesBadTargets)
{
    korvel::CaptureTarget bad;
    int w = 7, h = 7;
    for (char const* id : {"", "1a2bz", "0", "ffffffffff"}) {
        bad.id = id;
        EXPECT_FALSE(ws->focus_window(bad)) << id;
        EXPECT_FALSE(ws->window_client_size(bad, &w, &h)) << id;
        EXPECT_EQ(w, 7);
        int ow = 5, oh = 5;
        EXPECT_FALSE(ws->resize_window(bad, 640, 480, &ow, &oh)) << id;
        EXPECT_EQ(ow, 0);
        EXPECT_EQ(oh, 0);
        WindowSystem::WindowPlacement p;
        EXPECT_FALSE(ws->window_placement(bad, &p)) << id;
        EXPECT_FALSE(ws->set_window_placement(bad, {0, 0, 640, 480, false})) << id;
    }
    ws->clip_cursor(&bad); // nothing
}

TEST_F(Control, ClientSizeAndResize)
{
    TestGame game({"--title", "Resizable", "--size", "400x300", "--pos", "30,40"});
    ASSERT_TRUE(game.window() && managed(game));
    korvel::CaptureTarget const t = target_of(game.window());
    int w = 0, h = 0;
    ASSERT_TRUE(ws->window_client_size(t, &w, &h));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);

    int ow = 9, oh = 9;
    EXPECT_FALSE(ws->resize_window(t, 15, 200, &ow, &oh));
    EXPECT_EQ(ow, 0);
    EXPECT_EQ(oh, 0);

    ASSERT_TRUE(ws->resize_window(t, 1280, 720, &ow, &oh));
    EXPECT_EQ(ow, 1280);
    EXPECT_EQ(oh, 720);
    ASSERT_TRUE(ws->window_client_size(t, &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    // Centred in the work area (the frame, halves rounded down).
    korvel::ScreenRect const work = work_area();
    korvel::ScreenRect const o = outer(game.window());
    EXPECT_TRUE(x.wait([&] {
        auto const now = outer(game.window());
        return now.x == work.x + (work.w - now.w) / 2 && now.y == work.y + (work.h - now.h) / 2;
    })) << o.x << "," << o.y << " " << o.w << "x" << o.h;

    // Larger than the work area: at its top-left corner.
    ws->resize_window(t, work.w + 200, work.h + 200, &ow, &oh);
    EXPECT_TRUE(x.wait([&] {
        auto const now = outer(game.window());
        return now.x == work.x && now.y == work.y;
    }));
}

TEST_F(Control, ResizeLimitedByTheWindow)
{
    TestGame game({"--title", "Has a minimum", "--size", "900x700", "--min-size", "800x600"});
    ASSERT_TRUE(game.window() && managed(game));
    int ow = 0, oh = 0;
    EXPECT_FALSE(ws->resize_window(target_of(game.window()), 400, 300, &ow, &oh));
    EXPECT_GE(ow, 800);
    EXPECT_GE(oh, 600);
}

TEST_F(Control, PlacementReadAndRestored)
{
    TestGame game({"--title", "Placed", "--size", "500x400", "--pos", "60,70"});
    ASSERT_TRUE(game.window() && managed(game));
    korvel::CaptureTarget const t = target_of(game.window());

    WindowSystem::WindowPlacement p;
    ASSERT_TRUE(ws->window_placement(t, &p));
    korvel::ScreenRect const o = outer(game.window());
    EXPECT_EQ(p.x, o.x);
    EXPECT_EQ(p.y, o.y);
    EXPECT_EQ(p.width, o.w);
    EXPECT_EQ(p.height, o.h);
    EXPECT_FALSE(p.maximized);

    // Elsewhere, then back.
    WindowSystem::WindowPlacement moved {300, 200, 700, 500, false};
    EXPECT_TRUE(ws->set_window_placement(t, moved));
    WindowSystem::WindowPlacement now;
    ASSERT_TRUE(ws->window_placement(t, &now));
    EXPECT_EQ(now.x, 300);
    EXPECT_EQ(now.y, 200);
    EXPECT_EQ(now.width, 700);
    EXPECT_EQ(now.height, 500);

    // Off every monitor, or too small: refused, untouched.
    EXPECT_FALSE(ws->set_window_placement(t, {5000, 5000, 800, 600, false}));
    EXPECT_FALSE(ws->set_window_placement(t, {100, 100, 15, 600, false}));
    ASSERT_TRUE(ws->window_placement(t, &now));
    EXPECT_EQ(now.x, 300);

    // Maximised on the monitor of the rectangle.
    EXPECT_TRUE(ws->set_window_placement(t, {0, 0, 1920, 1080, true}));
    ASSERT_TRUE(ws->window_placement(t, &now));
    EXPECT_TRUE(now.maximized);
    // And back to normal.
    EXPECT_TRUE(ws->set_window_placement(t, p));
    ASSERT_TRUE(ws->window_placement(t, &now));
    EXPECT_FALSE(now.maximized);
    EXPECT_EQ(now.x, p.x);
    EXPECT_EQ(now.width, p.width);

    // Minimised: no placement.
    x.iconify(game.window());
    ASSERT_TRUE(x.wait([&] { return x.has_state(game.window(), "_NET_WM_STATE_HIDDEN"); }));
    EXPECT_FALSE(ws->window_placement(t, &now));
    // A minimised window is restored to take a placement.
    EXPECT_TRUE(ws->set_window_placement(t, moved));
    EXPECT_FALSE(x.has_state(game.window(), "_NET_WM_STATE_HIDDEN"));
}

TEST_F(Control, SmallWindowPlacementIsWrittenButNotUsable)
{
    TestGame tiny({"--title", "Tiny", "--size", "200x10", "--pos", "40,50", "--undecorated"});
    ASSERT_TRUE(tiny.window() && managed(tiny));
    ASSERT_TRUE(x.wait([&] { return outer(tiny.window()).h == 10; }));
    WindowSystem::WindowPlacement p;
    EXPECT_FALSE(ws->window_placement(target_of(tiny.window()), &p));
    EXPECT_EQ(p.width, 200); // written all the same
    EXPECT_EQ(p.height, 10);
    EXPECT_EQ(p.x, outer(tiny.window()).x);
}

TEST_F(Control, FocusWindow)
{
    TestGame a({"--class", "PlainWindow", "--title", "First"});
    TestGame b({"--class", "PlainWindow", "--title", "Second"});
    ASSERT_TRUE(a.window() && b.window() && managed(a) && managed(b));
    // The window manager may pass through "no active window" once more after
    // the switch it made: the focus is judged once it has settled.
    EXPECT_TRUE(ws->focus_window(target_of(a.window())));
    EXPECT_TRUE(x.wait([&] { return x.active() == a.window(); })) << x.active();
    EXPECT_TRUE(ws->focus_window(target_of(b.window())));
    EXPECT_TRUE(x.wait([&] { return x.active() == b.window(); })) << x.active();
    // A minimised window comes back.
    x.iconify(a.window());
    ASSERT_TRUE(x.wait([&] { return x.has_state(a.window(), "_NET_WM_STATE_HIDDEN"); }));
    EXPECT_TRUE(ws->focus_window(target_of(a.window())));
    EXPECT_FALSE(x.has_state(a.window(), "_NET_WM_STATE_HIDDEN"));
}

TEST_F(Control, FocusWindowOnAnotherDesktopSwitchesToIt)
{
    TestGame here({"--class", "PlainWindow", "--title", "Here"});
    TestGame elsewhere({"--class", "PlainWindow", "--title", "Elsewhere", "--desktop", "1"});
    ASSERT_TRUE(here.window() && elsewhere.window() && managed(here));
    ASSERT_EQ(x.current_desktop(), 0);
    EXPECT_TRUE(ws->focus_window(target_of(elsewhere.window())));
    EXPECT_EQ(x.current_desktop(), 1);
    EXPECT_TRUE(x.wait([&] { return x.active() == elsewhere.window(); })) << x.active();
    x.switch_desktop(0);
    ASSERT_TRUE(x.wait([&] { return x.current_desktop() == 0; }));
}

TEST_F(Control, ClipCursor)
{
    TestGame game({"--title", "Confining", "--size", "400x300", "--pos", "200,200"});
    ASSERT_TRUE(game.window() && managed(game));
    korvel::CaptureTarget const t = target_of(game.window());
    int cx = 0, cy = 0, cw = 0, ch = 0;
    ASSERT_TRUE(x.client_rect(game.window(), &cx, &cy, &cw, &ch));

    x.move_to(50, 50);
    XSync(x.get(), False);
    ws->clip_cursor(&t);
    int px = 0, py = 0;
    // The pointer moves inside at once.
    EXPECT_TRUE(x.wait([&] {
        x.pointer(&px, &py);
        return px >= cx && px < cx + cw && py >= cy && py < cy + ch;
    })) << px << "," << py;

    // Relative moves stay inside.
    for (int i = 0; i < 10; ++i)
        x.move_by(-100, -100);
    x.move_by(2000, 2000);
    XSync(x.get(), False);
    x.pointer(&px, &py);
    EXPECT_TRUE(px >= cx && px < cx + cw && py >= cy && py < cy + ch) << px << "," << py;

    // Released: it moves freely again.
    ws->clip_cursor(nullptr);
    x.move_by(1000, 1000);
    XSync(x.get(), False);
    x.pointer(&px, &py);
    EXPECT_GE(px, cx + cw);
}
