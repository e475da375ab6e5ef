// Screen-area capture ("dxgidup") of the Linux layer against real X clients
// under Xvfb and openbox.
#include <gtest/gtest.h>

#include "capture_test_client.h"

#include "platform/backend_registry.h"
#include "platform/capture_logic.h"
#include "platform/linux/capture_exclusion.h"
#include "platform/platform.h"

#include <X11/extensions/Xfixes.h>

#include <cstdlib>

using namespace capture_test;
using korvel::CaptureOptions;
using korvel::CaptureTarget;
namespace cap = korvel::platform::capture;
namespace ll = korvel::platform::linux_layer;

namespace {

void warp_pointer(int x, int y)
{
    Display* d = XOpenDisplay(nullptr);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XSync(d, False);
    XCloseDisplay(d);
}

// The pixel the client area at (x, y) must show: the window's pixel, or
// `over` where another window's rectangle (client coordinates) lies on it.
struct Cover {
    ScreenRect r;
    std::uint32_t rgb;
};
int area_mismatches(Captured const& c, TestWindow& w, std::vector<Cover> const& covers, int report = 0)
{
    int bad = 0;
    for (int y = 0; y < c.frame.height; ++y)
        for (int x = 0; x < c.frame.width; ++x) {
            std::uint32_t want = w.expected(x, y);
            for (auto const& cv : covers)
                if (x >= cv.r.x && x < cv.r.x + cv.r.w && y >= cv.r.y && y < cv.r.y + cv.r.h)
                    want = cv.rgb;
            if (c.at(x, y) != (0xff000000u | want)) {
                if (bad < report)
                    std::fprintf(stderr, "  (%d,%d) got %08x want %08x\n", x, y, c.at(x, y), 0xff000000u | want);
                ++bad;
            }
        }
    return bad;
}

auto showing(TestWindow& w, int width, int height, std::vector<Cover> covers = {})
{
    return [&w, width, height, covers](std::vector<Captured> const& frames) {
        return !frames.empty() && frames.back().frame.width == width && frames.back().frame.height == height &&
               area_mismatches(frames.back(), w, covers) == 0;
    };
}

class DupCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_display())
            FAIL() << "no X display";
        source = make_source("dxgidup");
        ASSERT_TRUE(source);
        warp_pointer(1919, 1079);
    }
    void TearDown() override
    {
        if (source)
            source->stop();
        for (auto id : ll::capture_excluded_windows())
            ll::set_capture_excluded(id, false);
    }
    CaptureOptions options(std::int64_t repeat_us = 0, bool cursor = false)
    {
        CaptureOptions o;
        o.client_only = true;
        o.repeat_us = repeat_us;
        o.capture_cursor = cursor;
        return o;
    }
    FrameSink sink; // outlives the source
    std::unique_ptr<korvel::CaptureSource> source;
};

} // namespace

TEST_F(DupCapture, StartRefusesWhatIsNoWindow)
{
    TestWindow w({.override_redirect = true});
    ASSERT_TRUE(w.ok() && w.wait_drawn());
    struct Case {
        char const* what;
        std::uint8_t kind;
        std::string id;
    };
    Case const cases[] = {
        {"kind 1", 1, w.id_hex()}, {"empty id", 0, ""}, {"id 0", 0, "0"}, {"no such window", 0, "1fffff0"},
    };
    for (auto const& c : cases) {
        CaptureTarget t;
        t.kind = c.kind;
        t.id = c.id;
        EXPECT_FALSE(source->start(t, sink.callbacks(), options())) << c.what;
        EXPECT_EQ(source->last_error(), "") << c.what;
    }
    EXPECT_EQ(sink.count(), 0u);
    EXPECT_TRUE(sink.closed().empty());
}

TEST_F(DupCapture, ScreenAreaIsCapturedPixelExactWithEvenSides)
{
    TestWindow game({.x = 150, .y = 120, .w = 323, .h = 241, .override_redirect = true, .seed = 1});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    CaptureTarget t = target_of(game);
    t.id += "-anything";
    ASSERT_TRUE(source->start(t, sink.callbacks(), options()));
    ASSERT_TRUE(sink.wait(showing(game, 322, 240))) << area_mismatches(sink.last(), game, {}, 5);
    Captured const first = sink.last();
    EXPECT_EQ(first.frame.x, 0);
    EXPECT_EQ(first.frame.y, 0);
    EXPECT_EQ(first.frame.data_width, 323);
    EXPECT_EQ(first.frame.data_height, 241);
    EXPECT_EQ(first.frame.format, korvel::kFrameFormatBgra8);
    EXPECT_EQ(first.frame.storage, korvel::kFrameStorageMemory);
    EXPECT_NE(first.thread, std::this_thread::get_id());

    game.set_seed(8);
    ASSERT_TRUE(sink.wait(showing(game, 322, 240))) << area_mismatches(sink.last(), game, {}, 5);
    EXPECT_GT(sink.last().frame.time_us, first.frame.time_us);
}

TEST_F(DupCapture, DecoratedWindowGivesItsClientArea)
{
    TestWindow game({.x = 200, .y = 200, .w = 300, .h = 200, .override_redirect = false, .seed = 2});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    ASSERT_TRUE(game.wait_reparented());
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), options()));
    ASSERT_TRUE(sink.wait(showing(game, 300, 200))) << area_mismatches(sink.last(), game, {}, 5);
}

TEST_F(DupCapture, ExcludedWindowsAreLeftOutOthersStay)
{
    TestWindow game({.x = 100, .y = 100, .w = 400, .h = 300, .override_redirect = false, .seed = 3});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    ASSERT_TRUE(game.wait_reparented());
    // The badge: unmanaged, excluded by its own id.
    TestWindow badge({.x = 120, .y = 130, .w = 90, .h = 40, .override_redirect = true, .solid = 0xff0000});
    // A status bar the window manager framed: excluded by its client id.
    TestWindow bar({.x = 260, .y = 300, .w = 120, .h = 50, .override_redirect = false, .solid = 0xffff00});
    // Another program's window: it is on the screen, so it is in the picture.
    TestWindow other({.x = 420, .y = 150, .w = 60, .h = 60, .override_redirect = true, .solid = 0x00ff00});
    ASSERT_TRUE(badge.ok() && badge.wait_drawn());
    ASSERT_TRUE(bar.ok() && bar.wait_drawn());
    ASSERT_TRUE(other.ok() && other.wait_drawn());
    ASSERT_TRUE(bar.wait_reparented());
    ll::set_capture_excluded(std::uint32_t(badge.id()), true);
    ll::set_capture_excluded(std::uint32_t(bar.id()), true);
    badge.raise();
    other.raise();

    ScreenRect const g = game.client_on_screen();
    ScreenRect const o = other.client_on_screen();
    std::vector<Cover> const covers = {{{o.x - g.x, o.y - g.y, o.w, o.h}, 0x00ff00}};
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), options()));
    ASSERT_TRUE(sink.wait(showing(game, 400, 300, covers)))
        << sink.count() << " frames, last " << sink.last().frame.width << "x" << sink.last().frame.height << ", "
        << area_mismatches(sink.last(), game, covers, 5) << " wrong pixels";

    // The game redraws under the badge: the picture follows, though the
    // screen there does not change.
    game.set_seed(4);
    ASSERT_TRUE(sink.wait(showing(game, 400, 300, covers))) << area_mismatches(sink.last(), game, covers, 5);

    // Taken out of the table, the badge shows again.
    ll::set_capture_excluded(std::uint32_t(badge.id()), false);
    ScreenRect const b = badge.client_on_screen();
    std::vector<Cover> with_badge = covers;
    with_badge.push_back({{b.x - g.x, b.y - g.y, b.w, b.h}, 0xff0000});
    ASSERT_TRUE(sink.wait(showing(game, 400, 300, with_badge))) << area_mismatches(sink.last(), game, with_badge, 5);

    // And so does the framed bar, which lay over the game all along.
    ll::set_capture_excluded(std::uint32_t(bar.id()), false);
    ScreenRect const r = bar.client_on_screen();
    ASSERT_TRUE(sink.wait([&](auto const& f) {
        return !f.empty() && f.back().at(r.x - g.x + r.w / 2, r.y - g.y + r.h / 2) == 0xffffff00u;
    }));
}

TEST_F(DupCapture, StillScreenRepeatsTheLastPicture)
{
    TestWindow game({.x = 300, .y = 300, .w = 200, .h = 100, .override_redirect = true, .seed = 5});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), options(40000)));
    ASSERT_TRUE(sink.wait(showing(game, 200, 100)));
    ASSERT_TRUE(sink.wait_count(sink.count() + 8, 20000));
    auto const frames = sink.frames();
    // The rule, not the machine's speed: never sooner than 40 ms after the
    // previous picture, always the same picture, each with a new time.
    for (std::size_t i = frames.size() - 7; i < frames.size(); ++i) {
        EXPECT_GE(frames[i].frame.time_us - frames[i - 1].frame.time_us, 40000) << i;
        EXPECT_EQ(frames[i].pixels, frames[i - 1].pixels) << i;
    }

    // Without a repeat interval a still screen gives nothing more.
    source->stop();
    FrameSink once;
    ASSERT_TRUE(source->start(target_of(game), once.callbacks(), options(0)));
    ASSERT_TRUE(once.wait(showing(game, 200, 100)));
    // The end of the first capture's redirection makes every window redraw once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t const n = once.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(once.count(), n);
}

TEST_F(DupCapture, PointerOnlyWhenAsked)
{
    TestWindow game({.x = 400, .y = 400, .w = 200, .h = 200, .override_redirect = true, .solid = 0x203040});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    warp_pointer(500, 500);
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), options(40000, false)));
    ASSERT_TRUE(sink.wait(showing(game, 200, 200)));

    // The pointer picture the server shows, drawn as the capture must draw it.
    Display* d = XOpenDisplay(nullptr);
    XFixesCursorImage* cursor = XFixesGetCursorImage(d);
    ASSERT_TRUE(cursor);
    cap::PointerImage const image = cap::pointer_from_argb(cursor->pixels, cursor->width, cursor->height);
    int const px = cursor->x - cursor->xhot - 400, py = cursor->y - cursor->yhot - 400;
    XFree(cursor);
    XCloseDisplay(d);
    std::vector<std::uint8_t> expected(200 * 200 * 4);
    for (std::size_t i = 0; i < expected.size(); i += 4) {
        expected[i] = 0x40;
        expected[i + 1] = 0x30;
        expected[i + 2] = 0x20;
        expected[i + 3] = 0xff;
    }
    cap::PointerOverlay overlay;
    overlay.draw(expected.data(), 200 * 4, 200, 200, image, px, py);
    ASSERT_TRUE(overlay.drawn());
    auto with_pointer = [&](std::vector<Captured> const& frames) {
        if (frames.empty() || frames.back().frame.width != 200)
            return false;
        for (int i = 0; i < 200 * 200; ++i) {
            std::uint8_t const* e = &expected[std::size_t(i) * 4];
            std::uint32_t const want = (std::uint32_t(e[3]) << 24) | (e[2] << 16) | (e[1] << 8) | e[0];
            if (frames.back().pixels[std::size_t(i)] != want)
                return false;
        }
        return true;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(with_pointer(sink.frames()));

    source->set_capture_cursor(true);
    ASSERT_TRUE(sink.wait(with_pointer)) << "the pointer was not drawn exactly";

    // Switched off again, the next picture is clean.
    source->set_capture_cursor(false);
    ASSERT_TRUE(sink.wait(showing(game, 200, 200)));
}

TEST_F(DupCapture, FollowsResizeMoveAndTheScreenEdge)
{
    TestWindow game({.x = 100, .y = 100, .w = 320, .h = 240, .override_redirect = true, .seed = 6});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), options()));
    ASSERT_TRUE(sink.wait(showing(game, 320, 240)));
    game.resize(401, 301);
    ASSERT_TRUE(sink.wait(showing(game, 400, 300)));
    // Partly beyond the right edge: cut at the edge (1920 - 1800 = 120).
    game.move(1800, 100);
    ASSERT_TRUE(sink.wait([](auto const& f) { return !f.empty() && f.back().frame.width == 120; }));
    EXPECT_EQ(sink.last().frame.height, 300);
    EXPECT_EQ(area_mismatches(sink.last(), game, {}), 0);
    // Less than 16 pixels left on the screen: nothing is delivered.
    game.move(1910, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sink.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink.count(), 0u);
}

TEST_F(DupCapture, GoneOrMinimisedGameDeliversNothingAndDoesNotEnd)
{
    TestWindow game({.x = 200, .y = 200, .w = 200, .h = 150, .override_redirect = false, .seed = 7});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    ASSERT_TRUE(game.wait_reparented());
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), options(40000)));
    ASSERT_TRUE(sink.wait(showing(game, 200, 150)));

    Display* d = XOpenDisplay(nullptr);
    XIconifyWindow(d, game.id(), DefaultScreen(d));
    XSync(d, False);
    XCloseDisplay(d);
    ASSERT_TRUE(game.wait_unmapped());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sink.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink.count(), 0u) << "frames of a minimised window";

    game.destroy();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink.count(), 0u);
    EXPECT_TRUE(sink.closed().empty());
}

TEST_F(DupCapture, ScreenChangeReopensTheCapture)
{
    if (std::system("command -v xrandr > /dev/null") != 0)
        FAIL() << "xrandr is missing";
    TestWindow game({.x = 1100, .y = 100, .w = 320, .h = 240, .override_redirect = true, .seed = 9});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), options(40000)));
    ASSERT_TRUE(sink.wait(showing(game, 320, 240)));

    char const* out = "$(xrandr | awk '/ connected/{print $1; exit}')";
    std::string const setup = std::string("xrandr --newmode korvel-test-1280x720 74.25 1280 1390 1430 1650 720 725 730 "
                                          "750 2>/dev/null; xrandr --addmode ") +
                              out + " korvel-test-1280x720 && xrandr --output " + out +
                              " --mode korvel-test-1280x720";
    std::string const restore = std::string("xrandr --output ") + out + " --mode 1920x1080; xrandr --delmode " + out +
                                " korvel-test-1280x720; xrandr --rmmode korvel-test-1280x720";
    if (std::system(setup.c_str()) != 0) {
        std::system(restore.c_str());
        FAIL() << "the X server cannot change its mode";
    }
    // The screen is now 1280 wide: the reopened capture cuts the game at 180.
    bool const cut = sink.wait([](auto const& f) { return !f.empty() && f.back().frame.width == 180; });
    std::system(restore.c_str());
    ASSERT_TRUE(cut) << "last width " << sink.last().frame.width;
    EXPECT_EQ(area_mismatches(sink.last(), game, {}), 0);
    ASSERT_TRUE(sink.wait(showing(game, 320, 240)));
    EXPECT_TRUE(sink.closed().empty());
}

TEST_F(DupCapture, StopEndsCallbacksAndStartWorksAgain)
{
    TestWindow game({.x = 100, .y = 500, .w = 160, .h = 120, .override_redirect = true, .seed = 10});
    ASSERT_TRUE(game.ok() && game.wait_drawn());
    ASSERT_TRUE(source->start(target_of(game), sink.callbacks(), options(40000)));
    ASSERT_TRUE(sink.wait_count(2));
    source->stop();
    sink.mark_stopped();
    game.set_seed(11);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sink.late(), 0);
    EXPECT_TRUE(sink.closed().empty());
    source->stop();

    FrameSink again;
    ASSERT_TRUE(source->start(target_of(game), again.callbacks(), options()));
    ASSERT_TRUE(again.wait(showing(game, 160, 120)));
    source.reset(); // destruction stops it too
    again.mark_stopped();
    game.set_seed(12);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(again.late(), 0);
}
