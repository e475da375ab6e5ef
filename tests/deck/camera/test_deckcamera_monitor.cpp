// The phone stream monitor with the session's counters set directly: the
// histories and the published map, the level and spectrum step fed with
// sound blocks, and what a new session starts from.
#include "deck/deckcamera.h"
#include "deck/deckcamera_inspector.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace {

deck::CamQuality const kMonitorQuality{QStringLiteral("720p30"), 720, 30, 2500};

// 50 ms of stereo at 48 kHz: a sine of `hz` at `amplitude`, or silence.
std::vector<short> soundBlock(double hz, double amplitude, int& phase)
{
    std::vector<short> out(2 * 2400);
    for (int i = 0; i < 2400; ++i, ++phase) {
        short const v = short(std::lround(amplitude * std::sin(2.0 * M_PI * hz * phase / 48000.0)));
        out[std::size_t(2 * i)] = v;
        out[std::size_t(2 * i + 1)] = v;
    }
    return out;
}

double monitorLast(QVariantMap const& map, char const* key) { return map.value(QLatin1String(key)).toList().last().toDouble(); }

class Monitor : public ::testing::Test {
protected:
    void SetUp() override
    {
        cam = std::make_unique<DeckCamera>(nullptr, nullptr, DeckCamera::Mode::Screen);
        look = std::make_unique<DeckCameraInspector>(*cam);
    }
    void start() { ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), kMonitorQuality, true, {}), ""); }
    std::vector<double> bands() const
    {
        std::vector<double> out;
        for (QVariant const& v : cam->spectrum())
            out.push_back(v.toDouble());
        return out;
    }

    std::unique_ptr<DeckCamera> cam;
    std::unique_ptr<DeckCameraInspector> look;
};

} // namespace

TEST(MonitorBands, EdgesDivideSixtyHertzToSixteenKilohertz)
{
    struct Case {
        int band, first, end;
    };
    // Bins of 46.875 Hz; band 0 from 60 Hz, band 16 about 980 to 1166 Hz.
    for (Case const c : {Case{0, 1, 2}, Case{1, 1, 2}, Case{8, 5, 6}, Case{16, 20, 24}, Case{24, 84, 100},
                         Case{31, 286, 341}}) {
        auto const [first, end] = DeckCameraInspector::bandBins(c.band);
        EXPECT_EQ(first, c.first) << "band " << c.band;
        EXPECT_EQ(end, c.end) << "band " << c.band;
    }
    for (int b = 0; b < 32; ++b) {
        auto const [first, end] = DeckCameraInspector::bandBins(b);
        EXPECT_GT(end, first) << "every band has a bin: " << b;
        EXPECT_LE(end, 342);
    }
}

TEST_F(Monitor, NoSessionEverPublishesNothing)
{
    EXPECT_TRUE(cam->monitor().isEmpty());
    ASSERT_EQ(cam->spectrum().size(), 32);
    for (double v : bands())
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(cam->levelL(), -60.0);
    EXPECT_EQ(cam->levelR(), -60.0);
    EXPECT_FALSE(look->monitorTimersActive());
}

TEST_F(Monitor, SamplesCountersIntoTheMap)
{
    start();
    EXPECT_TRUE(look->monitorTimersActive());
    EXPECT_EQ(look->monitorInterval(), 250);
    EXPECT_EQ(look->specInterval(), 50);
    auto const peer = look->peer();
    QSignalSpy changed(cam.get(), &DeckCamera::monitorChanged);

    // 30 pictures a second, decoded as they come, sampled every 250 ms.
    std::vector<double> fpsIn;
    for (int step = 1; step <= 8; ++step) {
        peer->videoFrames = quint64(step * 250 * 30 / 1000);
        cam->pushMonitor(*peer);
        fpsIn.push_back(monitorLast(cam->monitor(), "fpsIn"));
    }
    for (double f : fpsIn)
        EXPECT_TRUE(f == 7 || f == 8) << f;
    EXPECT_EQ(changed.size(), 8);

    peer->videoBytes += 125000;
    peer->monitorGen = 3;
    peer->monitorGap16 = 10;
    peer->monitorGap33 = 2;
    peer->monitorGap50 = 1;
    peer->monitorCorrupt = 4;
    peer->monitorPli = 5;
    peer->monitorLate = 6;
    peer->cadenceMs = 16.7;
    look->addPresented(9);
    cam->pushMonitor(*peer);
    QVariantMap const map = cam->monitor();
    EXPECT_EQ(map.size(), 15);
    for (char const* key : {"fpsIn", "fpsOut", "gen", "kbps", "gap16", "gap33", "gap50", "corrupt", "pli", "late"})
        EXPECT_EQ(map.value(QLatin1String(key)).toList().size(), 240) << key;
    EXPECT_EQ(monitorLast(map, "kbps"), 4000);
    EXPECT_EQ(monitorLast(map, "fpsIn"), 0);
    EXPECT_EQ(monitorLast(map, "fpsOut"), 9);
    EXPECT_EQ(monitorLast(map, "gen"), 3);
    EXPECT_EQ(monitorLast(map, "gap16"), 10);
    EXPECT_EQ(monitorLast(map, "gap33"), 2);
    EXPECT_EQ(monitorLast(map, "gap50"), 1);
    EXPECT_EQ(monitorLast(map, "corrupt"), 4);
    EXPECT_EQ(monitorLast(map, "pli"), 5);
    EXPECT_EQ(monitorLast(map, "late"), 6);
    EXPECT_DOUBLE_EQ(map.value("srcMs").toDouble(), 16.7);
    EXPECT_EQ(map.value("kbpsCap").toInt(), 2500);
    EXPECT_EQ(map.value("rate").toInt(), 4);
    EXPECT_EQ(map.value("paceMs").toDouble(), double(cam->paceLatencyMs()));
    EXPECT_EQ(map.value("genMs").toDouble(), 0.0);
    // The oldest value first: the first sample is now 9 from the end.
    EXPECT_EQ(map.value("fpsIn").toList().at(240 - 9).toDouble(), fpsIn.front());

    // Taken counters start again from 0.
    cam->pushMonitor(*peer);
    EXPECT_EQ(monitorLast(cam->monitor(), "pli"), 0);
    EXPECT_EQ(monitorLast(cam->monitor(), "kbps"), 0);

    cam->stop(7, "test");
    EXPECT_FALSE(look->monitorTimersActive()) << "no more samples after the stop";
    EXPECT_EQ(cam->monitor().value("fpsIn").toList().at(240 - 10).toDouble(), fpsIn.front()) << "values kept";
}

TEST_F(Monitor, FullScaleSineThenSilence)
{
    start();
    int phase = 0;
    QSignalSpy level(cam.get(), &DeckCamera::levelChanged);
    for (int step = 0; step < 4; ++step) {
        look->feedLevel(soundBlock(1000.0, 32767.0, phase));
        cam->specTick();
        EXPECT_EQ(cam->levelL(), 0.0) << "step " << step;
        EXPECT_EQ(cam->levelR(), 0.0) << "step " << step;
    }
    std::vector<double> const loud = bands();
    auto const largest = std::max_element(loud.begin(), loud.end()) - loud.begin();
    EXPECT_EQ(largest, 16);
    EXPECT_GT(loud[16], 0.85);
    EXPECT_EQ(level.size(), 4);

    // Silence: the levels fall 3 dB a step to the floor, the bands by 0.8.
    std::vector<double> previous = loud;
    for (int step = 1; step <= 22; ++step) {
        look->feedLevel(soundBlock(0.0, 0.0, phase));
        cam->specTick();
        double const want = std::max(-60.0, -3.0 * step);
        EXPECT_DOUBLE_EQ(cam->levelL(), want) << "step " << step;
        EXPECT_DOUBLE_EQ(cam->levelR(), want) << "step " << step;
        std::vector<double> const now = bands();
        for (int b = 0; b < 32; ++b)
            EXPECT_NEAR(now[std::size_t(b)], 0.8 * previous[std::size_t(b)], 1e-9) << "band " << b;
        previous = now;
    }
}

TEST_F(Monitor, SteadyToneHoldsItsLevel)
{
    start();
    int phase = 0;
    for (int step = 0; step < 4; ++step) {
        look->feedLevel(soundBlock(440.0, 32767.0 * std::pow(10.0, -10.0 / 20.0), phase));
        cam->specTick();
        EXPECT_NEAR(cam->levelL(), -10.0, 0.01) << "step " << step;
    }
}

TEST_F(Monitor, NewSessionStartsFromItsOwnFigures)
{
    start();
    int phase = 0;
    look->feedLevel(soundBlock(1000.0, 32767.0, phase));
    cam->specTick();
    look->addPresented(5);
    auto peer = look->peer();
    peer->videoFrames = 40;
    peer->videoBytes = 100000;
    cam->stop(7, "test");
    EXPECT_GT(bands()[16], 0.5) << "kept after the stop";

    start();
    for (double v : bands())
        EXPECT_EQ(v, 0.0) << "the spectrum starts from zeros";
    peer = look->peer();
    look->addPresented(3);
    peer->videoFrames = 2;
    cam->pushMonitor(*peer);
    EXPECT_EQ(monitorLast(cam->monitor(), "fpsOut"), 3);
    EXPECT_EQ(monitorLast(cam->monitor(), "fpsIn"), 2);
    EXPECT_EQ(monitorLast(cam->monitor(), "kbps"), 0);

    // A session without sound: nothing of the earlier sound comes back.
    cam->specTick();
    for (double v : bands())
        EXPECT_EQ(v, 0.0);
    EXPECT_LT(cam->levelL(), 0.0) << "the level falls from the earlier peak";
}
