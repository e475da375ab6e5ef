// What the segmenter's worker spends per 1280x720 camera frame around the
// model's run: the preparation of the model's input (conversion to an image,
// scaling to 256 x 256, the planar fill) and the writing of the smoothed
// mask. Prints the median of five runs in milliseconds per frame, beside the
// frame interval of a 30 fps camera (33.3 ms), which the whole analysis of a
// frame should stay well within. Then the model's run itself: the person-
// segmentation model the program ships ("models/selfie_segmentation.onnx"
// beside this program) beside the tests' stand-in.
//
//   segmenter [frames]
#include "facecam/dasminsegmenter_mask.h"
#include "median_per_frame.h"
#include "model_run.h"
#include "tree_paths.h"

#include <QGuiApplication>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

QVideoFrame cameraFrame(QVideoFrameFormat::PixelFormat format)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(1280, 720), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        int const lines = plane == 0 ? 720 : 360;
        uchar* bits = frame.bits(plane);
        for (int i = 0; i < frame.bytesPerLine(plane) * lines; ++i)
            bits[i] = uchar(i * 7 + plane * 31);
    }
    frame.unmap();
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int const frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    std::vector<float> input(3 * segmenter::kPlane);
    std::vector<float> alphas(segmenter::kPlane);
    for (int i = 0; i < segmenter::kPlane; ++i)
        alphas[i] = float(i % 300) / 250.0f - 0.1f;
    std::vector<float> previous(segmenter::kPlane, 0.0f);

    std::printf("segmenter, 1280x720 frames, ms per frame (median of 5 runs of %d frames)\n", frames);
    std::printf("reference: a 30 fps camera's frame interval, 33.3 ms\n");
    struct Format {
        char const* name;
        QVideoFrameFormat::PixelFormat format;
    };
    for (Format const f : {Format {"RGBA8888", QVideoFrameFormat::Format_RGBA8888},
                           Format {"BGRA8888", QVideoFrameFormat::Format_BGRA8888},
                           Format {"NV12", QVideoFrameFormat::Format_NV12},
                           Format {"YUYV", QVideoFrameFormat::Format_YUYV}}) {
        QVideoFrame const frame = cameraFrame(f.format);
        double const ms = bench::medianMsPerFrame("segmenter", frames,
            [&] { return segmenter::fillInput(frame, input.data()); });
        std::printf("  input preparation from %-9s %7.2f ms\n", f.name, ms);
    }
    double const maskMs = bench::medianMsPerFrame("segmenter", frames * 4, [&] {
        QVideoFrame mask;
        return segmenter::writeMask(alphas.data(), previous.data(), 0.6, mask);
    });
    std::printf("  mask writing (256 x 256)        %7.2f ms\n", maskMs);

    segmenter::fillInput(cameraFrame(QVideoFrameFormat::Format_RGBA8888), input.data());
    InferenceRuntime::Names const names {{"pixel_values"}, {"alphas"}, {}, {}};
    std::vector<InferenceInput> const inputs {bench::floatInput(input, {1, 3, 256, 256})};
    int const runs = std::max(1, frames / 4);
    std::printf("model run, 256 x 256 (median of 5 runs of %d)\n", runs);
    bench::modelRunMs("shipped model (MediaPipe selfie segmentation)",
                      QDir(QCoreApplication::applicationDirPath()).filePath("models/selfie_segmentation.onnx"), names,
                      inputs, runs);
    bench::modelRunMs("tests' stand-in", korveltest::qTreePath(KORVEL_STANDIN_MODELS "/selfie_segmentation.onnx"), names,
                      inputs, runs);
    return 0;
}
