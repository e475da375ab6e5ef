// The library as the Link uses it, against aiortc in a namespace of its
// own: the one offer after gathering, the two channels, the round-trip
// time and the selected pair, and gathering with a TURN server nobody
// serves.
#include "link_peer.h"

#include "../rtc/test_pattern.h"

#include <set>

using namespace korvel::test;

namespace {

bool contains(std::string const& text, std::string const& part)
{
    return text.find(part) != std::string::npos;
}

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

int latestIndex(std::vector<QJsonObject> const& events)
{
    int latest = -1;
    for (auto const& e : events)
        if (e.value("t").toString() == "frame")
            latest = std::max(latest, e.value("idx").toInt(-1));
    return latest;
}

} // namespace

class LinkRtcTest : public LinkTest {
protected:
    // Sends pattern frames, each once the peer decoded the one before last,
    // until `done` holds or `limit` frames went out.
    void sendFramesUntil(LinkConnection& link, std::function<bool()> const& done, int limit)
    {
        PatternEncoder encoder(320, 240, 30, 30);
        ASSERT_TRUE(encoder.ok()) << encoder.error();
        for (int i = 0; i < limit && !done(); ++i) {
            AccessUnit const unit = encoder.encode(i);
            std::string error;
            ASSERT_TRUE(link.video->send(unit.data.data(), unit.data.size(), i / 30.0, &error)) << error;
            ASSERT_TRUE(peer.waitUntil([&](auto const& ev) { return latestIndex(ev) >= i - 2; }, 10000))
                << "the peer decoded nothing past frame " << latestIndex(peer.events()) << ":\n" << peer.errors();
        }
    }
};

TEST_F(LinkRtcTest, OneOfferWithEveryCandidateOnceGatheringCompletes)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    LinkConnection link;
    setUpConnection(link);
    ASSERT_FALSE(HasFatalFailure());
    connect(link);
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
    sendFramesUntil(link, [&] { return link.pc->rtt() >= 0; }, 900);
    ASSERT_FALSE(HasFatalFailure());
    double const rtt = link.pc->rtt();
    EXPECT_GE(rtt, 0.0);
    EXPECT_LE(rtt, 20.0);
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
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    LinkConnection link;
    setUpConnection(link);
    ASSERT_FALSE(HasFatalFailure());
    connect(link);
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
    ASSERT_TRUE(peer.waitUntil([&](auto const& ev) { return controlTexts(ev).size() >= kControl; }, 90000))
        << controlTexts(peer.events()).size() << " control messages arrived";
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
