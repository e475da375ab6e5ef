// What the desktop path's conversion costs per frame on each engine: the
// OpenGL ES shaders (with Mesa's llvmpipe on 2 threads and on all of them),
// the CPU engine that replaces them on a software renderer, and FFmpeg's
// scaler alone as the path converted before (the reference figures). Medians
// of five runs, milliseconds per conversion to the recorder's NV12 frame.
//
//   gpuconvert [frames]
#include "bench/median_per_frame.h"
#include "capture/exportcapture_convert.h"
#include "capture/gpuconvert_cpu.h"
#include "capture/gpuconvert_gles.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

struct Size {
    int w, h;
};

struct BenchCase {
    char const* name;
    Size in;
    Size out;
};

BenchCase const kCases[] = {
    {"1920x1080 to 1920x1080", {1920, 1080}, {1920, 1080}},
    {"2560x1440 to 1920x1080", {2560, 1440}, {1920, 1080}},
    {"1280x720 to 1920x1080 ", {1280, 720}, {1920, 1080}},
    // A 1920x1080 game in a frame on a 1920x1080 screen: the part on the
    // screen (from (1,20) on), enlarged to the game's size.
    {"1918x1060 to 1920x1080", {1918, 1060}, {1920, 1080}},
};

std::vector<std::uint8_t> pictureOf(Size s)
{
    std::vector<std::uint8_t> p(std::size_t(s.w) * std::size_t(s.h) * 4);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = std::uint8_t((i * 7) ^ (i >> 11));
    return p;
}

gpuconv::Params paramsOf(BenchCase const& c)
{
    gpuconv::Params p;
    p.width = c.in.w;
    p.height = c.in.h;
    p.outWidth = c.out.w;
    p.outHeight = c.out.h;
    return p;
}

template <typename Engine>
double engineMs(Engine& engine, BenchCase const& c, int frames)
{
    std::vector<std::uint8_t> const pic = pictureOf(c.in);
    gpuconv::SourcePicture const src {gpuconv::kSourceBgra8, c.in.w, c.in.h, pic.data(), c.in.w * 4};
    AVFrame* frame = exportcap::allocNv12Frame(c.out.w, c.out.h);
    gpuconv::Planes planes;
    planes.y = frame->data[0];
    planes.yStride = frame->linesize[0];
    planes.uv = frame->data[1];
    planes.uvStride = frame->linesize[1];
    gpuconv::Params const p = paramsOf(c);
    engine.convert(src, p, planes); // set-up and targets outside the timing
    double const ms = bench::medianMsPerFrame("gpuconvert", frames, [&] { return engine.convert(src, p, planes); });
    av_frame_free(&frame);
    return ms;
}

double swscaleMs(BenchCase const& c, int frames)
{
    std::vector<std::uint8_t> const pic = pictureOf(c.in);
    exportcap::Nv12Scaler scaler;
    AVFrame* frame = exportcap::allocNv12Frame(c.out.w, c.out.h);
    double const ms = bench::medianMsPerFrame(
        "gpuconvert", frames, [&] { return scaler.convert(pic.data(), c.in.w * 4, c.in.w, c.in.h, frame); });
    av_frame_free(&frame);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    int const frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    // The OpenGL ES figures alone, in a process whose renderer threads are set.
    if (argc > 2 && std::string(argv[2]) == "--gles") {
        gpuconv::GlesEngine engine;
        if (!engine.setUp()) {
            std::printf("no OpenGL ES: %s\n", engine.lastError().c_str());
            return 1;
        }
        for (BenchCase const& c : kCases)
            std::printf("  %s  %8.2f ms\n", c.name, engineMs(engine, c, frames));
        std::printf("  (renderer %s)\n", engine.renderer().c_str());
        return 0;
    }
    char exe[4096] = {};
    ssize_t const n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return 1;
    std::string const self = "'" + std::string(exe, std::size_t(n)) + "' " + std::to_string(frames) + " --gles";
    std::printf("OpenGL ES shaders, LP_NUM_THREADS=2:\n");
    std::fflush(stdout);
    if (std::system(("LP_NUM_THREADS=2 " + self).c_str()) != 0)
        return 1;
    std::printf("OpenGL ES shaders, all threads:\n");
    std::fflush(stdout);
    if (std::system(("env -u LP_NUM_THREADS " + self).c_str()) != 0)
        return 1;
    std::printf("CPU engine (FFmpeg's scaler, knee and sharpening in C++):\n");
    gpuconv::CpuEngine cpu;
    for (BenchCase const& c : kCases)
        std::printf("  %s  %8.2f ms\n", c.name, engineMs(cpu, c, frames * 10));
    std::printf("reference: FFmpeg's scaler alone, BGRA to NV12 (the path before):\n");
    for (BenchCase const& c : kCases)
        std::printf("  %s  %8.2f ms\n", c.name, swscaleMs(c, frames * 10));
    return 0;
}
