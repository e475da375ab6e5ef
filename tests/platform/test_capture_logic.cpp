#include "platform/capture_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

using namespace korvel::platform::capture;
using korvel::platform::DisplayInfo;

TEST(CaptureLogic, TargetIds)
{
    struct Case {
        char const* id;
        std::uint64_t value;
    };
    Case const cases[] = {
        {"1a2b", 0x1a2b},
        {"00400a", 0x400a},
        {"DEADbeef", 0xdeadbeef},
        {"3e00007 (Game)", 0x3e00007}, // trailing text is ignored
        {"12g4", 0x12},
        {"", 0},
        {"0", 0},
        {"zz", 0},
        {" 1a", 0}, // no leading digit
        {"ffffffffffffffff", 0xffffffffffffffffull},
        {"10000000000000000", 0}, // does not fit in 64 bits
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_target_id(c.id), c.value) << c.id;
}

TEST(CaptureLogic, StepErrors)
{
    EXPECT_EQ(step_error("CreateForWindow", true, 0x80070057ul), "CreateForWindow failed (0x80070057)");
    EXPECT_EQ(step_error("StartCapture", true, 0x5ul), "StartCapture failed (0x00000005)");
    EXPECT_EQ(step_error("window handle"), "window handle failed");
    EXPECT_EQ(step_error(kTestFailStep), "test switch KORVEL_TEST_WGC_FAIL failed");
    std::string const long_step(400, 's');
    EXPECT_EQ(step_error(long_step.c_str(), true, 1).size(), kMaxErrorLength);
}

TEST(CaptureLogic, BufferCountAndTestSwitch)
{
    struct Case {
        char const* value;
        int buffers;
    };
    Case const cases[] = {
        {nullptr, 2}, {"", 2},   {"1", 1},  {"8", 8},    {"5", 5},     {"9", 2},  {"0", 2},
        {"-3", 2},    {"x", 2},  {"4x", 2}, {"3 ", 3},   {"+6", 6},    {"99999999999999999999", 2},
    };
    for (auto const& c : cases)
        EXPECT_EQ(wgc_buffer_count(c.value), c.buffers) << (c.value ? c.value : "(absent)");

    EXPECT_TRUE(wgc_test_fail(""));
    EXPECT_TRUE(wgc_test_fail("0"));
    EXPECT_FALSE(wgc_test_fail(nullptr));
}

TEST(CaptureLogic, WindowContentRect)
{
    struct Case {
        char const* what;
        bool client_only, bounds_ok;
        int frame_x, frame_y, client_x, client_y, client_w, client_h;
        Rect expect;
    };
    // A 1000x800 picture whose top-left corner is at (100, 50) on the screen.
    Case const cases[] = {
        {"decorated", true, true, 100, 50, 108, 80, 984, 712, {8, 30, 984, 712}},
        {"whole window asked", false, true, 100, 50, 108, 80, 984, 712, {0, 0, 1000, 800}},
        {"geometry unreadable", true, false, 100, 50, 108, 80, 984, 712, {0, 0, 1000, 800}},
        {"client left of the picture", true, true, 100, 50, 90, 80, 984, 712, {0, 0, 1000, 800}},
        {"client above the picture", true, true, 100, 50, 108, 40, 984, 712, {0, 0, 1000, 800}},
        {"no client area", true, true, 100, 50, 108, 80, 0, 712, {0, 0, 1000, 800}},
        {"client larger than the picture", true, true, 100, 50, 108, 80, 2000, 2000, {8, 30, 992, 770}},
        {"client corner beyond the picture", true, true, 100, 50, 1100, 80, 10, 10, {0, 0, 1000, 800}},
        {"undecorated", true, true, 100, 50, 100, 50, 1000, 800, {0, 0, 1000, 800}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(window_content_rect(1000, 800, c.client_only, c.bounds_ok, c.frame_x, c.frame_y, c.client_x,
                                      c.client_y, c.client_w, c.client_h),
                  c.expect)
            << c.what;

    // After a resize the rectangle may name more than the picture holds.
    EXPECT_EQ(clip_to_picture({8, 30, 1200, 900}, 1000, 800), (Rect {8, 30, 992, 770}));
    EXPECT_EQ(clip_to_picture({8, 30, 100, 100}, 1000, 800), (Rect {8, 30, 100, 100}));
    EXPECT_TRUE(clip_to_picture({1200, 30, 100, 100}, 1000, 800).empty());
}

TEST(CaptureLogic, ScreenAreaRectAndEvenSizes)
{
    Rect const output {0, 0, 1920, 1080};
    Rect const second {1920, 0, 1280, 1024};
    struct Case {
        char const* what;
        int x, y, w, h;
        Rect const* out;
        bool deliver;
        Rect expect;
    };
    Case const cases[] = {
        {"inside", 100, 200, 800, 600, &output, true, {100, 200, 800, 600}},
        {"odd width 801", 100, 200, 801, 600, &output, true, {100, 200, 800, 600}},
        {"odd both", 0, 0, 17, 33, &output, true, {0, 0, 16, 32}},
        {"partly left of the output", -300, 10, 800, 600, &output, true, {0, 10, 500, 600}},
        {"partly right of the output", 1800, 10, 800, 600, &output, true, {1800, 10, 120, 600}},
        {"15 pixels left on the output", 1905, 10, 800, 600, &output, false, {}},
        {"16 pixels left on the output", 1904, 10, 800, 600, &output, true, {1904, 10, 16, 600}},
        {"too small", 10, 10, 15, 600, &output, false, {}},
        {"second monitor", 2000, 100, 640, 481, &second, true, {80, 100, 640, 480}},
        {"outside the output", 5000, 100, 640, 480, &output, false, {}},
    };
    for (auto const& c : cases) {
        Rect got;
        bool const ok = deliverable(client_on_output(c.x, c.y, c.w, c.h, *c.out), &got);
        EXPECT_EQ(ok, c.deliver) << c.what;
        if (ok && c.deliver) {
            EXPECT_EQ(got, c.expect) << c.what;
        }
    }
}

TEST(CaptureLogic, RepeatRule)
{
    EXPECT_FALSE(repeat_due(0, 1000, 900000));      // never with 0
    EXPECT_FALSE(repeat_due(-5, 1000, 900000));     // nor below
    EXPECT_FALSE(repeat_due(40000, 0, 900000));     // no picture yet
    EXPECT_FALSE(repeat_due(40000, 100000, 139999));
    EXPECT_TRUE(repeat_due(40000, 100000, 140000));
    EXPECT_TRUE(repeat_due(40000, 100000, 400000));

    EXPECT_EQ(next_wait_us(0, 100000, 120000), kAcquireTimeoutUs);
    EXPECT_EQ(next_wait_us(40000, 0, 120000), kAcquireTimeoutUs);
    EXPECT_EQ(next_wait_us(40000, 100000, 120000), 20000);
    EXPECT_EQ(next_wait_us(40000, 100000, 180000), 0);
    EXPECT_EQ(next_wait_us(400000, 100000, 120000), kAcquireTimeoutUs);

    EXPECT_EQ(min_picture_interval_us(60), 15000);
    EXPECT_EQ(min_picture_interval_us(0), 15000); // unknown: 60 Hz
    EXPECT_EQ(min_picture_interval_us(144), 6250);
    EXPECT_EQ(min_picture_interval_us(30), 30000);
}

namespace {

// A screen capture whose passes are scripted; time advances only by the
// loop's waits and sleeps.
class ScriptedDriver : public DuplicationDriver {
public:
    std::deque<Pass> script;       // passes to return; when empty: `rest`
    Pass rest = Pass::Failed;
    bool reopen_result = true;
    bool open_result = true;
    bool opened = true;
    std::atomic<bool>* running = nullptr;
    std::size_t stop_after = 0;    // clear `running` after this many passes (0 = never)
    std::int64_t clock = 1000;
    std::vector<std::int64_t> delivered;
    int reopens = 0, releases = 0, passes = 0;

    bool open() override
    {
        opened = open_result;
        return opened;
    }
    bool is_open() const override { return opened; }
    Pass next(std::int64_t wait_us) override
    {
        ++passes;
        if (stop_after && std::size_t(passes) >= stop_after)
            running->store(false);
        Pass p = rest;
        if (!script.empty()) {
            p = script.front();
            script.pop_front();
        }
        clock += (p == Pass::Timeout) ? wait_us : 1000;
        return p;
    }
    void deliver(std::int64_t t) override { delivered.push_back(t); }
    void release() override
    {
        ++releases;
        opened = false;
    }
    bool reopen() override
    {
        ++reopens;
        opened = reopen_result;
        return opened;
    }
    void sleep_us(std::int64_t us) override { clock += us; }
    std::int64_t now_us() override { return clock; }
};

} // namespace

TEST(CaptureLogic, LoopGivesUpAfterMoreThanFiftyFailures)
{
    using Pass = DuplicationDriver::Pass;
    struct Case {
        char const* what;
        bool reopen_ok;
        std::vector<Pass> before;
        int expected_failures; // passes that fail before the end
    };
    Case const cases[] = {
        // The duplication reopens fine every time but never yields a picture:
        // the count is not reset by the reopens, so it ends.
        {"reopen succeeds, no picture", true, {}, 51},
        {"reopen fails", false, {}, 51},
        // A picture in between resets the count.
        {"picture resets", true, {Pass::Failed, Pass::Failed, Pass::Picture}, 51},
    };
    for (auto const& c : cases) {
        std::atomic<bool> running {true};
        ScriptedDriver d;
        d.running = &running;
        d.reopen_result = c.reopen_ok;
        d.script.assign(c.before.begin(), c.before.end());
        d.rest = Pass::Failed;
        EXPECT_TRUE(run_duplication_loop(d, running, 40000)) << c.what;
        int const failed_before = int(std::count(c.before.begin(), c.before.end(), Pass::Failed));
        // 51 failures in a row end it: 50 reopens after the last reset.
        EXPECT_EQ(d.releases, failed_before + 50) << c.what;
        EXPECT_EQ(d.reopens, failed_before + 50) << c.what;
    }
}

TEST(CaptureLogic, LoopGivesUpAtOnceWhenTheDisplayIsLost)
{
    using Pass = DuplicationDriver::Pass;
    std::atomic<bool> running {true};
    ScriptedDriver d;
    d.running = &running;
    d.script = {Pass::Picture, Pass::Failed, Pass::Lost};
    d.rest = Pass::Picture;
    EXPECT_TRUE(run_duplication_loop(d, running, 0));
    EXPECT_EQ(d.passes, 3);
    EXPECT_EQ(d.reopens, 1); // only for the ordinary failure
}

TEST(CaptureLogic, CaptureThreadReportsItsOpenAndOnlyAnEndOfItsOwn)
{
    using Pass = DuplicationDriver::Pass;
    struct Case {
        char const* what;
        bool driver;      // make_driver gives one
        bool opens;
        Pass rest;        // every pass after the open
        bool started;     // what start_duplication_thread returns
        bool closed;      // `closed` called (once, with kDuplicationLost)
    };
    Case const cases[] = {
        {"no driver", false, true, Pass::Picture, false, false},
        {"open fails", true, false, Pass::Picture, false, false},
        {"stopped by its owner", true, true, Pass::Picture, true, false},
        {"display lost", true, true, Pass::Lost, true, true},
    };
    for (auto const& c : cases) {
        std::atomic<bool> running {false};
        std::thread thread;
        std::mutex m;
        std::vector<std::string> ends;
        bool const started = start_duplication_thread(
            thread, running, 0,
            [&]() -> std::unique_ptr<DuplicationDriver> {
                if (!c.driver)
                    return nullptr;
                auto d = std::make_unique<ScriptedDriver>();
                d->open_result = c.opens;
                d->opened = false;
                d->rest = c.rest;
                return d;
            },
            [&](std::string const& why) {
                std::lock_guard lock(m);
                ends.push_back(why);
            });
        EXPECT_EQ(started, c.started) << c.what;
        if (c.closed) {
            // The thread ends by itself; its report comes before it does.
            thread.join();
        } else {
            running.store(false);
            thread.join();
        }
        std::lock_guard lock(m);
        if (c.closed) {
            ASSERT_EQ(ends.size(), 1u) << c.what;
            EXPECT_EQ(ends[0], kDuplicationLost) << c.what;
        } else {
            EXPECT_TRUE(ends.empty()) << c.what;
        }
    }
}

TEST(CaptureLogic, LoopStopsWithoutGivingUp)
{
    using Pass = DuplicationDriver::Pass;
    std::atomic<bool> running {true};
    ScriptedDriver d;
    d.running = &running;
    d.rest = Pass::Failed;
    d.stop_after = 3; // a failure seen just as the owner stops
    EXPECT_FALSE(run_duplication_loop(d, running, 0));
    EXPECT_LE(d.passes, 3);
}

TEST(CaptureLogic, LoopRepeatsTheLastPictureOnAStillScreen)
{
    using Pass = DuplicationDriver::Pass;
    std::atomic<bool> running {true};
    ScriptedDriver d;
    d.running = &running;
    d.script = {Pass::Timeout, Pass::Picture};
    for (int i = 0; i < 40; ++i)
        d.script.push_back(Pass::Timeout);
    d.rest = Pass::Timeout;
    d.stop_after = 42;
    run_duplication_loop(d, running, 40000);
    // Nothing is repeated before the first picture; then every 40 ms.
    ASSERT_GE(d.delivered.size(), 10u);
    for (std::size_t i = 1; i < d.delivered.size(); ++i)
        EXPECT_EQ(d.delivered[i] - d.delivered[i - 1], 40000) << i;

    // Without a repeat interval a still screen gives nothing more.
    std::atomic<bool> running2 {true};
    ScriptedDriver still;
    still.running = &running2;
    still.script = {Pass::Picture};
    still.rest = Pass::Timeout;
    still.stop_after = 20;
    run_duplication_loop(still, running2, 0);
    EXPECT_EQ(still.delivered.size(), 1u);
}

TEST(CaptureLogic, MonochromePointer)
{
    // 8x2 picture: AND mask rows then XOR mask rows, pitch 1.
    PointerShapeInfo info {kPointerMonochrome, 8, 4, 1, 0, 0};
    std::uint8_t const masks[] = {
        0b00110000, 0b11110000, // AND rows
        0b01010000, 0b00001111, // XOR rows
    };
    PointerImage img;
    ASSERT_TRUE(pointer_shape_to_bgra(info, masks, sizeof masks, &img));
    ASSERT_EQ(img.width, 8);
    ASSERT_EQ(img.height, 2);
    auto px = [&](int x, int y) {
        std::uint8_t const* p = &img.bgra[(y * 8 + x) * 4];
        return std::vector<int> {p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0), (std::vector<int> {0, 0, 0, 255}));       // AND 0 XOR 0: black
    EXPECT_EQ(px(1, 0), (std::vector<int> {255, 255, 255, 255})); // AND 0 XOR 1: white
    EXPECT_EQ(px(2, 0), (std::vector<int> {0, 0, 0, 0}));         // AND 1 XOR 0: transparent
    EXPECT_EQ(px(3, 0), (std::vector<int> {255, 255, 255, 150})); // AND 1 XOR 1: inversion
    EXPECT_EQ(px(4, 1), (std::vector<int> {255, 255, 255, 255}));
    EXPECT_EQ(px(0, 1), (std::vector<int> {0, 0, 0, 0}));

    struct Bad {
        char const* what;
        PointerShapeInfo info;
        std::size_t size;
    };
    Bad const bad[] = {
        {"height 1", {kPointerMonochrome, 8, 1, 1, 0, 0}, 4},
        {"buffer too small", {kPointerMonochrome, 8, 4, 1, 0, 0}, 3},
        {"pitch below the width", {kPointerMonochrome, 16, 4, 1, 0, 0}, 4},
        {"no width", {kPointerMonochrome, 0, 4, 1, 0, 0}, 4},
    };
    for (auto const& b : bad)
        EXPECT_FALSE(pointer_shape_to_bgra(b.info, masks, b.size, &img)) << b.what;
}

TEST(CaptureLogic, ColourAndMaskedColourPointers)
{
    // 2x2 pixels, pitch 12 (4 bytes of padding per row).
    std::vector<std::uint8_t> rows = {
        10, 20, 30, 40,   50, 60, 70, 255,  9, 9, 9, 9,
        0,  0,  0,  0,    1,  2,  3,  0,    9, 9, 9, 9,
    };
    PointerImage colour;
    ASSERT_TRUE(pointer_shape_to_bgra({kPointerColor, 2, 2, 12, 0, 0}, rows.data(), rows.size(), &colour));
    EXPECT_EQ(colour.bgra, (std::vector<std::uint8_t> {10, 20, 30, 40, 50, 60, 70, 255, 0, 0, 0, 0, 1, 2, 3, 0}));

    // Masked colour: a mask byte of 0 is an opaque pixel; a set mask keeps a
    // pixel only where it has colour.
    std::vector<std::uint8_t> masked = {
        10, 20, 30, 0,    50, 60, 70, 255,  9, 9, 9, 9,
        0,  0,  0,  255,  1,  2,  3,  0,    9, 9, 9, 9,
    };
    PointerImage m;
    ASSERT_TRUE(pointer_shape_to_bgra({kPointerMaskedColor, 2, 2, 12, 0, 0}, masked.data(), masked.size(), &m));
    EXPECT_EQ(m.bgra, (std::vector<std::uint8_t> {10, 20, 30, 255, 50, 60, 70, 255, 0, 0, 0, 0, 1, 2, 3, 255}));

    // Same size checks for both.
    for (std::uint32_t type : {std::uint32_t(kPointerColor), std::uint32_t(kPointerMaskedColor), 7u}) {
        EXPECT_FALSE(pointer_shape_to_bgra({type, 2, 2, 7, 0, 0}, rows.data(), rows.size(), &m)) << type;
        EXPECT_FALSE(pointer_shape_to_bgra({type, 2, 2, 12, 0, 0}, rows.data(), 23, &m)) << type;
        EXPECT_TRUE(pointer_shape_to_bgra({type, 2, 2, 12, 0, 0}, rows.data(), 24, &m)) << type;
    }

    premultiply(&colour);
    EXPECT_EQ(colour.bgra[0], std::uint8_t((10 * 40 + 127) / 255));
    EXPECT_EQ(colour.bgra[4], 50);
    EXPECT_EQ(colour.bgra[12], 0);
}

TEST(CaptureLogic, XCursorImage)
{
    // Bits above the low 32 are no colour (unsigned long is 64 bits wide here).
    unsigned long const px[] = {0x80402010ul, 0xff0000fful,
                                static_cast<unsigned long>(0xdeadbeef00000000ull) | 0x01020304ul};
    PointerImage img = pointer_from_argb(px, 3, 1);
    EXPECT_EQ(img.bgra, (std::vector<std::uint8_t> {0x10, 0x20, 0x40, 0x80, 0xff, 0, 0, 0xff, 4, 3, 2, 1}));
    EXPECT_TRUE(pointer_from_argb(nullptr, 3, 1).empty());
}

TEST(CaptureLogic, PointerRect)
{
    EXPECT_EQ(pointer_rect(10, 20, 32, 32, 100, 100), (Rect {10, 20, 32, 32}));
    EXPECT_EQ(pointer_rect(-5, -6, 32, 32, 100, 100), (Rect {0, 0, 27, 26}));
    EXPECT_EQ(pointer_rect(90, 95, 32, 32, 100, 100), (Rect {90, 95, 10, 5}));
    EXPECT_TRUE(pointer_rect(100, 10, 32, 32, 100, 100).empty());
    EXPECT_TRUE(pointer_rect(-32, 10, 32, 32, 100, 100).empty());
}

TEST(CaptureLogic, PointerDrawBackupAndRestore)
{
    int const w = 6, h = 5, stride = w * 4 + 8;
    std::vector<std::uint8_t> surface(std::size_t(stride) * h);
    for (std::size_t i = 0; i < surface.size(); ++i)
        surface[i] = std::uint8_t(i * 7 + 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            surface[std::size_t(y) * stride + x * 4 + 3] = 255;
    auto const original = surface;

    // A 3x3 pointer: opaque red centre, half-transparent grey ring, clear corners.
    PointerImage p;
    p.width = p.height = 3;
    p.bgra.assign(3 * 3 * 4, 0);
    for (int i : {1, 3, 5, 7}) {
        p.bgra[i * 4 + 0] = p.bgra[i * 4 + 1] = p.bgra[i * 4 + 2] = 64;
        p.bgra[i * 4 + 3] = 128;
    }
    p.bgra[4 * 4 + 2] = 255;
    p.bgra[4 * 4 + 3] = 255;

    PointerOverlay overlay;
    overlay.draw(surface.data(), stride, w, h, p, 4, -1); // partly off the surface
    ASSERT_TRUE(overlay.drawn());
    EXPECT_EQ(overlay.rect(), (Rect {4, 0, 2, 2}));
    // The centre (5, 0) is opaque red; the corner (4, 1) clear; (5, 1) blended.
    std::uint8_t const* centre = &surface[5 * 4];
    EXPECT_EQ((std::vector<int> {centre[0], centre[1], centre[2], centre[3]}), (std::vector<int> {0, 0, 255, 255}));
    EXPECT_EQ(surface[std::size_t(stride) + 4 * 4], original[std::size_t(stride) + 4 * 4]);
    std::uint8_t const* ring = &surface[std::size_t(stride) + 5 * 4];
    std::uint8_t const* under = &original[std::size_t(stride) + 5 * 4];
    EXPECT_EQ(ring[0], std::uint8_t(64 + (under[0] * 127 + 127) / 255));
    // Pixels outside the pointer and the row padding are untouched.
    EXPECT_EQ(surface[3 * 4], original[3 * 4]);
    EXPECT_EQ(surface[w * 4 + 2], original[w * 4 + 2]);

    EXPECT_TRUE(overlay.restore(surface.data(), stride, w, h));
    EXPECT_EQ(surface, original);
    EXPECT_FALSE(overlay.restore(surface.data(), stride, w, h)); // only once

    // A pointer entirely off the surface draws nothing.
    overlay.draw(surface.data(), stride, w, h, p, -3, 0);
    EXPECT_FALSE(overlay.drawn());
    EXPECT_EQ(surface, original);

    // A new picture makes the backup worthless.
    overlay.draw(surface.data(), stride, w, h, p, 1, 1);
    ASSERT_TRUE(overlay.drawn());
    overlay.forget();
    EXPECT_FALSE(overlay.restore(surface.data(), stride, w, h));
}

TEST(CaptureLogic, ForceOpaque)
{
    std::vector<std::uint8_t> pic = {1, 2, 3, 0, 4, 5, 6, 7, 99, 99, /*row 2*/ 8, 9, 10, 0, 11, 12, 13, 14, 99, 99};
    force_opaque(pic.data(), 10, 2, 2);
    EXPECT_EQ(pic, (std::vector<std::uint8_t> {1, 2, 3, 255, 4, 5, 6, 255, 99, 99, 8, 9, 10, 255, 11, 12, 13, 255,
                                                99, 99}));
}

TEST(CaptureLogic, HdrFormatAndWhiteScaling)
{
    DisplayInfo sdr;
    DisplayInfo hdr;
    hdr.hdr = true;
    hdr.sdr_white_nits = 240.0f;
    auto f = window_capture_format(true, hdr);
    EXPECT_EQ(f.dxgi_format, kDxgiFormatRgba16f);
    EXPECT_EQ(f.frame_format, korvel::kFrameFormatRgba16f);
    EXPECT_FLOAT_EQ(f.white_nits, 240.0f);
    for (auto const& [allow, display] : {std::pair {false, hdr}, std::pair {true, sdr}, std::pair {false, sdr}}) {
        f = window_capture_format(allow, display);
        EXPECT_EQ(f.dxgi_format, kDxgiFormatBgra8);
        EXPECT_EQ(f.frame_format, korvel::kFrameFormatBgra8);
        EXPECT_EQ(f.white_nits, 0.0f);
    }

    EXPECT_FLOAT_EQ(hdr_white_scale(240.0f), 3.0f);
    EXPECT_FLOAT_EQ(hdr_white_scale(80.0f), 1.0f);
    EXPECT_FLOAT_EQ(hdr_white_scale(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(hdr_white_scale(0.0f), 1.0f);

    EXPECT_FLOAT_EQ(srgb_to_linear(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(srgb_to_linear(1.0f), 1.0f);
    EXPECT_NEAR(srgb_to_linear(0.04f), 0.04f / 12.92f, 1e-7);
    EXPECT_NEAR(srgb_to_linear(0.5f), 0.214041f, 1e-5);

    std::uint8_t const white_half[] = {255, 255, 255, 128};
    PixelF s = pointer_shader_pixel(white_half, false, 3.0f);
    EXPECT_NEAR(s.r, 128 / 255.0f, 1e-6);
    EXPECT_NEAR(s.a, 128 / 255.0f, 1e-6);
    PixelF h = pointer_shader_pixel(white_half, true, 3.0f); // white at 240 nits is 3.0 in scRGB
    EXPECT_NEAR(h.r, 3.0f * 128 / 255.0f, 1e-5);
    std::uint8_t const grey[] = {128, 128, 128, 255};
    PixelF g = pointer_shader_pixel(grey, true, 2.5f);
    EXPECT_NEAR(g.g, srgb_to_linear(128 / 255.0f) * 2.5f, 1e-5);
}
