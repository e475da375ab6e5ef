// Our peer connection against aiortc, each side in its own network
// namespace: negotiation, H.264 video, data channels, limits and teardown.
#include "rtc_fixture.h"
#include "test_pattern.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <openssl/sha.h>
#include <thread>

using namespace korvel::test;

namespace {

constexpr int kWidth = 320, kHeight = 240;

long residentKiB()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// A peer's events from the picture of key frame `keyAt` on; none before
// that picture has shown.
std::vector<QJsonObject> fromKeyFrame(std::vector<QJsonObject> const& events, int keyAt)
{
    auto const key = std::find_if(events.begin(), events.end(), [keyAt](QJsonObject const& e) {
        return e.value("t").toString() == "frame" && e.value("key").toBool() && e.value("idx").toInt(-1) == keyAt;
    });
    return {key, events.end()};
}

} // namespace

class AiortcTest : public PeerTest {
protected:
    // Offer, answer, connection; the answer can be changed before use.
    void connect(Ours& ours, bool video, bool channel,
                 std::function<std::string(std::string)> const& editAnswer = {})
    {
        makeOffer(ours, video, channel);
        if (HasFatalFailure())
            return;
        std::string answer = peerAnswer();
        ASSERT_FALSE(answer.empty());
        if (editAnswer)
            answer = editAnswer(answer);
        ASSERT_EQ(ours.pc->setRemoteDescription(answer), "");
        ASSERT_TRUE(waitConnected(ours, 10000)) << "not connected:\n" << peer.errors();
        // Ours is connected once its own DTLS handshake is done, which can be
        // before aiortc has its keys: aiortc drops the media that comes
        // before (the first key frame with it, on a busy machine).
        ASSERT_TRUE(peer.waitUntil(
            [](auto const& ev) {
                return std::any_of(ev.begin(), ev.end(), [](QJsonObject const& e) {
                    return e.value("t").toString() == "state" && e.value("s").toString() == "connected";
                });
            },
            10000))
            << "aiortc not connected:\n"
            << peer.errors();
    }

    // Sends frames [from, to) of the pattern, keeping at most a few ahead
    // of what the peer has decoded. Under loss a frame may never show, so
    // there the wait for the peer only slows the sender down. Frame i is
    // timed at `start` + i * `spacing` seconds.
    void sendFrames(Ours& ours, PatternEncoder& encoder, int from, int to, bool lossy,
                    std::vector<int>* keys = nullptr, int forceKeyAt = -1, double start = 0.0,
                    double spacing = 1.0 / 30.0)
    {
        for (int i = from; i < to; ++i) {
            AccessUnit const unit = encoder.encode(i, i == forceKeyAt);
            ASSERT_FALSE(unit.data.empty()) << "libx264 gave no access unit for frame " << i;
            if (unit.key && keys)
                keys->push_back(i);
            std::string error;
            ASSERT_TRUE(ours.track->send(unit.data.data(), unit.data.size(), start + i * spacing, &error)) << error;
            bool const caughtUp = peer.waitUntil([&](auto const& ev) { return latestIndex(ev) >= i - 6; },
                                                 lossy ? 300 : 10000);
            if (!lossy)
                ASSERT_TRUE(caughtUp) << "the peer decoded nothing past frame " << latestIndex(peer.events())
                                      << " after frame " << i << " was sent:\n" << peer.errors();
        }
    }
};

TEST_F(AiortcTest, NegotiatesOfferAnswerAndTrickledCandidates)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    makeOffer(ours, true, true);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_TRUE(contains(ours.offer, "a=rtpmap:96 H264/90000")) << ours.offer;
    EXPECT_TRUE(contains(ours.offer, "a=fmtp:96 " + kFmtp)) << ours.offer;
    EXPECT_TRUE(contains(ours.offer, "a=ssrc:" + std::to_string(kSsrc) + " cname:korvel-deck")) << ours.offer;
    EXPECT_TRUE(contains(ours.offer, "a=ssrc:" + std::to_string(kSsrc) + " msid:korvel-deck video")) << ours.offer;
    EXPECT_TRUE(contains(ours.offer, "a=sendonly")) << ours.offer;
    EXPECT_TRUE(contains(ours.offer, "a=mid:video")) << ours.offer;
    EXPECT_TRUE(contains(ours.offer, "a=rtcp-fb:96 nack pli")) << ours.offer;

    std::string const answer = peerAnswer();
    ASSERT_FALSE(answer.empty());
    auto const applied = std::chrono::steady_clock::now();
    ASSERT_EQ(ours.pc->setRemoteDescription(answer), "");
    ASSERT_TRUE(waitConnected(ours, 5000)) << peer.errors();
    auto const took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - applied);
    EXPECT_LT(took.count(), 1000) << "connected only " << took.count() << " ms after the answer";

    {
        std::lock_guard lock(ours.signal.mutex());
        EXPECT_FALSE(ours.candidateBeforeOffer);
        ASSERT_FALSE(ours.candidates.empty());
        bool sawOurAddress = false;
        for (auto const& c : ours.candidates) {
            EXPECT_EQ(c.candidate.rfind("candidate:", 0), 0u) << c.candidate;
            EXPECT_EQ(c.mid, "video");
            sawOurAddress = sawOurAddress || contains(c.candidate, " " + bed.ourAddress() + " ");
        }
        EXPECT_TRUE(sawOurAddress) << "no candidate on " << bed.ourAddress();
    }
    EXPECT_TRUE(ours.signal.wait([&] { return ours.trackOpen && ours.channelOpen; }, 5000));

    // A second answer is refused and the connection goes on.
    EXPECT_NE(ours.pc->setRemoteDescription(answer), "");
    EXPECT_EQ(ours.pc->state(), rtc::State::Connected);
    EXPECT_FALSE(peer.take("state", 3000).isEmpty());
}

TEST_F(AiortcTest, APeerNoLongerHeardIsReportedFailed)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    bool closed = false;
    connect(ours, true, true);
    ASSERT_FALSE(HasFatalFailure());
    ours.track->onClosed([&] { ours.signal.notify([&] { closed = true; }); });
    ASSERT_TRUE(ours.signal.wait([&] { return ours.trackOpen.load(); }, 5000));

    // Nothing gets through any more, either way; ICE's own keep-alives would
    // hide that for ever. The connection's checks go unanswered and it fails.
    std::string error;
    ASSERT_TRUE(dropAllUdp(bed, &error)) << error;
    EXPECT_TRUE(ours.signal.wait([&] { return !ours.states.empty() && ours.states.back() == rtc::State::Failed; },
                                 75000))
        << "the connection still counts as up";
    EXPECT_EQ(ours.pc->state(), rtc::State::Failed);
    EXPECT_TRUE(ours.signal.wait([&] { return closed; }, 5000)) << "the track did not close";
    std::lock_guard lock(ours.signal.mutex());
    EXPECT_EQ(std::count(ours.states.begin(), ours.states.end(), rtc::State::Failed), 1);
}

TEST_F(AiortcTest, RefusesUnusableAnswersWithAnErrorText)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    makeOffer(ours, true, true);
    ASSERT_FALSE(HasFatalFailure());
    std::string const real = peerAnswer();
    ASSERT_FALSE(real.empty());

    std::string noCredentials;
    for (std::string line; auto const& part : {real}) {
        std::istringstream in(part);
        while (std::getline(in, line))
            if (!contains(line, "ice-ufrag") && !contains(line, "ice-pwd") && !contains(line, "fingerprint"))
                noCredentials += line + "\n";
    }
    static char const kBinaryAnswer[] = "\x01\x02\xff\xfe v=0\0m=video";
    struct Case {
        char const* name;
        std::string sdp;
    } const cases[] = {
        {"empty", ""},
        {"not SDP", "hello, this is no answer"},
        {"binary", std::string(kBinaryAnswer, sizeof kBinaryAnswer - 1)},
        {"no media", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"},
        {"one media section of two", "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"},
        {"no ICE credentials or fingerprint", noCredentials},
    };
    for (auto const& c : cases) {
        std::string const error = ours.pc->setRemoteDescription(c.sdp);
        EXPECT_NE(error, "") << c.name;
    }
    // The caller ends such a session: closing is clean and final.
    std::atomic<int> late{0};
    ours.pc->close();
    EXPECT_EQ(ours.pc->state(), rtc::State::Closed);
    ours.pc->onStateChange([&](rtc::State) { ++late; });
    EXPECT_NE(ours.pc->setRemoteDescription(real), "");
    EXPECT_EQ(late.load(), 0);
}

TEST_F(AiortcTest, SendsVideoThatThePeerDecodesAndAnswersItsPli)
{
    QTemporaryDir frames;
    ASSERT_TRUE(frames.isValid());
    startAiortc(frames.path().toStdString());
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    std::atomic<int> keyRequests{0};
    std::chrono::steady_clock::time_point requestedAt;
    connect(ours, true, false);
    ASSERT_FALSE(HasFatalFailure());
    ours.track->onKeyframeRequest([&] {
        ours.signal.notify([&] {
            if (keyRequests++ == 0)
                requestedAt = std::chrono::steady_clock::now();
        });
    });
    ASSERT_TRUE(ours.signal.wait([&] { return ours.trackOpen.load(); }, 5000));

    PatternEncoder encoder(kWidth, kHeight, 30, 60);
    ASSERT_TRUE(encoder.ok()) << encoder.error();
    // aiortc hands a frame on when the next one begins: two more follow
    // the 300 that are checked.
    sendFrames(ours, encoder, 0, 302, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(peer.waitUntil([&](auto const& ev) { return latestIndex(ev) >= 299; }, 10000)) << peer.errors();

    std::vector<QJsonObject> shown;
    for (auto const& e : peer.events())
        if (e.value("t").toString() == "frame" && e.value("idx").toInt() < 300)
            shown.push_back(e);
    EXPECT_EQ(shown.size(), 300u);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().value("idx").toInt(), 0);
    EXPECT_EQ(shown.front().value("w").toInt(), kWidth);
    EXPECT_EQ(shown.front().value("h").toInt(), kHeight);
    QFile first(frames.path() + "/f-00000.y");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    QByteArray const picture = first.readAll();
    ASSERT_EQ(picture.size(), kWidth * kHeight);
    auto const expected = patternLuma(0, kWidth, kHeight);
    double const db = psnr(reinterpret_cast<std::uint8_t const*>(picture.constData()), expected.data(), expected.size());
    EXPECT_GT(db, 40.0);
    int previous = -1;
    for (auto const& e : shown) {
        EXPECT_GT(e.value("idx").toInt(), previous) << "frames out of order or unreadable";
        previous = e.value("idx").toInt();
    }

    rtc::TrackStats const stats = ours.track->stats();
    EXPECT_EQ(stats.framesSent, 302u);
    EXPECT_GT(stats.packetsSent, 300u);
    EXPECT_LE(stats.largestPayload, std::size_t(rtc::kVideoPayloadMax));

    // The peer's view of what we sent comes from our sender reports.
    peer.send({{"t", "wait-sender-report"}, {"timeout", 15}});
    QJsonObject const report = peer.take("sender-report", 20000);
    EXPECT_GT(report.value("packets").toDouble(), 0) << "no sender report reached the peer";

    peer.send({{"t", "pli"}, {"ssrc", double(kSsrc)}});
    QJsonObject const sent = peer.take("pli-sent", 5000);
    ASSERT_FALSE(sent.isEmpty()) << peer.errors();
    ASSERT_TRUE(ours.signal.wait([&] { return keyRequests > 0; }, 2000)) << "no key-frame request after the PLI";
    double const ourSeconds =
        std::chrono::duration<double>(requestedAt.time_since_epoch()).count();
    double const lagMs = (ourSeconds - sent.value("at").toDouble()) * 1000.0;
    EXPECT_LT(lagMs, 50.0) << "the key-frame request came " << lagMs << " ms after the PLI";
}

// The sender's times have an origin of their own: a friend who joins a
// recording that has run for ten minutes gets frames timed from its start,
// and an encoder may hand over frames sooner than their times say. Each
// frame still leaves at once (the peer decodes every one while the sender
// waits at most a few frames ahead of it), none held until the
// connection's clock reaches its time.
struct SenderTimes {
    char const* what;
    double start;
    double spacing;
};

class AiortcTimesTest : public AiortcTest, public ::testing::WithParamInterface<SenderTimes> {};

TEST_P(AiortcTimesTest, FramesLeaveAtOnceWhateverTheOriginAndSpacingOfTheirTimes)
{
    SenderTimes const c = GetParam();
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    connect(ours, true, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ours.signal.wait([&] { return ours.trackOpen.load(); }, 5000));
    PatternEncoder encoder(kWidth, kHeight, 30, 60);
    ASSERT_TRUE(encoder.ok()) << encoder.error();
    sendFrames(ours, encoder, 0, 32, false, nullptr, -1, c.start, c.spacing);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(peer.waitUntil([&](auto const& ev) { return latestIndex(ev) >= 29; }, 10000)) << peer.errors();
    int shown = 0;
    int previous = -1;
    for (auto const& e : peer.events()) {
        if (e.value("t").toString() != "frame" || e.value("idx").toInt() >= 30)
            continue;
        ++shown;
        EXPECT_GT(e.value("idx").toInt(), previous) << "frames out of order or unreadable";
        previous = e.value("idx").toInt();
    }
    EXPECT_EQ(shown, 30);
}

INSTANTIATE_TEST_SUITE_P(SenderClocks, AiortcTimesTest,
                         ::testing::Values(SenderTimes {"TenMinutesIntoARecording", 600.0, 1.0 / 30.0},
                                           SenderTimes {"TwentySecondsApart", 0.0, 20.0}),
                         [](auto const& info) { return std::string(info.param.what); });

TEST_F(AiortcTest, RetransmitsUnderLossAndRecoversAtTheNextKeyFrame)
{
    QTemporaryDir frames;
    ASSERT_TRUE(frames.isValid());
    startAiortc(frames.path().toStdString());
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    connect(ours, true, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ours.signal.wait([&] { return ours.trackOpen.load(); }, 5000));
    PatternEncoder encoder(kWidth, kHeight, 30, 0);
    ASSERT_TRUE(encoder.ok()) << encoder.error();

    sendFrames(ours, encoder, 0, 60, false);
    ASSERT_FALSE(HasFatalFailure());
    std::string error;
    ASSERT_TRUE(bed.setLoss(5, &error)) << error;
    sendFrames(ours, encoder, 60, 210, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(bed.setLoss(0, &error)) << error;
    EXPECT_GT(ours.track->stats().retransmitted, 0u) << "no packet was sent again under 5 % loss";
    // aiortc asks again for a missing packet only when a later one goes
    // missing too: a packet lost near the end of the lossy stretch whose
    // retransmission is lost as well stays lost. Its jitter buffer then
    // holds every frame behind it until 128 later packets have come, and
    // from then on lets go of one frame for each packet that arrives; with
    // two packets to most frames of the pattern it gains a frame for each
    // frame sent. Ninety frames do not make up for that (a packet of frame
    // 203 lost for good still held frames 287 to 299 there when frame 300
    // was sent), and only packets that arrive move them on. The peer is not
    // waited for meanwhile, nor judged by what it showed before the key
    // frame: after such a loss its pictures are broken up to the key frame
    // and the frame numbers read off them are wrong or unreadable.
    sendFrames(ours, encoder, 210, 300, true);
    ASSERT_FALSE(HasFatalFailure());

    // From the key frame on, frames go without waiting for the peer until it
    // has shown the key frame and caught up; then each waits for the peer
    // as before. The buffer holds at most 128 packets (and so at most 128
    // frames) at the key frame, and each frame of two packets or more sent
    // after it lets at least one more go than it adds.
    int const keyAt = 300, catchUpBy = keyAt + 160;
    auto const shownSinceKey = [&] { return latestIndex(fromKeyFrame(peer.events(), keyAt)); };
    int next = keyAt;
    do {
        ASSERT_LT(next, catchUpBy) << "the peer showed nothing past frame " << shownSinceKey()
                                   << " of those from the key frame on, with frame " << next - 1 << " sent:\n"
                                   << peer.errors();
        sendFrames(ours, encoder, next, next + 1, true, nullptr, keyAt);
        ASSERT_FALSE(HasFatalFailure());
        ++next;
    } while (shownSinceKey() < next - 7);
    sendFrames(ours, encoder, next, std::max(next, keyAt + 62), false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(peer.waitUntil([&](auto const& ev) { return latestIndex(fromKeyFrame(ev, keyAt)) >= keyAt + 59; },
                               10000))
        << peer.errors();

    int checked = 0;
    for (auto const& e : fromKeyFrame(peer.events(), keyAt)) {
        if (e.value("t").toString() != "frame" || e.value("idx").toInt(-1) < keyAt ||
            e.value("idx").toInt() >= keyAt + 60)
            continue;
        int const idx = e.value("idx").toInt();
        QFile file(frames.path() + QString("/f-%1.y").arg(e.value("n").toInt(), 5, 10, QChar('0')));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray const picture = file.readAll();
        ASSERT_EQ(picture.size(), kWidth * kHeight);
        auto const expected = patternLuma(idx, kWidth, kHeight);
        EXPECT_GT(psnr(reinterpret_cast<std::uint8_t const*>(picture.constData()), expected.data(), expected.size()),
                  40.0)
            << "frame " << idx << " is broken";
        ++checked;
    }
    EXPECT_EQ(checked, 60);
}

TEST_F(AiortcTest, CarriesTextAndBinaryBothWaysInOrder)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    std::vector<std::string> received;
    connect(ours, false, true);
    ASSERT_FALSE(HasFatalFailure());
    ours.channel->onText([&](std::string t) { ours.signal.notify([&] { received.push_back("t:" + t); }); });
    ours.channel->onBinary([&](std::vector<std::uint8_t> b) {
        ours.signal.notify([&] { received.push_back("b:" + std::string(b.begin(), b.end())); });
    });
    ASSERT_TRUE(ours.signal.wait([&] { return ours.channelOpen.load(); }, 5000));
    ASSERT_FALSE(peer.take("dc-open", 5000).isEmpty()) << peer.errors();
    peer.send({{"t", "echo"}, {"on", true}});
    ASSERT_FALSE(peer.take("ok", 5000).isEmpty());

    std::vector<std::string> sent;
    for (int i = 0; i < 40; ++i) {
        std::string const body = "message " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 97), 'x');
        std::string error;
        if (i % 2) {
            ASSERT_TRUE(ours.channel->send(reinterpret_cast<std::uint8_t const*>(body.data()), body.size(), &error))
                << error;
            sent.push_back("b:" + body);
        } else {
            ASSERT_TRUE(ours.channel->send(body, &error)) << error;
            sent.push_back("t:" + body);
        }
    }
    ASSERT_TRUE(ours.signal.wait([&] { return received.size() >= sent.size(); }, 10000)) << peer.errors();
    {
        std::lock_guard lock(ours.signal.mutex());
        EXPECT_EQ(received, sent);
    }
    // What the peer saw, in order (its reports may trail its echoes).
    EXPECT_TRUE(peer.waitUntil(
        [](auto const& events) {
            return std::count_if(events.begin(), events.end(), [](QJsonObject const& e) {
                       return e.value("t") == "text" || e.value("t") == "binary";
                   }) >= 40;
        },
        10000));
    int texts = 0, binaries = 0;
    for (auto const& e : peer.events()) {
        if (e.value("t").toString() == "text")
            EXPECT_EQ("t:" + e.value("v").toString().toStdString(), sent[static_cast<std::size_t>(2 * texts++)]);
        else if (e.value("t").toString() == "binary")
            EXPECT_EQ(e.value("len").toInt(), int(sent[static_cast<std::size_t>(2 * binaries++ + 1)].size() - 2));
    }
    EXPECT_EQ(texts, 20);
    EXPECT_EQ(binaries, 20);

    // The peer closes the channel: we hear of it and send no more.
    bool closed = false;
    ours.channel->onClosed([&] { ours.signal.notify([&] { closed = true; }); });
    peer.send({{"t", "close-channel"}, {"label", "file"}});
    EXPECT_TRUE(ours.signal.wait([&] { return closed; }, 10000)) << "no closed callback";
    EXPECT_FALSE(ours.channel->isOpen());
    std::string error;
    EXPECT_FALSE(ours.channel->send("after the close", &error));
    EXPECT_NE(error, "");
}

TEST_F(AiortcTest, MaxMessageSizeFollowsTheAnswer)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    connect(ours, false, true, [](std::string sdp) {
        std::string out;
        std::istringstream in(sdp);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("a=max-message-size:", 0) == 0)
                continue;
            out += line + "\n";
            if (line.rfind("a=sctp-port:", 0) == 0)
                out += "a=max-message-size:16384\r\n";
        }
        return out;
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ours.signal.wait([&] { return ours.channelOpen.load(); }, 5000));
    EXPECT_EQ(ours.channel->maxMessageSize(), 16384u);
    std::vector<std::uint8_t> const big(16385, 7), fits(16384, 7);
    std::string error;
    EXPECT_FALSE(ours.channel->send(big.data(), big.size(), &error));
    EXPECT_NE(error, "");
    EXPECT_TRUE(ours.channel->send(fits.data(), fits.size(), &error)) << error;
    EXPECT_FALSE(peer.take([](QJsonObject const& e) { return e.value("t") == "binary" && e.value("len") == 16384; },
                           5000)
                     .isEmpty());
}

TEST_F(AiortcTest, BufferedAmountBoundsWhatWaitsForASlowReader)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    connect(ours, false, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ours.signal.wait([&] { return ours.channelOpen.load(); }, 5000));
    ASSERT_FALSE(peer.take("dc-open", 5000).isEmpty());
    peer.send({{"t", "slow"}, {"ms", 15}});
    ASSERT_FALSE(peer.take("ok", 5000).isEmpty());

    constexpr std::size_t kTotal = 8u << 20, kPiece = 61440, kHighWater = 1048575, kLow = 262144;
    std::atomic<int> lowCalls{0};
    bool drained = false;
    ours.channel->setBufferedAmountLowThreshold(kLow);
    ours.channel->onBufferedAmountLow([&] {
        ++lowCalls;
        ours.signal.notify([&] { drained = true; });
    });
    std::vector<std::uint8_t> data(kTotal);
    for (std::size_t i = 0; i < kTotal; ++i)
        data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);
    char hex[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);

    long const rssBefore = residentKiB();
    long rssMax = rssBefore;
    std::size_t most = 0, pos = 0;
    bool waited = false;
    while (pos < kTotal) {
        // The file share's sender: above the high water it waits for the
        // low-threshold callback (re-checking every 20 ms).
        if (ours.channel->bufferedAmount() > kHighWater) {
            waited = true;
            ours.signal.wait([&] { return drained; }, 20);
            std::lock_guard lock(ours.signal.mutex());
            drained = false;
            continue;
        }
        std::size_t const n = std::min(kPiece, kTotal - pos);
        std::string error;
        ASSERT_TRUE(ours.channel->send(data.data() + pos, n, &error)) << error;
        pos += n;
        most = std::max(most, ours.channel->bufferedAmount());
        rssMax = std::max(rssMax, residentKiB());
    }
    ASSERT_TRUE(peer.waitUntil(
        [&](auto const& events) {
            for (auto const& e : events)
                if (e.value("t") == "binary" && e.value("total").toDouble() == double(kTotal))
                    return true;
            return false;
        },
        60000))
        << peer.errors();
    QJsonObject const last = peer.take([&](QJsonObject const& e) { return e.value("total").toDouble() == double(kTotal); }, 1000);
    EXPECT_EQ(last.value("sha").toString().toStdString(), std::string(hex)) << "the peer got other bytes";
    EXPECT_TRUE(waited) << "the slow reader never held the sender back";
    EXPECT_LE(most, kHighWater + kPiece);
    EXPECT_GT(lowCalls.load(), 0);
    EXPECT_TRUE(pollUntil([&] { return ours.channel->bufferedAmount() == 0; }, 5000))
        << ours.channel->bufferedAmount() << " bytes still counted as waiting";
    EXPECT_LT(rssMax - rssBefore, 48 * 1024) << "resident memory grew by " << (rssMax - rssBefore) << " KiB";
}

TEST_F(AiortcTest, RefusesOversizedAnswerAndCandidateBeforeGStreamer)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    makeOffer(ours, true, true);
    ASSERT_FALSE(HasFatalFailure());
    std::string const answer = peerAnswer();
    ASSERT_FALSE(answer.empty());

    std::string padded = answer;
    while (padded.size() < rtc::kMaxSdpBytes + 1)
        padded += "a=x-pad:" + std::string(64, 'p') + "\r\n";
    padded.resize(rtc::kMaxSdpBytes + 1);
    std::string error = ours.pc->setRemoteDescription(padded);
    EXPECT_TRUE(contains(error, "12288")) << error;

    std::string candidate = "candidate:1 1 UDP 2015363327 " + bed.peerAddress() + " 40000 typ host";
    candidate += std::string(rtc::kMaxCandidateBytes + 1 - candidate.size(), ' ');
    ASSERT_EQ(candidate.size(), rtc::kMaxCandidateBytes + 1);
    error = ours.pc->addRemoteCandidate(candidate, "video");
    EXPECT_TRUE(contains(error, "512")) << error;
    EXPECT_NE(ours.pc->addRemoteCandidate("a=not a candidate", "video"), "");
    EXPECT_NE(ours.pc->addRemoteCandidate("candidate:1 1 UDP 1 10.0.0.1 1 typ host", "nope"), "");
    EXPECT_EQ(ours.pc->addRemoteCandidate("", "video"), "");

    // Refused before GStreamer saw them: the real answer still applies.
    ASSERT_EQ(ours.pc->setRemoteDescription(answer), "");
    EXPECT_TRUE(waitConnected(ours, 10000)) << peer.errors();

    std::string createError;
    rtc::Configuration config;
    config.iceUrls = {"stun:"};
    EXPECT_FALSE(rtc::PeerConnection::create(config, &createError));
    EXPECT_NE(createError, "");
}

TEST_F(AiortcTest, CloseWhileMediaFlowsEndsEveryCallback)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    connect(ours, true, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ours.signal.wait([&] { return ours.trackOpen && ours.channelOpen; }, 5000));
    ASSERT_FALSE(peer.take("dc-open", 5000).isEmpty());
    peer.send({{"t", "echo"}, {"on", true}});
    ASSERT_FALSE(peer.take("ok", 5000).isEmpty());

    std::atomic<bool> closedReturned{false};
    std::atomic<int> late{0}, calls{0};
    auto count = [&] { closedReturned ? ++late : ++calls; };
    ours.pc->onStateChange([&](rtc::State) { count(); });
    ours.pc->onLocalCandidate([&](rtc::Candidate) { count(); });
    ours.track->onKeyframeRequest([&] { count(); });
    ours.track->onClosed([&] { count(); });
    ours.channel->onText([&](std::string) { count(); });
    ours.channel->onClosed([&] { count(); });
    ours.channel->onBufferedAmountLow([&] { count(); });
    ours.channel->setBufferedAmountLowThreshold(1);

    PatternEncoder encoder(kWidth, kHeight, 30, 10);
    ASSERT_TRUE(encoder.ok());
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (int i = 0; feeding; ++i) {
            AccessUnit const unit = encoder.encode(i);
            ours.track->send(unit.data.data(), unit.data.size(), i / 30.0);
            ours.channel->send("ping " + std::to_string(i));
            if (i % 8 == 7)
                peer.send({{"t", "pli"}, {"ssrc", double(kSsrc)}});
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(peer.waitUntil([&](auto const& ev) { return latestIndex(ev) >= 30 && calls > 0; }, 10000))
        << peer.errors();
    ours.pc->close();
    closedReturned = true;
    // The peer goes on asking for key frames and echoing for a while.
    std::size_t const plisBefore = [&] {
        std::size_t n = 0;
        for (auto const& e : peer.events())
            n += e.value("t") == "pli-sent";
        return n;
    }();
    EXPECT_TRUE(peer.waitUntil(
        [&](auto const& ev) {
            std::size_t n = 0;
            for (auto const& e : ev)
                n += e.value("t") == "pli-sent";
            return n >= plisBefore + 3;
        },
        10000));
    feeding = false;
    feeder.join();
    EXPECT_EQ(ours.pc->state(), rtc::State::Closed);
    EXPECT_FALSE(ours.track->isOpen());
    EXPECT_FALSE(ours.channel->isOpen());
    EXPECT_EQ(late.load(), 0);
    EXPECT_GT(calls.load(), 0);
}

TEST_F(AiortcTest, HundredConnectCloseCyclesLeaveNoThreadsOrFiles)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    hundredCyclesLeaveNothing([&](int) {
        Ours ours;
        connect(ours, true, true);
        ASSERT_FALSE(HasFatalFailure());
        ours.pc->close();
        ours.pc.reset();
    });
}

TEST_F(AiortcTest, BufferedAmountCountsWhatSctpStillHolds)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    connect(ours, false, true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ours.signal.wait([&] { return ours.channelOpen.load(); }, 5000));
    ASSERT_FALSE(peer.take("dc-open", 5000).isEmpty());
    peer.send({{"t", "slow"}, {"ms", 15}, {"rwnd", 131072}});
    ASSERT_FALSE(peer.take("ok", 5000).isEmpty());

    // A burst with no flow control. When the count falls to the low
    // threshold, what the peer still lacks is at most that, its 128 KiB
    // receive window on the wire and the message it is reading; SCTP's own
    // send buffer (about 1 MiB here) must not hide in between.
    constexpr std::size_t kPiece = 61440, kPieces = 64, kLow = 262144;
    bool low = false;
    ours.channel->setBufferedAmountLowThreshold(kLow);
    ours.channel->onBufferedAmountLow([&] { ours.signal.notify([&] { low = true; }); });
    std::vector<std::uint8_t> const piece(kPiece, 0x33);
    for (std::size_t i = 0; i < kPieces; ++i) {
        std::string error;
        ASSERT_TRUE(ours.channel->send(piece.data(), piece.size(), &error)) << error;
    }
    ASSERT_TRUE(ours.signal.wait([&] { return low; }, 30000)) << "the low-threshold callback never came";
    double received = 0;
    for (auto const& e : peer.events())
        if (e.value("t") == "binary")
            received = std::max(received, e.value("total").toDouble());
    double const unreceived = double(kPiece * kPieces) - received;
    EXPECT_LE(unreceived, double(640 * 1024))
        << "the buffered amount fell to " << kLow << " bytes while the peer still lacked " << unreceived;
    ASSERT_TRUE(peer.waitUntil(
        [&](auto const& events) {
            for (auto const& e : events)
                if (e.value("t") == "binary" && e.value("total").toDouble() == double(kPiece * kPieces))
                    return true;
            return false;
        },
        60000));
    EXPECT_TRUE(pollUntil([&] { return ours.channel->bufferedAmount() == 0; }, 5000));
}
