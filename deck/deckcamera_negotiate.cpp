// DeckCamera: the offer, the phone's answer and candidates, the connection's
// states and the codec the phone chose.
#include "deck/deckcamera.h"

#include "rtc/rtc.h"

#include <QDateTime>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// H.265 is offered to the phone screen only when KORVEL_DECK_HEVC is "1",
// read when the first camera or screen session is set up.
bool hevcOffered()
{
    static bool const on = qEnvironmentVariable("KORVEL_DECK_HEVC") == QLatin1String("1");
    return on;
}

char const* audioFormat(DeckCamera::Mode mode)
{
    switch (mode) {
    case DeckCamera::Mode::Screen:
        return "minptime=10;maxaveragebitrate=128000;stereo=1;sprop-stereo=1;useinbandfec=1;usedtx=0";
    case DeckCamera::Mode::Voice:
        return "minptime=10;maxaveragebitrate=64000;stereo=0;sprop-stereo=0;useinbandfec=1";
    case DeckCamera::Mode::Cam:
        break;
    }
    return "minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1";
}

} // namespace

void DeckCamera::postForSession(std::shared_ptr<Peer> const& peer, std::function<void(Peer&)> fn)
{
    QPointer<DeckCamera> guard(this);
    quint64 const clientId = peer->clientId;
    quint64 const session = peer->session;
    QMetaObject::invokeMethod(
        this,
        [guard, clientId, session, fn = std::move(fn)] {
            DeckCamera* const cam = guard.data();
            if (!cam || !cam->m_peer || cam->m_peer->clientId != clientId || cam->m_peer->session != session)
                return;
            std::shared_ptr<Peer> const current = cam->m_peer;
            fn(*current);
        },
        Qt::QueuedConnection);
}

QString DeckCamera::setupPeer(std::shared_ptr<Peer> const& peer, QJsonObject const& turn)
{
    rtc::Configuration config;
    QJsonValue const urls = turn.value(QStringLiteral("urls"));
    QJsonArray const list = urls.isArray() ? urls.toArray() : (urls.isString() ? QJsonArray{urls} : QJsonArray());
    for (QJsonValue const& u : list)
        config.iceUrls.push_back(u.toString().toStdString());
    config.username = turn.value(QStringLiteral("username")).toString().toStdString();
    config.credential = turn.value(QStringLiteral("credential")).toString().toStdString();

    std::string error;
    peer->pc = rtc::PeerConnection::create(config, &error);
    if (!peer->pc)
        return QString::fromStdString(error);
    QJsonArray const ice = deck::iceServers(turn);

    std::weak_ptr<Peer> const weak = peer;
    QPointer<DeckCamera> const guard(this);
    if (!m_voice) {
        rtc::ReceiveVideoDescription video;
        video.mid = "video";
        if (m_screen && hevcOffered())
            video.codecs.push_back({rtc::VideoCodec::Name::H265, 106, ""});
        else
            hevcOffered(); // read once, with the first camera or screen session
        video.codecs.push_back({rtc::VideoCodec::Name::H264, 104,
                                "profile-level-id=640c33;packetization-mode=1;level-asymmetry-allowed=1"});
        video.codecs.push_back({rtc::VideoCodec::Name::H264, 102,
                                "profile-level-id=42e033;packetization-mode=1;level-asymmetry-allowed=1"});
        peer->videoTrack = peer->pc->addReceiveVideo(video, &error);
        if (!peer->videoTrack)
            return QString::fromStdString(error);
        quint64 const session = peer->session;
        peer->videoTrack->onPayloadType(
            [weak, guard, session](int pt) { reportCodec(weak, guard, session, pt); });
        peer->videoTrack->onFrame([weak, guard](std::uint8_t const* data, std::size_t size, std::uint32_t rtp) {
            handleVideo(weak, guard, data, size, rtp);
        });
    }
    if (peer->withAudio) {
        rtc::ReceiveAudioDescription audio;
        audio.mid = "audio";
        audio.payloadType = 111;
        audio.formatParameters = audioFormat(m_mode);
        peer->audioTrack = peer->pc->addReceiveAudio(audio, &error);
        if (!peer->audioTrack)
            return QString::fromStdString(error);
        MicCapture* const mic = m_micSource;
        Mode const mode = m_mode;
        std::function<void(short const*, int)> const toScreen = m_screen ? screenAudio : nullptr;
        peer->audioTrack->onFrame(
            [weak, guard, mic, mode, toScreen](std::uint8_t const* data, std::size_t size, std::uint32_t) {
                handleAudio(weak, guard, mic, mode, toScreen, data, size);
            });
    }

    // The connection's own callbacks come on the library's threads: each
    // copies what it needs and goes to the GUI thread for its session.
    DeckCamera* const self = this;
    peer->pc->onStateChange([self, weak](rtc::State s) {
        if (std::shared_ptr<Peer> const p = weak.lock())
            self->postForSession(p, [self, s](Peer& cur) { self->onConnectionState(cur, int(s)); });
    });
    peer->pc->onLocalDescription([self, weak, ice](rtc::Description d) {
        QString const sdp = QString::fromStdString(d.sdp);
        if (std::shared_ptr<Peer> const p = weak.lock())
            self->postForSession(p, [self, sdp, ice](Peer& cur) { self->onLocalDescription(cur, sdp, ice); });
    });
    peer->pc->onLocalCandidate([self, weak](rtc::Candidate c) {
        QString const text = QString::fromStdString(c.candidate);
        QString const mid = QString::fromStdString(c.mid);
        if (std::shared_ptr<Peer> const p = weak.lock())
            self->postForSession(p, [self, text, mid](Peer& cur) { self->onLocalCandidate(cur, text, mid); });
    });

    std::string const offerError = peer->pc->setLocalDescription();
    if (!offerError.empty())
        return QString::fromStdString(offerError);
    return QString();
}

void DeckCamera::reportCodec(std::weak_ptr<Peer> const& weak, QPointer<DeckCamera> const& guard, quint64 session,
                             int payloadType)
{
    std::shared_ptr<Peer> const p = weak.lock();
    if (!p)
        return;
    p->reportedPayloadType = payloadType;
    int const wanted = payloadType == 106 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    {
        std::lock_guard lock(p->videoDecoder.lock);
        if (p->videoDecoder.codecId != wanted) {
            p->videoDecoder.closeLocked();
            p->videoDecoder.openLocked(wanted);
        }
    }
    if (DeckCamera* const cam = guard.data())
        QMetaObject::invokeMethod(
            cam,
            [guard, session, payloadType] {
                if (DeckCamera* const c = guard.data())
                    c->onCodec(session, payloadType);
            },
            Qt::QueuedConnection);
}

void DeckCamera::onLocalDescription(Peer& peer, QString const& sdp, QJsonArray const& ice)
{
    if (peer.offerSent || !sendToPhone)
        return;
    peer.offerSent = true;
    sendToPhone(peer.clientId, QJsonObject{{QStringLiteral("t"), QStringLiteral("rtc-offer")},
                                           {QStringLiteral("kind"), QLatin1String(m_kind)},
                                           {QStringLiteral("sdp"), sdp},
                                           {QStringLiteral("ice"), ice}});
}

void DeckCamera::onLocalCandidate(Peer& peer, QString const& candidate, QString const& mid)
{
    QStringList const fields = candidate.split(QLatin1Char(' '));
    if (fields.size() <= 4)
        return;
    QString const address = fields.at(4).toLower();
    if (address.startsWith(QLatin1String("169.254.")) || address.startsWith(QLatin1String("fe80")))
        return;
    if (sendToPhone)
        sendToPhone(peer.clientId, QJsonObject{{QStringLiteral("t"), QStringLiteral("rtc-cand")},
                                               {QStringLiteral("kind"), QLatin1String(m_kind)},
                                               {QStringLiteral("c"), candidate},
                                               {QStringLiteral("mid"), mid}});
}

void DeckCamera::onConnectionState(Peer& peer, int state)
{
    switch (rtc::State(state)) {
    case rtc::State::New:
    case rtc::State::Connecting:
        return;
    case rtc::State::Connected:
        if (peer.connected)
            return;
        peer.connected = true;
        peer.lastMediaMs = nowMs();
        qInfo("deck: %s connected %s (ICE + DTLS ok)", m_name, qPrintable(peer.peerName));
        return;
    case rtc::State::Disconnected:
        qInfo("deck: %s %s disconnected (waiting for ICE to recover)", m_name, qPrintable(peer.peerName));
        return;
    case rtc::State::Failed:
        fail(peer.clientId, "failed", "connection failed");
        return;
    case rtc::State::Closed:
        if (peer.connected)
            fail(peer.clientId, "failed", "connection closed");
        return;
    }
}

void DeckCamera::onCodec(quint64 session, int payloadType)
{
    // A report of a session that was replaced meanwhile says nothing of the
    // current one.
    if (!m_peer || m_peer->session != session)
        return;
    char const* const name = payloadType == 106 ? "H265" : "H264";
    qInfo("deck: %s video codec %s (pt %d)", m_name, name, payloadType);
    m_codec = QLatin1String(name);
    emit changed();
}

void DeckCamera::answer(quint64 clientId, QString const& sdp)
{
    if (!m_peer || m_peer->clientId != clientId || m_peer->answered || !m_peer->pc)
        return;
    std::shared_ptr<Peer> const peer = m_peer;
    std::string const error = peer->pc->setRemoteDescription(sdp.toUtf8().toStdString());
    if (!error.empty()) {
        qWarning("deck: %s answer from %s rejected: %s", m_name, qPrintable(peer->peerName), error.c_str());
        fail(clientId, "failed", "bad answer");
        return;
    }
    peer->answered = true;
    peer->deadlineMs = nowMs() + 30000;

    QStringList const lines = sdp.split(QLatin1Char('\n'));
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(QLatin1String("m=video"))) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        if (!m_voice)
            qWarning("deck: %s answer has no m=video", m_name);
    } else {
        QStringList const f = lines.at(at).trimmed().split(QLatin1Char(' '));
        QString const port = f.size() >= 2 ? f.at(1) : QStringLiteral("?");
        QString const payloads = f.size() > 3 ? f.mid(3).join(QLatin1Char(' ')) : QString();
        int codecs = 0;
        int ssrcs = 0;
        QString direction = QStringLiteral("?");
        for (qsizetype i = at + 1; i < lines.size(); ++i) {
            QString const line = lines.at(i).trimmed();
            if (lines.at(i).startsWith(QLatin1String("m=")))
                break;
            if (line.startsWith(QLatin1String("a=rtpmap:")))
                ++codecs;
            else if (line.startsWith(QLatin1String("a=ssrc:")))
                ++ssrcs;
            else if (line == QLatin1String("a=sendonly") || line == QLatin1String("a=recvonly") ||
                     line == QLatin1String("a=inactive") || line == QLatin1String("a=sendrecv"))
                direction = line.mid(2);
        }
        qInfo("deck: %s answer video: port %s \u00b7 %s \u00b7 %d codec(s) \u00b7 %d ssrc line(s) \u00b7 payloads [%s]",
              m_name, qPrintable(port), qPrintable(direction), codecs, ssrcs, qPrintable(payloads));
    }

    for (auto const& [text, mid] : peer->pendingCandidates)
        peer->pc->addRemoteCandidate(text.toStdString(), mid.toStdString());
    peer->pendingCandidates.clear();
    qInfo("deck: %s answer from %s", m_name, qPrintable(peer->peerName));
}

void DeckCamera::candidate(quint64 clientId, QString const& candidate, QString const& mid)
{
    if (!m_peer || m_peer->clientId != clientId || !m_peer->pc || candidate.isEmpty())
        return;
    QByteArray text = candidate.toUtf8();
    if (text.size() > 1 && text.startsWith("a="))
        text.remove(0, 2);
    if (m_peer->answered) {
        m_peer->pc->addRemoteCandidate(text.toStdString(), mid.toUtf8().toStdString());
        return;
    }
    if (m_peer->pendingCandidates.size() < 32)
        m_peer->pendingCandidates.emplace_back(text, mid.toUtf8());
}
