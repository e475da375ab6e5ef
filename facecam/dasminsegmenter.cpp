#include "facecam/dasminsegmenter.h"

#include "capture/handoff.h"
#include "facecam/inferenceruntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSegmenter, "dasmin.segmenter")

DasminSegmenter::DasminSegmenter(QObject* parent)
    : QObject(parent)
    , FacecamElement(this, 0.6)
    , m_runtimePath(runtimePath())
    , m_modelPath(modelPath())
{
}

DasminSegmenter::~DasminSegmenter() { stopWorker(); }

QLoggingCategory const& DasminSegmenter::logCategory() { return lcSegmenter(); }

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

void DasminSegmenter::setMaskSink(QVideoSink* sink)
{
    if (m_maskSink == sink || (!m_maskSink && !sink))
        return;
    m_maskSink = sink;
    emit maskSinkChanged();
}

void DasminSegmenter::feed(QVideoFrame const& frame) { takeFrame(frame); }

QString DasminSegmenter::unavailableError() const
{
    return QStringLiteral("AI background removal unavailable (%1 or model missing)").arg(inferenceRuntimeFileName());
}

std::unique_ptr<DasminSegmenterWorker> DasminSegmenter::makeWorker(quint64 generation)
{
    return std::make_unique<DasminSegmenterWorker>(this, generation, m_runtimePath, m_modelPath);
}

void DasminSegmenter::deliverMask(quint64 generation, QVideoFrame const& mask, int ms)
{
    korvel::postQueued(this, [this, generation, mask, ms] { applyMask(generation, mask, ms); });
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
