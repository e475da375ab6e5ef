// The microphone in recordings and Instant Replays when it makes its samples
// on its own clock and hands them over in large pieces, as the sound
// server's sine source does (two seconds at a time): the "Mic" track holds
// the tone in (nearly) every 100 ms window, whether the game plays sound,
// plays silence or plays nothing at all, and the meter behind the
// microphone card stays live all along. Measured window by window, since
// an overall level hides gaps.
#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"
#include "inputs/dasminmicmeter.h"
#include "inputs/miccapture.h"

#include "../inputs/test_microphone.h"
#include "export_test_util.h"

#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "tree_paths.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using exporttest::Log;
using exporttest::spin;
using exporttest::waitFor;

// The microphone's tone.
constexpr double kMicFreq = 1000;

struct ToneWindows {
    int total = 0;
    int holding = 0;
    double loudest = 0;
    std::string levels; // the level of every window, for a failure's message
};

// How many full 100 ms windows of `samples` hold the tone at no less than
// half the level of the loudest.
ToneWindows toneWindows(std::vector<float> const& samples, double freq)
{
    ToneWindows w;
    std::vector<double> levels;
    for (std::size_t at = 0; at + 4800 <= samples.size(); at += 4800) {
        std::vector<float> const window(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(at + 4800));
        levels.push_back(exporttest::toneAmplitude(window, freq));
        w.loudest = std::max(w.loudest, levels.back());
        w.levels += " " + std::to_string(levels.back()).substr(0, 4);
    }
    w.total = int(levels.size());
    for (double level : levels)
        w.holding += level >= w.loudest / 2 ? 1 : 0;
    return w;
}

struct MicCase {
    char const* name;
    QStringList gameArgs;
    bool replay;
};

void PrintTo(MicCase const& c, std::ostream* os) { *os << c.name; }

class MicOnItsOwnClock : public ::testing::TestWithParam<MicCase> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !korvel::test::have_sound_server())
            FAIL() << "needs the test session (X server, window manager, PulseAudio)";
        QSettings s;
        s.clear();
        s.setValue(QStringLiteral("capture/folder"), dir.path());
        registry = std::make_unique<korvel::BackendRegistry>();
        korvel::platform::register_backends(*registry);
        windowSystem = korvel::platform::make_window_system();
        Log::clear();
    }

    void TearDown() override
    {
        if (capture)
            capture->shutdown();
        capture.reset();
        mic.reset();
        meter.reset();
        QThreadPool::globalInstance()->waitForDone();
        watch.reset();
        game.kill();
        game.waitForFinished(5000);
    }

    // The stand-in game, watched; false when it did not come up.
    bool startGame(QStringList const& args)
    {
        target.id = exporttest::startStandInGame(game, korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME), args);
        if (target.id.empty())
            return false;
        target.pid = unsigned(game.processId());
        korvel::WindowWatchCallbacks callbacks;
        callbacks.state_changed = [](korvel::WindowState const&) {};
        callbacks.closed = [] {};
        watch = windowSystem->watch(target, std::move(callbacks));
        return watch && waitFor([&] { return watch->state().client.w > 0; }, 10000);
    }

    QTemporaryDir dir;
    std::unique_ptr<korvel::BackendRegistry> registry;
    std::unique_ptr<korvel::WindowSystem> windowSystem;
    QProcess game;
    korvel::CaptureTarget target;
    std::unique_ptr<korvel::WindowWatch> watch;
    std::unique_ptr<DasminMicMeter> meter;
    std::unique_ptr<MicCapture> mic;
    std::unique_ptr<ExportCapture> capture;
};

} // namespace

TEST_P(MicOnItsOwnClock, TheMicTrackHoldsTheToneThroughout)
{
    MicCase const& c = GetParam();
    korvel::test::SineMicrophone sine("korvel_sine_mic_" + std::to_string(getpid()), "Sine Microphone", int(kMicFreq));
    ASSERT_TRUE(sine.plugged());
    sine.makeDefault();
    ASSERT_TRUE(startGame(c.gameArgs));

    // The microphone card is shown: the meter runs, and with it the
    // microphone, before the recording starts.
    meter = std::make_unique<DasminMicMeter>();
    mic = std::make_unique<MicCapture>(meter.get());
    ASSERT_TRUE(waitFor([&] { return mic->devices().size() == 2; }, 15000));
    meter->setEnabled(true);
    ASSERT_TRUE(mic->running()) << mic->error().toStdString();
    ASSERT_TRUE(waitFor([&] { return meter->live(); }, 5000));
    int offs = 0;
    QObject watching;
    QObject::connect(meter.get(), &DasminMicMeter::liveChanged, &watching, [&] { offs += meter->live() ? 0 : 1; });

    capture = std::make_unique<ExportCapture>(registry.get(), windowSystem.get(), mic.get(),
                                              [this](unsigned* pid, int* w, int* h, std::string* id) {
                                                  korvel::WindowState const s = watch->state();
                                                  *pid = target.pid;
                                                  *w = s.client.w;
                                                  *h = s.client.h;
                                                  *id = target.id;
                                                  return s.client.w > 0;
                                              });
    QString path;
    if (c.replay) {
        capture->setReplayEnabled(true);
        ASSERT_TRUE(waitFor([&] { return capture->replayActive(); }, 20000));
        spin(12000);
        path = exporttest::saveReplayWhenReady(capture.get());
    } else {
        path = exporttest::recordFor(capture.get(), 10000);
    }
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(offs, 0) << "the meter went off " << offs << " time(s)";

    std::vector<float> const voice = exporttest::decodeAudio(path, 2);
    ToneWindows const w = toneWindows(voice, kMicFreq);
    ASSERT_GE(w.total, 50) << w.levels;
    ASSERT_GT(w.loudest, 0.3) << w.levels; // the sine source's 0.5, mixed down to mono
    EXPECT_GE(w.holding * 100, w.total * 98) << w.holding << " of " << w.total << " windows hold the tone:" << w.levels;
    // The same on the mix.
    ToneWindows const mixed = toneWindows(exporttest::decodeAudio(path, 0), kMicFreq);
    EXPECT_GE(mixed.holding * 100, mixed.total * 98) << mixed.holding << " of " << mixed.total << ":" << mixed.levels;
    if (c.gameArgs.contains(QStringLiteral("440")) && !c.gameArgs.contains(QStringLiteral("--silent"))) {
        EXPECT_GT(exporttest::toneAmplitude(exporttest::decodeAudio(path, 1), 440, 24000), 0.03);
    }
    // The follower never had to cut the microphone's sound back (the
    // replay's pipeline ends with the capture).
    capture->shutdown();
    QString const finished = Log::find(QStringLiteral("pipeline finished:"));
    EXPECT_TRUE(finished.contains(QStringLiteral(" mic_trims=0 "))) << finished.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    GameSound, MicOnItsOwnClock,
    ::testing::Values(MicCase {"RecordingGamePlaysSound", {"--freq", "440"}, false},
                      MicCase {"RecordingGamePlaysSilence", {"--freq", "440", "--silent"}, false},
                      MicCase {"RecordingGamePlaysNothing", {"--freq", "0"}, false},
                      MicCase {"ReplayGamePlaysSound", {"--freq", "440"}, true},
                      MicCase {"ReplayGamePlaysNothing", {"--freq", "0"}, true}),
    [](::testing::TestParamInfo<MicCase> const& info) { return std::string(info.param.name); });
