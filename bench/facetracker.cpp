// What the face tracker's worker spends per 1280x720 camera picture apart
// from the models' runs: the detector's input (the fast reduction to
// 512 x 512, the smooth scaling to 128 x 128, the planar fill), the mesh's
// input (a 384-pixel square region cropped and scaled to 256 x 256) and the
// filter bank over one face record. Prints the median of five runs in
// milliseconds per frame, beside the frame interval of a 30 fps camera
// (33.3 ms), which the whole analysis of a frame should stay well within.
// Then the models' runs themselves: the face detector and face mesh the
// program ships ("models/blazeface.onnx", "models/face_mesh.onnx" beside
// this program) beside the tests' stand-ins.
//
//   facetracker [frames]
#include "facecam/dasminfacegeometry.h"
#include "facecam/dasminfacetracker_input.h"
#include "median_per_frame.h"
#include "model_run.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QDir>

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

QImage cameraPicture()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | quint32((x * 7 + y * 3) & 0xff) << 16 | quint32((x ^ y) & 0xff) << 8
                | quint32((x + y * 5) & 0xff);
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int const frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    QImage const picture = cameraPicture();
    std::vector<float> detector(3 * faceInput::kDetectorPlane);
    std::vector<float> mesh(faceInput::kMeshValues);
    // A face of 256 pixels in the middle: its region is 384 pixels square.
    QRectF const face(0.4, 0.3222, 0.2, 0.3556);
    QRectF const region = faceGeometry::trackingRegion(face, 1280, 720);
    QRect const crop = faceInput::meshCrop(picture, region);

    std::printf("face tracker, 1280x720 pictures, ms per frame (median of 5 runs of %d frames)\n", frames);
    std::printf("reference: a 30 fps camera's frame interval, 33.3 ms\n");
    double const detectorMs = bench::medianMsPerFrame("facetracker", frames, [&] {
        faceInput::fillDetector(picture, detector.data());
        return true;
    });
    std::printf("  detector input (512 reduction, 128 scaling)  %7.3f ms\n", detectorMs);
    double const meshMs = bench::medianMsPerFrame("facetracker", frames,
        [&] { return faceInput::fillMesh(picture, crop, mesh.data()); });
    std::printf("  mesh input (%dx%d crop, 256 scaling)       %7.3f ms\n", crop.width(), crop.height(), meshMs);

    DasminFaceResult record;
    record.faceFound = true;
    record.meshActive = true;
    record.faceRect = face;
    faceGeometry::FilterBank bank;
    int step = 0;
    double const filterMs = bench::medianMsPerFrame("facetracker", frames * 100, [&] {
        DasminFaceResult f = record;
        double const shift = (step++ % 30) * 0.001;
        f.nose = QPointF(0.5 + shift, 0.5);
        f.yaw = shift * 100;
        bank.apply(f, 1.0 / 30.0, 500);
        return f.faceFound;
    });
    std::printf("  filter bank (37 filters)                     %7.4f ms\n", filterMs);

    float conf = 0.5f;
    float iou = 0.3f;
    std::int64_t most = 4;
    InferenceRuntime::Names const detectorNames {
        {"image", "conf_threshold", "iou_threshold", "max_detections"}, {"selectedBoxes"}, {}, {}};
    std::vector<InferenceInput> const detectorInputs {
        bench::floatInput(detector, {1, 3, 128, 128}),
        {&conf, sizeof conf, {1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
        {&iou, sizeof iou, {1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
        {&most, sizeof most, {1}, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64}};
    InferenceRuntime::Names const meshNames {{"input_12"}, {"Identity", "Identity_1"}, {}, {}};
    std::vector<InferenceInput> const meshInputs {bench::floatInput(mesh, {1, 256, 256, 3})};
    QDir const beside(QCoreApplication::applicationDirPath());
    int const runs = std::max(1, frames / 4);
    std::printf("model runs (median of 5 runs of %d)\n", runs);
    bench::modelRunMs("detector, shipped (MediaPipe short range)", beside.filePath("models/blazeface.onnx"),
                      detectorNames, detectorInputs, runs);
    bench::modelRunMs("detector, tests' stand-in", korveltest::qTreePath(KORVEL_STANDIN_MODELS "/blazeface.onnx"),
                      detectorNames, detectorInputs, runs);
    bench::modelRunMs("mesh, shipped (MediaPipe with attention)", beside.filePath("models/face_mesh.onnx"), meshNames,
                      meshInputs, runs);
    bench::modelRunMs("mesh, tests' stand-in", korveltest::qTreePath(KORVEL_STANDIN_MODELS "/face_mesh.onnx"), meshNames,
                      meshInputs, runs);
    return 0;
}
