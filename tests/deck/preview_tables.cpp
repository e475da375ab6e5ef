// The preview's tap and fan with pictures made in the test and recording
// doubles of the phones' tracks: encode sizes, thinning, the one-picture
// slot, tone mapping, key frames, the fan's rules and the tap's failures.
#include "deck/deckpreview.h"
#include "deck/deckpreview_inspector.h"

#include "capture/pq_tonemap.h"

#include "log_capture.h"
#include "preview_util.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

using namespace previewtest;
using korvel::test::LogCapture;
using korvel::test::pollUntil;

namespace {

// A tap of one quality feeding a fan with one phone that watches from the
// start.
struct Rig {
    explicit Rig(int height = 720, int fps = 30, int kbps = 2500, bool start = true)
        : fan(std::make_shared<DeckPreview::Fan>())
        , track(std::make_shared<RecordingTrack>())
        , tap(std::make_shared<DeckPreview::Tap>(QStringLiteral("720p30"), height, fps, kbps, fan))
    {
        fan->setPeers({peerOn(track, true, DasminRecorder::nowUs())});
        if (start)
            tap->startThread();
    }
    // Hands one picture to the tap and waits for the unit it gives.
    ::testing::AssertionResult encode(Frame const& frame)
    {
        std::size_t const before = track->count();
        tap->videoFrame(frame.get());
        if (!track->waitMoreThan(before))
            return ::testing::AssertionFailure() << "no unit for the picture at " << frame->pts << " ms";
        return ::testing::AssertionSuccess();
    }
    std::vector<std::uint8_t> last() const { return track->units().back().data; }

    std::shared_ptr<DeckPreview::Fan> fan;
    std::shared_ptr<RecordingTrack> track;
    std::shared_ptr<DeckPreview::Tap> tap;
};

// Counts the pictures the encoder thread takes, and what they were.
struct Taken {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int64_t> pts;
    bool hold = false;

    void attach(DeckPreview::Tap& tap)
    {
        DeckPreviewInspector(tap).setEncodeObserver([this](AVFrame const* f) {
            std::unique_lock lock(mutex);
            pts.push_back(f->pts);
            changed.notify_all();
            changed.wait(lock, [this] { return !hold; });
        });
    }
    bool waitCount(std::size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(15), [&] { return pts.size() >= n; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
};

TEST(DeckPreviewTap, EncodeSize)
{
    struct Case {
        int w, h, target;
        int W, H;
        bool scaled;
    } const cases[] = {
        {3840, 2160, 720, 1280, 720, true},
        {1280, 720, 1080, 1280, 720, false},
        {2560, 1081, 720, 1704, 720, true},   // 1705.1 to 1705, down to even
        {1919, 1079, 1080, 1918, 1078, false}, // odd sizes lose a row and a column, unscaled
        {1920, 1080, 1080, 1920, 1080, false},
        {1920, 1080, 721, 1282, 720, true},    // 1281.8 to 1282; 721 down to 720
        {1, 720, 720, 0, 720, false},          // a collapsed window: nothing to encode
        {1280, 1, 720, 1280, 0, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.target));
        DeckPreview::Tap::Size const s = DeckPreview::Tap::encodeSize(c.w, c.h, c.target);
        EXPECT_EQ(s.width, c.W);
        EXPECT_EQ(s.height, c.H);
        EXPECT_EQ(s.scaled, c.scaled);
    }
}

TEST(DeckPreviewTap, ThinsToTheTargetRateAndTakesOnlyItsFormats)
{
    Rig rig(720, 30, 2500, false);
    DeckPreviewInspector in(*rig.tap);
    // A 60 fps pipeline into a 30 fps tap: pictures 16.7 ms apart are closer
    // than 0.75 x 33.3 = 25 ms; every second one is kept.
    std::vector<std::int64_t> kept;
    for (int i = 0; i < 12; ++i) {
        std::int64_t const pts = std::llround(i * 1000.0 / 60);
        rig.tap->videoFrame(gridNv12(64, 36, pts).get());
        if (in.lastPts() == pts)
            kept.push_back(pts);
    }
    EXPECT_EQ(kept, (std::vector<std::int64_t> {0, 33, 67, 100, 133, 167}));
    EXPECT_EQ(in.pendingPts(), 167);

    // The same pts again is too close; pts going backwards (a restarted
    // pipeline) is taken.
    rig.tap->videoFrame(gridNv12(64, 36, 167).get());
    EXPECT_EQ(in.pendingPts(), 167);
    rig.tap->videoFrame(gridNv12(64, 36, 20).get());
    EXPECT_EQ(in.lastPts(), 20);
    EXPECT_EQ(in.pendingPts(), 20);

    // Formats other than NV12 and P010 are ignored, thinning or not.
    for (int format : {AV_PIX_FMT_NV21, AV_PIX_FMT_YUV420P, AV_PIX_FMT_P010BE, AV_PIX_FMT_BGRA}) {
        Frame f = picture(format, 64, 36, 1000);
        rig.tap->videoFrame(f.get());
        EXPECT_EQ(in.lastPts(), 20) << av_get_pix_fmt_name(AVPixelFormat(format));
    }
    EXPECT_EQ(in.pendingPts(), 20);
    rig.tap->videoFrame(picture(AV_PIX_FMT_P010LE, 64, 36, 1000).get());
    EXPECT_EQ(in.pendingPts(), 1000);
    rig.tap->videoFrame(nullptr);
    EXPECT_EQ(in.pendingPts(), 1000);
}

TEST(DeckPreviewTap, EncodesOnlyTheNewestOfTheFramesThatCameWhileItEncoded)
{
    Rig rig(720, 30, 2500, false);
    Taken taken;
    taken.hold = true;
    taken.attach(*rig.tap);
    rig.tap->startThread();
    rig.tap->videoFrame(gridNv12(320, 180, 0).get());
    ASSERT_TRUE(taken.waitCount(1));
    // Ten pictures while the first one is being encoded.
    for (int i = 1; i <= 10; ++i)
        rig.tap->videoFrame(gridNv12(320, 180, i * 100).get());
    EXPECT_EQ(DeckPreviewInspector(*rig.tap).pendingPts(), 1000);
    taken.release();
    ASSERT_TRUE(taken.waitCount(2));
    rig.tap->videoFrame(gridNv12(320, 180, 2000).get());
    ASSERT_TRUE(taken.waitCount(3));
    std::lock_guard lock(taken.mutex);
    EXPECT_EQ(taken.pts, (std::vector<std::int64_t> {0, 1000, 2000}));
}

TEST(DeckPreviewTone, TablesAndGrey)
{
    PqToneTables const& t = pqToneTables();
    EXPECT_EQ(t.luma[64], 16);   // PQ black
    EXPECT_EQ(t.luma[940], 235); // the top of the limited range
    EXPECT_EQ(t.luma[0], 16);
    EXPECT_EQ(t.luma[1023], 235);
    // e <= 0.002 (code values 64 and 65, and everything below): 294.
    for (int i : {0, 40, 64, 65})
        EXPECT_EQ(t.gain[i], 294) << i;
    for (int i : {66, 300, 600, 940}) {
        double const e = (i - 64) / 876.0;
        double const v = (t.luma[i] - 16) / 219.0;
        // The gain follows the rule within the luma entry's rounding.
        EXPECT_NEAR(t.gain[i], std::min(v / e, 2.5) * 1.15 * 256, 256 * 1.15 * (0.5 / 219) / e + 1) << i;
    }
    for (int i = 1; i < 1024; ++i)
        ASSERT_GE(t.luma[i], t.luma[i - 1]) << i;

    // Grey chroma (512) stays 128 whatever the luma.
    Frame p010 = rampP010(64, 4, 8, 0);
    Frame nv12 = picture(AV_PIX_FMT_NV12, 64, 4, 0);
    tonemapP010ToNv12(p010.get(), nv12.get());
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 64; ++x)
            EXPECT_EQ(nv12->data[1][r * nv12->linesize[1] + x], 128) << x;
    EXPECT_EQ(nv12->data[0][0], 16);
    EXPECT_EQ(nv12->data[0][63], 235);
}

// A P010 ramp through the tap, as it comes and scaled down: the decoded
// luma of each band is the table's value for its code.
TEST(DeckPreviewTap, PqRampDecodesToTheTableValues)
{
    PqToneTables const& t = pqToneTables();
    int const bands = 12;
    struct Case {
        int w, h;
    } const cases[] = {{1280, 720}, {1920, 1080}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Rig rig(720, 30, 6000);
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(rig.encode(rampP010(c.w, c.h, bands, i * 40)));
        std::vector<Picture> const pictures = decodeAll(rig.track->units());
        ASSERT_FALSE(pictures.empty());
        Picture const& p = pictures.back();
        ASSERT_EQ(p.width, 1280);
        ASSERT_EQ(p.height, 720);
        for (int b = 0; b < bands; ++b) {
            int const x = (2 * b + 1) * p.width / (2 * bands);
            int const want = t.luma[rampCode(b, bands)];
            EXPECT_NEAR(p.luma[std::size_t(360) * p.width + x], want, 2) << "band " << b;
            // Grey stays grey.
            unsigned long const rgb = p.at(x, 360);
            EXPECT_TRUE(near(rgb, (rgb & 0xff) * 0x010101, 3)) << std::hex << rgb;
        }
    }
}

TEST(DeckPreviewTap, KeyFramesOnRequestAndForEveryNewEncoder)
{
    LogCapture log;
    Rig rig;
    std::int64_t pts = 0;
    // The first unit of the first encoder is an IDR with its SPS.
    ASSERT_TRUE(rig.encode(gridNv12(1920, 1080, pts)));
    EXPECT_TRUE(hasIdr(rig.last()));
    EXPECT_TRUE(DeckPreview::Fan::isKeyUnit(rig.last().data(), rig.last().size()));
    EXPECT_EQ(log.count("deck: preview encoder libx264 1280x720 2500 kbps 30 fps"), 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.encode(gridNv12(1920, 1080, pts += 40)));
        EXPECT_FALSE(hasIdr(rig.last())) << i;
    }
    rig.tap->forceKey = true;
    ASSERT_TRUE(rig.encode(gridNv12(1920, 1080, pts += 40)));
    EXPECT_TRUE(hasIdr(rig.last()));
    EXPECT_FALSE(rig.tap->forceKey);
    ASSERT_TRUE(rig.encode(gridNv12(1920, 1080, pts += 40)));
    EXPECT_FALSE(hasIdr(rig.last()));
    // Another picture size with the same encode size keeps the encoder.
    ASSERT_TRUE(rig.encode(gridNv12(2560, 1440, pts += 40)));
    EXPECT_FALSE(hasIdr(rig.last()));
    // A new encode size: a new encoder, its line, an IDR first.
    ASSERT_TRUE(rig.encode(gridNv12(640, 360, pts += 40)));
    EXPECT_TRUE(hasIdr(rig.last()));
    EXPECT_EQ(log.count("deck: preview encoder libx264 640x360 2500 kbps 30 fps"), 1);
    ASSERT_TRUE(rig.encode(gridNv12(640, 360, pts += 40)));
    EXPECT_FALSE(hasIdr(rig.last()));

    // Every unit decodes, the last at the new size, showing the grid.
    std::vector<Picture> const pictures = decodeAll(rig.track->units());
    ASSERT_EQ(pictures.size(), rig.track->count());
    EXPECT_EQ(pictures.front().width, 1280);
    EXPECT_EQ(pictures.back().width, 640);
    EXPECT_EQ(pictures.back().height, 360);
    EXPECT_TRUE(showsGrid(pictures.front(), 8));
    EXPECT_TRUE(showsGrid(pictures.back(), 8));
}

TEST(DeckPreviewTap, RateLineEveryThirtySeconds)
{
    LogCapture log;
    std::atomic<std::int64_t> clock {5000000};
    Rig rig(720, 30, 2500, false);
    DeckPreviewInspector(*rig.tap).setClock([&] { return clock.load(); });
    rig.tap->startThread();
    std::int64_t pts = 0;
    ASSERT_TRUE(rig.encode(gridNv12(1280, 720, pts)));
    clock += 29999999;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(rig.encode(gridNv12(1280, 720, pts += 40)));
    EXPECT_EQ(log.countWith("deck: preview "), 1); // the encoder's line only
    clock += 1;
    ASSERT_TRUE(rig.encode(gridNv12(1280, 720, pts += 40)));
    // The line follows the unit.
    ASSERT_TRUE(pollUntil([&] { return log.countWith(" kbps (own encoder 720p)") > 0; }, 10000));
    QStringList const lines = log.linesWith(" kbps (own encoder 720p)");
    ASSERT_EQ(lines.size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("deck: preview 0.1 fps \u00b7 ")) << lines[0].toStdString();
    // A new window starts.
    clock += 29000000;
    ASSERT_TRUE(rig.encode(gridNv12(1280, 720, pts += 40)));
    rig.tap->stopThread();
    EXPECT_EQ(log.countWith(" kbps (own encoder 720p)"), 1);
}

TEST(DeckPreviewTap, WithoutAnEncoderItWarnsOnceAndStaysSilent)
{
    LogCapture log;
    Rig rig(720, 30, 2500, false);
    DeckPreviewInspector in(*rig.tap);
    // libx264 taken away: h264_nvenc fails to open without a GPU and
    // h264_amf is not built here.
    in.setEncoderNames({"h264_nvenc", "h264_amf"});
    Taken taken;
    taken.attach(*rig.tap);
    rig.tap->startThread();
    for (int i = 0; i < 4; ++i) {
        rig.tap->videoFrame(gridNv12(1280, 720, i * 100).get());
        ASSERT_TRUE(taken.waitCount(std::size_t(i + 1)));
    }
    rig.tap->stopThread(); // every picture taken is done with
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(log.lines(), QStringList {"deck: preview has no usable H.264 encoder"});
    EXPECT_EQ(rig.track->count(), 0u);
}

TEST(DeckPreviewTap, ACollapsedWindowIsSkippedAndTheNextPictureEncoded)
{
    LogCapture log;
    Rig rig(720, 30, 2500, false);
    Taken taken;
    taken.attach(*rig.tap);
    rig.tap->startThread();
    rig.tap->videoFrame(gridNv12(1, 720, 0).get());
    ASSERT_TRUE(taken.waitCount(1));
    rig.tap->videoFrame(gridNv12(1280, 1, 100).get());
    ASSERT_TRUE(taken.waitCount(2));
    ASSERT_TRUE(rig.encode(gridNv12(1280, 720, 200)));
    EXPECT_FALSE(DeckPreviewInspector(*rig.tap).failed());
    EXPECT_EQ(log.lines(), QStringList {"deck: preview encoder libx264 1280x720 2500 kbps 30 fps"});
    EXPECT_EQ(rig.track->count(), 1u);
    EXPECT_TRUE(hasIdr(rig.last()));
}

TEST(DeckPreviewTap, DetachedCallbackAndDestructionWhileEncoding)
{
    Rig rig;
    int calls = 0;
    rig.tap->setDetachedCallback([&] { ++calls; });
    rig.tap->detached();
    EXPECT_EQ(calls, 1);
    rig.tap->setDetachedCallback({});
    rig.tap->detached();
    EXPECT_EQ(calls, 1);

    // Destroyed while it encodes a large picture, with another waiting: the
    // thread is joined, the waiting picture freed.
    for (int round = 0; round < 3; ++round) {
        auto fan = std::make_shared<DeckPreview::Fan>();
        auto tap = std::make_shared<DeckPreview::Tap>(QStringLiteral("1080p60"), 1080, 60, 8000, fan);
        Taken taken;
        taken.attach(*tap);
        tap->startThread();
        tap->videoFrame(gridNv12(3840, 2160, 0).get());
        ASSERT_TRUE(taken.waitCount(1));
        tap->videoFrame(gridNv12(3840, 2160, 100).get());
        tap.reset();
    }
}

TEST(DeckPreviewFan, KeyUnitScan)
{
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        char const* name;
        Bytes unit;
        bool key;
    } const cases[] = {
        {"SPS, PPS, IDR", {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xce, 0, 0, 1, 0x65, 0x88}, true},
        {"IDR alone", {0, 0, 1, 0x65, 0x88, 0x84}, true},
        {"IDR of low reference priority", {0, 0, 1, 0x25, 0x88}, true},
        {"AUD then SPS", {0, 0, 0, 1, 0x09, 0xf0, 0, 0, 0, 1, 0x67, 0x42}, true},
        {"P slices", {0, 0, 0, 1, 0x41, 0x9a, 0, 0, 1, 0x41, 0x9b, 0x21}, false},
        {"P slice of low priority", {0, 0, 1, 0x21, 0x9a}, false},
        {"SEI and PPS", {0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x68, 0xce}, false},
        {"3 bytes", {0, 0, 1}, false},
        {"start code as the last bytes", {0x41, 0x9a, 0, 0, 1}, false},
        {"no start code", {0x65, 0x67, 0x65, 0x67}, false},
        {"empty", {}, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(DeckPreview::Fan::isKeyUnit(c.unit.data(), c.unit.size()), c.key) << c.name;
}

TEST(DeckPreviewFan, HoldsBackWaitingPhonesAndSkipsFailingTracks)
{
    std::vector<std::uint8_t> const key {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65, 0x88};
    std::vector<std::uint8_t> const delta {0, 0, 0, 1, 0x41, 0x9a, 0x02};
    DeckPreview::Fan fan;
    // Nothing to send to: nothing counted.
    fan.push(delta.data(), delta.size());
    EXPECT_EQ(fan.units, 0u);

    std::int64_t const start = DasminRecorder::nowUs() - 2000000;
    auto watching = std::make_shared<RecordingTrack>();
    auto joining = std::make_shared<RecordingTrack>();
    auto notOpen = std::make_shared<RecordingTrack>();
    auto throwing = std::make_shared<RecordingTrack>(RecordingTrack::Mode::Throw);
    auto refusing = std::make_shared<RecordingTrack>(RecordingTrack::Mode::Refuse);
    auto closed = peerOn(notOpen, false);
    closed->ready = false;
    auto joiner = peerOn(joining, true, start);
    fan.setPeers({peerOn(throwing, false), peerOn(watching, false, start), joiner, closed, peerOn(nullptr, false),
                  peerOn(refusing, false)});

    LogCapture log;
    fan.push(delta.data(), delta.size());
    EXPECT_EQ(watching->count(), 1u);
    EXPECT_EQ(joining->count(), 0u);
    EXPECT_TRUE(joiner->waitingKey);
    EXPECT_EQ(log.lines(), (QStringList {"deck: preview send: boom", "deck: preview send: the track is not open"}));

    fan.push(key.data(), key.size());
    EXPECT_FALSE(joiner->waitingKey);
    fan.push(delta.data(), delta.size());
    EXPECT_EQ(watching->count(), 3u);
    ASSERT_EQ(joining->count(), 2u);
    EXPECT_EQ(joining->units()[0].data, key);
    EXPECT_EQ(joining->units()[1].data, delta);
    EXPECT_EQ(notOpen->count(), 0u);
    // Each phone's time runs from its own start.
    for (Unit const& u : watching->units()) {
        EXPECT_GE(u.seconds, 2.0);
        EXPECT_LT(u.seconds, 60.0);
    }
    EXPECT_EQ(fan.units, 3u);
    EXPECT_EQ(fan.bytes, 2 * delta.size() + key.size());
    EXPECT_EQ(log.countWith("deck: preview send: "), 6);
}

TEST(DeckPreviewFan, WithALinkTierTheOwnUnitsStayBack)
{
    Rig rig(720, 30, 2500, false);
    Taken taken;
    taken.attach(*rig.tap);
    rig.fan->linkTier = 720;
    rig.tap->startThread();
    rig.tap->videoFrame(gridNv12(1280, 720, 0).get());
    ASSERT_TRUE(taken.waitCount(1));
    rig.tap->videoFrame(gridNv12(1280, 720, 100).get());
    ASSERT_TRUE(taken.waitCount(2)); // the first one is encoded by now
    rig.tap->stopThread();
    EXPECT_EQ(rig.track->count(), 0u);
    EXPECT_EQ(rig.fan->units, 0u);
    // What the Link's observer passes still goes out.
    std::vector<std::uint8_t> const key {0, 0, 1, 0x65, 0x88};
    rig.fan->push(key.data(), key.size());
    EXPECT_EQ(rig.track->count(), 1u);
}

} // namespace
