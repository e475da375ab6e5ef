// Mixing of several capture streams into one output on a clock of our own.
//
// The sound of one program often arrives as several streams (music, effects,
// voice) that the sound system delivers in bursts. Each stream gets a jitter
// buffer: it joins the mix once it holds `jitter_ms` of sound, and leaves it
// again (to refill) when it runs dry. The output is taken on a wall-clock
// tick, so a stream whose device clock runs slightly off the system clock is
// kept in line by dropping or repeating a single frame now and then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace korvel::platform {

class StreamMixer {
public:
    // A stream's level is kept within `slack_ms` of `jitter_ms` by dropping or
    // repeating single frames; beyond `cut_ms` above it, the excess is cut at
    // once.
    StreamMixer(int channels, int sample_rate, int jitter_ms = 45, int slack_ms = 25, int cut_ms = 150);

    int channels() const { return channels_; }

    // A stream that will push sound; adding a known id does nothing.
    void add_stream(std::uint32_t id);
    void remove_stream(std::uint32_t id);
    bool has_stream(std::uint32_t id) const;
    std::size_t stream_count() const { return streams_.size(); }
    void clear();

    // Appends `frames` interleaved frames to the stream (null samples = that
    // many frames of silence). Unknown ids are ignored. When a stream's buffer
    // is full the oldest sound makes room.
    void push(std::uint32_t id, float const* samples, int frames);

    // Writes `frames` interleaved frames into out: the sum of every stream
    // that is playing, silence when none is.
    void mix(float* out, int frames);

    // Introspection for tests and diagnostics.
    int buffered_frames(std::uint32_t id) const;
    bool playing(std::uint32_t id) const;
    int target_frames() const { return target_; }

private:
    struct Stream {
        std::vector<float> ring; // capacity_ frames
        std::size_t read = 0;    // frame index of the oldest frame
        std::size_t frames = 0;  // frames held
        bool playing = false;
        int correcting = 0;      // +1 dropping frames, -1 repeating frames
    };

    void drop(Stream& s, std::size_t frames);
    void read_into(Stream& s, float* out, std::size_t frames);

    int channels_;
    int target_;   // jitter buffer, frames
    int slack_;    // tolerated distance from the target before correcting
    int stall_;    // a level above target + stall_ is cut back at once
    std::size_t capacity_;
    std::map<std::uint32_t, Stream> streams_;
};

// Counts how many frames are due on a monotonic microsecond clock.
class TickClock {
public:
    explicit TickClock(int sample_rate);
    void reset(std::int64_t now_us);
    // Frames due since the last call. After a stall of more than a second the
    // clock starts again at now instead of catching up in one burst.
    int take_due(std::int64_t now_us);

private:
    int rate_;
    std::int64_t start_us_ = 0;
    std::int64_t emitted_ = 0;
    bool started_ = false;
};

} // namespace korvel::platform
