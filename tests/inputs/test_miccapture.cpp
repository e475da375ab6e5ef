// MicCapture without a sound device: the block path fed directly and through
// the phone source, the setters and their settings, the run rule, and the
// microphone test.
#include "inputs/dasminmicmeter.h"
#include "inputs/dasminmicmeter_inspector.h"
#include "inputs/miccapture.h"
#include "inputs/miccapture_inspector.h"
#include "inputs/micblockpacer.h"
#include "inputs/micrateconvert.h"

#include "wait.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What a tap received.
struct Received {
    std::mutex mutex;
    std::vector<int> blocks; // frame count of each call
    std::vector<short> samples;

    MicCapture::Tap tap()
    {
        return [this](short const* s, int frames) {
            std::lock_guard lock(mutex);
            blocks.push_back(frames);
            samples.insert(samples.end(), s, s + std::size_t(frames) * 2);
        };
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return int(blocks.size());
    }
};

std::vector<short> tone(int frames, double amplitude = 0.3, double freq = 1000)
{
    std::vector<short> s(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        s[std::size_t(2 * i)] = s[std::size_t(2 * i + 1)] =
            short(std::lround(amplitude * 32767 * std::sin(2 * M_PI * freq * i / 48000)));
    return s;
}

class MicBlocks : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

} // namespace

TEST_F(MicBlocks, BlocksOf480FramesWithTheRestKept)
{
    MicCapture mic(nullptr);
    MicCaptureInspector look(mic);
    Received recorder;
    mic.setTap(recorder.tap());
    auto const s = tone(2000);
    look.pushStereo(s.data(), 300);
    EXPECT_EQ(recorder.count(), 0);
    EXPECT_EQ(look.pendingFrames(), 300);
    look.pushStereo(s.data() + 600, 180);
    EXPECT_EQ(recorder.count(), 1);
    EXPECT_EQ(look.pendingFrames(), 0);
    look.pushStereo(s.data(), 1000);
    EXPECT_EQ(recorder.count(), 3);
    EXPECT_EQ(look.pendingFrames(), 40);
    for (int frames : recorder.blocks)
        EXPECT_EQ(frames, 480);
    // At 0 dB without the gate the blocks are the input itself.
    std::vector<short> const first(s.begin(), s.begin() + 960);
    EXPECT_EQ(std::vector<short>(recorder.samples.begin(), recorder.samples.begin() + 960), first);
}

TEST_F(MicBlocks, MutedFeedsOnlyTheTestAndTheStudio)
{
    DasminMicMeter meter;
    DasminMicMeterInspector meterLook(meter);
    MicCapture mic(&meter);
    MicCaptureInspector look(mic);
    mic.setSource(2); // the phone: starts without a device
    Received recorder, studio;
    mic.setTap(recorder.tap());
    meter.setEnabled(true);
    ASSERT_TRUE(mic.running());

    mic.setMuted(true);
    EXPECT_FALSE(mic.running());
    mic.setStudioTap(studio.tap());
    EXPECT_TRUE(mic.running()); // the studio tap holds it
    mic.startTest();

    auto const s = tone(960, 0.5);
    mic.pushExternal(s.data(), 960);
    EXPECT_EQ(recorder.count(), 0);
    EXPECT_EQ(studio.count(), 2);
    EXPECT_FLOAT_EQ(meterLook.levelTarget(), 0.0f);
    EXPECT_EQ(look.testBuffer()[2 * 100], s[2 * 100]);

    // Unmuted, all four receive.
    mic.setMuted(false);
    mic.pushExternal(s.data(), 960);
    EXPECT_EQ(recorder.count(), 2);
    EXPECT_EQ(studio.count(), 4);
    EXPECT_GT(meterLook.levelTarget(), 0.5f);
    mic.stopTest();
}

// A take records every block: what the pacer drops as too late for the
// listeners (here the oldest of more than ten seconds at once) still goes
// to the studio tap, before the blocks after it.
TEST_F(MicBlocks, TheStudioTapGetsTheBlocksThePacerDrops)
{
    MicCapture mic(nullptr);
    MicCaptureInspector look(mic);
    // The blocks as they come in: no gain, no gate.
    mic.setGainDb(0);
    mic.setGateEnabled(false);
    Received recorder, studio;
    mic.setTap(recorder.tap());
    mic.setStudioTap(studio.tap());
    int const blocks = MicBlockPacer::kMaxBlocks + 10;
    std::vector<short> s(std::size_t(blocks) * 960);
    for (int b = 0; b < blocks; ++b)
        std::fill_n(s.begin() + std::ptrdiff_t(b) * 960, 960, short(1000 + 10 * b));
    look.pushStereo(s.data(), blocks * 480);
    std::vector<short> got, heard;
    {
        std::lock_guard lock(studio.mutex);
        got = studio.samples;
    }
    {
        std::lock_guard lock(recorder.mutex);
        heard = recorder.samples;
    }
    mic.setTap({});
    mic.setStudioTap({});
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], 1000 + 10 * 10) << "the listeners go on from the oldest block kept";
    ASSERT_GE(got.size(), std::size_t(11) * 960);
    for (int b = 0; b < 11; ++b)
        EXPECT_EQ(got[std::size_t(b) * 960], 1000 + 10 * b) << "block " << b;
}

// A take that ends keeps the sound the microphone handed over before its
// end: the blocks still queued for their time go to the studio tap as it is
// removed, in order and once, while the listeners get them at their pace.
TEST_F(MicBlocks, TheStudioTapGetsTheQueuedBlocksWhenItIsRemoved)
{
    MicCapture mic(nullptr);
    MicCaptureInspector look(mic);
    mic.setGainDb(0);
    mic.setGateEnabled(false);
    Received studio;
    mic.setStudioTap(studio.tap());
    // Two seconds at once: the first blocks go at once, the rest wait.
    int const blocks = 200;
    std::vector<short> s(std::size_t(blocks) * 960);
    for (int b = 0; b < blocks; ++b)
        std::fill_n(s.begin() + std::ptrdiff_t(b) * 960, 960, short(1000 + 10 * b));
    look.pushStereo(s.data(), blocks * 480);
    ASSERT_LT(studio.count(), blocks) << "the pacer holds some back";
    mic.setStudioTap({});
    std::vector<short> got;
    {
        std::lock_guard lock(studio.mutex);
        got = studio.samples;
    }
    ASSERT_EQ(got.size(), s.size());
    for (int b = 0; b < blocks; ++b)
        EXPECT_EQ(got[std::size_t(b) * 960], 1000 + 10 * b) << "block " << b;
}

TEST_F(MicBlocks, TheGateNeverActsOnAnApplicationsSound)
{
    // -40 dBFS under a -20 dBFS gate: closed for the microphone and the
    // phone, open for an application's sound; the gain applies to all.
    for (int source : {0, 1, 2}) {
        MicCapture mic(nullptr);
        MicCaptureInspector look(mic);
        mic.setSource(source);
        mic.setGateEnabled(true);
        mic.setGateThresholdDb(-20);
        mic.setGainDb(6);
        Received recorder;
        mic.setTap(recorder.tap());
        auto const s = tone(48000, 0.01);
        look.pushStereo(s.data(), 48000);
        // A second at once is handed on in its own time.
        ASSERT_TRUE(korvel::test::waitFor([&] { return recorder.count() == 100; }, 5000)) << recorder.count();
        int peak = 0;
        for (std::size_t i = recorder.samples.size() - 9600; i < recorder.samples.size(); ++i)
            peak = std::max(peak, std::abs(int(recorder.samples[i])));
        if (source == 1)
            EXPECT_NEAR(peak, 0.01 * 32767 * 2, 10) << source;
        else
            EXPECT_EQ(peak, 0) << source;
    }
}

TEST_F(MicBlocks, SettersRoundClampAndStore)
{
    MicCapture mic(nullptr);
    QSignalSpy dynamics(&mic, &MicCapture::dynamicsChanged);
    struct Case {
        bool gain;
        double given;
        double stored;
        bool signal;
    };
    Case const cases[] = {
        {true, 3.26, 3.5, true},     {true, 3.4, 3.5, false},    {true, 30, 24, true},     {true, -0.25, -0.5, true},
        {true, -100, -12, true},     {false, -100, -80, true},   {false, -5, -20, true},   {false, -33.3, -33.5, true},
        {false, -33.6, -33.5, false}, {false, -20.2, -20, true},
    };
    for (Case const& c : cases) {
        int const before = dynamics.count();
        if (c.gain)
            mic.setGainDb(c.given);
        else
            mic.setGateThresholdDb(c.given);
        double const now = c.gain ? mic.gainDb() : mic.gateThresholdDb();
        EXPECT_EQ(now, c.stored) << c.given;
        EXPECT_EQ(dynamics.count() - before, c.signal ? 1 : 0) << c.given;
        EXPECT_EQ(QSettings().value(c.gain ? "mic/gain_db" : "mic/gate_db").toDouble(), c.stored) << c.given;
    }
    mic.setGateEnabled(true);
    mic.setSource(7);
    mic.setApp(QStringLiteral("game.exe"));
    mic.setDevice(QStringLiteral("usb-mic"));
    mic.setMuted(true);
    QSettings s;
    EXPECT_TRUE(s.value("mic/gate_on").toBool());
    EXPECT_EQ(s.value("mic/source").toInt(), 2);
    EXPECT_EQ(s.value("mic/app").toString(), QStringLiteral("game.exe"));
    EXPECT_EQ(s.value("mic/device").toString(), QStringLiteral("usb-mic"));
    EXPECT_TRUE(s.value("mic/muted").toBool());
}

TEST_F(MicBlocks, StoredSettingsAreClampedNotRounded)
{
    {
        QSettings s;
        s.setValue("mic/gain_db", 3.26);
        s.setValue("mic/gate_db", -99);
        s.setValue("mic/source", 5);
    }
    MicCapture mic(nullptr);
    EXPECT_EQ(mic.gainDb(), 3.26);
    EXPECT_EQ(mic.gateThresholdDb(), -80);
    EXPECT_EQ(mic.source(), 2);
}

TEST_F(MicBlocks, RunRule)
{
    DasminMicMeter meter;
    MicCapture mic(&meter);
    mic.setSource(2);
    QSignalSpy running(&mic, &MicCapture::runningChanged);
    EXPECT_FALSE(mic.running()); // nobody needs it
    meter.setEnabled(true);
    EXPECT_TRUE(mic.running());
    mic.setMuted(true);
    EXPECT_FALSE(mic.running());
    mic.setNeededByRecorder(true);
    EXPECT_FALSE(mic.running()); // muted
    mic.setMuted(false);
    EXPECT_TRUE(mic.running());
    meter.setEnabled(false);
    EXPECT_TRUE(mic.running()); // the recorder
    mic.setNeededByRecorder(false);
    EXPECT_FALSE(mic.running());
    // A test holds it while muted.
    mic.setMuted(true);
    mic.startTest();
    EXPECT_TRUE(mic.running());
    mic.stopTest();
    EXPECT_FALSE(mic.running());
    EXPECT_EQ(running.count(), 6);
}

TEST_F(MicBlocks, PhoneSoundOnlyWhileThePhoneRuns)
{
    DasminMicMeter meter;
    MicCapture mic(&meter);
    Received recorder;
    mic.setTap(recorder.tap());
    mic.setSource(2);
    auto const s = tone(480);
    mic.pushExternal(s.data(), 480); // stopped
    EXPECT_EQ(recorder.count(), 0);
    meter.setEnabled(true);
    // Pushed from another thread, as the phone session does.
    std::thread phone([&] {
        for (int i = 0; i < 10; ++i)
            mic.pushExternal(s.data(), 480);
    });
    phone.join();
    // Pushed faster than it plays: handed on in its own time.
    EXPECT_TRUE(korvel::test::waitFor([&] { return recorder.count() == 10; }, 5000)) << recorder.count();
    mic.setSource(0); // another source: phone sound is dropped
    std::thread late([&] { mic.pushExternal(s.data(), 480); });
    late.join();
    EXPECT_EQ(recorder.count(), 10);
}

TEST_F(MicBlocks, StudioTapFromAnotherThread)
{
    // The studio tap is replaced while a producing thread runs blocks: a
    // block in progress finishes first, and no block reaches a removed tap.
    MicCapture mic(nullptr);
    mic.setSource(2);
    std::atomic<bool> removed {false};
    std::atomic<int> late {0};
    std::atomic<int> calls {0};
    mic.setStudioTap([&](short const*, int) {
        calls.fetch_add(1);
        if (removed.load())
            late.fetch_add(1);
    });
    ASSERT_TRUE(mic.running());
    std::atomic<bool> stop {false};
    auto const s = tone(480);
    std::thread phone([&] {
        while (!stop.load())
            mic.pushExternal(s.data(), 480);
    });
    while (calls.load() < 50)
        std::this_thread::yield();
    mic.setStudioTap({});
    removed.store(true);
    EXPECT_FALSE(mic.running()); // nothing else needs it
    stop.store(true);
    phone.join();
    EXPECT_EQ(late.load(), 0);
}

TEST_F(MicBlocks, TestPeakAndEmptyTest)
{
    MicCapture mic(nullptr);
    mic.setSource(2);
    QSignalSpy test(&mic, &MicCapture::testChanged);

    // Nothing recorded: no test, -120 dBFS, no playback.
    mic.startTest();
    EXPECT_EQ(mic.testState(), 1);
    EXPECT_TRUE(mic.running());
    mic.stopTest();
    EXPECT_EQ(mic.testState(), 0);
    EXPECT_FALSE(mic.hasTest());
    EXPECT_EQ(mic.testPeakDb(), -120.0);
    EXPECT_FALSE(mic.running());

    // A recording holding -32768 peaks at exactly 0 dBFS.
    mic.startTest();
    std::vector<short> s(960 * 2, 100);
    s[777] = -32768;
    mic.pushExternal(s.data(), 960);
    mic.stopTest();
    EXPECT_TRUE(mic.hasTest());
    EXPECT_EQ(mic.testPeakDb(), 0.0);
    // Playback starts at once where an output exists, else says why.
    EXPECT_TRUE(mic.testState() == 2 || mic.error() == QStringLiteral("No speakers or headphones found"))
        << mic.testState() << " " << mic.error().toStdString();
    mic.stopTest();
    EXPECT_EQ(mic.testState(), 0);
    // A new test has no recording until it ends.
    mic.startTest();
    EXPECT_FALSE(mic.hasTest());
    mic.stopTest();
}

TEST(MicRate, ConvertsToFortyEightKilohertz)
{
    // A 1 kHz sine at 44.1 kHz, fed in uneven pieces, comes out at 48 kHz
    // with its pitch: as many samples as the time takes, the same sine.
    MicRateConverter rate;
    rate.reset(44100);
    ASSERT_TRUE(rate.converting());
    std::vector<float> in(44100);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(2 * M_PI * 1000 * double(i) / 44100));
    std::vector<float> out;
    for (std::size_t at = 0; at < in.size();) {
        int const n = int(std::min<std::size_t>(in.size() - at, 97 + at % 300));
        rate.convert(in.data() + at, n, out);
        at += std::size_t(n);
    }
    EXPECT_NEAR(double(out.size()), 48000.0, 2.0);
    double worst = 0;
    for (std::size_t i = 0; i + 10 < out.size(); ++i)
        worst = std::max(worst, std::fabs(out[i] - std::sin(2 * M_PI * 1000 * double(i) / 48000)));
    EXPECT_LT(worst, 0.01);

    rate.reset(48000);
    EXPECT_FALSE(rate.converting());
    std::vector<float> same;
    rate.convert(in.data(), 100, same);
    EXPECT_EQ(same, std::vector<float>(in.begin(), in.begin() + 100));
}
