// Friends' WebRTC connections made by the Link: the offer the test
// rendezvous receives (its sections and filtered candidates), friends in
// aiortc and headless Chromium in the friends' namespace that answer it
// through the rendezvous and decode the picture of their tier, key frames,
// the "caps" message, a friend leaving, a connection disconnected for a
// while, a second friend, a restart, the holders' pads (also a 60 Hz
// stream) and the game's rumble (also at the real timer's rate), and the
// voices.
#include "link_friend_peers.h"

#include "aiortc_frames.h"
#include "friend_tones.h"

#include "../rtc/turn_relay.h"
#include "input_doubles.h"
#include "sound_monitor.h"
#include "voice_test_util.h"
#include "webrtcbin_watch.h"

#include "link/linkpad.h"
#include "platform/backend_registry.h"
#include "tree_paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>
#include <set>
#include <thread>

using namespace korvel::linktest;
using korvel::test::PeerProcess;

namespace {

// A matcher of the friend's event for a text of this type on the channel.
std::function<bool(QJsonObject const&)> channelText(QString const& label, QString const& type)
{
    return [label, type](QJsonObject const& e) {
        return e.value("t").toString() == "text" && e.value("label").toString() == label
            && QJsonDocument::fromJson(e.value("v").toString().toUtf8()).object().value("type").toString() == type;
    };
}

QJsonObject textBody(QJsonObject const& event)
{
    return QJsonDocument::fromJson(event.value("v").toString().toUtf8()).object();
}

// The friend sends the message on its channel.
void sendText(PeerProcess& p, char const* label, QJsonObject const& m)
{
    p.send({{"t", "send-text"}, {"label", label}, {"v", QString::fromUtf8(QJsonDocument(m).toJson())}});
}

// The rumble messages the friend has had on its "input" channel.
QList<QJsonObject> rumblesOf(PeerProcess const& p)
{
    auto const isRumble = channelText("input", "rumble");
    QList<QJsonObject> out;
    for (QJsonObject const& e : p.events())
        if (isRumble(e))
            out << e;
    return out;
}

// Waits for the friend's next rumble message with these strengths.
QJsonObject rumbleOf(PeerProcess& p, int l, int r)
{
    return takeLive(p, [l, r](QJsonObject const& e) {
        return channelText("input", "rumble")(e) && textBody(e) == QJsonObject {{"type", "rumble"}, {"l", l}, {"r", r}};
    }, 10000);
}

// The friend's ping answered on its "input" channel: what the host sent
// there before the ping came has arrived.
void probe(PeerProcess& p)
{
    static int probes = 0;
    int const n = ++probes;
    sendText(p, "input", {{"type", "ping"}, {"t", n}});
    EXPECT_FALSE(takeLive(p, [n](QJsonObject const& e) {
        return channelText("input", "pong")(e) && textBody(e).value("t").toInt() == n;
    }, 10000).isEmpty()) << p.errors();
}

// --- the filter of the offer's host candidates

TEST(LinkOfferFilter, HostCandidatesThisPcDoesNotHandOut)
{
    auto host = [](char const* address) {
        return std::string("a=candidate:1 1 UDP 2015363327 ") + address + " 40000 typ host";
    };
    struct Case {
        char const* what;
        QString lanIp;
        std::string line;
        bool kept;
    };
    std::vector<Case> const cases = {
        {"IPv4 link-local", "", host("169.254.10.2"), false},
        {"IPv6 link-local", "", host("fe80::1"), false},
        {"shared address space", "", host("100.100.0.1"), false},
        {"just above the shared space", "", host("100.128.0.1"), true},
        {"private IPv4 without a LAN address", "", host("10.0.0.7"), true},
        {"the LAN address", "192.168.1.20", host("192.168.1.20"), true},
        {"another IPv4 address of this PC", "192.168.1.20", host("10.0.0.7"), false},
        {"a container bridge", "192.168.1.20", host("172.17.0.1"), false},
        {"global IPv6", "192.168.1.20", host("2001:db8::5"), true},
        {"link-local beside a LAN address", "192.168.1.20", host("169.254.10.2"), false},
        {"four fields", "192.168.1.20", "a=candidate:1 1 UDP typ host", true},
        {"server reflexive", "192.168.1.20",
         "a=candidate:2 1 UDP 1677729535 10.0.0.7 40001 typ srflx raddr 0.0.0.0 rport 0", true},
        {"relay", "", "a=candidate:3 1 UDP 16777215 100.100.0.1 40002 typ relay raddr 0.0.0.0 rport 0", true},
        {"upper-case FE80 is not link-local here", "", host("FE80::1"), true},
    };
    for (Case const& c : cases) {
        std::string const sdp = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n" + c.line + "\r\na=mid:video\r\n";
        int dropped = -1;
        std::string const out = dasminlink::filterOfferCandidates(sdp, c.lanIp, &dropped);
        EXPECT_EQ(out.find(c.line) != std::string::npos, c.kept) << c.what;
        EXPECT_EQ(dropped, c.kept ? 0 : 1) << c.what;
        // Every other line stays, in order, with the trailing empty part.
        std::string const rest = c.kept ? sdp : "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video\r\n";
        EXPECT_EQ(out, rest) << c.what;
    }
}

// --- friends in the friends' namespace

class LinkPeersTest : public LinkFriendPeersTest {
protected:
    void TearDown() override
    {
        LinkFriendPeersTest::TearDown();
        std::string error;
        if (cutTable)
            korvel::test::runCommand("ip netns exec " + bed().net.peerNamespace() + " nft delete table inet kcut",
                                     &error);
        cutTable = false;
        for (char const* address : extraAddresses)
            korvel::test::runCommand(std::string("ip addr del ") + address + "/32 dev " + bed().net.ourLink(),
                                     &error);
        extraAddresses.clear();
    }

    PeerProcess& startChromium(int microphoneHz = 660)
    {
        friends.push_back(std::make_unique<PeerProcess>());
        PeerProcess& p = *friends.back();
        std::string error;
        EXPECT_TRUE(p.start(bed().net.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_LINK_TEST_DIR "/friends/chromium_friend.py"),
                                              std::to_string(microphoneHz)}),
                            &error))
            << error;
        EXPECT_FALSE(takeLive(p, "ready", 60000).isEmpty()) << "Chromium friend did not start:\n" << p.errors();
        return p;
    }

    // An aiortc friend "a1" and a Chromium friend "c1" at 480p; the host's
    // control channels are open once "caps" came, and the aiortc friend's
    // "input".
    void twoFriendsOpen(PeerProcess** aiortc, PeerProcess** chromium)
    {
        startWithRecorder(320, 240, 30);
        *aiortc = &startAiortc();
        *chromium = &startChromium();
        ASSERT_FALSE(HasFatalFailure());
        connectFriend(**aiortc, "a1", 480);
        ASSERT_FALSE(HasFatalFailure());
        connectFriend(**chromium, "c1", 480);
        ASSERT_FALSE(HasFatalFailure());
        for (PeerProcess* p : {*aiortc, *chromium})
            ASSERT_FALSE(takeLive(*p, channelText("control", "caps"), 20000).isEmpty()) << p->errors();
        ASSERT_FALSE(takeLive(**aiortc, [](QJsonObject const& e) {
            return e.value("t").toString() == "dc-open" && e.value("label").toString() == "input";
        }, 20000).isEmpty());
    }

    // Aiortc friends with these ids at 480p, each with its "control" (the
    // "caps" came) and "input" channels open.
    void aiortcOpen(std::vector<QString> const& ids, std::vector<PeerProcess*>* out)
    {
        startWithRecorder(320, 240, 30);
        for (QString const& id : ids) {
            PeerProcess& p = startAiortc();
            ASSERT_FALSE(HasFatalFailure());
            connectFriend(p, id, 480);
            ASSERT_FALSE(HasFatalFailure());
            out->push_back(&p);
        }
        for (PeerProcess* p : *out) {
            ASSERT_FALSE(takeLive(*p, channelText("control", "caps"), 20000).isEmpty()) << p->errors();
            ASSERT_FALSE(takeLive(*p, [](QJsonObject const& e) {
                return e.value("t").toString() == "dc-open" && e.value("label").toString() == "input";
            }, 20000).isEmpty()) << p->errors();
        }
    }

    // The SSRC of the offer's section with this msid.
    static quint32 ssrcOf(QString const& offer, QString const& msid)
    {
        QRegularExpression const line(QStringLiteral("a=ssrc:(\\d+) msid:%1 ").arg(msid));
        return line.match(offer).captured(1).toUInt();
    }

    void addHostAddress(char const* address)
    {
        std::string error;
        ASSERT_TRUE(korvel::test::runCommand(
            std::string("ip addr add ") + address + "/32 dev " + bed().net.ourLink(), &error))
            << error;
        extraAddresses.push_back(address);
    }

    static int keyFramesOf(PeerProcess const& p)
    {
        int n = 0;
        for (QJsonObject const& e : framesOf(p))
            n += e.value("key").toBool();
        return n;
    }
    // Waits with the event loop running (the Link and the rendezvous's
    // socket need it) until the friend decoded `n` frames.
    static bool framesAtLeast(PeerProcess const& p, std::size_t n, int ms = 30000)
    {
        return waitFor([&] { return framesOf(p).size() >= n; }, ms);
    }

    // Drops every UDP packet to and from the ports of the friend's answered
    // candidates in the friends' namespace, so that the friend's side and
    // this PC no longer hear each other while the other friends there go on.
    void cutOff(QString const& id)
    {
        QStringList ports;
        for (QString const& line : answers.value(id).split(QStringLiteral("\r\n"))) {
            QStringList const fields = line.split(QLatin1Char(' '));
            if (line.startsWith(QLatin1String("a=candidate:")) && fields.size() > 5
                && fields.at(2).compare(QLatin1String("udp"), Qt::CaseInsensitive) == 0
                && !ports.contains(fields.at(5)))
                ports.push_back(fields.at(5));
        }
        ASSERT_FALSE(ports.isEmpty()) << answers.value(id).toStdString();
        std::string const set = "{ " + ports.join(QStringLiteral(", ")).toStdString() + " }";
        std::string const rules = "printf '%s\\n' 'table inet kcut {' 'chain in { type filter hook input priority 0; "
                                  "udp dport " + set + " drop; }' 'chain out { type filter hook output priority 0; "
                                  "udp sport " + set + " drop; }' '}'";
        std::string error;
        ASSERT_TRUE(korvel::test::runCommand(rules + " | ip netns exec " + bed().net.peerNamespace() + " nft -f -",
                                             &error))
            << error;
        cutTable = true;
    }
    std::vector<char const*> extraAddresses;
    bool cutTable = false;
};

TEST_F(LinkPeersTest, OfferSectionsAndFilteredCandidates)
{
    // Addresses this PC should never hand out, beside the LAN address.
    for (char const* address : {"169.254.10.2", "100.100.0.1", "10.78.0.1"})
        addHostAddress(address);
    ASSERT_FALSE(HasFatalFailure());
    startWithRecorder();
    QString const lanIp = DasminLinkInspector(link.get()).lanIp();
    ASSERT_EQ(lanIp.toStdString(), bed().net.ourAddress());
    feeder = std::make_unique<GridFeeder>(recorder.get());

    PeerProcess& p = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(p, "a", 720);
    ASSERT_FALSE(HasFatalFailure());
    QString const offer = offerFor("a");

    // The sections in their order, each with its mid, direction and codec.
    QStringList const media = offer.split("\r\n").filter(QRegularExpression("^m="));
    ASSERT_EQ(media.size(), 4) << offer.toStdString();
    // 96 and its retransmission payload type.
    EXPECT_TRUE(media[0].startsWith("m=video 9 UDP/TLS/RTP/SAVPF 96")) << media[0].toStdString();
    EXPECT_TRUE(media[1].startsWith("m=audio ") && media[1].endsWith(" 111")) << media[1].toStdString();
    EXPECT_TRUE(media[2].startsWith("m=audio ") && media[2].endsWith(" 111")) << media[2].toStdString();
    EXPECT_TRUE(media[3].startsWith("m=application ")) << media[3].toStdString();
    QStringList const sections = offer.split(QRegularExpression("\r\nm="));
    ASSERT_EQ(sections.size(), 5);
    struct Section {
        char const* mid;
        char const* direction;
        char const* rtpmap;
        char const* msid;
        char const* track;
    };
    Section const expected[] = {{"video", "sendonly", "a=rtpmap:96 H264/90000", "dasmin-video", "video"},
                                {"audio", "sendrecv", "a=rtpmap:111 OPUS/48000/2", "dasmin-audio", "audio"},
                                {"voice", "sendonly", "a=rtpmap:111 OPUS/48000/2", "dasmin-voice", "voice"}};
    std::set<quint32> ssrcs;
    for (int i = 0; i < 3; ++i) {
        QString const& s = sections[i + 1];
        Section const& e = expected[i];
        EXPECT_TRUE(s.contains(QStringLiteral("\r\na=mid:%1\r\n").arg(e.mid))) << e.mid;
        EXPECT_TRUE(s.contains(QStringLiteral("\r\na=%1\r\n").arg(e.direction))) << e.mid;
        EXPECT_TRUE(s.contains(QString(e.rtpmap), Qt::CaseInsensitive)) << e.mid;
        quint32 const ssrc = ssrcOf(s, e.msid);
        EXPECT_EQ(ssrc & 1u, 1u) << e.mid;
        EXPECT_TRUE(s.contains(QStringLiteral("a=ssrc:%1 msid:%2 %3").arg(ssrc).arg(e.msid, e.track))) << e.mid;
        EXPECT_TRUE(s.contains(QStringLiteral("a=ssrc:%1 cname:dasmin\r\n").arg(ssrc))) << e.mid;
        ssrcs.insert(ssrc);
    }
    EXPECT_EQ(ssrcs.size(), 3u);
    EXPECT_TRUE(sections[1].contains(
        "a=fmtp:96 profile-level-id=42e02a;packetization-mode=1;level-asymmetry-allowed=1"));
    EXPECT_TRUE(sections[1].contains("\r\na=extmap:6 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay\r\n"))
        << sections[1].toStdString();
    EXPECT_TRUE(sections[2].contains("a=fmtp:111 minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1"));

    // Host candidates only (the room named no ICE servers), without the
    // three addresses; the LAN address is offered.
    QStringList const candidates = offer.split("\r\n").filter(QRegularExpression("^a=candidate:"));
    ASSERT_FALSE(candidates.isEmpty());
    for (QString const& c : candidates) {
        EXPECT_TRUE(c.contains(" typ host")) << c.toStdString();
        for (char const* address : {"169.254.10.2", "100.100.0.1", "10.78.0.1"})
            EXPECT_FALSE(c.contains(QStringLiteral(" %1 ").arg(address))) << c.toStdString();
    }
    EXPECT_FALSE(candidates.filter(QStringLiteral(" %1 ").arg(lanIp)).isEmpty());
    QStringList const dropped = log.linesWith("offer: dropped");
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^dasmin\\.link: offer: dropped [1-9][0-9]* host candidates "
                                                  "\\(kept \"%1\"\\)$").arg(QRegularExpression::escape(lanIp)))
                    .match(dropped[0]).hasMatch())
        << dropped[0].toStdString();

    // Connected: "watching"; the friend hears "caps" first on "control".
    EXPECT_TRUE(log.contains("dasmin.link: friend a pc connected"));
    QJsonObject const first = takeLive(p, [](QJsonObject const& e) {
        return e.value("t").toString() == "text" && e.value("label").toString() == "control";
    }, 20000);
    EXPECT_EQ(QJsonDocument::fromJson(first.value("v").toString().toUtf8()).object(),
              (QJsonObject {{"type", "caps"}, {"hi", true}, {"cam", true}, {"kbm", true}, {"app", "korvel"}}))
        << first.value("v").toString().toStdString();
    // Compact: no white space.
    EXPECT_FALSE(first.value("v").toString().contains(' '));

    // One offer for the connection, however long it runs.
    DasminLinkInspector(link.get()).sendSignal({{"type", "marker"}, {"n", ++markers}});
    ASSERT_TRUE(rendezvous.waitForHostMessages("marker", markers, 10000));
    EXPECT_EQ(signalsFor("a").size(), 1);
}

TEST_F(LinkPeersTest, EndToEndTiersInAiortcAndChromium)
{
    startWithRecorder(1920, 1080, 30);
    feeder = std::make_unique<GridFeeder>(recorder.get());
    PeerProcess& aiortc = startAiortc();
    PeerProcess& chromium = startChromium();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(aiortc, "a", 720);
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(chromium, "c", 1080);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(link->videoTiers(), (QList<int> {720, 1080}));

    // aiortc: 1280x720, its first picture a key frame, the grid's colours.
    ASSERT_TRUE(framesAtLeast(aiortc, 10)) << aiortc.errors();
    std::vector<QJsonObject> const frames = framesOf(aiortc);
    EXPECT_TRUE(frames.front().value("key").toBool());
    QJsonObject const last = frames.back();
    EXPECT_EQ(last.value("w").toInt(), 1280);
    EXPECT_EQ(last.value("h").toInt(), 720);
    QJsonArray const cells = last.value("cells").toArray();
    ASSERT_EQ(cells.size(), 32);
    for (int i = 0; i < 32; ++i) {
        GridCell const want = gridCell(i % 8, i / 8);
        QJsonArray const got = cells[i].toArray();
        EXPECT_NEAR(got[0].toInt(), want.y, 8) << "cell " << i;
        EXPECT_NEAR(got[1].toInt(), want.u, 8) << "cell " << i;
        EXPECT_NEAR(got[2].toInt(), want.v, 8) << "cell " << i;
    }

    // Chromium: 1920x1080 (BT.709, limited range, as the encoder signals).
    QJsonObject shown;
    ASSERT_TRUE(waitFor([&] {
        chromium.send({{"t", "cells"}});
        shown = takeLive(chromium, "cells", 20000).value("v").toObject();
        return shown.value("w").toInt() == 1920;
    }, 30000)) << chromium.errors();
    EXPECT_EQ(shown.value("h").toInt(), 1080);
    QJsonArray const rgb = shown.value("rgb").toArray();
    ASSERT_EQ(rgb.size(), 32);
    for (int i = 0; i < 32; ++i) {
        GridCell const c = gridCell(i % 8, i / 8);
        double const y = 1.164383 * (c.y - 16), u = c.u - 128.0, v = c.v - 128.0;
        double const want[3] = {y + 1.792741 * v, y - 0.213249 * u - 0.532909 * v, y + 2.112402 * u};
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[i].toArray()[k].toInt(), std::clamp(want[k], 0.0, 255.0), 8)
                << "cell " << i << " channel " << k;
    }
    // Its first picture decoded without asking for another: a key frame.
    chromium.send({{"t", "stats"}});
    QJsonObject const stats = takeLive(chromium, "stats", 20000).value("v").toObject();
    EXPECT_GE(stats.value("keyFramesDecoded").toInt(), 1);
    EXPECT_EQ(stats.value("pliCount").toInt(), 0);
}

TEST_F(LinkPeersTest, KeyFramesOnOpenAndOnPictureLossPerTier)
{
    startWithRecorder(640, 480, 30);
    feeder = std::make_unique<GridFeeder>(recorder.get());
    PeerProcess& one = startAiortc();
    PeerProcess& two = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(one, "k1", 360);
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(two, "k2", 360);
    ASSERT_FALSE(HasFatalFailure());
    std::shared_ptr<LinkVideoTap> const tap = DasminLinkInspector(link.get()).tap(480);
    ASSERT_TRUE(tap);
    // The statistics take the forced key frames' count every second: held,
    // the count adds up here.
    DasminLinkInspector(link.get()).holdTimers();
    ASSERT_TRUE(framesAtLeast(one, 5));
    ASSERT_TRUE(framesAtLeast(two, 5));
    // Each friend's first picture is a key frame (asked for when its video
    // opened).
    EXPECT_TRUE(framesOf(one).front().value("key").toBool());
    EXPECT_TRUE(framesOf(two).front().value("key").toBool());

    // One PLI from k1: one forced key frame, which both friends receive.
    int const forced = tap->keyframesForced.load();
    int const keysOne = keyFramesOf(one), keysTwo = keyFramesOf(two);
    QString const offer = offerFor("k1");
    one.send({{"t", "pli"}, {"ssrc", double(ssrcOf(offer, "dasmin-video"))}});
    ASSERT_FALSE(takeLive(one, "pli-sent", 10000).isEmpty()) << one.errors();
    ASSERT_TRUE(waitFor([&] { return tap->keyframesForced.load() > forced; }, 10000));
    ASSERT_TRUE(waitFor([&] { return keyFramesOf(one) > keysOne; }, 10000));
    ASSERT_TRUE(waitFor([&] { return keyFramesOf(two) > keysTwo; }, 10000));
    std::size_t const seen = framesOf(one).size();
    ASSERT_TRUE(framesAtLeast(one, seen + 10));
    EXPECT_EQ(tap->keyframesForced.load(), forced + 1);

    // A flood: 20 PLIs, one every 50 ms (more than one picture apart at
    // 30 fps), serve at most one per 300 ms: four in the flood's 950 ms. A
    // busy friend sends them further apart than it was told; its own clock
    // says how far, and the bound follows (with 100 ms for the way here).
    int const beforeFlood = tap->keyframesForced.load();
    one.send({{"t", "pli"}, {"ssrc", double(ssrcOf(offer, "dasmin-video"))}, {"count", 20}, {"spacing_ms", 50}});
    double firstSent = 0;
    double lastSent = 0;
    for (int i = 0; i < 20; ++i) {
        QJsonObject const sent = takeLive(one, "pli-sent", 10000);
        ASSERT_FALSE(sent.isEmpty()) << one.errors();
        lastSent = sent.value("at").toDouble();
        if (i == 0)
            firstSent = lastSent;
    }
    double const floodSeconds = lastSent - firstSent;
    EXPECT_GE(floodSeconds, 0.95 - 0.005) << "the friend sent the flood faster than it was told";
    std::size_t const afterFlood = framesOf(one).size();
    ASSERT_TRUE(framesAtLeast(one, afterFlood + 10));
    int const served = tap->keyframesForced.load() - beforeFlood;
    EXPECT_GE(served, 1);
    EXPECT_LE(served, 1 + int((floodSeconds + 0.1) / 0.3)) << "the flood took " << floodSeconds << " s";
}

TEST_F(LinkPeersTest, LeaveRemovesWithoutAKickAndASecondFriendStays)
{
    startWithRecorder(320, 240, 30);
    feeder = std::make_unique<GridFeeder>(recorder.get());
    PeerProcess& one = startAiortc();
    PeerProcess& two = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    // The friend that leaves learns of the end from its consent checks going
    // unanswered: one a second instead of aioice's one in five.
    one.send({{"t", "consent"}, {"interval", 1}});
    ASSERT_FALSE(takeLive(one, "ok", 10000).isEmpty()) << one.errors();
    connectFriend(one, "l1", 480);
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(two, "l2", 480);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(link->friendCount(), 2);

    ASSERT_TRUE(rendezvous.sendToHost({{"type", "leave"}, {"peer", "l1"}}));
    ASSERT_TRUE(waitFor([&] { return !DasminLinkInspector(link.get()).peer("l1"); }, 10000));
    EXPECT_EQ(kicksOf("l1"), 0);
    EXPECT_EQ(toasts.back().title, "A friend left Link");
    // The friend's side sees its connection end.
    EXPECT_TRUE(waitFor([&] {
        auto const events = one.events();
        return std::any_of(events.begin(), events.end(), [](QJsonObject const& e) {
            return e.value("t").toString() == "state"
                && (e.value("s").toString() == "closed" || e.value("s").toString() == "failed");
        });
    }, 60000)) << one.errors();

    // The other friend goes on watching its tier.
    EXPECT_EQ(status("l2"), "watching");
    ASSERT_TRUE(DasminLinkInspector(link.get()).tap(480));
    EXPECT_TRUE(framesAtLeast(two, framesOf(two).size() + 10));
}

TEST_F(LinkPeersTest, AFriendNoLongerHeardFailsIsKickedAndItsTierGoes)
{
    std::string error;
    ASSERT_TRUE(WebrtcbinWatch::start(&error)) << error;
    startWithRecorder(320, 240, 30);
    feeder = std::make_unique<GridFeeder>(recorder.get());
    PeerProcess& gone = startAiortc();
    PeerProcess& stays = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(gone, "u1", 720);
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(stays, "u2", 480);
    ASSERT_FALSE(HasFatalFailure());
    std::weak_ptr<LinkVideoTap> const tap = DasminLinkInspector(link.get()).tap(720);
    ASSERT_FALSE(tap.expired());
    ASSERT_TRUE(framesAtLeast(gone, 5)) << gone.errors();
    // The friends' connections in the order they were made: u1's first.
    auto const bins = WebrtcbinWatch::alive();
    ASSERT_EQ(bins.size(), 2u);
    auto const transports = WebrtcbinWatch::iceTransports(bins.front().get());
    ASSERT_FALSE(transports.empty());

    cutOff("u1");
    ASSERT_FALSE(HasFatalFailure());
    // The friend's answers to the connection's checks stop. ICE fails the
    // connection 50 s after the last one (AiortcTest.APeerNoLongerHeardIsReportedFailed
    // waits that out); its transports say so here at once, through the call
    // libnice's failure reaches webrtcbin by.
    for (auto const& ice : transports)
        gst_webrtc_ice_transport_connection_state_change(ice.get(), GST_WEBRTC_ICE_CONNECTION_STATE_FAILED);
    ASSERT_TRUE(waitFor([&] { return !DasminLinkInspector(link.get()).peer("u1"); }, 20000))
        << "still there:\n" << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.countWith("friend u1 pc failed"), 1);
    EXPECT_EQ(log.countWith("friend u1 pc disconnected"), 0);
    EXPECT_TRUE(rendezvous.waitForHostMessages("kick", 1, 10000));
    EXPECT_EQ(kicksOf("u1"), 1);
    EXPECT_EQ(toasts.back().title, "A friend left Link");
    // Nobody else watches 720: its tap left the recorder and is gone.
    EXPECT_FALSE(DasminLinkInspector(link.get()).tap(720));
    EXPECT_TRUE(tap.expired());

    // The friend still heard goes on watching its tier.
    EXPECT_EQ(status("u2"), "watching");
    EXPECT_EQ(kicksOf("u2"), 0);
    ASSERT_TRUE(DasminLinkInspector(link.get()).tap(480));
    EXPECT_TRUE(framesAtLeast(stays, framesOf(stays).size() + 10)) << stays.errors();
}

TEST_F(LinkPeersTest, ADisconnectedConnectionAloneChangesNothing)
{
    std::string error;
    ASSERT_TRUE(WebrtcbinWatch::start(&error)) << error;
    startWithRecorder(320, 240, 30);
    feeder = std::make_unique<GridFeeder>(recorder.get());
    PeerProcess& p = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(p, "d1", 720);
    ASSERT_FALSE(HasFatalFailure());
    DasminLinkInspector inspector(link.get());
    std::shared_ptr<LinkVideoTap> const tap = inspector.tap(720);
    ASSERT_TRUE(tap);
    ASSERT_TRUE(framesAtLeast(p, 5)) << p.errors();

    // The friend's one connection, and its ICE transports, connected.
    auto const bins = WebrtcbinWatch::alive();
    ASSERT_EQ(bins.size(), 1u);
    auto const transports = WebrtcbinWatch::iceTransports(bins.front().get());
    ASSERT_FALSE(transports.empty());
    std::vector<GstWebRTCICEConnectionState> before;
    for (auto const& ice : transports) {
        before.push_back(WebrtcbinWatch::state(ice.get()));
        EXPECT_TRUE(before.back() == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED
                    || before.back() == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED)
            << before.back();
    }
    int changes = 0;
    QObject::connect(link.get(), &DasminLink::changed, link.get(), [&] { ++changes; });
    std::size_t const toastsBefore = toasts.size();

    // Disconnected: logged, and nothing else. The friend goes on watching
    // and receiving its tier's pictures. (libnice never reports it; the
    // connection's ICE transports say so through GStreamer's own call, as
    // another ICE agent would: see webrtcbin_watch.h.)
    for (auto const& ice : transports)
        gst_webrtc_ice_transport_connection_state_change(ice.get(), GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED);
    ASSERT_TRUE(waitFor([&] { return log.countWith("friend d1 pc disconnected") == 1; }, 10000))
        << log.lines().join('\n').toStdString();
    std::size_t const seen = framesOf(p).size();
    ASSERT_TRUE(waitFor([&] { return framesOf(p).size() >= seen + 10 || !inspector.peer("d1"); }, 30000))
        << p.errors();
    auto const peer = inspector.peer("d1");
    ASSERT_TRUE(peer) << "removed on disconnected";
    EXPECT_EQ(peer->status, "watching");
    EXPECT_TRUE(peer->videoOpen.load());
    EXPECT_EQ(inspector.tap(720), tap);
    EXPECT_EQ(peer->tap.lock(), tap);
    EXPECT_EQ(kicksOf("d1"), 0);
    EXPECT_EQ(toasts.size(), toastsBefore);
    EXPECT_EQ(log.countWith("friend d1 pc failed"), 0);

    // Connected again: "watching" once more, announced.
    for (std::size_t i = 0; i < transports.size(); ++i)
        gst_webrtc_ice_transport_connection_state_change(transports[i].get(), before[i]);
    ASSERT_TRUE(waitFor([&] { return log.countWith("friend d1 pc connected") == 2 && changes > 0; }, 10000))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(status("d1"), "watching");
    ASSERT_TRUE(framesAtLeast(p, framesOf(p).size() + 10)) << p.errors();
    EXPECT_EQ(kicksOf("d1"), 0);
    EXPECT_EQ(toasts.size(), toastsBefore);
    EXPECT_EQ(inspector.tap(720), tap);
}

TEST_F(LinkPeersTest, RefusedAnswersAreLoggedAndChangeNothing)
{
    startWithRecorder();
    feeder = std::make_unique<GridFeeder>(recorder.get());
    PeerProcess& p = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    join({{"peer", "b"}, {"h", 480}});
    QString const offer = offerFor("b");
    ASSERT_FALSE(offer.isEmpty());
    // Larger than any answer the Link takes, and not SDP at all.
    for (QString const& sdp : {QString("v=0\r\n") + QString(13000, 'x'), QString("not a session description")}) {
        ASSERT_TRUE(rendezvous.sendToHost(
            {{"type", "signal"}, {"peer", "b"}, {"data", QJsonObject {{"type", "answer"}, {"sdp", sdp}}}}));
    }
    ASSERT_TRUE(waitFor([&] { return log.countWith("dasmin.link: bad answer:") == 2; }, 10000))
        << log.linesWith("answer").join('\n').toStdString();
    EXPECT_EQ(status("b"), "connecting");
    // The friend's own answer still connects it.
    p.send({{"t", "offer"}, {"sdp", offer}});
    QJsonObject const answer = takeLive(p, "answer", 60000);
    ASSERT_TRUE(rendezvous.sendToHost(
        {{"type", "signal"}, {"peer", "b"}, {"data", QJsonObject {{"type", "answer"}, {"sdp", answer.value("sdp")}}}}));
    EXPECT_TRUE(waitFor([&] { return status("b") == "watching"; }, 20000)) << p.errors();
}

TEST_F(LinkPeersTest, OfferQueuedBeforeARestartIsNotSentAndStopBeforeGatheringSendsNone)
{
    // An address that the offer drops, so that gathering's end is logged.
    addHostAddress("10.78.0.1");
    ASSERT_FALSE(HasFatalFailure());
    startWithRecorder();
    DasminLinkInspector inspector(link.get());

    // Stopped before gathering ends: nothing goes out.
    inspector.admit("early", 480);
    link->stop();

    // Gathering ends while the GUI thread is busy: the offer waits in the
    // queue; a stop() and start() come before it runs.
    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000));
    int const before = log.countWith("offer: dropped");
    inspector.admit("queued", 480);
    QDeadlineTimer const deadline(20000);
    while (log.countWith("offer: dropped") == before && !deadline.hasExpired())
        std::this_thread::yield();
    ASSERT_GT(log.countWith("offer: dropped"), before);
    link->stop();
    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000));
    EXPECT_TRUE(rendezvous.waitForHostMessages("host-hello", 3, 10000));
    DasminLinkInspector(link.get()).sendSignal({{"type", "marker"}, {"n", ++markers}});
    ASSERT_TRUE(rendezvous.waitForHostMessages("marker", markers, 10000));
    EXPECT_TRUE(signalsFor("early").isEmpty());
    EXPECT_TRUE(signalsFor("queued").isEmpty());
    EXPECT_EQ(inspector.peerCount(), 0);
}

} // namespace

TEST_F(LinkPeersTest, DataChannelsWithAiortcAndChromium)
{
    // The aiortc friend's camera picture: a file made with ffmpeg.
    QTemporaryDir files;
    QString const jpegPath = files.filePath("camera.jpg");
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v",
                                           "1", "-q:v", "6", "-y", jpegPath}),
              0);
    QFile file(jpegPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray const jpeg = file.readAll();
    ASSERT_LE(jpeg.size(), 49152);

    PeerProcess* a = nullptr;
    PeerProcess* c = nullptr;
    twoFriendsOpen(&a, &c);
    ASSERT_FALSE(HasFatalFailure());
    PeerProcess& aiortc = *a;
    PeerProcess& chromium = *c;

    auto rev = [&](QString const& id) {
        LinkCamStore& store = DasminLinkInspector(link.get()).camStore();
        std::lock_guard lock(store.mutex);
        auto const it = store.pictures.find(id);
        return it == store.pictures.end() ? 0 : it->second.rev;
    };

    // "input": answers at once.
    sendText(aiortc, "input", {{"type", "ping"}, {"t", QJsonObject {{"n", 1}}}});
    QJsonObject const pong = textBody(takeLive(aiortc, channelText("input", "pong"), 10000));
    EXPECT_EQ(pong.value("t"), QJsonValue(QJsonObject {{"n", 1}}));
    EXPECT_GT(pong.value("host").toDouble(), 1.7e12);
    sendText(aiortc, "input", {{"type", "pad"}, {"b", 1}, {"t", 7}});
    EXPECT_EQ(textBody(takeLive(aiortc, channelText("input", "pad-ack"), 10000)), (QJsonObject {{"type", "pad-ack"}, {"t", 7}}));

    // "control": odd messages first (a binary frame, text that is no JSON
    // object, an unknown type, a mistyped chat), then a chat line that
    // reaches the host and the other friend, and a reaction.
    QSignalSpy chat(link.get(), &DasminLink::chatMessage);
    QSignalSpy reaction(link.get(), &DasminLink::reaction);
    aiortc.send({{"t", "send-binary"}, {"label", "control"}, {"hex", QString::fromLatin1(jpeg.toHex())}});
    aiortc.send({{"t", "send-text"}, {"label", "control"}, {"v", "not json"}});
    sendText(aiortc, "control", {{"type", "nope"}});
    sendText(aiortc, "control", {{"type", "chat"}, {"text", 5}});
    sendText(aiortc, "control", {{"type", "ident"}, {"id", "friend-a1-identity"}});
    sendText(aiortc, "control", {{"type", "chat"}, {"text", "hello\tfriends "}});
    ASSERT_TRUE(waitFor([&] { return chat.count() == 1; }, 10000)) << aiortc.errors();
    EXPECT_EQ(chat.at(0).at(0).toString(), "A friend");
    EXPECT_EQ(chat.at(0).at(2).toString(), "hello friends");
    EXPECT_EQ(rev("a1"), 0) << "a picture on control is ignored";
    EXPECT_FALSE(DasminLinkInspector(link.get()).peer("a1")->identKey.isEmpty());
    QJsonObject const forwarded = textBody(takeLive(chromium, channelText("control", "chat"), 10000));
    EXPECT_EQ(forwarded, (QJsonObject {{"type", "chat"}, {"name", "A friend"}, {"color", chat.at(0).at(1).toString()},
                                        {"text", "hello friends"}}));
    sendText(aiortc, "control", {{"type", "react"}, {"kind", "heart"}, {"n", 3}});
    ASSERT_TRUE(waitFor([&] { return reaction.count() == 1; }, 10000));
    EXPECT_EQ(reaction.at(0).at(3).toInt(), 3);

    // A quality request moves the friend to its tier; a profile picture is
    // kept as the friend's 64 x 64 PNG.
    sendText(aiortc, "control", {{"type", "quality"}, {"h", 600}});
    sendText(aiortc, "control",
         {{"type", "profile"}, {"avatar", "data:image/jpeg;base64," + QString::fromLatin1(jpeg.toBase64())}});
    ASSERT_TRUE(waitFor([&] { return !DasminLinkInspector(link.get()).peer("a1")->avatar.isEmpty(); }, 10000));
    EXPECT_EQ(DasminLinkInspector(link.get()).peer("a1")->tier, 720);
    EXPECT_TRUE(DasminLinkInspector(link.get()).peer("a1")->avatar.startsWith("data:image/png;base64,"));

    // Camera pictures: the aiortc friend's file, the Chromium friend's fake
    // camera drawn to a canvas.
    aiortc.send({{"t", "send-binary"}, {"label", "input"}, {"hex", QString::fromLatin1(jpeg.toHex())}});
    ASSERT_TRUE(waitFor([&] { return rev("a1") == 1; }, 10000));
    chromium.send({{"t", "camera"}, {"n", 4}});
    ASSERT_FALSE(takeLive(chromium, "cam-sent", 30000).isEmpty()) << chromium.errors();
    ASSERT_TRUE(waitFor([&] { return rev("c1") >= 1; }, 10000));
    std::unique_ptr<QQuickImageProvider> provider(link->createCamProvider());
    QImage const round = provider->requestImage("c1?1", nullptr, QSize());
    ASSERT_EQ(round.size(), QSize(176, 176));
    EXPECT_EQ(qAlpha(round.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(round.pixel(88, 88)), 255);
    sendText(chromium, "control", {{"type", "cam"}, {"on", false}});
    ASSERT_TRUE(waitFor([&] { return rev("c1") == 0; }, 10000));
    EXPECT_EQ(provider->requestImage("c1?2", nullptr, QSize()).size(), QSize(1, 1));
}

TEST_F(LinkPeersTest, HoldersPadsMergeAndTheGameRumblesBack)
{
    PeerProcess* a = nullptr;
    PeerProcess* c = nullptr;
    twoFriendsOpen(&a, &c);
    ASSERT_FALSE(HasFatalFailure());
    PeerProcess& aiortc = *a;
    PeerProcess& chromium = *c;

    // The Link's steady clock stands while the two friends' pads come in:
    // each friend sends one pad, and however long the second one takes to
    // arrive, the first is still fresh when it merges (the pad's age has
    // tests of its own).
    DasminLinkInspector inspector(link.get());
    inspector.clock().steadyFixedUs = inspector.clock().steadyUs();

    // The holder's pad reaches the session; the co-holder's merges in.
    link->giveController("a1");
    EXPECT_EQ(textBody(takeLive(aiortc, channelText("control", "role"), 10000)),
              (QJsonObject {{"type", "role"}, {"controller", true}}));
    EXPECT_TRUE(session.linkRedirect());
    sendText(aiortc, "input", {{"type", "pad"}, {"b", 1}, {"a", QJsonArray {-0.5, 0, 0, 0}}});
    ASSERT_TRUE(waitFor([&] { return session.linkState().buttons == 1u; }, 10000)) << aiortc.errors();
    EXPECT_EQ(session.linkState().lx, -16384);
    EXPECT_EQ(link->pad().value("active"), true);
    inspector.addCoHolder("c1");
    EXPECT_EQ(textBody(takeLive(chromium, channelText("control", "role"), 10000)),
              (QJsonObject {{"type", "role"}, {"controller", true}}));
    sendText(chromium, "input", {{"type", "pad"}, {"b", 4}, {"a", QJsonArray {0.25, 0, 0, 0}}});
    ASSERT_TRUE(waitFor([&] { return session.linkState().buttons == 5u; }, 10000)) << chromium.errors();
    EXPECT_EQ(session.linkState().lx, -16384);

    // The game's rumble, reported from a thread of its own, reaches both.
    std::thread([] { StreamSession::pushRumble(200, 10, false); }).join();
    for (PeerProcess* p : {&aiortc, &chromium})
        EXPECT_EQ(textBody(takeLive(*p, channelText("input", "rumble"), 10000)),
                  (QJsonObject {{"type", "rumble"}, {"l", 200}, {"r", 10}}))
            << p->errors();
    std::thread([] { StreamSession::pushRumble(0, 0, false); }).join();

    // Silent holders: once the clock has gone past their pads' age, the
    // pad goes idle at a poll while they keep the controller.
    EXPECT_EQ(session.linkState().buttons, 5u) << "the pads are fresh while the clock stands";
    inspector.clock().steadyFixedUs = inspector.clock().steadyFixedUs + 500001;
    ASSERT_TRUE(waitFor([&] { return link->pad().isEmpty(); }, 10000));
    EXPECT_EQ(session.linkState().buttons, 0u);
    EXPECT_EQ(link->controllerPeer(), "a1");
}

// The game's rumble on the virtual pad, reported from the pad driver's own
// thread, reaches the friend who holds the controller on its "input"
// channel, never a friend who only watches, and nobody once the host has
// taken the controller back.
TEST_F(LinkPeersTest, ThePadsRumbleReachesOnlyTheHolderWhileItHoldsTheController)
{
    std::vector<PeerProcess*> open;
    aiortcOpen({"a1", "a2"}, &open);
    ASSERT_FALSE(HasFatalFailure());
    PeerProcess& holder = *open.at(0);
    PeerProcess& watcher = *open.at(1);

    // The virtual pad on the session the Link feeds, plugged on a driver
    // of the test's own.
    korvel::BackendRegistry registry;
    auto const bus = std::make_shared<korvel::test::PadBus>();
    korvel::test::addRecordingInputs(registry, nullptr, bus);
    LinkVirtualPad vpad(&registry, &session);
    vpad.setPlugged(true);
    ASSERT_TRUE(vpad.plugged());
    korvel::test::PadDriver driver(bus);

    auto const fire = [&](unsigned char l, unsigned char r) {
        driver.rumble(l, r);
        ASSERT_TRUE(driver.waitReported(10000));
    };

    link->giveController("a1");
    ASSERT_FALSE(takeLive(holder, channelText("control", "role"), 10000).isEmpty()) << holder.errors();

    // The holder feels it, in the one compact message.
    fire(200, 10);
    {
        std::lock_guard lock(bus->mutex);
        EXPECT_EQ(bus->rumbles, 1);
        EXPECT_EQ(bus->rumbleThread, driver.id());
    }
    QJsonObject const first = rumbleOf(holder, 200, 10);
    ASSERT_FALSE(first.isEmpty()) << holder.errors();
    QString const text = first.value("v").toString();
    EXPECT_EQ(text.toUtf8(), QJsonDocument(textBody(first)).toJson(QJsonDocument::Compact));
    EXPECT_EQ(log.countWith("rumble to 1 friend(s): l 200 r 10"), 1);
    EXPECT_EQ(log.countWith("(from haptics)"), 0);
    // It goes on while the motors run; the friend who watches has none.
    ASSERT_FALSE(rumbleOf(holder, 200, 10).isEmpty()) << holder.errors();
    probe(watcher);
    EXPECT_TRUE(rumblesOf(watcher).isEmpty());

    // The game stops it: one message with zeros, then nothing.
    fire(0, 0);
    ASSERT_FALSE(rumbleOf(holder, 0, 0).isEmpty()) << holder.errors();
    probe(holder);
    qsizetype const stopped = rumblesOf(holder).size();
    DasminLinkInspector(link.get()).forwardRumble();
    DasminLinkInspector(link.get()).forwardRumble();
    probe(holder);
    EXPECT_EQ(rumblesOf(holder).size(), stopped);

    // A short one the game starts and ends before the next tick is felt
    // for one tick.
    fire(180, 90);
    fire(0, 0);
    ASSERT_FALSE(rumbleOf(holder, 180, 90).isEmpty()) << holder.errors();
    ASSERT_FALSE(rumbleOf(holder, 0, 0).isEmpty()) << holder.errors();

    // Rumbling when the host takes the controller back: from then on the
    // game's rumble reaches nobody.
    fire(150, 60);
    ASSERT_FALSE(rumbleOf(holder, 150, 60).isEmpty()) << holder.errors();
    link->takeController();
    EXPECT_EQ(textBody(takeLive(holder, channelText("control", "role"), 10000)),
              (QJsonObject {{"type", "role"}, {"controller", false}}));
    probe(holder);
    qsizetype const taken = rumblesOf(holder).size();
    fire(255, 255);
    DasminLinkInspector(link.get()).forwardRumble();
    DasminLinkInspector(link.get()).forwardRumble();
    probe(holder);
    probe(watcher);
    EXPECT_EQ(rumblesOf(holder).size(), taken);
    EXPECT_TRUE(rumblesOf(watcher).isEmpty());
    {
        std::lock_guard lock(bus->mutex);
        EXPECT_EQ(bus->rumbles, 6);
    }
}

// A holder's pad held in a friend's page, sent at 60 Hz on its "input"
// channel: every state reaches the session as the merged state, once and in
// the order sent, at the rate it was sent, and every pad is acknowledged.
// The merge pushes identical states as they come, while `pad` changes only
// when a value does. Once the page falls silent the pad goes idle.
TEST_F(LinkPeersTest, AHoldersPadStreamAt60HzReachesTheSessionStateByState)
{
    std::vector<PeerProcess*> open;
    aiortcOpen({"a1"}, &open);
    ASSERT_FALSE(HasFatalFailure());
    PeerProcess& holder = *open.at(0);
    link->giveController("a1");
    ASSERT_FALSE(takeLive(holder, channelText("control", "role"), 10000).isEmpty()) << holder.errors();

    struct Push {
        LinkPadState state;
        qint64 atUs;
    };
    std::vector<Push> pushes;
    std::vector<QVariantMap> pads;
    QElapsedTimer since;
    since.start();
    QObject watching; // ends the connections before the lists go
    QObject::connect(&session, &StreamSession::linkStateChanged, &watching,
                     [&] { pushes.push_back({session.linkState(), since.nsecsElapsed() / 1000}); });
    QObject::connect(link.get(), &DasminLink::padChanged, &watching, [&] { pads.push_back(link->pad()); });
    auto const isIdle = [](LinkPadState const& s) { return s.buttons == 0 && s.lx == 0; };
    auto const acks = [&] {
        int n = 0;
        for (QJsonObject const& e : holder.events())
            n += channelText("input", "pad-ack")(e);
        return n;
    };
    // The page falls silent: a poll after 500 ms pushes the idle pad.
    auto const wentIdle = [&] {
        return waitFor([&] { return link->pad().isEmpty() && !pushes.empty() && isIdle(pushes.back().state); },
                       10000);
    };

    // Three seconds of the left stick moving on: pad i holds x at
    // 0.2 + i / 1000, which the host keeps as 6553 + about 32.8 i.
    int const moving = 180;
    double const a0 = 0.2;
    double const step = 0.001;
    auto const indexOf = [&](LinkPadState const& s) { return int(std::lround((s.lx / 32767.0 - a0) / step)); };
    holder.send({{"t", "pads"}, {"n", moving}, {"hz", 60}, {"a0", a0}, {"step", step}, {"b", 1}});
    QJsonObject const sent = takeLive(holder, "pads-sent", 30000);
    ASSERT_FALSE(sent.isEmpty()) << holder.errors();
    ASSERT_TRUE(waitFor([&] { return acks() == moving; }, 10000)) << acks() << " pads acknowledged";
    ASSERT_TRUE(wentIdle()) << pushes.size() << " pushes";

    // A page sending at 60 Hz keeps the pad live to its last state (a stall
    // of the friend's own of over 500 ms on a loaded machine would not, and
    // says so).
    double const friendGapMs = sent.value("max_gap_ms").toDouble();
    std::vector<int> order;
    std::vector<qint64> times;
    int idle = 0;
    for (Push const& p : pushes) {
        if (isIdle(p.state)) {
            ++idle;
            continue;
        }
        EXPECT_EQ(p.state.buttons, 1u);
        order.push_back(indexOf(p.state));
        times.push_back(p.atUs);
    }
    std::vector<int> all(moving);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(order, all) << "every state once, none older than the one before";
    if (friendGapMs < 400.0) {
        EXPECT_EQ(idle, 1) << "idle only once the page fell silent";
        EXPECT_EQ(pads.size(), std::size_t(moving + 1)) << "each state moved the stick";
        EXPECT_EQ(log.countWith("friend pad held"), 1);
    }
    EXPECT_EQ(log.countWith("friend pad released"), 0) << "the silent page's idle pad is not logged";
    ASSERT_EQ(times.size(), std::size_t(moving));
    double const spanS = (times.back() - times.front()) / 1e6;
    double const rate = (moving - 1) / spanS;
    EXPECT_GE(rate, 40.0) << "merged " << spanS << " s for the friend's " << sent.value("span_ms").toDouble() / 1000
                          << " s";
    EXPECT_LE(rate, 90.0) << "merged " << spanS << " s for the friend's " << sent.value("span_ms").toDouble() / 1000
                          << " s";
    std::cout << "[ rate ] " << moving << " pads sent in " << sent.value("span_ms").toDouble()
              << " ms (longest gap " << friendGapMs << " ms), merged over " << spanS * 1000 << " ms: " << rate
              << " per second\n";

    // Two seconds of one state held: each is pushed to the session, the
    // QML's pad changes once (and once more when it goes idle).
    int const held = 120;
    pushes.clear();
    pads.clear();
    holder.send({{"t", "pads"}, {"n", held}, {"hz", 60}, {"a0", 0.5}, {"step", 0}, {"b", 2}});
    QJsonObject const sentHeld = takeLive(holder, "pads-sent", 30000);
    ASSERT_FALSE(sentHeld.isEmpty()) << holder.errors();
    ASSERT_TRUE(waitFor([&] { return acks() == moving + held; }, 10000)) << acks() << " pads acknowledged";
    ASSERT_TRUE(wentIdle()) << pushes.size() << " pushes";
    auto const heldPushes = std::count_if(pushes.begin(), pushes.end(), [](Push const& p) {
        return p.state.buttons == 2u && p.state.lx == 16384;
    });
    EXPECT_EQ(heldPushes, held);
    if (sentHeld.value("max_gap_ms").toDouble() < 400.0) {
        EXPECT_EQ(pushes.size(), std::size_t(held + 1));
        ASSERT_EQ(pads.size(), 2u);
        EXPECT_EQ(pads.front().value("active"), true);
        EXPECT_EQ(pads.front().value("buttons").toUInt(), 2u);
        EXPECT_DOUBLE_EQ(pads.front().value("lx").toDouble(), 16384 / 32767.0);
        EXPECT_TRUE(pads.back().isEmpty());
    }
}

// The game's rumble held on reaches the holder and the co-holder at every
// tick of the Link's 50 ms forwarding timer, on the real timer: one message
// a tick, about 20 a second, then exactly one with zeros once it stops.
TEST_F(LinkPeersTest, AHeldRumbleReachesEveryHolderAtEachTickOfTheRealTimer)
{
    std::vector<PeerProcess*> open;
    aiortcOpen({"a1", "a2"}, &open);
    ASSERT_FALSE(HasFatalFailure());
    DasminLinkInspector inspector(link.get());
    link->giveController("a1");
    inspector.addCoHolder("a2");
    for (PeerProcess* p : open)
        ASSERT_FALSE(takeLive(*p, channelText("control", "role"), 10000).isEmpty()) << p->errors();

    QSignalSpy ticks(&inspector.rumbleTimer(), &QTimer::timeout);
    ASSERT_TRUE(ticks.isValid());
    // The reports come from a thread of the test's own; no tick runs while
    // this thread waits for it, so the ticks between the two reports are
    // exactly those that forwarded (255, 0).
    std::thread([] { StreamSession::pushRumble(255, 0, false); }).join();
    qsizetype const started = ticks.count();
    QElapsedTimer stretch;
    stretch.start();
    korvel::test::spin(2000);
    std::thread([] { StreamSession::pushRumble(0, 0, false); }).join();
    qint64 const ms = stretch.elapsed();
    qsizetype const rumbling = ticks.count() - started;
    std::cout << "[ rate ] " << rumbling << " rumble ticks in " << ms << " ms\n";
    // At most one tick per 50 ms (a coarse timer may come 5 % early); on a
    // loaded machine at least half of them.
    EXPECT_GE(rumbling, 20);
    EXPECT_LE(rumbling, ms / 47 + 1);

    for (PeerProcess* p : open)
        ASSERT_FALSE(rumbleOf(*p, 0, 0).isEmpty()) << p->errors();
    // Five more ticks with the motors off send nothing.
    qsizetype const stopped = ticks.count();
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= stopped + 5; }, 10000));
    QJsonObject const on {{"type", "rumble"}, {"l", 255}, {"r", 0}};
    QJsonObject const off {{"type", "rumble"}, {"l", 0}, {"r", 0}};
    for (PeerProcess* p : open) {
        probe(*p);
        QList<QJsonObject> const got = rumblesOf(*p);
        qsizetype const full = std::count_if(got.begin(), got.end(), [&](QJsonObject const& e) {
            return textBody(e) == on;
        });
        qsizetype const zeros = std::count_if(got.begin(), got.end(), [&](QJsonObject const& e) {
            return textBody(e) == off;
        });
        EXPECT_EQ(full, rumbling) << "one message a tick";
        EXPECT_EQ(zeros, 1);
        EXPECT_EQ(got.size(), full + zeros);
        ASSERT_FALSE(got.isEmpty());
        EXPECT_EQ(textBody(got.back()), off);
    }
    EXPECT_EQ(log.countWith("rumble to 2 friend(s): l 255 r 0"), 1);
}

TEST_F(LinkPeersTest, AHolderWhoRejoinsWithItsTokenHasTheControllerAgain)
{
    startWithRecorder(320, 240, 30);
    PeerProcess& first = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(first, "r1", 480, {}, "resume-token-r1");
    ASSERT_FALSE(HasFatalFailure());
    auto const role = channelText("control", "role");
    ASSERT_FALSE(takeLive(first, channelText("control", "caps"), 20000).isEmpty()) << first.errors();
    link->giveController("r1");
    ASSERT_FALSE(takeLive(first, role, 20000).isEmpty()) << first.errors();

    // The friend leaves (not kicked): the host holds the controller while
    // the friend may come back.
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "leave"}, {"peer", "r1"}}));
    ASSERT_TRUE(waitFor([&] { return !DasminLinkInspector(link.get()).peer("r1"); }, 10000));
    EXPECT_EQ(link->controllerPeer(), "");
    EXPECT_FALSE(session.linkRedirect());

    // Back with the same token: the controller once its control channel
    // opens.
    PeerProcess& again = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(again, "r1", 480, {}, "resume-token-r1");
    ASSERT_FALSE(HasFatalFailure());
    QJsonObject const back = takeLive(again, role, 20000);
    ASSERT_FALSE(back.isEmpty()) << again.errors();
    EXPECT_EQ(textBody(back),
              (QJsonObject {{"type", "role"}, {"controller", true}}));
    EXPECT_EQ(link->controllerPeer(), "r1");
    EXPECT_TRUE(std::any_of(toasts.begin(), toasts.end(),
                            [](Toast const& t) { return t.title == "A friend is back with the controller"; }));
}

// --- voices

using namespace korvel::friendtones;

// The game (440 Hz) and the host's microphone (1000 Hz) go out while
// friend A (aiortc, 600 Hz) and friend B (Chromium, 800 Hz) talk: each
// friend hears the game on "audio" and the microphone with the other
// friend on "voice", never itself; this PC plays both friends; a friend
// muted in the voice store is heard by nobody, and still hears the rest.
TEST_F(LinkPeersTest, VoicesReachTheOtherFriendsAndThisPc)
{
    startWithRecorder(320, 240, 30);
    rectest::Feeder sound(recorder.get(), true, true, [](int w, int h, int) { return gridFrame(w, h); });
    sound.micHz = 1000;
    sound.start();
    PeerProcess& a = startAiortc();
    PeerProcess& b = startChromium(800);
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(a, "a", 480, {{"audio", QJsonObject {{"hz", 600}, {"channels", 2}}}});
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(b, "b", 480);
    ASSERT_FALSE(HasFatalFailure());
    a.send({{"t", "listen"}, {"hz", QJsonArray {440, 600, 800, 1000}}});
    ASSERT_FALSE(takeLive(a, "ok", 10000).isEmpty());

    // aiortc in fractions of full scale, Chromium in dB.
    expectHeard(a, {800, 1000}, b, {600, 1000});

    // This PC: the default output's monitor holds both friends, without a gap.
    korvel::test::MonitorRecording monitor;
    ASSERT_TRUE(monitor.started(20000)) << "the monitor delivers nothing";
    LinkVoiceOutput output;
    output.start();
    ASSERT_TRUE(output.playing());
    bool const heard = monitor.soundOf(48000 + 4800, 0.1f, 30000);
    ASSERT_TRUE(heard) << "the monitor held " << monitor.recorded() << " frames, sound from " << monitor.onset();
    // Past the fade-in, one second.
    std::vector<float> const second = monitor.sound(4800, 48000);
    std::map<int, double> const here = tonesNear(second);
    EXPECT_TRUE(holds(here, {600, 800}, 0.05, 0.01)) << describe(here);
    std::size_t const longest = korvel::test::MonitorRecording::longestGap(second, 0.003f);
    EXPECT_LE(longest, 480u) << "a gap of " << double(longest) / 48.0 << " ms";

    // A muted in the store: nobody hears 600 Hz, A still hears the rest.
    DasminLinkInspector(link.get()).voice().setMuted("a", true);
    expectHeard(a, {800, 1000}, b, {1000});
    short frames[960] = {};
    StreamSession::mixVoice(frames, 480, 2, 48000);
    std::vector<float> mixed;
    for (int i = 0; i < 960; i += 2)
        mixed.push_back(float(frames[i]) / 32768.0f);
    EXPECT_LT(korvel::voicetest::toneAmplitude(mixed, 600), 0.01) << "this PC plays A no more";

    // Link off while this PC still plays: both hooks gone, the voices too,
    // and what the output pulls from then on is silence.
    link->stop();
    EXPECT_FALSE(StreamSession::mixVoice(frames, 480, 2, 48000));
    EXPECT_FALSE(DasminLinkInspector(link.get()).voice().anyVoice());
    EXPECT_FALSE(DasminLinkInspector(link.get()).audioTap());
    // What the sink has queued (up to 120 ms) and the server's latency play
    // out first.
    std::size_t const off = monitor.mark();
    ASSERT_TRUE(waitFor([&] { return monitor.mark() >= off + 28800; }, 10000));
    std::vector<float> const after = monitor.since(off);
    float loudest = 0.0f;
    for (std::size_t i = 19200; i < after.size(); ++i)
        loudest = std::max(loudest, std::fabs(after[i]));
    EXPECT_LT(loudest, 0.001f) << "this PC still plays voices after the Link stopped";
    output.stop();
}

// --- the statistics of real connections

TEST_F(LinkPeersTest, NetShowsTheFriendsRateRoundTripAndLanPath)
{
    startWithRecorder(320, 240, 30);
    feeder = std::make_unique<GridFeeder>(recorder.get());
    PeerProcess& a = startAiortc();
    PeerProcess& b = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(a, "a", 480);
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(b, "b", 480);
    ASSERT_FALSE(HasFatalFailure());

    // Both friends over the veth pair: host candidates at both ends, a
    // round trip within the machine, the tier's rate for each.
    auto settled = [&] {
        QVariantList const peers = link->net().value("peers").toList();
        if (peers.size() != 2)
            return false;
        for (QVariant const& p : peers) {
            QVariantMap const entry = p.toMap();
            int const rtt = entry.value("rtt").toInt();
            if (entry.value("path").toString() != "lan" || rtt < 0 || rtt > 20 || entry.value("kbps").toInt() <= 0)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitFor(settled, 30000)) << QJsonDocument::fromVariant(link->net()).toJson().toStdString();
    QVariantMap const net = link->net();
    EXPECT_EQ(net.value("tiers").toString(), "480p");
    EXPECT_EQ(net.value("encoder").toString(), "x264");
    EXPECT_GT(net.value("fps").toInt(), 0);
    QVariantList const peers = net.value("peers").toList();
    EXPECT_EQ(net.value("kbps").toInt(), peers.at(0).toMap().value("kbps").toInt() * 2);
    EXPECT_EQ(peers.at(0).toMap().value("peer").toString(), "a");
    EXPECT_EQ(peers.at(1).toMap().value("peer").toString(), "b");

    // The service hears the same, and the info line carries the round trip.
    ASSERT_TRUE(waitFor([&] {
        for (QJsonObject const& m : rendezvous.hostMessages("net")) {
            QJsonArray const entries = m.value("peers").toArray();
            if (entries.size() == 2 && entries.at(0).toObject().value("path").toString() == "lan"
                && entries.at(1).toObject().value("rtt").toInt() >= 0)
                return true;
        }
        return false;
    }, 10000));
    ASSERT_TRUE(waitFor([&] {
        for (QString const& line : log.linesWith("link net:"))
            if (line.contains(QRegularExpression(" · peers 2 · rtt \\d+ ms$")))
                return true;
        return false;
    }, 30000)) << log.linesWith("link net:").join("\n").toStdString();
}

TEST_F(LinkPeersTest, NetShowsARelayedPathWhenDirectUdpIsDropped)
{
    // The service hands out a relay in a namespace of its own; nothing but
    // UDP between this PC and the friend is dropped, so the service itself
    // stays reachable.
    korvel::test::TurnRelay relay;
    std::string error;
    ASSERT_TRUE(relay.start("link-turn-user", "turn-Pa55-3e9d07", &error)) << error;
    ASSERT_TRUE(relay.routeTo(bed().net, &error)) << error;
    ASSERT_TRUE(relay.dropDirect(bed().net, &error, "meta l4proto udp")) << error;
    serviceConfig = {{"turn", QJsonObject {{"urls", QJsonArray {QString::fromStdString("turn:" + relay.address() + ":3478")}},
                                           {"username", "link-turn-user"},
                                           {"credential", "turn-Pa55-3e9d07"}}}};
    startWithRecorder(320, 240, 30);
    feeder = std::make_unique<GridFeeder>(recorder.get());
    ASSERT_EQ(DasminLinkInspector(link.get()).iceServers().size(), 1u);
    PeerProcess& a = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(a, "a", 480);
    ASSERT_FALSE(HasFatalFailure()) << relay.log();
    EXPECT_TRUE(framesAtLeast(a, 5)) << a.errors();

    auto relayed = [&] {
        QVariantList const peers = link->net().value("peers").toList();
        if (peers.size() != 1)
            return false;
        QVariantMap const entry = peers.at(0).toMap();
        return entry.value("path").toString() == "relay" && entry.value("kbps").toInt() > 0
            && entry.value("rtt").toInt() >= 0;
    };
    EXPECT_TRUE(waitFor(relayed, 30000)) << QJsonDocument::fromVariant(link->net()).toJson().toStdString();
    QVariantMap const entry = link->net().value("peers").toList().value(0).toMap();
    EXPECT_EQ(entry.value("peer").toString(), "a");
    // The credentials are in no line the Link logged.
    EXPECT_EQ(log.countWith("turn-Pa55-3e9d07"), 0);
}

// --- paced sending

TEST_F(LinkPeersTest, APacedFriendGetsBurstsWithinTheBucketAndDecodesEveryFrame)
{
    startWithRecorder(1280, 720, 30);
    // The grid with a square of fresh noise in every picture: its frames
    // are many packets each, well below the tier's rate.
    rectest::Feeder pictures(recorder.get(), false, false, [](int w, int h, int index) {
        AVFrame* f = gridFrame(w, h);
        std::uint32_t seed = 2654435761u * std::uint32_t(index + 1);
        for (int y = 0; y < 128; ++y) {
            for (int x = 0; x < 128; ++x) {
                seed = seed * 1664525u + 1013904223u;
                f->data[0][(64 + y) * f->linesize[0] + 64 + x] = std::uint8_t(seed >> 24);
            }
        }
        return f;
    });
    pictures.start();
    friends.push_back(std::make_unique<PeerProcess>());
    PeerProcess& capture = *friends.back();
    std::string error;
    ASSERT_TRUE(capture.start(bed().net.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_LINK_TEST_DIR "/friends/rtp_capture.py"),
                                                bed().net.ourAddress()}),
                              &error))
        << error;
    ASSERT_FALSE(takeLive(capture, "ready", 20000).isEmpty()) << capture.errors();
    PeerProcess& a = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(a, "p", 720, {}, QString(), 1.0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(log.countWith("friend p paced at 625000 bytes/s"), 1);
    ASSERT_TRUE(framesAtLeast(a, 15)) << a.errors();

    // Two seconds with a key frame forced in the middle.
    capture.send({{"t", "report"}});
    ASSERT_FALSE(takeLive(capture, "packets", 10000).isEmpty());
    std::size_t const decodedBefore = framesOf(a).size();
    int const keysBefore = keyFramesOf(a);
    ASSERT_TRUE(framesAtLeast(a, decodedBefore + 30));
    link->requestKeyframe(720);
    ASSERT_TRUE(framesAtLeast(a, decodedBefore + 60));
    capture.send({{"t", "report"}});
    QJsonArray const packets = takeLive(capture, "packets", 10000).value("v").toArray();

    // Bursts: runs of video packets less than 200 us apart. The bucket
    // lets at most 4 ms of the rate and 1500 bytes go at once, one packet
    // more on the last tokens, and what the rate refills while the run
    // lasts.
    std::vector<std::pair<qint64, int>> video;
    std::set<qint64> timestamps;
    int largest = 0;
    for (QJsonValue const& v : packets) {
        QJsonArray const p = v.toArray();
        if (p.at(2).toInt() != 96)
            continue;
        video.emplace_back(qint64(p.at(0).toDouble()), p.at(1).toInt());
        timestamps.insert(qint64(p.at(4).toDouble()));
        largest = std::max(largest, p.at(1).toInt());
    }
    ASSERT_GT(video.size(), 60u);
    int burst = 0;
    qint64 runStart = 0;
    double worstExcess = -1e9;
    int worst = 0;
    qint64 worstSpan = 0;
    for (std::size_t i = 0; i < video.size(); ++i) {
        bool const sameRun = i > 0 && video[i].first - video[i - 1].first < 200000;
        burst = sameRun ? burst + video[i].second : video[i].second;
        if (!sameRun)
            runStart = video[i].first;
        qint64 const span = video[i].first - runStart;
        double const allowed = 625000 * 4 / 1000 + 1500 + largest + 625000.0 * double(span) / 1e9;
        if (burst - allowed > worstExcess) {
            worstExcess = burst - allowed;
            worst = burst;
            worstSpan = span;
        }
    }
    EXPECT_LE(worstExcess, 0.0) << worst << " bytes in " << worstSpan << " ns, largest packet " << largest;

    // Every picture that went out was decoded, the forced key frame too.
    // The friend decodes behind the wire (most under load), so the pictures
    // of the stretch are told by their RTP timestamps, not counted while
    // some are still in its queue.
    auto undecoded = [&] {
        std::set<qint64> left = timestamps;
        for (QJsonObject const& f : framesOf(a))
            left.erase(qint64(f.value("rtp").toDouble()));
        return left;
    };
    std::size_t const behind = undecoded().size();
    EXPECT_TRUE(waitFor([&] { return undecoded().empty(); }, 10000)) << [&] {
        std::string missing;
        for (qint64 const t : undecoded())
            missing += " " + std::to_string(t);
        return std::to_string(undecoded().size()) + " of " + std::to_string(timestamps.size())
            + " pictures sent and never decoded, RTP timestamps" + missing + "\n" + a.errors();
    }();
    EXPECT_GE(keyFramesOf(a), keysBefore + 1);
    std::printf("paced video: %zu packets in %zu frames, largest burst %d bytes, %zu not decoded yet at the report\n",
                video.size(), timestamps.size(), worst, behind);
}
