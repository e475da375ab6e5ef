// Everything one output device plays, recorded through the device's monitor
// source.
#include "platform/linux/app_audio_linux.h"

#include "platform/audio_logic.h"
#include "platform/linux/pulse_connection.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace korvel::platform::linux_layer {

namespace {

using namespace pulse;

using EndpointSink = std::function<void(float const*, int, int)>;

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
        pa_buffer_attr attr = record_buffer_attr(spec_);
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

} // namespace

std::unique_ptr<EndpointLoopback> make_pulse_endpoint_loopback() { return std::make_unique<PulseEndpointLoopback>(); }

} // namespace korvel::platform::linux_layer

namespace korvel::platform {

std::unique_ptr<EndpointLoopback> make_endpoint_loopback() { return linux_layer::make_pulse_endpoint_loopback(); }

} // namespace korvel::platform
