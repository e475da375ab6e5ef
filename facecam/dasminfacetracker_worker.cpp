// The face tracker's worker: runtime and model loading, and the analysis of
// one picture (the mesh on the carried region, the detector when the mesh
// loses the face, the run of missed frames, smoothing).
#include "facecam/dasminfacetracker.h"

#include "facecam/dasminfacetracker_input.h"
#include "facecam/inferenceruntime.h"

#include <onnxruntime_c_api.h>

#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>
#include <cstdint>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcFace)

namespace {

// Frames without a face before a tracked face is given up.
constexpr int kMissedFrames = 10;
// Values of one detection.
constexpr std::size_t kDetectionValues = 16;
// The detector's fixed thresholds and count.
float const kConfThreshold = 0.5f;
float const kIouThreshold = 0.3f;
std::int64_t const kMaxDetections = 4;

InferenceInput floatInput(float* data, std::size_t count, std::vector<std::int64_t> shape)
{
    InferenceInput input;
    input.data = data;
    input.bytes = count * sizeof(float);
    input.shape = std::move(shape);
    input.elementType = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    return input;
}

} // namespace

DasminFaceTrackerWorker::DasminFaceTrackerWorker(DasminFaceTracker* owner, quint64 generation, QString runtimePath,
                                                 QString modelPath, QString meshModelPath)
    : FacecamWorker(generation)
    , m_owner(owner)
    , m_runtimePath(std::move(runtimePath))
    , m_modelPath(std::move(modelPath))
    , m_meshModelPath(std::move(meshModelPath))
{
}

void DasminFaceTrackerWorker::reportReady(bool ok, QString const& text)
{
    report([&] { m_owner->reportReady(generation(), ok, text); });
}

void DasminFaceTrackerWorker::deliverFace(DasminFaceResult const& face)
{
    report([&] { m_owner->deliverFace(generation(), face); });
}

bool DasminFaceTrackerWorker::loadRuntime(QString& error)
{
    m_runtime = std::make_unique<InferenceRuntime>(InferenceRuntime::Names {
        {"image", "conf_threshold", "iou_threshold", "max_detections"},
        {"selectedBoxes"},
        {"input_12"},
        {"Identity", "Identity_1"}});
    QString const tooOld = QStringLiteral("%1 too old").arg(inferenceRuntimeFileName());
    if (!m_runtime->open(m_runtimePath, tooOld, error))
        return false;
    if (!m_runtime->createEnvironment(ORT_LOGGING_LEVEL_ERROR, "dasmin-face", error))
        return false;
    if (!m_runtime->createSession(m_modelPath, &m_runtime->session, error))
        return false;
    constexpr auto kFloat = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    if (!m_runtime->fitsContract(m_runtime->session,
                                 {{"image", kFloat, {1, 3, faceInput::kDetectorSide, faceInput::kDetectorSide}},
                                  {"conf_threshold", kFloat, {1}},
                                  {"iou_threshold", kFloat, {1}},
                                  {"max_detections", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, {1}}},
                                 {{"selectedBoxes", kFloat, {}, 0, 16}}, error)) {
        error = QStringLiteral("%1 does not fit: %2").arg(QFileInfo(m_modelPath).fileName(), error);
        return false;
    }
    if (QFileInfo::exists(m_meshModelPath)) {
        QString meshError;
        if (!m_runtime->createSession(m_meshModelPath, &m_runtime->meshSession, meshError)) {
            m_runtime->meshSession = nullptr;
            qCWarning(lcFace).noquote() << "face mesh unavailable:" << meshError;
        } else if (!m_runtime->fitsContract(
                       m_runtime->meshSession,
                       {{"input_12", kFloat, {1, faceInput::kMeshSide, faceInput::kMeshSide, 3}}},
                       {{"Identity", kFloat, {}, faceGeometry::kMeshValues}, {"Identity_1", kFloat, {}}}, meshError)) {
            // A mesh of another kind is left out like a broken one.
            m_runtime->api->ReleaseSession(m_runtime->meshSession);
            m_runtime->meshSession = nullptr;
            qCWarning(lcFace).noquote() << "face mesh unavailable:"
                                        << QStringLiteral("%1 does not fit: %2")
                                               .arg(QFileInfo(m_meshModelPath).fileName(), meshError);
        }
    }
    m_meshLoaded = m_runtime->meshSession != nullptr;
    if (!m_runtime->createMemoryInfo(error))
        return false;
    m_detectorInput.assign(3 * faceInput::kDetectorPlane, 0.0f);
    m_meshInput.assign(faceInput::kMeshValues, 0.0f);
    return true;
}

void DasminFaceTrackerWorker::runStarted()
{
    qCInfo(lcFace).noquote() << "face tracker ready, mesh =" << (m_meshLoaded ? "true" : "false");
    m_clock.start();
}

void DasminFaceTrackerWorker::analyseFrame(QVideoFrame frame)
{
    qint64 const now = m_clock.nsecsElapsed();
    double const dt = faceGeometry::frameInterval(m_previousNs, now);
    m_previousNs = now;
    QImage const image = frame.toImage();
    frame = QVideoFrame();
    if (image.isNull())
        return;
    DasminFaceResult face;
    if (analyse(image, dt, now, face))
        deliverFace(face);
}

bool DasminFaceTrackerWorker::analyse(QImage const& image, double dt, qint64 startNs, DasminFaceResult& face)
{
    int const width = image.width();
    int const height = image.height();
    double const aspect = double(width) / height;
    std::vector<float> points;
    float score = 0;
    QRectF next;
    face = DasminFaceResult();
    bool found = false;

    if (m_meshLoaded && m_tracking && m_region.width() > 0 && m_region.height() > 0
        && runMesh(image, m_region, points, score) && score > 0.5f) {
        face = faceGeometry::fromMesh(points.data(), aspect);
        next = faceGeometry::trackingRegion(face.faceRect, width, height);
        found = true;
    } else {
        bool detected = false;
        float values[kDetectionValues];
        if (detectBlaze(image, detected, values) && detected) {
            faceGeometry::Detection detection;
            detection.ymin = values[0];
            detection.xmin = values[1];
            detection.ymax = values[2];
            detection.xmax = values[3];
            for (int k = 0; k < 6; ++k)
                detection.keys[k] = QPointF(values[4 + 2 * k], values[5 + 2 * k]);
            QRectF const box(detection.xmin, detection.ymin, detection.xmax - detection.xmin,
                             detection.ymax - detection.ymin);
            QRectF const region = faceGeometry::trackingRegion(box, width, height);
            if (m_meshLoaded && runMesh(image, region, points, score) && score > 0.5f) {
                face = faceGeometry::fromMesh(points.data(), aspect);
                next = faceGeometry::trackingRegion(face.faceRect, width, height);
            } else {
                face = faceGeometry::fromDetection(detection, aspect);
                next = region;
            }
            found = true;
        }
    }

    auto elapsedMs = [&] { return int((m_clock.nsecsElapsed() - startNs) / 1000000); };
    if (!found) {
        face = DasminFaceResult();
        if (m_tracking && m_missed < kMissedFrames) {
            ++m_missed;
            return false;
        }
        if (m_tracking)
            m_filters.reset();
        m_tracking = false;
        m_region = QRectF();
        face.inferenceMs = elapsedMs();
        return true;
    }
    m_region = next;
    m_tracking = true;
    m_missed = 0;
    applyFilters(face, dt);
    face.inferenceMs = elapsedMs();
    return true;
}

bool DasminFaceTrackerWorker::detectBlaze(QImage const& image, bool& found, float* detection)
{
    found = false;
    faceInput::fillDetector(image, m_detectorInput.data());
    float conf = kConfThreshold;
    float iou = kIouThreshold;
    std::int64_t maxDetections = kMaxDetections;
    InferenceInput limit;
    limit.data = &maxDetections;
    limit.bytes = sizeof maxDetections;
    limit.shape = {1};
    limit.elementType = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    std::vector<InferenceInput> const inputs {
        floatInput(m_detectorInput.data(), m_detectorInput.size(), {1, 3, faceInput::kDetectorSide,
                                                                    faceInput::kDetectorSide}),
        floatInput(&conf, 1, {1}), floatInput(&iou, 1, {1}), limit};
    InferenceRuntime::Outputs outputs;
    if (!m_runtime->run(m_runtime->session, m_runtime->names.inputs, inputs, m_runtime->names.outputs, outputs))
        return false;
    float const* values = nullptr;
    std::size_t count = 0;
    if (!m_runtime->floatTensor(outputs.at(0), values, count))
        return false;
    if (count < kDetectionValues || !values)
        return true;
    for (std::size_t i = 0; i < kDetectionValues; ++i) {
        if (!std::isfinite(values[i]))
            return true;
        detection[i] = values[i];
    }
    // ymin, xmin, ymax, xmax.
    found = detection[2] > detection[0] && detection[3] > detection[1] && detection[2] - detection[0] > 0.02f;
    return true;
}

bool DasminFaceTrackerWorker::runMesh(QImage const& image, QRectF const& region, std::vector<float>& points,
                                      float& score)
{
    QRect const crop = faceInput::meshCrop(image, region);
    if (!faceInput::fillMesh(image, crop, m_meshInput.data()))
        return false;
    std::vector<InferenceInput> const inputs {
        floatInput(m_meshInput.data(), m_meshInput.size(), {1, faceInput::kMeshSide, faceInput::kMeshSide, 3})};
    InferenceRuntime::Outputs outputs;
    if (!m_runtime->run(m_runtime->meshSession, m_runtime->names.optionalInputs, inputs,
                        m_runtime->names.optionalOutputs, outputs))
        return false;
    float const* mesh = nullptr;
    std::size_t meshCount = 0;
    float const* presence = nullptr;
    std::size_t presenceCount = 0;
    if (!m_runtime->floatTensor(outputs.at(0), mesh, meshCount) || !mesh
        || meshCount < std::size_t(faceGeometry::kMeshValues))
        return false;
    if (!m_runtime->floatTensor(outputs.at(1), presence, presenceCount) || !presence || presenceCount < 1)
        return false;
    score = float(1.0 / (1.0 + std::exp(-double(presence[0]))));
    double const w = image.width();
    double const h = image.height();
    double const cw = crop.width();
    double const ch = crop.height();
    double const side = faceInput::kMeshSide;
    points.resize(faceGeometry::kMeshValues);
    for (int i = 0; i < faceGeometry::kMeshPoints; ++i) {
        points[3 * i] = float(mesh[3 * i] * cw / side / w + crop.x() / w);
        points[3 * i + 1] = float(mesh[3 * i + 1] * ch / side / h + crop.y() / h);
        points[3 * i + 2] = float(mesh[3 * i + 2] * cw / side / w);
    }
    return true;
}

void DasminFaceTrackerWorker::applyFilters(DasminFaceResult& face, double dt)
{
    // Read once for the whole record.
    m_filters.apply(face, dt, smoothing());
}
