// The parts of the game-sound and output-device loopback that do not depend on
// the sound system: channel layouts, device name matching, the list of
// programs that play sound, and sample conversion. Shared by the WASAPI and
// PulseAudio implementations.
#pragma once

#include "platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvel::platform {

// The process loopback always runs at this rate.
constexpr int kLoopbackSampleRate = 48000;

// How long a capture start may block its caller (it is called on the GUI
// thread). Connecting to the sound system normally takes a few milliseconds;
// a sound system that does not answer within this time fails the start.
constexpr int kAudioStartTimeoutMs = 1500;

// The channel counts a process loopback can deliver: 6 and 8 stay, every
// other request becomes 2.
int normalize_loopback_channels(int requested);

// Speaker positions in the order of the WAVEFORMATEXTENSIBLE channel mask
// bits (front left 0x1, front right 0x2, front centre 0x4, LFE 0x8, back left
// 0x10, back right 0x20, side left 0x200, side right 0x400).
enum class Speaker : std::uint8_t { FrontLeft, FrontRight, FrontCenter, Lfe, BackLeft, BackRight, SideLeft, SideRight };

// Channel mask for 2 (0x3), 6 (0x3F) or 8 (0x63F) channels; other counts are
// treated as 2.
std::uint32_t loopback_channel_mask(int channels);
// The speakers of those layouts, in interleaving order.
std::vector<Speaker> loopback_speakers(int channels);

// True when an output device whose friendly name is `friendly` is the one the
// caller asked for with `wanted`: an empty wanted name takes any device; a
// device without a readable name matches no other wanted name; otherwise the
// friendly name contains the wanted name, ignoring ASCII letter case.
bool output_name_matches(std::string const& friendly, std::string const& wanted);

// Builds the list of programs that play sound from the process ids of their
// streams, in the order the sound system lists them: each process once, never
// process 0 or `self`, and only processes whose executable name `exe_name`
// can read (a process whose name can't be read is skipped for good).
std::vector<AudioApp> collect_audio_apps(std::vector<std::uint32_t> const& stream_pids, std::uint32_t self,
                                         std::function<std::string(std::uint32_t)> const& exe_name);

// 16-bit integer samples to float, each multiplied by 1/32768.
void s16_to_float(std::int16_t const* in, std::size_t count, float* out);

// A float sample to 16 bits: below -1 counts as -1, above 1 becomes 32767,
// otherwise x * 32767 truncated toward zero (so -1 gives -32767); NaN is
// silence.
std::int16_t float_to_s16(float x);
// The same for `count` samples.
void float_to_s16(float const* in, std::size_t count, std::int16_t* out);

// What the owner of a capture and its capture thread share: whether the
// thread should go on, how the capture is doing, and the last error.
class AudioCaptureState {
public:
    std::atomic<bool> running {false};
    std::atomic<AudioCaptureStatus> status {AudioCaptureStatus::Idle};

    void set_error(std::string text);
    std::string error() const;
    // The capture ended on its own: keeps the reason and marks it lost.
    void lose(std::string reason);
    // Tells the thread to end and waits for it.
    void end(std::thread& thread);

private:
    mutable std::mutex mutex_;
    std::string error_;
};

// How the wait for a capture thread's start ended.
enum class AudioStartWait { Started, Failed, NoAnswer };

// The part of a start after the argument checks: clears the last error, lets
// `launch` start the thread and wait for it; after a start that did not
// succeed ends the thread, and when the sound system gave no answer in time
// says so (`system` names it in the message). True only for a started capture.
template <typename Core, typename Launch>
bool run_audio_start(Core& core, std::thread& thread, std::string const& system, Launch launch)
{
    core.set_error({});
    core.status = AudioCaptureStatus::Idle;
    core.running = true;
    AudioStartWait const result = launch();
    if (result == AudioStartWait::Started)
        return true;
    core.end(thread);
    if (result == AudioStartWait::NoAnswer)
        core.set_error("the " + system + " did not answer within " + std::to_string(kAudioStartTimeoutMs) + " ms");
    core.status = AudioCaptureStatus::Idle;
    return false;
}

template <typename Core>
void stop_audio_capture(Core& core, std::thread& thread)
{
    core.end(thread);
    core.status = AudioCaptureStatus::Idle;
}

// The caller's side of a program-sound capture that runs on a thread of its
// own: argument checks, the bounded start, stop and the readings. `Core` is
// an AudioCaptureState (or one that also wakes the thread in end()); the
// sound system's side starts the thread in launch().
template <typename Core>
class ThreadedAppAudio : public AppAudioCapture {
public:
    using Sink = std::function<void(float const*, int)>;

    ~ThreadedAppAudio() override { stop(); }

    bool start(unsigned pid, bool include, Sink sink) final
    {
        stop();
        if (pid == 0) {
            core_.set_error("no process given");
            return false;
        }
        if (!sink) {
            core_.set_error("no sample sink given");
            return false;
        }
        sink_ = std::move(sink);
        int const channels = requested_;
        return run_audio_start(core_, thread_, system_, [&] { return launch(pid, include, channels); });
    }

    void stop() final { stop_audio_capture(core_, thread_); }

    void set_channels(int channels) final { requested_ = normalize_loopback_channels(channels); }
    int channels() const final { return actual_; }
    AudioCaptureStatus status() const final { return core_.status; }
    std::string last_error() const final { return core_.error(); }

protected:
    explicit ThreadedAppAudio(std::string system)
        : system_(std::move(system))
    {
    }

    // Starts thread_ capturing with core_, sink_ and actual_, and waits (at
    // most kAudioStartTimeoutMs) until it has started or failed.
    virtual AudioStartWait launch(unsigned pid, bool include, int channels) = 0;

    Core core_;
    Sink sink_;
    std::atomic<int> actual_ {2};
    std::thread thread_;

private:
    std::string system_;
    std::atomic<int> requested_ {2};
};

// The same for the loopback of an output device.
template <typename Core>
class ThreadedEndpointLoopback : public EndpointLoopback {
public:
    using Sink = std::function<void(float const*, int, int)>;

    ~ThreadedEndpointLoopback() override { stop(); }

    bool start(std::string const& device_name, Sink sink) final
    {
        stop();
        if (!sink) {
            core_.set_error("no sample sink given");
            return false;
        }
        sink_ = std::move(sink);
        return run_audio_start(core_, thread_, system_, [&] { return launch(device_name); });
    }

    void stop() final { stop_audio_capture(core_, thread_); }

    std::string device_name() const final
    {
        std::lock_guard lock(name_mutex_);
        return name_;
    }
    int channels() const final { return channels_; }
    AudioCaptureStatus status() const final { return core_.status; }
    std::string last_error() const final { return core_.error(); }

protected:
    explicit ThreadedEndpointLoopback(std::string system)
        : system_(std::move(system))
    {
    }

    // Starts thread_ capturing with core_, sink_ and channels_ (calling
    // set_device_name once the device is open), and waits (at most
    // kAudioStartTimeoutMs) until it has started or failed.
    virtual AudioStartWait launch(std::string const& device_name) = 0;

    void set_device_name(std::string const& name)
    {
        std::lock_guard lock(name_mutex_);
        name_ = name;
    }

    Core core_;
    Sink sink_;
    std::atomic<int> channels_ {0};
    std::thread thread_;

private:
    std::string system_;
    mutable std::mutex name_mutex_;
    std::string name_;
};

} // namespace korvel::platform
