// The conversion on the CPU, for machines whose OpenGL renderer draws on the
// CPU anyway (Mesa's llvmpipe), where the shader passes cost several times
// what FFmpeg's scaler does. The same plan and results as the shaders within
// a couple of codes on natural pictures: the area cut at its even size, HDR
// pictures tone-mapped with the same knee and sRGB curve (a table per SDR
// white), shrinking and colour conversion with FFmpeg's scaler in one step
// (bilinear, BT.709 limited range); enlarging for a still with the shaders'
// Catmull-Rom and sharpening in plain C++, and for a frame alone with the
// scaler's Catmull-Rom filter, unsharpened (a frame's time at 60 frames per
// second does not hold the sharpened enlargement); pictures at the output
// size get the colour passes themselves.
#pragma once

#include "capture/gpuconvert_engine.h"
#include "capture/gpuconvert_reference.h"

#include <cstdint>
#include <string>
#include <vector>

struct SwsContext;

namespace gpuconv {

class CpuEngine {
public:
    CpuEngine() = default;
    ~CpuEngine();
    CpuEngine(CpuEngine const&) = delete;
    CpuEngine& operator=(CpuEngine const&) = delete;

    bool convert(SourcePicture const& src, Params const& params, Planes const& planes, LogSink const& log = {});
    std::string lastError() const { return error_; }
    void reset();

private:
    bool fail(std::string text);
    // The HDR area as BGRA8 in sdr_.
    void toneMap(SourcePicture const& src, Params const& p, Plan const& plan);
    // Catmull-Rom enlargement of the BGRA picture into out_, then sharpened.
    bool enlarge(std::uint8_t const* data, int stride, Plan const& plan, Params const& p);

    SwsContext* nv12_ = nullptr;
    int nv12Key_[5] = {0, 0, 0, 0, 0}; // source and output sizes of nv12_, and its filter
    SwsContext* rgb_ = nullptr;
    std::vector<std::uint8_t> sdr_;
    std::vector<std::uint8_t> out_;
    std::vector<std::uint8_t> lut_; // half-float bits to 8-bit sRGB after the tone map
    float lutScale_ = -1.0f;
    std::string error_;
};

} // namespace gpuconv
