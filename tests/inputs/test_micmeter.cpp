// DasminMicMeter: band edges, band and level targets of known sounds, the
// decay on silence, `live`, pushes while disabled, and the process-wide
// instance.
#include "inputs/dasminmicmeter.h"
#include "inputs/dasminmicmeter_inspector.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Interleaved stereo, both channels alike.
std::vector<short> stereo(std::vector<double> const& mono)
{
    std::vector<short> out(mono.size() * 2);
    for (std::size_t i = 0; i < mono.size(); ++i)
        out[2 * i] = out[2 * i + 1] = short(std::lround(std::clamp(mono[i], -32768.0, 32767.0)));
    return out;
}

void pushBlocks(DasminMicMeter& meter, std::vector<short> const& s)
{
    int const frames = int(s.size() / 2);
    for (int at = 0; at < frames; at += 480)
        meter.push(s.data() + std::size_t(at) * 2, std::min(480, frames - at), 2);
}

} // namespace

TEST(MicMeter, BandEdges)
{
    int const edges[32][2] = {{1, 1},     {1, 1},     {1, 2},     {2, 2},     {2, 2},     {2, 3},     {3, 4},
                              {4, 4},     {4, 5},     {5, 6},     {6, 7},     {7, 9},     {9, 11},    {11, 12},
                              {12, 15},   {15, 18},   {18, 21},   {21, 25},   {25, 29},   {29, 35},   {35, 41},
                              {41, 48},   {48, 57},   {57, 68},   {68, 80},   {80, 94},   {94, 111},  {111, 132},
                              {132, 155}, {155, 183}, {183, 216}, {216, 255}};
    DasminMicMeter meter;
    DasminMicMeterInspector look(meter);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(look.firstBin(i), edges[i][0]) << "band " << i;
        EXPECT_EQ(look.lastBin(i), edges[i][1]) << "band " << i;
    }
    EXPECT_EQ(meter.bands().size(), 32);
    EXPECT_EQ(meter.wave().size(), 64);
}

TEST(MicMeter, SineAtBinTwentyOneFillsItsTwoBands)
{
    DasminMicMeter meter;
    DasminMicMeterInspector look(meter);
    meter.setEnabled(true);
    std::vector<double> mono(4800);
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = 32767.0 * std::sin(2 * M_PI * 984.375 * double(i) / 48000);
    pushBlocks(meter, stereo(mono));
    EXPECT_FLOAT_EQ(look.bandTarget(16), 1.0f);
    EXPECT_FLOAT_EQ(look.bandTarget(17), 1.0f);
    // Far from the tone the bands stay low.
    EXPECT_LT(look.bandTarget(4), 0.5f);
    EXPECT_LT(look.bandTarget(30), 0.5f);
    // The published bands follow on the ticks.
    for (int i = 0; i < 20; ++i)
        look.tick();
    EXPECT_GT(meter.bands().at(16).toDouble(), 0.99);
    EXPECT_GT(meter.bands().at(17).toDouble(), 0.99);
    EXPECT_TRUE(meter.live());
}

TEST(MicMeter, NoiseAtMinus33DbfsGivesHalfLevel)
{
    DasminMicMeter meter;
    DasminMicMeterInspector look(meter);
    meter.setEnabled(true);
    // 1024 samples (the analysis window) scaled to exactly -33 dBFS RMS.
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    std::vector<double> mono(1024);
    double sum = 0;
    for (double& v : mono) {
        v = normal(random);
        sum += v * v;
    }
    double const scale = 32768.0 * std::pow(10.0, -33.0 / 20) / std::sqrt(sum / 1024);
    for (double& v : mono)
        v *= scale;
    auto const s = stereo(mono);
    meter.push(s.data(), 1024, 2); // one analysis over exactly these samples
    EXPECT_NEAR(look.levelTarget(), 0.5, 0.002);
}

TEST(MicMeter, SilenceDecaysAndLiveEnds)
{
    DasminMicMeter meter;
    DasminMicMeterInspector look(meter);
    QSignalSpy live(&meter, &DasminMicMeter::liveChanged);
    meter.setEnabled(true);
    std::vector<double> loud(4800);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = 16000.0 * std::sin(2 * M_PI * 440 * double(i) / 48000);
    pushBlocks(meter, stereo(loud));
    for (int i = 0; i < 20; ++i)
        look.tick();
    ASSERT_TRUE(meter.live());
    EXPECT_EQ(live.count(), 1);
    double const level = meter.level();
    ASSERT_GT(level, 0.5);
    EXPECT_GE(meter.peak(), meter.level());

    // Digital silence: zero targets, the level falls by 15 % a tick, the
    // bands snap to 0, the peak falls 0.008 a tick until it meets the level.
    pushBlocks(meter, stereo(std::vector<double>(4800, 0.0)));
    EXPECT_FLOAT_EQ(look.levelTarget(), 0.0f);
    for (int i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ(look.bandTarget(i), 0.0f) << i;
    double const peakBefore = meter.peak();
    look.tick();
    EXPECT_NEAR(meter.level(), level * 0.85, 1e-5);
    EXPECT_NEAR(meter.peak(), std::max(peakBefore - 0.008, meter.level()), 1e-6);
    for (int i = 0; i < 100; ++i)
        look.tick();
    for (QVariant const& band : meter.bands())
        EXPECT_EQ(band.toDouble(), 0.0);
    EXPECT_TRUE(meter.live()); // the silent blocks still arrive

    // No more blocks: live ends on the first tick 300 ms after the last one,
    // the wave shows zeros.
    QThread::msleep(320);
    look.tick();
    EXPECT_FALSE(meter.live());
    EXPECT_EQ(live.count(), 2);
    EXPECT_EQ(meter.gateOpen(), meter.live());
    for (QVariant const& point : meter.wave())
        EXPECT_EQ(point.toDouble(), 0.0);
}

TEST(MicMeter, LiveFollowsTheTimerWhileEnabled)
{
    DasminMicMeter meter;
    QSignalSpy live(&meter, &DasminMicMeter::liveChanged);
    QSignalSpy updated(&meter, &DasminMicMeter::updated);
    meter.setEnabled(true);
    std::vector<short> const block(960, 1000);
    meter.push(block.data(), 480, 2);
    ASSERT_TRUE(live.wait(2000));
    EXPECT_TRUE(meter.live());
    // Without blocks it ends by itself.
    ASSERT_TRUE(live.wait(3000));
    EXPECT_FALSE(meter.live());
    EXPECT_GT(updated.count(), 2);
    // Switching off stops the ticks.
    meter.setEnabled(false);
    int const ticks = updated.count();
    QCoreApplication::processEvents();
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(updated.count(), ticks);
}

TEST(MicMeter, PushesWhileDisabledAreIgnored)
{
    DasminMicMeter meter;
    DasminMicMeterInspector look(meter);
    std::vector<double> loud(4800);
    for (std::size_t i = 0; i < loud.size(); ++i)
        loud[i] = 30000.0 * std::sin(2 * M_PI * 984.375 * double(i) / 48000);
    pushBlocks(meter, stereo(loud));
    EXPECT_FLOAT_EQ(look.levelTarget(), 0.0f);
    EXPECT_FLOAT_EQ(look.bandTarget(16), 0.0f);
    meter.setEnabled(true);
    look.tick();
    EXPECT_FALSE(meter.live());
    EXPECT_EQ(meter.level(), 0.0);
}

TEST(MicMeter, SwitchingOffEndsLiveAtOnce)
{
    DasminMicMeter meter;
    DasminMicMeterInspector look(meter);
    QSignalSpy live(&meter, &DasminMicMeter::liveChanged);
    meter.setEnabled(true);
    std::vector<short> const block(960, 8000);
    meter.push(block.data(), 480, 2);
    look.tick();
    ASSERT_TRUE(meter.live());
    meter.setEnabled(false);
    EXPECT_FALSE(meter.live());
    EXPECT_EQ(live.count(), 2);
}

TEST(MicMeter, TheNewestMeterIsTheInstance)
{
    EXPECT_EQ(DasminMicMeter::instance(), nullptr);
    auto older = std::make_unique<DasminMicMeter>();
    EXPECT_EQ(DasminMicMeter::instance(), older.get());
    auto newer = std::make_unique<DasminMicMeter>();
    EXPECT_EQ(DasminMicMeter::instance(), newer.get());
    older.reset();
    EXPECT_EQ(DasminMicMeter::instance(), newer.get());
    // tap() reaches the instance.
    DasminMicMeterInspector look(*newer);
    newer->setEnabled(true);
    std::vector<short> const block(2048, 16000);
    DasminMicMeter::tap(block.data(), 1024, 2);
    EXPECT_GT(look.levelTarget(), 0.5f);
    newer.reset();
    EXPECT_EQ(DasminMicMeter::instance(), nullptr);
    DasminMicMeter::tap(block.data(), 1024, 2); // nothing to reach
}
