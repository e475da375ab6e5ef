// Picture conversion of the capture-to-file path for captured pictures in
// memory (the Linux layer's frames): BGRA to the recorder's NV12 frames and
// to still pictures, with FFmpeg's scaler (the window path). The CPU-only
// screen converter below is no longer used by the capture path (GpuConvert
// converts the screen's pictures).
#pragma once

#include "platform/platform.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace exportcap {

// An NV12 frame of width x height for the recorder: limited range, BT.709
// primaries, transfer and matrix, buffers aligned to 32 bytes. Null when it
// cannot be allocated.
AVFrame* allocNv12Frame(int width, int height);

// The area of a BGRA picture as a 32-bit RGB image (alpha made opaque).
QImage copyArea(std::uint8_t const* data, int stride, QRect const& area);

// Converts BGRA pictures to NV12 frames, reusing one scaler context while
// the sizes stay the same (bilinear; full-range BT.709 in, limited out).
class Nv12Scaler {
public:
    Nv12Scaler() = default;
    ~Nv12Scaler();
    Nv12Scaler(Nv12Scaler const&) = delete;
    Nv12Scaler& operator=(Nv12Scaler const&) = delete;

    // Scales the width x height picture at `data` into `dst` (NV12, with its
    // buffers). False when no scaler can be made.
    bool convert(std::uint8_t const* data, int stride, int width, int height, AVFrame* dst);
    void reset();

private:
    SwsContext* ctx_ = nullptr;
    int key_[4] = {0, 0, 0, 0}; // source and destination sizes of ctx_
};

// The CPU-only converter the desktop path used before GpuConvert; the
// capture-to-file benchmark still measures it beside GpuConvert.
class DirectConvert {
public:
    struct Params {
        QRect area;            // the part of the picture to use, in picture pixels
        QSize out;             // the output size (of the frame and of the image)
        bool hdr = false;      // the picture is scRGB half float
        float sdrWhite = 0.0f; // nits of SDR white for an HDR picture
        float sharpness = 0.5f;
    };

    DirectConvert() = default;
    ~DirectConvert();
    DirectConvert(DirectConvert const&) = delete;
    DirectConvert& operator=(DirectConvert const&) = delete;

    // Converts the frame's area into `frame` (NV12 of params.out, may be
    // null) and `image` (made as RGB32 of params.out, may be null). False
    // with lastError() when the picture cannot be converted.
    bool convert(korvel::VideoFrame const& frame, Params const& params, AVFrame* frame_out, QImage* image);
    QString lastError() const { return error_; }

private:
    bool fail(QString const& text);
    // The HDR picture's area as BGRA8 in buf_.
    void toneMap(korvel::VideoFrame const& frame, QRect const& area, float white);

    Nv12Scaler nv12_;
    SwsContext* rgb_ = nullptr;
    std::vector<std::uint8_t> buf_;
    std::vector<std::uint8_t> lut_; // half-float bits to 8-bit sRGB
    float lutWhite_ = -1.0f;
    QString error_;
};

// One IEEE half-float value.
float halfToFloat(std::uint16_t h);

} // namespace exportcap
