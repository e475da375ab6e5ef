// A running stream: the 500 ms status pass that copies each output's state
// into its row, keeps the summary and raises the toasts; the stop, the
// cancel of a preparation, and the end of a stream whose capture stopped or
// whose encoder failed.
#include "live/dasminlive_session.h"

#include "live/dasminlive_recorders.h"

#include <QCoreApplication>
#include <QPointer>
#include <QLoggingCategory>
#include <QStringList>
#include <QTimer>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcLive)

using DasminLiveInternal::Rendition;
using DasminLiveInternal::Sink;

namespace {

const char* statusWordForLog(int status)
{
    switch (status) {
    case 1:
        return "connecting";
    case 2:
        return "live";
    case 3:
        return "reconnecting";
    case 4:
        return "error";
    default:
        return "idle";
    }
}

} // namespace

void DasminGoLive::poll()
{
    if (!m_active)
        return;
    Active& a = *m_active;
    const qint64 now = nowMs();
    const int s = int((now - m_startedAt) / 1000);
    if (s != m_seconds) {
        m_seconds = s;
        emit secondsChanged();
    }
    const bool logs = now - a.lastStatusLog > 29999;
    if (logs)
        a.lastStatusLog = now;

    int errors = 0, liveCount = 0, reconnecting = 0;
    QStringList becameLive;
    QString firstError;
    for (Active::Dest& d : a.dests) {
        const Sink::Snapshot snap = d.sink->snapshot();
        if (logs && lcLive().isInfoEnabled())
            qCInfo(lcLive).noquote().nospace() << d.sink->label << ": " << statusWordForLog(snap.status) << " · "
                                               << snap.text;
        const int prev = d.status;
        if (snap.status != prev || snap.text != d.statusText) {
            d.status = snap.status;
            d.statusText = snap.text;
            m_destinations.update(d.id, [&](DasminLiveDestinations::Row& r) {
                r.status = snap.status;
                r.statusText = snap.text;
            });
            if (snap.status == 2 && prev != 2)
                becameLive << d.sink->label;
            if (snap.status == 3 && prev == 2)
                emit toast(QStringLiteral("info"), tr("Reconnecting to %1…").arg(d.sink->label), QString());
        }
        if (snap.status == 4) {
            ++errors;
            if (!d.errorToasted) {
                d.errorToasted = true;
                emit toast(QStringLiteral("error"), tr("%1: can't go live").arg(d.sink->label), snap.text);
            }
            if (firstError.isEmpty())
                firstError = QStringLiteral("%1: %2").arg(d.sink->label, snap.text);
        } else if (snap.status == 2) {
            ++liveCount;
        } else if (snap.status == 3) {
            ++reconnecting;
        }
    }
    if (!becameLive.isEmpty() && !a.liveToastShown) {
        a.liveToastShown = true;
        emit toast(QStringLiteral("success"), tr("You're live"), becameLive.join(QStringLiteral(", ")));
    }

    const int n = int(a.dests.size());
    if (errors == n) {
        finishStop(false, QString());
        setLastError(firstError);
        return;
    }
    QString state, summary;
    const QString liveOn = tr("Live on %1 of %2").arg(liveCount).arg(n);
    if (n - errors == liveCount) {
        state = QStringLiteral("live");
        summary = liveOn;
    } else if (reconnecting > 0) {
        state = QStringLiteral("reconnecting");
        summary = liveCount > 0 ? liveOn : tr("Reconnecting…");
    } else {
        state = QStringLiteral("connecting");
        summary = liveCount > 0 ? liveOn : tr("Connecting…");
    }
    if (state != m_state || summary != m_summary) {
        m_state = state;
        m_summary = summary;
        emit stateChanged();
    }
}

void DasminGoLive::stop()
{
    if (m_preparing)
        cancelPreparation();
    else if (m_live)
        finishStop(false, QString());
}

void DasminGoLive::toggle()
{
    if (m_preparing)
        cancelPreparation();
    else if (m_live)
        finishStop(false, QString());
    else
        start();
}

void DasminGoLive::cancelPreparation()
{
    ++m_generation;
    m_preparing = false;
    m_state = QStringLiteral("off");
    m_summary.clear();
    emit stateChanged();
    if (stoppedHook)
        stoppedHook();
}

void DasminGoLive::finishStop(bool withError, const QString& message)
{
    std::unique_ptr<Active> a = std::move(m_active);
    m_live = false;
    m_pollTimer->stop();
    if (a) {
        // Set before the taps go, so the reports of this removal are ignored.
        a->stopping = true;
        for (const auto& r : a->renditions)
            if (r->recorder)
                r->recorder->removeTap(r.get());
        a->stopThreads();
        const qint64 d = (nowMs() - m_startedAt) / 1000;
        for (const Active::Dest& dest : a->dests) {
            const Sink& sink = *dest.sink;
            qCInfo(lcLive).noquote().nospace()
                << "go live: " << sink.label << " finished after " << d << " s: sent "
                << double(sink.bytesSent.load()) / 1048576.0 << " MB, dropped " << sink.gopsSkipped.load() << " GOPs ("
                << sink.packetsDropped.load() << " packets), reconnects " << sink.reconnects.load();
            const Sink::Snapshot snap = dest.sink->snapshot();
            m_destinations.update(dest.id, [&](DasminLiveDestinations::Row& r) {
                r.status = snap.failed ? 4 : 0;
                r.statusText = snap.failed ? snap.text : QString();
            });
        }
    }
    m_state = QStringLiteral("off");
    m_summary.clear();
    emit liveChanged();
    emit stateChanged();
    if (stoppedHook)
        stoppedHook();
    if (withError) {
        setLastError(message);
        emit toast(QStringLiteral("error"), tr("Go Live stopped"), message);
    }
    // The outputs' records go first, then the encodes.
    if (a)
        a->dests.clear();
}

void DasminGoLive::tapDetached(DasminLiveInternal::Rendition* rendition)
{
    if (!m_active || m_active->stopping)
        return;
    const auto& rs = m_active->renditions;
    if (std::none_of(rs.begin(), rs.end(), [&](const auto& r) { return r.get() == rendition; }))
        return;
    finishStop(true, tr("The capture stopped (the stream ended or the encoder failed)."));
}

std::function<void(DasminLiveInternal::Rendition*)> DasminGoLive::endReport(quint64 stream)
{
    // Called on whatever thread the recorder detaches the tap or the encoder
    // fails: only posts to the GUI thread, where the weak reference and the
    // stream are tested.
    QPointer<DasminGoLive> self(this);
    return [self, stream](Rendition* rendition) {
        DasminLiveInternal::postToGui([self, stream, rendition] {
            if (self && self->m_active && self->m_active->serial == stream)
                self->tapDetached(rendition);
        });
    };
}
