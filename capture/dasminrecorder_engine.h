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
// a ratio within 0.3 percent of 1 (80 ms buffered reads at 1). What that
// cannot make up is made up a few milliseconds at a time: above 200 ms
// buffered, 5 ms are skipped; below 20 ms, the last 5 ms are played again
// (at most four times without new sound: a microphone that stopped is not
// drawn out), each with a 2 ms crossfade. Only a FIFO beyond 2 s (a source
// far faster than real time) is cut back to 80 ms at once.
//
// It starts reading once 80 ms are buffered, where it settles anyway: with
// less it has too little in hand for the timeline's jumps (up to 80 ms when
// the game's sound comes back after a pause). After running dry (a
// microphone that stopped or was held up) it reads again from 40 ms on.
class MicClockFollower {
public:
    // Appends interleaved stereo frames. True when the FIFO had to be cut
    // back.
    bool append(const float* interleaved, size_t frames);
    void pull(float* left, float* right, size_t frames);
    // Frames not read yet.
    size_t frames() const;
    static double ratioFor(size_t buffered);

    // Interleaved stereo frames in arrival order; the first ones (at most
    // kHistory before readPos) were read already and are kept for repeats.
    std::deque<float> fifo;
    double readPos = 0.0; // in frames from the front of fifo
    bool primed = false;
    bool started = false; // primed once
    int trims = 0;
    int skips = 0;
    int repeats = 0;
    int repeatsUnfed = 0; // repeats since sound last arrived

    static constexpr size_t kTarget = 3840;     // 80 ms
    static constexpr size_t kPrime = 1920;      // 40 ms, after running dry
    static constexpr size_t kHigh = 9600;       // 200 ms
    static constexpr size_t kLow = 960;         // 20 ms
    static constexpr size_t kStep = 240;        // 5 ms
    static constexpr size_t kFade = 96;         // 2 ms
    static constexpr size_t kHistory = 480;     // 10 ms
    static constexpr int kMaxUnfedRepeats = 4;
    static constexpr size_t kMaxFrames = 96000; // 2 s

private:
    float at(double pos, int channel) const;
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
