// DasminLink: the Stage broadcast. In room mode "stage" or "both" the
// rendezvous service may name two WHIP endpoints; the host publishes to each
// over a send-only WebRTC connection of its own (a leg): the main leg with
// the Stage tier's picture and the game's sound, the voice leg with the
// host's microphone and the friends' voices. Each leg POSTs its whole offer
// once gathering is complete, applies the answer of a 201 reply, and DELETEs
// the resource the reply named when the broadcast stops. A failure rebuilds
// both legs 3 s later.
//
// The bearer token goes only to https:// endpoints (http:// only on this
// machine), and a DELETE only to a resource on its endpoint's own origin.
#include "link/dasminlink.h"

#include "link/dasminlink_p.h"
#include "link/linkkey.h"
#include "link/linkvideotap.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

char const* const kStageCname = "dasmin-stage";

// Whether a bearer token may go to this address.
bool tokenMayTravelTo(QString const& address)
{
    return linkkey::secretMayTravelTo(address, QLatin1String("https"), QLatin1String("http"));
}

bool sameOrigin(QUrl const& a, QUrl const& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("http") ? 80 : 443) == b.port(b.scheme() == QLatin1String("http") ? 80 : 443);
}

char const* legName(DasminLink::StageLeg const& leg)
{
    return leg.main ? "main" : "voice";
}

} // namespace

QString DasminLink::stageState() const { return d->stageState; }

void DasminLink::setStageState(QString const& state)
{
    d->stageState = state;
}

void DasminLink::startStage()
{
    if (!d->active || d->stageMain || d->stageWhip.isEmpty() || d->stageKey.isEmpty())
        return;
    // A direct room publishes nothing, whatever the service offers.
    if (d->mode == QLatin1String("direct"))
        return;
    if (!tokenMayTravelTo(d->stageWhip)) {
        qCWarning(dasminLink()).noquote() << "Stage WHIP address refused:" << dasminlink::logText(d->stageWhip);
        setStageState(QStringLiteral("error"));
        emit changed();
        return;
    }
    if (!ensureVideoTap(1082)) {
        setStageState(QStringLiteral("error"));
        emit toast(QStringLiteral("error"), tr("Stage Broadcast didn't start"),
                   tr("The video encoder for Link didn't start."));
        emit changed();
        return;
    }
    ensureAudioTap();

    std::shared_ptr<StageLeg> const main = makeStageLeg(true);
    // Without a voice endpoint the broadcast is the main leg alone.
    std::shared_ptr<StageLeg> voice;
    if (!d->stageVoiceWhip.isEmpty()) {
        if (tokenMayTravelTo(d->stageVoiceWhip))
            voice = makeStageLeg(false);
        else
            qCWarning(dasminLink()).noquote()
                << "Stage WHIP address refused:" << dasminlink::logText(d->stageVoiceWhip);
    }
    if (!main) {
        setStageState(QStringLiteral("error"));
        emit changed();
        scheduleStageRetry();
        return;
    }
    {
        std::lock_guard lock(d->peersMutex);
        d->stageMain = main;
        d->stageVoice = voice;
    }
    setStageState(QStringLiteral("connecting"));
    qCInfo(dasminLink()).noquote() << "Stage Broadcast starting";
    for (std::shared_ptr<StageLeg> const& leg : {main, voice}) {
        if (!leg)
            continue;
        std::string const error = leg->pc->setLocalDescription();
        if (!error.empty())
            qCWarning(dasminLink()).noquote() << "Stage" << legName(*leg) << "offer:" << QString::fromStdString(error);
    }
    emit changed();
}

std::shared_ptr<DasminLink::StageLeg> DasminLink::makeStageLeg(bool main)
{
    auto leg = std::make_shared<StageLeg>();
    leg->main = main;
    leg->endpoint = main ? d->stageWhip : d->stageVoiceWhip;
    leg->token = d->stageKey;
    char const* const name = main ? "main" : "voice";

    rtc::Configuration config;
    config.iceServers = d->iceServers;
    std::string error;
    leg->pc = rtc::PeerConnection::create(config, &error);
    if (!leg->pc) {
        qCWarning(dasminLink()).noquote() << "Stage" << name << "no connection:" << QString::fromStdString(error);
        return nullptr;
    }

    LinkPoster const poster(this);
    std::weak_ptr<StageLeg> const weak = leg;
    // The Stage tier's next picture is a key frame.
    auto keyframe = [poster] {
        poster.post([](DasminLink* link) { link->requestKeyframe(1082); });
    };

    if (main) {
        rtc::VideoDescription const video = dasminlink::videoDescription(kStageCname, kStageCname);
        leg->video = leg->pc->addTrack(video, &error);
        if (!leg->video) {
            qCWarning(dasminLink()).noquote() << "Stage main video:" << QString::fromStdString(error);
            leg->pc->close();
            return nullptr;
        }
        leg->video->onKeyframeRequest(keyframe);
        leg->video->onOpen([weak, keyframe] {
            if (std::shared_ptr<StageLeg> const l = weak.lock())
                l->videoOpen.store(true);
            keyframe();
        });
        leg->video->onClosed([weak] {
            if (std::shared_ptr<StageLeg> const l = weak.lock())
                l->videoOpen.store(false);
        });
    }

    rtc::AudioDescription audio;
    audio.mid = main ? "audio" : "voice";
    audio.ssrc = dasminlink::drawSsrc();
    audio.cname = kStageCname;
    audio.msid = main ? "dasmin-stage" : "dasmin-stage-voice";
    audio.trackId = audio.mid;
    leg->audio = leg->pc->addAudioTrack(audio, nullptr, &error);
    if (!leg->audio) {
        qCWarning(dasminLink()).noquote() << "Stage" << name << "audio:" << QString::fromStdString(error);
        leg->pc->close();
        return nullptr;
    }
    leg->audio->onOpen([weak] {
        if (std::shared_ptr<StageLeg> const l = weak.lock())
            l->audioOpen.store(true);
    });
    leg->audio->onClosed([weak] {
        if (std::shared_ptr<StageLeg> const l = weak.lock())
            l->audioOpen.store(false);
    });

    leg->pc->onStateChange([poster, weak, name](rtc::State state) {
        qCInfo(dasminLink()).noquote() << "Stage" << name << "pc" << rtc::stateName(state);
        if (state != rtc::State::Connected && state != rtc::State::Disconnected && state != rtc::State::Failed)
            return;
        poster.post([weak, state](DasminLink* link) {
            std::shared_ptr<StageLeg> const l = weak.lock();
            if (!l || (l != link->d->stageMain && l != link->d->stageVoice))
                return;
            if (state != rtc::State::Connected) {
                link->scheduleStageRetry();
            } else if (l->main) {
                link->setStageState(QStringLiteral("live"));
                emit link->changed();
            }
        });
    });
    leg->pc->onGatheringStateChange([poster, weak](rtc::GatheringState state) {
        if (state != rtc::GatheringState::Complete)
            return;
        poster.post([weak](DasminLink* link) {
            if (std::shared_ptr<StageLeg> const l = weak.lock())
                link->postWhip(l);
        });
    });
    return leg;
}

void DasminLink::postWhip(std::shared_ptr<StageLeg> const& leg)
{
    if (!leg || leg->posted || (leg != d->stageMain && leg != d->stageVoice))
        return;
    std::optional<rtc::Description> const offer = leg->pc->localDescription();
    if (!offer)
        return;
    leg->posted = true;
    if (!d->nam)
        d->nam = new QNetworkAccessManager(this);

    QNetworkRequest request {QUrl(leg->endpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/sdp"));
    request.setRawHeader("Authorization", "Bearer " + leg->token.toUtf8());
    request.setTransferTimeout(d->whipTimeoutMs);
    QNetworkReply* const reply = d->nam->post(request, QByteArray::fromStdString(offer->sdp));
    std::weak_ptr<StageLeg> const weak = leg;
    std::uint64_t const generation = d->generation.load();
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, weak, generation] { onWhipReply(reply, weak, generation); });
}

void DasminLink::onWhipReply(QNetworkReply* reply, std::weak_ptr<StageLeg> const& weakLeg, std::uint64_t generation)
{
    reply->deleteLater();
    std::shared_ptr<StageLeg> const leg = weakLeg.lock();
    if (!leg || d->generation.load() != generation || (leg != d->stageMain && leg != d->stageVoice))
        return;
    int const status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray const body = reply->readAll();
    if (status != 201) {
        qCWarning(dasminLink()).noquote() << "Stage WHIP" << legName(*leg) << "HTTP" << status
                                          << dasminlink::logText(reply->errorString());
        if (leg->main) {
            setStageState(QStringLiteral("error"));
            emit changed();
        }
        scheduleStageRetry();
        return;
    }
    leg->resource.clear();
    QByteArray const location = reply->rawHeader("Location");
    if (!location.isEmpty()) {
        QUrl const endpoint = reply->request().url();
        QUrl const resource = endpoint.resolved(QUrl(QString::fromUtf8(location)));
        // A resource elsewhere would get the bearer token with the DELETE.
        if (sameOrigin(resource, endpoint))
            leg->resource = resource.toString();
        else
            qCWarning(dasminLink()).noquote()
                << "Stage WHIP" << legName(*leg) << "resource on another host left alone:"
                << dasminlink::logText(resource.toString());
    }
    std::string const error = leg->pc->setRemoteDescription(body.toStdString());
    if (!error.empty()) {
        qCWarning(dasminLink()).noquote() << "Stage bad answer:" << dasminlink::logText(QString::fromStdString(error));
        scheduleStageRetry();
    }
}

void DasminLink::stopStage()
{
    d->stageRetryTimer.stop();
    std::shared_ptr<StageLeg> main;
    std::shared_ptr<StageLeg> voice;
    {
        std::lock_guard lock(d->peersMutex);
        main.swap(d->stageMain);
        voice.swap(d->stageVoice);
    }
    for (std::shared_ptr<StageLeg> const& leg : {main, voice}) {
        if (!leg)
            continue;
        if (!leg->resource.isEmpty() && d->nam) {
            QNetworkRequest request {QUrl(leg->resource)};
            request.setRawHeader("Authorization", "Bearer " + leg->token.toUtf8());
            request.setTransferTimeout(3000);
            QNetworkReply* const reply = d->nam->deleteResource(request);
            connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        }
        leg->pc->close();
    }
    if (main) {
        qCInfo(dasminLink()).noquote() << "Stage Broadcast stopped";
        dropUnusedTaps();
    }
    if (d->stageState != QLatin1String("off")) {
        setStageState(QStringLiteral("off"));
        emit changed();
    }
}

void DasminLink::scheduleStageRetry()
{
    if (!d->active || d->mode == QLatin1String("direct") || d->stageRetryTimer.isActive())
        return;
    setStageState(QStringLiteral("connecting"));
    emit changed();
    d->stageRetryTimer.start();
}

void DasminLink::onStageRetry()
{
    if (!d->active || d->mode == QLatin1String("direct") || d->stageWhip.isEmpty())
        return;
    stopStage();
    startStage();
}
