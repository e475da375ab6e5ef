// The friends' voice store with packets made by libopus, no network: first
// packets, the gap and late rules of the RTP timestamps, playback and its
// buffer, forwarding, mute, speaking and the statistics lines, on a clock
// the test moves; and the store on the threads of a running Link.
#include "link/dasminlink_p.h"
#include "link/dasminlinkvoice.h"
#include "link/dasminlinkvoice_inspector.h"
#include "link/linksession.h"
#include "log_capture.h"
#include "voice_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using korvel::test::LogCapture;
using korvel::voicetest::ToneEncoder;

namespace {

struct Store {
    DasminLinkVoice voice;
    DasminLinkVoiceInspector inspector {&voice};
    qint64 now = 1'000'000;

    Store()
    {
        inspector.setClock([this] { return now; });
    }
    void push(QString const& peer, QByteArray const& packet, std::uint32_t ts)
    {
        voice.push(peer, reinterpret_cast<unsigned char const*>(packet.constData()), size_t(packet.size()), ts);
    }
    DasminLinkVoiceInspector::Figures figures(QString const& peer)
    {
        auto const f = inspector.figures(peer);
        EXPECT_TRUE(f.has_value()) << peer.toStdString();
        return f.value_or(DasminLinkVoiceInspector::Figures {});
    }
    // `count` 20 ms packets from `ts` on, 960 apart.
    std::uint32_t feed(QString const& peer, ToneEncoder& tone, int count, std::uint32_t ts = 0)
    {
        for (int i = 0; i < count; ++i, ts += 960)
            push(peer, tone.next(), ts);
        return ts;
    }
};

std::vector<short> mixed(Store& store, int frames, unsigned channels = 2, short fill = 0)
{
    std::vector<short> out(std::size_t(frames) * channels, fill);
    store.voice.mix(out.data(), (unsigned long long)frames, channels, 48000);
    return out;
}

int peakOf(std::vector<short> const& out, unsigned channels, unsigned channel)
{
    int peak = 0;
    for (std::size_t i = channel; i < out.size(); i += channels)
        peak = std::max(peak, std::abs(int(out[i])));
    return peak;
}

} // namespace

TEST(LinkVoiceStore, FirstPacketMuteAndRefusedPackets)
{
    LogCapture log;
    Store s;
    ToneEncoder tone(440, 0.3f);
    QString const line = QStringLiteral("friend A voice: first packet");

    s.feed("A", tone, 2);
    EXPECT_EQ(log.count(line), 1);
    EXPECT_EQ(s.figures("A").packets, 2);
    EXPECT_EQ(s.figures("A").buffered, 2u * 960 * 2);

    // After a mute the next packet is decoded without a gap check and
    // without the line.
    s.voice.setMuted("A", true);
    s.push("A", tone.next(), 1920);
    EXPECT_EQ(s.figures("A").packets, 2) << "a muted friend's packet counts nowhere";
    s.voice.setMuted("A", false);
    s.push("A", tone.next(), 960 * 50);
    EXPECT_EQ(s.figures("A").lost, 0);
    EXPECT_EQ(s.figures("A").buffered, 960u * 2);
    EXPECT_EQ(log.count(line), 1);

    // 0 and 1501 bytes, and no data: nothing, not even a state.
    QByteArray const big(1501, '\x01');
    s.push("B", QByteArray(), 0);
    s.push("B", big, 0);
    s.voice.push("B", nullptr, 10, 0);
    EXPECT_FALSE(s.inspector.figures("B").has_value());

    // A packet libopus refuses (code 3 with no frames) appends nothing but
    // counts, and its timestamp is taken.
    s.feed("C", tone, 1);
    QByteArray const refused("\x03\x00", 2);
    s.push("C", refused, 960);
    auto const c = s.figures("C");
    EXPECT_EQ(c.packets, 2);
    EXPECT_EQ(c.buffered, 960u * 2);
    EXPECT_EQ(c.lastTimestamp, 960u);
}

TEST(LinkVoiceStore, TimestampsDropLateAndConcealGaps)
{
    struct Case {
        char const* name;
        std::uint32_t first;
        std::uint32_t delta;
        int late, lost, plc, fec;
        std::uint64_t frames; // decoded by the second packet
    };
    Case const cases[] = {
        {"equal", 5000, 0, 1, 0, 0, 0, 0},
        {"earlier", 5000, std::uint32_t(-960), 1, 0, 0, 0, 0},
        {"next", 5000, 960, 0, 0, 0, 0, 960},
        {"n = 2", 5000, 2 * 960, 0, 1, 0, 1, 2 * 960},
        {"n = 7", 5000, 7 * 960, 0, 6, 5, 1, 7 * 960},
        {"n = 8", 5000, 8 * 960, 0, 7, 0, 0, 960},
        {"roll-over", 0xffffffffu - 959, 960, 0, 0, 0, 0, 960},
        {"roll-over gap", 0xffffffffu - 959, 3 * 960, 0, 2, 1, 1, 3 * 960},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        ToneEncoder tone(440, 0.3f);
        s.push("A", tone.next(), c.first);
        s.push("A", tone.next(), c.first + c.delta);
        auto const f = s.figures("A");
        EXPECT_EQ(f.late, c.late);
        EXPECT_EQ(f.lost, c.lost);
        EXPECT_EQ(f.plc, c.plc);
        EXPECT_EQ(f.fec, c.fec);
        EXPECT_EQ(f.buffered, (960 + c.frames) * 2);
    }
}

TEST(LinkVoiceStore, PlaybackStartsBufferedFadesInAndMixesChannels)
{
    {
        SCOPED_TRACE("a new friend starts at 80 ms, first frame at gain 0");
        Store s;
        ToneEncoder tone(440, 0.5f);
        std::uint32_t ts = s.feed("A", tone, 3);
        auto out = mixed(s, 480);
        EXPECT_EQ(peakOf(out, 2, 0), 0) << "60 ms buffered: still silent";
        EXPECT_FALSE(s.figures("A").playing);
        s.feed("A", tone, 1, ts);
        out = mixed(s, 480);
        EXPECT_TRUE(s.figures("A").playing);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 0);
        EXPECT_GT(peakOf(out, 2, 0), 8000);
        EXPECT_EQ(s.figures("A").buffered, (3840u - 480) * 2);
    }
    {
        SCOPED_TRACE("1 and 3 output channels");
        // The friend's left channel holds 440 Hz, the right 1500 Hz.
        for (unsigned channels : {1u, 3u}) {
            Store s;
            ToneEncoder tone(440, 0.5f, 1500);
            s.feed("A", tone, 6);
            mixed(s, 240, channels); // past the fade-in
            auto const out = mixed(s, 960, channels);
            for (unsigned c = 0; c < channels; ++c) {
                std::vector<float> channel;
                for (std::size_t i = c; i < out.size(); i += channels)
                    channel.push_back(float(out[i]) / 32767.0f);
                double const left = korvel::voicetest::toneAmplitude(channel, 440);
                double const right = korvel::voicetest::toneAmplitude(channel, 1500);
                SCOPED_TRACE(std::to_string(channels) + " channels, channel " + std::to_string(c));
                EXPECT_GT(c == 0 ? left : right, 0.35);
                EXPECT_LT(c == 0 ? right : left, 0.05);
            }
        }
    }
    {
        SCOPED_TRACE("two loud friends saturate");
        Store s;
        ToneEncoder a(300, 0.95f), b(300, 0.95f);
        s.feed("A", a, 6);
        s.feed("B", b, 6);
        mixed(s, 240);
        auto const out = mixed(s, 960);
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
    }
    {
        SCOPED_TRACE("an underrun raises the target by 20 ms");
        Store s;
        ToneEncoder tone(440, 0.5f);
        s.feed("A", tone, 4);
        mixed(s, 4800);
        auto const f = s.figures("A");
        EXPECT_EQ(f.underruns, 1);
        EXPECT_FALSE(f.playing);
        EXPECT_EQ(f.target, 7680u + 1920);
    }
    {
        SCOPED_TRACE("mix at 44100 Hz leaves everything untouched");
        Store s;
        ToneEncoder tone(440, 0.5f);
        s.feed("A", tone, 6);
        std::vector<short> out(960, 123);
        s.voice.mix(out.data(), 480, 2, 44100);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](short v) { return v == 123; }));
        EXPECT_EQ(s.figures("A").buffered, 6u * 960 * 2);
        EXPECT_FALSE(s.figures("A").playing);
    }
}

TEST(LinkVoiceStore, ForwardingWaitsForSixtyMilliseconds)
{
    Store s;
    ToneEncoder tone(440, 0.5f);
    std::vector<std::pair<QString, std::vector<float>>> out;
    std::uint32_t ts = s.feed("A", tone, 2);
    // 40 ms gathered: left out.
    s.voice.takeForward(480, out);
    EXPECT_TRUE(out.empty());
    s.feed("A", tone, 1, ts);
    // 2880 gathered, 4800 asked: all of it, then zeros, and unprimed.
    s.voice.takeForward(4800, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, "A");
    ASSERT_EQ(out[0].second.size(), 4800u);
    float tail = 0.0f;
    for (std::size_t i = 2880; i < 4800; ++i)
        tail = std::max(tail, std::fabs(out[0].second[i]));
    EXPECT_EQ(tail, 0.0f);
    EXPECT_GT(*std::max_element(out[0].second.begin(), out[0].second.begin() + 2880), 0.2f);
    EXPECT_FALSE(s.figures("A").forwardPrimed);
    EXPECT_EQ(s.figures("A").forwardUnread, 0u);
    // Unprimed again: the next 20 ms are not enough.
    s.feed("A", tone, 1, ts + 960);
    s.voice.takeForward(480, out);
    EXPECT_TRUE(out.empty());
}

TEST(LinkVoiceStore, MutedFriendIsNeitherPlayedNorForwarded)
{
    Store s;
    ToneEncoder tone(440, 0.5f);
    s.feed("A", tone, 6);
    EXPECT_TRUE(s.voice.speaking("A"));
    s.voice.setMuted("A", true);
    auto const out = mixed(s, 960);
    EXPECT_EQ(peakOf(out, 2, 0), 0);
    std::vector<std::pair<QString, std::vector<float>>> forwards;
    s.voice.takeForward(480, forwards);
    EXPECT_TRUE(forwards.empty());
    EXPECT_EQ(s.voice.takeLevel("A"), 0.0f);
    EXPECT_FALSE(s.voice.speaking("A"));
    auto const f = s.figures("A");
    EXPECT_EQ(f.buffered, 0u);
    EXPECT_EQ(f.forwardUnread, 0u);

    // Unmuting a friend without state makes none; muting one does.
    s.voice.setMuted("B", false);
    EXPECT_FALSE(s.inspector.figures("B").has_value());
    s.voice.setMuted("C", true);
    EXPECT_TRUE(s.figures("C").muted);
    EXPECT_TRUE(s.voice.anyVoice());
    s.voice.stop();
    EXPECT_FALSE(s.voice.anyVoice());
}

TEST(LinkVoiceStore, SpeakingForThreeHundredMillisecondsAfterALoudPacket)
{
    Store s;
    ToneEncoder loud(440, 0.5f), quiet(440, 0.01f);
    s.feed("Q", quiet, 3);
    EXPECT_FALSE(s.voice.speaking("Q"));
    EXPECT_GT(s.voice.takeLevel("Q"), 0.0f);
    EXPECT_EQ(s.voice.takeLevel("Q"), 0.0f) << "the level starts again from 0";

    s.feed("A", loud, 1);
    qint64 const at = s.now;
    s.now = at + 299;
    EXPECT_TRUE(s.voice.speaking("A"));
    s.now = at + 300;
    EXPECT_FALSE(s.voice.speaking("A"));
    EXPECT_FALSE(s.voice.speaking("nobody"));
}

TEST(LinkVoiceStore, StatisticsLinesCleanOnceAMinuteTroubleEveryWindow)
{
    LogCapture log;
    Store s;
    ToneEncoder tone(440, 0.2f);
    std::uint32_t ts = 0;
    auto packetAt = [&](qint64 ms, std::uint32_t step = 960) {
        s.now = 1'000'000 + ms;
        ts += step;
        s.push("A", tone.next(), ts);
    };
    auto lines = [&] { return log.linesWith(QStringLiteral("friend A voice ")); };

    packetAt(0);
    packetAt(9999);
    EXPECT_TRUE(lines().isEmpty()) << "the window is not over yet";
    packetAt(10000);
    ASSERT_EQ(lines().size(), 1) << "the first clean window is logged";
    EXPECT_EQ(lines().at(0).toStdString(), "friend A voice 10s: pkts 3 lost 0 (fec 0 plc 0) late 0 underrun 0 trim 0 "
                                          "buffer avg 0 ms target 80 ms catch-up 0%");
    packetAt(20001);
    EXPECT_EQ(lines().size(), 1) << "a clean window within the minute is not";
    packetAt(25000, 3 * 960);
    packetAt(30002);
    ASSERT_EQ(lines().size(), 2) << "a window with a loss is";
    EXPECT_TRUE(lines().at(1).contains("lost 2 (fec 1 plc 1)")) << lines().at(1).toStdString();
    packetAt(40003);
    EXPECT_EQ(lines().size(), 2);
    packetAt(70001);
    EXPECT_EQ(lines().size(), 3) << "a clean window a minute after the last clean line is logged";
}

// The threads of a running Link: packets arrive on one, the voice output
// pulls through the session's hook on another, the sound tap takes the
// forwarded voices on a third. Once the hook is removed the store is never
// mixed again, and it can be emptied.
TEST(LinkVoiceStore, ThreadsOfARunningLinkAndTheMixerRemovedFirst)
{
    DasminLinkVoice voice;
    StreamSession::DasminSetAudioMixer(dasminlink::mixVoices, &voice);
    std::atomic<bool> stop {false};
    std::atomic<int> pulls {0};
    std::thread network([&] {
        ToneEncoder a(600, 0.3f), b(800, 0.3f);
        for (std::uint32_t ts = 0; !stop.load(); ts += 960) {
            QByteArray const pa = a.next(), pb = b.next();
            voice.push("A", reinterpret_cast<unsigned char const*>(pa.constData()), size_t(pa.size()), ts);
            voice.push("B", reinterpret_cast<unsigned char const*>(pb.constData()), size_t(pb.size()), ts);
        }
    });
    std::thread output([&] {
        short frames[960];
        while (StreamSession::mixVoice(frames, 480, 2, 48000))
            pulls.fetch_add(1);
    });
    std::thread tap([&] {
        std::vector<std::pair<QString, std::vector<float>>> forwards;
        while (!stop.load())
            voice.takeForward(480, forwards);
    });
    while (pulls.load() < 200)
        std::this_thread::yield();
    // The Link's stop: the hook first, then the voices.
    StreamSession::DasminSetAudioMixer(nullptr, nullptr);
    output.join();
    int const atRemoval = pulls.load();
    voice.stop();
    stop.store(true);
    network.join();
    tap.join();
    EXPECT_EQ(pulls.load(), atRemoval);
    EXPECT_FALSE(StreamSession::mixVoice(nullptr, 0, 2, 48000));
}
