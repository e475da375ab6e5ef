// The WASAPI loopback's own logic (formats, activation parameters, process
// names), and its behaviour where process loopback does not exist (Wine).
#include "platform/platform.h"
#include "platform/windows/app_audio_windows.h"
#include "platform/windows/window_system_windows.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>

using namespace korvel::platform;
using namespace korvel::platform::windows;

TEST(WasapiLogic, ActivationParameters)
{
    auto const in = loopback_activation(1234, true);
    EXPECT_EQ(in.ActivationType, 1u);
    EXPECT_EQ(in.ProcessLoopbackParams.TargetProcessId, 1234u);
    EXPECT_EQ(in.ProcessLoopbackParams.ProcessLoopbackMode, 0u);
    EXPECT_EQ(loopback_activation(1234, false).ProcessLoopbackParams.ProcessLoopbackMode, 1u);
}

TEST(WasapiLogic, LoopbackFormats)
{
    struct Case {
        int requested;
        WORD channels;
        DWORD mask;
    };
    for (auto const& c : {Case {2, 2, 0x3}, Case {6, 6, 0x3F}, Case {8, 8, 0x63F}, Case {4, 2, 0x3}, Case {0, 2, 0x3}}) {
        WAVEFORMATEXTENSIBLE const f = loopback_format(c.requested);
        EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(f.Format.nChannels, c.channels);
        EXPECT_EQ(f.Format.nSamplesPerSec, 48000u);
        EXPECT_EQ(f.Format.nBlockAlign, 4 * c.channels);
        EXPECT_EQ(f.Format.nAvgBytesPerSec, 48000u * 4 * c.channels);
        EXPECT_EQ(f.Format.wBitsPerSample, 32);
        EXPECT_EQ(f.Format.cbSize, 22);
        EXPECT_EQ(f.Samples.wValidBitsPerSample, 32);
        EXPECT_EQ(f.dwChannelMask, c.mask);
        EXPECT_EQ(mix_samples(&f.Format), MixSamples::Float32);
    }
}

TEST(WasapiLogic, MixFormatsThatCanBeRead)
{
    WAVEFORMATEX plain {};
    plain.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    plain.wBitsPerSample = 32;
    EXPECT_EQ(mix_samples(&plain), MixSamples::Float32);
    plain.wFormatTag = WAVE_FORMAT_PCM;
    plain.wBitsPerSample = 16;
    EXPECT_EQ(mix_samples(&plain), MixSamples::Int16);
    plain.wBitsPerSample = 24;
    EXPECT_EQ(mix_samples(&plain), MixSamples::Unsupported);
    plain.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    plain.wBitsPerSample = 64;
    EXPECT_EQ(mix_samples(&plain), MixSamples::Unsupported);

    WAVEFORMATEXTENSIBLE ext = loopback_format(2);
    ext.SubFormat.Data1 = 1; // integer PCM
    ext.Format.wBitsPerSample = 24;
    ext.Samples.wValidBitsPerSample = 24;
    EXPECT_EQ(mix_samples(&ext.Format), MixSamples::Unsupported);
    ext.Format.wBitsPerSample = 16;
    EXPECT_EQ(mix_samples(&ext.Format), MixSamples::Int16);
    ext.SubFormat.Data1 = 0x55; // neither float nor PCM
    EXPECT_EQ(mix_samples(&ext.Format), MixSamples::Unsupported);
    EXPECT_EQ(mix_samples(nullptr), MixSamples::Unsupported);
}

TEST(WasapiLogic, ProcessNamesAndTree)
{
    EXPECT_EQ(process_image_name(GetCurrentProcessId()), "korvel_platform_windows_tests.exe");
    EXPECT_EQ(process_image_name(0xFFFFFFF0u), "");
    bool found = false;
    for (auto const& e : process_snapshot())
        found = found || e.pid == GetCurrentProcessId();
    EXPECT_TRUE(found);
}

// The game's process tree is followed through snapshots that carry start
// stamps, so that a process id the system hands to another process is not
// taken for the member that had it.
TEST(WasapiLogic, ProcessTreeTellsAReusedIdFromItsMember)
{
    korvel_test::Child child(korvel_test::fake_game_path(), L"");
    ASSERT_TRUE(child.started());
    DWORD const self = GetCurrentProcessId();
    auto const snapshot = process_snapshot();
    auto const find = [&](std::vector<ProcessEntry> const& list, DWORD pid) {
        auto it = std::find_if(list.begin(), list.end(), [&](ProcessEntry const& e) { return e.pid == pid; });
        return it != list.end() ? *it : ProcessEntry {};
    };
    ProcessEntry const mine = find(snapshot, self);
    ProcessEntry const kid = find(snapshot, child.pid());
    ASSERT_EQ(kid.pid, child.pid());
    EXPECT_EQ(kid.parent, self);
    EXPECT_EQ(kid.start, static_cast<std::uint64_t>(process_start_ms(child.process())));
    EXPECT_EQ(mine.start, static_cast<std::uint64_t>(process_start_ms(GetCurrentProcess())));
    ASSERT_NE(kid.start, 0u);
    EXPECT_GE(kid.start, mine.start);

    // A tree of this program holds the child, snapshot after snapshot.
    ProcessTree tree(self);
    tree.update(snapshot);
    EXPECT_TRUE(tree.contains(child.pid()));
    tree.update(process_snapshot());
    EXPECT_TRUE(tree.contains(child.pid()));

    // The child's id now names a process started later, by someone else.
    auto reused = snapshot;
    for (auto& e : reused)
        if (e.pid == child.pid()) {
            e.parent = 0;
            e.start = kid.start + 1;
        }
    tree.update(reused);
    EXPECT_FALSE(tree.contains(child.pid()));
    EXPECT_TRUE(tree.contains(self));

    // A tree of the child: this program, started before it, is no child of it
    // even where a reused parent id says so.
    ProcessTree of_child(child.pid());
    auto adopted = snapshot;
    for (auto& e : adopted)
        if (e.pid == self)
            e.parent = child.pid();
    of_child.update(adopted);
    EXPECT_TRUE(of_child.contains(child.pid()));
    EXPECT_FALSE(of_child.contains(self));
}

TEST(WasapiCapture, StartsAreRefusedOrBoundedAndNeverHang)
{
    auto capture = make_app_audio_capture();
    EXPECT_EQ(capture->channels(), 2);
    EXPECT_FALSE(capture->start(0, true, [](float const*, int) {}));
    EXPECT_FALSE(capture->start(GetCurrentProcessId(), true, {}));
    EXPECT_FALSE(capture->start(0xFFFFFFF0u, true, [](float const*, int) {}));
    EXPECT_NE(capture->last_error().find("not running"), std::string::npos) << capture->last_error();

    capture->set_channels(8);
    auto const begin = std::chrono::steady_clock::now();
    bool const started = capture->start(GetCurrentProcessId(), true, [](float const*, int) {});
    auto const took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::seconds(10));
    if (started) {
        EXPECT_EQ(capture->status(), AudioCaptureStatus::Running);
        EXPECT_TRUE(capture->channels() == 8 || capture->channels() == 2);
    } else {
        EXPECT_EQ(capture->status(), AudioCaptureStatus::Idle);
        EXPECT_FALSE(capture->last_error().empty());
    }
    capture->stop();
    capture->stop();
    EXPECT_EQ(capture->status(), AudioCaptureStatus::Idle);
}

TEST(WasapiCapture, EndpointLoopbackAndQueries)
{
    auto loopback = make_endpoint_loopback();
    EXPECT_EQ(loopback->device_name(), "");
    EXPECT_EQ(loopback->channels(), 0);
    EXPECT_FALSE(loopback->start("no device is called like this", [](float const*, int, int) {}));
    EXPECT_FALSE(loopback->last_error().empty());
    EXPECT_FALSE(loopback->start("", {}));
    for (auto const& app : list_audio_apps())
        EXPECT_NE(app.pid, GetCurrentProcessId());
    AudioOutputInfo const out = default_audio_output();
    // Wine's sound driver on the test session's PulseAudio server, whose
    // default output is a stereo null sink.
    EXPECT_FALSE(out.name.empty());
    EXPECT_EQ(out.channels, 2);
}
