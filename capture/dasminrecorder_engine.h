// Building blocks of the recorder pipeline that need no encoder: frame pacing,
// the sound timeline with its microphone clock follower, and the HDR records.
#pragma once

#include "capture/dasminrecorder.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

// Soft clip of the mix: unchanged up to 0.8, then bent towards 1.0.
float dasminSoftClip(float x);

// Interleaved 16-bit samples of any channel count to interleaved stereo
// float: mono goes to both sides, beyond two channels only the first two count.
void dasminToStereoFloat(const int16_t* samples, quint64 frames, unsigned channels, std::vector<float>* out);

// Mastering display and content light records of an HDR configuration.
void dasminMasteringDisplay(const DasminRecConfig& config, AVMasteringDisplayMetadata* out);
bool dasminContentLight(const DasminRecConfig& config, AVContentLightMetadata* out);

// The constant-rate schedule of the pipeline's video slots.
struct DasminFramePacer {
    qint64 dueUs = 0;
    qint64 intervalUs = 16666;

    bool wants(qint64 now);
    bool wantsNear(qint64 now, qint64 span, qint64* slot);
    // The slots a picture of time `now` fills, at most maxCount, none at or
    // after `before` when that is set (a newer picture is nearer to them).
    int wantsMany(qint64 now, qint64 span, qint64* firstSlot, int maxCount, qint64 before = 0);

    static qint64 tolerance(qint64 span) { return span < 2000 ? 1000 : span / 2; }
};

struct DasminRecCounters {
    std::atomic<qint64> videoFrames{0};
    std::atomic<qint64> videoDropped{0};
    std::atomic<qint64> audioDropped{0};
    std::atomic<qint64> audioLate{0};
    std::atomic<qint64> gapFills{0};
    std::atomic<qint64> micTrims{0};
    std::atomic<qint64> forcedKeys{0};
};

// Lets the microphone follow the game's timeline through a small FIFO read at
// a ratio within 0.3 percent of 1.
class MicClockFollower {
public:
    // Appends interleaved stereo frames; cuts the FIFO back to 80 ms when it
    // holds more than 400 ms. True when it was cut.
    bool append(const float* interleaved, size_t frames);
    void pull(float* left, float* right, size_t frames);
    size_t frames() const { return fifo.size() / 2; }
    static double ratioFor(size_t buffered);

    std::deque<float> fifo;
    double readPos = 0.0;
    bool primed = false;
    int trims = 0;

    static constexpr size_t kTarget = 3840;     // 80 ms
    static constexpr size_t kPrime = 1920;      // 40 ms
    static constexpr size_t kMaxValues = 38401; // more than 400 ms of stereo values
};

struct AudioChunk {
    bool microphone = false;
    qint64 arrivalUs = 0;
    std::vector<float> samples;  // interleaved stereo
};

// The pipeline's 48 kHz sound timeline: places game chunks by their arrival
// time (gap fill, late skip), fills silence while the game is missing and
// mixes the microphone in. Every block goes to `block` as six planes (mix L/R,
// game L/R, microphone L/R); `block` returns false when the pipeline failed,
// which stops the timeline.
class DasminAudioTimeline {
public:
    using BlockFn = std::function<bool(float* const* planes, qint64 frames, qint64 pts)>;

    DasminAudioTimeline(qint64 startUs, DasminRecCounters* counters, BlockFn block);

    void process(const AudioChunk& chunk);
    // The chunks of one batch of the pipeline's queue, in arrival order.
    void processBatch(const std::vector<AudioChunk>& chunks);
    void checkGameMissing(qint64 nowUs);
    void writeSilence(qint64 frames);
    void padToVideo(qint64 lastVideoPts);

    qint64 startUs = 0;
    qint64 samplesWritten = 0;
    qint64 lastGameChunkUs = 0;
    float gamePeak = 0.0f;
    float micPeak = 0.0f;
    bool stopped = false;
    MicClockFollower mic;

    static constexpr qint64 kGapFrames = 2880;     // 60 ms
    static constexpr qint64 kLateFrames = 2880;    // 60 ms
    static constexpr qint64 kGapLead = 960;        // 20 ms
    static constexpr qint64 kMissingUs = 249999;   // 250 ms
    static constexpr qint64 kBehindFrames = 4800;  // 100 ms
    static constexpr qint64 kMaxPadFrames = 95999; // less than 2 s

private:
    qint64 expectedStart(const AudioChunk& chunk) const;
    void place(const AudioChunk& chunk, qint64 expected);
    // Writes frames [from, from + n) of a game chunk at the timeline's end.
    void writeGame(const AudioChunk& chunk, qint64 from, qint64 n);
    float* const* planes(size_t frames);
    bool deliver(qint64 frames);

    DasminRecCounters* counters_;
    BlockFn block_;
    bool catchingUp_ = false; // dropping held-up sound until it is in step
    std::vector<float> scratch_;
    float* planes_[6] = {};
};
