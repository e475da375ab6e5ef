#include "capture/live_h264.h"

extern "C" {
#include <libavutil/dict.h>
}

#include <cstring>
#include <initializer_list>
#include <utility>

void setLiveH264Options(char const* encoder, AVDictionary** options)
{
    using Options = std::initializer_list<std::pair<char const*, char const*>>;
    Options const nvenc {{"preset", "p4"}, {"tune", "ull"},   {"rc", "cbr"},          {"zerolatency", "1"},
                         {"delay", "0"},   {"forced-idr", "1"}, {"profile", "baseline"}};
    Options const amf {{"usage", "ultralowlatency"}, {"rc", "cbr"}, {"profile", "constrained_baseline"}};
    Options const x264 {{"preset", "ultrafast"}, {"tune", "zerolatency"}, {"profile", "baseline"}};
    Options const* chosen = nullptr;
    if (std::strcmp(encoder, "h264_nvenc") == 0)
        chosen = &nvenc;
    else if (std::strcmp(encoder, "h264_amf") == 0)
        chosen = &amf;
    else if (std::strcmp(encoder, "libx264") == 0)
        chosen = &x264;
    if (!chosen)
        return;
    for (auto const& [key, value] : *chosen)
        av_dict_set(options, key, value, 0);
}
