// What the capture-to-file path's CPU conversion costs per frame: a captured
// BGRA picture in memory to the recorder's NV12 frame (same size, scaled,
// cropped) and to a still picture, by the window path's scaler, the screen
// path's converter and the older CPU-only screen converter. Prints
// milliseconds per frame.
//
//   exportcapture_convert [frames]
#include "capture/exportcapture_convert.h"
#include "capture/exportcapture_logic.h"
#include "capture/gpuconvert.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

double msPerFrame(int frames, std::function<bool()> const& step)
{
    auto const t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        if (!step()) {
            std::fprintf(stderr, "conversion failed\n");
            std::exit(1);
        }
    }
    std::chrono::duration<double, std::milli> const d = std::chrono::steady_clock::now() - t0;
    return d.count() / frames;
}

korvel::VideoFrame frameOf(std::vector<std::uint8_t> const& data, int w, int h)
{
    korvel::VideoFrame f;
    f.storage = korvel::kFrameStorageMemory;
    f.format = korvel::kFrameFormatBgra8;
    f.data = data.data();
    f.stride = w * 4;
    f.data_width = w;
    f.data_height = h;
    f.width = w;
    f.height = h;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    int const frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    std::vector<std::uint8_t> p1080(std::size_t(1920) * 1080 * 4);
    std::vector<std::uint8_t> p1440(std::size_t(2560) * 1440 * 4);
    for (std::size_t i = 0; i < p1080.size(); ++i)
        p1080[i] = std::uint8_t(i * 7);
    for (std::size_t i = 0; i < p1440.size(); ++i)
        p1440[i] = std::uint8_t(i * 13);

    exportcap::Nv12Scaler scaler;
    AVFrame* out1080 = exportcap::allocNv12Frame(1920, 1080);
    double const window = msPerFrame(frames, [&] { return scaler.convert(p1080.data(), 1920 * 4, 1920, 1080, out1080); });

    exportcap::DirectConvert direct;
    korvel::VideoFrame const f1440 = frameOf(p1440, 2560, 1440);
    exportcap::DirectConvert::Params scaled;
    scaled.area = QRect(0, 0, 2560, 1440);
    scaled.out = QSize(1920, 1080);
    double const down = msPerFrame(frames, [&] { return direct.convert(f1440, scaled, out1080, nullptr); });

    exportcap::DirectConvert::Params cropped;
    cropped.area = exportcap::cropArea(QRect(0, 0, 2560, 1440), crop::Rect {0.25, 0.25, 0.5, 0.5});
    cropped.out = QSize(1280, 720);
    AVFrame* out720 = exportcap::allocNv12Frame(1280, 720);
    double const crop = msPerFrame(frames, [&] { return direct.convert(f1440, cropped, out720, nullptr); });

    korvel::VideoFrame const f1080 = frameOf(p1080, 1920, 1080);
    exportcap::DirectConvert::Params still;
    still.area = QRect(0, 0, 1920, 1080);
    still.out = QSize(1920, 1080);
    QImage image;
    double const shot = msPerFrame(std::max(1, frames / 10), [&] { return direct.convert(f1080, still, nullptr, &image); });

    // The screen path as it converts now, beside the older CPU-only converter.
    GpuConvert gpu;
    auto paramsOf = [](QRect area, QSize out) {
        GpuConvert::Params p;
        p.x = area.x();
        p.y = area.y();
        p.width = area.width();
        p.height = area.height();
        p.outWidth = out.width();
        p.outHeight = out.height();
        return p;
    };
    GpuConvert::Params const gpuSame = paramsOf(QRect(0, 0, 1920, 1080), QSize(1920, 1080));
    double const gpuSameMs = msPerFrame(frames, [&] { return gpu.convert(f1080, gpuSame, out1080, nullptr); });
    double const directSameMs = msPerFrame(frames, [&] { return direct.convert(f1080, still, out1080, nullptr); });
    GpuConvert::Params const gpuDown = paramsOf(scaled.area, scaled.out);
    double const gpuDownMs = msPerFrame(frames, [&] { return gpu.convert(f1440, gpuDown, out1080, nullptr); });
    GpuConvert::Params const gpuCrop = paramsOf(cropped.area, cropped.out);
    double const gpuCropMs = msPerFrame(frames, [&] { return gpu.convert(f1440, gpuCrop, out720, nullptr); });

    std::printf("window path, 1920x1080 BGRA to NV12:         %6.2f ms/frame\n", window);
    std::printf("screen path (%s engine), 1920x1080 NV12:    %6.2f ms/frame (CPU-only converter %6.2f)\n",
                GpuConvert::engineName(), gpuSameMs, directSameMs);
    std::printf("screen path (%s engine), 2560x1440 to 1080: %6.2f ms/frame (CPU-only converter %6.2f)\n",
                GpuConvert::engineName(), gpuDownMs, down);
    std::printf("screen path (%s engine), 1280x720 crop:     %6.2f ms/frame (CPU-only converter %6.2f)\n",
                GpuConvert::engineName(), gpuCropMs, crop);
    std::printf("screen path, 2560x1440 to 1920x1080 NV12:    %6.2f ms/frame\n", down);
    std::printf("screen path, 1280x720 crop of 2560x1440:     %6.2f ms/frame\n", crop);
    std::printf("still, 1920x1080 copy to RGB32:              %6.2f ms\n", shot);
    av_frame_free(&out1080);
    av_frame_free(&out720);
    return 0;
}
