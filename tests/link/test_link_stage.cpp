// The Stage broadcast against the test WHIP endpoints (friends/
// whip_endpoint.py, aiortc over https in the friends' namespace): the room
// messages that start and stop it, the POSTs with their token, the answers
// that are refused, late or cannot be applied, the DELETEs of the resources
// the endpoints named, the retry, the state, and the picture and sound the
// endpoints receive, the friends' voices among it.
#include "link_friend_peers.h"

#include "link/dasminlinkvoice_inspector.h"
#include "tree_paths.h"

#include <QJsonArray>

#include <map>
#include <set>

using namespace korvel::linktest;
using korvel::test::PeerProcess;

namespace {

class LinkStageTest : public LinkFriendPeersTest {
protected:
    void TearDown() override
    {
        sound.reset();
        endpoints.stop();
        LinkFriendPeersTest::TearDown();
    }

    // The endpoints in the friends' namespace, the Link in "stage" mode
    // on a recorder fed with the grid (and with sound: the game's 440 Hz
    // and the microphone's 1000 Hz). The Stage tier encodes a picture below
    // 1080 lines at its own size, and the endpoints decode every picture
    // they get: the broadcast's messages, states and sound are seen on a
    // small game, its 1080p picture on a game of that size.
    void startStageBed(QString const& mode = "stage", bool withSound = false, QSize game = QSize(320, 240))
    {
        std::string error;
        QString const certs = bed().certs.path();
        ASSERT_TRUE(endpoints.start(
            bed().net.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_LINK_TEST_DIR "/friends/whip_endpoint.py"), "--host",
                              bed().net.peerAddress(), "--cert", (certs + "/service.crt").toStdString(), "--key",
                              (certs + "/service.key").toStdString()}),
            &error))
            << error;
        QJsonObject const listening = endpoints.take("listening", 20000);
        ASSERT_FALSE(listening.isEmpty()) << endpoints.errors();
        base = QStringLiteral("https://%1:%2").arg(QString::fromStdString(bed().net.peerAddress()))
                   .arg(listening.value("port").toInt());
        QSettings().setValue("dasmin/link_mode", mode);
        startWithRecorder(game.width(), game.height(), 30);
        ASSERT_FALSE(HasFatalFailure());
        sound = std::make_unique<rectest::Feeder>(recorder.get(), true, withSound,
                                                  [](int w, int h, int) { return gridFrame(w, h); });
        sound->micHz = 1000;
        sound->start();
        EXPECT_EQ(link->mode(), mode);
    }

    QJsonObject stage(QString const& key = "stage-key", bool voice = true)
    {
        return {{"whip", base + "/main"}, {"voice", voice ? base + "/voice" : QString()}, {"key", key}, {"max", 50}};
    }
    // A room message, handled once a marker sent behind it came back.
    void room(QJsonObject const& stageObject)
    {
        QJsonObject message {{"type", "room"}, {"room", "room-s"}, {"invite", "https://invite.test/r/room-s"}};
        if (!stageObject.isEmpty())
            message.insert("stage", stageObject);
        ASSERT_TRUE(rendezvous.sendToHost(message));
        DasminLinkInspector(link.get()).sendSignal({{"type", "marker"}, {"n", ++markers}});
        ASSERT_TRUE(rendezvous.waitForHostMessages("marker", markers, 10000));
    }
    void script(QString const& leg, QStringList const& replies)
    {
        endpoints.send({{"t", "script"}, {"leg", leg}, {"replies", QJsonArray::fromStringList(replies)}});
        ASSERT_FALSE(takeLive(endpoints, "ok", 10000).isEmpty());
    }

    // Every event of the type seen so far, with the event loop running a
    // moment for the ones on their way.
    std::vector<QJsonObject> eventsOf(QString const& type) const
    {
        std::vector<QJsonObject> out;
        for (QJsonObject const& e : endpoints.events())
            if (e.value("t").toString() == type)
                out.push_back(e);
        return out;
    }
    std::vector<QJsonObject> postsOf(QString const& leg) const
    {
        std::vector<QJsonObject> out;
        for (QJsonObject const& e : eventsOf("post"))
            if (e.value("leg").toString() == leg)
                out.push_back(e);
        return out;
    }
    bool waitForPosts(QString const& leg, std::size_t n, int ms = 20000)
    {
        return waitFor([&] { return postsOf(leg).size() >= n; }, ms);
    }
    bool waitForState(QString const& state, int ms = 20000)
    {
        return waitFor([&] { return link->stageState() == state; }, ms);
    }
    // A new broadcast's POST, which leaves only after its candidates are
    // gathered: a DELETE sent at the stop before it has reached the
    // endpoint by then.
    void restartAndWaitForItsPost()
    {
        std::size_t const before = postsOf("main").size();
        room(stage());
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitForPosts("main", before + 1)) << endpoints.errors();
    }
    void const* mainLeg() const { return DasminLinkInspector(link.get()).stageMainLeg(); }

    PeerProcess endpoints;
    std::unique_ptr<rectest::Feeder> sound;
    QString base;
};

} // namespace

TEST_F(LinkStageTest, PostsBothLegsGoesLiveCarriesThePictureAndSoundAndDeletesWithItsToken)
{
    startStageBed("stage", true, QSize(1920, 1080));
    ASSERT_FALSE(HasFatalFailure());
    QSignalSpy changed(link.get(), &DasminLink::changed);
    room(stage());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(link->stageState(), "connecting");
    EXPECT_EQ(link->stageMax(), 50);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(log.countWith("Stage Broadcast starting"), 1);

    ASSERT_TRUE(waitForPosts("main", 1));
    ASSERT_TRUE(waitForPosts("voice", 1));
    for (QString const leg : {"main", "voice"}) {
        QJsonObject const post = postsOf(leg).front();
        EXPECT_EQ(post.value("auth").toString(), "Bearer stage-key") << leg.toStdString();
        EXPECT_EQ(post.value("ctype").toString(), "application/sdp") << leg.toStdString();
    }
    ASSERT_TRUE(waitForState("live")) << link->stageState().toStdString() << "\n" << endpoints.errors();
    EXPECT_EQ(log.countWith("Stage main pc connected"), 1);
    EXPECT_EQ(link->videoTiers(), QList<int> {1082});
    // The Stage tier: 1080 lines at 6000 kbit/s (the game runs at 30 fps).
    std::shared_ptr<LinkVideoTap> const tap = DasminLinkInspector(link.get()).tap(1082);
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->height, 1080);
    EXPECT_EQ(tap->kbps, 6000);

    // The main leg: the Stage tier at 1920x1080, the game's tone; the voice
    // leg: the microphone.
    auto frameAt = [&](int w, int h) {
        for (QJsonObject const& e : eventsOf("frame"))
            if (e.value("leg").toString() == "main" && e.value("w").toInt() == w && e.value("h").toInt() == h
                && e.value("n").toInt() >= 30)
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return frameAt(1920, 1080); }, 30000)) << endpoints.errors();
    auto toneOn = [&](QString const& leg, int hz) {
        for (QJsonObject const& e : eventsOf("tone"))
            if (e.value("leg").toString() == leg && std::abs(e.value("hz").toInt() - hz) <= 5
                && e.value("rms").toDouble() > 0.01)
                return true;
        return false;
    };
    auto tones = [&] {
        QStringList out;
        for (QJsonObject const& e : eventsOf("tone"))
            out << QString("%1 %2 Hz %3").arg(e.value("leg").toString()).arg(e.value("hz").toInt()).arg(e.value("rms").toDouble());
        return out.join(", ").toStdString();
    };
    EXPECT_TRUE(waitFor([&] { return toneOn("main", 440); }, 30000)) << tones() << endpoints.errors();
    EXPECT_TRUE(waitFor([&] { return toneOn("voice", 1000); }, 30000)) << tones();
    // The Stage tier's rate, seen by the statistics.
    EXPECT_TRUE(waitFor([&] { return link->net().value("tiers").toString() == "Stage"; }, 5000));

    // The same values again change nothing: the same legs, no new POST.
    void const* const leg = mainLeg();
    ASSERT_TRUE(leg);
    room(stage());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(mainLeg(), leg);
    EXPECT_EQ(link->stageState(), "live");

    // A room without "stage": both resources deleted with the token the
    // legs posted with, the state "off", the Stage tier gone.
    room({});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(link->stageState(), "off");
    ASSERT_TRUE(waitFor([&] { return eventsOf("delete").size() >= 2; }, 10000));
    std::set<QString> paths;
    for (QJsonObject const& e : eventsOf("delete")) {
        EXPECT_EQ(e.value("auth").toString(), "Bearer stage-key");
        paths.insert(e.value("path").toString());
    }
    EXPECT_EQ(paths, (std::set<QString> {QString("/resource/%1").arg(postsOf("main").front().value("n").toInt()),
                                         QString("/resource/%1").arg(postsOf("voice").front().value("n").toInt())}));
    EXPECT_EQ(log.countWith("Stage Broadcast stopped"), 1);
    EXPECT_TRUE(link->videoTiers().isEmpty());
}

TEST_F(LinkStageTest, RoomsThatStartNothing)
{
    startStageBed();
    ASSERT_FALSE(HasFatalFailure());
    QJsonObject noKey = stage("");
    QJsonObject noWhip = stage();
    noWhip.insert("whip", "");
    // The token never travels in clear text to another machine.
    QJsonObject plain = stage();
    plain.insert("whip", QString(base).replace("https://", "http://") + "/main");
    for (QJsonObject const& s : {noKey, noWhip, plain}) {
        room(s);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_FALSE(mainLeg());
        EXPECT_TRUE(link->videoTiers().isEmpty());
    }
    EXPECT_EQ(log.countWith("Stage WHIP address refused:"), 1);
    EXPECT_EQ(link->stageState(), "error");
    EXPECT_FALSE(DasminLinkInspector(link.get()).stageRetryPending());
}

TEST_F(LinkStageTest, ADirectRoomPublishesNothing)
{
    startStageBed("direct");
    ASSERT_FALSE(HasFatalFailure());
    room(stage());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(mainLeg());
    EXPECT_EQ(link->stageState(), "off");
    EXPECT_TRUE(link->videoTiers().isEmpty());
}

TEST_F(LinkStageTest, RefusedAndUnusableAnswersRetryOnceAndAStopCancelsTheRetry)
{
    startStageBed("both");
    ASSERT_FALSE(HasFatalFailure());
    DasminLinkInspector in(link.get());
    // 200 on the main leg and 500 on the voice leg within the same 3 s:
    // one retry; the main leg's refusal shows "error".
    script("main", {"200", "bad"});
    script("voice", {"500", "201"});
    QStringList states;
    QObject::connect(link.get(), &DasminLink::changed, [&] {
        if (states.isEmpty() || states.last() != link->stageState())
            states << link->stageState();
    });
    room(stage());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return log.countWith("Stage WHIP") >= 2; }, 20000)) << endpoints.errors();
    EXPECT_EQ(log.countWith("Stage WHIP main HTTP 200"), 1);
    EXPECT_EQ(log.countWith("Stage WHIP voice HTTP 500"), 1);
    EXPECT_TRUE(in.stageRetryPending());
    ASSERT_GE(states.size(), 3);
    EXPECT_EQ(states.mid(0, 3), (QStringList {"off", "connecting", states.at(2)}));
    EXPECT_TRUE(states.contains("error"));

    // One restart rebuilds both legs; now the main leg's answer is no SDP.
    void const* const first = mainLeg();
    in.fireStageRetry();
    EXPECT_NE(mainLeg(), first);
    ASSERT_TRUE(waitForPosts("main", 2));
    ASSERT_TRUE(waitForPosts("voice", 2));
    ASSERT_TRUE(waitFor([&] { return log.countWith("Stage bad answer:") == 1; }, 20000));
    EXPECT_TRUE(in.stageRetryPending());
    EXPECT_EQ(link->stageState(), "connecting");

    // Switched off while the retry waits: cancelled; the voice leg's
    // resource (its answer was 201) is deleted, nothing is posted again.
    ASSERT_TRUE(waitFor([&] { return log.countWith("Stage voice pc connected") == 1; }, 20000));
    link->stop();
    EXPECT_FALSE(in.stageRetryPending());
    EXPECT_FALSE(mainLeg());
    EXPECT_EQ(link->stageState(), "off");
    ASSERT_TRUE(waitFor([&] { return eventsOf("delete").size() == 1; }, 10000));
    EXPECT_EQ(eventsOf("delete").front().value("path").toString(),
              QString("/resource/%1").arg(postsOf("voice").back().value("n").toInt()));
    // The retry's handler does nothing while the Link is off.
    in.fireStageRetry();
    EXPECT_FALSE(mainLeg());
}

TEST_F(LinkStageTest, ResourcesWithoutLocationOrOnAnotherHostAreNotDeleted)
{
    startStageBed();
    ASSERT_FALSE(HasFatalFailure());
    script("main", {"201-noloc"});
    script("voice", {"201-abs"});
    room(stage());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForState("live")) << endpoints.errors();
    EXPECT_EQ(log.countWith("Stage WHIP voice resource on another host left alone:"), 1);
    room({});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(link->stageState(), "off");
    restartAndWaitForItsPost();
    EXPECT_TRUE(eventsOf("delete").empty());
}

TEST_F(LinkStageTest, WithoutAVoiceEndpointTheMainLegRunsAlone)
{
    startStageBed();
    ASSERT_FALSE(HasFatalFailure());
    room(stage("stage-key", false));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForState("live")) << endpoints.errors();
    EXPECT_FALSE(DasminLinkInspector(link.get()).stageVoiceLeg());
    EXPECT_TRUE(postsOf("voice").empty());
    EXPECT_FALSE(DasminLinkInspector(link.get()).stageRetryPending());
    EXPECT_EQ(link->stageState(), "live");
}

TEST_F(LinkStageTest, AnEndpointThatDoesNotAnswerTimesOutAfterTenSeconds)
{
    startStageBed();
    ASSERT_FALSE(HasFatalFailure());
    script("main", {"silent"});
    // The POST gives up after ten seconds without an answer; here after
    // 2 s of the endpoint's 11 s of silence, counted from the POST's last
    // byte, and not at once (the endpoint reports the POST a moment before
    // the body arrives; the test may hear of it later still).
    DasminLinkInspector in(link.get());
    EXPECT_EQ(in.whipTimeoutMs(), 10000);
    int const timeoutMs = 2000;
    in.setWhipTimeoutMs(timeoutMs);
    room(stage("stage-key", false));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForPosts("main", 1));
    QElapsedTimer sincePost;
    sincePost.start();
    ASSERT_TRUE(waitFor([&] { return log.countWith("Stage WHIP main HTTP 0") == 1; }, 20000));
    EXPECT_GE(sincePost.elapsed(), timeoutMs / 2);
    EXPECT_TRUE(in.stageRetryPending());
    EXPECT_EQ(link->stageState(), "connecting");
}

TEST_F(LinkStageTest, ALostRendezvousConnectionEndsTheBroadcast)
{
    startStageBed();
    ASSERT_FALSE(HasFatalFailure());
    room(stage("stage-key", false));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForState("live")) << endpoints.errors();
    ASSERT_TRUE(rendezvous.dropHost());
    ASSERT_TRUE(waitFor([&] { return link->state() == "connecting"; }, 10000));
    EXPECT_EQ(link->stageState(), "off");
    EXPECT_FALSE(mainLeg());
    ASSERT_TRUE(waitFor([&] { return eventsOf("delete").size() == 1; }, 10000));
    EXPECT_EQ(eventsOf("delete").front().value("auth").toString(), "Bearer stage-key");
}

namespace {

// The amplitudes of the tones in the endpoint's newest report on the leg
// after the first `after` ones, or nothing.
std::map<int, double> newestTones(std::vector<QJsonObject> const& events, QString const& leg, std::size_t after)
{
    std::vector<QJsonObject> reports;
    for (QJsonObject const& e : events)
        if (e.value("t").toString() == "tone" && e.value("leg").toString() == leg
            && !e.value("tones").toObject().isEmpty())
            reports.push_back(e);
    if (reports.size() <= after)
        return {};
    std::map<int, double> out;
    QJsonObject const tones = reports.back().value("tones").toObject();
    for (QString const& hz : tones.keys())
        out[hz.toInt()] = tones.value(hz).toDouble();
    return out;
}

std::string describeTones(std::map<int, double> const& tones)
{
    std::string out;
    for (auto const& [hz, v] : tones)
        out += std::to_string(hz) + ": " + std::to_string(v) + "  ";
    return out.empty() ? "no report" : out;
}

} // namespace

// The voice leg carries the whole voice mix: the host's microphone
// (1000 Hz) with every friend's voice (aiortc friends A at 600 Hz and B at
// 800 Hz), never the game (440 Hz), which only the main leg carries; a
// friend the host mutes is left out of it until unmuted, a friend who left
// is heard there no more.
TEST_F(LinkStageTest, TheVoiceLegCarriesTheMicrophoneWithEveryFriendsVoiceUntilMutedOrGone)
{
    startStageBed("both", true);
    ASSERT_FALSE(HasFatalFailure());
    endpoints.send({{"t", "listen"}, {"hz", QJsonArray {440, 600, 800, 1000}}});
    ASSERT_FALSE(takeLive(endpoints, "ok", 10000).isEmpty());
    room(stage());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForState("live")) << link->stageState().toStdString() << "\n" << endpoints.errors();

    PeerProcess& a = startAiortc();
    PeerProcess& b = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(a, "a", 480, {{"audio", QJsonObject {{"hz", 600}, {"channels", 2}}}});
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(b, "b", 480, {{"audio", QJsonObject {{"hz", 800}, {"channels", 2}}}});
    ASSERT_FALSE(HasFatalFailure());

    // Each of `present` above a floor on the leg's newest report after the
    // first `after`, each other tone far below it (the codec's noise lies
    // lower still). A report covers a second: the first one after a change
    // may hold sound from before it, the second holds none.
    std::map<int, double> last;
    auto legHolds = [&](QString const& leg, std::set<int> const& present, std::size_t after) {
        last = newestTones(endpoints.events(), leg, after);
        if (last.empty())
            return false;
        for (auto const& [hz, v] : last)
            if (present.count(hz) ? v < 0.05 : v > 0.01)
                return false;
        return true;
    };
    auto reports = [&](QString const& leg) {
        std::size_t n = 0;
        for (QJsonObject const& e : endpoints.events())
            n += e.value("t").toString() == "tone" && e.value("leg").toString() == leg
                 && !e.value("tones").toObject().isEmpty();
        return n;
    };
    EXPECT_TRUE(waitFor([&] { return legHolds("voice", {600, 800, 1000}, 0); }, 30000))
        << "voice leg " << describeTones(last) << "\n" << endpoints.errors();
    EXPECT_TRUE(waitFor([&] { return legHolds("main", {440}, 0); }, 30000)) << "main leg " << describeTones(last);

    // A muted: left out of the leg, B and the microphone stay; unmuted: back.
    std::size_t mark = reports("voice") + 1;
    link->setMicMuted("a", true);
    EXPECT_TRUE(waitFor([&] { return legHolds("voice", {800, 1000}, mark); }, 30000))
        << "voice leg with A muted " << describeTones(last);
    mark = reports("voice") + 1;
    link->setMicMuted("a", false);
    EXPECT_TRUE(waitFor([&] { return legHolds("voice", {600, 800, 1000}, mark); }, 30000))
        << "voice leg with A unmuted " << describeTones(last);

    // B leaves: heard there no more, the others still.
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "leave"}, {"peer", "b"}}));
    ASSERT_TRUE(waitFor([&] { return !DasminLinkInspector(link.get()).peer("b"); }, 10000));
    mark = reports("voice") + 1;
    EXPECT_TRUE(waitFor([&] { return legHolds("voice", {600, 1000}, mark); }, 30000))
        << "voice leg after B left " << describeTones(last);
    EXPECT_EQ(link->stageState(), "live");
    // Nothing of B's voice stays behind.
    EXPECT_FALSE(DasminLinkVoiceInspector(&DasminLinkInspector(link.get()).voice()).figures("b"));
    EXPECT_EQ(log.countWith("friend b voice: first packet"), 1);
}
