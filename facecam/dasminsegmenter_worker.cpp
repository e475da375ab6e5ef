// The segmenter's worker thread: runtime and model loading, the wait for the
// newest frame, and the mask of one frame.
#include "facecam/dasminsegmenter.h"

#include "facecam/inferenceruntime.h"

#include <onnxruntime_c_api.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLoggingCategory>
#include <QVideoFrameFormat>

#include <cmath>
#include <cstring>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcSegmenter)

namespace {

constexpr int kSide = 256;
constexpr int kPlane = kSide * kSide;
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

DasminSegmenterWorker::~DasminSegmenterWorker() { m_runtime.reset(); }

void DasminSegmenterWorker::submit(QVideoFrame const& frame)
{
    QMutexLocker locker(&m_mutex);
    m_pending = frame;
    m_hasPending = true;
    m_wake.wakeOne();
}

void DasminSegmenterWorker::requestStop()
{
    QMutexLocker locker(&m_mutex);
    m_stop.store(1);
    m_wake.wakeOne();
}

bool DasminSegmenterWorker::abandon()
{
    QMutexLocker locker(&m_ownerLock);
    m_owner = nullptr;
    m_abandoned = true;
    return m_runEnded;
}

void DasminSegmenterWorker::reportReady(bool ok, QString const& text)
{
    QMutexLocker locker(&m_ownerLock);
    if (m_owner)
        m_owner->reportReady(m_generation, ok, text);
}

void DasminSegmenterWorker::deliverMask(QVideoFrame const& mask, int ms)
{
    QMutexLocker locker(&m_ownerLock);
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
                QMutexLocker locker(&m_mutex);
                while (!m_hasPending && m_stop.load() == 0)
                    m_wake.wait(&m_mutex, kWaitSliceMs);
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
        QMutexLocker locker(&m_mutex);
        m_pending = QVideoFrame();
        m_hasPending = false;
    }
    QMutexLocker locker(&m_ownerLock);
    m_runEnded = true;
    if (m_abandoned) {
        // Given up by its element: it goes on the element's thread, once this
        // thread has ended, releasing its runtime there.
        if (QCoreApplication* const app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [this] {
                    wait();
                    delete this;
                },
                Qt::QueuedConnection);
        }
    }
}

bool DasminSegmenterWorker::runInference(QVideoFrame const& frame, QVideoFrame& mask)
{
    QImage const image = frame.toImage();
    if (image.isNull())
        return false;
    QImage const rgb = image.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return false;
    float* const red = m_input.data();
    float* const green = red + kPlane;
    float* const blue = green + kPlane;
    for (int r = 0; r < kSide; ++r) {
        uchar const* line = rgb.constScanLine(r);
        int const row = r * kSide;
        for (int c = 0; c < kSide; ++c) {
            red[row + c] = line[3 * c] / 255.0f;
            green[row + c] = line[3 * c + 1] / 255.0f;
            blue[row + c] = line[3 * c + 2] / 255.0f;
        }
    }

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

    double const s = m_smoothing.load() / 1000.0;
    QVideoFrame out(QVideoFrameFormat(QSize(kSide, kSide), QVideoFrameFormat::Format_RGBA8888));
    if (!out.map(QVideoFrame::WriteOnly))
        return false;
    uchar* const bits = out.bits(0);
    int const stride = out.bytesPerLine(0);
    for (int r = 0; r < kSide; ++r) {
        uchar* line = bits + r * stride;
        for (int c = 0; c < kSide; ++c) {
            int const i = r * kSide + c;
            double const q = qBound(0.0, double(alphas[i]), 1.0);
            double const m = q * (1.0 - s) + m_previousMask[i] * s;
            m_previousMask[i] = float(m);
            auto const v = uchar(std::lround(255.0 * m));
            line[4 * c] = v;
            line[4 * c + 1] = v;
            line[4 * c + 2] = v;
            line[4 * c + 3] = 255;
        }
    }
    out.unmap();
    mask = out;
    return true;
}
