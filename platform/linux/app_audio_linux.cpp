// Sound of one process tree (or of everything but it): every playback stream
// of the tree is recorded through its own monitor stream and the streams are
// mixed on a wall-clock tick.
#include "platform/linux/app_audio_linux.h"

#include "platform/audio_logic.h"
#include "platform/audio_mixer.h"
#include "platform/linux/proc_info.h"
#include "platform/linux/pulse_connection.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace korvel::platform::linux_layer {

namespace {

using namespace pulse;

using AppSink = std::function<void(float const*, int)>;

constexpr std::int64_t kTickUs = 10000;         // mixing tick
constexpr int kChunkFrames = 480;               // at most 10 ms per sink call
constexpr std::int64_t kTreeRefreshUs = 1000000; // process table re-read
constexpr std::int64_t kTreeLookupUs = 50000;    // minimum gap of re-reads for unknown ids
// The game's sound reaches the recorder one jitter buffer after it was heard,
// and the recorder places it by its arrival, reckoning with about 20 ms of
// capture delay: the buffer is kept near that and its level tight (the server
// delivers 10 ms fragments), and a burst is cut back at once, so the sound
// stays in step with the picture.
constexpr int kGameJitterMs = 22;
constexpr int kGameSlackMs = 12;
constexpr int kGameCutMs = 25;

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
        mixer_ = std::make_unique<StreamMixer>(channels_, kLoopbackSampleRate, kGameJitterMs, kGameSlackMs, kGameCutMs);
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
        pa_buffer_attr attr = record_buffer_attr(spec_);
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

} // namespace

std::unique_ptr<AppAudioCapture> make_pulse_app_audio() { return std::make_unique<PulseAppAudio>(); }

} // namespace korvel::platform::linux_layer

namespace korvel::platform {

std::unique_ptr<AppAudioCapture> make_app_audio_capture() { return linux_layer::make_pulse_app_audio(); }

} // namespace korvel::platform
