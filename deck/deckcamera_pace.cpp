// DeckCamera: the pictures put back on the phone's timeline. Each decoded
// picture is delayed by a fixed latency measured from the session's first
// one, locked onto the phone's frame cadence, and handed to the sinks at its
// due time by the pacer thread's precise timer; late pictures are shown at
// once and move the timeline, pictures that pile up are dropped. With frame
// generation on, the generator is asked for a picture half way between two
// real ones.
#include "deck/deckcamera.h"

#include "facecam/framegen.h"

#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The most pictures that wait for presentation.
constexpr std::size_t kQueueMax = 12;
// The latency of the camera and voice instances (and the screen's default).
constexpr int kPaceMs = 50;
// What frame generation adds to the latency.
constexpr int kFrameGenMs = 20;

void lower(std::atomic<qint32>& min, qint32 value)
{
    qint32 seen = min.load();
    while (value < seen && !min.compare_exchange_weak(seen, value)) {
    }
}

} // namespace

namespace {

bool noPaceFromEnvironment() { return qgetenv("KORVEL_DECK_NOPACE") == "1"; }

int screenPaceFromEnvironment()
{
    return qEnvironmentVariableIsSet("KORVEL_DECK_SCREEN_PACE") ? qEnvironmentVariableIntValue("KORVEL_DECK_SCREEN_PACE")
                                                                : kPaceMs;
}

} // namespace

// Read at program start.
std::atomic<bool> DeckCamera::s_noPace{noPaceFromEnvironment()};
std::atomic<int> DeckCamera::s_screenPaceMs{screenPaceFromEnvironment()};

void DeckCamera::readPaceSettings()
{
    s_noPace = noPaceFromEnvironment();
    s_screenPaceMs = screenPaceFromEnvironment();
}

int DeckCamera::paceLatencyMs() const
{
    int const base = m_screen ? s_screenPaceMs.load() : kPaceMs;
    return base + (m_frameGen.load() && m_frameGenCopy.load() ? kFrameGenMs : 0);
}

qint32 DeckCamera::audioDelay() const { return s_noPace ? 0 : paceLatencyMs(); }

// ---------------------------------------------------------------------------
// Frame generation and the sinks (GUI thread)

void DeckCamera::setFrameGen(FrameGen* gen)
{
    disconnect(m_frameGenReady);
    m_frameGen = gen;
    if (gen) {
        m_frameGenReady = connect(
            gen, &FrameGen::ready, m_pacer, [this](qulonglong token, QVideoFrame const& mid) { onMidFrame(token, mid); },
            Qt::QueuedConnection);
    }
}

void DeckCamera::setFrameGenEnabled(bool on)
{
    if (on == m_frameGenOn)
        return;
    FrameGen* const gen = m_frameGen.load();
    if (on) {
        if (!gen || !gen->start())
            return;
    } else if (gen) {
        gen->stop();
    }
    m_frameGenOn = on;
    m_frameGenCopy = on;
    if (m_peer) {
        m_peer->frameGenOn = on;
        m_peer->audioDelayMs = audioDelay();
    }
    qInfo("deck: %s framegen %s", m_name, on ? "on" : "off");
}

void DeckCamera::setSink(QObject* videoSink)
{
    std::lock_guard guard(m_sinkLock);
    m_outsideSink = qobject_cast<QVideoSink*>(videoSink);
}

void DeckCamera::logFrameGen(Peer& peer, FrameGen& gen)
{
    quint64 made = 0;
    quint64 dropped = 0;
    double averageMs = 0;
    gen.takeStats(&made, &dropped, &averageMs);
    if (made > 0)
        m_genMs = averageMs;
    quint64 const asked = peer.genAsked.exchange(0);
    qint32 const reqSum = peer.reqSlackSum.exchange(0);
    qint32 const reqMin = peer.reqSlackMin.exchange(9999);
    qint32 const midSum = peer.midSlackSum.exchange(0);
    qint32 const midCount = peer.midSlackCount.exchange(0);
    qint32 const midMin = peer.midSlackMin.exchange(9999);
    qInfo("deck: %s framegen asked %llu \u00b7 made %llu \u00b7 placed %llu \u00b7 late %llu \u00b7 dropped %llu \u00b7 "
          "%.1f ms \u00b7 slack req %d/%d mid %d/%d ms (avg/min) \u00b7 pace %lld ms",
          m_name, static_cast<unsigned long long>(asked), static_cast<unsigned long long>(made),
          static_cast<unsigned long long>(peer.genPlaced.exchange(0)),
          static_cast<unsigned long long>(peer.genLate.exchange(0)), static_cast<unsigned long long>(dropped),
          averageMs, asked ? qint32(reqSum / qint64(asked)) : 0, reqMin == 9999 ? 0 : reqMin,
          midCount ? midSum / midCount : 0, midMin == 9999 ? 0 : midMin, static_cast<long long>(paceLatencyMs()));
}

// ---------------------------------------------------------------------------
// The pacer thread

void DeckCamera::enqueueFrame(Peer& peer, QVideoFrame const& frame, QSize const& size, unsigned rtpTimestamp)
{
    if (s_noPace) {
        presentFrame(peer, frame, size);
        return;
    }
    qint64 const now = nowMs();
    qint64 const latency = paceLatencyMs();
    if (!peer.paceBased) {
        peer.paceBased = true;
        peer.baseRtp = rtpTimestamp;
        peer.baseMs = now + latency;
    }

    // Media time in ms on the 90 kHz clock, from the first picture; kept
    // with its fraction, so that the locked timeline of a 60 Hz source
    // (16.67 ms) does not drift away from it by a third of a ms a picture.
    qint32 const rel = qint32(quint32(rtpTimestamp) - peer.baseRtp);
    double const e = rel / 90.0;
    double f = e;

    if (peer.prevMediaMs > 0 || peer.prevPlacedMs > 0 || rel >= 90) {
        double const h = e - peer.prevMediaMs;
        if (h > 5 && h < 200) {
            int const n = int(h / 16.667 + 0.5);
            if (n < 2) {
                ++peer.cadence1;
                ++peer.monitorGap16;
            } else if (n == 2) {
                ++peer.cadence2;
                ++peer.monitorGap33;
            } else {
                ++peer.cadence3;
                ++peer.monitorGap50;
            }
            peer.intervals[peer.intervalNext] = h;
            peer.intervalNext = (peer.intervalNext + 1) % 8;
            peer.intervalCount = std::min(peer.intervalCount + 1, 8);

            // The median, the upper one for an even count.
            std::array<double, 8> sorted {};
            auto const end = std::copy_n(peer.intervals, peer.intervalCount, sorted.begin());
            std::nth_element(sorted.begin(), sorted.begin() + peer.intervalCount / 2, end);
            double const m = sorted[std::size_t(peer.intervalCount / 2)];
            peer.cadenceMs = m;

            if (m > 0 && std::abs(h - m) < 0.35 * m) {
                double const g = peer.prevPlacedMs + m;
                if (std::abs(g - e) <= 0.6 * m) {
                    f = g;
                    ++peer.lockedFrames;
                }
            }
        }
    }
    peer.prevPlacedMs = f;
    peer.prevMediaMs = e;

    qint64 const place = std::llround(f);
    qint64 due = peer.baseMs + place;
    if (due < now) {
        peer.baseMs = now - place;
        ++peer.paceLate;
        ++peer.monitorLate;
        due = now;
    } else if (due - now > latency + 40) {
        peer.baseMs -= (due - now) - latency;
        due = now + latency;
        ++peer.paceRebase;
    }

    peer.pending.push_back({frame, size, due});
    while (peer.pending.size() > kQueueMax) {
        peer.pending.pop_front();
        ++peer.paceDrop;
    }
    peer.queueDepth = qint32(peer.pending.size());

    FrameGen* const gen = m_frameGen.load();
    if (gen && m_frameGenCopy && peer.lastFrame.isValid()) {
        qint64 const d = due - peer.lastDueMs;
        if (d >= 25 && d <= 70 && peer.lastFrame.size() == frame.size()) {
            quint64 const token = quint64(peer.lastDueMs + d / 2);
            peer.genTokens.push_back(token);
            // A generator that stopped answering leaves no more than this.
            while (peer.genTokens.size() > 2 * kQueueMax)
                peer.genTokens.pop_front();
            gen->request(token, peer.lastFrame, frame);
            ++peer.genAsked;
            qint32 const slack = qint32(qint64(token) - now);
            peer.reqSlackSum += slack;
            lower(peer.reqSlackMin, slack);
        }
    }
    peer.lastFrame = frame;
    peer.lastDueMs = due;

    schedulePace();
}

void DeckCamera::schedulePace()
{
    if (!m_pacerPeer || m_pacerPeer->pending.empty())
        return;
    qint64 const wait = std::max<qint64>(0, m_pacerPeer->pending.front().due - nowMs());
    m_pacerTimer->start(int(std::min<qint64>(wait, 60000)));
}

void DeckCamera::presentDue()
{
    std::shared_ptr<Peer> const peer = m_pacerPeer;
    if (!peer)
        return;
    qint64 const t = nowMs() + 1;
    std::deque<Peer::Pending>& pending = peer->pending;
    while (!pending.empty() && pending.front().due <= t) {
        Peer::Pending const picture = std::move(pending.front());
        pending.pop_front();
        if (pending.empty() || pending.front().due > t) {
            qint32 const lateness = qint32(t - picture.due - 1);
            qint32 seen = peer->presentLateMax.load();
            while (lateness > seen && !peer->presentLateMax.compare_exchange_weak(seen, lateness)) {
            }
            if (lateness > 8)
                ++peer->presentLate8;
            presentFrame(*peer, picture.frame, picture.size);
        } else {
            ++peer->paceDrop;
        }
    }
    peer->queueDepth = qint32(pending.size());
    schedulePace();
}

void DeckCamera::onMidFrame(quint64 token, QVideoFrame const& frame)
{
    std::shared_ptr<Peer> const peer = m_pacerPeer;
    if (!peer || s_noPace)
        return;
    // Only this session's own requests: a result asked for by a session
    // that has ended belongs to another timeline (maybe another phone).
    auto const asked = std::find(peer->genTokens.begin(), peer->genTokens.end(), token);
    if (asked == peer->genTokens.end())
        return;
    // Requests before it were replaced in the generator or answered.
    peer->genTokens.erase(peer->genTokens.begin(), asked + 1);

    qint64 const now = nowMs();
    qint32 const slack = qint32(qint64(token) - now);
    peer->midSlackSum += slack;
    ++peer->midSlackCount;
    lower(peer->midSlackMin, slack);

    if (qint64(token) > now + 1) {
        qint64 const due = qint64(token);
        auto const after = std::upper_bound(peer->pending.begin(), peer->pending.end(), due,
                                            [](qint64 d, Peer::Pending const& p) { return d < p.due; });
        peer->pending.insert(after, {frame, frame.size(), due});
        peer->queueDepth = qint32(peer->pending.size());
        ++peer->genPlaced;
        ++peer->monitorGen;
        schedulePace();
    } else {
        ++peer->genLate;
    }
}

void DeckCamera::presentFrame(Peer& peer, QVideoFrame const& frame, QSize const& size)
{
    ++m_presentedFrames;
    QVideoSink* own = nullptr;
    {
        std::lock_guard guard(m_sinkLock);
        if (QVideoSink* const outside = m_outsideSink.data())
            outside->setVideoFrame(frame);
        own = m_ownSink;
    }
    // Made when the session started, and kept as long as the camera.
    if (own)
        own->setVideoFrame(frame);
    bool const first = !peer.mediaStarted.exchange(true);
    bool const resumed = peer.wentWaiting.exchange(false);
    if (first || size != m_presentedSize || resumed) {
        m_presentedSize = size;
        std::weak_ptr<Peer> weak = m_pacerPeer;
        QMetaObject::invokeMethod(
            this, [this, weak, size, first] { onPresented(weak, size, first); }, Qt::QueuedConnection);
    }
}

void DeckCamera::onPresented(std::weak_ptr<Peer> const& weak, QSize size, bool first)
{
    std::shared_ptr<Peer> const peer = weak.lock();
    if (!peer || peer != m_peer)
        return;
    if (size != m_videoSize) {
        m_videoSize = size;
        qInfo("deck: %s picture %dx%d", m_name, size.width(), size.height());
        emit changed();
    }
    if (first)
        emit firstFrame();
    if (m_state != QLatin1String("live"))
        setState(QStringLiteral("live"));
}
