// The token bucket of one friend's video.
#include "link/smoothpacer.h"

#include "platform/timer_resolution.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The first bytes after an idle period, and the bucket's share above 4 ms.
constexpr double kIdleBytes = 1500.0;

} // namespace

double SmoothPacer::rateFor(int tier, int linkKbps, double pace)
{
    int kbps = linkKbps;
    if (tier == 1081)
        kbps = std::max(linkKbps, 15000);
    else if (tier == 1082)
        kbps = 6000;
    else if (tier < 720)
        kbps = 2500;
    else if (tier < 1080)
        kbps = 5000;
    return pace * double(kbps) * 125.0;
}

SmoothPacer::SmoothPacer(double bytesPerSecond)
    : m_rate(bytesPerSecond),
      m_bucket(bytesPerSecond * 0.004 + kIdleBytes),
      m_limit(std::size_t(bytesPerSecond * 0.15))
{
    m_thread = std::thread([this] { loop(); });
}

SmoothPacer::~SmoothPacer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // Never the pacer's own thread: the track's hook holds the pacer weakly
    // and the friend's record, its one owner, is released on the GUI thread
    // or a callback thread of the connection.
    m_thread.join();
}

void SmoothPacer::outgoing(std::shared_ptr<rtc::OutgoingPacket> packet)
{
    if (!packet)
        return;
    {
        std::lock_guard lock(m_mutex);
        std::uint32_t const timestamp = packet->timestamp();
        if (m_frames.empty() || m_frames.back().complete || m_frames.back().timestamp != timestamp) {
            // A frame whose marker never came ends with the next one; one
            // that has left whole already goes.
            if (!m_frames.empty()) {
                m_frames.back().complete = true;
                if (m_frames.back().packets.empty())
                    m_frames.pop_back();
            }
            m_frames.emplace_back();
            m_frames.back().timestamp = timestamp;
        }
        Frame& frame = m_frames.back();
        std::size_t const size = packet->size();
        frame.complete = packet->marker();
        frame.packets.push_back(std::move(packet));
        frame.bytes += size;
        m_queuedBytes += size;
        trim();
    }
    m_wake.notify_one();
}

void SmoothPacer::trim()
{
    // The newest frame is never dropped: it is the one being filled, and
    // the one that alone may exceed the limit.
    auto it = m_frames.begin();
    while (m_queuedBytes > m_limit && m_frames.size() > 1 && it != m_frames.end() && std::next(it) != m_frames.end()) {
        if (it->started) {
            ++it;
            continue;
        }
        m_queuedBytes -= it->bytes;
        it = m_frames.erase(it);
    }
}

void SmoothPacer::loop()
{
    korvel::TimerResolutionScope const resolution(1);
    double tokens = kIdleBytes;
    Clock::time_point last = Clock::now();
    std::unique_lock lock(m_mutex);
    // A packet waits at the front (the front frame may be one still being
    // filled whose queued packets have all left).
    auto const waiting = [this] { return !m_frames.empty() && !m_frames.front().packets.empty(); };
    while (!m_stop) {
        if (!waiting()) {
            m_wake.wait(lock, [&] { return m_stop || waiting(); });
            // After an idle period the first 1500 bytes leave at once; a
            // packet that follows the last one closely (the packetizer hands
            // a frame over packet by packet) finds only what the rate gave
            // meanwhile, so a frame never leaves unpaced.
            Clock::time_point const woken = Clock::now();
            tokens = std::min(kIdleBytes, tokens + std::chrono::duration<double>(woken - last).count() * m_rate);
            last = woken;
            continue;
        }
        Clock::time_point const now = Clock::now();
        tokens = std::min(m_bucket, tokens + std::chrono::duration<double>(now - last).count() * m_rate);
        while (waiting() && !m_stop) {
            if (tokens <= 0.0) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                lock.lock();
                break;
            }
            Frame& frame = m_frames.front();
            std::shared_ptr<rtc::OutgoingPacket> const packet = std::move(frame.packets.front());
            frame.packets.pop_front();
            frame.started = true;
            std::size_t const size = packet->size();
            frame.bytes -= size;
            m_queuedBytes -= size;
            // A frame still being filled stays at the front for its next
            // packets.
            if (frame.packets.empty() && frame.complete)
                m_frames.pop_front();
            lock.unlock();
            packet->send();
            lock.lock();
            tokens -= double(size);
        }
        last = now;
    }
}
