// One picture of a video at a given time: decoded forward from the key frame
// before it, converted to BGRA with the colour matrix of the video and
// scaled down to a maximum height on the way.
#include "studio/clipedit_detail.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace clipedit {

namespace {

// Reading stops after this many video packets without reaching the time.
constexpr int kMaxVideoPackets = 2000;

struct Grab {
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* latest = nullptr;
    SwsContext* scaler = nullptr;
    ~Grab()
    {
        sws_freeContext(scaler);
        av_frame_free(&latest);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
    }
};

// The scaler's vector code writes whole blocks of pixels and may store past
// the end of a row (seen at 1080 px wide: 16 bytes past the last one), so
// the picture's rows are aligned to 64 bytes and its buffer has spare room.
constexpr int kRowAlign = 64;
constexpr int kTailRoom = 256;

QImage convert(AVFrame const* f, int maxHeight, SwsContext** scaler)
{
    if (f->width < 1 || f->height < 1)
        return QImage();
    int width = f->width;
    int height = f->height;
    int flags = SWS_AREA;
    if (maxHeight <= 0) {
        flags = SWS_BICUBIC;
    } else if (f->height > maxHeight) {
        height = maxHeight;
        width = std::max(1, int(std::lround(double(f->width) * maxHeight / f->height)));
    }
    *scaler = sws_getContext(f->width, f->height, AVPixelFormat(f->format), width, height, AV_PIX_FMT_BGRA, flags,
                             nullptr, nullptr, nullptr);
    if (!*scaler)
        return QImage();
    bool const bt709 =
        f->colorspace == AVCOL_SPC_BT709 || (f->colorspace == AVCOL_SPC_UNSPECIFIED && f->height >= 720);
    int const* const coefficients = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    int const fullRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(*scaler, coefficients, fullRange, coefficients, 1, 0, 1 << 16, 1 << 16);
    qsizetype const stride = (qsizetype(width) * 4 + kRowAlign - 1) / kRowAlign * kRowAlign;
    auto* const buffer = static_cast<uchar*>(av_malloc(size_t(stride * height + kTailRoom)));
    if (!buffer)
        return QImage();
    QImage picture(buffer, width, height, stride, QImage::Format_ARGB32, [](void* p) { av_free(p); }, buffer);
    if (picture.isNull()) {
        av_free(buffer);
        return QImage();
    }
    uint8_t* planes[4] = {buffer, nullptr, nullptr, nullptr};
    int strides[4] = {int(stride), 0, 0, 0};
    if (sws_scale(*scaler, f->data, f->linesize, 0, f->height, planes, strides) <= 0)
        return QImage();
    return picture;
}

} // namespace

QImage frameAt(QString const& path, qint64 ms, int maxHeight)
{
    detail::Input in;
    if (!in.open(path, nullptr))
        return QImage();
    AVFormatContext* const ic = in.ctx;
    int const index = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return QImage();
    AVStream* const stream = ic->streams[index];

    Grab g;
    AVCodec const* const codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return QImage();
    g.decoder = avcodec_alloc_context3(codec);
    if (!g.decoder || avcodec_parameters_to_context(g.decoder, stream->codecpar) < 0)
        return QImage();
    g.decoder->thread_count = 2;
    g.decoder->pkt_timebase = stream->time_base;
    g.frame = av_frame_alloc();
    if (!g.frame || avcodec_open2(g.decoder, codec, nullptr) < 0)
        return QImage();

    int64_t const target = (stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time) +
                           av_rescale_q(std::max<qint64>(ms, 0), AVRational{1, 1000}, stream->time_base);
    if (av_seek_frame(ic, index, target, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(g.decoder);

    g.packet = av_packet_alloc();
    g.latest = av_frame_alloc();
    if (!g.packet || !g.latest)
        return QImage();

    bool have = false;
    // Keeps every frame the decoder returns; true once one reaches the time.
    auto const take = [&] {
        while (avcodec_receive_frame(g.decoder, g.frame) >= 0) {
            av_frame_unref(g.latest);
            av_frame_move_ref(g.latest, g.frame);
            have = true;
            if (g.latest->best_effort_timestamp != AV_NOPTS_VALUE && g.latest->best_effort_timestamp >= target)
                return true;
        }
        return false;
    };

    bool reached = false;
    int videoPackets = 0;
    while (!reached && videoPackets < kMaxVideoPackets && av_read_frame(ic, g.packet) >= 0) {
        if (g.packet->stream_index == index) {
            ++videoPackets;
            if (avcodec_send_packet(g.decoder, g.packet) >= 0)
                reached = take();
        }
        av_packet_unref(g.packet);
    }
    if (!reached) {
        avcodec_send_packet(g.decoder, nullptr);
        take();
    }
    if (!have)
        return QImage();
    return convert(g.latest, maxHeight, &g.scaler);
}

} // namespace clipedit
