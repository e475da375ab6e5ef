// Game sound and output loopback on the test session's PulseAudio server.
#include "audio_test_support.h"

#include "platform/linux/app_audio_linux.h"
#include "platform/platform.h"
#include "tree_paths.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>

using namespace korvel;
using namespace korvel::platform;
using korvel::test::Child;
using korvel::test::NullSink;
using korvel::test::Tap;
using korvel::test::wait_until;

namespace {

// Frequencies are distinct per test, so tests that share the server do not
// hear each other's tones.
constexpr double kPresent = 0.1; // the players play at 0.3
constexpr double kAbsent = 0.01;

std::string tone_player() { return korveltest::treePath(KORVEL_TEST_TONE_PLAYER); }

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!korvel::test::have_sound_server())
            FAIL() << "no PulseAudio server in this session";
    }

    static std::function<void(float const*, int)> into(Tap& tap, std::unique_ptr<AppAudioCapture> const& capture)
    {
        AppAudioCapture* c = capture.get();
        return [&tap, c](float const* samples, int frames) { tap.push(samples, frames, c->channels()); };
    }
};

// Changes the server address for this process while it lives.
class ServerAddress {
public:
    explicit ServerAddress(std::string const& address)
    {
        if (char const* old = std::getenv("PULSE_SERVER"))
            old_ = old, had_ = true;
        setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~ServerAddress()
    {
        if (had_)
            setenv("PULSE_SERVER", old_.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }

private:
    std::string old_;
    bool had_ = false;
};

// A playback stream of this very process (silence), while the object lives.
class OwnStream {
public:
    OwnStream()
    {
        pa_sample_spec spec {PA_SAMPLE_FLOAT32NE, 48000, 2};
        stream_ = pa_simple_new(nullptr, "own", PA_STREAM_PLAYBACK, nullptr, "own", &spec, nullptr, nullptr, nullptr);
        if (stream_)
            thread_ = std::thread([this] {
                std::vector<float> silence(960, 0.0f);
                while (!stop_ && pa_simple_write(stream_, silence.data(), silence.size() * sizeof(float), nullptr) >= 0) {
                }
            });
    }
    ~OwnStream()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (stream_)
            pa_simple_free(stream_);
    }
    bool ok() const { return stream_ != nullptr; }

private:
    pa_simple* stream_ = nullptr;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

int streams_of(pid_t pid)
{
    int streams = 0;
    std::string const text = korvel::test::output_of({"pactl", "list", "sink-inputs"});
    std::string const wanted = "application.process.id = \"" + std::to_string(pid) + "\"";
    for (auto pos = text.find(wanted); pos != std::string::npos; pos = text.find(wanted, pos + 1))
        ++streams;
    return streams;
}

} // namespace

TEST_F(SoundTest, HearsTheTreeOfOneProcessAndNothingOfAnother)
{
    Tap game_tap, other_tap; // outlive the captures that fill them
    auto game = make_app_audio_capture();
    auto other = make_app_audio_capture();
    Child idle({"/bin/sleep", "60"});

    // The tree's root is a shell that starts the player a second after the
    // capture began, as a grandchild: the stream is picked up when it comes.
    Child root({"/bin/sh", "-c", "sleep 1; " + tone_player() + " --freq 440 --child; true"});
    ASSERT_TRUE(game->start(static_cast<unsigned>(root.pid()), true, into(game_tap, game))) << game->last_error();
    ASSERT_TRUE(other->start(static_cast<unsigned>(idle.pid()), true, into(other_tap, other))) << other->last_error();
    EXPECT_EQ(game->status(), AudioCaptureStatus::Running);
    EXPECT_EQ(game->channels(), 2);

    ASSERT_TRUE(wait_until([&] { return game_tap.tone(440) > kPresent; })) << game_tap.tone(440);
    EXPECT_GT(game_tap.tone(440, 1), kPresent);
    // The other capture runs on the same clock but hears nothing at all.
    ASSERT_TRUE(wait_until([&] { return other_tap.frames() > 48000; }));
    EXPECT_EQ(other_tap.peak(48000), 0.0f);
    EXPECT_EQ(other->status(), AudioCaptureStatus::Running);

    game->stop();
    other->stop();
    EXPECT_EQ(game->status(), AudioCaptureStatus::Idle);
}

TEST_F(SoundTest, IncludeAndExcludeModesSplitTheSound)
{
    Child inside({tone_player(), "--freq", "523"});
    Child outside({tone_player(), "--freq", "1319"});
    Tap in_tap, ex_tap;
    auto include = make_app_audio_capture();
    auto exclude = make_app_audio_capture();
    ASSERT_TRUE(include->start(static_cast<unsigned>(inside.pid()), true, into(in_tap, include)));
    ASSERT_TRUE(exclude->start(static_cast<unsigned>(inside.pid()), false, into(ex_tap, exclude)));

    ASSERT_TRUE(wait_until([&] { return in_tap.tone(523) > kPresent && ex_tap.tone(1319) > kPresent; }))
        << in_tap.tone(523) << " " << ex_tap.tone(1319);
    // Measured over a second: the exclude capture also hears the other tests'
    // streams starting and stopping, whose clicks spread over all frequencies.
    ASSERT_TRUE(wait_until([&] { return ex_tap.frames() > 2 * 48000; }));
    EXPECT_LT(in_tap.tone(1319, 0, 48000), kAbsent);
    EXPECT_LT(ex_tap.tone(523, 0, 48000), kAbsent);
}

TEST_F(SoundTest, EightChannelCaptureOfAStereoGameKeepsTheOtherSpeakersSilent)
{
    Child player({tone_player(), "--freq", "587"});
    Tap tap;
    auto capture = make_app_audio_capture();
    capture->set_channels(8);
    ASSERT_TRUE(capture->start(static_cast<unsigned>(player.pid()), true, into(tap, capture)));
    EXPECT_EQ(capture->channels(), 8);
    ASSERT_TRUE(wait_until([&] { return tap.tone(587, 0) > kPresent && tap.tone(587, 1) > kPresent; }));
    for (int channel = 2; channel < 8; ++channel) {
        auto const samples = tap.last(9600, channel);
        float peak = 0;
        for (float s : samples)
            peak = std::max(peak, std::fabs(s));
        EXPECT_LT(peak, 1e-6f) << "channel " << channel;
    }
}

TEST_F(SoundTest, ChannelRequestsOutsideTheLayoutsGiveStereo)
{
    Child idle({"/bin/sleep", "60"});
    Tap tap;
    auto capture = make_app_audio_capture();
    capture->set_channels(4);
    ASSERT_TRUE(capture->start(static_cast<unsigned>(idle.pid()), true, into(tap, capture)));
    EXPECT_EQ(capture->channels(), 2);
    capture->stop();
    capture->set_channels(6);
    ASSERT_TRUE(capture->start(static_cast<unsigned>(idle.pid()), true, into(tap, capture)));
    EXPECT_EQ(capture->channels(), 6);
    ASSERT_TRUE(wait_until([&] { return tap.channels() == 6 && tap.frames() > 4800; }));
}

TEST_F(SoundTest, FollowsAStreamThatMovesToAnotherOutput)
{
    NullSink second("korvel_move_" + std::to_string(getpid()), "front-left,front-right");
    ASSERT_TRUE(second.loaded());
    Child player({tone_player(), "--freq", "659"});
    Tap tap;
    auto capture = make_app_audio_capture();
    ASSERT_TRUE(capture->start(static_cast<unsigned>(player.pid()), true, into(tap, capture)));
    ASSERT_TRUE(wait_until([&] { return tap.tone(659) > kPresent; }));

    int index = -1;
    ASSERT_TRUE(wait_until([&] { return (index = korvel::test::sink_input_of(player.pid())) >= 0; }));
    korvel::test::output_of({"pactl", "move-sink-input", std::to_string(index), second.name()});
    // The server kills the monitor of a moved stream; the capture opens a new
    // one, so the tone is heard again once what was buffered before the move
    // has played out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tap.clear();
    ASSERT_TRUE(wait_until([&] { return tap.tone(659) > kPresent; })) << tap.tone(659);
    EXPECT_EQ(capture->status(), AudioCaptureStatus::Running);
}

TEST_F(SoundTest, TheEndOfTheProcessIsReported)
{
    Child player({tone_player(), "--freq", "698"});
    Tap tap;
    auto capture = make_app_audio_capture();
    ASSERT_TRUE(capture->start(static_cast<unsigned>(player.pid()), true, into(tap, capture)));
    ASSERT_TRUE(wait_until([&] { return tap.tone(698) > kPresent; }));
    player.end();
    ASSERT_TRUE(wait_until([&] { return capture->status() == AudioCaptureStatus::Lost; }));
    EXPECT_NE(capture->last_error().find("ended"), std::string::npos) << capture->last_error();
    // A lost capture delivers nothing more.
    long long const calls = tap.calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(tap.calls(), calls);
    capture->stop();
    EXPECT_EQ(capture->status(), AudioCaptureStatus::Idle);
    EXPECT_FALSE(capture->last_error().empty()); // kept until the next start
}

TEST_F(SoundTest, StartsThatCannotWork)
{
    Tap tap;
    auto capture = make_app_audio_capture();
    EXPECT_FALSE(capture->start(0, true, into(tap, capture)));
    EXPECT_FALSE(capture->last_error().empty());
    Child idle({"/bin/sleep", "60"});
    EXPECT_FALSE(capture->start(static_cast<unsigned>(idle.pid()), true, {}));
    // A process that does not run has no sound to follow.
    pid_t gone;
    {
        Child brief({"/bin/true"});
        gone = brief.pid();
    }
    EXPECT_FALSE(capture->start(static_cast<unsigned>(gone), true, into(tap, capture)));
    EXPECT_NE(capture->last_error().find("not running"), std::string::npos) << capture->last_error();
    EXPECT_EQ(capture->status(), AudioCaptureStatus::Idle);

    // A start while running ends the first capture before the second begins.
    ASSERT_TRUE(capture->start(static_cast<unsigned>(idle.pid()), true, into(tap, capture)));
    ASSERT_TRUE(capture->start(static_cast<unsigned>(idle.pid()), false, into(tap, capture)));
    EXPECT_TRUE(capture->last_error().empty());
    capture->stop();
    capture->stop();
}

TEST_F(SoundTest, NoServerOrASilentOneFailsTheStartWithinItsBound)
{
    Child idle({"/bin/sleep", "60"});
    Tap tap;
    {
        ServerAddress nowhere("unix:/nonexistent/korvel-no-server");
        auto capture = make_app_audio_capture();
        EXPECT_FALSE(capture->start(static_cast<unsigned>(idle.pid()), true, into(tap, capture)));
        EXPECT_NE(capture->last_error().find("sound server"), std::string::npos) << capture->last_error();
        auto loopback = make_endpoint_loopback();
        EXPECT_FALSE(loopback->start("", [](float const*, int, int) {}));
        EXPECT_TRUE(list_audio_apps().empty());
        EXPECT_EQ(default_audio_output().channels, 0);
    }
    {
        // A server that accepts the connection and never answers.
        std::string const path = std::string(std::getenv("KORVEL_TEST_SESSION") ? std::getenv("KORVEL_TEST_SESSION") : "/tmp")
                               + "/silent-pulse-" + std::to_string(getpid());
        int const fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        unlink(path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(listen(fd, 4), 0);
        ServerAddress silent("unix:" + path);
        auto capture = make_app_audio_capture();
        auto const begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(capture->start(static_cast<unsigned>(idle.pid()), true, into(tap, capture)));
        auto const took = std::chrono::steady_clock::now() - begin;
        EXPECT_NE(capture->last_error().find("did not answer"), std::string::npos) << capture->last_error();
        // Bounded by kAudioStartTimeoutMs, far from PulseAudio's own 30 s.
        EXPECT_LT(took, std::chrono::seconds(10));
        EXPECT_TRUE(list_audio_apps().empty());
        close(fd);
        unlink(path.c_str());
    }
}

TEST_F(SoundTest, EndpointLoopbackFindsTheOutputByPartOfItsName)
{
    NullSink pad("korvel_pad_" + std::to_string(getpid()), "front-left,front-right,rear-left,rear-right",
                 "Wireless Controller");
    ASSERT_TRUE(pad.loaded());
    Child player({tone_player(), "--freq", "784", "--sink", pad.name()});
    Tap tap;
    auto loopback = make_endpoint_loopback();
    EXPECT_EQ(loopback->device_name(), "");
    EXPECT_EQ(loopback->channels(), 0);
    EXPECT_FALSE(loopback->start("no such device anywhere", [](float const*, int, int) {}));
    EXPECT_FALSE(loopback->last_error().empty());
    EXPECT_FALSE(loopback->start("wireless", {}));

    ASSERT_TRUE(loopback->start("wIRELESS contr", [&](float const* s, int frames, int channels) {
        tap.push(s, frames, channels);
    })) << loopback->last_error();
    EXPECT_EQ(loopback->device_name(), "Wireless Controller");
    EXPECT_EQ(loopback->channels(), 4);
    EXPECT_EQ(loopback->status(), AudioCaptureStatus::Running);
    ASSERT_TRUE(wait_until([&] { return tap.tone(784, 0) > kPresent; })) << tap.tone(784, 0);
    EXPECT_EQ(tap.channels(), 4);

    // The device going away is reported, not silent.
    player.end();
    pad.unload();
    ASSERT_TRUE(wait_until([&] { return loopback->status() == AudioCaptureStatus::Lost; }));
    EXPECT_NE(loopback->last_error().find("Wireless Controller"), std::string::npos) << loopback->last_error();
    loopback->stop();
    EXPECT_EQ(loopback->device_name(), "Wireless Controller"); // kept after stop
}

TEST_F(SoundTest, AppListNamesEachPlayingProcessOnceAndNeverUs)
{
    Child player({tone_player(), "--freq", "880,990"}); // two streams
    OwnStream own; // we play too, and must not be listed
    ASSERT_TRUE(own.ok());
    ASSERT_TRUE(wait_until([&] { return streams_of(player.pid()) == 2 && streams_of(getpid()) == 1; }));
    auto const apps = list_audio_apps();
    int seen = 0;
    for (auto const& app : apps) {
        EXPECT_NE(app.pid, static_cast<std::uint32_t>(getpid()));
        if (app.pid == static_cast<std::uint32_t>(player.pid())) {
            ++seen;
            EXPECT_EQ(app.exe, "korvel_test_tone");
        }
    }
    EXPECT_EQ(seen, 1);
}

TEST_F(SoundTest, DefaultOutput)
{
    std::string const info = korvel::test::output_of({"pactl", "info"});
    auto const line = info.find("Default Sink: ");
    ASSERT_NE(line, std::string::npos);
    std::string const sink = info.substr(line + 14, info.find('\n', line) - line - 14);
    auto const out = default_audio_output();
    EXPECT_FALSE(out.name.empty());
    EXPECT_GT(out.channels, 0);
    if (sink == "null") {
        EXPECT_EQ(out.channels, 2);
    }
}
