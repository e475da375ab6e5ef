#include "facecam/dasminsegmenter.h"

#include "capture/handoff.h"
#include "facecam/inferenceruntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcSegmenter, "dasmin.segmenter")

namespace {

// How long disabling waits for the worker to end its run.
constexpr int kStopWaitMs = 4000;

} // namespace

DasminSegmenter::DasminSegmenter(QObject* parent)
    : QObject(parent)
    , m_inputSink(new QVideoSink(this))
    , m_runtimePath(runtimePath())
    , m_modelPath(modelPath())
{
    connect(m_inputSink, &QVideoSink::videoFrameChanged, this, &DasminSegmenter::onInputFrame);
}

DasminSegmenter::~DasminSegmenter() { stopWorker(); }

QString DasminSegmenter::runtimePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(inferenceRuntimeFileName());
}

QString DasminSegmenter::modelPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("models/selfie_segmentation.onnx"));
}

bool DasminSegmenter::available() const
{
    return QFileInfo::exists(m_runtimePath) && QFileInfo::exists(m_modelPath);
}

void DasminSegmenter::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    emit enabledChanged();
    if (on)
        startWorker();
    else
        stopWorker();
}

void DasminSegmenter::setForwardSink(QVideoSink* sink)
{
    if (m_forwardSink == sink || (!m_forwardSink && !sink))
        return;
    m_forwardSink = sink;
    emit forwardSinkChanged();
}

void DasminSegmenter::setMaskSink(QVideoSink* sink)
{
    if (m_maskSink == sink || (!m_maskSink && !sink))
        return;
    m_maskSink = sink;
    emit maskSinkChanged();
}

void DasminSegmenter::setSmoothing(double value)
{
    if (std::isnan(value))
        value = 0.0;
    value = qBound(0.0, value, 0.95);
    if (qFuzzyCompare(value, m_smoothing))
        return;
    m_smoothing = value;
    if (m_worker)
        m_worker->setSmoothing(int(value * 1000));
    emit smoothingChanged();
}

void DasminSegmenter::feed(QVideoFrame const& frame)
{
    if (frame.isValid())
        onInputFrame(frame);
}

void DasminSegmenter::onInputFrame(QVideoFrame const& frame)
{
    if (!frame.isValid())
        return;
    if (m_forwardSink)
        m_forwardSink->setVideoFrame(frame);
    if (frame.width() != m_frameWidth || frame.height() != m_frameHeight) {
        m_frameWidth = frame.width();
        m_frameHeight = frame.height();
        emit frameSizeChanged();
    }
    if (m_enabled && m_worker && m_ready)
        m_worker->submit(frame);
}

void DasminSegmenter::startWorker()
{
    if (m_worker)
        return;
    if (!available()) {
        m_error = QStringLiteral("AI background removal unavailable (%1 or model missing)")
                      .arg(inferenceRuntimeFileName());
        emit errorChanged();
        qCWarning(lcSegmenter).noquote() << m_error;
        return;
    }
    m_worker = std::make_unique<DasminSegmenterWorker>(this, ++m_generation, m_runtimePath, m_modelPath);
    m_worker->setSmoothing(int(m_smoothing * 1000));
    m_worker->start(QThread::InheritPriority);
}

void DasminSegmenter::stopWorker()
{
    if (m_worker) {
        m_worker->requestStop();
        if (m_worker->wait(kStopWaitMs)) {
            m_worker.reset();
        } else {
            // Ending the thread forcibly could leave the runtime's locks held
            // and its memory half freed: the worker finishes its run on its
            // own and then goes, with everything it created.
            qCWarning(lcSegmenter, "segmenter worker did not stop in time, leaving it to finish");
            DasminSegmenterWorker* const worker = m_worker.release();
            if (worker->abandon()) {
                worker->wait();
                delete worker;
            }
        }
    }
    if (m_ready) {
        m_ready = false;
        emit readyChanged();
    }
}

bool DasminSegmenter::isCurrent(quint64 generation) const { return m_worker && m_worker->generation() == generation; }

void DasminSegmenter::reportReady(quint64 generation, bool ok, QString const& text)
{
    korvel::postQueued(this, [this, generation, ok, text] { applyReady(generation, ok, text); });
}

void DasminSegmenter::deliverMask(quint64 generation, QVideoFrame const& mask, int ms)
{
    korvel::postQueued(this, [this, generation, mask, ms] { applyMask(generation, mask, ms); });
}

void DasminSegmenter::applyReady(quint64 generation, bool ok, QString const& text)
{
    if (!isCurrent(generation))
        return;
    if (m_ready != ok) {
        m_ready = ok;
        emit readyChanged();
    }
    if (m_error != text) {
        m_error = text;
        emit errorChanged();
    }
    if (!ok && !text.isEmpty())
        qCWarning(lcSegmenter).noquote() << text;
}

void DasminSegmenter::applyMask(quint64 generation, QVideoFrame const& mask, int ms)
{
    if (!isCurrent(generation))
        return;
    if (m_maskSink)
        m_maskSink->setVideoFrame(mask);
    if (ms != m_inferenceMs) {
        m_inferenceMs = ms;
        emit inferenceMsChanged();
    }
}
