// The segmenter's worker thread: runtime and model loading, the wait for the
// newest frame, and the mask of one frame.
#include "facecam/dasminsegmenter.h"

#include "capture/handoff.h"
#include "facecam/dasminsegmenter_mask.h"
#include "facecam/inferenceruntime.h"

#include <onnxruntime_c_api.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <chrono>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcSegmenter)

namespace {

using segmenter::kPlane;
using segmenter::kSide;
// Longest idle wait, so that a stop is seen in that time.
constexpr int kWaitSliceMs = 250;

} // namespace

DasminSegmenterWorker::DasminSegmenterWorker(DasminSegmenter* owner, quint64 generation, QString runtimePath,
                                             QString modelPath)
    : m_owner(owner)
    , m_generation(generation)
    , m_runtimePath(std::move(runtimePath))
    , m_modelPath(std::move(modelPath))
{
}

DasminSegmenterWorker::~DasminSegmenterWorker()
{
    // The run's last step sets m_runEnded under this lock: taking it orders
    // everything the thread did before the release below.
    {
        std::lock_guard<std::mutex> const locker(m_ownerLock);
    }
    m_runtime.reset();
}

void DasminSegmenterWorker::submit(QVideoFrame const& frame)
{
    std::lock_guard<std::mutex> const locker(m_mutex);
    m_pending = frame;
    m_hasPending = true;
    m_wake.notify_one();
}

void DasminSegmenterWorker::requestStop()
{
    std::lock_guard<std::mutex> const locker(m_mutex);
    m_stop.store(1);
    m_wake.notify_one();
}

bool DasminSegmenterWorker::abandon()
{
    std::lock_guard<std::mutex> const locker(m_ownerLock);
    m_owner = nullptr;
    m_abandoned = true;
    return m_runEnded;
}

void DasminSegmenterWorker::reportReady(bool ok, QString const& text)
{
    std::lock_guard<std::mutex> const locker(m_ownerLock);
    if (m_owner)
        m_owner->reportReady(m_generation, ok, text);
}

void DasminSegmenterWorker::deliverMask(QVideoFrame const& mask, int ms)
{
    std::lock_guard<std::mutex> const locker(m_ownerLock);
    if (m_owner)
        m_owner->deliverMask(m_generation, mask, ms);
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
    if (!m_runtime->createMemoryInfo(error))
        return false;
    m_input.assign(3 * kPlane, 0.0f);
    m_previousMask.assign(kPlane, 0.0f);
    return true;
}

void DasminSegmenterWorker::run()
{
    QString error;
    if (!loadRuntime(error)) {
        reportReady(false, error);
    } else {
        reportReady(true, QString());
        qCInfo(lcSegmenter, "ONNX Runtime loaded, model ready");
        while (m_stop.load() == 0) {
            QVideoFrame frame;
            {
                std::unique_lock<std::mutex> locker(m_mutex);
                while (!m_hasPending && m_stop.load() == 0)
                    m_wake.wait_for(locker, std::chrono::milliseconds(kWaitSliceMs));
                if (m_stop.load() != 0)
                    break;
                frame = m_pending;
                m_pending = QVideoFrame();
                m_hasPending = false;
            }
            QElapsedTimer timer;
            timer.start();
            QVideoFrame mask;
            if (runInference(frame, mask))
                deliverMask(mask, int(timer.elapsed()));
        }
    }
    // The worker's frame handles go with the run.
    {
        std::lock_guard<std::mutex> const locker(m_mutex);
        m_pending = QVideoFrame();
        m_hasPending = false;
    }
    std::lock_guard<std::mutex> const locker(m_ownerLock);
    m_runEnded = true;
    if (m_abandoned) {
        // Given up by its element: it goes on the element's thread, once this
        // thread has ended, releasing its runtime there.
        if (QCoreApplication* const app = QCoreApplication::instance()) {
            korvel::postQueued(app, [this] {
                wait();
                delete this;
            });
        }
    }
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
    double const s = m_smoothing.load() / 1000.0;
    return segmenter::writeMask(alphas, m_previousMask.data(), s, mask);
}
