#include "test_pattern.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>

namespace korvel::test {

namespace {
constexpr int kBits = 12;
constexpr int kBlock = 16;
} // namespace

std::vector<std::uint8_t> patternLuma(int index, int width, int height)
{
    std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            int const v = 40 + ((col + 2 * index) % width) * 120 / width + (row * 60 / height) +
                          ((((col + index) / 32) + (row / 32)) % 2) * 20;
            y[static_cast<std::size_t>(row) * width + col] = static_cast<std::uint8_t>(v);
        }
    for (int bit = 0; bit < kBits; ++bit) {
        std::uint8_t const v = (index >> bit) & 1 ? 235 : 16;
        for (int row = 0; row < kBlock; ++row)
            std::memset(&y[static_cast<std::size_t>(row) * width + bit * kBlock], v, kBlock);
    }
    return y;
}

int patternIndex(std::uint8_t const* luma, int width, int height)
{
    if (width < kBits * kBlock || height < kBlock)
        return -1;
    int index = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        int const v = luma[static_cast<std::size_t>(kBlock / 2) * width + bit * kBlock + kBlock / 2];
        if (v > 160)
            index |= 1 << bit;
        else if (v > 90)
            return -1;
    }
    return index;
}

double psnr(std::uint8_t const* a, std::uint8_t const* b, std::size_t size)
{
    double sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        double const d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(size) / sum);
}

struct PatternEncoder::Impl {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::string error;
    int width = 0, height = 0;
};

PatternEncoder::PatternEncoder(int width, int height, int fps, int keyInterval, int kbps) : impl_(new Impl)
{
    impl_->width = width;
    impl_->height = height;
    AVCodec const* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        impl_->error = "FFmpeg has no libx264";
        return;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->gop_size = keyInterval > 0 ? keyInterval : 100000;
    c->max_b_frames = 0;
    c->thread_count = 1;
    if (kbps > 0) {
        c->bit_rate = int64_t(kbps) * 1000;
        c->rc_max_rate = c->bit_rate;
        c->rc_buffer_size = static_cast<int>(c->bit_rate);
    }
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "profile", "baseline", 0);
    av_opt_set(c->priv_data, "forced-idr", "1", 0);
    if (kbps <= 0)
        av_opt_set(c->priv_data, "crf", "16", 0);
    c->level = 42;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        impl_->error = "libx264 does not open";
        avcodec_free_context(&c);
        return;
    }
    impl_->ctx = c;
    impl_->frame = av_frame_alloc();
    impl_->frame->format = AV_PIX_FMT_YUV420P;
    impl_->frame->width = width;
    impl_->frame->height = height;
    av_frame_get_buffer(impl_->frame, 0);
    impl_->packet = av_packet_alloc();
}

PatternEncoder::~PatternEncoder()
{
    av_packet_free(&impl_->packet);
    av_frame_free(&impl_->frame);
    avcodec_free_context(&impl_->ctx);
}

bool PatternEncoder::ok() const
{
    return impl_->ctx != nullptr;
}

std::string const& PatternEncoder::error() const
{
    return impl_->error;
}

AccessUnit PatternEncoder::encode(int index, bool forceKey)
{
    AccessUnit unit;
    if (!impl_->ctx)
        return unit;
    AVFrame* f = impl_->frame;
    av_frame_make_writable(f);
    auto const luma = patternLuma(index, impl_->width, impl_->height);
    for (int row = 0; row < impl_->height; ++row)
        std::memcpy(f->data[0] + row * f->linesize[0], &luma[static_cast<std::size_t>(row) * impl_->width],
                    impl_->width);
    for (int plane = 1; plane < 3; ++plane)
        for (int row = 0; row < impl_->height / 2; ++row)
            std::memset(f->data[plane] + row * f->linesize[plane], plane == 1 ? 110 : 150, impl_->width / 2);
    f->pts = index;
    f->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(impl_->ctx, f) < 0)
        return unit;
    while (avcodec_receive_packet(impl_->ctx, impl_->packet) == 0) {
        unit.data.insert(unit.data.end(), impl_->packet->data, impl_->packet->data + impl_->packet->size);
        unit.key = unit.key || (impl_->packet->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(impl_->packet);
    }
    return unit;
}

} // namespace korvel::test
