// The library as the Link uses it, against aiortc in a namespace of its
// own: the one offer after gathering, the two channels, the round-trip
// time and the selected pair, and gathering with a TURN server nobody
// serves.
#include "link_peer.h"

#include "../rtc/test_pattern.h"
#include "rtc/sdp.h"
#include "tree_paths.h"

#include <QDeadlineTimer>
#include <QJsonArray>

#include <opus/opus.h>

#include <cmath>
#include <deque>
#include <set>

using namespace korvel::test;

namespace {

std::size_t countOf(std::string const& text, std::string const& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

QJsonObject channelEvent(std::vector<QJsonObject> const& events, QString const& label)
{
    for (auto const& e : events)
        if (e.value("t") == "dc-open" && e.value("label") == label)
            return e;
    return {};
}

} // namespace

class LinkRtcTest : public LinkTest {
protected:
    // Sends pattern frames, each once the peer decoded the one before last,
    // until done() or `limit` frames have gone; with `ms`, until done() or
    // that time has passed instead (the peer's reports come on its clock,
    // however fast the frames go).
    void sendFramesUntil(LinkConnection& link, std::function<bool()> const& done, int limit, int ms = 0)
    {
        PatternEncoder encoder(320, 240, 30, 30);
        ASSERT_TRUE(encoder.ok()) << encoder.error();
        QDeadlineTimer const deadline(ms);
        for (int i = 0; !done() && (ms > 0 ? !deadline.hasExpired() : i < limit); ++i) {
            AccessUnit const unit = encoder.encode(i);
            std::string error;
            ASSERT_TRUE(link.video->send(unit.data.data(), unit.data.size(), i / 30.0, &error)) << error;
            ASSERT_TRUE(peer.waitUntil([&](auto const& ev) { return latestIndex(ev) >= i - 2; }, 10000))
                << "the peer decoded nothing past frame " << latestIndex(peer.events()) << ":\n" << peer.errors();
        }
    }
};

TEST_F(LinkRtcTest, HostSideFindsItsVethAddressAsItsLanAddress)
{
    EXPECT_EQ(lanAddress(), bed.ourAddress());
}

TEST_F(LinkRtcTest, OneOfferWithEveryCandidateOnceGatheringCompletes)
{
    LinkConnection link;
    connectToAiortc(link);
    ASSERT_FALSE(HasFatalFailure());

    std::string const offer = link.pc->localDescription()->sdp;
    {
        std::lock_guard lock(link.signal.mutex());
        ASSERT_EQ(link.gathering.size(), 2u);
        EXPECT_EQ(link.gathering[0], rtc::GatheringState::InProgress);
        EXPECT_EQ(link.gathering[1], rtc::GatheringState::Complete);
        EXPECT_EQ(countOf(offer, "a=candidate:"), link.candidates) << offer;
    }
    EXPECT_EQ(link.pc->gatheringState(), rtc::GatheringState::Complete);
    EXPECT_TRUE(contains(offer, " " + bed.ourAddress() + " ")) << offer;
    EXPECT_TRUE(contains(offer, " typ host")) << offer;
    EXPECT_EQ(countOf(offer, "a=end-of-candidates\r\n"), 2u) << offer;
    EXPECT_TRUE(contains(offer, "a=fmtp:96 " + kFmtp)) << offer;
    EXPECT_TRUE(contains(offer, "a=ssrc:" + std::to_string(link.ssrc) + " cname:dasmin\r\n")) << offer;
    EXPECT_TRUE(contains(offer, "a=ssrc:" + std::to_string(link.ssrc) + " msid:dasmin-video video\r\n")) << offer;
    EXPECT_EQ(link.ssrc % 2, 1u);
    EXPECT_TRUE(contains(offer, "a=extmap:6 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\r\n"))
        << offer;

    // The channels as the peer sees them.
    ASSERT_TRUE(peer.waitUntil([](auto const& ev) {
        return !channelEvent(ev, "input").isEmpty() && !channelEvent(ev, "control").isEmpty();
    }, 10000)) << peer.errors();
    QJsonObject const input = channelEvent(peer.events(), "input");
    QJsonObject const control = channelEvent(peer.events(), "control");
    EXPECT_FALSE(input.value("ordered").toBool(true));
    EXPECT_EQ(input.value("maxRetransmits").toInt(-1), 0);
    EXPECT_TRUE(control.value("ordered").toBool(false));
    EXPECT_TRUE(control.value("maxRetransmits").isNull());

    // The selected pair over the veth pair is host to host; the round trip
    // comes from the peer's first receiver report on our video.
    EXPECT_EQ(link.pc->selectedPair().local, rtc::CandidateType::Host);
    EXPECT_EQ(link.pc->selectedPair().remote, rtc::CandidateType::Host);
    EXPECT_EQ(link.pc->rtt(), -1.0);
    ASSERT_TRUE(link.signal.wait([&] { return link.videoOpen.load(); }, 5000));
    // The peer reports about once a second, and only on a sender report of
    // ours it has had: a few seconds at most.
    sendFramesUntil(link, [&] { return link.pc->rtt() >= 0; }, 0, 10000);
    ASSERT_FALSE(HasFatalFailure());
    // Over the veth pair the wire adds nothing: what the estimate holds is
    // the two ends' time to answer, some milliseconds, tens on a busy
    // machine (40 ms seen). A report whose delay since our sender report
    // was not taken off, or read in the wrong unit, is off by the report
    // interval (about a second) or by a thousand times.
    double const rtt = link.pc->rtt();
    EXPECT_GE(rtt, 0.0);
    EXPECT_LE(rtt, 150.0);

    // Every video packet that reached the peer carries the playout delay
    // with minimum and maximum 0.
    peer.send({{"t", "extensions"}, {"pt", 96}});
    QJsonObject const extensions = peer.take("extensions", 5000);
    ASSERT_FALSE(extensions.isEmpty()) << peer.errors();
    EXPECT_GT(extensions.value("with").toInt(), 0);
    EXPECT_EQ(extensions.value("without").toInt(), 0);
    EXPECT_EQ(extensions.value("bounds").toArray(), (QJsonArray{QJsonArray{0, 0}}));
    {
        std::lock_guard lock(link.signal.mutex());
        EXPECT_EQ(link.gathering.size(), 2u) << "Complete came again";
    }
}

TEST_F(LinkRtcTest, TurnServerNobodyServesLeavesTheOfferOnHostCandidates)
{
    // A TURN URL to a port nobody serves. libnice (0.1.21) gives the
    // allocation up after about 2 s itself; the library's cap of 3 s is the
    // bound either way.
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    LinkConnection link;
    rtc::Configuration config;
    config.iceUrls = {"turn:" + bed.peerAddress() + ":3479"};
    config.username = "friend";
    config.credential = "secret";
    setUpConnection(link, config);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(link.signal.wait([&] { return link.complete(); }, rtc::kGatheringCapMs + 1500))
        << "gathering went on past its cap";
    connect(link);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(link.pc->selectedPair().local, rtc::CandidateType::Host);
    EXPECT_EQ(link.pc->selectedPair().remote, rtc::CandidateType::Host);
}

TEST_F(LinkRtcTest, ControlIsWholeAndInOrderUnderLossInputNeverRetransmits)
{
    LinkConnection link;
    connectToAiortc(link);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(link.signal.wait([&] { return link.inputOpen && link.controlOpen; }, 5000));
    ASSERT_TRUE(peer.waitUntil([](auto const& ev) {
        return !channelEvent(ev, "input").isEmpty() && !channelEvent(ev, "control").isEmpty();
    }, 10000));
    std::string error;
    ASSERT_TRUE(bed.setLoss(5, &error)) << error;

    constexpr int kControl = 2000, kInput = 400;
    for (int i = 0; i < kInput; ++i)
        ASSERT_TRUE(link.input->send("i" + std::to_string(i), &error)) << error;
    for (int i = 0; i < kControl; ++i)
        ASSERT_TRUE(link.control->send("c" + std::to_string(i), &error)) << error;
    auto controlTexts = [](std::vector<QJsonObject> const& events) {
        std::vector<QString> out;
        for (auto const& e : events)
            if (e.value("t") == "text" && e.value("label") == "control")
                out.push_back(e.value("v").toString());
        return out;
    };
    // On failure: how far the messages came, and whether the rest still
    // waits on this side (never sent by SCTP: its window or queue held them)
    // or went out and waits for retransmissions.
    ASSERT_TRUE(peer.waitUntil([&](auto const& ev) { return controlTexts(ev).size() >= kControl; }, 90000))
        << [&] {
               auto const arrived = controlTexts(peer.events());
               return std::to_string(arrived.size()) + " control messages arrived, the last "
                      + (arrived.empty() ? std::string("none") : arrived.back().toStdString()) + "; "
                      + std::to_string(link.control->bufferedAmount()) + " bytes of them not yet sent by this side";
           }();
    auto const control = controlTexts(peer.events());
    ASSERT_EQ(control.size(), std::size_t(kControl));
    for (int i = 0; i < kControl; ++i)
        ASSERT_EQ(control[i], "c" + QString::number(i)) << "at " << i;

    // The control messages went out after the input ones and came whole
    // through retransmissions; an input message lost on the way is not
    // sent again, and none comes twice.
    std::multiset<QString> input;
    for (auto const& e : peer.events())
        if (e.value("t") == "text" && e.value("label") == "input")
            input.insert(e.value("v").toString());
    for (auto const& text : input)
        EXPECT_EQ(input.count(text), 1u) << text.toStdString() << " arrived twice";
    EXPECT_LT(input.size(), std::size_t(kInput)) << "no input message was lost under 5 % loss";
    EXPECT_GT(input.size(), std::size_t(kInput / 2));
}

namespace {

// An Opus tone, 20 ms a packet, 48 kHz stereo.
class ToneEncoder {
public:
    explicit ToneEncoder(double hz) : hz_(hz)
    {
        int error = 0;
        encoder_ = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    }
    ~ToneEncoder() { opus_encoder_destroy(encoder_); }
    bool ok() const { return encoder_ != nullptr; }
    std::vector<std::uint8_t> next()
    {
        std::int16_t pcm[960 * 2];
        for (int i = 0; i < 960; ++i) {
            double const t = double(sent_ + i) / 48000.0;
            auto const v = static_cast<std::int16_t>(std::sin(2 * M_PI * hz_ * t) * 12000);
            pcm[2 * i] = pcm[2 * i + 1] = v;
        }
        sent_ += 960;
        std::vector<std::uint8_t> out(1500);
        int const n = opus_encode(encoder_, pcm, 960, out.data(), static_cast<opus_int32>(out.size()));
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }
    double seconds() const { return double(sent_) / 48000.0; }

private:
    OpusEncoder* encoder_ = nullptr;
    double hz_;
    long sent_ = 0;
};

// The last pitch the peer heard on a section, 0 when none.
double pitchOf(std::vector<QJsonObject> const& events, QString const& mid, int* count = nullptr)
{
    double hz = 0;
    int n = 0;
    for (auto const& e : events)
        if (e.value("t") == "pitch" && e.value("mid") == mid && e.value("level").toDouble() > 500) {
            hz = e.value("hz").toDouble();
            ++n;
        }
    if (count)
        *count = n;
    return hz;
}

} // namespace

TEST_F(LinkRtcTest, ThreeTracksAndTwoChannelsOnOneConnection)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::uint32_t> timestamps; // filled by a callback: outlives the connection
    LinkConnection link;
    setUpConnection(link, {}, true);
    ASSERT_FALSE(HasFatalFailure());
    link.audioIn->onFrame([&](std::uint8_t const*, std::size_t size, std::uint32_t ts) {
        if (size > 0)
            link.signal.notify([&] { timestamps.push_back(ts); });
    });
    connect(link, QJsonObject{{"audio", QJsonObject{{"hz", 660}, {"channels", 2}}}});
    ASSERT_FALSE(HasFatalFailure());

    // The sections in the order they were added, each with its direction.
    std::string const offer = link.pc->localDescription()->sdp;
    auto const sections = rtc::sdp::sections(offer);
    ASSERT_EQ(sections.size(), 4u) << offer;
    EXPECT_EQ(sections[0].mid, "video");
    EXPECT_EQ(sections[1].mid, "audio");
    EXPECT_EQ(sections[2].mid, "voice");
    EXPECT_EQ(sections[3].media, "application");
    auto sectionText = [&](int index) {
        std::size_t at = 0;
        for (int i = 0; i <= index; ++i)
            at = offer.find("\r\nm=", at + 1);
        std::size_t const end = offer.find("\r\nm=", at + 1);
        return offer.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    EXPECT_TRUE(contains(sectionText(0), "a=sendonly")) << sectionText(0);
    EXPECT_TRUE(contains(sectionText(1), "a=sendrecv")) << sectionText(1);
    EXPECT_TRUE(contains(sectionText(2), "a=sendonly")) << sectionText(2);
    std::string const opusFmtp = "a=fmtp:111 minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1";
    for (int i : {1, 2}) {
        EXPECT_TRUE(contains(sectionText(i), "a=rtpmap:111 OPUS/48000/2")) << sectionText(i);
        EXPECT_TRUE(contains(sectionText(i), opusFmtp)) << sectionText(i);
    }
    EXPECT_TRUE(contains(sectionText(1), "a=ssrc:" + std::to_string(link.audioSsrc) + " cname:dasmin\r\n"));
    EXPECT_TRUE(contains(sectionText(1), "a=ssrc:" + std::to_string(link.audioSsrc) + " msid:dasmin-audio audio\r\n"))
        << sectionText(1);
    EXPECT_TRUE(contains(sectionText(2), "a=ssrc:" + std::to_string(link.voiceSsrc) + " cname:dasmin\r\n"));
    EXPECT_TRUE(contains(sectionText(2), "a=ssrc:" + std::to_string(link.voiceSsrc) + " msid:dasmin-voice voice\r\n"))
        << sectionText(2);

    // 440 Hz on "audio" and 880 Hz on "voice", each heard on its own
    // track, while video goes on; the peer's 660 Hz comes in on "audio".
    ASSERT_TRUE(link.signal.wait([&] { return link.videoOpen.load(); }, 5000));
    PatternEncoder video(320, 240, 30, 30);
    ToneEncoder audio(440), voice(880);
    ASSERT_TRUE(video.ok() && audio.ok() && voice.ok());
    std::string error;
    auto heard = [&](std::vector<QJsonObject> const& ev) {
        int a = 0, v = 0;
        pitchOf(ev, "audio", &a);
        pitchOf(ev, "voice", &v);
        return a >= 3 && v >= 3;
    };
    for (int frame = 0; frame < 600 && !heard(peer.events()); ++frame) {
        AccessUnit const unit = video.encode(frame);
        ASSERT_TRUE(link.video->send(unit.data.data(), unit.data.size(), frame / 30.0, &error)) << error;
        // Opus packets up to the video frame's time.
        while (audio.seconds() <= frame / 30.0) {
            double const at = audio.seconds();
            auto const a = audio.next();
            auto const v = voice.next();
            ASSERT_TRUE(link.audio->send(a.data(), a.size(), at, &error)) << error;
            ASSERT_TRUE(link.voice->send(v.data(), v.size(), at, &error)) << error;
        }
        ASSERT_TRUE(peer.waitUntil([&](auto const& ev) { return latestIndex(ev) >= frame - 2; }, 10000))
            << "the peer decoded nothing past frame " << latestIndex(peer.events()) << ":\n" << peer.errors();
    }
    ASSERT_TRUE(heard(peer.events())) << peer.errors();
    EXPECT_NEAR(pitchOf(peer.events(), "audio"), 440, 10);
    EXPECT_NEAR(pitchOf(peer.events(), "voice"), 880, 10);

    ASSERT_TRUE(link.signal.wait([&] { return timestamps.size() >= 50; }, 10000))
        << timestamps.size() << " Opus packets from the peer";
    std::lock_guard lock(link.signal.mutex());
    for (std::size_t i = 1; i < timestamps.size(); ++i)
        EXPECT_EQ(std::uint32_t(timestamps[i] - timestamps[i - 1]), 960u) << "at " << i;
}

TEST_F(LinkRtcTest, PacketHookHoldsEveryPacketOnItsOwnThread)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    LinkConnection link;
    setUpConnection(link);
    ASSERT_FALSE(HasFatalFailure());

    // The pacer's place: a thread of its own that holds each packet 5 ms
    // and then sends it on.
    struct Held {
        std::shared_ptr<rtc::OutgoingPacket> packet;
        std::chrono::steady_clock::time_point due;
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Held> queue;
    bool stopping = false;
    std::vector<std::uint16_t> sequence;
    std::atomic<int> sendFailures{0}, hookFromSend{0};
    std::thread::id pacerId;
    std::thread pacer([&] {
        std::unique_lock lock(mutex);
        pacerId = std::this_thread::get_id();
        while (true) {
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            Held next = queue.front();
            // Holding each packet is what the hook is for: the wait is the
            // test's pacer, not a wait for the test's result.
            if (wake.wait_until(lock, next.due, [&] { return stopping; }))
                return;
            queue.pop_front();
            lock.unlock();
            if (!next.packet->send())
                ++sendFailures;
            if (next.packet->send())
                ++sendFailures; // a second send must do nothing
            lock.lock();
        }
    });
    link.video->setPacketHook([&](std::shared_ptr<rtc::OutgoingPacket> packet) {
        if (std::this_thread::get_id() == pacerId)
            ++hookFromSend;
        std::lock_guard lock(mutex);
        ASSERT_GE(packet->size(), 12u);
        sequence.push_back(static_cast<std::uint16_t>(packet->data()[2] << 8 | packet->data()[3]));
        queue.push_back({std::move(packet), std::chrono::steady_clock::now() + std::chrono::milliseconds(5)});
        wake.notify_all();
    });
    connect(link);
    if (!HasFatalFailure()) {
        ASSERT_TRUE(link.signal.wait([&] { return link.videoOpen.load(); }, 5000));
        // Every frame decodes (each waits for the one before last).
        sendFramesUntil(link, [] { return false; }, 90);
        // The last frames' packets may still be on the payloader's thread,
        // which counts each packet and then hands it to the hook; nothing
        // is sent after them, so every packet counted reaches the hook
        // before the connection closes (a packet counted as the close comes
        // would reach no hook).
        std::size_t hooked = 0;
        std::uint64_t counted = 0;
        EXPECT_TRUE(pollUntil(
            [&] {
                std::lock_guard lock(mutex);
                hooked = sequence.size();
                counted = link.video->stats().packetsSent;
                return hooked == counted;
            },
            5000))
            << "the hook had " << hooked << " of the track's " << counted << " packets";
    }
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    pacer.join();
    // Closed here, so that no packet reaches the hook once its state goes.
    link.pc->close();
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_GE(latestIndex(peer.events()), 87);
    EXPECT_EQ(sendFailures.load(), 0);
    EXPECT_EQ(hookFromSend.load(), 0) << "a packet sent on came back to the hook";
    // Each packet passed the hook once: consecutive sequence numbers, as
    // many as the track made.
    std::lock_guard lock(mutex);
    ASSERT_FALSE(sequence.empty());
    for (std::size_t i = 1; i < sequence.size(); ++i)
        ASSERT_EQ(std::uint16_t(sequence[i] - sequence[i - 1]), 1u) << "at " << i;
    EXPECT_EQ(sequence.size(), link.video->stats().packetsSent);
}

TEST_F(LinkRtcTest, FiftyConnectCloseCyclesLeaveNoThreadsOrFiles)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    std::size_t threads = 0, files = 0;
    for (int cycle = 0; cycle < 50; ++cycle) {
        if (cycle == 5) {
            threads = countEntries("/proc/self/task");
            files = countEntries("/proc/self/fd");
        }
        LinkConnection link;
        setUpConnection(link, {}, true);
        ASSERT_FALSE(HasFatalFailure()) << "cycle " << cycle;
        connect(link);
        ASSERT_FALSE(HasFatalFailure()) << "cycle " << cycle;
        ASSERT_TRUE(link.signal.wait([&] { return link.inputOpen && link.controlOpen; }, 5000)) << "cycle " << cycle;
        link.pc->close();
        link.pc.reset();
        peer.send({{"t", "new"}});
        ASSERT_FALSE(peer.take([](QJsonObject const& e) { return e.value("v") == "new"; }, 10000).isEmpty())
            << peer.errors();
    }
    // GLib keeps a few idle pool threads for a while; more than that is a leak.
    EXPECT_TRUE(pollUntil([&] { return countEntries("/proc/self/task") <= threads + 4; }, 20000))
        << countEntries("/proc/self/task") << " threads, " << threads << " after the fifth cycle";
    EXPECT_LE(countEntries("/proc/self/fd"), files + 4) << "open files grew";
}

namespace {

// The frequency of a decoded tone from its zero crossings.
double toneHz(std::vector<std::vector<std::uint8_t>> const& packets)
{
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    if (!decoder)
        return 0;
    std::vector<float> pcm;
    std::vector<float> frame(5760);
    for (auto const& p : packets) {
        int const n = opus_decode_float(decoder, p.data(), static_cast<opus_int32>(p.size()), frame.data(), 5760, 0);
        if (n > 0)
            pcm.insert(pcm.end(), frame.begin(), frame.begin() + n);
    }
    opus_decoder_destroy(decoder);
    // The decoder's first 20 ms settle; crossings are counted after them.
    std::size_t crossings = 0, first = 0, last = 0;
    for (std::size_t i = 961; i < pcm.size(); ++i) {
        if ((pcm[i - 1] < 0) != (pcm[i] < 0)) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 3)
        return 0;
    return double(crossings - 1) / 2.0 / (double(last - first) / 48000.0);
}

} // namespace

TEST_F(LinkRtcTest, ChromiumFriendAnswersTheSameOffer)
{
    std::string error;
    ASSERT_TRUE(peer.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_LINK_TEST_DIR "/friends/chromium_friend.py"), "660"}),
                           &error))
        << error;
    ASSERT_FALSE(peer.take("ready", 60000).isEmpty()) << "Chromium did not start:\n" << peer.errors();
    // What the microphone callback fills outlives the connection.
    std::vector<std::vector<std::uint8_t>> microphone;
    std::vector<std::uint32_t> timestamps;
    LinkConnection link;
    setUpConnection(link, {}, true);
    ASSERT_FALSE(HasFatalFailure());
    link.audioIn->onFrame([&](std::uint8_t const* data, std::size_t size, std::uint32_t ts) {
        link.signal.notify([&] {
            microphone.emplace_back(data, data + size);
            timestamps.push_back(ts);
        });
    });
    connect(link);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(link.signal.wait([&] { return link.videoOpen.load(); }, 5000));

    PatternEncoder video(320, 240, 30, 30);
    ToneEncoder audio(440), voice(880);
    ASSERT_TRUE(video.ok() && audio.ok() && voice.ok());
    int shownIndex = -1, lastSent = -1;
    double audioHz = 0, voiceHz = 0;
    for (int frame = 0; frame < 900; ++frame) {
        AccessUnit const unit = video.encode(frame);
        ASSERT_TRUE(link.video->send(unit.data.data(), unit.data.size(), frame / 30.0, &error)) << error;
        lastSent = frame;
        while (audio.seconds() <= frame / 30.0) {
            double const at = audio.seconds();
            auto const a = audio.next();
            auto const v = voice.next();
            ASSERT_TRUE(link.audio->send(a.data(), a.size(), at, &error)) << error;
            ASSERT_TRUE(link.voice->send(v.data(), v.size(), at, &error)) << error;
        }
        if (frame % 10 != 9)
            continue;
        // The page's answers also pace the sender.
        peer.send({{"t", "frame"}});
        QJsonObject const shown = peer.take("frame", 10000);
        ASSERT_FALSE(shown.isEmpty()) << peer.errors();
        shownIndex = std::max(shownIndex, shown.value("idx").toInt(-1));
        peer.send({{"t", "pitch"}});
        QJsonObject const pitch = peer.take("pitch", 10000).value("v").toObject();
        auto hzOf = [&](char const* mid) {
            QJsonObject const p = pitch.value(mid).toObject();
            return p.value("db").toDouble(-1000) > -70 ? p.value("hz").toDouble() : 0.0;
        };
        audioHz = hzOf("audio");
        voiceHz = hzOf("voice");
        if (frame >= 60 && shownIndex >= 0 && std::abs(audioHz - 440) < 12 && std::abs(voiceHz - 880) < 12)
            break;
    }
    EXPECT_GE(shownIndex, 0) << "no frame number was read off the picture:\n" << peer.errors();
    EXPECT_LE(shownIndex, lastSent);
    EXPECT_NEAR(audioHz, 440, 12);
    EXPECT_NEAR(voiceHz, 880, 12);

    // The fake microphone's 660 Hz comes in on "audio", 20 ms a packet.
    ASSERT_TRUE(link.signal.wait([&] { return microphone.size() >= 100; }, 10000))
        << microphone.size() << " Opus packets from Chromium";
    std::lock_guard lock(link.signal.mutex());
    EXPECT_NEAR(toneHz(microphone), 660, 15);
    for (std::size_t i = 1; i < timestamps.size(); ++i)
        EXPECT_EQ(std::uint32_t(timestamps[i] - timestamps[i - 1]), 960u) << "at " << i;
}
