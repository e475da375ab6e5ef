// Window capture ("wgc") of the Linux layer against real X clients under
// Xvfb and openbox.
#include <gtest/gtest.h>

#include "capture_test_client.h"

#include "platform/backend_registry.h"
#include "platform/capture_logic.h"
#include "platform/linux/capture_x11.h"
#include "platform/platform.h"

#include <X11/extensions/Xdamage.h>

#include <cstdlib>

using namespace capture_test;
using korvel::CaptureOptions;
using korvel::CaptureTarget;

namespace {

CaptureOptions client_area()
{
    CaptureOptions o;
    o.client_only = true;
    return o;
}

// A frame of the given size whose pixels all match what the window shows.
auto matching(TestWindow& w, int width, int height)
{
    return [&w, width, height](std::vector<Captured> const& frames) {
        return !frames.empty() && frames.back().frame.width == width && frames.back().frame.height == height &&
               mismatches(frames.back(), w) == 0;
    };
}

void warp_pointer(int x, int y)
{
    Display* d = XOpenDisplay(nullptr);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XSync(d, False);
    XCloseDisplay(d);
}

class WgcCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_display())
            FAIL() << "no X display";
        source = make_source("wgc");
        ASSERT_TRUE(source);
        warp_pointer(1919, 1079); // out of the way
    }
    void TearDown() override
    {
        if (source)
            source->stop();
    }
    FrameSink sink; // outlives the source
    std::unique_ptr<korvel::CaptureSource> source;
};

} // namespace

TEST(WgcCaptureRegistry, BothSourcesAreRegistered)
{
    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    auto wgc = registry.make_capture("wgc");
    auto dup = registry.make_capture("dxgidup");
    ASSERT_TRUE(wgc);
    ASSERT_TRUE(dup);
    EXPECT_EQ(wgc->name(), "wgc");
    EXPECT_EQ(dup->name(), "dxgidup");
    EXPECT_EQ(dup->last_error(), "");
}

TEST_F(WgcCapture, StartFailuresNameTheirStep)
{
    TestWindow w({.override_redirect = true});
    ASSERT_TRUE(w.ok());
    struct Case {
        char const* what;
        std::uint8_t kind;
        std::string id;
        bool test_switch;
        char const* error;
    };
    Case const cases[] = {
        {"test switch", 0, w.id_hex(), true, "test switch KORVEL_TEST_WGC_FAIL failed"},
        {"not a window kind", 1, w.id_hex(), false, "target is not a window failed"},
        {"empty id", 0, "", false, "window handle failed"},
        {"id 0", 0, "0", false, "window handle failed"},
        {"no such window", 0, "1fffff0", false, "window handle failed"},
        {"no digits", 0, "window", false, "window handle failed"},
    };
    for (auto const& c : cases) {
        if (c.test_switch)
            setenv("KORVEL_TEST_WGC_FAIL", "", 1);
        CaptureTarget t;
        t.kind = c.kind;
        t.id = c.id;
        EXPECT_FALSE(source->start(t, sink.callbacks(), client_area())) << c.what;
        EXPECT_EQ(source->last_error(), c.error) << c.what;
        unsetenv("KORVEL_TEST_WGC_FAIL");
    }
    // A later start clears the text.
    CaptureTarget t = target_of(w);
    t.id += " trailing text is ignored";
    EXPECT_TRUE(source->start(t, sink.callbacks(), client_area()));
    EXPECT_EQ(source->last_error(), "");
    EXPECT_TRUE(sink.wait_count(1));
    EXPECT_EQ(sink.count() > 0 ? sink.last().frame.storage : 0, korvel::kFrameStorageMemory);
}

TEST_F(WgcCapture, CoveredWindowIsCapturedPixelExactAndFollowsRedraws)
{
    TestWindow game({.x = 200, .y = 150, .w = 320, .h = 240, .override_redirect = true, .seed = 1});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    // Another program's window over half of it does not reach the picture.
    TestWindow cover({.x = 300, .y = 200, .w = 200, .h = 200, .override_redirect = true, .solid = 0x00ff00});
    ASSERT_TRUE(cover.ok() && cover.wait_drawn());

    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), client_area()));
    ASSERT_TRUE(sink.wait(matching(game, 320, 240))) << mismatches(sink.last(), game, 5);
    Captured const first = sink.last();
    EXPECT_EQ(first.frame.x, 0);
    EXPECT_EQ(first.frame.y, 0);
    EXPECT_EQ(first.frame.format, korvel::kFrameFormatBgra8);
    EXPECT_EQ(first.frame.sdr_white_nits, 0.0f);
    EXPECT_EQ(first.frame.data_width, 320);
    EXPECT_EQ(first.frame.data_height, 240);
    EXPECT_GE(first.frame.stride, 320 * 4);
    EXPECT_GT(first.frame.time_us, 0);
    EXPECT_NE(first.thread, std::this_thread::get_id()); // the source's own thread

    // The game draws something else: a new picture follows.
    game.set_seed(7);
    ASSERT_TRUE(sink.wait(matching(game, 320, 240))) << mismatches(sink.last(), game, 5);
    EXPECT_GT(sink.last().frame.time_us, first.frame.time_us);
    source->stop();
}

TEST_F(WgcCapture, DecoratedWindowIsCroppedToItsClientArea)
{
    TestWindow game({.x = 120, .y = 140, .w = 300, .h = 200, .override_redirect = false, .seed = 3});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    ASSERT_TRUE(game.wait_reparented()) << "the window manager did not frame the window";
    ScreenRect const off = game.offset_in_top_level();
    ASSERT_GT(off.y, 0) << "no title bar above the client";

    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), client_area()));
    ASSERT_TRUE(sink.wait(matching(game, 300, 200))) << mismatches(sink.last(), game, 5);
    Captured c = sink.last();
    EXPECT_EQ(c.frame.x, off.x);
    EXPECT_EQ(c.frame.y, off.y);
    EXPECT_GT(c.frame.data_height, c.frame.height); // the picture holds the decoration
    EXPECT_GE(c.frame.data_width, c.frame.width);

    // Without client_only the whole frame is the content.
    source->stop();
    sink.clear();
    CaptureOptions whole;
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), whole));
    ASSERT_TRUE(sink.wait_count(1));
    c = sink.last();
    EXPECT_EQ(c.frame.x, 0);
    EXPECT_EQ(c.frame.y, 0);
    EXPECT_EQ(c.frame.width, c.frame.data_width);
    EXPECT_EQ(c.frame.height, c.frame.data_height);
}

TEST_F(WgcCapture, ResizeGivesFramesOfTheNewSize)
{
    TestWindow game({.x = 100, .y = 100, .w = 320, .h = 240, .override_redirect = false, .seed = 2});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), client_area()));
    ASSERT_TRUE(sink.wait(matching(game, 320, 240)));

    game.resize(401, 333);
    ASSERT_TRUE(sink.wait(matching(game, 401, 333))) << sink.last().frame.width << "x" << sink.last().frame.height;
    game.resize(200, 150);
    ASSERT_TRUE(sink.wait(matching(game, 200, 150))) << sink.last().frame.width << "x" << sink.last().frame.height;
}

TEST_F(WgcCapture, DestroyedWindowReportsClosedOnce)
{
    auto game = std::make_unique<TestWindow>(TestWindow::Options {.override_redirect = false});
    ASSERT_TRUE(game->ok() && game->wait_drawn());
    ASSERT_TRUE(source->start(target_of(*game), sink.callbacks(), client_area()));
    ASSERT_TRUE(sink.wait_count(1));
    game->destroy();
    ASSERT_TRUE(sink.wait_closed());
    std::size_t const frames = sink.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink.closed(), (std::vector<std::string> {"window closed"}));
    EXPECT_EQ(sink.count(), frames);
    EXPECT_EQ(source->last_error(), "");
    source->stop();
}

TEST_F(WgcCapture, OurOffScreenWindowIsCaptured)
{
    // Like the hidden capture window: frameless, unmanaged, beyond the right
    // edge of the screen. It draws only when exposed; the redirection that
    // the capture puts in place exposes it.
    TestWindow scene({.x = 1920 + 64, .y = 0, .w = 270, .h = 480, .override_redirect = true, .seed = 5});
    ASSERT_TRUE(scene.ok());
    ASSERT_TRUE(source->start(target_of(scene), sink.callbacks(), client_area()));
    ASSERT_TRUE(sink.wait(matching(scene, 270, 480))) << mismatches(sink.last(), scene, 5);
    scene.set_seed(6);
    ASSERT_TRUE(sink.wait(matching(scene, 270, 480))) << mismatches(sink.last(), scene, 5);
}

TEST_F(WgcCapture, HiddenWindowGivesPicturesOnceShown)
{
    TestWindow game({.x = 500, .y = 300, .w = 240, .h = 160, .override_redirect = true, .seed = 12});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    Display* d = XOpenDisplay(nullptr);
    XUnmapWindow(d, game.id());
    XSync(d, False);
    ASSERT_TRUE(game.wait_unmapped());

    // An unmapped window can be started on; it just has nothing to show.
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), client_area()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sink.count(), 0u);

    XMapWindow(d, game.id());
    XSync(d, False);
    ASSERT_TRUE(sink.wait(matching(game, 240, 160))) << mismatches(sink.last(), game, 5);

    // Hidden again: no pictures; shown: pictures again.
    XUnmapWindow(d, game.id());
    XSync(d, False);
    ASSERT_TRUE(game.wait_unmapped());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sink.clear();
    game.set_seed(13); // drawing into an unmapped window changes nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sink.count(), 0u);
    XMapWindow(d, game.id());
    XSync(d, False);
    ASSERT_TRUE(sink.wait(matching(game, 240, 160))) << mismatches(sink.last(), game, 5);
    XCloseDisplay(d);
}

TEST_F(WgcCapture, StopEndsCallbacksAndTheSourceStartsAgain)
{
    TestWindow game({.override_redirect = true, .seed = 4});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), client_area()));
    ASSERT_TRUE(sink.wait_count(1));
    source->stop();
    sink.mark_stopped();
    for (int i = 0; i < 5; ++i)
        game.set_seed(10 + i);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sink.late(), 0);
    source->stop(); // twice is harmless

    FrameSink again;
    ASSERT_TRUE(source->start(target_of(game), again.callbacks(), client_area()));
    ASSERT_TRUE(again.wait(matching(game, 320, 240)));
    // A running capture is stopped by the next start.
    TestWindow other({.x = 600, .y = 100, .w = 100, .h = 80, .override_redirect = true, .seed = 9});
    ASSERT_TRUE(other.ok() && other.wait_drawn());
    FrameSink third;
    ASSERT_TRUE(source->start(target_of(other), third.callbacks(), client_area()));
    again.mark_stopped();
    ASSERT_TRUE(third.wait(matching(other, 100, 80)));
    game.set_seed(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(again.late(), 0);
}

TEST_F(WgcCapture, PointerOnlyWhenAsked)
{
    TestWindow game({.x = 300, .y = 300, .w = 200, .h = 200, .override_redirect = true, .solid = 0x102030});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    warp_pointer(400, 400);

    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), client_area()));
    ASSERT_TRUE(sink.wait(matching(game, 200, 200)));
    source->stop();

    FrameSink with_pointer;
    CaptureOptions o = client_area();
    o.capture_cursor = true;
    ASSERT_TRUE(source->start(target_of(game), with_pointer.callbacks(), o));
    auto pointer_near_centre = [&](std::vector<Captured> const& frames) {
        if (frames.empty() || frames.back().frame.width != 200)
            return false;
        return mismatches(frames.back(), game) > 0;
    };
    ASSERT_TRUE(with_pointer.wait(pointer_near_centre));
    // The pointer is drawn around its position only.
    Captured const c = with_pointer.last();
    int far_off = 0;
    for (int y = 0; y < c.frame.height; ++y)
        for (int x = 0; x < c.frame.width; ++x)
            if ((std::abs(x - 100) > 64 || std::abs(y - 100) > 64) && c.at(x, y) != 0xff102030u)
                ++far_off;
    EXPECT_EQ(far_off, 0);

    // A pointer move without a redraw still gives a new picture.
    std::size_t const before = with_pointer.count();
    warp_pointer(320, 320);
    ASSERT_TRUE(with_pointer.wait([&](auto const& f) {
        if (f.size() <= before)
            return false;
        Captured const& l = f.back();
        return l.at(20, 20) != 0xff102030u && l.at(100, 100) == 0xff102030u;
    })) << "the pointer did not follow";
}

TEST_F(WgcCapture, TargetsComeFromTheWindowSystem)
{
    auto ws = korvel::platform::make_window_system();
    ASSERT_TRUE(ws);
    auto const direct = ws->enumerate_windows();
    auto const listed = source->enumerate_targets();
    // Windows come and go between the two calls; every listed id is a window id.
    EXPECT_LE(listed.size(), direct.size() + 8);
    for (auto const& t : listed)
        EXPECT_NE(korvel::platform::capture::parse_target_id(t.id), 0u) << t.id;
}

// The window capture asks, once it has read a picture, whether a redraw of
// the window came meanwhile (its notice arrives before the read's reply): the
// notice of that window is found and stays queued for the capture's next
// round; one of another window does not count.
TEST(WgcRedrawNotice, QueuedRedrawOfTheWindowIsFoundAndLeftQueued)
{
    namespace x11cap = korvel::platform::linux_layer::x11cap;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d) << "no X display";
    x11cap::Extensions const ext = x11cap::query_extensions(d);
    ASSERT_TRUE(ext.damage);
    Window const root = DefaultRootWindow(d);
    // Unmanaged, so that they are on the screen (and drawn into) at once.
    XSetWindowAttributes a {};
    a.override_redirect = True;
    auto const window = [&](int x) {
        return XCreateWindow(d, root, x, 0, 64, 64, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect, &a);
    };
    Window const drawn = window(0);
    Window const other = window(70);
    XMapWindow(d, drawn);
    XMapWindow(d, other);
    XSync(d, False);
    Damage const damage = XDamageCreate(d, drawn, XDamageReportNonEmpty);
    Damage const otherDamage = XDamageCreate(d, other, XDamageReportNonEmpty);
    XSync(d, False);
    // Mapping may have reported the windows already: start from none queued.
    XEvent ev;
    XDamageSubtract(d, damage, None, None);
    XDamageSubtract(d, otherDamage, None, None);
    XSync(d, False);
    while (XPending(d))
        XNextEvent(d, &ev);
    EXPECT_FALSE(x11cap::redraw_queued(d, ext.damage_event, drawn));

    // Another client draws into the other window, then into ours.
    Display* painter = XOpenDisplay(nullptr);
    ASSERT_TRUE(painter);
    GC const gc = XCreateGC(painter, other, 0, nullptr);
    XSetForeground(painter, gc, 0xffffff);
    XFillRectangle(painter, other, gc, 0, 0, 32, 32);
    XSync(painter, False);
    XSync(d, False);
    EXPECT_FALSE(x11cap::redraw_queued(d, ext.damage_event, drawn)) << "a redraw of another window";
    XFillRectangle(painter, drawn, gc, 0, 0, 32, 32);
    XSync(painter, False);
    XSync(d, False);
    EXPECT_TRUE(x11cap::redraw_queued(d, ext.damage_event, drawn));
    EXPECT_TRUE(x11cap::redraw_queued(d, ext.damage_event, drawn)) << "the notice stays queued";

    // Both notices are still there, ours where the capture's next round reads it.
    int ours = 0;
    int theirs = 0;
    while (XPending(d)) {
        XNextEvent(d, &ev);
        if (ev.type == ext.damage_event + XDamageNotify) {
            Drawable const of = reinterpret_cast<XDamageNotifyEvent&>(ev).drawable;
            ours += of == drawn ? 1 : 0;
            theirs += of == other ? 1 : 0;
        }
    }
    EXPECT_EQ(ours, 1);
    EXPECT_EQ(theirs, 1);
    EXPECT_FALSE(x11cap::redraw_queued(d, ext.damage_event, drawn));

    XFreeGC(painter, gc);
    XCloseDisplay(painter);
    XDamageDestroy(d, damage);
    XDamageDestroy(d, otherDamage);
    XCloseDisplay(d);
}
