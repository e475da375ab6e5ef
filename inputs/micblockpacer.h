// MicBlockPacer: hands the microphone's processed 10 ms blocks on at the
// pace of the sound itself.
//
// Some sources deliver their sound in large pieces: a source with a fixed
// latency of two seconds hands over two seconds at once, and a stream on it
// gets a fragment of that size whatever it asks for. Passed on as they
// come, every listener would get seconds of sound in one go and then
// nothing: the meter would show the microphone off between the pieces, and
// the recorder's clock follower would have to hold seconds of sound or
// throw them away. The pacer queues the blocks and releases one every 10 ms
// of the steady clock, from the moment the first of them arrived. A piece of
// at most four blocks may run up to 30 ms ahead: a source that delivers
// 40 ms at a time (the device buffer the microphone asks for) goes straight
// through.
//
// Its schedule follows the source. A piece that arrives when the queue ran
// empty continues it (what is due then goes at once), unless it comes more
// than 100 ms late: then the schedule starts again from its arrival. The
// queue of a source in step runs (nearly) empty now and then, just before
// the next piece arrives; the least it held over a while (a second, or one
// and a half times the longest piece a source delivered) tells how far the
// sound runs behind. While that is more than a block, blocks go 0.5 %
// faster (a source whose clock runs a little fast, or sound held up for a
// moment); when it is more than 100 ms, the oldest sound is dropped down to
// 20 ms (sound of a source or a program that was held up: it would keep
// everything after it late). The dropped blocks are handed back to the
// caller of push, for a listener that keeps every block rather than time.
//
// Plain data, no locking: the owner guards it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class MicBlockPacer {
public:
    static constexpr int kBlockFrames = 480;
    static constexpr int kBlockValues = kBlockFrames * 2; // interleaved stereo
    static constexpr std::int64_t kSpacingUs = 10000;
    static constexpr std::int64_t kFastSpacingUs = 9950;
    static constexpr std::int64_t kLeadUs = 30000;
    static constexpr int kLeadBlocks = 4;
    // How late a piece may come and still continue the schedule.
    static constexpr std::int64_t kResumeUs = 100000;
    // Queued sound that counts as held up, and how much of it is kept.
    static constexpr int kStaleBlocks = 10;
    static constexpr int kKeptBlocks = 2;
    // The most the queue holds (10 s); older blocks go first.
    static constexpr int kMaxBlocks = 1000;

    using Block = std::array<short, kBlockValues>;

    // `count` blocks of interleaved stereo samples arrived at `nowUs`. The
    // blocks this drops are appended to `dropped` when it is given.
    void push(short const* blocks, int count, std::int64_t nowUs, std::vector<short>* dropped = nullptr);
    // When the front block may go; -1 when nothing is queued.
    std::int64_t dueUs() const { return m_count == 0 ? -1 : m_ring[m_head].goUs; }
    // Moves the front block to `out` when it may go at `nowUs`.
    bool pop(std::int64_t nowUs, Block* out);
    void clear();

    int queued() const { return int(m_count); }
    // The i-th queued block from the front (i < queued()), left in the queue.
    Block const& queuedBlock(int i) const { return m_ring[(m_head + std::size_t(i)) % m_ring.size()].block; }
    // Blocks dropped as held up (or over the limit) since the last clear.
    std::int64_t dropped() const { return m_dropped; }
    std::int64_t spacingUs() const { return m_spacing; }

private:
    void dropOldest(int count);

    struct Entry {
        Block block;
        std::int64_t goUs; // when it may go
    };
    Entry& entry(std::size_t i) { return m_ring[(m_head + i) % m_ring.size()]; }
    // A free entry at the back (the ring grows when full, up to kMaxBlocks;
    // then the oldest block makes room).
    Entry& append();

    // The queue: a ring that keeps its room once grown, so the steady
    // state allocates nothing.
    std::vector<Entry> m_ring;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::int64_t m_due = 0; // when the next block pushed is due
    std::int64_t m_spacing = kSpacingUs;
    // The least the queue held since m_lowSince (-1: nothing arrived yet).
    int m_low = 0;
    std::int64_t m_lowSince = -1;
    // The most blocks that arrived at once.
    int m_longest = 0;
    std::int64_t m_dropped = 0;
    std::vector<short>* m_dropSink = nullptr; // during push
};
