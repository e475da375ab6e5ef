// DasminLink: the picture encoders, one per tier in use, and the delivery
// of their access units to the friends of the tier and the view hook.
#include "link/dasminlink.h"

#include "capture/dasminrecorder.h"
#include "link/dasminlink_p.h"
#include "link/linkaudiotap.h"
#include "link/linkvideotap.h"

#include <algorithm>
#include <set>

bool DasminLink::ensureVideoTap(int tier)
{
    if (d->videoTaps.count(tier))
        return true;
    if (!d->recorder || !d->recConfig)
        return false;
    DasminRecConfig config;
    QString error;
    if (!d->recConfig(&config, &error))
        return false;

    bool const fast = config.fps > 60;
    auto tap = std::make_shared<LinkVideoTap>();
    if (tier < 720) {
        tap->height = tier;
        tap->kbps = fast ? 3750 : 2500;
    } else if (tier < 1080) {
        tap->height = tier;
        tap->kbps = fast ? 7500 : 5000;
    } else if (tier == 1081) {
        tap->height = 1080;
        int const k = std::max(d->kbps, 15000);
        tap->kbps = fast ? k * 3 / 2 : k;
    } else if (tier == 1082) {
        tap->height = 1080;
        tap->kbps = fast ? 9000 : 6000;
    } else {
        tap->height = tier;
        tap->kbps = fast ? d->kbps * 3 / 2 : d->kbps;
    }
    tap->fps = std::clamp(config.fps, 24, 120);
    tap->devBar = d->devBar;

    Impl* impl = d.get();
    tap->onPacket = [impl, tier](const uint8_t* data, size_t size, qint64 ptsMs) {
        std::vector<std::shared_ptr<rtc::Track>> tracks;
        std::shared_ptr<LinkVideoObserver> observer;
        {
            std::lock_guard lock(impl->peersMutex);
            for (auto const& [id, peer] : impl->peers) {
                if (!peer->stage && peer->tier == tier && peer->videoOpen.load() && peer->video)
                    tracks.push_back(peer->video);
            }
            // The Stage tier also goes to the broadcast.
            if (tier == 1082 && impl->stageMain && impl->stageMain->videoOpen.load() && impl->stageMain->video)
                tracks.push_back(impl->stageMain->video);
            observer = impl->videoObserver;
        }
        if (observer)
            (*observer)(tier, data, size);
        for (auto const& track : tracks) {
            std::string error;
            try {
                if (!track->send(data, size, double(ptsMs) / 1000.0, &error))
                    qCWarning(dasminLink()).noquote() << "send video:" << QString::fromStdString(error);
            } catch (std::exception const& e) {
                qCWarning(dasminLink()).noquote() << "send video:" << e.what();
            }
        }
    };
    // Reaches the Link through its poster: the recorder may detach from
    // any thread, and after the Link is gone nothing happens.
    LinkPoster const poster(this);
    std::weak_ptr<LinkVideoTap> const weak = tap;
    tap->onDetached = [poster, tier, weak] {
        poster.post([tier, weak](DasminLink* link) {
            auto const it = link->d->videoTaps.find(tier);
            std::shared_ptr<LinkVideoTap> const tap = weak.lock();
            if (!tap || it == link->d->videoTaps.end() || it->second != tap)
                return;
            link->d->videoTaps.erase(it);
            stopTap(tap);
            emit link->changed();
        });
    };
    tap->startThread();
    if (!d->recorder->addTap(config, tap, &error)) {
        qCWarning(dasminLink()).noquote() << "video tap failed:" << error;
        stopTap(tap);
        return false;
    }
    auto const [it, inserted] = d->videoTaps.emplace(tier, tap);
    if (!inserted) {
        // A tap made meanwhile stays; this one leaves again.
        d->recorder->removeTap(tap.get());
        stopTap(tap);
    }
    return true;
}

void DasminLink::stopTap(std::shared_ptr<LinkVideoTap> const& tap)
{
    tap->stopThread();
}

void DasminLink::dropUnusedTaps()
{
    std::set<int> needed;
    bool sound = false;
    {
        std::lock_guard lock(d->peersMutex);
        if (d->stageMain) {
            needed.insert(1082);
            sound = true;
        }
        for (auto const& [id, peer] : d->peers) {
            if (!peer->stage) {
                needed.insert(peer->tier);
                sound = true;
            }
        }
    }
    for (auto it = d->videoTaps.begin(); it != d->videoTaps.end();) {
        if (needed.count(it->first)) {
            ++it;
            continue;
        }
        std::shared_ptr<LinkVideoTap> const tap = it->second;
        it = d->videoTaps.erase(it);
        // Removed first: the recorder hands it no frame after this.
        if (d->recorder)
            d->recorder->removeTap(tap.get());
        stopTap(tap);
    }
    if (!sound && d->audioTap) {
        std::shared_ptr<LinkAudioTap> const tap = std::move(d->audioTap);
        d->audioTap.reset();
        if (d->recorder)
            d->recorder->removeTap(tap.get());
    }
}

QList<int> DasminLink::videoTiers() const
{
    QList<int> tiers;
    for (auto const& [tier, tap] : d->videoTaps)
        tiers << tier;
    return tiers;
}

void DasminLink::requestKeyframe(int tier)
{
    auto const it = d->videoTaps.find(tier);
    if (it != d->videoTaps.end())
        it->second->keyframe.store(true);
}

void DasminLink::setVideoObserver(std::function<void(int tier, const uchar* data, size_t size)> observer)
{
    std::shared_ptr<LinkVideoObserver> next;
    if (observer)
        next = std::make_shared<LinkVideoObserver>(std::move(observer));
    {
        std::lock_guard lock(d->peersMutex);
        d->videoObserver.swap(next);
    }
}
