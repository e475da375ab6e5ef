#include "link/linkaudiotap.h"

#include "link/dasminlink.h"
#include "link/dasminlinkvoice.h"
#include "rtc/rtc.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <set>

LinkOpusOut::~LinkOpusOut()
{
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
}

bool LinkOpusOut::open(int channelCount, int kbps, QString* error)
{
    AVCodec const* encoder = avcodec_find_encoder_by_name("libopus");
    if (!encoder) {
        if (error)
            *error = QStringLiteral("libopus not available");
        return false;
    }
    channels = channelCount;
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    if (!c) {
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
    c->sample_rate = 48000;
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_fmt = AV_SAMPLE_FMT_FLT;
    c->bit_rate = int64_t(kbps) * 1000;
    c->time_base = AVRational {1, 48000};
    av_opt_set(c->priv_data, "application", "lowdelay", 0);
    av_opt_set(c->priv_data, "frame_duration", "10", 0);
    int const rc = avcodec_open2(c, encoder, nullptr);
    if (rc < 0) {
        char text[64] = {};
        av_strerror(rc, text, sizeof text);
        if (error)
            *error = QString::fromUtf8(text);
        avcodec_free_context(&c);
        return false;
    }
    codec = c;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!frame || !packet) {
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = 48000;
    frame->nb_samples = codec->frame_size;
    if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
        if (error)
            *error = QStringLiteral("no frame buffer");
        return false;
    }
    qCInfo(dasminLink()).noquote() << "audio encoder libopus" << kbps << "kbps" << channels << "ch frame"
                                   << codec->frame_size;
    return true;
}

void LinkOpusOut::push(const float* left, const float* right, qint64 frames)
{
    if (!codec || !frame || !packet || frames <= 0)
        return;
    std::size_t const start = pendingSamples.size();
    if (channels == 1) {
        pendingSamples.resize(start + std::size_t(frames));
        for (qint64 i = 0; i < frames; ++i)
            pendingSamples[start + std::size_t(i)] = (left[i] + right[i]) * 0.5f;
    } else {
        pendingSamples.resize(start + std::size_t(frames) * 2);
        for (qint64 i = 0; i < frames; ++i) {
            pendingSamples[start + std::size_t(2 * i)] = left[i];
            pendingSamples[start + std::size_t(2 * i + 1)] = right[i];
        }
    }
    int const frameSize = codec->frame_size;
    std::size_t const values = std::size_t(frameSize) * std::size_t(channels);
    std::size_t used = 0;
    while (pendingSamples.size() - used >= values) {
        if (av_frame_make_writable(frame) < 0)
            break;
        std::memcpy(frame->data[0], pendingSamples.data() + used, values * sizeof(float));
        used += values;
        frame->pts = samplesIn;
        samplesIn += frameSize;
        if (avcodec_send_frame(codec, frame) < 0)
            break;
        while (avcodec_receive_packet(codec, packet) >= 0) {
            if (onPacket)
                onPacket(packet->data, std::size_t(packet->size), samplesOut);
            samplesOut += frameSize;
            av_packet_unref(packet);
        }
    }
    pendingSamples.erase(pendingSamples.begin(), pendingSamples.begin() + std::ptrdiff_t(used));
}

void LinkAudioTap::audioSplit(const float* gameL, const float* gameR, const float* micL, const float* micR,
                              qint64 frames, qint64 pts)
{
    if (frames <= 0)
        return;
    if (nextPts >= 0 && nextPts != pts) {
        gameOut.pendingSamples.clear();
        voiceOut.pendingSamples.clear();
    }
    nextPts = pts + frames;
    if (gameOut.codec)
        gameOut.push(gameL, gameR, frames);
    if (crowdFeed)
        crowdFeed(micL, micR, frames);
    else if (voiceOut.codec)
        voiceOut.push(micL, micR, frames);
}

void LinkAudioTap::detached()
{
    if (onDetached)
        onDetached();
}

void LinkAudioTap::Crowd::feed(const float* micL, const float* micR, qint64 frames,
                               std::vector<std::pair<QString, std::shared_ptr<rtc::Track>>> const& receivers,
                               DasminLinkVoice& voice, LinkOpusOut& stageVoice)
{
    if (frames <= 0)
        return;
    std::size_t const n = std::size_t(frames);
    voice.takeForward((unsigned long long)frames, forwards);
    total.resize(n);
    clipped.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        total[i] = (micL[i] + micR[i]) * 0.5f;
    for (auto const& [id, samples] : forwards) {
        for (std::size_t i = 0; i < n; ++i)
            total[i] += samples[i];
    }
    for (std::size_t i = 0; i < n; ++i)
        clipped[i] = std::clamp(total[i], -1.0f, 1.0f);
    if (stageVoice.codec)
        stageVoice.push(clipped.data(), clipped.data(), frames);

    std::set<QString> present;
    for (auto const& receiver : receivers)
        present.insert(receiver.first);
    for (auto it = outs.begin(); it != outs.end();) {
        if (present.count(it->first))
            ++it;
        else
            it = outs.erase(it);
    }

    for (auto const& [id, track] : receivers) {
        auto it = outs.find(id);
        if (it == outs.end()) {
            auto out = std::make_unique<LinkOpusOut>();
            QString error;
            if (!out->open(1, 32, &error)) {
                qCWarning(dasminLink()).noquote() << "voice encoder for" << id << "failed:" << error;
                continue;
            }
            std::weak_ptr<rtc::Track> const weak = track;
            out->onPacket = [weak](const uint8_t* data, size_t size, qint64 samples) {
                std::shared_ptr<rtc::Track> const t = weak.lock();
                if (!t || !t->isOpen())
                    return;
                try {
                    std::string sendError;
                    if (!t->send(data, size, double(samples) / 48000.0, &sendError))
                        qCWarning(dasminLink()).noquote() << "send voice:" << QString::fromStdString(sendError);
                } catch (std::exception const& e) {
                    qCWarning(dasminLink()).noquote() << "send voice:" << e.what();
                }
            };
            it = outs.emplace(id, std::move(out)).first;
        }
        std::vector<float> const* own = nullptr;
        for (auto const& entry : forwards) {
            if (entry.first == id) {
                own = &entry.second;
                break;
            }
        }
        if (own) {
            for (std::size_t i = 0; i < n; ++i)
                clipped[i] = std::clamp(total[i] - (*own)[i], -1.0f, 1.0f);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                clipped[i] = std::clamp(total[i], -1.0f, 1.0f);
        }
        it->second->push(clipped.data(), clipped.data(), frames);
    }
}
