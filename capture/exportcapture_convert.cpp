#include "capture/exportcapture_convert.h"

#include "capture/gpuconvert_reference.h"
#include "capture/swscale_bt709.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace exportcap {

using korvel::setBt709;

AVFrame* allocNv12Frame(int width, int height)
{
    AVFrame* f = av_frame_alloc();
    if (!f)
        return nullptr;
    f->format = AV_PIX_FMT_NV12;
    f->width = width;
    f->height = height;
    f->color_range = AVCOL_RANGE_MPEG;
    f->color_primaries = AVCOL_PRI_BT709;
    f->color_trc = AVCOL_TRC_BT709;
    f->colorspace = AVCOL_SPC_BT709;
    if (av_frame_get_buffer(f, 32) < 0) {
        av_frame_free(&f);
        return nullptr;
    }
    return f;
}

QImage copyArea(std::uint8_t const* data, int stride, QRect const& area)
{
    QImage image(area.width(), area.height(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    for (int y = 0; y < area.height(); ++y) {
        auto const* src = reinterpret_cast<std::uint32_t const*>(data + std::size_t(area.y() + y) * std::size_t(stride))
            + area.x();
        auto* dst = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < area.width(); ++x)
            dst[x] = src[x] | 0xff000000u;
    }
    return image;
}

float halfToFloat(std::uint16_t h) { return gpuconv::halfToFloat(h); }

// ---------------------------------------------------------------------------

Nv12Scaler::~Nv12Scaler() { reset(); }

void Nv12Scaler::reset()
{
    sws_freeContext(ctx_);
    ctx_ = nullptr;
}

bool Nv12Scaler::convert(std::uint8_t const* data, int stride, int width, int height, AVFrame* dst)
{
    if (!data || !dst || width <= 0 || height <= 0)
        return false;
    int const key[4] = {width, height, dst->width, dst->height};
    bool const same = ctx_ && std::equal(key, key + 4, key_);
    if (!same) {
        reset();
        ctx_ = sws_getContext(width, height, AV_PIX_FMT_BGRA, dst->width, dst->height, AV_PIX_FMT_NV12, SWS_BILINEAR,
                              nullptr, nullptr, nullptr);
        if (!ctx_)
            return false;
        setBt709(ctx_, false);
        std::copy(key, key + 4, key_);
    }
    std::uint8_t const* const src[4] = {data, nullptr, nullptr, nullptr};
    int const srcStride[4] = {stride, 0, 0, 0};
    return sws_scale(ctx_, src, srcStride, 0, height, dst->data, dst->linesize) == dst->height;
}

// ---------------------------------------------------------------------------

DirectConvert::~DirectConvert() { sws_freeContext(rgb_); }

bool DirectConvert::fail(QString const& text)
{
    error_ = text;
    return false;
}

void DirectConvert::toneMap(korvel::VideoFrame const& frame, QRect const& area, float white)
{
    if (lut_.size() != 65536 || lutWhite_ != white) {
        // scRGB: 1.0 is 80 nits. SDR white maps to 1.0, then the sRGB curve.
        double const scale = 80.0 / double(white > 0.0f ? white : 80.0f);
        lut_.resize(65536);
        for (std::uint32_t h = 0; h < 65536; ++h) {
            double v = double(halfToFloat(std::uint16_t(h))) * scale;
            if (!(v > 0.0))
                v = 0.0;
            if (v > 1.0)
                v = 1.0;
            double const s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
            lut_[h] = std::uint8_t(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
        }
        lutWhite_ = white;
    }
    buf_.resize(std::size_t(area.width()) * std::size_t(area.height()) * 4);
    for (int y = 0; y < area.height(); ++y) {
        auto const* src = reinterpret_cast<std::uint16_t const*>(frame.data + std::size_t(area.y() + y) * std::size_t(frame.stride))
            + std::size_t(area.x()) * 4;
        std::uint8_t* dst = buf_.data() + std::size_t(y) * std::size_t(area.width()) * 4;
        for (int x = 0; x < area.width(); ++x) {
            dst[0] = lut_[src[2]];
            dst[1] = lut_[src[1]];
            dst[2] = lut_[src[0]];
            dst[3] = 0xff;
            src += 4;
            dst += 4;
        }
    }
}

bool DirectConvert::convert(korvel::VideoFrame const& frame, Params const& params, AVFrame* frameOut, QImage* image)
{
    if (frame.storage != korvel::kFrameStorageMemory || !frame.data)
        return fail(QStringLiteral("no picture in memory"));
    QRect const area = params.area;
    if (area.width() <= 0 || area.height() <= 0 || area.x() < 0 || area.y() < 0
        || area.x() + area.width() > frame.data_width || area.y() + area.height() > frame.data_height)
        return fail(QStringLiteral("area %1x%2 at (%3,%4) outside the %5x%6 picture")
                        .arg(area.width())
                        .arg(area.height())
                        .arg(area.x())
                        .arg(area.y())
                        .arg(frame.data_width)
                        .arg(frame.data_height));
    if (params.out.width() < 2 || params.out.height() < 2)
        return fail(QStringLiteral("output size %1x%2").arg(params.out.width()).arg(params.out.height()));

    std::uint8_t const* src = nullptr;
    int stride = 0;
    if (params.hdr) {
        if (frame.format != korvel::kFrameFormatRgba16f)
            return fail(QStringLiteral("HDR conversion of a %1 picture").arg(frame.format));
        toneMap(frame, area, params.sdrWhite);
        src = buf_.data();
        stride = area.width() * 4;
    } else {
        if (frame.format != korvel::kFrameFormatBgra8)
            return fail(QStringLiteral("unknown picture format %1").arg(frame.format));
        src = frame.data + std::size_t(area.y()) * std::size_t(frame.stride) + std::size_t(area.x()) * 4;
        stride = frame.stride;
    }

    if (frameOut) {
        if (frameOut->width != params.out.width() || frameOut->height != params.out.height())
            return fail(QStringLiteral("frame size differs from the output size"));
        if (!nv12_.convert(src, stride, area.width(), area.height(), frameOut))
            return fail(QStringLiteral("no scaler for %1x%2 to %3x%4 NV12")
                            .arg(area.width())
                            .arg(area.height())
                            .arg(params.out.width())
                            .arg(params.out.height()));
    }
    if (image) {
        if (params.out == area.size()) {
            *image = copyArea(src, stride, QRect(QPoint(0, 0), area.size()));
        } else {
            QImage out(params.out, QImage::Format_RGB32);
            if (out.isNull())
                return fail(QStringLiteral("out of memory for the still"));
            rgb_ = sws_getCachedContext(rgb_, area.width(), area.height(), AV_PIX_FMT_BGRA, params.out.width(),
                                        params.out.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!rgb_)
                return fail(QStringLiteral("no scaler for the still"));
            std::uint8_t const* const s[4] = {src, nullptr, nullptr, nullptr};
            int const ss[4] = {stride, 0, 0, 0};
            std::uint8_t* const d[4] = {out.bits(), nullptr, nullptr, nullptr};
            int const ds[4] = {int(out.bytesPerLine()), 0, 0, 0};
            // A still whose rows were not all written is no picture.
            if (sws_scale(rgb_, s, ss, 0, area.height(), d, ds) != out.height())
                return fail(QStringLiteral("scaling the still to %1x%2 failed")
                                .arg(params.out.width())
                                .arg(params.out.height()));
            // Pictures from X often carry alpha 0; a still is opaque.
            for (int y = 0; y < out.height(); ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
                for (int x = 0; x < out.width(); ++x)
                    row[x] |= 0xff000000u;
            }
            *image = out;
        }
        if (image->isNull())
            return fail(QStringLiteral("out of memory for the still"));
    }
    return true;
}

} // namespace exportcap
