// The voice output on the test desktop's sound server: it plays what the
// voice hook mixes on the default output (the null sink), recorded from the
// sink's monitor with parec and checked for gaps; one sink however often it
// is started, none once stopped.
#include "link/linksession.h"
#include "sound_monitor.h"
#include "wait.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

using korvel::test::MonitorRecording;
using korvel::test::ourSinkInputs;
using korvel::test::pollUntil;
using korvel::test::waitFor;

namespace {

// A voice mixer that adds a 600 Hz tone at half scale to every frame.
struct Tone {
    std::int64_t n = 0;
    std::atomic<int> calls {0};
    // Frames mixed so far: what the sink has pulled.
    std::atomic<std::int64_t> mixed {0};
    // The longest wait between two pulls, in microseconds: where the sound
    // has a gap, whether the sink asked for nothing meanwhile.
    std::atomic<std::int64_t> longestWaitUs {0};
    std::int64_t lastPullUs = 0;
    static void mix(void* context, short* out, unsigned long long frames, unsigned channels, unsigned sampleRate)
    {
        auto* t = static_cast<Tone*>(context);
        for (unsigned long long i = 0; i < frames; ++i, ++t->n) {
            auto const v = short(std::lround(16383.0 * std::sin(2.0 * M_PI * 600.0 * double(t->n) / sampleRate)));
            for (unsigned c = 0; c < channels; ++c)
                out[i * channels + c] = short(out[i * channels + c] + v);
        }
        auto const now = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        if (t->lastPullUs != 0 && now - t->lastPullUs > t->longestWaitUs.load())
            t->longestWaitUs.store(now - t->lastPullUs);
        t->lastPullUs = now;
        t->calls.fetch_add(1);
        t->mixed.fetch_add(std::int64_t(frames));
        // Once a second has been pulled, the pull that asked for it keeps
        // the sound thread for `lateMs`.
        if (t->lateMs > 0 && t->mixed.load() > 48000)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::exchange(t->lateMs, 0)));
    }
    int lateMs = 0;
};

} // namespace

TEST(LinkVoiceOutput, PlaysTheVoiceMixOnTheDefaultOutputWithoutGaps)
{
    MonitorRecording monitor;
    ASSERT_TRUE(monitor.started(20000)) << "the monitor delivers nothing";

    Tone tone;
    StreamSession::DasminSetAudioMixer(&Tone::mix, &tone);
    LinkVoiceOutput output;
    output.start();
    output.start();
    ASSERT_TRUE(output.playing());
    EXPECT_TRUE(waitFor([] { return ourSinkInputs() == 1; }, 10000)) << ourSinkInputs() << " streams";

    // 2 s of sound from the tone's first sample on.
    bool const enough = monitor.soundOf(96000, 0.12f, 30000);
    StreamSession::DasminSetAudioMixer(nullptr, nullptr);
    ASSERT_TRUE(enough) << "recorded " << monitor.recorded() << " frames, tone from " << monitor.onset();

    // A sine at half scale stays below 1/200 of full scale for under a
    // sample.
    std::size_t const longest = MonitorRecording::longestGap(monitor.sound(0, 96000), 0.005f);
    std::cout << "longest gap " << longest << " samples (" << double(longest) / 48.0 << " ms), " << tone.calls
              << " pulls, the longest wait between two " << double(tone.longestWaitUs.load()) / 1000.0
              << " ms; ended at " << std::time(nullptr) << std::endl;
    EXPECT_LE(longest, 480u) << "a gap of " << double(longest) / 48.0 << " ms";

    output.stop();
    EXPECT_FALSE(output.playing());
    EXPECT_TRUE(waitFor([] { return ourSinkInputs() == 0; }, 10000)) << ourSinkInputs() << " streams";
}

// The program's GUI thread draws the overlay and runs the Link, and a frame
// can hold it well beyond what the sink has queued: the voices go on playing
// meanwhile. The thread is held here, as a long frame would hold it, until
// the sink has pulled another 150 ms of sound, ten times over.
TEST(LinkVoiceOutput, KeepsPlayingWhileTheGuiThreadIsHeld)
{
    MonitorRecording monitor;
    ASSERT_TRUE(monitor.started(20000)) << "the monitor delivers nothing";

    Tone tone;
    StreamSession::DasminSetAudioMixer(&Tone::mix, &tone);
    LinkVoiceOutput output;
    output.start();
    ASSERT_TRUE(output.playing());
    ASSERT_TRUE(monitor.soundOf(4800, 0.12f, 30000)) << "recorded " << monitor.recorded() << " frames";

    std::size_t const from = monitor.mark();
    for (int i = 0; i < 10; ++i) {
        // Held: no event is handled until the sink has pulled 150 ms more.
        std::int64_t const pulled = tone.mixed.load();
        ASSERT_TRUE(pollUntil([&] { return tone.mixed.load() >= pulled + 7200; }, 3000))
            << "the sink pulled nothing while the GUI thread was held";
        // Then free until the monitor has the next 50 ms.
        std::size_t const at = monitor.mark();
        ASSERT_TRUE(waitFor([&] { return monitor.mark() >= at + 2400; }, 10000));
    }
    std::vector<float> const held = monitor.since(from);
    StreamSession::DasminSetAudioMixer(nullptr, nullptr);
    output.stop();
    std::size_t const longest = MonitorRecording::longestGap(held, 0.005f);
    std::cout << "longest gap " << longest << " samples (" << double(longest) / 48.0 << " ms) in "
              << double(held.size()) / 48.0 << " ms, the longest wait between two pulls "
              << double(tone.longestWaitUs.load()) / 1000.0 << " ms; ended at " << std::time(nullptr) << std::endl;
    EXPECT_LE(longest, 480u) << "a gap of " << double(longest) / 48.0 << " ms";
}

// The output's own thread runs 60 ms late once, as on a machine whose
// processors are all busy: what the sink has queued plays meanwhile (with
// 40 to 50 ms queued, this left 40 ms of silence; a wait of 50 ms, 20 ms).
TEST(LinkVoiceOutput, KeepsPlayingWhenItsThreadRunsLate)
{
    MonitorRecording monitor;
    ASSERT_TRUE(monitor.started(20000)) << "the monitor delivers nothing";

    Tone tone;
    tone.lateMs = 60;
    StreamSession::DasminSetAudioMixer(&Tone::mix, &tone);
    LinkVoiceOutput output;
    output.start();
    ASSERT_TRUE(output.playing());
    // 2 s from the tone's first sample on: the late pull comes after 1 s.
    bool const enough = monitor.soundOf(96000, 0.12f, 30000);
    StreamSession::DasminSetAudioMixer(nullptr, nullptr);
    output.stop();
    ASSERT_TRUE(enough) << "recorded " << monitor.recorded() << " frames, tone from " << monitor.onset();
    EXPECT_EQ(tone.lateMs, 0) << "the sink pulled less than a second";
    std::size_t const longest = MonitorRecording::longestGap(monitor.sound(0, 96000), 0.005f);
    EXPECT_LE(longest, 480u) << "a gap of " << double(longest) / 48.0 << " ms";
}

// No output device when the Link starts (a sound server without a sink, as
// before a headset is plugged in): the output stays stopped. Once the server
// has a sink, the next start plays on it.
TEST(LinkVoiceOutputWithoutDevice, ALaterStartPlaysOnceThereIsOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString const server = "unix:" + dir.filePath("native");
    auto const pactl = [&](QStringList const& arguments) {
        QProcess process;
        process.start("pactl", QStringList {"--server", server} + arguments);
        return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    // A server of the test's own beside the desktop's, off the session bus
    // (whose name for the sound server the desktop's holds), with no sink.
    QProcess daemon;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.remove("DISPLAY");
    daemon.setProcessEnvironment(environment);
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start("pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "-n", "--disallow-exit", "--use-pid-file=no",
                                "--load=module-native-protocol-unix socket=" + dir.filePath("native")});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    ASSERT_TRUE(pollUntil([&] { return pactl({"info"}); }, 20000)) << "the test's sound server did not come up";
    qputenv("PULSE_SERVER", server.toUtf8());

    Tone tone;
    StreamSession::DasminSetAudioMixer(&Tone::mix, &tone);
    LinkVoiceOutput output;
    output.start();
    EXPECT_FALSE(output.playing());

    ASSERT_TRUE(pactl({"load-module", "module-null-sink", "sink_name=plugged"}));
    ASSERT_TRUE(waitFor([] { return !QMediaDevices::defaultAudioOutput().isNull(); }, 10000))
        << "the new sink never showed";
    output.start();
    EXPECT_TRUE(output.playing());
    EXPECT_TRUE(waitFor([&] { return tone.mixed.load() >= 48000; }, 20000))
        << "the sink pulled " << tone.mixed.load() << " frames";
    output.stop();
    EXPECT_FALSE(output.playing());
    StreamSession::DasminSetAudioMixer(nullptr, nullptr);
    qunsetenv("PULSE_SERVER");
    daemon.terminate();
    daemon.waitForFinished(10000);
}
