// ExportCapture's recording crop: the request, the crop the frames are cut
// with, its lock while the picture size cannot change, and the restart of the
// capture for a new crop size.
#include "capture/exportcapture.h"

#include "capture/dasminrecorder.h"

#include <QTimer>

#include <cmath>

QRectF ExportCapture::crop() const
{
    std::lock_guard<std::mutex> lock(m_cropMutex);
    return crop::toQRectF(m_cropApplied);
}

bool ExportCapture::cropPending() const
{
    std::lock_guard<std::mutex> lock(m_cropMutex);
    return m_cropLocked
        && (std::abs(m_cropApplied.w - m_cropRequest.w) > 1e-4 || std::abs(m_cropApplied.h - m_cropRequest.h) > 1e-4);
}

bool ExportCapture::sizeLocked() const
{
    return m_recorder->isRecording() || m_startTimer.isActive() || m_liveHold || m_linkHold;
}

void ExportCapture::setCropRequest(QRectF const& rect)
{
    crop::Rect const r = crop::normalized(crop::fromQRectF(rect));
    if (r == m_cropRequest)
        return;
    m_cropRequest = r;
    m_cropRestartBlocked = false;
    syncCrop();
    emit cropChanged();
    refreshPlan();
}

void ExportCapture::syncCrop()
{
    bool const running = pipelineRunning();
    bool const locked = running && sizeLocked();
    crop::Rect const req = m_cropRequest;
    crop::Rect old;
    crop::Rect now;
    {
        std::lock_guard<std::mutex> lock(m_cropMutex);
        old = m_cropApplied;
        if (!running) {
            now = req;
        } else {
            double const x = req.x + req.w / 2.0 - old.w / 2.0;
            double const y = req.y + req.h / 2.0 - old.h / 2.0;
            if (!std::isfinite(x) || !std::isfinite(y))
                now = crop::Rect {};
            else
                now = crop::normalized(crop::Rect {x, y, old.w, old.h});
        }
        m_cropApplied = now;
    }
    bool const changed = now != old || locked != m_cropLocked;
    m_cropLocked = locked;
    bool const sizeChanged = std::abs(now.w - old.w) > 1e-6 || std::abs(now.h - old.h) > 1e-6;
    if (!running)
        m_cropRestartBlocked = false;
    if (running && !locked && !m_restartScheduled && !m_cropRestartBlocked
        && (std::abs(req.w - now.w) > 1e-4 || std::abs(req.h - now.h) > 1e-4)) {
        m_restartScheduled = true;
        QTimer::singleShot(0, this, &ExportCapture::restartForCrop);
    }
    if (sizeChanged) {
        if (crop::isWhole(now)) {
            qInfo("capture: crop %s", "off (whole game)");
        } else {
            QString const text = QStringLiteral("%1,%2 %3x%4 (of the game)")
                                     .arg(QString::number(now.x, 'f', 3), QString::number(now.y, 'f', 3),
                                          QString::number(now.w, 'f', 3), QString::number(now.h, 'f', 3));
            qInfo("capture: crop %s", qUtf8Printable(text));
        }
        if (!running && m_source) {
            if (m_startTimer.isActive()) {
                // A pending recording start keeps a capture, now of the new size.
                QString error;
                if (!ensureCapture(&error, true, false))
                    qWarning("capture: restart for the crop failed: %s", qUtf8Printable(error));
            } else {
                releaseCaptureIfIdle();
            }
        }
    }
    if (changed)
        emit cropChanged();
}

void ExportCapture::restartForCrop()
{
    m_restartScheduled = false;
    if (m_shuttingDown || !pipelineRunning() || m_recorder->isRecording() || m_startTimer.isActive() || m_liveHold
        || m_linkHold)
        return;
    // Besides a recording, Go Live and the Link (checked above), only Instant
    // Replay and the Deck preview use the pipeline. A Deck preview that
    // cannot be asked to give way keeps it: skip before anything is stopped,
    // so the replay buffer survives.
    if (m_deckHold && !deckYield) {
        qWarning("capture: crop restart skipped \u2014 the capture is still in use");
        m_cropRestartBlocked = true;
        return;
    }
    bool const yield = m_deckHold && bool(deckYield);
    bool const replay = m_recorder->isReplayActive();
    qInfo("capture: crop size changed \u2014 restarting the capture (%s%s)", yield ? "phone preview" : "",
          replay ? (yield ? " + replay" : "replay") : "");
    if (yield)
        deckYield(true);
    if (replay)
        m_recorder->stopReplay();
    if (pipelineRunning()) {
        qWarning("capture: crop restart skipped \u2014 the capture is still in use");
        if (yield)
            deckYield(false);
        // Not tried again every second: the next request, a change of the
        // pipeline's users or its end lifts this.
        m_cropRestartBlocked = true;
        return;
    }
    if (m_source)
        dropSource();
    m_replayTries = 0;
    syncCrop();
    if (yield) {
        QTimer::singleShot(0, this, [this] {
            if (deckYield)
                deckYield(false);
        });
    }
}
