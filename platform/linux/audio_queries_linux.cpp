// The sound server's answers to one-shot questions: which programs play sound
// and what the default output device is.
#include "platform/audio_logic.h"
#include "platform/linux/proc_info.h"
#include "platform/linux/pulse_connection.h"
#include "platform/platform.h"

#include <unistd.h>

namespace korvel::platform {

std::vector<AudioApp> list_audio_apps()
{
    using namespace linux_layer;
    using namespace linux_layer::pulse;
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
                              [](std::uint32_t pid) { return proc_image_name(pid); });
}

AudioOutputInfo default_audio_output()
{
    using namespace linux_layer;
    using namespace linux_layer::pulse;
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
