// DeckCamera: the slot, its sessions, the one-second tick and the pacer
// thread. Negotiation is in deckcamera_negotiate.cpp, decoding and the sound
// routes in deckcamera_decode.cpp.
#include "deck/deckcamera.h"

#include "facecam/framegen.h"
#include "rtc/rtc.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QThread>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

std::atomic<quint64> g_sessions{0};

// Each mode's name in the log lines and its kind word in the protocol.
struct ModeWords {
    char const* name;
    char const* kind;
};
ModeWords const kModes[] = {{"phone camera", "cam"}, {"phone screen", "screen"}, {"phone voice", "voice"}};

} // namespace

std::atomic<qint64> DeckCamera::s_clockOffsetMs{0};

std::atomic<qint64> DeckCamera::s_fixedNowMs{0};

qint64 DeckCamera::nowMs()
{
    qint64 const fixed = s_fixedNowMs.load();
    return (fixed != 0 ? fixed : QDateTime::currentMSecsSinceEpoch()) + s_clockOffsetMs.load();
}

DeckCamera::DeckCamera(MicCapture* mic, QObject* parent, Mode mode)
    : QObject(parent)
    , m_micSource(mic)
    , m_screen(mode == Mode::Screen)
    , m_voice(mode == Mode::Voice)
    , m_mode(mode)
    , m_name(kModes[int(mode)].name)
    , m_kind(kModes[int(mode)].kind)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &DeckCamera::tick);
    for (int i = 0; i < kBands; ++i)
        m_spectrum.append(0.0);
    m_monitorTimer.setInterval(250);
    connect(&m_monitorTimer, &QTimer::timeout, this, [this] {
        if (m_peer)
            pushMonitor(*m_peer);
    });
    m_specTimer.setInterval(50);
    connect(&m_specTimer, &QTimer::timeout, this, &DeckCamera::specTick);

    m_pacer = new QObject;
    m_pacerTimer = new QTimer(m_pacer);
    m_pacerTimer->setSingleShot(true);
    m_pacerTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pacerTimer, &QTimer::timeout, m_pacer, [this] { presentDue(); });
    m_pacerThread = new QThread(this);
    m_pacerThread->setObjectName(QStringLiteral("deck-pacer"));
    m_pacer->moveToThread(m_pacerThread);
    m_pacerThread->start(QThread::TimeCriticalPriority);

    if (QCoreApplication* const app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { setSink(nullptr); });
}

DeckCamera::~DeckCamera()
{
    if (m_peer)
        stop(m_peer->clientId, "shutting down");
    onPacer([this] {
        m_pacerTimer->stop();
        m_pacerPeer.reset();
        delete m_pacer;
        m_pacerTimer = nullptr;
        m_pacer = nullptr;
    });
    m_pacerThread->quit();
    m_pacerThread->wait();
}

void DeckCamera::onPacer(std::function<void()> const& fn)
{
    if (m_pacer)
        QMetaObject::invokeMethod(m_pacer, fn, Qt::BlockingQueuedConnection);
}

QVideoSink* DeckCamera::videoSink() const
{
    // Only the GUI thread makes it, outside the lock (the first sink of the
    // process takes a while); the pacer thread reads it under the lock.
    if (!m_ownSink) {
        auto* const sink = new QVideoSink(const_cast<DeckCamera*>(this));
        std::lock_guard guard(m_sinkLock);
        m_ownSink = sink;
    }
    return m_ownSink;
}

quint64 DeckCamera::busyClient() const { return m_peer ? m_peer->clientId : 0; }

QString DeckCamera::start(quint64 clientId, QString const& peerName, deck::CamQuality const& quality,
                          bool withAudio, QJsonObject const& turn)
{
    if (m_peer && m_peer->clientId != clientId)
        return QStringLiteral("busy");
    if (m_peer)
        stop(clientId, "restarted");

    // The pictures of the session go to the own sink from the first. Made
    // before the session's clock starts: the first sink of the process
    // starts Qt's media back end.
    videoSink();

    auto peer = std::make_shared<Peer>();
    peer->clientId = clientId;
    peer->peerName = peerName;
    peer->session = ++g_sessions;
    peer->withAudio = withAudio;
    peer->qualityKbps = quality.kbps;
    peer->deadlineMs = nowMs() + 20000;

    bool opened = true;
    if (!m_voice)
        opened = peer->videoDecoder.open(AV_CODEC_ID_H264);
    if (opened && withAudio)
        opened = peer->audioDecoder.open(AV_CODEC_ID_OPUS);
    if (!opened) {
        qWarning("deck: %s can't open the FFmpeg decoders", m_name);
        peer->videoDecoder.close();
        peer->audioDecoder.close();
        return QStringLiteral("unavailable");
    }

    m_peer = peer;
    peer->frameGenOn = m_frameGenOn;
    peer->audioDelayMs = audioDelay();
    onPacer([this, peer] {
        m_pacerTimer->stop();
        m_pacerPeer = peer;
        m_presentedSize = QSize(-1, -1);
        // On the pacer thread, so that no picture of the previous session
        // is counted after it.
        m_presentedFrames = 0;
    });
    resetMonitor();

    QString const error = setupPeer(peer, turn);
    if (!error.isEmpty()) {
        qWarning("deck: %s peer setup failed: %s", m_name, qPrintable(error));
        stop(clientId, "setup failed");
        return QStringLiteral("failed");
    }

    m_phone = peerName;
    m_quality = quality.name;
    m_everStarted = true;
    m_fps = 0;
    m_kbps = 0;
    m_mic = withAudio;
    emit statsChanged();
    emit changed();
    setState(QStringLiteral("connecting"));
    m_tick.start();
    m_monitorTimer.start();
    m_specTimer.start();
    return QString();
}

void DeckCamera::stop(quint64 clientId, char const* reason)
{
    if (!m_peer || m_peer->clientId != clientId)
        return;
    std::shared_ptr<Peer> const peer = std::move(m_peer);
    m_peer.reset();

    onPacer([this] {
        m_pacerTimer->stop();
        if (m_pacerPeer) {
            m_pacerPeer->pending.clear();
            m_pacerPeer->lastFrame = QVideoFrame();
            m_pacerPeer->genTokens.clear();
        }
        m_pacerPeer.reset();
    });

    if (peer->videoTrack) {
        peer->videoTrack->onFrame(nullptr);
        peer->videoTrack->onPayloadType(nullptr);
    }
    if (peer->audioTrack)
        peer->audioTrack->onFrame(nullptr);
    if (peer->pc) {
        peer->pc->onStateChange(nullptr);
        peer->pc->onLocalDescription(nullptr);
        peer->pc->onLocalCandidate(nullptr);
        peer->pc->close();
    }
    peer->videoTrack.reset();
    peer->audioTrack.reset();
    peer->pc.reset();

    peer->videoDecoder.close();
    peer->audioDecoder.close();

    qInfo("deck: %s stopped %s #%llu (%s) \u00b7 %llu frames \u00b7 %.1f MB \u00b7 %llu audio packets \u00b7 %llu "
          "decode errors",
          m_name, qPrintable(peer->peerName), static_cast<unsigned long long>(peer->clientId), reason,
          static_cast<unsigned long long>(peer->videoFrames.load()), peer->videoBytes.load() / 1048576.0,
          static_cast<unsigned long long>(peer->audioPackets.load()),
          static_cast<unsigned long long>(peer->decodeErrors.load()));

    m_tick.stop();
    m_monitorTimer.stop();
    m_specTimer.stop();
    m_fps = 0;
    m_kbps = 0;
    // Only the GUI thread makes the sink: no lock to read it here.
    if (m_ownSink)
        m_ownSink->setVideoFrame(QVideoFrame());
    emit statsChanged();
    setState(peer->mediaStarted ? QStringLiteral("waiting") : QStringLiteral("off"));
}

void DeckCamera::fail(quint64 clientId, char const* code, char const* reason)
{
    if (sendToPhone && m_peer && m_peer->clientId == clientId) {
        sendToPhone(clientId, QJsonObject{{QStringLiteral("t"), QStringLiteral("rtc-error")},
                                          {QStringLiteral("kind"), QLatin1String(m_kind)},
                                          {QStringLiteral("code"), QLatin1String(code)}});
    }
    stop(clientId, reason);
}

void DeckCamera::setState(QString const& state)
{
    if (state == m_state)
        return;
    m_state = state;
    QString const who = m_phone.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_phone);
    qInfo("deck: %s %s%s", m_name, qPrintable(state), qPrintable(who));
    emit changed();
}

void DeckCamera::tick()
{
    if (!m_peer)
        return;
    std::shared_ptr<Peer> const peer = m_peer;
    qint64 const now = nowMs();

    if (!peer->connected && peer->deadlineMs < now) {
        fail(peer->clientId, "failed", peer->answered ? "connect timeout" : "no answer");
        return;
    }

    quint64 const samples = peer->audioSamples.exchange(0);
    if (samples != 0) {
        qint32 const peak = peer->audioPeak.exchange(0);
        quint64 const bytes = peer->audioBytes.exchange(0);
        ++peer->logTick;
        if (peer->logTick % 2 == 0) {
            double const db = peak > 0 ? 20.0 * std::log10(peak / 32767.0) : -180.0;
            qInfo("deck: %s audio %llu samples/s \u00b7 %d ch \u00b7 %llu kbps \u00b7 peak %.0f dBFS%s", m_name,
                  static_cast<unsigned long long>(samples), peer->audioChannels.load(),
                  static_cast<unsigned long long>(bytes * 8 / 1000), db, peak == 0 ? " (silent)" : "");
        }
    } else {
        peer->audioBytes = 0;
    }

    quint64 const frames = peer->videoFrames.load();
    quint64 const bytes = peer->videoBytes.load();
    m_fps = int(frames - peer->tickFrames);
    m_kbps = int((bytes - peer->tickBytes) * 8 / 1000);
    peer->tickFrames = frames;
    peer->tickBytes = bytes;

    if (peer->mediaStarted && peer->videoTrack && peer->logTick % 2 == 0) {
        qInfo("deck: %s video %d fps \u00b7 %d kbps \u00b7 %dx%d \u00b7 gap max %d ms \u00b7 slow>25ms %d \u00b7 "
              "pace late %d rebase %d drop %d q%d \u00b7 corrupt %llu \u00b7 pli %d \u00b7 rtp 1v %d 2v %d 3v+ %d "
              "\u00b7 lock %d (%.1f ms) \u00b7 present late max %d ms >8ms %d",
              m_name, m_fps, m_kbps, m_videoSize.width(), m_videoSize.height(), peer->decodeGapMax.exchange(0),
              peer->slowGaps.exchange(0), peer->paceLate.exchange(0), peer->paceRebase.exchange(0),
              peer->paceDrop.exchange(0), peer->queueDepth.load(),
              static_cast<unsigned long long>(peer->corruptFrames.exchange(0)), peer->keyRequests,
              peer->cadence1.exchange(0), peer->cadence2.exchange(0), peer->cadence3.exchange(0),
              peer->lockedFrames.exchange(0), peer->cadenceMs.load(), peer->presentLateMax.exchange(0),
              peer->presentLate8.exchange(0));
        peer->keyRequests = 0;
        if (FrameGen* const gen = m_frameGen.load(); gen && m_frameGenOn)
            logFrameGen(*peer, *gen);
    }
    emit statsChanged();

    if (!peer->connected)
        return;
    if (peer->mediaStarted && peer->videoTrack)
        peer->videoTrack->requestBitrate(std::uint32_t(peer->qualityKbps) * 1000u);
    if (!peer->mediaStarted && peer->videoTrack && peer->logTick % 2 == 0) {
        rtc::ReceiveStats const s = peer->videoTrack->stats();
        qInfo("deck: %s video waiting \u00b7 rtp pkts %llu \u00b7 rtcp %llu \u00b7 last pt %d \u00b7 depacketized %.1f "
              "KB \u00b7 decoded %llu",
              m_name, static_cast<unsigned long long>(s.rtpPackets), static_cast<unsigned long long>(s.rtcpPackets),
              s.lastPayloadType, peer->videoBytes.load() / 1024.0,
              static_cast<unsigned long long>(peer->videoFrames.load()));
    }
    if (now - peer->lastMediaMs > 2000) {
        if (now - peer->lastKeyRequestMs > 2000 && peer->videoTrack) {
            peer->lastKeyRequestMs = now;
            peer->videoTrack->requestKeyframe();
        }
        if (now - peer->lastMediaMs > 3000 && peer->mediaStarted && m_state != QLatin1String("waiting")) {
            peer->wentWaiting = true;
            setState(QStringLiteral("waiting"));
        }
    }
}

bool DeckCamera::requestQuality(QString const& q)
{
    if (!m_peer || !sendToPhone)
        return false;
    deck::CamQuality preset;
    if (q.isEmpty() || !deck::camQuality(QJsonValue(q), &preset))
        return false;
    if (q == m_quality)
        return true;
    qInfo("deck: %s request quality %s \u2192 %s (phone restarts the stream)", m_name, qPrintable(m_quality),
          qPrintable(q));
    sendToPhone(m_peer->clientId, QJsonObject{{QStringLiteral("t"), QStringLiteral("rtc-quality")},
                                              {QStringLiteral("kind"), QLatin1String(m_kind)},
                                              {QStringLiteral("q"), q}});
    return true;
}

void DeckCamera::askKeyframe()
{
    if (!m_peer || !m_peer->videoTrack || !m_peer->connected)
        return;
    qint64 const now = nowMs();
    if (now - m_peer->lastAskMs < 300)
        return;
    ++m_peer->keyRequests;
    ++m_peer->monitorPli;
    m_peer->lastAskMs = now;
    m_peer->lastKeyRequestMs = now;
    m_peer->videoTrack->requestKeyframe();
}

void DeckCamera::state(quint64 clientId, deck::CamState const& s)
{
    if (!m_peer || m_peer->clientId != clientId)
        return;
    if (s.facing == m_facing && s.mic == m_mic && s.torch == m_torch)
        return;
    m_facing = s.facing;
    m_mic = s.mic;
    m_torch = s.torch;
    qInfo("deck: %s %s camera \u00b7 mic %s \u00b7 light %s", m_name, qPrintable(m_facing), m_mic ? "on" : "off",
          m_torch ? "on" : "off");
    emit changed();
}

DeckCamera::Decoder::~Decoder() { closeLocked(); }

void DeckCamera::Decoder::close()
{
    std::lock_guard guard(lock);
    closeLocked();
}
