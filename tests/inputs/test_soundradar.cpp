// The sound radar without a sound server: the direction, spread, level,
// impact and surround rules fed with blocks of constant samples, the
// publication and its switches, the default output, and the loopback's
// lifecycle with made-up captures (minimising, failing starts, lost
// captures, starts that take their time, the phone source).
#include "soundradar_test_support.h"

#include "log_capture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using radartest::FakeCaptures;
using radartest::FakeClock;
using radartest::block;
using radartest::waitFor;


namespace {

double sector(SoundRadar const& radar, int i) { return radar.sectors().at(i).toDouble(); }

int loudestSector(SoundRadar const& radar)
{
    QVariantList const list = radar.sectors();
    int best = 0;
    for (int i = 1; i < list.size(); ++i) {
        if (list.at(i).toDouble() > list.at(best).toDouble())
            best = i;
    }
    return best;
}

// A radar that analyses what the test feeds it and publishes on demand: the
// phone source keeps the results (without it, nothing being captured, the
// published values are cleared), the clock stands still unless moved.
struct Bench {
    FakeClock clock;
    SoundRadar radar {nullptr};
    SoundRadarInspector look {radar};

    Bench()
    {
        look.setClock(clock.function());
        look.setOutputReader([] { return korvel::platform::AudioOutputInfo {"Speakers", 2}; });
        radar.setExternalSource(true);
        radar.setEnabled(true);
    }
    void feed(std::vector<float> const& values, int blocks = 1)
    {
        std::vector<float> const samples = block(values);
        for (int i = 0; i < blocks; ++i)
            look.feed(samples.data(), SoundRadar::kBlockFrames, int(values.size()));
        look.tick();
    }
};

// A radar on made-up captures, listening to `pid`, with a clock the test
// moves and a fixed default output.
struct Rig {
    FakeCaptures fakes;
    FakeClock clock;
    std::atomic<unsigned> pid;
    SoundRadar radar {[this] { return pid.load(); }};
    SoundRadarInspector look {radar};

    explicit Rig(unsigned gamePid = 4242, korvel::platform::AudioOutputInfo output = {})
        : pid(gamePid)
    {
        look.setClock(clock.function());
        look.setCaptureFactory(fakes.factory());
        look.setOutputReader([output] { return output; });
    }
};

} // namespace

TEST(SoundRadarAnalysis, AFullLevelSourceAheadSpreadsOverTheNeighbouringSectors)
{
    struct Case {
        char const* name;
        std::vector<float> values;
        double neighbour1;
        double neighbour2;
        bool surround;
    };
    // Centre at full level with a little sound on both back speakers (so the
    // stream counts as surround), and stereo with both channels alike.
    Case const cases[] = {
        {"surround", {0, 0, 1, 0, 0.2f, 0.2f, 0, 0}, std::exp(-0.25), std::exp(-1.0), true},
        {"stereo", {1, 1}, std::exp(-225.0 / 676.0), std::exp(-900.0 / 676.0), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.feed(c.values);
        EXPECT_NEAR(b.radar.angle(), 0.0, 1e-9);
        EXPECT_DOUBLE_EQ(b.radar.level(), 1.0);
        EXPECT_NEAR(sector(b.radar, 0), 1.0, 1e-6);
        EXPECT_NEAR(sector(b.radar, 1), c.neighbour1, 1e-6);
        EXPECT_NEAR(sector(b.radar, 23), c.neighbour1, 1e-6);
        EXPECT_NEAR(sector(b.radar, 2), c.neighbour2, 1e-6);
        EXPECT_NEAR(sector(b.radar, 22), c.neighbour2, 1e-6);
        EXPECT_EQ(b.radar.surround(), c.surround);
    }
    EXPECT_NEAR(std::exp(-0.25), 0.779, 5e-4);
    EXPECT_NEAR(std::exp(-225.0 / 676.0), 0.717, 5e-4);
}

TEST(SoundRadarAnalysis, StereoAndMonoDirections)
{
    struct Case {
        char const* name;
        std::vector<float> values;
        double angle;
        int loudest;
    };
    Case const cases[] = {
        {"left only", {0.5f, 0}, -90, 18},
        {"right only", {0, 0.5f}, 90, 6},
        {"both", {0.5f, 0.5f}, 0, 0},
        {"mono", {0.5f}, 0, 0},
        // A stereo mix on an 8-channel stream: the centre counts for the
        // level, not for the direction.
        {"8 channels, front left and centre", {0.5f, 0, 0.5f, 0, 0, 0, 0, 0}, -90, 18},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.feed(c.values);
        EXPECT_NEAR(b.radar.angle(), c.angle, 1e-9);
        EXPECT_EQ(loudestSector(b.radar), c.loudest);
        EXPECT_FALSE(b.radar.surround());
    }
}

TEST(SoundRadarAnalysis, TheLowFrequencyChannelNeverCounts)
{
    Bench lfeOnly;
    lfeOnly.feed({0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(lfeOnly.radar.level(), 0.0);
    EXPECT_EQ(sector(lfeOnly.radar, loudestSector(lfeOnly.radar)), 0.0);

    Bench without;
    without.feed({0.1f, 0.05f, 0, 0, 0.02f, 0, 0, 0});
    Bench with;
    with.feed({0.1f, 0.05f, 0, 1, 0.02f, 0, 0, 0});
    EXPECT_DOUBLE_EQ(with.radar.level(), without.radar.level());
    EXPECT_DOUBLE_EQ(with.radar.angle(), without.radar.angle());
    EXPECT_EQ(with.radar.sectors(), without.radar.sectors());
}

TEST(SoundRadarAnalysis, RearEnergyAboveTwoPercentStartsAnEightSecondHold)
{
    struct Case {
        char const* name;
        std::vector<float> values;
        bool surround;
    };
    // Centre 7 and back left 1 give mean squares 49 and 1: S = 50 and the
    // rear holds exactly 2 % of it.
    Case const cases[] = {
        {"exactly 2 %", {0, 0, 7, 0, 1, 0, 0, 0}, false},
        {"just above 2 %", {0, 0, 7, 0, 1.02f, 0, 0, 0}, true},
        {"rear alone at 9e-10", {0, 0, 0, 0, 3e-5f, 0, 0, 0}, false},
        {"rear alone", {0, 0, 0, 0, 1e-4f, 0, 0, 0}, true},
        {"six channels, back right", {0, 0, 0, 0, 0, 0.1f}, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.feed(c.values);
        EXPECT_EQ(b.radar.surround(), c.surround);
        if (!c.surround)
            continue;
        // The hold lasts 8 s after the last block with rear sound.
        b.clock.ms += 7999;
        b.look.tick();
        EXPECT_TRUE(b.radar.surround());
        b.clock.ms += 1;
        b.look.tick();
        EXPECT_FALSE(b.radar.surround());
    }

    // Within the hold a front-only block takes the speakers' direction and
    // spread (back left 150 degrees to the left).
    Bench b;
    b.feed({0, 0, 0, 0, 0.5f, 0, 0, 0});
    EXPECT_NEAR(b.radar.angle(), -150, 1e-9);
    b.feed({0.5f, 0.5f, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(b.radar.surround());
    EXPECT_NEAR(b.radar.angle(), 0, 1e-9);
    EXPECT_NEAR(sector(b.radar, 1), std::exp(-0.25), 1e-6);
}

TEST(SoundRadarAnalysis, ImpactByHowFarABlockStandsAboveTheRunningAverage)
{
    // 400 quiet blocks (mean square 1e-4) make the average; then one block
    // r dB above the average that already includes it.
    double const quiet = 1e-4;
    int const quietBlocks = 400;
    double average = 0;
    for (int i = 0; i < quietBlocks; ++i)
        average = 0.9933 * average + 0.0067 * quiet;
    struct Case {
        double db;
        double share; // of the block level
    };
    for (Case const c : {Case {4, 0}, Case {10, 0.5}, Case {16, 1}}) {
        SCOPED_TRACE(c.db);
        double const k = std::pow(10.0, c.db / 10.0);
        double const mean = k * 0.9933 * average / (1 - 0.0067 * k);
        double const level = std::clamp((10 * std::log10(mean) + 63) / 50, 0.0, 1.0);
        Bench b;
        float const q = float(std::sqrt(quiet));
        b.feed({q, q}, quietBlocks);
        float const loud = float(std::sqrt(mean));
        b.feed({loud, loud});
        EXPECT_NEAR(b.radar.level(), level, 1e-5);
        EXPECT_NEAR(b.radar.impact(), c.share * level, 1e-5);
    }
}

TEST(SoundRadarAnalysis, SilenceDecaysAndAQuietBlockMovesNothing)
{
    Bench b;
    b.feed({0, 1}); // right, full level, a fresh average: full impact
    ASSERT_NEAR(b.radar.angle(), 90, 1e-9);
    QVariantList const before = b.radar.sectors();
    double const level = b.radar.level();
    double const impact = b.radar.impact();
    ASSERT_GT(impact, 0.5);

    b.feed({0, 0});
    EXPECT_NEAR(b.radar.level(), 0.9 * level, 1e-6);
    EXPECT_NEAR(b.radar.impact(), 0.95 * impact, 1e-6);
    for (int i = 0; i < SoundRadar::kSectors; ++i)
        EXPECT_NEAR(sector(b.radar, i), 0.972 * before.at(i).toDouble(), 1e-6) << i;
    EXPECT_NEAR(b.radar.angle(), 90, 1e-9);

    // The loudest left-only sample that raises no sector on a fresh radar
    // reads level 0.02 (a block mean of -62 dB), to float precision.
    float quiet = float(std::sqrt(2 * std::pow(10.0, -6.2))) * 1.00001f;
    for (int step = 0;; ++step) {
        ASSERT_LT(step, 1000);
        Bench probe;
        probe.feed({quiet, 0});
        if (sector(probe.radar, loudestSector(probe.radar)) == 0.0) {
            EXPECT_NEAR(probe.radar.level(), 0.02, 1e-6);
            EXPECT_EQ(probe.radar.angle(), 0.0);
            break;
        }
        quiet = std::nextafter(quiet, 0.0f);
    }
    QVariantList const settled = b.radar.sectors();
    b.feed({quiet, 0}); // left, but too quiet to count
    EXPECT_NEAR(b.radar.angle(), 90, 1e-9);
    for (int i = 0; i < SoundRadar::kSectors; ++i)
        EXPECT_NEAR(sector(b.radar, i), 0.972 * settled.at(i).toDouble(), 1e-6) << i;
}

TEST(SoundRadarPublication, DisablingPublishesZerosOnce)
{
    Bench b;
    b.feed({0, 1});
    ASSERT_GT(b.radar.level(), 0.9);
    QSignalSpy updated(&b.radar, &SoundRadar::updated);
    QSignalSpy enabled(&b.radar, &SoundRadar::enabledChanged);
    b.radar.setEnabled(false);
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(b.radar.sectors(), QVariantList(SoundRadar::kSectors, 0.0));
    EXPECT_EQ(b.radar.angle(), 0.0);
    EXPECT_EQ(b.radar.level(), 0.0);
    EXPECT_EQ(b.radar.impact(), 0.0);
    b.radar.setEnabled(false);
    EXPECT_EQ(enabled.count(), 1);
    // Nothing more while disabled, not even from the timer.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    b.look.tick();
    EXPECT_EQ(updated.count(), 1);
}

TEST(SoundRadarPublication, PushedSoundCountsOnlyWhileThePhoneSourceIsOnAndEnabled)
{
    std::vector<short> right(SoundRadar::kBlockFrames * 2, 0);
    for (std::size_t i = 1; i < right.size(); i += 2)
        right[i] = 16000;
    Rig rig(0);
    SoundRadar& radar = rig.radar;
    SoundRadarInspector& look = rig.look;

    auto push = [&] {
        std::thread feeder([&] { radar.pushExternal(right.data(), SoundRadar::kBlockFrames / 2); });
        feeder.join();
    };
    push(); // disabled, phone off
    radar.setEnabled(true);
    push(); // phone off
    EXPECT_EQ(look.framesInBlock(), 0);
    EXPECT_FALSE(radar.listening());
    EXPECT_EQ(radar.channels(), 0);

    radar.setEnabled(false);
    radar.setExternalSource(true);
    push(); // disabled
    EXPECT_EQ(look.framesInBlock(), 0);
    radar.setEnabled(true);
    EXPECT_TRUE(radar.listening());
    EXPECT_EQ(radar.channels(), 2);
    push();
    push();
    look.tick();
    EXPECT_NEAR(radar.angle(), 90, 1e-9);
    EXPECT_GT(radar.level(), 0.5);
}

TEST(SoundRadarPublication, ABlockStraddlingAPhoneSourceSwitchIsDropped)
{
    std::vector<short> loud(SoundRadar::kBlockFrames, 20000); // 240 stereo frames
    std::vector<short> silent(SoundRadar::kBlockFrames, 0);
    Rig rig(0);
    SoundRadar& radar = rig.radar;
    SoundRadarInspector& look = rig.look;
    radar.setExternalSource(true);
    radar.setEnabled(true);

    auto push = [&](std::vector<short> const& samples) {
        std::thread feeder([&] { radar.pushExternal(samples.data(), int(samples.size() / 2)); });
        feeder.join();
    };
    push(loud); // half a block
    EXPECT_EQ(look.framesInBlock(), 240);
    radar.setExternalSource(false);
    radar.setExternalSource(true);
    EXPECT_EQ(look.framesInBlock(), 0);
    push(silent); // would complete the loud half block
    look.tick();
    EXPECT_EQ(radar.level(), 0.0);
    push(silent);
    look.tick();
    EXPECT_EQ(radar.level(), 0.0);

    // A feeder that pushes all the time while the source is switched back
    // and forth: every block it completes is whole and silent.
    std::atomic<bool> stop {false};
    std::thread feeder([&] {
        while (!stop.load())
            radar.pushExternal(silent.data(), 97);
    });
    for (int i = 0; i < 200; ++i)
        radar.setExternalSource(i % 2 == 1);
    stop = true;
    feeder.join();
    look.tick();
    EXPECT_EQ(radar.level(), 0.0);
}

TEST(SoundRadarPublication, TheDefaultOutputIsReadAgainAndAChangeReopensTheCapture)
{
    Rig rig;
    auto& [fakes, clock, pid, radar, look] = rig;
    std::mutex outputMutex;
    korvel::platform::AudioOutputInfo output {"Speakers", 2};
    std::atomic<int> reads {0};
    look.setOutputReader([&] {
        ++reads;
        std::lock_guard lock(outputMutex);
        return output;
    });
    QSignalSpy changed(&radar, &SoundRadar::outputChanged);

    // The first tick after enabling reads the output; it opens nothing more.
    radar.setEnabled(true);
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(radar.outputName(), QStringLiteral("Speakers"));
    EXPECT_EQ(radar.outputChannels(), 2);
    ASSERT_TRUE(waitFor([&] { return look.capturing(); }));
    EXPECT_EQ(fakes.starts.load(), 1);

    radar.refreshOutput();
    EXPECT_EQ(changed.count(), 1);
    clock.ms += 3000;
    look.tick();
    EXPECT_EQ(reads.load(), 2);
    clock.ms += 3001;
    look.tick();
    EXPECT_EQ(reads.load(), 3); // more than 3 s after the last check
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(fakes.starts.load(), 1);

    {
        std::lock_guard lock(outputMutex);
        output = {"Headphones 7.1", 8};
    }
    radar.refreshOutput();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(radar.outputName(), QStringLiteral("Headphones 7.1"));
    EXPECT_EQ(radar.outputChannels(), 8);
    ASSERT_TRUE(waitFor([&] { return look.capturing() && fakes.starts.load() == 2; }));
    EXPECT_EQ(fakes.running.load(), 1);
}

TEST(SoundRadarLifecycle, MinimisingClosesTheCaptureAndRestoringReopensAtOnce)
{
    Rig rig(4242, {"Speakers", 8});
    auto& [fakes, clock, pid, radar, look] = rig;
    radar.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return look.capturing(); }));
    EXPECT_EQ(fakes.lastPid.load(), 4242u);
    look.tick();
    EXPECT_TRUE(radar.listening());

    // The sound arrives on the capture's thread, as 8-channel frames.
    std::vector<float> const front = block({0, 0, 1, 0, 0.2f, 0.2f, 0, 0});
    std::thread([&] { fakes.deliver(front.data(), SoundRadar::kBlockFrames); }).join();
    look.tick();
    EXPECT_EQ(radar.channels(), 8);
    EXPECT_DOUBLE_EQ(radar.level(), 1.0);
    EXPECT_TRUE(radar.surround());

    pid = 0; // minimised
    look.tick();
    EXPECT_FALSE(look.capturing());
    EXPECT_EQ(fakes.running.load(), 0);
    EXPECT_FALSE(radar.listening());
    EXPECT_EQ(radar.channels(), 0);
    look.tick();
    EXPECT_EQ(radar.level(), 0.0); // one tick later

    pid = 4242; // restored, well within the retry time
    clock.ms += 100;
    look.tick();
    EXPECT_TRUE(look.startInFlight() || look.capturing());
    ASSERT_TRUE(waitFor([&] { return look.capturing(); }));
    EXPECT_EQ(fakes.starts.load(), 2);
}

TEST(SoundRadarLifecycle, AFailingStartWarnsOnceEveryThreeSeconds)
{
    Rig rig;
    auto& [fakes, clock, pid, radar, look] = rig;
    fakes.startResult = false;
    korvel::test::LogCapture log;
    QString const warning = QStringLiteral("sound radar: can't capture game audio (pid 4242)");

    radar.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return !look.startInFlight(); }));
    EXPECT_EQ(log.count(warning), 1);
    EXPECT_EQ(look.currentPid(), 4242u); // kept, so that the tick retries
    for (qint64 step : {1000, 1000, 999}) {
        clock.ms += step;
        look.tick();
        EXPECT_FALSE(look.startInFlight());
    }
    EXPECT_EQ(fakes.starts.load(), 1);
    clock.ms += 1;
    look.tick();
    ASSERT_TRUE(waitFor([&] { return fakes.starts.load() == 2 && !look.startInFlight(); }));
    EXPECT_EQ(log.count(warning), 2);

    // No capture object at all: no line, retried all the same.
    auto none = [](){ return std::unique_ptr<korvel::platform::AppAudioCapture>(); };
    look.setCaptureFactory(none);
    clock.ms += 3000;
    look.tick();
    EXPECT_FALSE(look.startInFlight());
    EXPECT_EQ(log.count(warning), 2);
    look.setCaptureFactory(fakes.factory());
    fakes.startResult = true;
    clock.ms += 3000;
    look.tick();
    ASSERT_TRUE(waitFor([&] { return look.capturing(); }));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("sound radar: listening to pid 4242, 8 channels")));
}

TEST(SoundRadarLifecycle, ALostCaptureIsClosedAndRetriedAfterThreeSeconds)
{
    Rig rig;
    auto& [fakes, clock, pid, radar, look] = rig;
    radar.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return look.capturing(); }));

    fakes.loseNewest();
    look.tick();
    EXPECT_FALSE(look.capturing());
    EXPECT_FALSE(radar.listening());
    EXPECT_EQ(fakes.running.load(), 0);
    clock.ms += 2999;
    look.tick();
    EXPECT_FALSE(look.startInFlight());
    EXPECT_EQ(fakes.starts.load(), 1);
    clock.ms += 1;
    look.tick();
    ASSERT_TRUE(waitFor([&] { return look.capturing(); }));
    EXPECT_EQ(fakes.starts.load(), 2);
}

TEST(SoundRadarLifecycle, AStartThatComesBackUnwantedIsClosed)
{
    struct Case {
        char const* name;
        std::function<void(SoundRadar&, std::atomic<unsigned>&)> change;
        unsigned reopened; // the pid opened afterwards, 0 none
    };
    Case const cases[] = {
        {"disabled", [](SoundRadar& r, std::atomic<unsigned>&) { r.setEnabled(false); }, 0},
        {"phone source", [](SoundRadar& r, std::atomic<unsigned>&) { r.setExternalSource(true); }, 0},
        {"minimised", [](SoundRadar&, std::atomic<unsigned>& pid) { pid = 0; }, 0},
        {"another game", [](SoundRadar&, std::atomic<unsigned>& pid) { pid = 77; }, 77},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto& [fakes, clock, pid, radar, look] = rig;
        fakes.closeGate();
        radar.setEnabled(true);
        ASSERT_TRUE(waitFor([&] { return fakes.waiting.load() == 1; }));
        c.change(radar, pid);
        // Never a second start while one is under way, whatever the ticks.
        for (int i = 0; i < 3; ++i) {
            clock.ms += 3000;
            look.tick();
        }
        EXPECT_EQ(fakes.made.load(), 1);
        fakes.openGate();
        ASSERT_TRUE(waitFor([&] { return !look.startInFlight() && fakes.starts.load() == (c.reopened ? 2 : 1); }));
        if (c.reopened) {
            ASSERT_TRUE(waitFor([&] { return look.capturing(); }));
            EXPECT_EQ(fakes.lastPid.load(), c.reopened);
            EXPECT_EQ(fakes.running.load(), 1);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            EXPECT_FALSE(look.capturing());
            EXPECT_EQ(fakes.running.load(), 0);
        }
    }
}

TEST(SoundRadarLifecycle, ThePhoneSourceClosesTheCaptureAndTheNextTickListens)
{
    Rig rig;
    auto& [fakes, clock, pid, radar, look] = rig;
    radar.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return look.capturing(); }));
    std::vector<float> const front = block({0, 0, 1, 0, 0, 0, 0, 0});
    std::thread([&] { fakes.deliver(front.data(), SoundRadar::kBlockFrames); }).join();
    look.tick();
    ASSERT_EQ(radar.channels(), 8);

    QSignalSpy updated(&radar, &SoundRadar::updated);
    korvel::test::LogCapture log;
    radar.setExternalSource(true);
    EXPECT_FALSE(look.capturing());
    EXPECT_EQ(fakes.running.load(), 0);
    EXPECT_EQ(look.currentPid(), 0u);
    EXPECT_EQ(updated.count(), 1); // the switch ran a tick
    EXPECT_TRUE(radar.listening());
    EXPECT_EQ(radar.channels(), 2);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("sound radar: listening to the phone (Share phone screen)")));

    // Switching back lets the very next tick reopen the game's loopback.
    radar.setExternalSource(false);
    EXPECT_TRUE(log.lines().contains(QStringLiteral("sound radar: phone source off")));
    EXPECT_TRUE(look.startInFlight() || look.capturing());
    ASSERT_TRUE(waitFor([&] { return look.capturing(); }));
    EXPECT_EQ(fakes.starts.load(), 2);
}

TEST(SoundRadarLifecycle, DestroyingWaitsForAStartUnderWay)
{
    FakeCaptures fakes;
    fakes.closeGate();
    std::thread opener;
    {
        SoundRadar radar([] { return 4242u; });
        SoundRadarInspector look(radar);
        look.setCaptureFactory(fakes.factory());
        look.setOutputReader([] { return korvel::platform::AudioOutputInfo {}; });
        radar.setEnabled(true);
        ASSERT_TRUE(waitFor([&] { return fakes.waiting.load() == 1; }));
        // The gate opens only once the radar is being destroyed.
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fakes.openGate();
        });
    }
    opener.join();
    EXPECT_EQ(fakes.running.load(), 0);
    EXPECT_EQ(fakes.made.load(), 1);
}
