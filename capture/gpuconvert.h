// GpuConvert: one captured picture of the desktop path to what the
// capture-to-file path needs, the recorder's NV12 frame of the output size
// and, on request, a 32-bit RGB still: the game's area cut out and made 8-bit
// SDR (HDR tone-mapped), scaled (shrinking through a mip chain, enlarging
// with Catmull-Rom and sharpening), split into BT.709 limited-range luma and
// chroma.
//
// The work is done by an engine of the platform: on Windows the Direct3D 11
// shaders on the texture's own device; on Linux the OpenGL ES shaders where
// the OpenGL renderer is a hardware one, and the same passes on the CPU
// (FFmpeg's scaler and plain C++) where it draws on the CPU anyway. The
// choice and the renderer are logged once per process.
//
// One thread at a time (the capture thread delivering the frames); no lock.
#pragma once

#include "capture/gpuconvert_reference.h"
#include "platform/platform.h"

#include <QImage>
#include <QString>

#include <memory>

struct AVFrame;

class GpuConvert {
public:
    using Params = gpuconv::Params;

    GpuConvert();
    ~GpuConvert();
    GpuConvert(GpuConvert const&) = delete;
    GpuConvert& operator=(GpuConvert const&) = delete;

    // Converts the frame's picture: `frame` (may be null) must be NV12 of
    // outWidth x outHeight with its buffers; `image` (may be null) is replaced
    // by a new RGB32 picture. True when everything requested was produced;
    // otherwise false with lastError(), which no later success clears.
    bool convert(korvel::VideoFrame const& picture, Params const& params, AVFrame* frame, QImage* image);
    QString lastError() const;
    // Drops everything set up; the next convert sets up again.
    void reset();

    // The engine the platform picks: "gles", "cpu" or "d3d11" (Windows).
    static char const* engineName();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
