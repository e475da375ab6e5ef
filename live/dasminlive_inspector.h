// A look inside Go Live for tests: the live flag, which only a running
// stream sets in the program (a change is announced as a stream's would
// be); the recorders and the clock it goes by; the running stream's encodes
// and outputs; the certificate authority a test's own RTMPS ingest is signed
// by (trusted besides the system's, never instead of them); and a
// destination output's queue and connection.
#pragma once

#include "live/dasminlive.h"
#include "live/dasminlive_recorders.h"
#include "live/dasminlive_session.h"
#include "live/dasminlive_sink.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>

class DasminGoLiveInspector {
public:
    explicit DasminGoLiveInspector(DasminGoLive& goLive) : goLive_(goLive) {}

    bool live() const { return goLive_.m_live; }
    void setLive(bool live)
    {
        if (goLive_.m_live == live)
            return;
        goLive_.m_live = live;
        emit goLive_.liveChanged();
    }
    bool preparing() const { return goLive_.m_preparing; }
    int generation() const { return goLive_.m_generation; }
    qint64 startedAt() const { return goLive_.m_startedAt; }

    // Recorders of the test's own in place of the program's.
    void setRecorders(std::unique_ptr<DasminLiveRecorders> recorders) { goLive_.m_recorders = std::move(recorders); }
    // The wall clock in ms since the epoch; empty: the system's.
    void setClock(std::function<qint64()> clock) { goLive_.m_clock = std::move(clock); }

    // The running stream, or null.
    DasminGoLive::Active* active() const { return goLive_.m_active.get(); }
    // A stream made by the test (outputs and encodes that need not run), put
    // in place as a successful start would, without the status timer.
    DasminGoLive::Active* install(std::unique_ptr<DasminGoLive::Active> active)
    {
        active->serial = ++goLive_.m_streams;
        goLive_.m_active = std::move(active);
        goLive_.m_live = true;
        goLive_.m_startedAt = goLive_.nowMs();
        goLive_.m_seconds = 0;
        goLive_.m_state = QStringLiteral("connecting");
        goLive_.m_summary = QStringLiteral("Connecting…");
        return goLive_.m_active.get();
    }
    // The report of a detached tap or a failed encoder of that stream.
    std::function<void(DasminLiveInternal::Rendition*)> endReport(quint64 stream)
    {
        return goLive_.endReport(stream);
    }
    void poll() { goLive_.poll(); }
    bool polling() const;
    // The address an output connects to (it holds the stream key).
    static QByteArray url(const DasminLiveInternal::Sink& sink) { return sink.url_; }

    // For every output opened from now on; empty: the system's roots only.
    static void setTrustedCaFile(const QString& path)
    {
        DasminLiveInternal::Sink::setExtraCaFile(path.toLocal8Bit());
    }

private:
    DasminGoLive& goLive_;
};

#include <QTimer>

inline bool DasminGoLiveInspector::polling() const { return goLive_.m_pollTimer->isActive(); }

namespace DasminLiveInternal {

class SinkInspector {
public:
    explicit SinkInspector(Sink& sink) : sink_(sink) {}

    struct Queued {
        qint64 dtsUs;
        qint64 ptsUs;
        bool video;
        bool keyFrame;
    };
    std::vector<Queued> queue() const
    {
        std::lock_guard<std::mutex> lock(sink_.queueLock_);
        std::vector<Queued> out;
        for (const Sink::Item& i : sink_.queue_)
            out.push_back({i.dtsUs, i.ptsUs, i.video, i.keyFrame});
        return out;
    }
    qint64 queuedBytes() const
    {
        std::lock_guard<std::mutex> lock(sink_.queueLock_);
        return sink_.queuedBytes_;
    }
    bool needKey() const
    {
        std::lock_guard<std::mutex> lock(sink_.queueLock_);
        return sink_.needKey_;
    }
    void setState(int state) { sink_.state_ = state; }
    // What snapshot() reads, for a sink whose writer does not run.
    void script(int state, const QString& text, bool failed = false)
    {
        sink_.setStatus(state, text);
        sink_.failed_ = failed;
    }
    // The detail text as the writer last set it (without the rate that
    // snapshot() adds, which belongs to the controller's thread).
    QString statusText() const
    {
        std::lock_guard<std::mutex> lock(sink_.statusLock_);
        return sink_.statusText_;
    }

    // Before start(): the connection's open and packet write replaced (the
    // stand-ins answer 0 or an FFmpeg error code, as the real ones).
    void replaceConnection(std::function<int(Sink&, QString*)> open, std::function<int(Sink&, AVPacket*)> write)
    {
        sink_.openStandIn_ = std::move(open);
        sink_.writeStandIn_ = std::move(write);
    }

private:
    Sink& sink_;
};

} // namespace DasminLiveInternal

#include "live/dasminlive_rendition.h"

namespace DasminLiveInternal {

// A rendition's test hooks: failing encoders, and what its encoder thread
// hands to the encoders and to sinks of the test's own.
class RenditionInspector {
public:
    explicit RenditionInspector(Rendition& rendition) : r_(rendition) {}

    // The next frame sent to either encoder fails.
    void failNextEncode() { r_.failNextEncode_ = true; }
    // Before open(): the AAC encoder refuses to open.
    void failAudioOpen() { r_.failAudioOpen_ = true; }
    bool threadRunning() const { return r_.thread_.joinable(); }
    // Before startThread(): called on the encoder thread with every frame
    // as it goes to the encoder.
    void observeEncodes(std::function<void(const AVFrame*, bool video)> fn) { r_.encodeObserver_ = std::move(fn); }
    // Before startThread(): a further consumer of every packet.
    void addSink(DasminPacketSink* sink) { r_.extraSinks_.push_back(sink); }
    size_t waitingItems()
    {
        std::lock_guard<std::mutex> guard(r_.lock_);
        return r_.queue_.size();
    }

private:
    Rendition& r_;
};

} // namespace DasminLiveInternal
