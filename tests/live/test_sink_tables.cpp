// A destination output without network, in test time: the error rules and
// phrases, the queue limits and cuts, the status line's rate, and the
// writer's back-off, quick closes and giving up with the connection replaced.
#include "live/dasminlive_inspector.h"
#include "live/dasminlive_sink.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using DasminLiveInternal::fatalOpenError;
using DasminLiveInternal::netErr;
using DasminLiveInternal::Sink;
using DasminLiveInternal::SinkClock;
using DasminLiveInternal::SinkInspector;

namespace {

// Time moves only when the writer waits; random numbers come from a list.
class TestClock final : public SinkClock {
public:
    qint64 nowUs() override { return now.load(); }
    quint32 random() override
    {
        std::lock_guard<std::mutex> l(lock);
        quint32 const r = randoms.empty() ? 0 : randoms.front();
        if (!randoms.empty())
            randoms.pop_front();
        return r;
    }
    void wait(std::condition_variable&, std::unique_lock<std::mutex>& held, qint64 us) override
    {
        {
            std::lock_guard<std::mutex> l(lock);
            waits.push_back(us);
        }
        now += us;
        if (onWait)
            onWait();
        // Let the test's thread at the sink's lock between waits.
        held.unlock();
        std::this_thread::yield();
        held.lock();
    }
    std::atomic<qint64> now {1'000'000};
    std::mutex lock;
    std::deque<quint32> randoms;
    std::vector<qint64> waits;
    std::function<void()> onWait;
};

struct TestLayout {
    TestLayout()
    {
        layout.count = 2;
        layout.streams[0].codecpar = avcodec_parameters_alloc();
        layout.streams[0].codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        layout.streams[0].codecpar->codec_id = AV_CODEC_ID_H264;
        layout.streams[0].isVideo = true;
        layout.streams[0].timeBase = {1, 1000};
        layout.streams[1].codecpar = avcodec_parameters_alloc();
        layout.streams[1].codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        layout.streams[1].codecpar->codec_id = AV_CODEC_ID_AAC;
        layout.streams[1].timeBase = {1, 48000};
    }
    ~TestLayout()
    {
        avcodec_parameters_free(&layout.streams[0].codecpar);
        avcodec_parameters_free(&layout.streams[1].codecpar);
    }
    DasminEncodedLayout layout;
};

// A video packet at `ms` or an audio packet at `ms` (1024 samples).
void feed(Sink& sink, bool video, qint64 ms, bool key = false, int size = 1000)
{
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, size);
    p->stream_index = video ? 0 : 1;
    p->pts = p->dts = video ? ms : ms * 48;
    p->duration = video ? 16 : 1024;
    if (key)
        p->flags |= AV_PKT_FLAG_KEY;
    sink.write(p);
    av_packet_free(&p);
}

// Waits (in real time, at most 10 s) for the writer to give up.
bool waitFailed(Sink& sink)
{
    QDeadlineTimer const deadline(10000);
    while (!sink.snapshot().failed && !deadline.hasExpired())
        std::this_thread::yield();
    return sink.snapshot().failed;
}

std::shared_ptr<Sink> makeSink(const DasminEncodedLayout& layout, std::shared_ptr<SinkClock> clock)
{
    return std::make_shared<Sink>("d", "Kick", "rtmp://h:1", QByteArray("rtmp://h:1/app/secret"), layout,
                                  std::move(clock));
}

} // namespace

TEST(LiveSinkRules, FatalOpenErrors)
{
    struct Case {
        int code;
        const char* text;  // null: not fatal
    } const cases[] = {
        {AVERROR_UNKNOWN, "The server rejected the stream — check the stream key."},
        {AVERROR(EPERM), "The server rejected the stream — check the stream key."},
        {AVERROR(EACCES), "The server rejected the stream — check the stream key."},
        {AVERROR_HTTP_UNAUTHORIZED, "The server rejected the stream — check the stream key."},
        {AVERROR_HTTP_FORBIDDEN, "The server rejected the stream — check the stream key."},
        {AVERROR_HTTP_NOT_FOUND, "The server address was not found — check the server URL."},
        {AVERROR_PROTOCOL_NOT_FOUND, "Invalid server address (Protocol not found)."},
        {AVERROR(EINVAL), "Invalid server address (Invalid argument)."},
        {AVERROR_MUXER_NOT_FOUND, "Invalid server address (Muxer not found)."},
        {AVERROR(ECONNREFUSED), nullptr},
        {AVERROR(EIO), nullptr},
        {AVERROR_EOF, nullptr},
        {AVERROR_EXIT, nullptr},
        {AVERROR(ENOMEM), nullptr},
    };
    for (const Case& c : cases) {
        QString text = "kept";
        EXPECT_EQ(fatalOpenError(c.code, &text), c.text != nullptr) << c.code;
        EXPECT_EQ(text, c.text ? QString::fromUtf8(c.text) : QString("kept")) << c.code;
    }
}

TEST(LiveSinkRules, NetworkPhrases)
{
    struct Case {
        int code;
        bool tls;
        const char* phrase;
    } const cases[] = {
        {AVERROR_EXIT, false, "timed out"},
        {AVERROR_EOF, false, "closed by the server"},
        {AVERROR(EPIPE), false, "closed by the server"},
        {AVERROR(EIO), false, "network error or unknown host"},
        {AVERROR(EIO), true, "network error, unknown host or untrusted certificate"},
        {AVERROR(EHOSTUNREACH), false, "network unreachable"},
        {AVERROR(ENETUNREACH), false, "network unreachable"},
        {AVERROR(ECONNREFUSED), false, "connection refused"},
        {AVERROR(ETIMEDOUT), false, "timed out"},
        {AVERROR(ECONNRESET), false, "closed by the server"},
        {AVERROR(ENOMEM), false, "Cannot allocate memory"},
        {AVERROR_INVALIDDATA, false, "Invalid data found when processing input"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(netErr(c.code, c.tls), QString::fromUtf8(c.phrase)) << c.code;
}

TEST(LiveSinkQueue, OverFourSecondsWithOneKeyFrameEmptiesTheQueue)
{
    TestLayout l;
    auto sink = makeSink(l.layout, std::make_shared<TestClock>());
    SinkInspector look(*sink);
    feed(*sink, false, 0);  // held until the first key frame, then released
    feed(*sink, true, 0, true);
    for (qint64 ms = 16; ms <= 4000; ms += 16) {
        feed(*sink, true, ms);
        feed(*sink, false, ms);
    }
    EXPECT_EQ(look.queue().size(), 2u + 2u * 250u);
    feed(*sink, true, 4016);
    EXPECT_TRUE(look.queue().empty());
    EXPECT_TRUE(look.needKey());
    EXPECT_EQ(look.queuedBytes(), 0);
    EXPECT_EQ(sink->gopsSkipped, 0u);
    EXPECT_EQ(sink->packetsDropped, 0u);
}

TEST(LiveSinkQueue, ACutKeepsTheAudioOfTheNextGroup)
{
    for (bool live : {false, true}) {
        SCOPED_TRACE(live);
        TestLayout l;
        auto sink = makeSink(l.layout, std::make_shared<TestClock>());
        SinkInspector look(*sink);
        if (live)
            look.setState(2);
        // Audio runs 150 ms ahead of the video in the queue; key frames at 0,
        // 2000 and 4000 ms.
        for (qint64 ms = 0; ms <= 4000; ms += 100) {
            feed(*sink, true, ms, ms % 2000 == 0);
            feed(*sink, false, ms + 150);
            feed(*sink, false, ms + 200);
        }
        auto const q = look.queue();
        ASSERT_FALSE(q.empty());
        size_t key = 0;
        while (key < q.size() && !q[key].keyFrame)
            ++key;
        ASSERT_LT(key, q.size());
        EXPECT_EQ(q[key].ptsUs, 2'000'000);
        ASSERT_GT(key, 0u);
        for (size_t i = 0; i < key; ++i) {
            EXPECT_FALSE(q[i].video);
            EXPECT_GE(q[i].ptsUs, 2'000'000);
            if (i > 0) {
                EXPECT_GT(q[i].ptsUs, q[i - 1].ptsUs);
            }
        }
        EXPECT_EQ(q[0].ptsUs, 2'000'000);  // the 1800 + 200 ms packet
        qint64 bytes = 0;
        for (size_t i = 0; i < q.size(); ++i)
            bytes += 1000;
        EXPECT_EQ(look.queuedBytes(), bytes);
        EXPECT_EQ(sink->gopsSkipped, live ? 1u : 0u);
        // 20 video packets and the 19 + 18 audio packets before 2000 ms.
        EXPECT_EQ(sink->packetsDropped, live ? 20u + 37u : 0u);
        if (live) {
            Sink::Snapshot const s = sink->snapshot();
            EXPECT_EQ(s.status, 2);
            EXPECT_EQ(s.text, QString::fromUtf8("Live · 0.0 Mbps · skipped 2 s (slow upload)"));
        }
    }
}

TEST(LiveSinkQueue, SixtyFourMebibytesTrimToo)
{
    TestLayout l;
    auto sink = makeSink(l.layout, std::make_shared<TestClock>());
    SinkInspector look(*sink);
    look.setState(2);
    // Three groups of 30 MB within one second.
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < 3; ++i)
            feed(*sink, true, g * 300 + i * 100, i == 0, 10'000'000);
    EXPECT_LE(look.queuedBytes(), 64 * 1024 * 1024);
    ASSERT_FALSE(look.queue().empty());
    EXPECT_TRUE(look.queue().front().keyFrame);
    EXPECT_EQ(look.queue().front().ptsUs, 300'000);
    EXPECT_EQ(sink->gopsSkipped, 1u);
    EXPECT_EQ(sink->packetsDropped, 3u);
}

TEST(LiveSinkStatus, RateIsSmoothedAndResetWhenLeavingLive)
{
    TestLayout l;
    auto clock = std::make_shared<TestClock>();
    auto sink = makeSink(l.layout, clock);
    SinkInspector look(*sink);
    EXPECT_EQ(sink->snapshot().text, QString::fromUtf8("Connecting to rtmp://h:1…"));
    look.setState(2);
    sink->bytesSent = 1'000'000;
    EXPECT_EQ(sink->snapshot().text, QString::fromUtf8("Live · 0.0 Mbps"));  // first poll of live
    clock->now += 1'000'000;
    sink->bytesSent = 2'000'000;
    EXPECT_EQ(sink->snapshot().text, QString::fromUtf8("Live · 8.0 Mbps"));
    sink->bytesSent = 3'000'000;
    EXPECT_EQ(sink->snapshot().text, QString::fromUtf8("Live · 8.0 Mbps"));  // the same microsecond
    // That poll still took the byte count: no bytes since, 0.6 × 8 + 0.4 × 0.
    clock->now += 1'000'000;
    EXPECT_EQ(sink->snapshot().text, QString::fromUtf8("Live · 4.8 Mbps"));
    clock->now += 1'000'000;
    EXPECT_EQ(sink->snapshot().text, QString::fromUtf8("Live · 2.9 Mbps"));
    look.setState(3);
    EXPECT_EQ(sink->snapshot().status, 3);
    look.setState(2);
    clock->now += 1'000'000;
    sink->bytesSent = 3'500'000;
    EXPECT_EQ(sink->snapshot().text, QString::fromUtf8("Live · 4.0 Mbps"));  // unsmoothed after the reset
}

namespace {

// The writer with its connection replaced by a script: one answer per open,
// and for a good open the milliseconds its one write takes and the answer.
struct Scripted {
    struct Step {
        int open;
        qint64 writeMs = 0;
        int write = 0;
    };
    explicit Scripted(std::vector<Step> steps, std::deque<quint32> randoms = {})
        : steps(std::move(steps)), clock(std::make_shared<TestClock>())
    {
        clock->randoms = std::move(randoms);
        sink = makeSink(layout.layout, clock);
        clock->onWait = [this] {
            QString const text = SinkInspector(*sink).statusText();
            if (texts.empty() || texts.back() != text)
                texts.push_back(text);
        };
        SinkInspector(*sink).replaceConnection(
            [this](Sink& s, QString* error) {
                opens.push_back(clock->nowUs());
                if (next >= this->steps.size()) {
                    s.requestStop();
                    return AVERROR_EXIT;
                }
                int const code = this->steps[next].open;
                *error = code == AVERROR(ECONNREFUSED) ? QString("Couldn't connect to rtmp://h:1 (connection refused).")
                                                       : QString("Couldn't connect to rtmp://h:1 (%1).").arg(netErr(code));
                if (code == 0)
                    feed(s, true, qint64(next) * 100000, true);
                else
                    ++next;  // no write follows a failed open
                return code;
            },
            [this](Sink&, AVPacket*) {
                Step const& step = this->steps[next++];
                clock->now += step.writeMs * 1000;
                drops.push_back(clock->nowUs());
                return step.write;
            });
    }
    void run()
    {
        sink->start();
        sink->join();
    }
    TestLayout layout;
    std::vector<Step> steps;
    size_t next = 0;
    std::shared_ptr<TestClock> clock;
    std::shared_ptr<Sink> sink;
    std::vector<qint64> opens, drops;
    std::vector<QString> texts;  // the status lines seen while waiting, in order
};

} // namespace

TEST(LiveSinkWriter, BackOffDoublesUpToThirtySeconds)
{
    std::vector<Scripted::Step> steps(8, {AVERROR(ECONNREFUSED)});
    // Half of the jitter's range: 10 % of each base delay.
    Scripted s(steps, std::deque<quint32>(8, 0x80000000u));
    s.run();
    ASSERT_EQ(s.opens.size(), 9u);
    qint64 const base[] = {1, 2, 4, 8, 16, 30, 30, 30};
    for (size_t i = 0; i < 8; ++i) {
        qint64 const expected = base[i] * 1'100'000;
        qint64 const waited = s.opens[i + 1] - s.opens[i];
        EXPECT_GE(waited, expected) << i;
        EXPECT_LE(waited, expected + 1000) << i;
    }
    for (qint64 w : s.clock->waits)
        EXPECT_LE(w, 250'000);
    // The countdown in whole seconds, rounded up: 1.1 s shows 2, then 1.
    QString const error = QStringLiteral(" s — Couldn't connect to rtmp://h:1 (connection refused).");
    ASSERT_GE(s.texts.size(), 3u);
    EXPECT_EQ(s.texts[0], QStringLiteral("Reconnecting in 2") + error);
    EXPECT_EQ(s.texts[1], QStringLiteral("Reconnecting in 1") + error);
    EXPECT_NE(std::find(s.texts.begin(), s.texts.end(), QStringLiteral("Reconnecting in 33") + error), s.texts.end());
    for (const QString& t : s.texts)
        EXPECT_TRUE(t.startsWith(QStringLiteral("Reconnecting in ")) && t.endsWith(error)) << t.toStdString();
    EXPECT_EQ(s.sink->reconnects, 8);
    Sink::Snapshot const end = s.sink->snapshot();
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.text, QString());
}

TEST(LiveSinkWriter, JitterStaysWithinTwentyPercent)
{
    for (quint32 r : {0u, 0xffffffffu}) {
        std::vector<Scripted::Step> steps(1, {AVERROR(ECONNREFUSED)});
        Scripted s(steps, {r});
        s.run();
        ASSERT_EQ(s.opens.size(), 2u);
        qint64 const waited = s.opens[1] - s.opens[0];
        qint64 const expected = r == 0 ? 1'000'000 : 1'199'000;
        EXPECT_GE(waited, expected) << r;
        EXPECT_LE(waited, expected + 1000) << r;
    }
}

TEST(LiveSinkWriter, QuickClosesCountAcrossOtherFailures)
{
    // Closed, refused, timed out, reset, refused, closed: the third close
    // gives up, with no back-off after it.
    int const codes[] = {AVERROR_EOF, AVERROR(ECONNREFUSED), AVERROR_EXIT, AVERROR(ECONNRESET),
                         AVERROR(ECONNREFUSED), AVERROR(EPIPE), AVERROR(ECONNREFUSED)};
    Scripted s(std::vector<Scripted::Step> {});
    size_t n = 0;
    SinkInspector(*s.sink).replaceConnection(
        [&](Sink& sink, QString* error) {
            s.opens.push_back(s.clock->nowUs());
            if (n >= std::size(codes)) {
                sink.requestStop();
                return AVERROR_EXIT;
            }
            *error = "failed";
            return codes[n++];
        },
        nullptr);
    s.sink->start();
    ASSERT_TRUE(waitFailed(*s.sink));
    Sink::Snapshot const gaveUp = s.sink->snapshot();
    EXPECT_EQ(gaveUp.status, 4);
    EXPECT_EQ(gaveUp.text,
              QString::fromUtf8("The server keeps closing the connection — check the stream key and server."));
    EXPECT_EQ(s.opens.size(), 6u);
    EXPECT_EQ(s.sink->reconnects, 5);
    s.sink->requestStop();
    s.sink->join();
    EXPECT_EQ(s.sink->snapshot().status, 0);
    EXPECT_EQ(s.sink->snapshot().text, QString());
}

TEST(LiveSinkWriter, DropsAfterAGoodPeriodRetryAfterOneSecond)
{
    // Two drops after 6 s, one after 2 s, then two more after 6 s: only
    // short ones count, and a long one resets the count and the back-off.
    Scripted s({{0, 6000, AVERROR(EPIPE)},
                {0, 6000, AVERROR(EPIPE)},
                {0, 2000, AVERROR_EXIT},
                {0, 6000, AVERROR(ECONNRESET)},
                {0, 2000, AVERROR(EPIPE)},
                {0, 2000, AVERROR(EPIPE)},
                {0, 6000, AVERROR(EPIPE)}},
               std::deque<quint32>(10, 0xffffffffu));
    s.run();
    ASSERT_EQ(s.opens.size(), 8u);
    ASSERT_EQ(s.drops.size(), 7u);
    // Base delays: 1 s after a long connection; after the short one the
    // attempt count (1 since the reset) doubles it.
    qint64 const base[] = {1, 1, 2, 1, 2, 4, 1};
    for (size_t i = 0; i < 7; ++i) {
        // floor(base × 200 × r / 2^32) ms of jitter with r = 2^32 - 1.
        qint64 const expected = base[i] * 1'000'000 + (base[i] * 200 - 1) * 1000;
        qint64 const waited = s.opens[i + 1] - s.drops[i];
        EXPECT_GE(waited, expected) << i;
        EXPECT_LE(waited, expected + 1000) << i;
    }
    EXPECT_FALSE(s.sink->snapshot().failed);
}

TEST(LiveSinkWriter, ThreeShortConnectionsGiveUp)
{
    Scripted s({{0, 1000, AVERROR(EPIPE)}, {0, 1000, AVERROR(EPIPE)}, {0, 4999, AVERROR(EPIPE)}});
    s.sink->start();
    ASSERT_TRUE(waitFailed(*s.sink));
    EXPECT_EQ(s.sink->snapshot().status, 4);
    EXPECT_EQ(s.opens.size(), 3u);
    // Packets offered after giving up are ignored.
    feed(*s.sink, true, 10000, true);
    EXPECT_TRUE(SinkInspector(*s.sink).queue().empty());
    s.sink->requestStop();
    s.sink->join();
    EXPECT_EQ(s.sink->snapshot().status, 0);
}

TEST(LiveSinkWriter, FatalErrorsGiveUpAtOnce)
{
    for (int code : {AVERROR(EACCES), AVERROR(EPERM), AVERROR_HTTP_UNAUTHORIZED, AVERROR_HTTP_FORBIDDEN}) {
        Scripted s(std::vector<Scripted::Step> {{code}});
        s.sink->start();
        ASSERT_TRUE(waitFailed(*s.sink));
        Sink::Snapshot const snap = s.sink->snapshot();
        EXPECT_EQ(snap.status, 4) << code;
        EXPECT_EQ(snap.text, QString::fromUtf8("The server rejected the stream — check the stream key.")) << code;
        EXPECT_EQ(s.opens.size(), 1u) << code;
        EXPECT_EQ(s.sink->reconnects, 0) << code;
        s.sink->requestStop();
        s.sink->join();
    }
}
