// Overlay window control, checked by asking the X server: input regions,
// stacking, capture exclusion, off-screen placement and parking.
#include "winsys_test_support.h"

#include "platform/linux/capture_exclusion.h"
#include "platform/linux/x11_overlay.h"

#include <X11/extensions/shape.h>

#include <atomic>
#include <thread>

using namespace winsys_test;

namespace {

void* handle(Window w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w)); }

struct Rect {
    int x, y, w, h;
    bool operator==(Rect const& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::vector<Rect> shape_rects(Display* d, Window w, int kind)
{
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, w, kind, &count, &ordering);
    std::vector<Rect> out;
    for (int i = 0; i < count; ++i)
        out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects)
        XFree(rects);
    std::sort(out.begin(), out.end(), [](Rect const& a, Rect const& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return out;
}

class Overlay : public ::testing::Test {
protected:
    std::unique_ptr<korvel::WindowSystem> ws = korvel::platform::linux_layer::make_window_system();
    TestDisplay x;
};

} // namespace

TEST_F(Overlay, InputRegionOnBothShapes)
{
    Window const w = x.create_window(100, 100, 300, 200, "Overlay", true);
    ASSERT_TRUE(x.map_and_wait(w));

    std::vector<korvel::ScreenRect> const rects = {{10, 10, 50, 40}, {200, 150, 100, 50}, {0, 0, 0, 30}};
    ws->set_overlay_input_region(handle(w), &rects);
    XSync(x.get(), False);
    std::vector<Rect> const expected = {{10, 10, 50, 40}, {200, 150, 100, 50}};
    EXPECT_EQ(shape_rects(x.get(), w, ShapeBounding), expected);
    EXPECT_EQ(shape_rects(x.get(), w, ShapeInput), expected);

    // An empty list: nothing drawn, nothing clickable.
    std::vector<korvel::ScreenRect> const none;
    ws->set_overlay_input_region(handle(w), &none);
    XSync(x.get(), False);
    EXPECT_TRUE(shape_rects(x.get(), w, ShapeBounding).empty());
    EXPECT_TRUE(shape_rects(x.get(), w, ShapeInput).empty());

    // Null: the whole window again.
    ws->set_overlay_input_region(handle(w), nullptr);
    XSync(x.get(), False);
    std::vector<Rect> const whole = {{0, 0, 300, 200}};
    EXPECT_EQ(shape_rects(x.get(), w, ShapeBounding), whole);
    EXPECT_EQ(shape_rects(x.get(), w, ShapeInput), whole);
    int bounding_shaped = 0, clip_shaped = 0, xb, yb, xc, yc;
    unsigned wb, hb, wc, hc;
    XShapeQueryExtents(x.get(), w, &bounding_shaped, &xb, &yb, &wb, &hb, &clip_shaped, &xc, &yc, &wc, &hc);
    EXPECT_FALSE(bounding_shaped);

    // Negative sizes extend the other way, like region rectangles.
    std::vector<korvel::ScreenRect> const flipped = {{60, 50, -20, -10}};
    ws->set_overlay_input_region(handle(w), &flipped);
    XSync(x.get(), False);
    EXPECT_EQ(shape_rects(x.get(), w, ShapeInput), (std::vector<Rect> {{40, 40, 20, 10}}));

    // Null windows are ignored.
    ws->set_overlay_input_region(nullptr, &rects);
    XDestroyWindow(x.get(), w);
}

TEST_F(Overlay, WindowTransparentForInputKeepsAnEmptyInputShape)
{
    namespace layer = korvel::platform::linux_layer;
    Window const w = x.create_window(100, 100, 300, 200, "Overlay", true);
    ASSERT_TRUE(x.map_and_wait(w));
    std::vector<Rect> const whole = {{0, 0, 300, 200}};

    // Transparent for input: the input shape is empty at once and stays so
    // under whole-window and rectangle regions, which limit only the drawing.
    layer::overlay_input_transparent(w, true);
    XSync(x.get(), False);
    EXPECT_TRUE(shape_rects(x.get(), w, ShapeInput).empty());
    ws->set_overlay_input_region(handle(w), nullptr);
    XSync(x.get(), False);
    EXPECT_EQ(shape_rects(x.get(), w, ShapeBounding), whole);
    EXPECT_TRUE(shape_rects(x.get(), w, ShapeInput).empty());
    std::vector<korvel::ScreenRect> const rects = {{10, 10, 50, 40}};
    ws->set_overlay_input_region(handle(w), &rects);
    XSync(x.get(), False);
    EXPECT_EQ(shape_rects(x.get(), w, ShapeBounding), (std::vector<Rect> {{10, 10, 50, 40}}));
    EXPECT_TRUE(shape_rects(x.get(), w, ShapeInput).empty());

    // Taking clicks again: the next region decides.
    layer::overlay_input_transparent(w, false);
    ws->set_overlay_input_region(handle(w), &rects);
    XSync(x.get(), False);
    EXPECT_EQ(shape_rects(x.get(), w, ShapeInput), (std::vector<Rect> {{10, 10, 50, 40}}));
    ws->set_overlay_input_region(handle(w), nullptr);
    XSync(x.get(), False);
    EXPECT_EQ(shape_rects(x.get(), w, ShapeInput), whole);
    XDestroyWindow(x.get(), w);
}

TEST_F(Overlay, ManagedOverlayInputRegionReachesTheFrame)
{
    Window const w = x.create_window(120, 120, 300, 200, "Managed overlay");
    ASSERT_TRUE(x.map_and_wait(w));
    std::vector<korvel::ScreenRect> const rects = {{0, 0, 40, 40}};
    ws->set_overlay_input_region(handle(w), &rects);
    EXPECT_EQ(shape_rects(x.get(), w, ShapeInput), (std::vector<Rect> {{0, 0, 40, 40}}));
    // The window manager's frame follows the client's input shape, so clicks
    // beside the cards reach the window below.
    Window const frame = x.top_level(w);
    ASSERT_NE(frame, 0u);
    EXPECT_TRUE(x.wait([&] {
        auto const r = shape_rects(x.get(), frame, ShapeInput);
        int area = 0;
        for (auto const& b : r)
            area += b.w * b.h;
        return area > 0 && area <= 40 * 40 + 64; // the card, perhaps a border pixel row
    })) << "frame input shape not narrowed";
    XDestroyWindow(x.get(), w);
}

TEST_F(Overlay, Stacking)
{
    TestGame game({"--title", "Stacked game", "--pos", "100,100", "--size", "600x400"});
    TestGame other({"--class", "PlainWindow", "--title", "Other program", "--pos", "300,300"});
    ASSERT_TRUE(game.window() && other.window());
    ASSERT_TRUE(x.wait([&] { return x.in_client_list(game.window()) && x.in_client_list(other.window()); }));
    // An overlay as the program makes it: a shown window, then prepared.
    Window const overlay = x.create_window(0, 0, 100, 100, "Overlay window");
    ASSERT_TRUE(x.map_and_wait(overlay));
    ws->prepare_overlay(handle(overlay), false);
    ASSERT_TRUE(x.wait([&] { return x.override_redirect(overlay) && x.viewable(overlay); }));
    EXPECT_FALSE(x.in_client_list(overlay));
    auto const names = [&] {
        return x.describe_stack({{overlay, "overlay"}, {game.window(), "game"}, {other.window(), "other"}});
    };
    auto const top_index = [&] { return static_cast<int>(x.stacking().size()) - 1; };

    // The game in front of the other program.
    x.activate(game.window());
    ASSERT_TRUE(x.wait([&] { return x.stack_index(game.window()) > x.stack_index(other.window()); }));
    auto watch = ws->watch(target_of(game.window()), {});
    ASSERT_TRUE(watch);
    korvel::WindowState const s = watch->state();

    // Directly above the game, over its client area.
    XLowerWindow(x.get(), overlay);
    XSync(x.get(), False);
    watch->place_overlay(handle(overlay), s.client, false);
    EXPECT_TRUE(x.wait([&] { return x.stack_index(overlay) == x.stack_index(game.window()) + 1; })) << names();
    EXPECT_TRUE(x.wait([&] {
        int ox, oy, ow, oh;
        return x.client_rect(overlay, &ox, &oy, &ow, &oh) && ox == s.client.x && oy == s.client.y
               && ow == s.client.w && oh == s.client.h;
    }));
    // Again: only position and size change.
    auto before = x.stacking();
    watch->place_overlay(handle(overlay), {s.client.x + 5, s.client.y + 5, 90, 90}, false);
    XSync(x.get(), False);
    EXPECT_EQ(x.stacking(), before);

    // Topmost band: on top, and kept there when another window comes up.
    korvel::ScreenRect const corner {s.client.x + 10, s.client.y + 10, 120, 80};
    watch->place_overlay(handle(overlay), corner, true);
    EXPECT_TRUE(x.wait([&] { return x.stack_index(overlay) == top_index(); })) << names();
    x.activate(other.window());
    EXPECT_TRUE(pump_until([&] {
        return x.active() == other.window() && x.stack_index(other.window()) > x.stack_index(game.window())
               && x.stack_index(overlay) == top_index();
    })) << names();

    // Out of the band, directly above the other program.
    ws->set_layer(handle(overlay), false, handle(other.window()), true);
    EXPECT_TRUE(x.wait([&] { return x.stack_index(overlay) == x.stack_index(other.window()) + 1; })) << names();
    // Again: nothing changes.
    before = x.stacking();
    ws->set_layer(handle(overlay), false, handle(other.window()), true);
    XSync(x.get(), False);
    EXPECT_EQ(x.stacking(), before);

    // Directly below the other program, then directly below the game.
    ws->set_layer(handle(overlay), false, handle(other.window()), false);
    EXPECT_TRUE(x.wait([&] { return x.stack_index(overlay) + 1 == x.stack_index(other.window()); })) << names();
    ws->stack_below(handle(overlay), handle(game.window()));
    EXPECT_TRUE(x.wait([&] { return x.stack_index(overlay) + 1 == x.stack_index(game.window()); })) << names();
    // Out of the band, it stays where it is when other windows come up.
    x.activate(game.window());
    pump_until([&] { return x.active() == game.window(); });
    pump_for(200);
    EXPECT_LT(x.stack_index(overlay), x.stack_index(game.window())) << names();

    // Topmost through set_layer, without moving.
    int ox, oy, ow, oh;
    ASSERT_TRUE(x.client_rect(overlay, &ox, &oy, &ow, &oh));
    ws->set_layer(handle(overlay), true, nullptr, false);
    EXPECT_TRUE(x.wait([&] { return x.stack_index(overlay) == top_index(); })) << names();
    int nx, ny, nw, nh;
    ASSERT_TRUE(x.client_rect(overlay, &nx, &ny, &nw, &nh));
    EXPECT_EQ(nx, ox);
    EXPECT_EQ(ny, oy);
    ws->set_layer(handle(overlay), false, nullptr, false);
    XDestroyWindow(x.get(), overlay);
    XSync(x.get(), False);
}

TEST_F(Overlay, ManagedWindowsGoToTheWindowManagersAboveLayer)
{
    Window const w = x.create_window(40, 40, 100, 100, "Managed topmost");
    ASSERT_TRUE(x.map_and_wait(w));
    ws->set_layer(handle(w), true, nullptr, false);
    EXPECT_TRUE(x.wait([&] { return x.has_state(w, "_NET_WM_STATE_ABOVE"); }));
    ws->set_layer(handle(w), false, nullptr, false);
    EXPECT_TRUE(x.wait([&] { return !x.has_state(w, "_NET_WM_STATE_ABOVE"); }));
    XDestroyWindow(x.get(), w);
}

TEST_F(Overlay, OverrideRedirectOverlayStacksOverTheGame)
{
    TestGame game({"--title", "Game under a bypassing overlay", "--pos", "150,150"});
    ASSERT_TRUE(game.window());
    ASSERT_TRUE(x.wait([&] { return x.in_client_list(game.window()); }));
    Window const overlay = x.create_window(0, 0, 50, 50, "Bypassing overlay", true);
    ASSERT_TRUE(x.map_and_wait(overlay));
    XLowerWindow(x.get(), overlay);
    XSync(x.get(), False);
    auto watch = ws->watch(target_of(game.window()), {});
    ASSERT_TRUE(watch);
    korvel::ScreenRect const r = watch->state().client;
    watch->place_overlay(handle(overlay), r, false);
    EXPECT_TRUE(x.wait([&] { return x.stack_index(overlay) == x.stack_index(game.window()) + 1; }));
    int ox, oy, ow, oh;
    ASSERT_TRUE(x.client_rect(overlay, &ox, &oy, &ow, &oh));
    EXPECT_EQ(ox, r.x);
    EXPECT_EQ(oy, r.y);
    EXPECT_EQ(ow, r.w);
    EXPECT_EQ(oh, r.h);
    watch->place_overlay(handle(overlay), r, true);
    EXPECT_TRUE(x.wait([&] { return x.stack_index(overlay) == static_cast<int>(x.stacking().size()) - 1; }));
    XDestroyWindow(x.get(), overlay);
}

TEST_F(Overlay, PrepareAndCaptureExclusion)
{
    using namespace korvel::platform::linux_layer;
    Window const w = x.create_window(10, 10, 100, 100, "Prepared overlay");
    ws->prepare_overlay(handle(w), true);
    EXPECT_TRUE(is_capture_excluded(static_cast<std::uint32_t>(w)));
    ws->exclude_from_capture(handle(w), false);
    EXPECT_FALSE(is_capture_excluded(static_cast<std::uint32_t>(w)));
    ws->exclude_from_capture(handle(w), true);
    EXPECT_TRUE(is_capture_excluded(static_cast<std::uint32_t>(w)));
    ws->prepare_overlay(handle(w), false); // still a tool window, but capturable
    EXPECT_FALSE(is_capture_excluded(static_cast<std::uint32_t>(w)));
    ws->exclude_from_capture(nullptr, true);
    EXPECT_FALSE(is_capture_excluded(0));

    // A tool window that takes no focus: no taskbar entry, no input hint.
    ASSERT_TRUE(x.map_and_wait(w));
    EXPECT_TRUE(x.has_state(w, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(x.has_state(w, "_NET_WM_STATE_SKIP_PAGER"));
    XWMHints* hints = XGetWMHints(x.get(), w);
    ASSERT_TRUE(hints);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);

    // On a mapped, managed window too.
    Window const v = x.create_window(10, 10, 100, 100, "Prepared later");
    ASSERT_TRUE(x.map_and_wait(v));
    int vx, vy, vw, vh;
    ASSERT_TRUE(x.client_rect(v, &vx, &vy, &vw, &vh));
    ws->prepare_overlay(handle(v), false);
    EXPECT_TRUE(x.wait([&] { return x.has_state(v, "_NET_WM_STATE_SKIP_TASKBAR") && x.viewable(v); }));
    EXPECT_TRUE(x.override_redirect(v));
    EXPECT_FALSE(x.in_client_list(v));
    int px, py, pw, ph;
    ASSERT_TRUE(x.client_rect(v, &px, &py, &pw, &ph));
    EXPECT_EQ(px, vx); // shown where it was
    EXPECT_EQ(py, vy);
    XDestroyWindow(x.get(), w);
    XDestroyWindow(x.get(), v);
}

TEST_F(Overlay, PlaceOffscreenKeepsTheWindowMapped)
{
    int const screen_w = DisplayWidth(x.get(), DefaultScreen(x.get()));
    Window const w = x.create_window(200, 200, 320, 240, "Capture window");
    ASSERT_TRUE(x.map_and_wait(w));
    ws->place_offscreen(handle(w), 1080, 1920);
    EXPECT_TRUE(x.wait([&] {
        int ox, oy, ow, oh;
        return x.viewable(w) && x.client_rect(w, &ox, &oy, &ow, &oh) && ox == screen_w + 64 && oy == 0 && ow == 1080
               && oh == 1920;
    }));
    EXPECT_TRUE(x.override_redirect(w));
    EXPECT_FALSE(x.in_client_list(w));
    EXPECT_EQ(x.stack_index(w), 0); // bottom of the stack

    // An unmapped window is placed but not shown.
    Window const hidden = x.create_window(0, 0, 10, 10, "Hidden capture window");
    ws->place_offscreen(handle(hidden), 256, 128);
    XSync(x.get(), False);
    int hx, hy, hw, hh;
    ASSERT_TRUE(x.client_rect(hidden, &hx, &hy, &hw, &hh));
    EXPECT_EQ(hx, screen_w + 64);
    EXPECT_EQ(hw, 256);
    EXPECT_EQ(hh, 128);
    EXPECT_FALSE(x.viewable(hidden));
    XDestroyWindow(x.get(), w);
    XDestroyWindow(x.get(), hidden);
}

TEST_F(Overlay, ParkOnMinimise)
{
    using namespace korvel::platform::linux_layer;
    int const screen_w = DisplayWidth(x.get(), DefaultScreen(x.get()));
    TestGame other({"--class", "PlainWindow", "--title", "Window behind"});
    ASSERT_TRUE(other.window());
    Window const w = x.create_window(300, 200, 400, 300, "Output window");
    ASSERT_TRUE(x.map_and_wait(w));
    int fx = 0, fy = 0, fw = 0, fh = 0;
    Window const frame = x.top_level(w);
    {
        Window r;
        unsigned bw, depth, uw, uh;
        ASSERT_TRUE(XGetGeometry(x.get(), frame, &r, &fx, &fy, &uw, &uh, &bw, &depth));
        fw = static_cast<int>(uw);
        fh = static_cast<int>(uh);
    }

    // Unparking a window that was never registered or parked does nothing.
    ws->unpark(handle(w));
    ws->park_on_minimize(handle(w));
    ws->park_on_minimize(handle(w));
    EXPECT_TRUE(overlay_park_registered(w));
    ws->unpark(handle(w));
    EXPECT_FALSE(overlay_parked(w));

    x.activate(w);
    ASSERT_TRUE(x.wait([&] { return x.active() == w; }));
    ASSERT_TRUE(x.iconify_answered(w)) << "the window manager never answered the minimise";
    // Parked: shown, off-screen at its own top, at the bottom, not minimised;
    // the foreground went to another window.
    EXPECT_TRUE(pump_until([&] {
        int ox, oy, ow, oh;
        return overlay_parked(w) && x.viewable(w) && x.client_rect(w, &ox, &oy, &ow, &oh) && ox == screen_w + 64
               && oy == fy;
    })) << "parked " << overlay_parked(w) << " viewable " << x.viewable(w) << " managed " << x.in_client_list(w)
        << " hidden " << x.has_state(w, "_NET_WM_STATE_HIDDEN") << " override " << x.override_redirect(w) << " at "
        << [&] {
               int ox = 0, oy = 0, ow = 0, oh = 0;
               x.client_rect(w, &ox, &oy, &ow, &oh);
               return std::to_string(ox) + "," + std::to_string(oy) + " frame top " + std::to_string(fy);
           }();
    EXPECT_EQ(x.stack_index(w), 0);
    EXPECT_FALSE(x.has_state(w, "_NET_WM_STATE_HIDDEN"));
    EXPECT_TRUE(x.wait([&] { return x.active() != w; }));

    // Back where it was.
    ws->unpark(handle(w));
    EXPECT_FALSE(overlay_parked(w));
    EXPECT_TRUE(x.wait([&] {
        Window r;
        int gx, gy;
        unsigned gw, gh, bw, depth;
        Window const f = x.top_level(w);
        auto const state = x.cardinals(w, "WM_STATE");
        return x.in_client_list(w) && f != w && x.viewable(w) && !state.empty() && state[0] == NormalState
               && XGetGeometry(x.get(), f, &r, &gx, &gy, &gw, &gh, &bw, &depth) && gx == fx && gy == fy
               && static_cast<int>(gw) == fw && static_cast<int>(gh) == fh;
    }));

    // A second minimise parks it again (the focus the window manager gave the
    // window it took back, still queued, does not unpark it); taking the
    // focus later brings it back.
    bool const active_again = x.wait([&] { return x.active() == w; }, 2000);
    ASSERT_TRUE(x.iconify_answered(w)) << "the window manager never answered the minimise";
    // On a failure: whether the window was active before the minimise, and
    // whether it was parked for a moment (then unparked again) or never.
    bool parked_once = false;
    EXPECT_TRUE(pump_until([&] {
        parked_once = parked_once || overlay_parked(w);
        return overlay_parked(w) && x.viewable(w);
    })) << "parked " << overlay_parked(w) << " (for a moment " << parked_once << ") viewable " << x.viewable(w)
        << " managed " << x.in_client_list(w) << " hidden " << x.has_state(w, "_NET_WM_STATE_HIDDEN") << " override "
        << x.override_redirect(w) << " active before the minimise " << active_again;
    XSetInputFocus(x.get(), w, RevertToPointerRoot, CurrentTime);
    XFlush(x.get());
    EXPECT_TRUE(pump_until([&] { return !overlay_parked(w) && x.in_client_list(w); }));

    // Destroying the window ends the registration.
    XDestroyWindow(x.get(), w);
    XFlush(x.get());
    EXPECT_TRUE(pump_until([&] { return !overlay_park_registered(w); }));
}

// A window manager may move the frame of a window that is being minimised (an
// animation towards the task bar): the parked window keeps the place it had
// while shown, wherever the frame is when the minimised state is seen.
TEST_F(Overlay, ParkingKeepsThePlaceTheWindowHadWhileShown)
{
    using namespace korvel::platform::linux_layer;
    int const screen_w = DisplayWidth(x.get(), DefaultScreen(x.get()));
    TestGame other({"--class", "PlainWindow", "--title", "Window behind"});
    ASSERT_TRUE(other.window());
    Window const w = x.create_window(300, 200, 400, 300, "Output window");
    ASSERT_TRUE(x.map_and_wait(w));
    Window const frame = x.top_level(w);
    ASSERT_NE(frame, w);
    int fx = 0, fy = 0;
    {
        Window r;
        unsigned bw, depth, uw, uh;
        ASSERT_TRUE(XGetGeometry(x.get(), frame, &r, &fx, &fy, &uw, &uh, &bw, &depth));
    }
    ws->park_on_minimize(handle(w));

    // Minimised, and the frame moved on the way, before the layer hears of it.
    x.iconify(w);
    ASSERT_TRUE(x.wait([&] {
        auto const state = x.cardinals(w, "WM_STATE");
        return !state.empty() && state[0] == IconicState;
    }));
    XMoveWindow(x.get(), frame, fx + 150, fy + 250);
    XSync(x.get(), False);

    EXPECT_TRUE(pump_until([&] {
        int ox, oy, ow, oh;
        return overlay_parked(w) && x.viewable(w) && x.client_rect(w, &ox, &oy, &ow, &oh) && ox == screen_w + 64
               && oy == fy;
    })) << [&] {
        int ox = 0, oy = 0, ow = 0, oh = 0;
        x.client_rect(w, &ox, &oy, &ow, &oh);
        return "at " + std::to_string(ox) + "," + std::to_string(oy) + ", frame top " + std::to_string(fy);
    }();

    // Back where it was while shown.
    ws->unpark(handle(w));
    EXPECT_TRUE(x.wait([&] {
        Window r;
        int gx, gy;
        unsigned gw, gh, bw, depth;
        Window const f = x.top_level(w);
        return x.in_client_list(w) && f != w && XGetGeometry(x.get(), f, &r, &gx, &gy, &gw, &gh, &bw, &depth)
               && gx == fx && gy == fy;
    }));
    // Destroying the window ends the registration, so that a later test in
    // this process, whose window may get the same id, starts afresh.
    XDestroyWindow(x.get(), w);
    XFlush(x.get());
    EXPECT_TRUE(pump_until([&] { return !overlay_park_registered(w); }));
}

// A window of static gravity (as Qt makes them) names its client's own
// corner when placed: back from parking, the client is where it was, not
// moved up and left by its frame each time.
TEST_F(Overlay, ParkingBringsAStaticGravityWindowBackInPlace)
{
    using namespace korvel::platform::linux_layer;
    TestGame other({"--class", "PlainWindow", "--title", "Window behind"});
    ASSERT_TRUE(other.window());
    Window const w = x.create_window(300, 200, 400, 300, "Output window");
    XSizeHints hints {};
    hints.flags = PWinGravity;
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(x.get(), w, &hints);
    ASSERT_TRUE(x.map_and_wait(w));
    ASSERT_NE(x.top_level(w), w);
    int cx = 0, cy = 0, cw = 0, ch = 0;
    ASSERT_TRUE(x.wait([&] { return x.client_rect(w, &cx, &cy, &cw, &ch) && cw == 400; }));
    ws->park_on_minimize(handle(w));
    for (int round = 0; round < 2; ++round) {
        x.activate(w);
        ASSERT_TRUE(x.wait([&] { return x.active() == w; }));
        ASSERT_TRUE(x.iconify_answered(w)) << "the window manager never answered the minimise";
        ASSERT_TRUE(pump_until([&] { return overlay_parked(w) && x.viewable(w); })) << "round " << round;
        ws->unpark(handle(w));
        EXPECT_TRUE(x.wait([&] {
            int ox = 0, oy = 0, ow = 0, oh = 0;
            return x.in_client_list(w) && x.top_level(w) != w && x.client_rect(w, &ox, &oy, &ow, &oh) && ox == cx
                   && oy == cy;
        })) << "round " << round << ": at " << [&] {
            int ox = 0, oy = 0, ow = 0, oh = 0;
            x.client_rect(w, &ox, &oy, &ow, &oh);
            return std::to_string(ox) + "," + std::to_string(oy) + ", was " + std::to_string(cx) + "," + std::to_string(cy);
        }();
    }
    // Destroying the window ends the registration, so that a later test in
    // this process, whose window may get the same id, starts afresh.
    XDestroyWindow(x.get(), w);
    XFlush(x.get());
    EXPECT_TRUE(pump_until([&] { return !overlay_park_registered(w); }));
}

// The topmost band and the parking table are reached from the GUI thread (the
// hub's events, the controller's calls) and from other threads (operations
// on a private connection) at the same time. Under the thread sanitizer this
// shows any access the tables' lock does not cover; in every build the band
// still holds its windows afterwards.
TEST_F(Overlay, BandAndParkingFromSeveralThreads)
{
    using namespace korvel::platform::linux_layer;
    TestGame game({"--title", "Game under busy overlays", "--pos", "120,120"});
    ASSERT_TRUE(game.window());
    ASSERT_TRUE(x.wait([&] { return x.in_client_list(game.window()); }));
    Window const frame = x.top_level(game.window());
    std::vector<Window> overlays;
    for (int i = 0; i < 3; ++i) {
        overlays.push_back(x.create_window(10 + 60 * i, 10, 40, 40, "Busy overlay", true));
        ASSERT_TRUE(x.map_and_wait(overlays.back()));
    }
    std::vector<Window> parkable;
    for (int i = 0; i < 6; ++i) {
        parkable.push_back(x.create_window(300 + 20 * i, 300, 80, 60, "Parkable window"));
        ASSERT_TRUE(x.map_and_wait(parkable.back()));
    }

    std::atomic<bool> done {false};
    std::thread other([&] {
        for (int i = 0; i < 60; ++i) {
            ws->set_layer(handle(overlays[i % overlays.size()]), false, nullptr, false); // leaves the band
            ws->unpark(handle(parkable[i % parkable.size()]));
            overlay_parked(parkable[(i + 1) % parkable.size()]);
        }
        done = true;
    });
    for (std::size_t round = 0; !done || round < parkable.size(); ++round) {
        ws->set_layer(handle(overlays[round % overlays.size()]), true, nullptr, false); // joins it
        if (round < parkable.size())
            ws->park_on_minimize(handle(parkable[round]));
        XRaiseWindow(x.get(), frame); // the band is raised again over it
        XSync(x.get(), False);
        pump_for(5);
    }
    other.join();

    for (Window w : overlays)
        ws->set_layer(handle(w), true, nullptr, false);
    for (Window w : parkable)
        EXPECT_TRUE(overlay_park_registered(w));
    XRaiseWindow(x.get(), frame);
    XSync(x.get(), False);
    EXPECT_TRUE(pump_until([&] {
        for (Window w : overlays)
            if (x.stack_index(w) < x.stack_index(frame))
                return false;
        return true;
    }));
    for (Window w : overlays)
        ws->set_layer(handle(w), false, nullptr, false);
    for (Window w : overlays)
        XDestroyWindow(x.get(), w);
    for (Window w : parkable)
        XDestroyWindow(x.get(), w);
    XSync(x.get(), False);
    pump_for(50);
}
