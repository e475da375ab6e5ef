#include "capture/live_h264.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <cstdint>

#include <cstring>
#include <initializer_list>
#include <utility>

void setLiveH264Options(char const* encoder, AVDictionary** options)
{
    using Options = std::initializer_list<std::pair<char const*, char const*>>;
    Options const nvenc {{"preset", "p4"}, {"tune", "ull"},   {"rc", "cbr"},          {"zerolatency", "1"},
                         {"delay", "0"},   {"forced-idr", "1"}, {"profile", "baseline"}};
    Options const amf {{"usage", "ultralowlatency"}, {"rc", "cbr"}, {"profile", "constrained_baseline"}};
    // x264 cuts each picture into one slice per thread and holds every slice
    // to its share of the two-frame buffer; left at its own quantiser
    // ceiling, a key frame asked for in the middle of the stream can have
    // one slice pushed so high that its flat areas lose their colour (a grey
    // band in the first picture a friend sees). A ceiling of 44 keeps their
    // colour and still lets the rate hold in heavy scenes.
    Options const x264 {{"preset", "ultrafast"}, {"tune", "zerolatency"}, {"profile", "baseline"}, {"qmax", "44"}};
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

void setLiveH264Context(AVCodecContext* c, int width, int height, int fps, int kbps, int gopFrames)
{
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_NV12;
    c->time_base = AVRational {1, 1000};
    c->framerate = AVRational {fps, 1};
    c->bit_rate = std::int64_t(kbps) * 1000;
    c->rc_max_rate = std::int64_t(kbps) * 1000;
    c->rc_buffer_size = int(std::int64_t(kbps) * 2000 / fps);
    c->max_b_frames = 0;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    c->gop_size = gopFrames;
}
