#include "facecam/dasminfacetracker.h"

#include "capture/handoff.h"
#include "facecam/dasminsegmenter.h"
#include "facecam/inferenceruntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFace, "dasmin.face")

DasminFaceTracker::DasminFaceTracker(QObject* parent)
    : QObject(parent)
    , FacecamElement(this, 0.5)
    , m_runtimePath(DasminSegmenter::runtimePath())
    , m_modelPath(modelPath())
    , m_meshModelPath(meshModelPath())
{
}

DasminFaceTracker::~DasminFaceTracker() { stopWorker(); }

QLoggingCategory const& DasminFaceTracker::logCategory() { return lcFace(); }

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

void DasminFaceTracker::feed(QVideoFrame const& frame) { takeFrame(frame); }

QString DasminFaceTracker::unavailableError() const
{
    return QStringLiteral("Face effects unavailable (%1 or models/blazeface.onnx missing)")
        .arg(inferenceRuntimeFileName());
}

std::unique_ptr<DasminFaceTrackerWorker> DasminFaceTracker::makeWorker(quint64 generation)
{
    return std::make_unique<DasminFaceTrackerWorker>(this, generation, m_runtimePath, m_modelPath, m_meshModelPath);
}

void DasminFaceTracker::dropResults()
{
    if (m_face.faceFound) {
        m_face = DasminFaceResult();
        emit faceChanged();
    }
}

void DasminFaceTracker::deliverFace(quint64 generation, DasminFaceResult const& face)
{
    korvel::postQueued(this, [this, generation, face] { applyFace(generation, face); });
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
