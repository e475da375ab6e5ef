// DasminLink: one WebRTC connection per friend (the picture on "video", the
// game's sound and the friend's voice on "audio", the other voices on
// "voice", the channels "input" and "control"), the one offer with every
// candidate, and what the connection's callbacks do.
//
// The callbacks run on the library's threads. They hold no strong reference
// to the friend's record or the connection: only the friend's id, weak
// references and the poster, so the record's release ends everything.
#include "link/dasminlink.h"

#include "link/dasminlink_p.h"
#include "link/linkvideotap.h"
#include "link/smoothpacer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <chrono>

namespace {

char const* const kCname = "dasmin";
// Picture-loss reports of one tier closer together than this are not
// served: one friend on a lossy link would otherwise turn the tier's every
// picture into a key frame for all its friends.
constexpr std::int64_t kPliSpacingMs = 300;

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool sharedAddressSpace(QString const& address)
{
    QHostAddress const ip(address);
    return ip.protocol() == QAbstractSocket::IPv4Protocol
        && ip.isInSubnet(QHostAddress(QStringLiteral("100.64.0.0")), 10);
}

// The track's open and closed callbacks keep the record's flag.
void keepOpenFlag(rtc::Track& track, std::weak_ptr<DasminLink::Peer> const& weak,
                  std::atomic<bool> DasminLink::Peer::*flag)
{
    track.onOpen([weak, flag] {
        if (std::shared_ptr<DasminLink::Peer> const p = weak.lock())
            ((*p).*flag).store(true);
    });
    track.onClosed([weak, flag] {
        if (std::shared_ptr<DasminLink::Peer> const p = weak.lock())
            ((*p).*flag).store(false);
    });
}

// The next picture of the friend's tier is a key frame. A picture-loss
// report is served at most once per `kPliSpacingMs` and tier.
void keyframeFor(std::mutex* peersMutex, std::weak_ptr<DasminLink::Peer> const& weak, bool pictureLoss)
{
    std::shared_ptr<DasminLink::Peer> const peer = weak.lock();
    if (!peer)
        return;
    std::shared_ptr<LinkVideoTap> tap;
    {
        std::lock_guard lock(*peersMutex);
        tap = peer->tap.lock();
    }
    if (!tap)
        return;
    if (pictureLoss) {
        std::int64_t const now = steadyMs();
        std::int64_t last = tap->lastPliMs.load();
        do {
            if (now - last < kPliSpacingMs)
                return;
        } while (!tap->lastPliMs.compare_exchange_weak(last, now));
    }
    tap->keyframe.store(true);
}

} // namespace

namespace dasminlink {

std::uint32_t drawSsrc()
{
    return QRandomGenerator::global()->generate() | 1u;
}

rtc::VideoDescription videoDescription(char const* cname, char const* msid)
{
    rtc::VideoDescription video;
    video.mid = "video";
    video.payloadType = 96;
    video.formatParameters = "profile-level-id=42e02a;packetization-mode=1;level-asymmetry-allowed=1";
    video.ssrc = drawSsrc();
    video.cname = cname;
    video.msid = msid;
    video.trackId = "video";
    return video;
}

std::string filterOfferCandidates(std::string const& sdp, QString const& lanIp, int* dropped)
{
    int count = 0;
    std::string out;
    out.reserve(sdp.size());
    std::size_t start = 0;
    bool first = true;
    while (true) {
        std::size_t const end = sdp.find("\r\n", start);
        std::string const line = sdp.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool drop = false;
        if (line.rfind("a=candidate:", 0) == 0 && line.find(" typ host") != std::string::npos) {
            // The connection address is the fifth field.
            QString address;
            std::size_t field = 0;
            int n = 0;
            while (n < 4 && field != std::string::npos) {
                field = line.find(' ', field);
                if (field != std::string::npos)
                    ++field;
                ++n;
            }
            if (field != std::string::npos) {
                std::size_t const next = line.find(' ', field);
                address = QString::fromStdString(
                    line.substr(field, next == std::string::npos ? std::string::npos : next - field));
            }
            drop = address.startsWith(QLatin1String("169.254.")) || address.startsWith(QLatin1String("fe80"))
                || sharedAddressSpace(address)
                || (!lanIp.isEmpty() && !address.isEmpty() && address.contains(QLatin1Char('.')) && address != lanIp);
        }
        if (drop) {
            ++count;
        } else {
            if (!first)
                out += "\r\n";
            out += line;
            first = false;
        }
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    if (dropped)
        *dropped = count;
    return out;
}

} // namespace dasminlink

void DasminLink::setupPeerConnection(std::shared_ptr<Peer> const& peer, double pace)
{
    QString const id = peer->id;
    auto fail = [&](std::string const& error) {
        qCWarning(dasminLink()).noquote() << "friend" << id << "no connection:" << QString::fromStdString(error);
        removePeer(id, true, false);
    };

    // 1. The configuration: the room's TURN servers; the offer is made here.
    rtc::Configuration config;
    config.iceServers = d->iceServers;
    std::string error;
    std::shared_ptr<rtc::PeerConnection> const pc = rtc::PeerConnection::create(config, &error);
    if (!pc) {
        fail(error);
        return;
    }
    peer->pc = pc;

    // 2. The poster, made once for the connection.
    LinkPoster const poster(this);
    std::mutex* const peersMutex = &d->peersMutex;
    std::weak_ptr<Peer> const weakPeer = peer;
    std::weak_ptr<rtc::PeerConnection> const weakPc = pc;
    // Taken now: the filter runs on a library thread.
    QString const lanIp = d->lanIp;

    // 3. State, then gathering.
    pc->onStateChange([poster, id](rtc::State state) {
        qCInfo(dasminLink()).noquote() << "friend" << id << "pc" << rtc::stateName(state);
        if (state == rtc::State::Connected) {
            poster.post([id](DasminLink* link) {
                bool found = false;
                {
                    std::lock_guard lock(link->d->peersMutex);
                    auto const it = link->d->peers.find(id);
                    if (it != link->d->peers.end()) {
                        it->second->status = QStringLiteral("watching");
                        found = true;
                    }
                }
                if (found)
                    emit link->changed();
            });
        } else if (state == rtc::State::Failed) {
            poster.post([id](DasminLink* link) { link->removePeer(id, true, true); });
        }
    });
    pc->onGatheringStateChange([poster, weakPc, id, lanIp](rtc::GatheringState state) {
        if (state != rtc::GatheringState::Complete)
            return;
        std::shared_ptr<rtc::PeerConnection> const connection = weakPc.lock();
        if (!connection)
            return;
        poster.now([&](DasminLink* link) {
            std::optional<rtc::Description> const offer = connection->localDescription();
            if (!offer)
                return;
            int dropped = 0;
            std::string const sdp = dasminlink::filterOfferCandidates(offer->sdp, lanIp, &dropped);
            if (dropped > 0)
                qCInfo(dasminLink()).noquote()
                    << "offer: dropped" << dropped << "host candidates (kept"
                    << QStringLiteral("\"%1\")").arg(lanIp.isEmpty() ? QStringLiteral("all real") : lanIp);
            QString const type = offer->type == rtc::Description::Type::Offer ? QStringLiteral("offer")
                                                                                : QStringLiteral("answer");
            link->sendSignal(QJsonObject {{QStringLiteral("type"), QStringLiteral("signal")},
                                          {QStringLiteral("peer"), id},
                                          {QStringLiteral("data"),
                                           QJsonObject {{QStringLiteral("type"), type},
                                                        {QStringLiteral("sdp"), QString::fromStdString(sdp)}}}});
        });
    });

    // 4. and 5. The picture: H.264 in RTP payloads of at most 1220 bytes,
    // sender reports, 512 packets kept for NACKs, key frames on picture
    // loss, and the playout delay 0..0 (shown at once).
    rtc::VideoDescription video = dasminlink::videoDescription(kCname, "dasmin-video");
    video.playoutDelayId = 6;
    video.playoutDelayMin = 0;
    video.playoutDelayMax = 0;
    peer->video = pc->addTrack(video, &error);
    if (!peer->video) {
        fail(error);
        return;
    }
    // Paced sending at the set-up tier's rate (a later tier change keeps
    // it).
    if (pace > 0.0) {
        peer->pacer = std::make_shared<SmoothPacer>(SmoothPacer::rateFor(peer->tier, d->kbps, pace));
        std::weak_ptr<SmoothPacer> const weakPacer = peer->pacer;
        peer->video->setPacketHook([weakPacer](std::shared_ptr<rtc::OutgoingPacket> packet) {
            if (std::shared_ptr<SmoothPacer> const pacer = weakPacer.lock())
                pacer->outgoing(std::move(packet));
        });
        qCInfo(dasminLink()).noquote() << "friend" << id << "paced at" << qint64(peer->pacer->rate()) << "bytes/s";
    }
    peer->video->onKeyframeRequest([peersMutex, weakPeer] { keyframeFor(peersMutex, weakPeer, true); });
    peer->video->onOpen([peersMutex, weakPeer] {
        if (std::shared_ptr<Peer> const p = weakPeer.lock())
            p->videoOpen.store(true);
        keyframeFor(peersMutex, weakPeer, false);
    });
    peer->video->onClosed([weakPeer] {
        if (std::shared_ptr<Peer> const p = weakPeer.lock())
            p->videoOpen.store(false);
    });

    // 6. The game's sound, and the friend's voice coming back on it.
    rtc::AudioDescription audio;
    audio.mid = "audio";
    audio.ssrc = dasminlink::drawSsrc();
    audio.cname = kCname;
    audio.msid = "dasmin-audio";
    audio.trackId = "audio";
    peer->audio = pc->addAudioTrack(audio, &peer->audioIn, &error);
    if (!peer->audio) {
        fail(error);
        return;
    }
    keepOpenFlag(*peer->audio, weakPeer, &Peer::audioOpen);
    // The friend's voice, straight to the voice store while this start of
    // the Link lasts (the connection is closed before the store goes).
    if (peer->audioIn) {
        Impl* const impl = d.get();
        std::uint64_t const generation = d->generation.load();
        peer->audioIn->onFrame([impl, generation, id](std::uint8_t const* data, std::size_t size, std::uint32_t ts) {
            if (size > 0 && impl->generation.load() == generation)
                impl->voice.push(id, data, size, ts);
        });
    }

    // 7. The other friends' voices.
    rtc::AudioDescription voice = audio;
    voice.mid = "voice";
    voice.ssrc = dasminlink::drawSsrc();
    voice.msid = "dasmin-voice";
    voice.trackId = "voice";
    peer->voice = pc->addAudioTrack(voice, nullptr, &error);
    if (!peer->voice) {
        fail(error);
        return;
    }
    keepOpenFlag(*peer->voice, weakPeer, &Peer::voiceOpen);

    // 8. "input": stale input never waits behind a lost packet; "control":
    // reliable and ordered.
    peer->input = pc->createDataChannel("input", false, 0, &error);
    if (!peer->input) {
        fail(error);
        return;
    }
    peer->control = pc->createDataChannel("control", true, -1, &error);
    if (!peer->control) {
        fail(error);
        return;
    }

    // 9. The channels' callbacks: "input" is read on the library's thread,
    // "control" is parsed there and handled on the GUI thread; binary
    // frames on "control" are ignored.
    std::weak_ptr<rtc::DataChannel> const weakInput = peer->input;
    peer->input->onText([poster, id, weakInput](std::string text) {
        if (weakInput.expired())
            return;
        DasminLink::onInputText(poster, id, QByteArray::fromStdString(text), [weakInput](QByteArray const& reply) {
            if (std::shared_ptr<rtc::DataChannel> const input = weakInput.lock())
                input->send(reply.toStdString());
        });
    });
    peer->input->onBinary([poster, id](std::vector<std::uint8_t> data) {
        DasminLink::onInputPicture(poster, id,
                                   QByteArray(reinterpret_cast<char const*>(data.data()), qsizetype(data.size())));
    });
    std::weak_ptr<rtc::DataChannel> const weakControl = peer->control;
    peer->control->onText([poster, id](std::string text) {
        QJsonObject const message = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
        if (message.isEmpty())
            return;
        poster.post([id, message](DasminLink* link) { link->onPeerMessage(id, message); });
    });
    peer->control->onOpen([weakControl, poster, id] {
        if (std::shared_ptr<rtc::DataChannel> const control = weakControl.lock()) {
            QJsonObject const caps {{QStringLiteral("type"), QStringLiteral("caps")},
                                    {QStringLiteral("hi"), true},
                                    {QStringLiteral("cam"), true},
                                    {QStringLiteral("kbm"), true},
                                    {QStringLiteral("app"), QStringLiteral("korvel")}};
            std::string sendError;
            if (!control->send(dasminlink::compact(caps).toStdString(), &sendError))
                qCWarning(dasminLink()).noquote() << "caps:" << QString::fromStdString(sendError);
            // After "caps": a holder back in time has the controller again,
            // and the staff viewer sees the friend's picture.
            poster.post([id](DasminLink* link) {
                link->tryReclaim(id);
                link->shareAvatars(id);
            });
        }
    });
    peer->control->onClosed([poster, id] {
        poster.post([id](DasminLink* link) {
            std::lock_guard lock(link->d->peersMutex);
            // The next pad poll finds the holder's input stale.
            if (id == link->d->controllerPeer)
                link->d->lastPadUs.store(0);
        });
    });

    // 10. The offer; it goes out once gathering is complete.
    std::string const offerError = pc->setLocalDescription();
    if (!offerError.empty())
        fail(offerError);
}
