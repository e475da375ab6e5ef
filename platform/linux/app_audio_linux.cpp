#include "platform/linux/app_audio_linux.h"

#include "platform/audio_logic.h"
#include "platform/audio_mixer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace korvel::platform::linux_layer {

namespace {

using AppSink = std::function<void(float const*, int)>;
using EndpointSink = std::function<void(float const*, int, int)>;

constexpr std::int64_t kTickUs = 10000;         // mixing tick
constexpr int kChunkFrames = 480;               // at most 10 ms per sink call
constexpr std::int64_t kTreeRefreshUs = 1000000; // process table re-read
constexpr std::int64_t kTreeLookupUs = 50000;    // minimum gap of re-reads for unknown ids

std::int64_t mono_us()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string context_error(pa_context* c) { return pa_strerror(pa_context_errno(c)); }

pa_channel_position_t pulse_position(Speaker s)
{
    switch (s) {
    case Speaker::FrontLeft: return PA_CHANNEL_POSITION_FRONT_LEFT;
    case Speaker::FrontRight: return PA_CHANNEL_POSITION_FRONT_RIGHT;
    case Speaker::FrontCenter: return PA_CHANNEL_POSITION_FRONT_CENTER;
    case Speaker::Lfe: return PA_CHANNEL_POSITION_LFE;
    case Speaker::BackLeft: return PA_CHANNEL_POSITION_REAR_LEFT;
    case Speaker::BackRight: return PA_CHANNEL_POSITION_REAR_RIGHT;
    case Speaker::SideLeft: return PA_CHANNEL_POSITION_SIDE_LEFT;
    case Speaker::SideRight: return PA_CHANNEL_POSITION_SIDE_RIGHT;
    }
    return PA_CHANNEL_POSITION_MONO;
}

pa_channel_map loopback_map(int channels)
{
    pa_channel_map map;
    pa_channel_map_init(&map);
    auto const speakers = loopback_speakers(channels);
    map.channels = static_cast<std::uint8_t>(speakers.size());
    for (std::size_t i = 0; i < speakers.size(); ++i)
        map.map[i] = pulse_position(speakers[i]);
    return map;
}

pa_proplist* client_properties()
{
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "KORVEL");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "korvel");
    return props;
}

// One round of a private main loop, waiting at most timeout_us for events.
bool iterate(pa_mainloop* loop, std::int64_t timeout_us)
{
    int const timeout = static_cast<int>(std::clamp<std::int64_t>(timeout_us, 0, 1000000));
    if (pa_mainloop_prepare(loop, timeout) < 0)
        return false;
    if (pa_mainloop_poll(loop) < 0)
        return false;
    return pa_mainloop_dispatch(loop) >= 0;
}

void drop_operation(pa_operation* op)
{
    if (op)
        pa_operation_unref(op);
}

std::uint32_t stream_process_id(pa_proplist const* props)
{
    if (!props)
        return 0;
    char const* text = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID);
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    unsigned long const value = std::strtoul(text, &end, 10);
    if (!end || *end != '\0' || value > 0xFFFFFFFFul)
        return 0;
    return static_cast<std::uint32_t>(value);
}

// ---------------------------------------------------------------------------
// The owner's side of a capture: flags, status and error, and the way to wake
// the capture thread's main loop.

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

// A private main loop and context, owned by one thread.
class ThreadClient {
public:
    explicit ThreadClient(CaptureCore* core)
        : core_(core)
    {
        loop_ = pa_mainloop_new();
        if (!loop_)
            return;
        if (core_)
            core_->publish(loop_);
        pa_proplist* props = client_properties();
        ctx_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "KORVEL", props);
        pa_proplist_free(props);
    }
    ~ThreadClient()
    {
        if (ctx_) {
            pa_context_set_state_callback(ctx_, nullptr, nullptr);
            pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
        }
        if (core_)
            core_->publish(nullptr);
        if (loop_)
            pa_mainloop_free(loop_);
    }
    ThreadClient(ThreadClient const&) = delete;
    ThreadClient& operator=(ThreadClient const&) = delete;

    bool valid() const { return loop_ && ctx_; }
    pa_mainloop* loop() const { return loop_; }
    pa_context* context() const { return ctx_; }

    // Starts connecting to the default server; never starts one of its own.
    bool connect(std::string* error)
    {
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            *error = "cannot connect to the sound server: " + context_error(ctx_);
            return false;
        }
        return true;
    }

private:
    CaptureCore* core_;
    pa_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
};

// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
// Sound of one process tree (or of everything but it).

enum class AppPhase { Connecting, Listing, Running, Dead };

class AppSession : SessionBase<AppPhase> {
public:
    AppSession(CaptureCore& core, AppSink const& sink, unsigned pid, bool include, int channels,
               std::shared_ptr<StartSignal> signal, std::atomic<int>& actual_channels)
        : SessionBase(core, std::move(signal))
        , sink_(sink)
        , include_(include)
        , channels_(channels)
        , actual_(actual_channels)
        , tree_(pid)
        , client_(&core)
    {
    }

    ~AppSession()
    {
        for (auto& entry : monitors_)
            retire(entry.second, true);
        monitors_.clear();
        reap();
    }

    void run()
    {
        if (!client_.valid()) {
            fail_start("cannot create a sound server client");
            return;
        }
        refresh_tree(mono_us());
        if (include_ && !tree_.alive()) {
            fail_start("process " + std::to_string(tree_.root()) + " is not running");
            return;
        }
        pa_context_set_state_callback(client_.context(), &AppSession::on_context_state, this);
        std::string error;
        if (!client_.connect(&error)) {
            fail_start(error);
            return;
        }
        std::int64_t next_tick = mono_us() + kTickUs;
        while (core_.running && phase_ != Phase::Dead) {
            std::int64_t now = mono_us();
            if (phase_ == Phase::Running && now >= next_tick) {
                tick(now);
                next_tick += kTickUs;
                if (next_tick <= now)
                    next_tick = now + kTickUs;
                continue;
            }
            std::int64_t const wait = phase_ == Phase::Running ? next_tick - now : 50000;
            if (!iterate(client_.loop(), wait)) {
                loop_failed();
                break;
            }
        }
    }

private:
    using Phase = AppPhase;

    void refresh_tree(std::int64_t now)
    {
        tree_.update(read_process_table());
        last_tree_read_ = now;
    }

    bool in_tree(std::uint32_t pid)
    {
        if (pid == 0)
            return false;
        if (tree_.contains(pid))
            return true;
        // A stream of a process we have not seen yet, perhaps a new child.
        std::int64_t const now = mono_us();
        if (now - last_tree_read_ >= kTreeLookupUs) {
            refresh_tree(now);
            return tree_.contains(pid);
        }
        return false;
    }

    static void on_context_state(pa_context* c, void* userdata)
    {
        auto* self = static_cast<AppSession*>(userdata);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            if (self->phase_ == Phase::Connecting)
                self->begin_listing();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->failed("sound server connection lost: " + context_error(c),
                         "cannot connect to the sound server: " + context_error(c));
            break;
        default:
            break;
        }
    }

    void begin_listing()
    {
        pa_context* c = client_.context();
        // Check the wanted layout once; a layout the server refuses falls
        // back to stereo.
        pa_sample_spec spec {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(kLoopbackSampleRate),
                             static_cast<std::uint8_t>(channels_)};
        pa_channel_map map = loopback_map(channels_);
        pa_stream* probe = pa_stream_new(c, "KORVEL game sound", &spec, &map);
        if (!probe && channels_ > 2) {
            channels_ = 2;
            spec.channels = 2;
            map = loopback_map(2);
            probe = pa_stream_new(c, "KORVEL game sound", &spec, &map);
        }
        if (!probe) {
            fail_start("the sound server refuses 48 kHz float capture: " + context_error(c));
            return;
        }
        pa_stream_unref(probe);
        spec_ = spec;
        map_ = map;
        mixer_ = std::make_unique<StreamMixer>(channels_, kLoopbackSampleRate);
        out_.assign(static_cast<std::size_t>(kChunkFrames) * static_cast<std::size_t>(channels_), 0.0f);

        phase_ = Phase::Listing;
        pa_context_set_subscribe_callback(c, &AppSession::on_event, this);
        drop_operation(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
        pa_operation* op = pa_context_get_sink_input_info_list(c, &AppSession::on_initial_list, this);
        if (!op) {
            fail_start("cannot list the playback streams: " + context_error(c));
            return;
        }
        pa_operation_unref(op);
    }

    static void on_initial_list(pa_context* c, pa_sink_input_info const* info, int eol, void* userdata)
    {
        auto* self = static_cast<AppSession*>(userdata);
        if (self->phase_ != Phase::Listing)
            return;
        if (eol < 0) {
            self->fail_start("cannot list the playback streams: " + context_error(c));
            return;
        }
        if (eol > 0) {
            self->phase_ = Phase::Running;
            self->clock_.reset(mono_us());
            self->actual_ = self->channels_;
            self->core_.status = AudioCaptureStatus::Running;
            self->signal_->finish(true);
            return;
        }
        if (info)
            self->consider(info);
    }

    static void on_info(pa_context*, pa_sink_input_info const* info, int eol, void* userdata)
    {
        auto* self = static_cast<AppSession*>(userdata);
        if (eol == 0 && info && self->phase_ == Phase::Running)
            self->consider(info);
    }

    static void on_event(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index, void* userdata)
    {
        auto* self = static_cast<AppSession*>(userdata);
        if (self->phase_ != Phase::Listing && self->phase_ != Phase::Running)
            return;
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;
        switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) {
        case PA_SUBSCRIPTION_EVENT_NEW:
        case PA_SUBSCRIPTION_EVENT_CHANGE:
            drop_operation(pa_context_get_sink_input_info(c, index, &AppSession::on_info, self));
            break;
        case PA_SUBSCRIPTION_EVENT_REMOVE:
            self->close_monitor(index);
            self->stream_pids_.erase(index);
            self->retry_at_.erase(index);
            self->failures_.erase(index);
            break;
        default:
            break;
        }
    }

    void consider(pa_sink_input_info const* info)
    {
        std::uint32_t const pid = stream_process_id(info->proplist);
        stream_pids_[info->index] = pid;
        apply_membership(info->index, in_tree(pid));
    }

    void apply_membership(std::uint32_t index, bool member)
    {
        bool const wanted = include_ ? member : !member;
        bool const open = monitors_.count(index) != 0;
        if (wanted && !open)
            open_monitor(index);
        else if (!wanted && open)
            close_monitor(index);
    }

    // A stream whose process was not in the tree when it appeared (the tree
    // had just been read, or the process started a moment later) is looked at
    // again after each re-read of the process table, so it is never left out
    // for good.
    void reconsider_streams()
    {
        for (auto const& [index, pid] : stream_pids_)
            apply_membership(index, pid != 0 && tree_.contains(pid));
    }

    void open_monitor(std::uint32_t index)
    {
        pa_context* c = client_.context();
        pa_stream* s = pa_stream_new(c, "KORVEL game sound", &spec_, &map_);
        if (!s)
            return;
        if (pa_stream_set_monitor_stream(s, index) < 0) {
            pa_stream_unref(s);
            return;
        }
        pa_stream_set_state_callback(s, &AppSession::on_stream_state, this);
        pa_stream_set_read_callback(s, &AppSession::on_read, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec_));
        auto const flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE
                                                          | PA_STREAM_NO_REMIX_CHANNELS);
        if (pa_stream_connect_record(s, nullptr, &attr, flags) < 0) {
            retire(s, false);
            schedule_retry(index);
            return;
        }
        monitors_[index] = s;
        mixer_->add_stream(index);
    }

    void close_monitor(std::uint32_t index)
    {
        auto it = monitors_.find(index);
        if (it == monitors_.end())
            return;
        retire(it->second, true);
        monitors_.erase(it);
        mixer_->remove_stream(index);
    }

    // Detaches a stream from us; it is released on the next tick (never
    // inside one of its own callbacks).
    void retire(pa_stream* s, bool disconnect)
    {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_read_callback(s, nullptr, nullptr);
        if (disconnect && pa_stream_get_state(s) != PA_STREAM_UNCONNECTED)
            pa_stream_disconnect(s);
        dead_.push_back(s);
    }

    void reap()
    {
        for (pa_stream* s : dead_)
            pa_stream_unref(s);
        dead_.clear();
    }

    void schedule_retry(std::uint32_t index)
    {
        int const failures = std::min(++failures_[index], 5);
        retry_at_[index] = mono_us() + (100000ll << (failures - 1)); // 0.1 s doubling up to 1.6 s
    }

    static void on_stream_state(pa_stream* s, void* userdata)
    {
        auto* self = static_cast<AppSession*>(userdata);
        pa_stream_state_t const state = pa_stream_get_state(s);
        std::uint32_t const index = pa_stream_get_monitor_stream(s);
        if (state == PA_STREAM_READY) {
            self->failures_.erase(index);
            return;
        }
        if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED)
            return;
        // Killed by the server (the stream moved, was recreated or went away):
        // ask again whether it still exists and is ours, and reopen it.
        auto it = self->monitors_.find(index);
        if (it != self->monitors_.end() && it->second == s) {
            self->monitors_.erase(it);
            self->mixer_->remove_stream(index);
        }
        self->retire(s, false);
        self->schedule_retry(index);
    }

    static void on_read(pa_stream* s, std::size_t, void* userdata)
    {
        auto* self = static_cast<AppSession*>(userdata);
        std::uint32_t const index = pa_stream_get_monitor_stream(s);
        std::size_t const frame_bytes = static_cast<std::size_t>(self->channels_) * sizeof(float);
        while (pa_stream_readable_size(s) > 0) {
            void const* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            int const frames = static_cast<int>(bytes / frame_bytes);
            self->mixer_->push(index, static_cast<float const*>(data), frames); // null data: a hole
            pa_stream_drop(s);
        }
    }

    void tick(std::int64_t now)
    {
        reap();
        if (now - last_tree_read_ >= kTreeRefreshUs) {
            refresh_tree(now);
            if (include_ && !tree_.alive()) {
                lose("process " + std::to_string(tree_.root()) + " has ended");
                return;
            }
            reconsider_streams();
        }
        for (auto it = retry_at_.begin(); it != retry_at_.end();) {
            if (it->second <= now) {
                drop_operation(pa_context_get_sink_input_info(client_.context(), it->first, &AppSession::on_info, this));
                it = retry_at_.erase(it);
            } else {
                ++it;
            }
        }
        int due = clock_.take_due(now);
        while (due > 0 && core_.running) {
            int const n = std::min(due, kChunkFrames);
            mixer_->mix(out_.data(), n);
            if (sink_)
                sink_(out_.data(), n);
            due -= n;
        }
    }

    AppSink const& sink_;
    bool include_;
    int channels_;
    std::atomic<int>& actual_;
    ProcessTree tree_;
    std::int64_t last_tree_read_ = 0;
    std::map<std::uint32_t, std::uint32_t> stream_pids_; // sink-input index -> its process id
    ThreadClient client_;
    pa_sample_spec spec_ {};
    pa_channel_map map_ {};
    std::unique_ptr<StreamMixer> mixer_;
    TickClock clock_ {kLoopbackSampleRate};
    std::vector<float> out_;
    std::map<std::uint32_t, pa_stream*> monitors_;
    std::map<std::uint32_t, std::int64_t> retry_at_;
    std::map<std::uint32_t, int> failures_;
    std::vector<pa_stream*> dead_;
};

class PulseAppAudio final : public ThreadedAppAudio<CaptureCore> {
public:
    PulseAppAudio()
        : ThreadedAppAudio("sound server")
    {
    }

private:
    AudioStartWait launch(unsigned pid, bool include, int channels) override
    {
        auto signal = std::make_shared<StartSignal>();
        thread_ = std::thread([this, pid, include, channels, signal] {
            AppSession session(core_, sink_, pid, include, channels, signal, actual_);
            session.run();
            signal->finish(false); // a session that ended before it started
        });
        return signal->wait(kAudioStartTimeoutMs);
    }
};

// ---------------------------------------------------------------------------
// Everything one output device plays, through its monitor source.

enum class EndpointPhase { Connecting, Finding, Opening, Running, Dead };

class EndpointSession : SessionBase<EndpointPhase> {
public:
    EndpointSession(CaptureCore& core, EndpointSink const& sink, std::string wanted,
                    std::shared_ptr<StartSignal> signal, std::atomic<int>& channels,
                    std::function<void(std::string const&)> set_name)
        : SessionBase(core, std::move(signal))
        , sink_(sink)
        , wanted_(std::move(wanted))
        , channels_out_(channels)
        , set_name_(std::move(set_name))
        , client_(&core)
    {
    }

    ~EndpointSession()
    {
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED)
                pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
    }

    void run()
    {
        if (!client_.valid()) {
            fail_start("cannot create a sound server client");
            return;
        }
        pa_context_set_state_callback(client_.context(), &EndpointSession::on_context_state, this);
        std::string error;
        if (!client_.connect(&error)) {
            fail_start(error);
            return;
        }
        while (core_.running && phase_ != Phase::Dead) {
            if (!iterate(client_.loop(), 100000)) {
                loop_failed();
                break;
            }
        }
    }

private:
    using Phase = EndpointPhase;

    static void on_context_state(pa_context* c, void* userdata)
    {
        auto* self = static_cast<EndpointSession*>(userdata);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            if (self->phase_ == Phase::Connecting) {
                self->phase_ = Phase::Finding;
                pa_operation* op = pa_context_get_sink_info_list(c, &EndpointSession::on_sink, self);
                if (!op)
                    self->fail_start("cannot list the output devices: " + context_error(c));
                else
                    pa_operation_unref(op);
            }
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->failed("sound server connection lost: " + context_error(c),
                         "cannot connect to the sound server: " + context_error(c));
            break;
        default:
            break;
        }
    }

    static void on_sink(pa_context* c, pa_sink_info const* info, int eol, void* userdata)
    {
        auto* self = static_cast<EndpointSession*>(userdata);
        if (self->phase_ != Phase::Finding)
            return;
        if (eol < 0) {
            self->fail_start("cannot list the output devices: " + context_error(c));
            return;
        }
        if (eol > 0) {
            self->fail_start(self->wanted_.empty() ? std::string("no output device")
                                                   : "no output device named like \"" + self->wanted_ + "\"");
            return;
        }
        std::string const description = info->description ? info->description : "";
        if (!info->monitor_source_name || !output_name_matches(description, self->wanted_))
            return;
        self->open(c, info, description);
    }

    void open(pa_context* c, pa_sink_info const* info, std::string const& description)
    {
        phase_ = Phase::Opening;
        description_ = description;
        spec_.format = PA_SAMPLE_FLOAT32NE;
        spec_.rate = info->sample_spec.rate;
        spec_.channels = info->channel_map.channels;
        pa_channel_map map = info->channel_map;
        stream_ = pa_stream_new(c, "KORVEL output loopback", &spec_, &map);
        if (!stream_) {
            fail_start("cannot record \"" + description + "\": " + context_error(c));
            return;
        }
        pa_stream_set_state_callback(stream_, &EndpointSession::on_stream_state, this);
        pa_stream_set_read_callback(stream_, &EndpointSession::on_read, this);
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec_));
        auto const flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, info->monitor_source_name, &attr, flags) < 0)
            fail_start("cannot record \"" + description + "\": " + context_error(c));
    }

    static void on_stream_state(pa_stream* s, void* userdata)
    {
        auto* self = static_cast<EndpointSession*>(userdata);
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY:
            if (self->phase_ == Phase::Opening) {
                self->phase_ = Phase::Running;
                self->set_name_(self->description_);
                self->channels_out_ = self->spec_.channels;
                self->core_.status = AudioCaptureStatus::Running;
                self->signal_->finish(true);
            }
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: {
            std::string const why = pa_strerror(pa_context_errno(pa_stream_get_context(s)));
            self->failed("output device \"" + self->description_ + "\" went away: " + why,
                         "cannot record \"" + self->description_ + "\": " + why);
            break;
        }
        default:
            break;
        }
    }

    static void on_read(pa_stream* s, std::size_t, void* userdata)
    {
        auto* self = static_cast<EndpointSession*>(userdata);
        int const channels = self->spec_.channels;
        std::size_t const frame_bytes = static_cast<std::size_t>(channels) * sizeof(float);
        while (pa_stream_readable_size(s) > 0) {
            void const* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                break;
            int const frames = static_cast<int>(bytes / frame_bytes);
            if (frames > 0 && self->phase_ == Phase::Running && self->core_.running && self->sink_) {
                if (data) {
                    self->sink_(static_cast<float const*>(data), frames, channels);
                } else {
                    self->silence_.assign(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels), 0.0f);
                    self->sink_(self->silence_.data(), frames, channels);
                }
            }
            pa_stream_drop(s);
        }
    }

    EndpointSink const& sink_;
    std::string wanted_;
    std::atomic<int>& channels_out_;
    std::function<void(std::string const&)> set_name_;
    ThreadClient client_;
    std::string description_;
    pa_sample_spec spec_ {};
    pa_stream* stream_ = nullptr;
    std::vector<float> silence_;
};

class PulseEndpointLoopback final : public ThreadedEndpointLoopback<CaptureCore> {
public:
    PulseEndpointLoopback()
        : ThreadedEndpointLoopback("sound server")
    {
    }

private:
    AudioStartWait launch(std::string const& device_name) override
    {
        auto signal = std::make_shared<StartSignal>();
        thread_ = std::thread([this, device_name, signal] {
            EndpointSession session(core_, sink_, device_name, signal, channels_,
                                    [this](std::string const& name) { set_device_name(name); });
            session.run();
            signal->finish(false);
        });
        return signal->wait(kAudioStartTimeoutMs);
    }
};

// ---------------------------------------------------------------------------
// One-shot queries on a short-lived connection, bounded in time.

class Query {
public:
    Query()
        : client_(nullptr)
        , deadline_(mono_us() + static_cast<std::int64_t>(kAudioStartTimeoutMs) * 1000)
    {
    }

    // Connects and waits until the connection is ready.
    bool ready()
    {
        if (!client_.valid())
            return false;
        std::string error;
        if (!client_.connect(&error))
            return false;
        for (;;) {
            pa_context_state_t const state = pa_context_get_state(client_.context());
            if (state == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(state))
                return false;
            if (!step())
                return false;
        }
    }

    // Runs the loop until *done or the time is up.
    bool wait(bool const& done)
    {
        while (!done) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(client_.context())) || !step())
                return false;
        }
        return true;
    }

    pa_context* context() const { return client_.context(); }

private:
    bool step()
    {
        std::int64_t const left = deadline_ - mono_us();
        return left > 0 && iterate(client_.loop(), left);
    }

    ThreadClient client_;
    std::int64_t deadline_;
};

} // namespace

// ---------------------------------------------------------------------------

std::vector<ProcessEntry> read_process_table(std::string const& proc_root)
{
    std::vector<ProcessEntry> out;
    DIR* dir = opendir(proc_root.c_str());
    if (!dir)
        return out;
    while (dirent* entry = readdir(dir)) {
        char const* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        char* end = nullptr;
        unsigned long const pid = std::strtoul(name, &end, 10);
        if (*end != '\0' || pid > 0xFFFFFFFFul)
            continue;
        std::ifstream in(proc_root + "/" + name + "/stat");
        std::string line;
        if (!std::getline(in, line))
            continue;
        // "pid (comm) state ppid ... starttime": comm may hold spaces and
        // parentheses, so the fields start after the last ')'.
        auto const close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char const* p = line.c_str() + close + 1;
        unsigned long long fields[20] = {};
        int count = 0;
        while (*p && count < 20) {
            while (*p == ' ')
                ++p;
            if (!*p)
                break;
            if (count == 0) {
                while (*p && *p != ' ')
                    ++p; // state letter
                ++count;
                continue;
            }
            fields[count++] = std::strtoull(p, const_cast<char**>(&p), 10);
        }
        if (count < 20)
            continue;
        ProcessEntry e;
        e.pid = static_cast<std::uint32_t>(pid);
        e.parent = static_cast<std::uint32_t>(fields[1]);
        e.start = fields[19];
        out.push_back(e);
    }
    closedir(dir);
    return out;
}

std::string process_exe_name(std::uint32_t pid, std::string const& proc_root)
{
    if (pid == 0)
        return {};
    std::string const link = proc_root + "/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    ssize_t const n = readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    static constexpr char kDeleted[] = " (deleted)";
    if (path.size() > sizeof(kDeleted) - 1 && path.compare(path.size() - (sizeof(kDeleted) - 1), std::string::npos, kDeleted) == 0)
        path.resize(path.size() - (sizeof(kDeleted) - 1));
    return image_file_name(path);
}

std::unique_ptr<AppAudioCapture> make_pulse_app_audio() { return std::make_unique<PulseAppAudio>(); }

std::unique_ptr<EndpointLoopback> make_pulse_endpoint_loopback() { return std::make_unique<PulseEndpointLoopback>(); }

} // namespace korvel::platform::linux_layer

namespace korvel::platform {

std::unique_ptr<AppAudioCapture> make_app_audio_capture() { return linux_layer::make_pulse_app_audio(); }

std::unique_ptr<EndpointLoopback> make_endpoint_loopback() { return linux_layer::make_pulse_endpoint_loopback(); }

std::vector<AudioApp> list_audio_apps()
{
    using namespace linux_layer;
    Query query;
    if (!query.ready())
        return {};
    struct Listing {
        std::vector<std::uint32_t> pids;
        bool done = false;
    } listing;
    pa_operation* op = pa_context_get_sink_input_info_list(
        query.context(),
        [](pa_context*, pa_sink_input_info const* info, int eol, void* userdata) {
            auto* l = static_cast<Listing*>(userdata);
            if (eol != 0) {
                l->done = true;
                return;
            }
            if (info)
                l->pids.push_back(stream_process_id(info->proplist));
        },
        &listing);
    if (!op)
        return {};
    pa_operation_unref(op);
    query.wait(listing.done); // what arrived in time is listed
    return collect_audio_apps(listing.pids, static_cast<std::uint32_t>(getpid()),
                              [](std::uint32_t pid) { return process_exe_name(pid); });
}

AudioOutputInfo default_audio_output()
{
    using namespace linux_layer;
    AudioOutputInfo result;
    Query query;
    if (!query.ready())
        return result;
    struct Lookup {
        std::string sink;
        bool have_server = false;
        bool done = false;
        AudioOutputInfo* result = nullptr;
    } lookup;
    lookup.result = &result;
    pa_operation* op = pa_context_get_server_info(
        query.context(),
        [](pa_context*, pa_server_info const* info, void* userdata) {
            auto* l = static_cast<Lookup*>(userdata);
            if (info && info->default_sink_name)
                l->sink = info->default_sink_name;
            l->have_server = true;
        },
        &lookup);
    if (!op)
        return result;
    pa_operation_unref(op);
    if (!query.wait(lookup.have_server) || lookup.sink.empty())
        return result;
    op = pa_context_get_sink_info_by_name(
        query.context(), lookup.sink.c_str(),
        [](pa_context*, pa_sink_info const* info, int eol, void* userdata) {
            auto* l = static_cast<Lookup*>(userdata);
            if (eol != 0) {
                l->done = true;
                return;
            }
            if (info) {
                l->result->name = info->description ? info->description : "";
                l->result->channels = info->channel_map.channels;
            }
        },
        &lookup);
    if (!op)
        return result;
    pa_operation_unref(op);
    query.wait(lookup.done);
    return result;
}

} // namespace korvel::platform
