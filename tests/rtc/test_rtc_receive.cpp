// Receive-only tracks of our peer connection against aiortc as the sender,
// each side in its own network namespace: H.264 and Opus in, the payload
// type chosen, key-frame and bit-rate requests, counts, loss, payload types
// the answer did not agree, and teardown.
#include "rtc_fixture.h"
#include "test_pattern.h"
#include "tree_paths.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <regex>

using namespace korvel::test;

namespace {

struct Unit {
    std::vector<std::uint8_t> data;
    std::uint32_t timestamp = 0;
};

// One receiving connection with everything its tracks delivered.
struct Receiver {
    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<rtc::ReceiveTrack> video, audio;
    Signal signal;
    std::string offer;
    std::vector<rtc::State> states;
    std::vector<int> payloadTypes;
    std::vector<Unit> videoUnits, audioUnits;
    std::atomic<bool> closedReturned{false};
    std::atomic<int> late{0};
};

std::vector<rtc::VideoCodec> deckCodecs()
{
    return {{rtc::VideoCodec::Name::H264, 104, "profile-level-id=640c33;packetization-mode=1;level-asymmetry-allowed=1"},
            {rtc::VideoCodec::Name::H264, 102, "profile-level-id=42e033;packetization-mode=1;level-asymmetry-allowed=1"}};
}

// True when the Annex-B unit holds an IDR slice.
bool hasIdr(std::vector<std::uint8_t> const& d)
{
    for (std::size_t i = 0; i + 3 < d.size(); ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1f) == 5)
            return true;
    return false;
}

// FFmpeg's software decoder for one stream.
class Decoder {
public:
    explicit Decoder(AVCodecID id)
    {
        AVCodec const* codec = avcodec_find_decoder(id);
        if (codec) {
            context_ = avcodec_alloc_context3(codec);
            if (id == AV_CODEC_ID_OPUS) {
                context_->sample_rate = 48000;
                av_channel_layout_default(&context_->ch_layout, 2);
            }
            if (avcodec_open2(context_, codec, nullptr) < 0)
                avcodec_free_context(&context_);
        }
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~Decoder()
    {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    bool ok() const { return context_ != nullptr; }
    // Decodes one unit; `onFrame` sees each picture or block of sound.
    bool decode(std::vector<std::uint8_t> const& data, std::function<void(AVFrame const*)> const& onFrame)
    {
        av_new_packet(packet_, static_cast<int>(data.size()));
        std::memcpy(packet_->data, data.data(), data.size());
        int const sent = avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        if (sent < 0)
            return false;
        while (avcodec_receive_frame(context_, frame_) == 0) {
            onFrame(frame_);
            av_frame_unref(frame_);
        }
        return true;
    }

private:
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

// Decodes Opus packets (as delivered) and gives the frequency of the first
// channel from the zero crossings of the last two seconds; 0 when a packet
// does not decode or there is less than that.
double toneHz(std::vector<Unit> const& units)
{
    Decoder decoder(AV_CODEC_ID_OPUS);
    if (!decoder.ok())
        return 0;
    std::vector<float> left;
    for (Unit const& u : units) {
        bool const decoded = decoder.decode(u.data, [&](AVFrame const* f) {
            if (f->format != AV_SAMPLE_FMT_FLTP)
                return;
            auto const* samples = reinterpret_cast<float const*>(f->data[0]);
            left.insert(left.end(), samples, samples + f->nb_samples);
        });
        if (!decoded)
            return 0;
    }
    if (left.size() <= 96000)
        return 0;
    int crossings = 0;
    for (std::size_t i = left.size() - 96000 + 1; i < left.size(); ++i)
        crossings += (left[i - 1] < 0) != (left[i] < 0);
    return crossings / 2.0 / 2.0;
}

} // namespace

class ReceiveTest : public PeerTest {
protected:
    // Our receive-only offer, aiortc's answer with what `send` asks of it,
    // and the connection up. `editAnswer` may change the answer before it is
    // applied.
    void connect(Receiver& r, bool video, bool audio, QJsonObject const& send,
                 std::function<std::string(std::string)> const& editAnswer = {},
                 std::vector<rtc::VideoCodec> const& codecs = deckCodecs(), bool trickled = false)
    {
        std::string error;
        r.pc = rtc::PeerConnection::create({}, &error);
        ASSERT_TRUE(r.pc) << error;
        if (video) {
            r.video = r.pc->addReceiveVideo({"video", codecs}, &error);
            ASSERT_TRUE(r.video) << error;
            r.video->onPayloadType([&r](int pt) { r.signal.notify([&] { r.payloadTypes.push_back(pt); }); });
            r.video->onFrame([&r](std::uint8_t const* d, std::size_t n, std::uint32_t ts) {
                if (r.closedReturned)
                    ++r.late;
                r.signal.notify([&] { r.videoUnits.push_back({{d, d + n}, ts}); });
            });
        }
        if (audio) {
            r.audio = r.pc->addReceiveAudio({"audio", 111, audioFormat}, &error);
            ASSERT_TRUE(r.audio) << error;
            r.audio->onFrame([&r](std::uint8_t const* d, std::size_t n, std::uint32_t ts) {
                if (r.closedReturned)
                    ++r.late;
                r.signal.notify([&] { r.audioUnits.push_back({{d, d + n}, ts}); });
            });
        }
        r.pc->onStateChange([&r](rtc::State s) { r.signal.notify([&] { r.states.push_back(s); }); });
        PeerProcess* p = &peer;
        r.pc->onLocalCandidate([p](rtc::Candidate c) {
            p->send({{"t", "cand"}, {"c", QString::fromStdString(c.candidate)}, {"mid", QString::fromStdString(c.mid)}});
        });
        r.pc->onLocalDescription([&r, p, send](rtc::Description d) {
            p->send({{"t", "offer"}, {"sdp", QString::fromStdString(d.sdp)}, {"send", send}});
            r.signal.notify([&] { r.offer = d.sdp; });
        });
        ASSERT_EQ(r.pc->setLocalDescription(), "");
        ASSERT_TRUE(r.signal.wait([&] { return !r.offer.empty(); }, 10000)) << "no local offer";
        std::string answer = peerAnswer();
        ASSERT_FALSE(answer.empty());
        if (editAnswer)
            answer = editAnswer(answer);
        ASSERT_EQ(r.pc->setRemoteDescription(answer), "");
        if (trickled) {
            // The GStreamer sender trickles its candidates after the answer.
            for (;;) {
                QJsonObject const e = peer.take(
                    [](QJsonObject const& e) { return e.value("t") == "cand" || e.value("t") == "gathered"; }, 20000);
                ASSERT_FALSE(e.isEmpty()) << "the sender gathered no candidates:\n" << peer.errors() << [&] { std::string o; for (auto const& x : peer.events()) o += x.value("t").toString().toStdString() + " "; return o; }();
                if (e.value("t") == "gathered")
                    break;
                EXPECT_EQ(r.pc->addRemoteCandidate(e.value("c").toString().toStdString(), ""), "");
            }
        }
        ASSERT_TRUE(r.signal.wait(
            [&] { return !r.states.empty() && r.states.back() == rtc::State::Connected; }, 20000))
            << "not connected:\n" << peer.errors();
    }

    // At least 60 packets of `pt` dropped and counted, and nothing of them
    // taken as media: no depayloader chosen, no packet, unit or report.
    void expectOnlyDropped(Receiver& r, int pt)
    {
        ASSERT_TRUE(pollUntil([&] { return r.video->stats().droppedPackets >= 60; }, 20000))
            << "dropped: " << r.video->stats().droppedPackets << "\n" << peer.errors();
        rtc::ReceiveStats const stats = r.video->stats();
        EXPECT_EQ(stats.lastPayloadType, pt);
        EXPECT_EQ(stats.payloadType, 0) << "a depayloader was chosen";
        EXPECT_EQ(stats.rtpPackets, 0u);
        EXPECT_EQ(stats.units, 0u);
        std::lock_guard lock(r.signal.mutex());
        EXPECT_TRUE(r.payloadTypes.empty());
        EXPECT_TRUE(r.videoUnits.empty());
    }

    void startGstSender()
    {
        std::string error;
        ASSERT_TRUE(peer.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/gst_sender.py")}), &error)) << error;
        ASSERT_FALSE(peer.take("ready", 20000).isEmpty()) << "the GStreamer sender did not start:\n" << peer.errors();
    }

    void startChromium()
    {
        std::string error;
        ASSERT_TRUE(peer.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/chromium_peer.py")}), &error))
            << error;
        ASSERT_FALSE(peer.take("ready", 60000).isEmpty()) << "Chromium did not start:\n" << peer.errors();
    }

    // The format parameters of our Opus offer.
    std::string audioFormat = "minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1";

    bool waitVideo(Receiver& r, std::size_t count, int ms = 20000)
    {
        return r.signal.wait([&] { return r.videoUnits.size() >= count; }, ms);
    }
};

TEST_F(ReceiveTest, OffersTheCodecsInOrderAndRefusesBadDescriptions)
{
    std::string error;
    auto pc = rtc::PeerConnection::create({}, &error);
    ASSERT_TRUE(pc) << error;
    EXPECT_FALSE(pc->addReceiveVideo({"video", {}}, &error));
    EXPECT_NE(error, "");
    EXPECT_FALSE(pc->addReceiveVideo({"", deckCodecs()}, &error));
    EXPECT_FALSE(pc->addReceiveVideo({"video", {{rtc::VideoCodec::Name::H264, 95, ""}}}, &error));
    EXPECT_FALSE(pc->addReceiveVideo({"video", {{rtc::VideoCodec::Name::H264, 102, ""},
                                                {rtc::VideoCodec::Name::H265, 102, ""}}}, &error));
    std::vector<rtc::VideoCodec> codecs = deckCodecs();
    codecs.insert(codecs.begin(), {rtc::VideoCodec::Name::H265, 106, ""});
    auto video = pc->addReceiveVideo({"video", codecs}, &error);
    ASSERT_TRUE(video) << error;
    EXPECT_FALSE(pc->addReceiveAudio({"video", 111, ""}, &error)) << "a media id taken twice";
    EXPECT_FALSE(pc->addReceiveAudio({"audio", 102, ""}, &error)) << "a payload type taken twice";
    auto audio = pc->addReceiveAudio({"audio", 111, "minptime=10;useinbandfec=1"}, &error);
    ASSERT_TRUE(audio) << error;
    EXPECT_FALSE(video->requestKeyframe(&error));
    EXPECT_EQ(error, "no media has arrived yet");
    EXPECT_FALSE(video->requestBitrate(500000, &error));
    EXPECT_FALSE(audio->requestKeyframe(&error));

    Signal signal;
    std::string offer;
    pc->onLocalDescription([&](rtc::Description d) { signal.notify([&] { offer = d.sdp; }); });
    ASSERT_EQ(pc->setLocalDescription(), "");
    ASSERT_TRUE(signal.wait([&] { return !offer.empty(); }, 10000));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(offer, m, std::regex("m=video [0-9]+ [A-Z/]+ ([0-9 ]+)\r\n"))) << offer;
    EXPECT_EQ(m[1].str(), "106 104 102");
    EXPECT_NE(offer.find("a=rtpmap:106 H265/90000"), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=fmtp:104 "), std::string::npos) << offer;
    EXPECT_NE(offer.find("profile-level-id=42e033"), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=rtpmap:111 OPUS/48000/2"), std::string::npos) << offer;
    EXPECT_NE(offer.find("useinbandfec=1"), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=mid:video"), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=mid:audio"), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=recvonly"), std::string::npos) << offer;
    EXPECT_EQ(offer.find("a=sendonly"), std::string::npos) << offer;
    EXPECT_EQ(offer.find("a=sendrecv"), std::string::npos) << offer;
}

TEST_F(ReceiveTest, H264FromAiortcDecodesToThePatternInOrder)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    connect(r, true, false, {{"video", QJsonObject{{"w", 1280}, {"h", 720}, {"fps", 30}}}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitVideo(r, 60)) << "units: " << r.videoUnits.size() << "\n" << peer.errors();
    rtc::ReceiveStats const first = r.video->stats();

    std::vector<Unit> units;
    {
        std::lock_guard lock(r.signal.mutex());
        units = r.videoUnits;
        EXPECT_EQ(r.payloadTypes, std::vector<int>{102});
    }
    EXPECT_EQ(first.payloadType, 102);
    EXPECT_EQ(first.lastPayloadType, 102);
    EXPECT_EQ(first.droppedPackets, 0u);
    EXPECT_GE(first.rtpPackets, units.size());
    EXPECT_TRUE(hasIdr(units.front().data)) << "the first unit is no key frame";

    Decoder decoder(AV_CODEC_ID_H264);
    ASSERT_TRUE(decoder.ok());
    std::vector<int> indices;
    for (std::size_t i = 0; i < units.size(); ++i) {
        ASSERT_TRUE(decoder.decode(units[i].data, [&](AVFrame const* f) {
            EXPECT_EQ(f->width, 1280);
            EXPECT_EQ(f->height, 720);
            std::vector<std::uint8_t> luma(1280 * 720);
            for (int y = 0; y < 720; ++y)
                std::memcpy(&luma[y * 1280], f->data[0] + y * f->linesize[0], 1280);
            indices.push_back(patternIndex(luma.data(), 1280, 720));
        })) << "unit " << i << " does not decode";
        if (i > 0) {
            EXPECT_EQ(std::uint32_t(units[i].timestamp - units[i - 1].timestamp), 3000u) << "unit " << i;
        }
    }
    ASSERT_FALSE(indices.empty());
    for (std::size_t i = 1; i < indices.size(); ++i)
        EXPECT_EQ(indices[i], indices[i - 1] + 1) << "picture " << i;

    // The counts go on rising with the stream, RTCP too.
    std::size_t const seen = units.size();
    ASSERT_TRUE(waitVideo(r, seen + 30));
    ASSERT_TRUE(pollUntil([&] { return r.video->stats().rtcpPackets > first.rtcpPackets; }, 15000))
        << "no RTCP came in";
    EXPECT_GT(r.video->stats().rtpPackets, first.rtpPackets);
    EXPECT_GT(r.video->stats().units, first.units);
}

TEST_F(ReceiveTest, RequestedKeyFrameIsTheSendersNextFrames)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    connect(r, true, false, {{"video", QJsonObject{{"w", 640}, {"h", 360}, {"fps", 30}}}});
    ASSERT_FALSE(HasFatalFailure());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(waitVideo(r, (round + 1) * 30));
        std::size_t at = 0;
        {
            std::lock_guard lock(r.signal.mutex());
            at = r.videoUnits.size();
            // The sender makes key frames only when asked (and at the start).
            for (std::size_t i = 1; i < at; ++i)
                ASSERT_FALSE(round == 0 && hasIdr(r.videoUnits[i].data)) << "an unasked key frame at " << i;
        }
        std::string error;
        ASSERT_TRUE(r.video->requestKeyframe(&error)) << error;
        // Six frames are 200 ms at 30 frames a second; the request, its way
        // and the frame in flight fit in them.
        ASSERT_TRUE(waitVideo(r, at + 6));
        std::lock_guard lock(r.signal.mutex());
        bool key = false;
        for (std::size_t i = at; i < at + 6; ++i)
            key = key || hasIdr(r.videoUnits[i].data);
        EXPECT_TRUE(key) << "no key frame within six frames of request " << round;
    }
}

TEST_F(ReceiveTest, OpusFromAiortcDecodesToTheSentTone)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    connect(r, false, true, {{"audio", QJsonObject{{"hz", 1000}, {"channels", 2}}}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(r.signal.wait([&] { return r.audioUnits.size() >= 150; }, 20000)) << peer.errors();
    std::vector<Unit> units;
    {
        std::lock_guard lock(r.signal.mutex());
        units = r.audioUnits;
    }
    rtc::ReceiveStats const stats = r.audio->stats();
    EXPECT_EQ(stats.payloadType, 111);
    EXPECT_GE(stats.rtpPackets, units.size());
    for (std::size_t i = 1; i < units.size(); ++i)
        EXPECT_EQ(std::uint32_t(units[i].timestamp - units[i - 1].timestamp), 960u) << "packet " << i;
    EXPECT_NEAR(toneHz(units), 1000.0, 10.0);
}

TEST_F(ReceiveTest, PayloadTypeTheAnswerDidNotAgreeIsDroppedAndCounted)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    // The answer we apply agrees 104 while aiortc goes on sending 102.
    connect(r, true, false, {{"video", QJsonObject{{"w", 320}, {"h", 240}, {"fps", 30}}}}, [](std::string a) {
        auto replaceAll = [&a](std::string const& from, std::string const& to) {
            for (auto at = a.find(from); at != std::string::npos; at = a.find(from, at + to.size()))
                a.replace(at, from.size(), to);
        };
        replaceAll("SAVPF 102", "SAVPF 104");
        for (char const* attribute : {"rtpmap", "fmtp", "rtcp-fb"})
            replaceAll(std::string("a=") + attribute + ":102 ", std::string("a=") + attribute + ":104 ");
        return a;
    });
    ASSERT_FALSE(HasFatalFailure());
    expectOnlyDropped(r, 102);
}

// The same from a sender that is itself made to send a payload type the
// offer never gave (as a phone's own stack might), answer unchanged.
TEST_F(ReceiveTest, PayloadTypeTheSenderChoseOutsideTheAnswerIsDroppedAndCounted)
{
    startGstSender();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    connect(r, true, false,
            {{"video", QJsonObject{{"codec", "H264"}, {"sent-pt", 99}, {"w", 320}, {"h", 240}, {"fps", 30}}}}, {},
            deckCodecs(), true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(peer.take("sent-pt", 10000).isEmpty()) << peer.errors();
    expectOnlyDropped(r, 99);
}

TEST_F(ReceiveTest, LossKeepsCountsRisingAndDecodeResumesAtTheNextKeyFrame)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    connect(r, true, false, {{"video", QJsonObject{{"w", 640}, {"h", 360}, {"fps", 30}}}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitVideo(r, 30));
    std::string error;
    ASSERT_TRUE(bed.setLoss(20, &error, true)) << error;
    rtc::ReceiveStats const before = r.video->stats();
    std::size_t const lossyFrom = r.videoUnits.size();
    ASSERT_TRUE(waitVideo(r, lossyFrom + 30));
    ASSERT_TRUE(pollUntil([&] { return r.video->stats().rtcpPackets > before.rtcpPackets; }, 15000));
    EXPECT_GT(r.video->stats().rtpPackets, before.rtpPackets);
    ASSERT_TRUE(bed.setLoss(0, &error, true)) << error;
    std::size_t const cleanFrom = [&] {
        std::lock_guard lock(r.signal.mutex());
        return r.videoUnits.size();
    }();
    ASSERT_TRUE(r.video->requestKeyframe(&error)) << error;
    ASSERT_TRUE(waitVideo(r, cleanFrom + 30));

    // From the first key frame after the loss ends every picture decodes,
    // in order.
    std::vector<Unit> units;
    {
        std::lock_guard lock(r.signal.mutex());
        units.assign(r.videoUnits.begin() + static_cast<long>(cleanFrom), r.videoUnits.end());
    }
    auto key = std::find_if(units.begin(), units.end(), [](Unit const& u) { return hasIdr(u.data); });
    ASSERT_NE(key, units.end()) << "no key frame after the loss";
    Decoder decoder(AV_CODEC_ID_H264);
    std::vector<int> indices;
    for (auto it = key; it != units.end(); ++it)
        decoder.decode(it->data, [&](AVFrame const* f) {
            std::vector<std::uint8_t> luma(640 * 360);
            for (int y = 0; y < 360; ++y)
                std::memcpy(&luma[y * 640], f->data[0] + y * f->linesize[0], 640);
            indices.push_back(patternIndex(luma.data(), 640, 360));
        });
    ASSERT_GE(indices.size(), 10u);
    for (std::size_t i = 1; i < indices.size(); ++i)
        EXPECT_EQ(indices[i], indices[i - 1] + 1) << "picture " << i;
}

TEST_F(ReceiveTest, RequestedBitrateBringsTheSenderDown)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    connect(r, true, false, {{"video", QJsonObject{{"w", 1280}, {"h", 720}, {"fps", 30}}}});
    ASSERT_FALSE(HasFatalFailure());
    // Bits per second over the units from `from` on, by their RTP clock.
    // Key frames are left out: the test sender opens its encoder afresh at
    // a new rate, which starts with one, and its size says nothing of the
    // target the encoder follows.
    auto rate = [&](std::size_t from, std::size_t to) {
        std::lock_guard lock(r.signal.mutex());
        std::uint64_t bytes = 0;
        std::size_t counted = 0;
        for (std::size_t i = from + 1; i <= to; ++i)
            if (!hasIdr(r.videoUnits[i].data)) {
                bytes += r.videoUnits[i].data.size();
                ++counted;
            }
        bytes = counted ? bytes * (to - from) / counted : 0;
        double const seconds =
            std::uint32_t(r.videoUnits[to].timestamp - r.videoUnits[from].timestamp) / 90000.0;
        return bytes * 8 / seconds;
    };
    ASSERT_TRUE(waitVideo(r, 91));
    double const before = rate(30, 90);
    EXPECT_GT(before, 800000.0) << "the sender starts near a megabit";
    std::string error;
    ASSERT_TRUE(r.video->requestBitrate(500000, &error)) << error;
    // The REMB reaches the sender's encoder as its new target, on an RTCP
    // packet sent at once rather than at the next report (seconds away).
    QJsonObject const target = peer.take("target-bitrate", 1500);
    ASSERT_FALSE(target.isEmpty()) << "the sender's encoder got no new target";
    EXPECT_EQ(target.value("v").toInt(), 500000);
    std::size_t const at = r.videoUnits.size();
    // What arrives follows it (the stream's P frames, three seconds on).
    ASSERT_TRUE(waitVideo(r, at + 151));
    double const after = rate(at + 90, at + 150);
    EXPECT_LT(after, before * 0.9) << "before: " << before;
}

TEST_F(ReceiveTest, CloseWhileReceivingEndsEveryCallback)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    connect(r, true, true, {{"video", QJsonObject{{"w", 320}, {"h", 240}, {"fps", 30}}}, {"audio", QJsonObject{}}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitVideo(r, 10));
    ASSERT_TRUE(r.signal.wait([&] { return r.audioUnits.size() >= 10; }, 10000));
    r.pc->close();
    r.closedReturned = true;
    rtc::ReceiveStats const atClose = r.video->stats();
    // The peer goes on sending until it notices; a round trip through it
    // is the time media had to come.
    peer.send({{"t", "echo"}, {"on", false}});
    ASSERT_FALSE(peer.take("ok", 5000).isEmpty());
    EXPECT_EQ(r.pc->state(), rtc::State::Closed);
    EXPECT_EQ(r.late.load(), 0);
    EXPECT_EQ(r.video->stats().units, atClose.units);
    std::string error;
    EXPECT_FALSE(r.video->requestKeyframe(&error));
    EXPECT_EQ(error, "the connection is closed");
}
TEST_F(ReceiveTest, H265FromGStreamerWithH265PreferredDecodes)
{
    startGstSender();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    std::vector<rtc::VideoCodec> codecs = deckCodecs();
    codecs.insert(codecs.begin(), {rtc::VideoCodec::Name::H265, 106, ""});
    // The sender's candidates are handed over as it trickles them; without
    // them the connection hangs on its checks reaching us first (as
    // peer-reflexive candidates).
    connect(r, true, false, {{"video", QJsonObject{{"codec", "H265"}, {"w", 640}, {"h", 360}, {"fps", 30}}}}, {},
            codecs, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitVideo(r, 40)) << "units: " << r.videoUnits.size() << "\n" << peer.errors();
    std::vector<Unit> units;
    {
        std::lock_guard lock(r.signal.mutex());
        units = r.videoUnits;
        EXPECT_EQ(r.payloadTypes, std::vector<int>{106});
    }
    EXPECT_EQ(r.video->stats().payloadType, 106);
    Decoder decoder(AV_CODEC_ID_HEVC);
    ASSERT_TRUE(decoder.ok());
    int pictures = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        ASSERT_TRUE(decoder.decode(units[i].data, [&](AVFrame const* f) {
            EXPECT_EQ(f->width, 640);
            EXPECT_EQ(f->height, 360);
            ++pictures;
        })) << "unit " << i << " does not decode";
        if (i > 0) {
            EXPECT_EQ(std::uint32_t(units[i].timestamp - units[i - 1].timestamp), 3000u) << "unit " << i;
        }
    }
    EXPECT_GE(pictures, 30);
}

// Chromium's fake camera answers our offer as a phone's browser would, with
// one of the two H.264 profiles we list (its software encoder makes the
// constrained baseline one, 102; a hardware encoder may take 104).
TEST_F(ReceiveTest, H264FromChromiumsFakeCameraDecodes)
{
    startChromium();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    connect(r, true, false, {{"video", QJsonObject{{"w", 640}, {"h", 480}, {"fps", 30}}}}, {}, deckCodecs(), true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitVideo(r, 30)) << "units: " << r.videoUnits.size() << "\n" << peer.errors();
    std::vector<Unit> units;
    {
        std::lock_guard lock(r.signal.mutex());
        units = r.videoUnits;
        ASSERT_EQ(r.payloadTypes.size(), 1u);
        EXPECT_TRUE(r.payloadTypes[0] == 102 || r.payloadTypes[0] == 104) << r.payloadTypes[0];
        EXPECT_EQ(r.video->stats().payloadType, r.payloadTypes[0]);
    }
    Decoder decoder(AV_CODEC_ID_H264);
    ASSERT_TRUE(decoder.ok());
    int pictures = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        ASSERT_TRUE(decoder.decode(units[i].data, [&](AVFrame const* f) {
            EXPECT_EQ(f->width, 640);
            EXPECT_EQ(f->height, 480);
            ++pictures;
        })) << "unit " << i << " does not decode";
    }
    EXPECT_GE(pictures, 25);
}

// The GStreamer sender's Opus with one and with two channels: the packets
// arrive as they were coded (the stereo flag of each packet's first byte as
// sent) and decode to the tone. (Its live source's first timestamps are
// uneven, so their steps are checked with aiortc's above.)
class OpusChannels : public ReceiveTest, public ::testing::WithParamInterface<int> {};

TEST_P(OpusChannels, ArriveAsSent)
{
    int const channels = GetParam();
    // webrtcbin sends mono only to an offer that does not ask for stereo.
    if (channels == 1)
        audioFormat = "minptime=10;useinbandfec=1";
    startGstSender();
    ASSERT_FALSE(HasFatalFailure());
    Receiver r;
    connect(r, false, true, {{"audio", QJsonObject{{"hz", 1000}, {"channels", channels}}}}, {}, deckCodecs(), true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(r.signal.wait([&] { return r.audioUnits.size() >= 150; }, 20000)) << peer.errors();
    std::vector<Unit> units;
    {
        std::lock_guard lock(r.signal.mutex());
        units = r.audioUnits;
    }
    EXPECT_EQ(r.audio->stats().payloadType, 111);
    for (std::size_t i = 0; i < units.size(); ++i) {
        ASSERT_FALSE(units[i].data.empty()) << "packet " << i;
        EXPECT_EQ((units[i].data[0] >> 2) & 1, channels == 2 ? 1 : 0) << "packet " << i;
    }
    EXPECT_NEAR(toneHz(units), 1000.0, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Opus, OpusChannels, ::testing::Values(1, 2),
                         [](::testing::TestParamInfo<int> const& info) {
                             return info.param == 1 ? std::string("Mono") : std::string("Stereo");
                         });

TEST_F(ReceiveTest, HundredReceiveCyclesLeaveNoThreadsOrFiles)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    hundredCyclesLeaveNothing([&](int cycle) {
        Receiver r;
        connect(r, true, true, {{"video", QJsonObject{{"w", 160}, {"h", 120}, {"fps", 30}}}, {"audio", QJsonObject{}}});
        ASSERT_FALSE(HasFatalFailure());
        // Both depayloaders made and delivering before the close.
        ASSERT_TRUE(r.signal.wait([&] { return !r.videoUnits.empty() && !r.audioUnits.empty(); }, 10000))
            << "cycle " << cycle << "\n" << peer.errors();
        r.pc->close();
        r.closedReturned = true;
        EXPECT_EQ(r.late.load(), 0) << "cycle " << cycle;
        r.video.reset();
        r.audio.reset();
        r.pc.reset();
    });
}
