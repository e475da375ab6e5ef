// DasminMicDynamics: bypass, gain and limiter, the gate's hold, fall,
// hysteresis and exact opening level, parameter clamping and bad arguments.
#include "inputs/dasminvoiceproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRate = 48000;

// Interleaved stereo frames of a sine of `amplitude` (fraction of full
// scale), both channels alike.
std::vector<short> sine(double amplitude, double freq, int frames, int startFrame = 0)
{
    std::vector<short> out(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        double const v = amplitude * 32767.0 * std::sin(2 * M_PI * freq * (startFrame + i) / kRate);
        out[std::size_t(2 * i)] = out[std::size_t(2 * i + 1)] = short(std::lround(v));
    }
    return out;
}

std::vector<short> constant(short value, int frames) { return std::vector<short>(std::size_t(frames) * 2, value); }

// Runs the samples through in blocks of 480 frames.
void run(DasminMicDynamics& d, std::vector<short>& samples, float gainDb, bool gate, float thresholdDb)
{
    int const frames = int(samples.size() / 2);
    for (int at = 0; at < frames; at += 480)
        d.process(samples.data() + std::size_t(at) * 2, std::min(480, frames - at), 2, gainDb, gate, thresholdDb);
}

int peakOf(std::vector<short> const& s, std::size_t from = 0)
{
    int peak = 0;
    for (std::size_t i = from; i < s.size(); ++i)
        peak = std::max(peak, std::abs(int(s[i])));
    return peak;
}

} // namespace

TEST(MicDynamics, ZeroDbWithoutGatePassesBitForBit)
{
    DasminMicDynamics d;
    d.reset();
    std::vector<short> in = {-32768, 32767, 0, -1, 1, -32768, 12345, -23456};
    std::vector<short> out = in;
    d.process(out.data(), 4, 2, 0.0f, false, -50.0f);
    EXPECT_EQ(out, in);
}

TEST(MicDynamics, GainIsHeldUnderTheCeiling)
{
    // +24 dB on a -20 dBFS sine would be +4 dBFS: the limiter holds it at
    // 0.8913 of full scale.
    DasminMicDynamics d;
    auto s = sine(0.1, 1000, kRate);
    run(d, s, 24.0f, false, -50.0f);
    int const settled = peakOf(s, std::size_t(kRate / 2) * 2);
    EXPECT_NEAR(settled, 29206, 3);
    EXPECT_LE(peakOf(s), 29207);
}

TEST(MicDynamics, GateHoldsThenFallsOverOneHundredMs)
{
    // Loud, then a level well under the closing threshold: the gate stays
    // open 7200 frames after the detector has fallen below it, then its gain
    // falls to 0 over 4800 frames.
    DasminMicDynamics d;
    int const loud = kRate / 2;
    int const quietFrames = kRate;
    std::vector<short> s = constant(10000, loud);
    std::vector<short> const quiet = constant(330, quietFrames); // about -40 dBFS
    s.insert(s.end(), quiet.begin(), quiet.end());
    run(d, s, 0.0f, true, -20.0f);

    auto frameAt = [&](int f) { return s[std::size_t(f) * 2]; };
    int firstLower = -1;
    int firstZero = -1;
    for (int f = loud; f < loud + quietFrames; ++f) {
        if (firstLower < 0 && frameAt(f) < 330)
            firstLower = f;
        if (firstZero < 0 && frameAt(f) == 0)
            firstZero = f;
    }
    ASSERT_GT(firstLower, 0);
    ASSERT_GT(firstZero, firstLower);
    // The 10 ms detector needs about 1,500 frames to fall 28 dB, then the
    // hold runs 7200.
    EXPECT_GE(firstLower - loud, 7200 + 1000);
    EXPECT_LE(firstLower - loud, 7200 + 2500);
    // 330 x gain rounds to 0 once the gain is under 1/660.
    EXPECT_GE(firstZero - firstLower, 4780);
    EXPECT_LE(firstZero - firstLower, 4801);
    // Closed for good.
    for (int f = firstZero; f < loud + quietFrames; ++f)
        ASSERT_EQ(frameAt(f), 0) << f;
}

TEST(MicDynamics, HysteresisKeepsTheGateAsItIs)
{
    // Threshold -20 dBFS: closing at -24. A level of -22 dBFS lies between.
    short const between = short(std::lround(32768 * std::pow(10.0, -22.0 / 20)));
    {
        // Open (after a loud start) stays open.
        DasminMicDynamics d;
        std::vector<short> s = constant(20000, 4800);
        std::vector<short> const band = constant(between, kRate);
        s.insert(s.end(), band.begin(), band.end());
        run(d, s, 0.0f, true, -20.0f);
        for (std::size_t i = s.size() - 9600; i < s.size(); ++i)
            ASSERT_EQ(s[i], between) << i;
    }
    {
        // Closed (after silence) stays closed.
        DasminMicDynamics d;
        std::vector<short> s = constant(0, 9600);
        std::vector<short> const band = constant(between, kRate);
        s.insert(s.end(), band.begin(), band.end());
        run(d, s, 0.0f, true, -20.0f);
        EXPECT_EQ(peakOf(s, 9600 * 2), 0);
    }
}

TEST(MicDynamics, DetectorEqualToTheThresholdSquaredOpens)
{
    // After reset the gate closes on silence and the detector stays exactly
    // 0; one frame of peak p then makes the detector (p/32768)^2 x 0.0020811558
    // (single precision). Find a threshold whose square is exactly that.
    constexpr float kDetector = 0.0020811558f;
    int peak = 0;
    float threshold = 0.0f;
    float detector = 0.0f;
    for (int p = 200; p < 32768 && peak == 0; ++p) {
        float const level = float(p) * 1.0f / 32768.0f;
        detector = (level * level - 0.0f) * kDetector;
        float const t0 = 20.0f * std::log10(std::sqrt(detector));
        float t = t0;
        for (int i = 0; i < 64; ++i)
            t = std::nextafter(t, -1000.0f);
        for (int i = 0; i < 128; ++i, t = std::nextafter(t, 1000.0f)) {
            if (t < -80.0f || t > -20.0f)
                continue;
            float const T = std::pow(10.0f, t / 20.0f);
            if (T * T == detector) {
                peak = p;
                threshold = t;
                break;
            }
        }
    }
    ASSERT_GT(peak, 0) << "no exact case found";

    auto openAfter = [&](float thresholdDb) {
        DasminMicDynamics d;
        std::vector<short> s = constant(0, 4800 + 10);
        s.push_back(short(peak));
        s.push_back(short(peak));
        run(d, s, 0.0f, true, thresholdDb);
        // The opening gate lets 1/240 of the frame through.
        return s.back() != 0;
    };
    EXPECT_TRUE(openAfter(threshold));
    // A threshold one step higher is not reached.
    float higher = threshold;
    float T = 0;
    do {
        higher = std::nextafter(higher, 1000.0f);
        T = std::pow(10.0f, higher / 20.0f);
    } while (T * T <= detector);
    EXPECT_FALSE(openAfter(higher));
}

TEST(MicDynamics, ParametersOutsideTheirRangeActAsTheLimits)
{
    struct Case {
        float given;
        float acts;
        bool gain; // else the threshold
    };
    Case const cases[] = {{30.0f, 24.0f, true}, {-40.0f, -12.0f, true}, {-100.0f, -80.0f, false}, {-5.0f, -20.0f, false}};
    for (Case const& c : cases) {
        DasminMicDynamics a, b;
        // A level that the gate decides differently at -80 and -20, and a
        // gain that the limiter does not cover at -12.
        auto s1 = sine(0.02, 440, kRate / 2);
        auto s2 = s1;
        if (c.gain) {
            run(a, s1, c.given, false, -50.0f);
            run(b, s2, c.acts, false, -50.0f);
        } else {
            run(a, s1, 0.0f, true, c.given);
            run(b, s2, 0.0f, true, c.acts);
        }
        EXPECT_EQ(s1, s2) << c.given;
    }
}

TEST(MicDynamics, BadArgumentsTouchNothing)
{
    DasminMicDynamics d, fresh;
    std::vector<short> s = constant(1000, 480);
    std::vector<short> const before = s;
    d.process(nullptr, 480, 2, 24.0f, true, -20.0f);
    d.process(s.data(), 0, 2, 24.0f, true, -20.0f);
    d.process(s.data(), 480, 0, 24.0f, true, -20.0f);
    d.process(s.data(), -5, 2, 24.0f, true, -20.0f);
    EXPECT_EQ(s, before);
    // The state is as fresh as ever.
    auto x = sine(0.3, 700, 4800);
    auto y = x;
    run(d, x, 12.0f, true, -40.0f);
    run(fresh, y, 12.0f, true, -40.0f);
    EXPECT_EQ(x, y);
}

TEST(MicDynamics, NoBypassUntilEveryGainIsExactlyOne)
{
    // After limiting at +24 dB, 0 dB without the gate is processed (the gain
    // glides down, the limiter recovers) and passes untouched only once all
    // three gains are back at exactly 1.
    DasminMicDynamics d;
    auto loud = sine(0.5, 500, kRate / 2);
    run(d, loud, 24.0f, false, -50.0f);

    auto block = sine(0.5, 500, 480);
    auto const original = block;
    d.process(block.data(), 480, 2, 0.0f, false, -50.0f);
    EXPECT_NE(block, original);

    int untouchedFrom = -1;
    for (int n = 0; n < 400 && untouchedFrom < 0; ++n) {
        auto b = sine(0.5, 500, 480, 480 * n);
        auto const o = b;
        d.process(b.data(), 480, 2, 0.0f, false, -50.0f);
        if (b == o)
            untouchedFrom = n;
    }
    ASSERT_GE(untouchedFrom, 0);
    // The limiter's 80 ms recovery to 0.9999 takes most of a second.
    EXPECT_GT(untouchedFrom, 30);
    // From then on it stays untouched.
    for (int n = 0; n < 20; ++n) {
        auto b = sine(0.5, 500, 480, 480 * n);
        auto const o = b;
        d.process(b.data(), 480, 2, 0.0f, false, -50.0f);
        ASSERT_EQ(b, o);
    }
}
