// OutputAudio's queue: producers copy blocks into the 24000-frame ring, the
// pump on the worker thread copies out what the sink takes and throws old
// sound away when the queue runs long.
#include "capture/outputaudio.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kCutAbove = 5760; // 120 ms
constexpr std::uint64_t kCutTo = 2880;    // 60 ms
constexpr std::int32_t kReportEvery = 500;

} // namespace

void OutputAudio::pushFrames(float const* samples, std::uint64_t frames)
{
    if (!samples || frames == 0)
        return;
    constexpr std::uint64_t C = kRingFrames;
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (frames > C) {
        samples += (frames - C) * 2;
        frames = C;
    }
    if (m_queued + frames > C) {
        std::uint64_t const excess = m_queued + frames - C;
        m_readPos = (m_readPos + excess) % C;
        m_dropped += std::int32_t(excess);
        m_queued = C - frames;
    }
    std::uint64_t at = (m_readPos + m_queued) % C;
    std::uint64_t left = frames;
    while (left > 0) {
        std::uint64_t const run = std::min(left, C - at);
        std::copy_n(samples, run * 2, m_ring.data() + at * 2);
        samples += run * 2;
        left -= run;
        at = (at + run) % C;
    }
    m_queued += frames;
}

void OutputAudio::pushExternal(std::int16_t const* samples, int frames)
{
    if (!m_accepting.load() || frames < 1 || !samples)
        return;
    m_convert.resize(std::size_t(frames) * 2);
    for (std::size_t i = 0; i < m_convert.size(); ++i)
        m_convert[i] = float(samples[i]) / 32768.0f;
    pushFrames(m_convert.data(), std::uint64_t(frames));
}

void OutputAudio::pump()
{
    if (!m_sink)
        return;
    qint64 const freeBytes = m_sink->bytesFree();
    if (freeBytes <= 0)
        return;
    std::int64_t const sinkFrames = freeBytes / m_sinkBytesPerFrame;
    // The frames of our own format that fill that room once converted.
    std::uint64_t const room = std::uint64_t(m_converter ? m_converter->inputFramesFor(sinkFrames) : sinkFrames);

    constexpr std::uint64_t C = kRingFrames;
    std::vector<float> block;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_queued > kCutAbove) {
            std::uint64_t const cut = m_queued - kCutTo;
            m_readPos = (m_readPos + cut) % C;
            m_queued = kCutTo;
            m_dropped += std::int32_t(cut);
        }
        std::uint64_t const n = std::min(m_queued, room);
        block.resize(n * 2);
        std::uint64_t from = m_readPos;
        std::uint64_t done = 0;
        while (done < n) {
            std::uint64_t const run = std::min(n - done, C - from);
            std::copy_n(m_ring.data() + from * 2, run * 2, block.data() + done * 2);
            done += run;
            from = (from + run) % C;
        }
        m_readPos = from;
        m_queued -= n;
        if (m_dropped > 0) {
            ++m_dropTick;
            if (m_dropTick % kReportEvery == 0) {
                qInfo("%s: dropped %d frames (sink slower than the game)", m_logName, int(m_dropped));
                m_dropped = 0;
            }
        }
    }
    std::uint64_t const n = block.size() / 2;
    if (n == 0)
        return;
    if (m_converter) {
        QByteArray const out = m_converter->convert(block.data(), std::int64_t(n), sinkFrames);
        if (!out.isEmpty())
            m_sink->write(out.constData(), out.size());
    } else {
        m_sink->write(reinterpret_cast<char const*>(block.data()), qint64(n * 8));
    }
}
