// The parts of the WebRTC library that need no network: ICE server URLs,
// the SDP facts it reads, and the count of what SCTP has sent.
#include "rtc/rtc.h"
#include "rtc/sctp_count.h"
#include "rtc/sdp.h"

#include <gtest/gtest.h>

#include <map>

TEST(RtcIceServer, ParsesStunAndTurnUrls)
{
    struct Case {
        char const* url;
        bool ok;
        rtc::IceServer::Type type;
        char const* host;
        int port;
        bool tls;
        rtc::IceServer::Transport transport;
    } const cases[] = {
        {"stun:stun.example.org", true, rtc::IceServer::Type::Stun, "stun.example.org", 3478, false, rtc::IceServer::Transport::Udp},
        {"stun:10.1.2.3:19302", true, rtc::IceServer::Type::Stun, "10.1.2.3", 19302, false, rtc::IceServer::Transport::Udp},
        {"turn:relay.example.org:3479", true, rtc::IceServer::Type::Turn, "relay.example.org", 3479, false, rtc::IceServer::Transport::Udp},
        {"turn:relay.example.org?transport=tcp", true, rtc::IceServer::Type::Turn, "relay.example.org", 3478, false, rtc::IceServer::Transport::Tcp},
        {"turns:relay.example.org", true, rtc::IceServer::Type::Turn, "relay.example.org", 5349, true, rtc::IceServer::Transport::Tcp},
        {"turn:[2001:db8::1]:3478", true, rtc::IceServer::Type::Turn, "2001:db8::1", 3478, false, rtc::IceServer::Transport::Udp},
        {"stun:", false, {}, "", 0, false, {}},
        {"stun::3478", false, {}, "", 0, false, {}},
        {"stun:host:", false, {}, "", 0, false, {}},
        {"stun:host:0", false, {}, "", 0, false, {}},
        {"turn:host:70000", false, {}, "", 0, false, {}},
        {"turn:host:12a", false, {}, "", 0, false, {}},
        {"turn:host?transport=sctp", false, {}, "", 0, false, {}},
        {"turns:host?transport=udp", false, {}, "", 0, false, {}},
        {"stun:host?transport=udp", false, {}, "", 0, false, {}},
        {"http://host", false, {}, "", 0, false, {}},
        {"turn:ho st", false, {}, "", 0, false, {}},
        {"", false, {}, "", 0, false, {}},
    };
    for (auto const& c : cases) {
        std::string error;
        auto const server = rtc::IceServer::parse(c.url, "user", "secret", &error);
        ASSERT_EQ(server.has_value(), c.ok) << c.url << ": " << error;
        if (!c.ok) {
            EXPECT_NE(error, "") << c.url;
            continue;
        }
        EXPECT_EQ(server->type, c.type) << c.url;
        EXPECT_EQ(server->host, c.host) << c.url;
        EXPECT_EQ(server->port, c.port) << c.url;
        EXPECT_EQ(server->tls, c.tls) << c.url;
        EXPECT_EQ(server->transport, c.transport) << c.url;
        bool const turn = c.type == rtc::IceServer::Type::Turn;
        EXPECT_EQ(server->username, turn ? "user" : "") << c.url;
        EXPECT_EQ(server->password, turn ? "secret" : "") << c.url;
    }
}

TEST(RtcIceServer, AnUnusableUrlFailsTheConnection)
{
    rtc::Configuration config;
    config.iceUrls = {"stun:stun.example.org", "stun:"};
    std::string error;
    EXPECT_EQ(rtc::PeerConnection::create(config, &error), nullptr);
    EXPECT_NE(error.find("stun:"), std::string::npos) << error;
}

TEST(RtcSdp, ReadsSectionsMidsAndMaxMessageSize)
{
    std::string const text = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                             "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video\r\n"
                             "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:data\r\n"
                             "a=max-message-size:16384\r\n";
    auto const s = rtc::sdp::sections(text);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].media, "video");
    EXPECT_EQ(s[0].mid, "video");
    EXPECT_EQ(s[0].maxMessageSize, -1);
    EXPECT_EQ(s[1].media, "application");
    EXPECT_EQ(s[1].mid, "data");
    EXPECT_EQ(s[1].maxMessageSize, 16384);

    for (char const* bad : {"", "hello", "m=video 9 RTP/AVP 96\r\n", "v=0\r\n", "v=0\na=max-message-size:1\n"})
        EXPECT_TRUE(rtc::sdp::sections(bad).empty()) << bad;
    EXPECT_EQ(rtc::sdp::sections("v=0\nm=application 9 x\na=max-message-size:-4\n")[0].maxMessageSize, -1);
    EXPECT_EQ(rtc::sdp::sections("v=0\nm=application 9 x\na=max-message-size:12ab\n")[0].maxMessageSize, -1);
}

TEST(RtcSdp, CandidateLinesLoseTheirPrefix)
{
    EXPECT_EQ(rtc::sdp::candidateLine("a=candidate:1 1 UDP 1 10.0.0.1 9 typ host\r\n"),
              "candidate:1 1 UDP 1 10.0.0.1 9 typ host");
    EXPECT_EQ(rtc::sdp::candidateLine("candidate:1 1 UDP 1 10.0.0.1 9 typ host"),
              "candidate:1 1 UDP 1 10.0.0.1 9 typ host");
    EXPECT_EQ(rtc::sdp::candidateLine("a="), "");
    EXPECT_EQ(rtc::sdp::candidateLine("a"), "a");
    EXPECT_EQ(rtc::sdp::candidateLine(""), "");
}

TEST(RtcSdp, H264ProfileCapsFromProfileLevelId)
{
    struct Case {
        char const* fmtp;
        char const* caps;
    } const cases[] = {
        {"profile-level-id=42e02a;packetization-mode=1", "profile=(string)constrained-baseline,level=(string)4.2"},
        {"packetization-mode=1;profile-level-id=42001f", "profile=(string)baseline,level=(string)3.1"},
        {"profile-level-id=4d0028", "profile=(string)main,level=(string)4"},
        {"profile-level-id=640033", "profile=(string)high,level=(string)5.1"},
        {"profile-level-id=42f00b", "profile=(string)constrained-baseline,level=(string)1b"},
        {"packetization-mode=1", ""},
        {"profile-level-id=zz0028", ""},
        {"profile-level-id=4200", ""},
        {"profile-level-id=ff0028", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(rtc::sdp::h264ProfileCaps(c.fmtp), c.caps) << c.fmtp;
}

namespace {

// One SCTP packet with the given chunks.
std::vector<std::uint8_t> packet(std::vector<std::vector<std::uint8_t>> const& chunks)
{
    std::vector<std::uint8_t> p(12, 0);
    for (auto const& c : chunks) {
        p.insert(p.end(), c.begin(), c.end());
        while (p.size() % 4)
            p.push_back(0);
    }
    return p;
}

std::vector<std::uint8_t> dataChunk(std::uint32_t tsn, std::uint16_t stream, std::uint32_t ppid, std::size_t bytes)
{
    std::size_t const length = 16 + bytes;
    std::vector<std::uint8_t> c{0, 3, std::uint8_t(length >> 8), std::uint8_t(length),
                                std::uint8_t(tsn >> 24), std::uint8_t(tsn >> 16), std::uint8_t(tsn >> 8), std::uint8_t(tsn),
                                std::uint8_t(stream >> 8), std::uint8_t(stream), 0, 0,
                                std::uint8_t(ppid >> 24), std::uint8_t(ppid >> 16), std::uint8_t(ppid >> 8), std::uint8_t(ppid)};
    c.resize(length, 0xab);
    return c;
}

std::vector<std::uint8_t> sackChunk()
{
    return {3, 0, 0, 16, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
}

} // namespace

TEST(RtcSctpCount, CountsFirstTransmissionsOfUserMessagesPerStream)
{
    rtc::SctpSendCounter counter;
    std::map<int, std::size_t> sent;
    auto feed = [&](std::vector<std::uint8_t> const& p) {
        counter.packet(p.data(), p.size(), [&](std::uint16_t s, std::size_t n) { sent[s] += n; });
    };
    feed(packet({dataChunk(100, 1, 50, 20)}));              // channel opening: not user data
    feed(packet({dataChunk(101, 1, 53, 1000)}));            // binary
    feed(packet({sackChunk(), dataChunk(102, 3, 51, 5)}));  // text on another stream, behind a SACK
    feed(packet({dataChunk(101, 1, 53, 1000)}));            // retransmission
    feed(packet({dataChunk(103, 1, 56, 1), dataChunk(104, 1, 53, 7)})); // empty string marker, then binary
    EXPECT_EQ(sent[1], 1007u);
    EXPECT_EQ(sent[3], 5u);

    // TSNs wrap around.
    rtc::SctpSendCounter wrapping;
    std::size_t total = 0;
    for (std::uint32_t tsn : {0xfffffffeu, 0xffffffffu, 0u, 1u, 0xffffffffu}) {
        auto const p = packet({dataChunk(tsn, 0, 51, 10)});
        wrapping.packet(p.data(), p.size(), [&](std::uint16_t, std::size_t n) { total += n; });
    }
    EXPECT_EQ(total, 40u);

    // Truncated and malformed packets count nothing and do not read past the end.
    rtc::SctpSendCounter careful;
    std::size_t none = 0;
    auto chunk = packet({dataChunk(5, 0, 53, 100)});
    chunk.resize(60);
    careful.packet(chunk.data(), chunk.size(), [&](std::uint16_t, std::size_t n) { none += n; });
    std::vector<std::uint8_t> zeroLength(16, 0);
    careful.packet(zeroLength.data(), zeroLength.size(), [&](std::uint16_t, std::size_t n) { none += n; });
    careful.packet(zeroLength.data(), 5, [&](std::uint16_t, std::size_t n) { none += n; });
    EXPECT_EQ(none, 0u);
}

TEST(RtcSdp, CandidatesGoIntoTheirSectionsWithTheirEnd)
{
    std::string const offer = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
                              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video\r\n"
                              "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:application\r\n";
    std::vector<rtc::sdp::IndexedCandidate> const candidates{
        {0, "candidate:1 1 UDP 2015363327 10.64.0.1 40000 typ host"},
        {1, "candidate:2 1 UDP 2015363327 10.64.0.1 40001 typ host"},
        {0, "candidate:3 1 UDP 1015363327 10.0.0.9 40002 typ srflx raddr 10.64.0.1 rport 40000"},
        {5, "candidate:4 1 UDP 1 10.0.0.1 1 typ host"}};
    EXPECT_EQ(rtc::sdp::withCandidates(offer, candidates, false),
              "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video\r\n"
              "a=candidate:1 1 UDP 2015363327 10.64.0.1 40000 typ host\r\n"
              "a=candidate:3 1 UDP 1015363327 10.0.0.9 40002 typ srflx raddr 10.64.0.1 rport 40000\r\n"
              "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:application\r\n"
              "a=candidate:2 1 UDP 2015363327 10.64.0.1 40001 typ host\r\n");
    // Complete: every section ends its list, also one without candidates;
    // a last line without its line end gets one first.
    std::string const unterminated = offer.substr(0, offer.size() - 2);
    EXPECT_EQ(rtc::sdp::withCandidates(unterminated, {}, true),
              "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video\r\na=end-of-candidates\r\n"
              "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:application\r\na=end-of-candidates\r\n");
    EXPECT_EQ(rtc::sdp::withCandidates("", candidates, true), "");
}
