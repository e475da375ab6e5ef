#include "cover/covercutout.h"

#include "cover/coverfiles.h"
#include "facecam/dasminsegmenter.h"

#include <QDateTime>
#include <QSysInfo>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cstring>

namespace {

QString const kNotInstalled = QStringLiteral("AI cut-out isn't installed (ONNX Runtime or model missing)");

// The picture (32-bit ARGB) as one video frame of the same byte layout; its
// alpha is not looked at.
QVideoFrame frameOf(QImage const& picture)
{
    auto const format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? QVideoFrameFormat::Format_BGRX8888
                                                                       : QVideoFrameFormat::Format_XRGB8888;
    QVideoFrame frame(QVideoFrameFormat(picture.size(), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    qsizetype const row = qsizetype(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), picture.constScanLine(y), size_t(row));
    frame.unmap();
    return frame;
}

} // namespace

CoverCutout::CoverCutout(QObject* parent) : QObject(parent) {}

CoverCutout::~CoverCutout() = default;

int CoverCutout::alphaOf(int m)
{
    if (m < 40)
        return 0;
    return std::min(255, (m - 40) * 255 / 175);
}

void CoverCutout::run(QString const& src, QString const& outDir)
{
    m_queue.push_back({ src, outDir });
    startNext();
}

void CoverCutout::startNext()
{
    // A job that ends at once emits `finished`, whose receiver may ask for
    // another: this loop takes it, not a nested call.
    if (m_starting)
        return;
    m_starting = true;
    while (m_picture.isNull() && !m_queue.empty()) {
        Request const request = m_queue.front();
        m_queue.pop_front();
        quint64 const job = ++m_job;
        m_src = request.src;
        m_outDir = request.outDir;
        m_fed = false;

        QImage picture(request.src);
        if (picture.isNull()) {
            fail(QStringLiteral("can't open the picture"));
            continue;
        }
        if (picture.height() > 1080)
            picture = picture.scaledToHeight(1080, Qt::SmoothTransformation);
        m_picture = picture.convertToFormat(QImage::Format_ARGB32);

        if (!ensureSegmenter() || m_job != job || m_picture.isNull())
            continue;
        QTimer::singleShot(m_timeoutMs, Qt::CoarseTimer, this, [this, job] { onTimeout(job); });
        if (m_restartSegmenter) {
            // The worker may still be busy with the picture of a job that
            // timed out; a new worker never delivers that mask.
            m_restartSegmenter = false;
            m_segmenter->setEnabled(false);
            m_segmenter->setEnabled(true);
        }
        tryFeed();
    }
    m_starting = false;
}

bool CoverCutout::ensureSegmenter()
{
    if (m_segmenter)
        return true;
    auto* segmenter = new DasminSegmenter(this);
    if (m_prepareSegmenter)
        m_prepareSegmenter(*segmenter);
    if (!segmenter->available()) {
        // Looked for again at the next run.
        delete segmenter;
        fail(kNotInstalled);
        return false;
    }
    m_segmenter = segmenter;
    if (!m_maskSink) {
        m_maskSink = new QVideoSink(this);
        connect(m_maskSink, &QVideoSink::videoFrameChanged, this, &CoverCutout::onMask);
    }
    segmenter->setMaskSink(m_maskSink);
    segmenter->setSmoothing(0);
    connect(segmenter, &DasminSegmenter::readyChanged, this, &CoverCutout::tryFeed);
    connect(segmenter, &DasminSegmenter::errorChanged, this, &CoverCutout::onSegmenterError);
    m_restartSegmenter = false;
    segmenter->setEnabled(true);
    return true;
}

void CoverCutout::dropSegmenter()
{
    if (!m_segmenter)
        return;
    DasminSegmenter* const segmenter = m_segmenter;
    m_segmenter = nullptr;
    segmenter->disconnect(this);
    segmenter->setMaskSink(nullptr);
    // Its own signal may be on the way out: it goes when that is done.
    segmenter->deleteLater();
}

void CoverCutout::onSegmenterError()
{
    if (!m_segmenter)
        return;
    QString const error = m_segmenter->error();
    if (error.isEmpty())
        return;
    // A segmenter that failed is loaded afresh by the next job.
    dropSegmenter();
    if (!m_picture.isNull())
        fail(error);
}

void CoverCutout::tryFeed()
{
    if (!m_segmenter || !m_segmenter->ready() || m_picture.isNull() || m_fed)
        return;
    m_fed = true;
    m_segmenter->feed(frameOf(m_picture));
}

void CoverCutout::onTimeout(quint64 job)
{
    if (job != m_job || m_picture.isNull())
        return;
    if (m_fed)
        m_restartSegmenter = true;
    fail(QStringLiteral("AI cut-out took too long"));
}

void CoverCutout::onMask()
{
    if (m_picture.isNull() || !m_fed || !m_maskSink)
        return;
    QImage const maskImage = m_maskSink->videoFrame().toImage();
    if (maskImage.isNull())
        return;
    QImage const mask = maskImage.scaled(m_picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
    QImage cutout = m_picture.copy();
    for (int y = 0; y < cutout.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(cutout.scanLine(y));
        auto const* m = reinterpret_cast<QRgb const*>(mask.constScanLine(y));
        for (int x = 0; x < cutout.width(); ++x)
            line[x] = (line[x] & 0x00ffffffu) | (QRgb(alphaOf(qRed(m[x]))) << 24);
    }
    QString const out = writeCutout(cutout);
    if (out.isEmpty()) {
        endJob({}, QStringLiteral("couldn't save the cut-out"));
        return;
    }
    qInfo("cover: AI cut-out done (%dx%d)", cutout.width(), cutout.height());
    endJob(out, {});
}

QString CoverCutout::writeCutout(QImage const& cutout)
{
    qint64 const ms = m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
    return coverfiles::writeFreshPng(cutout, m_outDir, QStringLiteral("cutout-%1").arg(ms));
}

void CoverCutout::fail(QString const& error)
{
    qWarning("cover: AI cut-out failed: %s", qUtf8Printable(error));
    endJob({}, error);
}

void CoverCutout::endJob(QString const& out, QString const& error)
{
    QString const src = m_src;
    m_picture = QImage();
    m_fed = false;
    emit finished(src, out, error);
    startNext();
}
