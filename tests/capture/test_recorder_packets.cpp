// The packet rebaser and the replay ring, fed with synthetic packets.
#include "capture/dasminrecorder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

DasminEncodedLayout testLayout()
{
    DasminEncodedLayout l;
    l.count = 4;
    l.streams[0].timeBase = {1, 1000};
    l.streams[0].isVideo = true;
    for (int i = 1; i < 4; ++i)
        l.streams[i].timeBase = {1, 48000};
    return l;
}

struct Packet {
    AVPacket* p = nullptr;
    Packet(int stream, qint64 pts, qint64 duration = 0, bool key = false, int size = 16)
    {
        p = av_packet_alloc();
        av_new_packet(p, size);
        p->stream_index = stream;
        p->pts = pts;
        p->dts = pts;
        p->duration = duration;
        if (key)
            p->flags |= AV_PKT_FLAG_KEY;
    }
    ~Packet() { av_packet_free(&p); }
};

struct Out {
    std::vector<AVPacket*> packets;
    ~Out() { clear(); }
    void clear()
    {
        for (AVPacket*& p : packets)
            av_packet_free(&p);
        packets.clear();
    }
};

}  // namespace

TEST(Rebaser, AudioOnlyKeepsNewestFourHundred)
{
    const DasminEncodedLayout layout = testLayout();
    DasminPacketRebaser r;
    r.layout = &layout;
    Out out;
    for (int i = 0; i < 401; ++i)
        r.push(Packet(1, i * 1024, 1024).p, &out.packets);
    EXPECT_TRUE(out.packets.empty());
    ASSERT_EQ(r.held.size(), 400u);
    EXPECT_EQ(r.held.front()->pts, 1024);
    EXPECT_EQ(r.base, -1);
}

TEST(Rebaser, WaitsForAKeyFrameWithTimestamp)
{
    const DasminEncodedLayout layout = testLayout();
    DasminPacketRebaser r;
    r.layout = &layout;
    Out out;
    r.push(Packet(0, 100, 0, false).p, &out.packets);
    Packet keyNoPts(0, AV_NOPTS_VALUE, 0, true);
    r.push(keyNoPts.p, &out.packets);
    EXPECT_TRUE(out.packets.empty());
    EXPECT_EQ(r.base, -1);
    r.push(Packet(0, 200, 0, true).p, &out.packets);
    ASSERT_EQ(out.packets.size(), 1u);
    EXPECT_EQ(out.packets[0]->pts, 0);
    EXPECT_EQ(r.base, 200000);
}

TEST(Rebaser, KeyFrameFirstThenHeldAudioThatEndsAfterIt)
{
    const DasminEncodedLayout layout = testLayout();
    DasminPacketRebaser r;
    r.layout = &layout;
    Out out;
    // Key frame at 1000 ms = 48000 samples.
    r.push(Packet(1, 48000 - 2048, 1024).p, &out.packets);  // ends before: dropped
    r.push(Packet(1, 48000 - 1024, 1024).p, &out.packets);  // ends exactly at the key: dropped
    r.push(Packet(2, 48000 - 1000, 0).p, &out.packets);     // counts as 1024 long: kept at -1000
    r.push(Packet(3, 48000 - 500, 1024).p, &out.packets);   // kept at -500
    r.push(Packet(0, 990, 0, false).p, &out.packets);       // video before the key: dropped
    EXPECT_TRUE(out.packets.empty());
    r.push(Packet(0, 1000, 0, true).p, &out.packets);
    ASSERT_EQ(out.packets.size(), 3u);
    EXPECT_EQ(out.packets[0]->stream_index, 0);
    EXPECT_EQ(out.packets[0]->pts, 0);
    EXPECT_EQ(out.packets[1]->stream_index, 2);
    EXPECT_EQ(out.packets[1]->pts, -1000);
    EXPECT_EQ(out.packets[1]->dts, -1000);
    EXPECT_EQ(out.packets[2]->stream_index, 3);
    EXPECT_EQ(out.packets[2]->pts, -500);
    EXPECT_TRUE(r.held.empty());
    // end: the -500 packet ends 524 samples after the base (10916.7 us, rounded).
    EXPECT_EQ(r.end, 1000000 + 10917);
}

TEST(Rebaser, AfterTheBaseEverythingIsShifted)
{
    const DasminEncodedLayout layout = testLayout();
    DasminPacketRebaser r;
    r.layout = &layout;
    Out out;
    r.push(Packet(0, 2000, 16, true).p, &out.packets);
    out.clear();
    r.push(Packet(0, 2016, 16).p, &out.packets);
    r.push(Packet(1, 96000, 1024).p, &out.packets);
    r.push(Packet(1, 96000 - 4096, 1024).p, &out.packets);  // ends before the base: refused
    ASSERT_EQ(out.packets.size(), 2u);
    EXPECT_EQ(out.packets[0]->pts, 16);
    EXPECT_EQ(out.packets[1]->pts, 0);
    const qint64 endAfter = r.end;
    EXPECT_EQ(endAfter, 2000000 + 32000);  // the video packet at 16 ms lasting 16 ms

    // No presentation time: only dts moves, end stays.
    Packet noPts(0, AV_NOPTS_VALUE, 16);
    noPts.p->dts = 2100;
    out.clear();
    r.push(noPts.p, &out.packets);
    ASSERT_EQ(out.packets.size(), 1u);
    EXPECT_EQ(out.packets[0]->pts, AV_NOPTS_VALUE);
    EXPECT_EQ(out.packets[0]->dts, 100);
    EXPECT_EQ(r.end, endAfter);

    // An older packet never lowers end.
    out.clear();
    r.push(Packet(0, 2001, 0).p, &out.packets);
    EXPECT_EQ(r.end, endAfter);

    // Streams outside the layout are ignored.
    out.clear();
    r.push(Packet(4, 3000, 0).p, &out.packets);
    r.push(Packet(-1, 3000, 0).p, &out.packets);
    EXPECT_TRUE(out.packets.empty());
}

// ---------------------------------------------------------------------------

namespace {

using Ring = DasminRecorder::ReplayRing;

// Feeds `seconds` of stream time: 60 fps video with a key frame every
// `gopFrames`, and one audio packet of 1024 samples per 21.333 ms.
void feed(Ring& ring, double fromSec, double toSec, int gopFrames = 120, int videoSize = 1000)
{
    const qint64 firstFrame = qint64(fromSec * 60);
    const qint64 lastFrame = qint64(toSec * 60);
    qint64 audioPts = qint64(fromSec * 48000) / 1024 * 1024;
    for (qint64 f = firstFrame; f < lastFrame; ++f) {
        const qint64 ms = f * 1000 / 60;
        ring.write(Packet(0, ms, 16, f % gopFrames == 0, videoSize).p);
        while (audioPts * 1000 / 48000 <= ms) {
            ring.write(Packet(1, audioPts, 1024, false, 100).p);
            audioPts += 1024;
        }
    }
}

}  // namespace

TEST(ReplayRing, HoldsTheWindowFromAKeyFrame)
{
    const DasminEncodedLayout layout = testLayout();
    Ring ring;
    ring.layout = &layout;
    ring.keepUs = 60000000;
    feed(ring, 0, 100);
    const Ring::Stats s = ring.stats();
    EXPECT_GE(s.heldUs, 60000000 - 20000);
    EXPECT_LE(s.heldUs, 62000000);
    ASSERT_FALSE(ring.keys.empty());
    // Nothing older than 150 ms before the oldest key frame stays.
    const qint64 k0 = ring.keys.front().timeUs;
    for (const Ring::Entry& e : ring.packets)
        EXPECT_GE(e.timeUs, k0 - 150000);
    qint64 bytes = 0;
    for (const Ring::Entry& e : ring.packets)
        bytes += e.packet->size;
    EXPECT_EQ(bytes, ring.bytes);
}

TEST(ReplayRing, KeepsAudioLeadBeforeOldestKeyFrame)
{
    const DasminEncodedLayout layout = testLayout();
    Ring ring;
    ring.layout = &layout;
    ring.keepUs = 30000000;
    // Audio only between key frames, so lead packets are easy to see.
    for (int k = 0; k < 40; ++k) {
        const qint64 keyMs = k * 1000;
        ring.write(Packet(1, (keyMs - 200) * 48, 1024, false, 10).p);  // 200 ms before the key
        ring.write(Packet(1, (keyMs - 100) * 48, 1024, false, 10).p);  // 100 ms before
        ring.write(Packet(0, keyMs, 16, true, 10).p);
    }
    const qint64 k0 = ring.keys.front().timeUs;
    ASSERT_GE(ring.packets.size(), 2u);
    EXPECT_FALSE(ring.packets.front().isVideo);
    EXPECT_EQ(ring.packets.front().timeUs, k0 - 100000);
    EXPECT_TRUE(ring.packets[1].isVideo);
}

TEST(ReplayRing, WithoutKeyFramesTrimsByTime)
{
    const DasminEncodedLayout layout = testLayout();
    Ring ring;
    ring.layout = &layout;
    ring.keepUs = 30000000;
    for (qint64 pts = 0; pts < 48000 * 50; pts += 1024)
        ring.write(Packet(1, pts, 1024, false, 10).p);
    EXPECT_TRUE(ring.keys.empty());
    EXPECT_GE(ring.packets.front().timeUs, ring.latestUs - 30000000);
    EXPECT_LT(ring.packets.front().timeUs, ring.latestUs - 30000000 + 22000);
    // Packets without a presentation time are ignored.
    const size_t n = ring.packets.size();
    Packet noPts(1, AV_NOPTS_VALUE, 1024);
    ring.write(noPts.p);
    EXPECT_EQ(ring.packets.size(), n);
}

TEST(ReplayRing, ByteCapDropsWholeGroupsButKeepsTheNewest)
{
    const DasminEncodedLayout layout = testLayout();
    Ring ring;
    ring.layout = &layout;
    ring.keepUs = 120000000;
    // 200 MB key frames that share one buffer: the ring counts their sizes.
    Packet big(0, 0, 16, true, 200 * 1024 * 1024);
    for (int i = 0; i < 12; ++i) {
        big.p->pts = big.p->dts = i * 1000;
        ring.write(big.p);
    }
    EXPECT_LE(ring.bytes, Ring::kMaxBytes);
    EXPECT_EQ(ring.keys.size(), 7u);  // 7 x 200 MB fit under 1.5 GiB, 8 do not
    EXPECT_EQ(ring.keys.back().timeUs, 11000000);

    // A single group larger than the cap stays.
    Ring one;
    one.layout = &layout;
    Packet huge(0, 0, 16, true, 16);
    huge.p->size = int(Ring::kMaxBytes / 2 + 1);  // the ring only counts sizes
    huge.p->pts = 0;
    one.write(huge.p);
    huge.p->pts = 1;
    huge.p->flags = 0;
    one.write(huge.p);
    huge.p->pts = 2;
    one.write(huge.p);
    EXPECT_EQ(one.keys.size(), 1u);
    EXPECT_EQ(one.packets.size(), 3u);
    huge.p->size = 16;
}

TEST(ReplayRing, MarkersLeaveWithTheirKeyFrameGroup)
{
    const DasminEncodedLayout layout = testLayout();
    Ring ring;
    ring.layout = &layout;
    ring.keepUs = 30000000;
    feed(ring, 0, 10);
    ring.markers = {1000000, 5000000, 9000000};
    feed(ring, 10, 36.5);
    // The oldest key frame is now at 6 s (36 - 30): the markers at 1 and 5 s are gone.
    EXPECT_EQ(ring.keys.front().timeUs, 6000000);
    ASSERT_EQ(ring.markers.size(), 1u);
    EXPECT_EQ(ring.markers[0], 9000000);
    EXPECT_EQ(ring.stats().markers, 1);
}
