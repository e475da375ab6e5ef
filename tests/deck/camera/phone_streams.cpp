#include "phone_streams.h"

#include "test_pattern.h"

#include <QVideoFrame>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>

namespace korvel::test {

namespace {

// Hands one picture or block of sound (null: the end) to the encoder and
// keeps what it gives back.
void encodeOne(AVCodecContext* c, AVFrame const* frame, AVPacket* packet, std::vector<Unit>& units)
{
    avcodec_send_frame(c, frame);
    while (avcodec_receive_packet(c, packet) == 0) {
        units.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
}

std::vector<Unit> finish(AVCodecContext* c, AVFrame* frame, AVPacket* packet, std::vector<Unit> units)
{
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return units;
}

} // namespace

std::vector<Unit> encodeVideo(VideoCodec codec, int width, int height, int count, int first)
{
    char const* const name = codec == VideoCodec::H264 ? "libx264" : "libx265";
    AVCodec const* const encoder = avcodec_find_encoder_by_name(name);
    if (!encoder)
        return {};
    bool const odd = (width % 2) || (height % 2);
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    c->width = width;
    c->height = height;
    c->time_base = {1, 30};
    c->framerate = {30, 1};
    c->pix_fmt = odd ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    c->gop_size = 1000;
    c->max_b_frames = 0;
    c->bit_rate = 2000000;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    if (codec == VideoCodec::H265)
        av_opt_set(c->priv_data, "x265-params", "log-level=error", 0);
    std::vector<Unit> units;
    if (avcodec_open2(c, encoder, nullptr) < 0) {
        avcodec_free_context(&c);
        return units;
    }
    AVFrame* frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = c->pix_fmt;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i < count; ++i) {
        av_frame_make_writable(frame);
        std::vector<std::uint8_t> const luma = patternLuma(first + i, width, height);
        for (int y = 0; y < height; ++y)
            std::memcpy(frame->data[0] + y * frame->linesize[0], &luma[std::size_t(y) * width], width);
        int const cw = odd ? width : width / 2;
        int const ch = odd ? height : height / 2;
        for (int p = 1; p <= 2; ++p)
            for (int y = 0; y < ch; ++y)
                std::memset(frame->data[p] + y * frame->linesize[p], 128, cw);
        frame->pts = i;
        encodeOne(c, frame, packet, units);
    }
    encodeOne(c, nullptr, packet, units);
    return finish(c, frame, packet, std::move(units));
}

std::vector<Unit> encodeTone(double hz, int channels, int count)
{
    AVCodec const* const encoder = avcodec_find_encoder_by_name("libopus");
    if (!encoder)
        return {};
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    c->sample_rate = 48000;
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->bit_rate = 64000 * channels;
    std::vector<Unit> units;
    if (avcodec_open2(c, encoder, nullptr) < 0) {
        avcodec_free_context(&c);
        return units;
    }
    int const n = c->frame_size > 0 ? c->frame_size : 960;
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = n;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = 48000;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    long long t = 0;
    for (int i = 0; i < count; ++i) {
        av_frame_make_writable(frame);
        auto* s = reinterpret_cast<short*>(frame->data[0]);
        for (int k = 0; k < n; ++k, ++t) {
            short const v = short(16384 * std::sin(2 * M_PI * hz * double(t) / 48000.0));
            for (int ch = 0; ch < channels; ++ch)
                s[k * channels + ch] = v;
        }
        frame->pts = t - n;
        encodeOne(c, frame, packet, units);
    }
    return finish(c, frame, packet, std::move(units));
}

int pictureIndex(QVideoFrame frame)
{
    if (!frame.map(QVideoFrame::ReadOnly))
        return -1;
    int const w = frame.width();
    int const h = frame.height();
    std::vector<std::uint8_t> luma(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(&luma[std::size_t(y) * w], frame.bits(0) + y * frame.bytesPerLine(0), w);
    frame.unmap();
    return patternIndex(luma.data(), w, h);
}

double crossingsHz(std::vector<short> const& stereo)
{
    std::size_t const frames = stereo.size() / 2;
    if (frames < 4800)
        return 0;
    int crossings = 0;
    for (std::size_t i = 1; i < frames; ++i)
        crossings += (stereo[2 * (i - 1)] < 0) != (stereo[2 * i] < 0);
    return crossings / 2.0 / (double(frames) / 48000.0);
}

} // namespace korvel::test
