#include "audio_mixer.h"

#include <algorithm>
#include <cstring>

namespace korvel::platform {

StreamMixer::StreamMixer(int channels, int sample_rate, int jitter_ms, int slack_ms, int cut_ms)
    : channels_(channels > 0 ? channels : 2)
{
    int const rate = sample_rate > 0 ? sample_rate : 48000;
    target_ = std::max(1, rate * std::max(jitter_ms, 1) / 1000);
    slack_ = rate * std::max(slack_ms, 0) / 1000;
    stall_ = std::max(slack_, rate * std::max(cut_ms, 0) / 1000);
    capacity_ = static_cast<std::size_t>(rate) / 2 + static_cast<std::size_t>(target_); // half a second beyond the target
}

void StreamMixer::add_stream(std::uint32_t id)
{
    auto [it, inserted] = streams_.try_emplace(id);
    if (inserted)
        it->second.ring.assign(capacity_ * static_cast<std::size_t>(channels_), 0.0f);
}

void StreamMixer::remove_stream(std::uint32_t id) { streams_.erase(id); }

bool StreamMixer::has_stream(std::uint32_t id) const { return streams_.count(id) != 0; }

void StreamMixer::clear() { streams_.clear(); }

int StreamMixer::buffered_frames(std::uint32_t id) const
{
    auto it = streams_.find(id);
    return it == streams_.end() ? 0 : static_cast<int>(it->second.frames);
}

bool StreamMixer::playing(std::uint32_t id) const
{
    auto it = streams_.find(id);
    return it != streams_.end() && it->second.playing;
}

void StreamMixer::drop(Stream& s, std::size_t frames)
{
    frames = std::min(frames, s.frames);
    s.read = (s.read + frames) % capacity_;
    s.frames -= frames;
}

void StreamMixer::read_into(Stream& s, float* out, std::size_t frames)
{
    auto const ch = static_cast<std::size_t>(channels_);
    std::size_t done = 0;
    while (done < frames) {
        std::size_t const chunk = std::min(frames - done, capacity_ - s.read);
        float const* src = s.ring.data() + s.read * ch;
        float* dst = out + done * ch;
        for (std::size_t i = 0; i < chunk * ch; ++i)
            dst[i] += src[i];
        s.read = (s.read + chunk) % capacity_;
        done += chunk;
    }
    s.frames -= frames;
}

void StreamMixer::push(std::uint32_t id, float const* samples, int frames)
{
    auto it = streams_.find(id);
    if (it == streams_.end() || frames <= 0)
        return;
    Stream& s = it->second;
    auto const ch = static_cast<std::size_t>(channels_);
    auto count = static_cast<std::size_t>(frames);
    if (count > capacity_) {
        // More than the whole buffer at once: only the newest part can stay.
        if (samples)
            samples += (count - capacity_) * ch;
        count = capacity_;
    }
    if (s.frames + count > capacity_)
        drop(s, s.frames + count - capacity_);
    std::size_t write = (s.read + s.frames) % capacity_;
    std::size_t done = 0;
    while (done < count) {
        std::size_t const chunk = std::min(count - done, capacity_ - write);
        float* dst = s.ring.data() + write * ch;
        if (samples)
            std::memcpy(dst, samples + done * ch, chunk * ch * sizeof(float));
        else
            std::memset(dst, 0, chunk * ch * sizeof(float));
        write = (write + chunk) % capacity_;
        done += chunk;
    }
    s.frames += count;
}

void StreamMixer::mix(float* out, int frames)
{
    if (frames <= 0)
        return;
    auto const ch = static_cast<std::size_t>(channels_);
    auto const n = static_cast<std::size_t>(frames);
    std::memset(out, 0, n * ch * sizeof(float));
    for (auto& entry : streams_) {
        Stream& s = entry.second;
        if (!s.playing) {
            if (s.frames < static_cast<std::size_t>(target_))
                continue;
            s.playing = true;
        }
        auto const target = static_cast<std::size_t>(target_);
        if (s.frames > target + static_cast<std::size_t>(stall_)) {
            // The stream delivered a burst (or we were held up): cut back to
            // the target instead of lagging behind from now on.
            drop(s, s.frames - target);
        }
        if (s.frames < n) {
            // Ran dry: play what is there, then refill before joining again.
            read_into(s, out, s.frames);
            s.playing = false;
            s.correcting = 0;
            continue;
        }
        // Drift: once the level strays more than the slack from the target,
        // correct by one frame per mix until it is back at the target.
        if (s.frames > target + static_cast<std::size_t>(slack_))
            s.correcting = 1;
        else if (s.frames + static_cast<std::size_t>(slack_) < target)
            s.correcting = -1;
        else if ((s.correcting > 0 && s.frames <= target) || (s.correcting < 0 && s.frames >= target))
            s.correcting = 0;
        if (s.correcting > 0) {
            // Running ahead of our clock: skip one frame.
            drop(s, 1);
            read_into(s, out, n);
        } else if (s.correcting < 0 && n > 1) {
            // Running behind: stretch by repeating the last frame.
            read_into(s, out, n - 1);
            float const* repeat = s.ring.data() + ((s.read + capacity_ - 1) % capacity_) * ch;
            float* last = out + (n - 1) * ch;
            for (std::size_t c = 0; c < ch; ++c)
                last[c] += repeat[c];
        } else {
            read_into(s, out, n);
        }
    }
}

TickClock::TickClock(int sample_rate)
    : rate_(sample_rate > 0 ? sample_rate : 48000)
{
}

void TickClock::reset(std::int64_t now_us)
{
    start_us_ = now_us;
    emitted_ = 0;
    started_ = true;
}

int TickClock::take_due(std::int64_t now_us)
{
    if (!started_) {
        reset(now_us);
        return 0;
    }
    if (now_us < start_us_)
        return 0;
    std::int64_t const total = (now_us - start_us_) * rate_ / 1000000;
    std::int64_t due = total - emitted_;
    if (due > rate_) {
        reset(now_us);
        return 0;
    }
    if (due < 0)
        due = 0;
    emitted_ += due;
    return static_cast<int>(due);
}

} // namespace korvel::platform
