// DasminLink: the sound tap (the game to every friend, the microphone and
// the other friends' voices to each friend) and the voice mixer through
// which this PC plays the friends' voices.
#include "link/dasminlink.h"

#include "capture/dasminrecorder.h"
#include "link/dasminlink_p.h"
#include "link/linkaudiotap.h"

namespace dasminlink {

void mixVoices(void* context, short* out, unsigned long long frames, unsigned channels, unsigned sampleRate)
{
    static_cast<DasminLinkVoice*>(context)->mix(out, frames, channels, sampleRate);
}

} // namespace dasminlink

void DasminLink::ensureAudioTap()
{
    if (d->audioTap || !d->recorder || !d->recConfig)
        return;
    DasminRecConfig config;
    QString error;
    if (!d->recConfig(&config, &error))
        return;

    auto tap = std::make_shared<LinkAudioTap>();
    if (!tap->gameOut.open(2, 96, &error) || !tap->voiceOut.open(1, 32, &error)) {
        qCWarning(dasminLink()).noquote() << "audio off:" << error;
        return;
    }

    Impl* impl = d.get();
    tap->gameOut.onPacket = [impl](const uint8_t* data, size_t size, qint64 samples) {
        std::vector<std::shared_ptr<rtc::Track>> tracks;
        {
            std::lock_guard lock(impl->peersMutex);
            for (auto const& [id, peer] : impl->peers) {
                if (!peer->stage && peer->audioOpen.load() && peer->audio)
                    tracks.push_back(peer->audio);
            }
            if (impl->stageMain && impl->stageMain->audioOpen.load() && impl->stageMain->audio)
                tracks.push_back(impl->stageMain->audio);
        }
        for (auto const& track : tracks) {
            try {
                std::string sendError;
                if (!track->send(data, size, double(samples) / 48000.0, &sendError))
                    qCWarning(dasminLink()).noquote() << "send audio:" << QString::fromStdString(sendError);
            } catch (std::exception const& e) {
                qCWarning(dasminLink()).noquote() << "send audio:" << e.what();
            }
        }
    };
    // The whole voice mix goes to the Stage's voice leg.
    tap->voiceOut.onPacket = [impl](const uint8_t* data, size_t size, qint64 samples) {
        std::shared_ptr<rtc::Track> track;
        {
            std::lock_guard lock(impl->peersMutex);
            if (impl->stageVoice && impl->stageVoice->audioOpen.load())
                track = impl->stageVoice->audio;
        }
        if (!track)
            return;
        std::string sendError;
        if (!track->send(data, size, double(samples) / 48000.0, &sendError))
            qCWarning(dasminLink()).noquote() << "send audio:" << QString::fromStdString(sendError);
    };

    auto crowd = std::make_shared<LinkAudioTap::Crowd>();
    LinkAudioTap* const raw = tap.get();
    tap->crowdFeed = [impl, crowd, raw](const float* micL, const float* micR, qint64 frames) {
        std::vector<std::pair<QString, std::shared_ptr<rtc::Track>>> receivers;
        {
            std::lock_guard lock(impl->peersMutex);
            for (auto const& [id, peer] : impl->peers) {
                if (!peer->stage && peer->voiceOpen.load() && peer->voice)
                    receivers.emplace_back(id, peer->voice);
            }
        }
        crowd->feed(micL, micR, frames, receivers, impl->voice, raw->voiceOut);
    };
    // Through the poster, as the picture taps: the recorder may detach from
    // any thread, and after the Link is gone nothing happens.
    LinkPoster const poster(this);
    std::weak_ptr<LinkAudioTap> const weak = tap;
    tap->onDetached = [poster, weak] {
        poster.post([weak](DasminLink* link) {
            std::shared_ptr<LinkAudioTap> const current = weak.lock();
            if (current && link->d->audioTap == current)
                link->d->audioTap.reset();
        });
    };

    if (!d->recorder->addTap(config, tap, &error)) {
        qCWarning(dasminLink()).noquote() << "audio tap failed:" << error;
        return;
    }
    d->audioTap = tap;
}
