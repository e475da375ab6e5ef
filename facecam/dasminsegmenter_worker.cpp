// The segmenter's worker: runtime and model loading, and the mask of one
// frame.
#include "facecam/dasminsegmenter.h"

#include "facecam/dasminsegmenter_mask.h"
#include "facecam/inferenceruntime.h"

#include <onnxruntime_c_api.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcSegmenter)

namespace {

using segmenter::kPlane;
using segmenter::kSide;

} // namespace

DasminSegmenterWorker::DasminSegmenterWorker(DasminSegmenter* owner, quint64 generation, QString runtimePath,
                                             QString modelPath)
    : FacecamWorker(generation)
    , m_owner(owner)
    , m_runtimePath(std::move(runtimePath))
    , m_modelPath(std::move(modelPath))
{
}

void DasminSegmenterWorker::reportReady(bool ok, QString const& text)
{
    report([&] { m_owner->reportReady(generation(), ok, text); });
}

void DasminSegmenterWorker::deliverMask(QVideoFrame const& mask, int ms)
{
    report([&] { m_owner->deliverMask(generation(), mask, ms); });
}

bool DasminSegmenterWorker::loadRuntime(QString& error)
{
    m_runtime = std::make_unique<InferenceRuntime>(InferenceRuntime::Names {{"pixel_values"}, {"alphas"}, {}, {}});
    QString const tooOld = QStringLiteral("%1 too old (need API %2)").arg(inferenceRuntimeFileName()).arg(kOrtApiVersion);
    if (!m_runtime->open(m_runtimePath, tooOld, error))
        return false;
    if (!m_runtime->createEnvironment(ORT_LOGGING_LEVEL_WARNING, "dasmin", error))
        return false;
    if (!m_runtime->createSession(m_modelPath, &m_runtime->session, error))
        return false;
    if (!m_runtime->fitsContract(m_runtime->session,
                                 {{"pixel_values", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, {1, 3, kSide, kSide}}},
                                 {{"alphas", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, {}, kPlane}}, error)) {
        error = QStringLiteral("%1 does not fit: %2").arg(QFileInfo(m_modelPath).fileName(), error);
        return false;
    }
    if (!m_runtime->createMemoryInfo(error))
        return false;
    m_input.assign(3 * kPlane, 0.0f);
    m_previousMask.assign(kPlane, 0.0f);
    return true;
}

void DasminSegmenterWorker::runStarted() { qCInfo(lcSegmenter, "ONNX Runtime loaded, model ready"); }

void DasminSegmenterWorker::analyseFrame(QVideoFrame frame)
{
    QElapsedTimer timer;
    timer.start();
    QVideoFrame mask;
    if (runInference(frame, mask))
        deliverMask(mask, int(timer.elapsed()));
}

bool DasminSegmenterWorker::runInference(QVideoFrame const& frame, QVideoFrame& mask)
{
    if (!segmenter::fillInput(frame, m_input.data()))
        return false;
    InferenceInput input;
    input.data = m_input.data();
    input.bytes = m_input.size() * sizeof(float);
    input.shape = {1, 3, kSide, kSide};
    input.elementType = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    InferenceRuntime::Outputs outputs;
    if (!m_runtime->run(m_runtime->session, m_runtime->names.inputs, {input}, m_runtime->names.outputs, outputs))
        return false;
    float const* const alphas = m_runtime->floatValues(outputs.at(0), kPlane);
    if (!alphas)
        return false;
    // Read once for the whole mask.
    double const s = smoothing() / 1000.0;
    return segmenter::writeMask(alphas, m_previousMask.data(), s, mask);
}
