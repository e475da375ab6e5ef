#include "facecam/dasminfacetracker.h"

#include "capture/handoff.h"
#include "facecam/dasminsegmenter.h"
#include "facecam/inferenceruntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcFace, "dasmin.face")

DasminFaceTracker::DasminFaceTracker(QObject* parent)
    : QObject(parent)
    , m_inputSink(new QVideoSink(this))
    , m_runtimePath(DasminSegmenter::runtimePath())
    , m_modelPath(modelPath())
    , m_meshModelPath(meshModelPath())
{
    connect(m_inputSink, &QVideoSink::videoFrameChanged, this, &DasminFaceTracker::onInputFrame);
}

DasminFaceTracker::~DasminFaceTracker() { stopWorker(); }

QString DasminFaceTracker::modelPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("models/blazeface.onnx"));
}

QString DasminFaceTracker::meshModelPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("models/face_mesh.onnx"));
}

bool DasminFaceTracker::available() const
{
    return QFileInfo::exists(m_runtimePath) && QFileInfo::exists(m_modelPath);
}

bool DasminFaceTracker::meshAvailable() const { return available() && QFileInfo::exists(m_meshModelPath); }

void DasminFaceTracker::setEnabled(bool on)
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

void DasminFaceTracker::setForwardSink(QVideoSink* sink)
{
    if (m_forwardSink == sink || (!m_forwardSink && !sink))
        return;
    m_forwardSink = sink;
    emit forwardSinkChanged();
}

void DasminFaceTracker::setSmoothing(double value)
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

void DasminFaceTracker::feed(QVideoFrame const& frame)
{
    if (frame.isValid())
        onInputFrame(frame);
}

void DasminFaceTracker::onInputFrame(QVideoFrame const& frame)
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

void DasminFaceTracker::startWorker()
{
    if (m_worker)
        return;
    if (!available()) {
        m_error = QStringLiteral("Face effects unavailable (%1 or models/blazeface.onnx missing)")
                      .arg(inferenceRuntimeFileName());
        emit errorChanged();
        qCWarning(lcFace).noquote() << m_error;
        return;
    }
    m_worker = std::make_unique<DasminFaceTrackerWorker>(this, ++m_generation, m_runtimePath, m_modelPath,
                                                         m_meshModelPath);
    m_worker->setSmoothing(int(m_smoothing * 1000));
    m_worker->start(QThread::InheritPriority);
}

void DasminFaceTracker::stopWorker()
{
    if (m_worker) {
        m_worker->requestStop();
        if (m_worker->wait(m_stopWaitMs)) {
            m_worker.reset();
        } else {
            // Ending the thread forcibly could leave the runtime's locks held
            // and its memory half freed: the worker finishes its run on its
            // own and then goes, with everything it created.
            qCWarning(lcFace, "face worker did not stop, leaving it to finish");
            DasminFaceTrackerWorker* const worker = m_worker.release();
            if (worker->abandon()) {
                worker->wait();
                delete worker;
            }
        }
    }
    dropState();
}

void DasminFaceTracker::dropState()
{
    if (m_ready) {
        m_ready = false;
        emit readyChanged();
    }
    if (m_face.faceFound) {
        m_face = DasminFaceResult();
        emit faceChanged();
    }
}

bool DasminFaceTracker::isCurrent(quint64 generation) const
{
    return m_worker && m_worker->generation() == generation;
}

void DasminFaceTracker::reportReady(quint64 generation, bool ok, QString const& text)
{
    korvel::postQueued(this, [this, generation, ok, text] { applyReady(generation, ok, text); });
}

void DasminFaceTracker::deliverFace(quint64 generation, DasminFaceResult const& face)
{
    korvel::postQueued(this, [this, generation, face] { applyFace(generation, face); });
}

void DasminFaceTracker::applyReady(quint64 generation, bool ok, QString const& text)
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
        qCWarning(lcFace).noquote() << text;
}

void DasminFaceTracker::applyFace(quint64 generation, DasminFaceResult const& face)
{
    if (!isCurrent(generation))
        return;
    m_face = face;
    emit faceChanged();
    if (face.inferenceMs != m_inferenceMs) {
        m_inferenceMs = face.inferenceMs;
        emit inferenceMsChanged();
    }
}
