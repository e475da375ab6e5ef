// The Link's sound: one raw tap of the recorder that takes the game and the
// host's microphone as separate 48 kHz planar streams and encodes them in
// Opus (10 ms frames, low delay) right inside the recorder's call: the game
// in stereo for every friend's "audio" track, and per friend a mono mix of
// the microphone and the other friends' voices (never the friend's own) for
// the friend's "voice" track.
#pragma once

#include "capture/dasminrecorder.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
class DasminLinkVoice;

namespace rtc {
class Track;
}

// One Opus encoder and what it makes of its samples.
class LinkOpusOut {
public:
    LinkOpusOut() = default;
    ~LinkOpusOut();
    LinkOpusOut(LinkOpusOut const&) = delete;
    LinkOpusOut& operator=(LinkOpusOut const&) = delete;

    // FFmpeg's libopus encoder, `channels` 1 or 2 at `kbps`; false with the
    // reason in `error`.
    bool open(int channels, int kbps, QString* error);
    // Adds a block (mono: the average of both inputs) and encodes every
    // whole frame; nothing while the encoder is not open.
    void push(const float* left, const float* right, qint64 frames);

    // Every packet with its timestamp in 48 kHz samples.
    std::function<void(const uint8_t* data, size_t size, qint64 samples)> onPacket;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<float> pendingSamples;
    int channels = 2;
    int64_t samplesIn = 0;
    int64_t samplesOut = 0;
};

class LinkAudioTap : public DasminRawTap {
public:
    // The friends' personal voice mixes.
    struct Crowd {
        // One encoder per friend receiving a mix.
        std::map<QString, std::unique_ptr<LinkOpusOut>> outs;
        // This block's forwarded voices: friend id and mono samples.
        std::vector<std::pair<QString, std::vector<float>>> forwards;
        // The microphone and every forwarded voice, unclipped.
        std::vector<float> total;
        std::vector<float> clipped;

        // One block: the microphone and the forwarded voices of `voice`
        // into `stageVoice` (when open) and into each receiver's mix, its
        // own voice taken out. Receivers are friend ids with their "voice"
        // track; an encoder is made on a receiver's first block and freed
        // on the first block without it.
        void feed(const float* micL, const float* micR, qint64 frames,
                  std::vector<std::pair<QString, std::shared_ptr<rtc::Track>>> const& receivers,
                  DasminLinkVoice& voice, LinkOpusOut& stageVoice);
    };

    LinkAudioTap() = default;
    ~LinkAudioTap() override = default;

    void videoFrame(const AVFrame*) override {}
    void audioMix(const float*, const float*, qint64, qint64) override {}
    void audioSplit(const float* gameL, const float* gameR, const float* micL, const float* micR, qint64 frames,
                    qint64 pts) override;
    void detached() override;

    // The game in stereo at 96 kbit/s.
    LinkOpusOut gameOut;
    // The whole voice mix in mono at 32 kbit/s.
    LinkOpusOut voiceOut;
    std::function<void()> onDetached;
    std::function<void(const float* micL, const float* micR, qint64 frames)> crowdFeed;
    int64_t nextPts = -1;
};
