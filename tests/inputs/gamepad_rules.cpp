// The gamepad reader's rules: vibration patterns, haptic levels and the
// orientation filter.
#include "inputs/padhaptics.h"
#include "inputs/padorientation.h"
#include "inputs/padrumble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

double dbfs(double db) { return std::pow(10.0, db / 20.0); }

} // namespace

TEST(PadRumble, LevelsFollowThePatternTimeStrengthAndBoost)
{
    double const s1 = 1.0;
    struct Case {
        char const* pattern;
        double t;
        int strength;
        bool boost;
        double heavy, light, left, right;
    } const cases[] = {
        {"heavy", 0.0, 100, false, s1, 0, 0, 0},
        {"heavy", 0.99, 100, false, s1, 0, 0, 0},
        {"light", 0.5, 100, false, 0, s1, 0, 0},
        {"both", 0.5, 100, false, s1, s1, 0, 0},
        {"pulse", 0.0, 100, false, s1, s1, 0, 0},
        {"pulse", 0.13, 100, false, 0, 0, 0, 0},
        {"pulse", 0.25, 100, false, s1, s1, 0, 0},
        {"pulse", 1.1, 100, false, 0, 0, 0, 0},
        {"ramp", 0.0, 100, false, 0, 0, 0, 0},
        {"ramp", 0.75, 100, false, 0.5, 0.5, 0, 0},
        {"ramp", 0.0, 100, true, 0, 0, 0, 0},
        {"ramp", 0.75, 10, true, 0.35, 0.35, 0, 0},
        {"triggers", 0.59, 100, false, 0, 0, s1, 0},
        {"triggers", 0.61, 100, false, 0, 0, 0, s1},
        // Names are compared case-sensitively; any other name is silent.
        {"Heavy", 0.5, 100, false, 0, 0, 0, 0},
        {"", 0.5, 100, false, 0, 0, 0, 0},
        // Strength and boost.
        {"heavy", 0.5, 10, false, 0.1, 0, 0, 0},
        {"heavy", 0.5, 10, true, 0.35, 0, 0, 0},
        {"both", 0.5, 50, true, std::sqrt(0.5), std::sqrt(0.5), 0, 0},
        {"triggers", 0.2, 50, false, 0, 0, 0.5, 0},
    };
    for (auto const& c : cases) {
        pad::RumbleLevels const l = pad::patternLevels(QString::fromLatin1(c.pattern), c.t, c.strength, c.boost);
        SCOPED_TRACE(testing::Message() << c.pattern << " t=" << c.t << " strength " << c.strength << " boost "
                                        << c.boost);
        EXPECT_DOUBLE_EQ(l.heavy, c.heavy);
        EXPECT_DOUBLE_EQ(l.light, c.light);
        EXPECT_DOUBLE_EQ(l.leftTrigger, c.left);
        EXPECT_DOUBLE_EQ(l.rightTrigger, c.right);
    }
}

TEST(PadRumble, PatternsEndAfterTheirLength)
{
    struct Case {
        char const* pattern;
        double end;
    } const cases[] = {
        {"heavy", 1.0}, {"light", 1.0}, {"both", 1.0}, {"pulse", 1.2},
        {"ramp", 1.5},  {"triggers", 1.2}, {"unknown", 1.0},
    };
    for (auto const& c : cases)
        EXPECT_DOUBLE_EQ(pad::patternEnd(QString::fromLatin1(c.pattern)), c.end) << c.pattern;
}

TEST(PadRumble, ShapingAndMotorValues)
{
    EXPECT_DOUBLE_EQ(pad::shapedLevel(1.0, 100, false), 1.0);
    EXPECT_DOUBLE_EQ(pad::shapedLevel(2.0, 100, false), 1.0); // x clamped
    EXPECT_DOUBLE_EQ(pad::shapedLevel(-1.0, 100, true), 0.0); // boost leaves 0 alone
    EXPECT_DOUBLE_EQ(pad::shapedLevel(0.01, 100, true), 0.35);
    EXPECT_DOUBLE_EQ(pad::shapedLevel(0.64, 100, true), 0.8);

    // level × 65535, truncated.
    EXPECT_EQ(pad::motorValue(1.0), 65535);
    EXPECT_EQ(pad::motorValue(0.0), 0);
    EXPECT_EQ(pad::motorValue(0.5), 32767);
    EXPECT_EQ(pad::motorValue(0.1), 6553);
    EXPECT_EQ(pad::motorValue(0.35), 22937);
    EXPECT_EQ(pad::motorValue(std::sqrt(0.5)), 46340);
}

namespace {

// Four-channel frames with `third` and `fourth` on channels 3 and 4 and
// something loud on the front channels, which never count.
std::vector<float> frames(int count, float third, float fourth, int channels = 4)
{
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c)
            out.push_back(c == 2 ? third : c == 3 ? fourth : 0.9f);
    }
    return out;
}

} // namespace

TEST(PadHaptics, BlockLevelsInDecibels)
{
    struct Case {
        double db;
        float level;
    } const cases[] = {
        {-6.0, 1.0f}, {0.0, 1.0f}, {-3.0, 1.0f}, {-42.0, 0.0f}, {-60.0, 0.0f}, {-24.0, 0.5f}, {-33.0, 0.25f},
    };
    for (auto const& c : cases) {
        pad::HapticMeter meter;
        auto const block = frames(pad::kHapticBlock, static_cast<float>(dbfs(c.db)), 0.0f);
        meter.push(block.data(), pad::kHapticBlock, 4);
        float const left = meter.takeLeft();
        if (c.level == 0.0f || c.level == 1.0f)
            EXPECT_EQ(left, c.level) << c.db << " dBFS"; // exactly
        else
            EXPECT_NEAR(left, c.level, 1e-5) << c.db << " dBFS";
        EXPECT_EQ(meter.takeRight(), 0.0f) << c.db << " dBFS";
    }
    // Silence and near silence.
    EXPECT_EQ(pad::hapticLevel(0.0), 0.0);
    EXPECT_EQ(pad::hapticLevel(pad::kHapticBlock * 1e-13), 0.0);
}

TEST(PadHaptics, MeterSumsBlocksAcrossPacketsAndKeepsThePeakUntilTaken)
{
    pad::HapticMeter meter;
    // The right channel only; 239 frames are no block yet.
    auto const loud = frames(239, 0.0f, static_cast<float>(dbfs(-6)));
    meter.push(loud.data(), 239, 4);
    EXPECT_EQ(meter.takeRight(), 0.0f);
    auto const one = frames(1, 0.0f, static_cast<float>(dbfs(-6)));
    meter.push(one.data(), 1, 4);
    EXPECT_EQ(meter.takeRight(), 1.0f);
    EXPECT_EQ(meter.takeRight(), 0.0f); // taken

    // Two blocks before a take: the higher one stays.
    auto const mid = frames(240, 0.0f, static_cast<float>(dbfs(-24)));
    auto const quiet = frames(240, 0.0f, static_cast<float>(dbfs(-33)));
    meter.push(mid.data(), 240, 4);
    meter.push(quiet.data(), 240, 4);
    EXPECT_NEAR(meter.takeRight(), 0.5f, 1e-5);

    // Fewer than four channels, or no frames: nothing.
    auto const stereo = frames(480, 0.5f, 0.5f, 2);
    meter.push(stereo.data(), 480, 2);
    meter.push(loud.data(), 0, 4);
    EXPECT_EQ(meter.takeLeft(), 0.0f);
    EXPECT_EQ(meter.takeRight(), 0.0f);
}

TEST(PadHaptics, PublishedLevelFallsSevenPercentPerPollAndSettlesAtZero)
{
    double left = 1.0;
    int steps = 0;
    int signalled = 0;
    int silent = 0;
    while (left > 0.0 && steps < 1000) {
        pad::HapticStep const s = pad::hapticStep(left, 0.0, 0.0f, 0.0f);
        double const fall = left - s.left;
        if (s.left > 0.0) {
            EXPECT_NEAR(s.left, left * 0.93, 1e-12);
            EXPECT_GE(s.left, 0.01);
            EXPECT_EQ(s.changed, fall > 0.004) << left;
        } else {
            EXPECT_LT(left * 0.93, 0.01);
            EXPECT_TRUE(s.changed) << "the fall to 0 is always told";
        }
        EXPECT_FALSE(s.rose);
        EXPECT_EQ(s.right, 0.0);
        signalled += s.changed;
        silent += !s.changed;
        left = s.left;
        ++steps;
    }
    EXPECT_EQ(left, 0.0);
    EXPECT_GT(silent, 0) << "small falls are stored without a signal";
    EXPECT_GT(signalled, 0);

    // A new peak above the fallen level takes over; rising to 0.2 is told.
    pad::HapticStep const up = pad::hapticStep(0.1, 0.0, 0.0f, 0.5f);
    EXPECT_DOUBLE_EQ(up.left, 0.093);
    EXPECT_DOUBLE_EQ(up.right, 0.5);
    EXPECT_TRUE(up.changed);
    EXPECT_TRUE(up.rose);
    EXPECT_FALSE(pad::hapticStep(0.3, 0.0, 0.4f, 0.0f).rose); // was above already
    EXPECT_FALSE(pad::hapticStep(0.0, 0.0, 0.005f, 0.0f).changed); // below 0.01 is 0
}

namespace {

double rollDegrees(QQuaternion const& q) { return q.toEulerAngles().z(); }

QVector3D const kFlat(0.0f, 9.81f, 0.0f);
QVector3D const kNoRate(0.0f, 0.0f, 0.0f);

} // namespace

TEST(PadOrientation, FlatSeedsIdentityAndATiltSettlesToItsRoll)
{
    pad::OrientationFilter f;
    EXPECT_FALSE(f.started());
    ASSERT_TRUE(f.update(kFlat, kNoRate, 0.008f));
    EXPECT_TRUE(f.started());
    QQuaternion const q = f.orientation();
    EXPECT_NEAR(q.scalar(), 1.0f, 1e-6f);
    EXPECT_NEAR(q.x(), 0.0f, 1e-6f);
    EXPECT_NEAR(q.y(), 0.0f, 1e-6f);
    EXPECT_NEAR(q.z(), 0.0f, 1e-6f);

    // Tilted by 90° to the side (up now along the controller's +X), with no
    // gyroscope: gravity alone pulls the orientation over.
    QVector3D const side(9.81f, 0.0f, 0.0f);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(f.update(side, kNoRate, 0.05f));
    EXPECT_NEAR(rollDegrees(f.orientation()), 90.0, 1.0);
    // The orientation turns the measured up onto the world's up.
    QVector3D const up = f.orientation().rotatedVector(QVector3D(1, 0, 0));
    EXPECT_NEAR(up.y(), 1.0f, 1e-3f);

    // A fresh filter seeds straight from a tilted controller.
    pad::OrientationFilter g;
    ASSERT_TRUE(g.update(side, kNoRate, 0.008f));
    EXPECT_NEAR(rollDegrees(g.orientation()), 90.0, 0.01);
}

TEST(PadOrientation, YawFollowsTheGyroscope)
{
    pad::OrientationFilter f;
    ASSERT_TRUE(f.update(kFlat, kNoRate, 0.008f));
    // 1 rad/s about up for one second.
    for (int i = 0; i < 20; ++i)
        f.update(kFlat, QVector3D(0.0f, 1.0f, 0.0f), 0.05f);
    EXPECT_NEAR(f.orientation().toEulerAngles().y(), 57.3, 1.0);
    EXPECT_NEAR(rollDegrees(f.orientation()), 0.0, 0.1);
}

TEST(PadOrientation, ShortSamplesChangeNothingAndTheNextGoodOneSeeds)
{
    pad::OrientationFilter f;
    EXPECT_FALSE(f.update(QVector3D(0, 0, 0), kNoRate, 0.008f));
    EXPECT_FALSE(f.update(QVector3D(0.5f, 0.5f, 0.5f), QVector3D(5, 5, 5), 0.05f));
    EXPECT_FALSE(f.started());
    EXPECT_EQ(f.orientation(), QQuaternion());
    ASSERT_TRUE(f.update(QVector3D(9.81f, 0.0f, 0.0f), kNoRate, 0.008f));
    EXPECT_TRUE(f.started());
    EXPECT_NEAR(rollDegrees(f.orientation()), 90.0, 0.01);

    QQuaternion const before = f.orientation();
    EXPECT_FALSE(f.update(QVector3D(0.0f, 0.9f, 0.0f), QVector3D(3, 0, 0), 0.05f));
    EXPECT_EQ(f.orientation(), before);

    f.reset();
    EXPECT_FALSE(f.started());
    EXPECT_EQ(f.orientation(), QQuaternion());
}

TEST(PadOrientation, SampleIntervalIsClamped)
{
    struct Case {
        qint64 ms;
        float dt;
    } const cases[] = {{1000, 0.05f}, {50, 0.05f}, {8, 0.008f}, {1, 0.001f}, {0, 0.001f}, {-5, 0.001f}};
    for (auto const& c : cases)
        EXPECT_FLOAT_EQ(pad::OrientationFilter::sampleInterval(c.ms), c.dt) << c.ms;
}
