// The recorder's encoder-free logic: configuration, rates, pacing, the sound
// timeline, the microphone follower, HDR records and chapters.
#include "capture/dasminrecorder_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

TEST(RecorderConfig, NormalisationTable)
{
    struct Case {
        int w, h, fps;
        int ew, eh, efps;
    } cases[] = {
        {1281, 721, 10, 1280, 720, 24}, {1920, 1080, 240, 1920, 1080, 120}, {1920, 1080, 60, 1920, 1080, 60},
        {3, 3, 24, 2, 2, 24},           {1279, 719, 23, 1278, 718, 24},     {640, 360, 121, 640, 360, 120},
        {640, 360, 120, 640, 360, 120},
    };
    for (const Case& c : cases) {
        DasminRecConfig in;
        in.width = c.w;
        in.height = c.h;
        in.fps = c.fps;
        const DasminRecConfig out = dasminNormalizedConfig(in);
        EXPECT_EQ(out.width, c.ew) << c.w;
        EXPECT_EQ(out.height, c.eh) << c.h;
        EXPECT_EQ(out.fps, c.efps) << c.fps;
    }
}

TEST(RecorderConfig, VideoRatesTable)
{
    struct Case {
        int w, h, fps;
        bool hdr;
        std::int64_t bitrate, maxRate, buffer;
    } cases[] = {
        {1920, 1080, 60, false, 20000000, 30000000, 40000000},
        {1920, 1080, 60, true, 25000000, 37500000, 50000000},
        {2560, 1440, 60, false, 35555555, 53333333, 71111111},
        {1280, 720, 30, false, 8000000, 12000000, 16000000},
        {3840, 2160, 60, false, 80000000, 120000000, 160000000},
        {3840, 2160, 60, true, 80000000, 120000000, 160000000},
    };
    for (const Case& c : cases) {
        const DasminVideoRates r = dasminVideoRates(c.w, c.h, c.fps, c.hdr);
        EXPECT_EQ(r.bitrate, c.bitrate) << c.w << "x" << c.h << (c.hdr ? " HDR" : "");
        EXPECT_EQ(r.maxRate, c.maxRate) << c.w << "x" << c.h;
        EXPECT_EQ(r.bufferSize, c.buffer) << c.w << "x" << c.h;
    }
}

TEST(RecorderPacing, OnTimeProducerWalksInIntervals)
{
    DasminFramePacer p{1000000, 16666};
    qint64 slot = 0;
    for (int k = 0; k < 10; ++k) {
        const qint64 now = 1000000 + k * 16666;
        EXPECT_EQ(p.wantsMany(now, 16667, &slot, 3), 1);
        EXPECT_EQ(slot, 1000000 + k * 16666);
    }
}

TEST(RecorderPacing, StallOfTenIntervalsFillsThreeSlotsEndingAtCaptureTime)
{
    DasminFramePacer p{1000000, 16666};
    qint64 first = 0;
    const qint64 now = 1000000 + 10 * 16666;
    EXPECT_EQ(p.wantsMany(now, 16667, &first, 3), 3);
    EXPECT_EQ(first + 2 * 16666, now);
    EXPECT_EQ(p.dueUs, now + 16666);
}

// A program held up for longer than the slots one call may fill: the
// picture takes the slot nearest to it and the two before, the earlier ones
// are left empty, and every slot stays a whole number of intervals from the
// start, however long the gap and wherever between two slots the picture
// comes (a file whose frames leave their rate's places reads as one of a far
// higher rate).
TEST(RecorderPacing, LongGapsKeepEverySlotOnTheGrid)
{
    const qint64 due = 1000000;
    const qint64 interval = 16666;
    for (const qint64 past : {qint64(4 * interval), qint64(10 * interval + 3000), qint64(10 * interval + 8000),
                              qint64(10 * interval - 3000), qint64(10 * interval + 8400), qint64(3600 * interval + 5001)}) {
        SCOPED_TRACE(past);
        DasminFramePacer p{due, interval};
        qint64 first = 0;
        const qint64 now = due + past;
        ASSERT_EQ(p.wantsMany(now, 16667, &first, 3), 3);
        EXPECT_EQ((first - due) % interval, 0);
        const qint64 last = first + 2 * interval;
        EXPECT_LE(std::llabs(now - last), interval / 2);
        EXPECT_EQ(p.dueUs, last + interval);
        // The pictures after the gap walk on from there.
        qint64 next = 0;
        ASSERT_EQ(p.wantsMany(last + interval + 2000, 16667, &next, 3), 1);
        EXPECT_EQ(next, last + interval);
    }
    // A source that keeps stalling on a busy machine: a picture every 50 to
    // 130 ms, at any place between slots; no slot leaves the grid.
    DasminFramePacer p{due, interval};
    qint64 now = due;
    qint64 lastSlot = due - interval;
    for (int k = 0; k < 200; ++k) {
        now += 50000 + (k * 7919) % 80000;
        qint64 first = 0;
        const int n = p.wantsMany(now, 16667, &first, 3);
        ASSERT_GT(n, 0) << k;
        EXPECT_EQ((first - due) % interval, 0) << k;
        EXPECT_GT(first, lastSlot) << k;
        lastSlot = first + (n - 1) * interval;
    }
}

// A frame's picture takes the slot nearest to its arrival, however far past
// its slot it comes; the slots before that one are filled too, up to the
// slots a call may fill, and the earliest are left empty beyond them.
TEST(RecorderPacing, PictureTakesTheSlotNearestItsArrival)
{
    const qint64 due = 1000000;
    const qint64 interval = 16666;
    const struct Case {
        qint64 past; // arrival minus the due slot
        int count;
        int skipped; // slots left empty before the first one filled
    } cases[] = {{0, 1, 0},     {4000, 1, 0},  {8000, 1, 0},  {9000, 2, 0},  {16666, 2, 0},
                 {20000, 2, 0}, {30000, 3, 0}, {40000, 3, 0}, {45000, 3, 1}, {60000, 3, 2}};
    for (const Case& c : cases) {
        DasminFramePacer p{due, interval};
        qint64 first = 0;
        const qint64 now = due + c.past;
        const int n = p.wantsMany(now, 16667, &first, 3);
        EXPECT_EQ(n, c.count) << c.past;
        EXPECT_EQ(first, due + c.skipped * interval) << c.past;
        const qint64 last = first + (n - 1) * interval;
        EXPECT_LE(std::llabs(now - last), interval / 2) << c.past;
        EXPECT_EQ(p.dueUs, last + interval) << c.past;
    }
}

// A picture known to be followed by a newer one leaves the slots nearer to
// that one (`before`: where they begin) for it.
TEST(RecorderPacing, SlotsNearerTheNextPictureAreLeftForIt)
{
    const qint64 due = 1000000;
    const qint64 interval = 16666;
    const struct Case {
        qint64 past;   // the picture's time minus the due slot
        qint64 before; // 0: no newer picture known
        int count;     // slots taken
        char const* what;
    } cases[] = {
        {9000, 0, 2, "alone it takes the next slot too, as the nearer one"},
        {9000, due + 12000, 1, "the next slot is nearer to the newer picture"},
        {9000, due + interval + 1, 2, "the newer one is farther from the next slot"},
        {-4000, due, 0, "even the due slot is nearer to the newer picture"},
        {30000, due + 2 * interval, 2, "late: the slots before the newer one's"},
    };
    for (const Case& c : cases) {
        DasminFramePacer p{due, interval};
        qint64 first = 0;
        const int n = p.wantsMany(due + c.past, 16667, &first, 3, c.before);
        EXPECT_EQ(n, c.count) << c.what;
        if (n > 0) {
            EXPECT_EQ(first, due) << c.what;
            EXPECT_EQ(p.dueUs, due + n * interval) << c.what << ": the slot left is the next one due";
        } else {
            EXPECT_EQ(p.dueUs, due) << c.what;
        }
    }
}

TEST(RecorderPacing, SlowSourceRepeatsWithinMaxCount)
{
    // A 30 fps source on a 60 fps pipeline fills two slots per picture.
    DasminFramePacer p{0, 16666};
    qint64 first = 0;
    EXPECT_EQ(p.wantsMany(0, 33333, &first, 3), 1);
    int total = 1;
    for (int k = 1; k <= 30; ++k)
        total += p.wantsMany(k * 33333, 33333, &first, 3);
    EXPECT_NEAR(total, 61, 2);
}

TEST(RecorderPacing, ToleranceAndEarlyFrames)
{
    struct Case {
        qint64 due, now, span;
        bool wanted;
    } cases[] = {
        {100000, 99000, 16667, true},   // 1 ms early, tolerance 8333
        {100000, 91667, 16667, true},   // exactly at the tolerance
        {100000, 91666, 16667, false},  // 1 us beyond it
        {100000, 99000, 1500, true},    // small span: tolerance 1000
        {100000, 98999, 1500, false},
    };
    for (const Case& c : cases) {
        DasminFramePacer p{c.due, 16666};
        qint64 slot = -1;
        EXPECT_EQ(p.wantsNear(c.now, c.span, &slot), c.wanted) << c.now << " span " << c.span;
        if (c.wanted) {
            EXPECT_EQ(slot, c.due);
            EXPECT_EQ(p.dueUs, c.due + 16666);
        } else {
            EXPECT_EQ(p.dueUs, c.due);
        }
    }
}

TEST(RecorderPacing, LateProducerIsResynchronised)
{
    // wantsVideoFrame: due 3 ms early; more than two intervals late resets due.
    DasminFramePacer p{100000, 10000};
    EXPECT_FALSE(p.wants(96999));
    EXPECT_TRUE(p.wants(97000));
    EXPECT_EQ(p.dueUs, 110000);
    EXPECT_TRUE(p.wants(200000));
    EXPECT_EQ(p.dueUs, 210000);

    DasminFramePacer q{100000, 10000};
    qint64 slot = 0;
    EXPECT_TRUE(q.wantsNear(150000, 10000, &slot));
    EXPECT_EQ(slot, 150000);
    EXPECT_EQ(q.dueUs, 160000);
}

TEST(RecorderPacing, FastSourceGetsEverySecondFrame)
{
    DasminFramePacer p{0, 16666};
    int yes = 0;
    qint64 first = 0;
    for (int k = 0; k < 240; ++k)
        yes += p.wantsMany(k * 8333, 8333, &first, 3) > 0 ? 1 : 0;
    EXPECT_NEAR(yes, 120, 2);
}

TEST(RecorderAudio, SoftClipTable)
{
    EXPECT_FLOAT_EQ(dasminSoftClip(0.8f), 0.8f);
    EXPECT_FLOAT_EQ(dasminSoftClip(-0.8f), -0.8f);
    EXPECT_FLOAT_EQ(dasminSoftClip(0.3f), 0.3f);
    const float room = 1.0f - 0.8f;
    EXPECT_FLOAT_EQ(dasminSoftClip(0.6f + 0.6f), 0.8f + room * 0.4f / (0.4f + room));
    EXPECT_NEAR(dasminSoftClip(1.2f), 0.9333f, 1e-4);
    EXPECT_NEAR(dasminSoftClip(-2.0f), -0.9714f, 1e-4);
    EXPECT_LT(dasminSoftClip(1000.0f), 1.0f);
    EXPECT_GT(dasminSoftClip(1000.0f), 0.999f);
}

TEST(RecorderAudio, ConversionToStereoFloat)
{
    std::vector<float> out;
    const int16_t mono[] = {-32768, 16384, 0};
    dasminToStereoFloat(mono, 3, 1, &out);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 0.5f);
    EXPECT_EQ(out[3], 0.5f);

    const int16_t six[] = {100, 200, 300, 400, 500, 600, -100, -200, 1, 2, 3, 4};
    dasminToStereoFloat(six, 2, 6, &out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_FLOAT_EQ(out[0], 100 / 32768.0f);
    EXPECT_FLOAT_EQ(out[1], 200 / 32768.0f);
    EXPECT_FLOAT_EQ(out[2], -100 / 32768.0f);
    EXPECT_FLOAT_EQ(out[3], -200 / 32768.0f);
}

TEST(RecorderAudio, FollowerRatioTable)
{
    EXPECT_DOUBLE_EQ(MicClockFollower::ratioFor(3840), 1.0);
    EXPECT_NEAR(MicClockFollower::ratioFor(4224), 1.001, 1e-12);
    EXPECT_DOUBLE_EQ(MicClockFollower::ratioFor(6000), 1.003);
    EXPECT_DOUBLE_EQ(MicClockFollower::ratioFor(2000), 0.997);
    EXPECT_NEAR(MicClockFollower::ratioFor(3840 + 1152), 1.003, 1e-12);
}

namespace {

// A follower fed `frames` frames whose value is their index (the same on
// both sides), so a value read back tells where it was read.
MicClockFollower rampFollower(int frames)
{
    MicClockFollower f;
    std::vector<float> in(2 * size_t(frames));
    for (int i = 0; i < frames; ++i)
        in[2 * size_t(i)] = in[2 * size_t(i) + 1] = float(i);
    f.append(in.data(), size_t(frames));
    return f;
}

}  // namespace

TEST(RecorderAudio, FollowerStartsAtEightyMillisecondsAndResumesAtForty)
{
    MicClockFollower f;
    std::vector<float> in(2 * 3839, 0.5f);
    f.append(in.data(), 3839);
    std::vector<float> l(100), r(100);
    f.pull(l.data(), r.data(), 100);
    EXPECT_FALSE(f.primed);
    EXPECT_EQ(l[50], 0.0f);
    EXPECT_EQ(f.frames(), 3839u);  // nothing consumed while unprimed

    const float one[2] = {0.5f, 0.5f};
    f.append(one, 1);
    f.pull(l.data(), r.data(), 100);
    EXPECT_TRUE(f.primed);
    EXPECT_FLOAT_EQ(l[50], 0.5f);
    EXPECT_FLOAT_EQ(r[99], 0.5f);

    // Run dry (the microphone stopped), then it reads again from 40 ms on.
    std::vector<float> big(8000), bigR(8000);
    f.pull(big.data(), bigR.data(), 8000);
    EXPECT_FALSE(f.primed);
    EXPECT_EQ(big[7999], 0.0f);
    const size_t left = f.frames();  // the last frame read stays
    std::vector<float> more(2 * (1919 - left), 0.25f);
    f.append(more.data(), 1919 - left);
    f.pull(l.data(), r.data(), 100);
    EXPECT_FALSE(f.primed);
    f.append(one, 1);
    f.pull(l.data(), r.data(), 100);
    EXPECT_TRUE(f.primed);
    EXPECT_FLOAT_EQ(l[50], 0.25f);
}

TEST(RecorderAudio, FollowerRunsDryAndWaitsAgain)
{
    MicClockFollower f = rampFollower(4000);
    std::vector<float> l(5000), r(5000);
    f.pull(l.data(), r.data(), 5000);
    EXPECT_FALSE(f.primed);
    // Read at the ratio for 4000 buffered frames: interpolated values.
    const double ratio = MicClockFollower::ratioFor(4000);
    EXPECT_FLOAT_EQ(l[0], 0.0f);
    EXPECT_NEAR(l[1], ratio, 1e-4);
    EXPECT_NEAR(l[1000], 1000 * ratio, 1e-2);
    EXPECT_EQ(l[4999], 0.0f);
    EXPECT_LE(f.frames(), 2u);
    EXPECT_EQ(f.skips + f.repeats + f.trims, 0);
}

TEST(RecorderAudio, FollowerSkipsFiveMillisecondsAboveTwoHundred)
{
    // At 200 ms it only reads faster; above it, 5 ms are skipped once per
    // pull, crossfaded over 2 ms, and nothing is cut.
    for (int buffered : {9600, 9601, 19201, 40000}) {
        MicClockFollower f = rampFollower(buffered);
        const bool skips = buffered > 9600;
        const double ratio = MicClockFollower::ratioFor(size_t(buffered));
        std::vector<float> l(480), r(480);
        f.pull(l.data(), r.data(), 480);
        EXPECT_EQ(f.skips, skips ? 1 : 0) << buffered;
        EXPECT_EQ(f.trims, 0) << buffered;
        const double jump = skips ? 240.0 : 0.0;
        EXPECT_NEAR(l[0], jump / 96, 1e-3) << buffered;
        // Halfway through the crossfade, and after it.
        EXPECT_NEAR(l[47], 47 * ratio + jump * 48 / 96, 0.5) << buffered;
        EXPECT_NEAR(l[200], 200 * ratio + jump, 1e-2) << buffered;
        EXPECT_NEAR(double(f.frames()), buffered - 480 * ratio - jump, 1.0) << buffered;
        EXPECT_TRUE(f.primed) << buffered;
    }
}

TEST(RecorderAudio, FollowerRepeatsFiveMillisecondsBelowTwenty)
{
    MicClockFollower f = rampFollower(4000);
    std::vector<float> l(3100), r(3100);
    f.pull(l.data(), r.data(), 3100);
    ASSERT_LT(f.frames(), 960u);
    ASSERT_GT(f.frames(), 480u);
    EXPECT_EQ(f.repeats, 0);
    // Below 20 ms: the last 5 ms again, crossfaded over 2 ms.
    const double ratio = MicClockFollower::ratioFor(f.frames());
    const float at = l[3099];
    f.pull(l.data(), r.data(), 480);
    EXPECT_EQ(f.repeats, 1);
    EXPECT_NEAR(l[200], at + 201 * ratio - 240, 0.05);
    EXPECT_TRUE(f.primed);
    // Without new sound it repeats four times at most, then runs dry.
    for (int i = 0; i < 6; ++i)
        f.pull(l.data(), r.data(), 240);
    EXPECT_EQ(f.repeats, MicClockFollower::kMaxUnfedRepeats);
    for (int i = 0; i < 6 && f.primed; ++i)
        f.pull(l.data(), r.data(), 240);
    EXPECT_FALSE(f.primed);
    EXPECT_EQ(f.skips + f.trims, 0);

    // With sound coming in, every pull below 20 ms may repeat.
    MicClockFollower g = rampFollower(4000);
    std::vector<float> big(3300), bigR(3300);
    g.pull(big.data(), bigR.data(), 3300);
    const std::vector<float> block(2 * 240, 1.0f);
    for (int i = 0; i < 6; ++i) {
        g.append(block.data(), 240);
        g.pull(l.data(), r.data(), 480);
    }
    EXPECT_EQ(g.repeats, 6);
    EXPECT_TRUE(g.primed);
}

TEST(RecorderAudio, FollowerCutsBackOnlyBeyondTwoSeconds)
{
    MicClockFollower f;
    std::vector<float> in(2 * 96000, 0.1f);
    EXPECT_FALSE(f.append(in.data(), 96000));
    EXPECT_EQ(f.frames(), 96000u);
    const float one[2] = {0.2f, 0.2f};
    EXPECT_TRUE(f.append(one, 1));
    EXPECT_EQ(f.frames(), 3840u);
    EXPECT_EQ(f.trims, 1);
    EXPECT_EQ(f.readPos, 0.0);
    EXPECT_FLOAT_EQ(f.fifo.back(), 0.2f);
}

namespace {

struct TimelineProbe {
    struct Block {
        qint64 frames, pts;
        float game0, mic0, mix0;
    };
    std::vector<Block> blocks;
    DasminRecCounters counters;
    DasminAudioTimeline timeline{0, &counters, [this](float* const* p, qint64 n, qint64 pts) {
                                     blocks.push_back({n, pts, p[2][0], p[4][0], p[0][0]});
                                     return true;
                                 }};

    // A game chunk of n frames of value v arriving at `arrivalUs`.
    void game(qint64 arrivalUs, qint64 n, float v = 0.25f)
    {
        AudioChunk c;
        c.arrivalUs = arrivalUs;
        c.samples.assign(size_t(n) * 2, v);
        timeline.process(c);
    }
    qint64 silenceFrames() const
    {
        qint64 s = 0;
        for (const auto& b : blocks)
            s += b.game0 == 0.0f ? b.frames : 0;
        return s;
    }
};

// Arrival time whose expected start lies `aheadFrames` beyond the timeline.
qint64 arrivalFor(qint64 written, qint64 aheadFrames, qint64 n)
{
    return (written + aheadFrames + n) * 1000000 / 48000;
}

}  // namespace

TEST(RecorderAudio, GapFillAndLateSkipTable)
{
    struct Case {
        qint64 ahead;  // expected start minus samplesWritten
        qint64 silence;
        bool written;
        int gapFills, late;
    } cases[] = {
        {4800, 3840, true, 1, 0},  {2880, 0, true, 0, 0},    {2881, 1921, true, 1, 0},
        {0, 0, true, 0, 0},        {-2880, 0, true, 0, 0},   {-2881, 0, false, 0, 1},
    };
    for (const Case& c : cases) {
        TimelineProbe t;
        t.timeline.samplesWritten = 48000;
        const qint64 n = 480;
        // Arrival times convert to samples with truncation; aim a little
        // inside the sample so the expected start is exact.
        qint64 arrival = arrivalFor(48000, c.ahead, n);
        while ((arrival * 48000 / 1000000) - n < 48000 + c.ahead)
            ++arrival;
        t.game(arrival, n);
        EXPECT_EQ(t.silenceFrames(), c.silence) << "ahead " << c.ahead;
        EXPECT_EQ(t.counters.gapFills.load(), c.gapFills) << "ahead " << c.ahead;
        EXPECT_EQ(t.counters.audioLate.load(), c.late) << "ahead " << c.ahead;
        const qint64 expected = 48000 + c.silence + (c.written ? n : 0);
        EXPECT_EQ(t.timeline.samplesWritten, expected) << "ahead " << c.ahead;
        EXPECT_EQ(t.timeline.lastGameChunkUs, c.written ? arrival : 0) << "ahead " << c.ahead;
    }
}

TEST(RecorderAudio, BlocksAreContiguousAndMixIsClipped)
{
    TimelineProbe t;
    // Microphone at 0.6, buffered enough to be primed.
    AudioChunk mic;
    mic.microphone = true;
    mic.arrivalUs = 1;
    mic.samples.assign(3840 * 2, 0.6f);
    t.timeline.process(mic);
    t.game(arrivalFor(0, 0, 480), 480, 0.6f);
    t.game(arrivalFor(480, 0, 480), 480, 0.6f);
    ASSERT_EQ(t.blocks.size(), 2u);
    EXPECT_EQ(t.blocks[0].pts, 0);
    EXPECT_EQ(t.blocks[1].pts, 480);
    EXPECT_FLOAT_EQ(t.blocks[0].game0, 0.6f);
    EXPECT_FLOAT_EQ(t.blocks[0].mic0, 0.6f);
    EXPECT_NEAR(t.blocks[0].mix0, 0.9333f, 1e-4);
    EXPECT_FLOAT_EQ(t.timeline.gamePeak, 0.6f);
    EXPECT_FLOAT_EQ(t.timeline.micPeak, 0.6f);
}

TEST(RecorderAudio, MissingGameKeepsTimelineHundredMillisecondsBehind)
{
    TimelineProbe t;
    t.timeline.checkGameMissing(249999);  // not yet missing
    EXPECT_EQ(t.timeline.samplesWritten, 0);
    t.timeline.checkGameMissing(250000);
    EXPECT_EQ(t.timeline.samplesWritten, 12000 - 4800);
    t.timeline.checkGameMissing(1000000);
    EXPECT_EQ(t.timeline.samplesWritten, 48000 - 4800);
    for (const auto& b : t.blocks)
        EXPECT_LE(b.frames, 960);

    // After a game chunk, the game counts as missing 250 ms after it.
    t.game(arrivalFor(t.timeline.samplesWritten, 0, 480), 480);
    const qint64 last = t.timeline.lastGameChunkUs;
    const qint64 before = t.timeline.samplesWritten;
    t.timeline.checkGameMissing(last + 249999);
    EXPECT_EQ(t.timeline.samplesWritten, before);
}

TEST(RecorderAudio, PadToVideoTable)
{
    struct Case {
        qint64 lastPts, written, expectedAfter;
    } cases[] = {
        {9999, 470000, 480000},
        {9999, 300000, 300000},  // 180000 short: too far, nothing appended
        {9999, 480000 - 95999, 480000},
        {9999, 480000 - 96000, 480000 - 96000},
        {-1, 0, 0},
    };
    for (const Case& c : cases) {
        TimelineProbe t;
        t.timeline.samplesWritten = c.written;
        t.timeline.padToVideo(c.lastPts);
        EXPECT_EQ(t.timeline.samplesWritten, c.expectedAfter) << c.written;
    }
}

TEST(RecorderAudio, FailedBlockStopsTheTimeline)
{
    DasminRecCounters counters;
    int calls = 0;
    DasminAudioTimeline t(0, &counters, [&](float* const*, qint64, qint64) { return ++calls < 2; });
    t.writeSilence(5000);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(t.stopped);
    EXPECT_EQ(t.samplesWritten, 960);
}

TEST(RecorderHdr, DefaultMasteringRationals)
{
    DasminRecConfig c;
    AVMasteringDisplayMetadata m{};
    dasminMasteringDisplay(c, &m);
    const int expected[8] = {35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.display_primaries[i][0].num, expected[2 * i]);
        EXPECT_EQ(m.display_primaries[i][1].num, expected[2 * i + 1]);
        EXPECT_EQ(m.display_primaries[i][0].den, 50000);
    }
    EXPECT_EQ(m.white_point[0].num, 15635);
    EXPECT_EQ(m.white_point[1].num, 16450);
    EXPECT_EQ(m.min_luminance.num, 1);
    EXPECT_EQ(m.min_luminance.den, 10000);
    EXPECT_EQ(m.max_luminance.num, 10000000);
    EXPECT_EQ(m.max_luminance.den, 10000);
    EXPECT_TRUE(m.has_primaries);
    EXPECT_TRUE(m.has_luminance);

    AVContentLightMetadata l{};
    EXPECT_FALSE(dasminContentLight(c, &l));
    c.maxCll = 1000;
    c.maxFall = 400.5f;
    EXPECT_TRUE(dasminContentLight(c, &l));
    EXPECT_EQ(l.MaxCLL, 1000u);
    EXPECT_EQ(l.MaxFALL, 400u);
}

namespace {
std::string dump(const std::vector<Chapter>& chapters)
{
    std::string s;
    for (const Chapter& c : chapters)
        s += std::to_string(c.startMs) + "-" + std::to_string(c.endMs) + " " + c.title.toStdString() + "; ";
    return s;
}
}  // namespace

TEST(RecorderChapters, MergeRulesTable)
{
    struct Case {
        std::vector<qint64> markers;
        qint64 duration;
        const char* expected;
    } cases[] = {
        {{300, 900, 5000}, 10000, "0-5000 Marker 1; 5000-10000 Marker 2; "},
        {{2000, 2999}, 10000, "0-2000 Start; 2000-10000 Marker 1; "},
        {{2000, 3000}, 10000, "0-2000 Start; 2000-3000 Marker 1; 3000-10000 Marker 2; "},
        {{500}, 10000, "0-500 Start; 500-10000 Marker 1; "},
        {{499}, 10000, "0-10000 Marker 1; "},
        {{10000}, 10000, ""},
        {{12000, 15000}, 10000, ""},
        {{500}, 0, ""},
        {{}, 10000, ""},
        {{5000, 1000, 3000}, 8000, "0-1000 Start; 1000-3000 Marker 1; 3000-5000 Marker 2; 5000-8000 Marker 3; "},
        {{-400, 200}, 5000, "0-5000 Marker 1; "},
        {{-400, 9999}, 10000, "0-9999 Marker 1; 9999-10000 Marker 2; "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dump(makeChapters(c.markers, c.duration)), c.expected);
}
