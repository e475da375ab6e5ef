// A connection made the way the Link makes one: an H.264 track, the
// unordered "input" channel and the reliable "control" channel, one offer
// with every candidate inside, handed to aiortc without trickling.
#pragma once

#include "../rtc/rtc_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace korvel::test {

struct LinkConnection {
    // The callbacks write the members below: closed first, no callback runs
    // while they go.
    ~LinkConnection()
    {
        if (pc)
            pc->close();
    }

    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<rtc::Track> video, audio, voice;
    std::shared_ptr<rtc::ReceiveTrack> audioIn; // the peer's Opus on "audio"
    std::uint32_t audioSsrc = 0, voiceSsrc = 0;
    std::shared_ptr<rtc::DataChannel> input, control;
    std::uint32_t ssrc = 0;
    Signal signal;
    std::vector<rtc::GatheringState> gathering;
    std::vector<rtc::State> states;
    std::size_t candidates = 0;
    std::atomic<bool> videoOpen{false}, inputOpen{false}, controlOpen{false};
    std::chrono::steady_clock::time_point offered;

    bool complete()
    {
        return !gathering.empty() && gathering.back() == rtc::GatheringState::Complete;
    }
};

class LinkTest : public PeerTest {
protected:
    // The host side's default route goes through the veth pair, as the
    // Link's way of finding its LAN address (a UDP socket connected to
    // 1.1.1.1) needs: it then finds the veth address.
    void SetUp() override
    {
        PeerTest::SetUp();
        if (HasFatalFailure())
            return;
        std::string error;
        ASSERT_TRUE(bed.routeDefault(&error)) << error;
    }

    // Tracks ("video", with `audio` also "audio" and "voice"), channels
    // and the offer; gathering runs afterwards.
    void setUpConnection(LinkConnection& link, rtc::Configuration const& config = {}, bool audio = false)
    {
        std::string error;
        link.pc = rtc::PeerConnection::create(config, &error);
        ASSERT_TRUE(link.pc) << error;
        rtc::VideoDescription v;
        v.mid = "video";
        v.payloadType = 96;
        v.formatParameters = kFmtp;
        link.ssrc = static_cast<std::uint32_t>(std::random_device{}()) | 1u;
        v.ssrc = link.ssrc;
        v.cname = "dasmin";
        v.msid = "dasmin-video";
        v.trackId = "video";
        v.playoutDelayId = 6;
        link.video = link.pc->addTrack(v, &error);
        ASSERT_TRUE(link.video) << error;
        if (audio) {
            rtc::AudioDescription a;
            a.mid = "audio";
            a.ssrc = link.audioSsrc = static_cast<std::uint32_t>(std::random_device{}()) | 1u;
            a.cname = "dasmin";
            a.msid = "dasmin-audio";
            a.trackId = "audio";
            link.audio = link.pc->addAudioTrack(a, &link.audioIn, &error);
            ASSERT_TRUE(link.audio && link.audioIn) << error;
            a.mid = "voice";
            a.ssrc = link.voiceSsrc = static_cast<std::uint32_t>(std::random_device{}()) | 1u;
            a.msid = "dasmin-voice";
            a.trackId = "voice";
            link.voice = link.pc->addAudioTrack(a, nullptr, &error);
            ASSERT_TRUE(link.voice) << error;
        }
        link.input = link.pc->createDataChannel("input", false, 0, &error);
        ASSERT_TRUE(link.input) << error;
        link.control = link.pc->createDataChannel("control", true, -1, &error);
        ASSERT_TRUE(link.control) << error;
        LinkConnection* l = &link;
        link.video->onOpen([l] { l->signal.notify([&] { l->videoOpen = true; }); });
        link.input->onOpen([l] { l->signal.notify([&] { l->inputOpen = true; }); });
        link.control->onOpen([l] { l->signal.notify([&] { l->controlOpen = true; }); });
        link.pc->onStateChange([l](rtc::State s) { l->signal.notify([&] { l->states.push_back(s); }); });
        link.pc->onLocalCandidate([l](rtc::Candidate) { l->signal.notify([&] { ++l->candidates; }); });
        link.pc->onGatheringStateChange(
            [l](rtc::GatheringState s) { l->signal.notify([&] { l->gathering.push_back(s); }); });
        link.offered = std::chrono::steady_clock::now();
        ASSERT_EQ(link.pc->setLocalDescription(), "");
    }

    // The offer once gathering is complete, given to the peer whole; its
    // answer applied and the connection made.
    // The aiortc peer started, and a Link connection to it made.
    void connectToAiortc(LinkConnection& link)
    {
        startAiortc();
        ASSERT_FALSE(HasFatalFailure());
        setUpConnection(link);
        ASSERT_FALSE(HasFatalFailure());
        connect(link);
    }

    // `send` is what the peer sends back (the aiortc peer's "send" member).
    void connect(LinkConnection& link, QJsonObject const& send = {}, int gatheringMs = rtc::kGatheringCapMs + 2000)
    {
        ASSERT_TRUE(link.signal.wait([&] { return link.complete(); }, gatheringMs)) << "gathering never completed";
        auto const offer = link.pc->localDescription();
        ASSERT_TRUE(offer.has_value());
        peer.send({{"t", "offer"}, {"sdp", QString::fromStdString(offer->sdp)}, {"send", send}});
        std::string const answer = peerAnswer();
        ASSERT_FALSE(answer.empty());
        ASSERT_EQ(link.pc->setRemoteDescription(answer), "");
        ASSERT_TRUE(link.signal.wait(
            [&] { return !link.states.empty() && link.states.back() == rtc::State::Connected; }, 10000))
            << "not connected:\n" << peer.errors();
    }
};

// The local IPv4 address of a UDP socket connected to 1.1.1.1 port 53
// (nothing is sent); empty when it does not connect.
inline std::string lanAddress()
{
    int const fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(53);
    inet_pton(AF_INET, "1.1.1.1", &to.sin_addr);
    std::string out;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
        out = text;
    }
    close(fd);
    return out;
}

} // namespace korvel::test
