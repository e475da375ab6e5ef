// MicBlockPacer on a made-up clock: sources that deliver two seconds at a
// time, 40 ms at a time, a little fast or slow, and one that was held up.
#include "inputs/micblockpacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Drives a pacer as the microphone's delivery thread does, a millisecond at
// a time, and notes when every block went and which one it was.
struct PacedSource {
    MicBlockPacer pacer;
    std::int64_t now = 0;
    int sent = 0; // blocks pushed, numbered from 0 in their first sample
    std::vector<std::int64_t> times;
    std::vector<int> order;
    std::vector<short> dropped; // the blocks the pacer let go of
    int mostQueued = 0;

    void push(int blocks)
    {
        std::vector<short> data(std::size_t(blocks) * MicBlockPacer::kBlockValues, 0);
        for (int i = 0; i < blocks; ++i)
            data[std::size_t(i) * MicBlockPacer::kBlockValues] = short(sent++ % 30000);
        pacer.push(data.data(), blocks, now, &dropped);
        mostQueued = std::max(mostQueued, pacer.queued());
        release();
    }
    void release()
    {
        MicBlockPacer::Block b;
        while (pacer.pop(now, &b)) {
            times.push_back(now);
            order.push_back(b[0]);
        }
    }
    void runTo(std::int64_t us)
    {
        while (now < us) {
            now = std::min(us, now + 1000);
            release();
        }
    }
    // Pieces of four blocks every 40 ms from `from` up to `to`.
    void inStep(std::int64_t from, std::int64_t to)
    {
        for (std::int64_t t = from; t < to; t += 40000) {
            runTo(t);
            push(4);
        }
    }
    // The numbers of the dropped blocks.
    std::vector<int> droppedOrder() const
    {
        std::vector<int> out;
        for (std::size_t i = 0; i < dropped.size(); i += MicBlockPacer::kBlockValues)
            out.push_back(dropped[i]);
        return out;
    }
    // The longest time between two blocks that went, from block `from` on.
    std::int64_t longestGap(std::size_t from = 1) const
    {
        std::int64_t gap = 0;
        for (std::size_t i = std::max<std::size_t>(from, 1); i < times.size(); ++i)
            gap = std::max(gap, times[i] - times[i - 1]);
        return gap;
    }
};

} // namespace

TEST(MicPacer, TwoSecondsAtATimeGoOneBlockEveryTenMilliseconds)
{
    // The sound server's sine source: 200 blocks every 2 s, read up to
    // 20 ms after they were posted.
    PacedSource s;
    for (int piece = 0; piece < 10; ++piece) {
        s.runTo(std::int64_t(piece) * 2000000 + (piece % 3) * 9000);
        s.push(200);
        EXPECT_LE(s.pacer.queued(), 200) << piece; // the last piece went before this one came
    }
    s.runTo(22000000);
    ASSERT_EQ(s.times.size(), 2000u);
    for (std::size_t i = 0; i < s.order.size(); ++i)
        ASSERT_EQ(s.order[i], int(i));
    // One every 10 ms from the first piece's arrival on, with no gap of
    // more than the reading's lateness.
    EXPECT_EQ(s.times[0], 0);
    EXPECT_EQ(s.times[3], 30000);
    EXPECT_LE(s.longestGap(), 10000 + 18000);
    // In two seconds, two seconds of sound.
    EXPECT_NEAR(double(s.times[1999] - s.times[200]), 18.0e6 - 10000, 30000);
    EXPECT_EQ(s.pacer.dropped(), 0);
    EXPECT_EQ(s.pacer.spacingUs(), MicBlockPacer::kSpacingUs);
}

TEST(MicPacer, FortyMillisecondsAtATimeGoStraightThrough)
{
    PacedSource s;
    for (int piece = 0; piece < 100; ++piece) {
        s.runTo(std::int64_t(piece) * 40000);
        std::size_t const before = s.times.size();
        s.push(4);
        ASSERT_EQ(s.times.size(), before + 4) << piece;
    }
    EXPECT_EQ(s.pacer.queued(), 0);
    EXPECT_EQ(s.pacer.dropped(), 0);
}

TEST(MicPacer, ClocksALittleOffStayInStep)
{
    // 0.25 % fast and 0.25 % slow, 40 ms pieces, for a minute.
    for (std::int64_t period : {39900, 40100}) {
        PacedSource s;
        for (int piece = 0; piece < 1500; ++piece) {
            s.runTo(std::int64_t(piece) * period);
            s.push(4);
        }
        EXPECT_LE(s.mostQueued, 8) << period;
        EXPECT_EQ(s.pacer.dropped(), 0) << period;
        EXPECT_EQ(int(s.times.size()) + s.pacer.queued(), 6000) << period;
    }
}

TEST(MicPacer, SoundHeldUpIsDroppedAndWhatFollowsIsInStep)
{
    // Two seconds in step, then held up for half a second, the held-up
    // sound at once, then in step again.
    PacedSource s;
    s.inStep(0, 2000000);
    s.runTo(2500000);
    s.push(50);
    s.inStep(2540000, 8000000);
    EXPECT_GE(s.pacer.dropped(), 40);
    EXPECT_LE(s.pacer.dropped(), 50);
    // In step again, but for what is kept: the last piece waits behind it.
    EXPECT_LE(s.pacer.queued(), MicBlockPacer::kKeptBlocks + 4);
    for (std::size_t i = 1; i < s.order.size(); ++i)
        ASSERT_GT(s.order[i], s.order[i - 1]);
    // The dropped blocks are handed back whole, the oldest of those queued:
    // with those that went (or wait) they are every block once.
    ASSERT_EQ(s.dropped.size(), std::size_t(s.pacer.dropped()) * MicBlockPacer::kBlockValues);
    std::vector<int> all = s.order;
    std::vector<int> const lost = s.droppedOrder();
    all.insert(all.end(), lost.begin(), lost.end());
    std::sort(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], int(i));
    EXPECT_EQ(int(all.size()) + s.pacer.queued(), s.sent);
    for (std::size_t i = 1; i < lost.size(); ++i)
        ASSERT_EQ(lost[i], lost[i - 1] + 1);

    // A moment's hold-up is caught up by going a little faster, not dropped.
    PacedSource brief;
    brief.inStep(0, 2000000);
    brief.runTo(2080000);
    brief.push(12);
    brief.inStep(2120000, 40000000);
    EXPECT_EQ(brief.pacer.dropped(), 0);
    EXPECT_LE(brief.pacer.queued(), 4);
}

TEST(MicPacer, KeepsTenSecondsAtMostAndClearForgets)
{
    PacedSource s;
    s.push(1500);
    EXPECT_EQ(s.pacer.queued() + int(s.times.size()), 1000);
    EXPECT_EQ(s.pacer.dropped(), 500);
    EXPECT_EQ(s.order.front(), 500); // the oldest went
    std::vector<int> const lost = s.droppedOrder();
    ASSERT_EQ(lost.size(), 500u);
    EXPECT_EQ(lost.front(), 0);
    EXPECT_EQ(lost.back(), 499);
    s.pacer.clear();
    EXPECT_EQ(s.pacer.queued(), 0);
    EXPECT_EQ(s.pacer.dueUs(), -1);
    EXPECT_EQ(s.pacer.dropped(), 0);
    // After a clear a piece goes from its arrival on.
    s.runTo(5000000);
    std::size_t const before = s.times.size();
    s.push(8);
    EXPECT_EQ(s.times.size(), before + 1);
    EXPECT_EQ(s.pacer.dueUs(), 5000000 + 10000);
}
