// The PulseAudio connection shared by the Linux layer's sound captures and
// queries: a private main loop and context per thread, the hand-over of a
// capture's start to its owner, and what every capture session does when it
// starts and ends.
#pragma once

#include "platform/audio_logic.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace korvel::platform::linux_layer::pulse {

// Monotonic time in microseconds.
std::int64_t mono_us();

std::string context_error(pa_context* c);

// The PulseAudio channel map of a loopback layout of 2, 6 or 8 channels.
pa_channel_map loopback_map(int channels);

// Buffer attributes of a record stream: server defaults except a 10 ms
// fragment (the server's own default is 2 s).
pa_buffer_attr record_buffer_attr(pa_sample_spec const& spec);

// One round of a private main loop, waiting at most timeout_us for events.
bool iterate(pa_mainloop* loop, std::int64_t timeout_us);

void drop_operation(pa_operation* op);

// The client's process id of a stream ("application.process.id"); 0 when it
// is missing or not a number.
std::uint32_t stream_process_id(pa_proplist const* props);

// The owner's wait for a capture thread's start.
struct StartSignal {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;

    void finish(bool success)
    {
        std::lock_guard lock(mutex);
        if (done)
            return;
        done = true;
        ok = success;
        cv.notify_all();
    }
    AudioStartWait wait(int ms)
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done; });
        if (!done)
            return AudioStartWait::NoAnswer;
        return ok ? AudioStartWait::Started : AudioStartWait::Failed;
    }
};

// The owner's side of a capture: flags, status and error, and the way to wake
// the capture thread's main loop.
class CaptureCore : public AudioCaptureState {
public:
    void publish(pa_mainloop* loop)
    {
        std::lock_guard lock(loop_mutex_);
        loop_ = loop;
    }
    void wake()
    {
        std::lock_guard lock(loop_mutex_);
        if (loop_)
            pa_mainloop_wakeup(loop_);
    }
    void end(std::thread& thread)
    {
        running = false;
        wake();
        if (thread.joinable())
            thread.join();
    }

private:
    std::mutex loop_mutex_;
    pa_mainloop* loop_ = nullptr;
};

// A private main loop and context, owned by one thread. With a core, the
// loop is published to it so that the owner can wake the thread.
class ThreadClient {
public:
    explicit ThreadClient(CaptureCore* core);
    ~ThreadClient();
    ThreadClient(ThreadClient const&) = delete;
    ThreadClient& operator=(ThreadClient const&) = delete;

    bool valid() const { return loop_ && ctx_; }
    pa_mainloop* loop() const { return loop_; }
    pa_context* context() const { return ctx_; }

    // Starts connecting to the default server; never starts one of its own.
    bool connect(std::string* error);

private:
    CaptureCore* core_;
    pa_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
};

// What both kinds of capture session do with their start and their end.
// `Phase` has at least Connecting, Running (the start has succeeded) and
// Dead (the session is over).
template <typename Phase>
class SessionBase {
protected:
    SessionBase(CaptureCore& core, std::shared_ptr<StartSignal> signal)
        : core_(core)
        , signal_(std::move(signal))
    {
    }

    void fail_start(std::string const& error)
    {
        core_.set_error(error);
        phase_ = Phase::Dead;
        signal_->finish(false);
    }

    void lose(std::string const& reason)
    {
        core_.lose(reason);
        phase_ = Phase::Dead;
    }

    // Something the session depends on failed: a running capture is lost, a
    // start that is still under way fails.
    void failed(std::string const& while_running, std::string const& while_starting)
    {
        if (phase_ == Phase::Running)
            lose(while_running);
        else if (phase_ != Phase::Dead)
            fail_start(while_starting);
    }

    void loop_failed()
    {
        if (phase_ == Phase::Running)
            lose("sound server main loop failed");
        else
            fail_start("sound server main loop failed");
    }

    CaptureCore& core_;
    std::shared_ptr<StartSignal> signal_;
    Phase phase_ = Phase::Connecting;
};

// A one-shot query on a short-lived connection, bounded in time
// (kAudioStartTimeoutMs from its construction).
class Query {
public:
    Query();

    // Connects and waits until the connection is ready.
    bool ready();

    // Runs the loop until done or the time is up.
    bool wait(bool const& done);

    pa_context* context() const { return client_.context(); }

private:
    bool step();

    ThreadClient client_;
    std::int64_t deadline_;
};

} // namespace korvel::platform::linux_layer::pulse
