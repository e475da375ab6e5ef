#include "platform/audio_mixer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvel::platform;

namespace {

constexpr int kRate = 48000;

// A stereo buffer whose frame i holds (base + i, -(base + i)).
std::vector<float> ramp(int frames, float base)
{
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = base + static_cast<float>(i);
        out[2 * i + 1] = -(base + static_cast<float>(i));
    }
    return out;
}

std::vector<float> mix(StreamMixer& m, int frames)
{
    std::vector<float> out(static_cast<std::size_t>(frames) * 2, 123.0f);
    m.mix(out.data(), frames);
    return out;
}

} // namespace

TEST(StreamMixer, WaitsForTheJitterBufferThenPlaysInOrder)
{
    StreamMixer m(2, kRate, 40); // 1920 frames
    ASSERT_EQ(m.target_frames(), 1920);
    m.add_stream(7);
    auto a = ramp(1000, 0);
    m.push(7, a.data(), 1000);
    auto out = mix(m, 480);
    for (float s : out)
        EXPECT_EQ(s, 0.0f); // still filling: silence, and nothing consumed
    EXPECT_EQ(m.buffered_frames(7), 1000);
    EXPECT_FALSE(m.playing(7));

    auto b = ramp(1000, 1000);
    m.push(7, b.data(), 1000);
    out = mix(m, 480);
    EXPECT_TRUE(m.playing(7));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[2 * 479], 479.0f);
    EXPECT_EQ(out[2 * 479 + 1], -479.0f);
    EXPECT_EQ(m.buffered_frames(7), 2000 - 480);
}

TEST(StreamMixer, SumsStreamsAndIgnoresUnknownOnes)
{
    StreamMixer m(2, kRate, 10); // 480 frames
    m.add_stream(1);
    m.add_stream(2);
    m.add_stream(2); // twice: still one stream
    EXPECT_EQ(m.stream_count(), 2u);
    auto a = ramp(480, 1);
    auto b = ramp(480, 10);
    m.push(1, a.data(), 480);
    m.push(2, b.data(), 480);
    m.push(3, b.data(), 480); // never added
    auto out = mix(m, 480);
    EXPECT_EQ(out[0], 11.0f);
    EXPECT_EQ(out[1], -11.0f);
    EXPECT_EQ(out[2 * 100], 1.0f + 100 + 10 + 100);
    m.remove_stream(1);
    EXPECT_FALSE(m.has_stream(1));
    EXPECT_EQ(m.stream_count(), 1u);
}

TEST(StreamMixer, RunningDryPlaysTheRestAndRefills)
{
    StreamMixer m(2, kRate, 10);
    m.add_stream(1);
    auto a = ramp(700, 1);
    m.push(1, a.data(), 700);
    mix(m, 480);
    auto out = mix(m, 480); // 220 left
    EXPECT_EQ(out[0], 481.0f);
    EXPECT_EQ(out[2 * 219], 700.0f);
    EXPECT_EQ(out[2 * 220], 0.0f);
    EXPECT_FALSE(m.playing(1));
    EXPECT_EQ(m.buffered_frames(1), 0);
    // Below the target again: silence until it has refilled.
    m.push(1, a.data(), 100);
    out = mix(m, 480);
    EXPECT_EQ(out[0], 0.0f);
}

TEST(StreamMixer, HolesAreSilenceAndOverflowKeepsTheNewest)
{
    StreamMixer m(2, kRate, 10);
    m.add_stream(1);
    m.push(1, nullptr, 480);
    auto out = mix(m, 480);
    for (float s : out)
        EXPECT_EQ(s, 0.0f);

    // Far more than the buffer holds: only the newest half second stays, and
    // the burst is cut back to the target before playing.
    auto big = ramp(kRate * 2, 0);
    m.push(1, big.data(), kRate * 2);
    EXPECT_LE(m.buffered_frames(1), kRate / 2 + 480);
    out = mix(m, 480);
    EXPECT_EQ(out[2 * 479], static_cast<float>(kRate * 2 - 1));
}

TEST(StreamMixer, ClockDriftIsAbsorbedFrameByFrame)
{
    // A device clock 0.1 % fast or slow (real ones are some 70 ppm off) must
    // neither make the buffer grow without bound nor run it dry.
    for (int extra : {+1, -1}) {
        StreamMixer m(2, kRate, 45);
        m.add_stream(1);
        auto chunk = ramp(481, 0);
        m.push(1, chunk.data(), 481);
        m.push(1, chunk.data(), 481);
        m.push(1, chunk.data(), 481);
        m.push(1, chunk.data(), 481);
        m.push(1, chunk.data(), 481);
        int underruns = 0;
        int level = 0;
        for (int tick = 0; tick < 6000; ++tick) {
            m.push(1, chunk.data(), 480 + (tick % 2 ? extra : 0));
            level = m.buffered_frames(1);
            bool const was_playing = m.playing(1);
            mix(m, 480);
            if (was_playing && !m.playing(1))
                ++underruns;
        }
        EXPECT_EQ(underruns, 0) << extra;
        // The level before each mix stays within the slack of the target.
        EXPECT_LE(level, m.target_frames() + kRate * 25 / 1000 + 481) << extra;
        EXPECT_GE(level, m.target_frames() - kRate * 25 / 1000) << extra;
    }
}

TEST(TickClock, CountsFramesOnTheWallClock)
{
    TickClock clock(kRate);
    EXPECT_EQ(clock.take_due(1000000), 0); // first call starts the clock
    EXPECT_EQ(clock.take_due(1010000), 480);
    EXPECT_EQ(clock.take_due(1010000), 0);
    // Fractions carry over instead of being lost.
    int sum = 0;
    for (int i = 1; i <= 3; ++i)
        sum += clock.take_due(1010000 + i * 7);
    EXPECT_EQ(sum, 1); // 21 us = 1.008 frames
    EXPECT_EQ(clock.take_due(1020000), 479);
    // A stall of more than a second starts again instead of bursting.
    EXPECT_EQ(clock.take_due(3000000), 0);
    EXPECT_EQ(clock.take_due(3010000), 480);
    // Time going backwards yields nothing.
    EXPECT_EQ(clock.take_due(100), 0);
}

TEST(StreamMixer, ATightBufferCutsABurstBackAtOnce)
{
    // 15 ms target, 12 ms slack, cut 25 ms above the target: a level of 60 ms
    // plays from the newest 15 ms on the next mix.
    StreamMixer m(2, kRate, 15, 12, 25);
    m.add_stream(1);
    auto burst = ramp(kRate * 60 / 1000, 0);
    m.push(1, burst.data(), kRate * 60 / 1000);
    auto out = mix(m, 480);
    EXPECT_EQ(out[0], static_cast<float>(kRate * 60 / 1000 - m.target_frames()));
    EXPECT_EQ(m.buffered_frames(1), m.target_frames() - 480);
    // Within the cut the level is only nudged, frame by frame.
    m.push(1, burst.data(), 1200); // 15 ms above the target
    int const before = m.buffered_frames(1);
    mix(m, 480);
    EXPECT_EQ(m.buffered_frames(1), before - 481);
}
