// One friend's paced video: the RTP packets of the friend's track, taken off
// the track by its outgoing-packet hook, leave through a token bucket on a
// thread of the pacer's own instead of in the burst the packetizer makes of
// each access unit.
//
// The bucket holds at most 4 ms of the rate plus 1500 bytes, so a friend's
// network sees bursts no larger than that; after an idle period the first
// 1500 bytes leave at once. The queue holds at most 150 ms of the rate: when
// more waits, the oldest whole frames that have not begun to leave are
// dropped (never part of a frame, which would leave it undecodable); a
// frame that alone is larger stays whole.
#pragma once

#include "rtc/rtc.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class SmoothPacer {
public:
    // Starts the sending thread.
    explicit SmoothPacer(double bytesPerSecond);
    // Stops and joins the thread; the packets still queued are dropped
    // unsent.
    ~SmoothPacer();
    SmoothPacer(SmoothPacer const&) = delete;
    SmoothPacer& operator=(SmoothPacer const&) = delete;

    // The pacing rate of a friend of `tier` asking for `pace`, with the
    // Link at `linkKbps`, in bytes per second: pace times the tier's rate
    // at up to 60 fps (1081: the link rate, at least 15000 kbit/s; 1082:
    // 6000; 720 to 1079: 5000; below 720: 2500; 1080: the link rate).
    static double rateFor(int tier, int linkKbps, double pace);

    // The hook of the friend's video track: queues one packet, on the
    // track's streaming thread; never blocks on sending.
    void outgoing(std::shared_ptr<rtc::OutgoingPacket> packet);

    double rate() const { return m_rate; }

private:
    friend class SmoothPacerInspector;

    // The packets of one access unit (one RTP timestamp), oldest first.
    struct Frame {
        std::uint32_t timestamp = 0;
        std::deque<std::shared_ptr<rtc::OutgoingPacket>> packets;
        std::size_t bytes = 0;
        // Its first packet has left: it is no longer dropped.
        bool started = false;
        // Its last packet (the marker) has been queued.
        bool complete = false;
    };

    void loop();
    // Drops the oldest droppable frames while more than 150 ms wait; the
    // caller holds `m_mutex`.
    void trim();

    double const m_rate;
    double const m_bucket;
    std::size_t const m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Frame> m_frames;
    std::size_t m_queuedBytes = 0;
    bool m_stop = false;
    std::thread m_thread;
};
