// The private state of DasminLinkVoice: one record per friend.
#pragma once

#include "link/dasminlinkvoice.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

struct OpusDecoder;

// Playout levels are counted in buffer samples (stereo float, two per
// frame, 96 per millisecond); the forward buffer holds mono samples.
struct DasminLinkVoice::Voice {
    OpusDecoder* decoder = nullptr;
    std::vector<float> buffer;
    std::array<float, 11520> scratch {};
    std::uint64_t readPos = 0;
    std::uint64_t target = 7680;
    bool playing = false;
    std::int32_t fadeIn = 0;
    bool catchingUp = false;
    std::vector<float> forward;
    std::uint64_t forwardPos = 0;
    bool forwardPrimed = false;
    double fraction = 0.0;
    bool muted = false;
    bool started = false;
    std::uint32_t lastTimestamp = 0;
    std::int32_t frameSize = 960;
    // Steady-clock milliseconds; 0 = never.
    qint64 lastLoud = 0;
    qint64 lastUnderrun = 0;
    qint64 lastShrink = 0;
    float level = 0.0f;
    qint64 windowStart = 0;
    qint64 lastCleanLog = 0;
    std::int32_t packets = 0, lost = 0, fec = 0, plc = 0, late = 0, underruns = 0, trims = 0, catchUpMixes = 0,
                 playingMixes = 0;
    double bufferSum = 0.0;
    std::int32_t bufferCount = 0;

    Voice() = default;
    ~Voice();
    Voice(Voice const&) = delete;
    Voice& operator=(Voice const&) = delete;

    // Decodes at most `limit` samples per channel (no data: concealment;
    // `fec`: the packet's data for the frame before it) onto both buffers;
    // the peak of what it appended, 0 on an error.
    float decode(const unsigned char* data, size_t size, int limit, bool fec);
    // A mute: both buffers empty, playback and forwarding from the start
    // (statistics, target, frame size and last timestamp stay).
    void resetPlayback();
};

struct DasminLinkVoice::State {
    mutable std::mutex mutex;
    std::map<QString, std::unique_ptr<Voice>> voices;
    // Steady milliseconds; tests move it.
    std::function<qint64()> clockMs;
};
