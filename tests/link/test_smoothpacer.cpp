// The pacer of a friend's video: its rates per tier, its queue's limit by
// whole frames, the bursts its bucket lets through, the first packet after a
// pause, and its end with packets waiting. The packets are the test's: each
// notes when the pacer sent it on.
#include "link/smoothpacer.h"
#include "link/smoothpacer_inspector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What left the pacer, in order.
struct SentLog {
    struct Entry {
        Clock::time_point at;
        std::uint32_t timestamp;
        std::size_t size;
        int index; // the packet's position in its frame
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> sent;

    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return sent.size();
    }
    bool waitForCount(std::size_t n, int ms)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return sent.size() >= n; });
    }
    std::vector<Entry> copy()
    {
        std::lock_guard lock(mutex);
        return sent;
    }
};

class TestPacket : public rtc::OutgoingPacket {
public:
    TestPacket(std::shared_ptr<SentLog> log, std::uint32_t timestamp, std::size_t size, bool marker, int index)
        : m_log(std::move(log)), m_bytes(size, 0x5a), m_timestamp(timestamp), m_marker(marker), m_index(index)
    {
    }
    std::uint8_t const* data() const override { return m_bytes.data(); }
    std::size_t size() const override { return m_bytes.size(); }
    std::uint32_t timestamp() const override { return m_timestamp; }
    bool marker() const override { return m_marker; }
    bool send() override
    {
        if (m_sent)
            return false;
        m_sent = true;
        {
            std::lock_guard lock(m_log->mutex);
            m_log->sent.push_back({Clock::now(), m_timestamp, m_bytes.size(), m_index});
        }
        m_log->changed.notify_all();
        return true;
    }

private:
    std::shared_ptr<SentLog> m_log;
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_timestamp;
    bool m_marker;
    int m_index;
    bool m_sent = false;
};

// One access unit as the packetizer hands it over: `packets` packets of
// `size` bytes, the last with the marker.
void handFrame(SmoothPacer& pacer, std::shared_ptr<SentLog> const& log, std::uint32_t timestamp, int packets,
               std::size_t size = 1200)
{
    for (int i = 0; i < packets; ++i)
        pacer.outgoing(std::make_shared<TestPacket>(log, timestamp, size, i == packets - 1, i));
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

TEST(SmoothPacer, RatesOfTheTiers)
{
    struct Case {
        int tier;
        int linkKbps;
        double pace;
        double bytesPerSecond;
    };
    std::vector<Case> const cases {
        {720, 8000, 1.0, 625000.0},         {720, 8000, 1.5, 937500.0},  {1079, 8000, 1.0, 625000.0},
        {719, 8000, 1.0, 312500.0},         {480, 8000, 2.0, 625000.0},  {1081, 8000, 1.5, 2812500.0},
        {1081, 20000, 1.0, 2500000.0},      {1082, 8000, 1.0, 750000.0}, {1080, 8000, 1.0, 1000000.0},
        {1080, 12000, 0.5, 750000.0},
    };
    for (Case const& c : cases)
        EXPECT_DOUBLE_EQ(SmoothPacer::rateFor(c.tier, c.linkKbps, c.pace), c.bytesPerSecond)
            << c.tier << " at " << c.linkKbps << " pace " << c.pace;

    SmoothPacer pacer(SmoothPacer::rateFor(720, 8000, 1.0));
    SmoothPacerInspector const in(pacer);
    EXPECT_DOUBLE_EQ(pacer.rate(), 625000.0);
    EXPECT_DOUBLE_EQ(in.bucketBytes(), 4000.0);
    EXPECT_EQ(in.queueLimit(), 93750u);
}

TEST(SmoothPacer, AnOverfullQueueDropsWholeFramesOldestFirstAndPacesTheRest)
{
    auto const log = std::make_shared<SentLog>();
    SmoothPacer pacer(625000.0);
    SmoothPacerInspector const in(pacer);
    // 120,000 bytes at once: ten frames of ten 1200-byte packets.
    Clock::time_point const start = Clock::now();
    for (std::uint32_t f = 0; f < 10; ++f) {
        handFrame(pacer, log, 3000 * (f + 1), 10);
        EXPECT_LE(in.queuedBytes(), 93750u) << "after frame " << f;
    }
    // Done once nothing waits and whole frames have left.
    auto done = [&] { return in.queuedBytes() == 0 && log->count() > 0 && log->count() % 10 == 0; };
    while (!done())
        ASSERT_TRUE(log->waitForCount(log->count() + 1, 5000)) << "stalled at " << log->count();
    std::map<std::uint32_t, std::set<int>> frames;
    for (SentLog::Entry const& e : log->copy())
        frames[e.timestamp].insert(e.index);
    std::vector<SentLog::Entry> const sent = log->copy();
    for (auto const& [ts, packets] : frames)
        EXPECT_EQ(packets.size(), 10u) << "frame " << ts / 3000 << " cut";
    // At most three frames had to go (120,000 - 3 x 12,000 < 93,750), the
    // oldest that had not begun to leave: the last six all left.
    EXPECT_GE(frames.size(), 7u);
    for (std::uint32_t f = 10 - 6; f < 10; ++f)
        EXPECT_TRUE(frames.count(3000 * (f + 1))) << "frame " << f << " dropped";
    // In order.
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_GE(sent[i].timestamp, sent[i - 1].timestamp);

    // Paced: what left could not leave faster than the rate allows beyond
    // the first bucket, and about 150 ms of it was queued.
    double const bytes = double(sent.size()) * 1200.0;
    double const took = seconds(sent.back().at - start);
    EXPECT_GE(took, (bytes - 4000.0 - 1200.0) / 625000.0);
    EXPECT_LT(took, 1.0);
}

TEST(SmoothPacer, BurstsStayWithinTheBucket)
{
    auto const log = std::make_shared<SentLog>();
    double const rate = 625000.0;
    SmoothPacer pacer(rate);
    // Thirty frames of 12,000 bytes at once: the pacer keeps 150 ms of
    // them and is busy sending for that long.
    for (std::uint32_t f = 0; f < 30; ++f)
        handFrame(pacer, log, 900 * (f + 1), 10);
    ASSERT_TRUE(log->waitForCount(70, 5000));
    std::vector<SentLog::Entry> const sent = log->copy();
    // In any 10 ms window no more than 10 ms of the rate, the bucket and a
    // packet on the send already decided.
    double const window = 0.010;
    double worst = 0.0;
    std::size_t j = 0;
    double bytes = 0.0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        bytes += double(sent[i].size);
        while (seconds(sent[i].at - sent[j].at) > window) {
            bytes -= double(sent[j].size);
            ++j;
        }
        worst = std::max(worst, bytes);
    }
    EXPECT_LE(worst, rate * window + 4000.0 + 1200.0);
    // It sent at the rate meanwhile, not in bursts of whole frames.
    double const span = seconds(sent.back().at - sent.front().at);
    EXPECT_GE(span, (double(sent.size()) * 1200.0 - 4000.0 - 1200.0) / rate);
}

TEST(SmoothPacer, APacketAfterAPauseLeavesAtOnceAndTheNextPaysTheDebt)
{
    auto const log = std::make_shared<SentLog>();
    // 5,000 bytes per second: a 1400-byte packet is 280 ms of the rate.
    SmoothPacer pacer(5000.0);
    auto handAndWait = [&](std::uint32_t n) {
        Clock::time_point const handed = Clock::now();
        handFrame(pacer, log, n, 1, 1400);
        EXPECT_TRUE(log->waitForCount(n, 5000));
        return seconds(log->copy().at(n - 1).at - handed);
    };
    // The first 1500 bytes after the pause: the first packet leaves at
    // once, and so does the second on the 100 bytes left; the third waits
    // until the debt of 1300 bytes (260 ms) is paid.
    EXPECT_LT(handAndWait(1), 0.1);
    EXPECT_LT(handAndWait(2), 0.1);
    EXPECT_GE(handAndWait(3), 0.2);
}

TEST(SmoothPacer, DestroyedWithPacketsWaitingReturnsPromptlyAndSendsNone)
{
    auto const log = std::make_shared<SentLog>();
    auto pacer = std::make_unique<SmoothPacer>(5000.0);
    // Two leave on the bucket; the third waits 260 ms for the debt.
    for (std::uint32_t n = 1; n <= 2; ++n) {
        handFrame(*pacer, log, n, 1, 1400);
        ASSERT_TRUE(log->waitForCount(n, 5000));
    }
    handFrame(*pacer, log, 3, 1, 1400);
    Clock::time_point const before = Clock::now();
    pacer.reset();
    EXPECT_LT(seconds(Clock::now() - before), 0.1);
    EXPECT_EQ(log->count(), 2u);
}

TEST(SmoothPacer, AFrameLargerThanTheQueueStaysWhole)
{
    auto const log = std::make_shared<SentLog>();
    // 150 ms of 100,000 bytes/s is 15,000 bytes; a key frame of 24,000.
    SmoothPacer pacer(100000.0);
    handFrame(pacer, log, 1, 20);
    ASSERT_TRUE(log->waitForCount(20, 5000));
    std::vector<SentLog::Entry> const sent = log->copy();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(sent[std::size_t(i)].index, i);
}
