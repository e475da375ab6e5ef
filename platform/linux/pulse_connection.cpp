#include "platform/linux/pulse_connection.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace korvel::platform::linux_layer::pulse {

namespace {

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

pa_proplist* client_properties()
{
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "KORVEL");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "korvel");
    return props;
}

} // namespace

std::int64_t mono_us()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string context_error(pa_context* c) { return pa_strerror(pa_context_errno(c)); }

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

pa_buffer_attr record_buffer_attr(pa_sample_spec const& spec)
{
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &spec));
    return attr;
}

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

ThreadClient::ThreadClient(CaptureCore* core)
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

ThreadClient::~ThreadClient()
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

bool ThreadClient::connect(std::string* error)
{
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *error = "cannot connect to the sound server: " + context_error(ctx_);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

Query::Query()
    : client_(nullptr)
    , deadline_(mono_us() + static_cast<std::int64_t>(kAudioStartTimeoutMs) * 1000)
{
}

bool Query::ready()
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

bool Query::wait(bool const& done)
{
    while (!done) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(client_.context())) || !step())
            return false;
    }
    return true;
}

bool Query::step()
{
    std::int64_t const left = deadline_ - mono_us();
    return left > 0 && iterate(client_.loop(), left);
}

} // namespace korvel::platform::linux_layer::pulse
