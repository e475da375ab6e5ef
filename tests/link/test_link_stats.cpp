// The Link's live views: the statistics map and the "net" message the test
// rendezvous receives, the voice levels, the camera pictures' list and the
// speaking flags. The ticks are run by hand on a steady clock the test
// stands still and moves; the encoder taps' counters are the test's.
#include "link_host_fixture.h"
#include "voice_test_util.h"

#include "link/dasminlinkvoice_inspector.h"

#include <QJsonArray>

using namespace korvel::linktest;

namespace {

class LinkStatsTest : public LinkHostTest {
protected:
    void TearDown() override
    {
        qunsetenv("KORVEL_TEST_NET_FLAP");
        LinkHostTest::TearDown();
    }

    // The Link ready, its live timers held and its steady clock standing
    // at its start.
    void startHeld()
    {
        startReady();
        ASSERT_FALSE(HasFatalFailure());
        DasminLinkInspector in(link.get());
        EXPECT_TRUE(in.liveTimersRunning());
        in.holdTimers();
        nowUs = in.netStartUs();
        in.clock().steadyFixedUs.store(nowUs);
    }
    void advanceMs(std::int64_t ms)
    {
        nowUs += ms * 1000;
        DasminLinkInspector(link.get()).clock().steadyFixedUs.store(nowUs);
    }
    QVariantMap tick()
    {
        DasminLinkInspector(link.get()).updateNet();
        return link->net();
    }
    std::shared_ptr<DasminLink::Peer> friendAt(QString const& id, int tier, bool stage = false)
    {
        auto peer = std::make_shared<DasminLink::Peer>();
        peer->id = id;
        peer->tier = tier;
        peer->stage = stage;
        peer->color = "#4dabf7";
        DasminLinkInspector(link.get()).addPeer(peer);
        return peer;
    }
    // The "net" messages the service received, after a marker sent behind
    // them came back.
    QList<QJsonObject> netMessagesReceived()
    {
        DasminLinkInspector(link.get()).sendSignal({{"type", "marker"}, {"n", ++markers}});
        EXPECT_TRUE(rendezvous.waitForHostMessages("marker", markers, 10000));
        return rendezvous.hostMessages("net");
    }

    std::int64_t nowUs = 0;
    int markers = 0;
};

} // namespace

TEST_F(LinkStatsTest, WithoutFriendsOrTapsEveryKeyIsThereAndTheMessageGoesEverySecondTick)
{
    startHeld();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(link->net().isEmpty());

    QSignalSpy changed(link.get(), &DasminLink::netChanged);
    QVariantMap net = tick();
    EXPECT_EQ(changed.count(), 1);
    QStringList const keys {"kbps", "fps", "encMs", "dropped", "skipped", "keyframes", "encoder", "tiers",
                            "uptime", "sentMb", "history", "peers", "peerCount"};
    QStringList present = net.keys();
    present.sort();
    QStringList expected = keys;
    expected.sort();
    EXPECT_EQ(present, expected);
    for (char const* key : {"kbps", "fps", "dropped", "skipped", "keyframes", "uptime"}) {
        EXPECT_EQ(net.value(key).typeId(), QMetaType::Int) << key;
        EXPECT_EQ(net.value(key).toInt(), 0) << key;
    }
    EXPECT_EQ(net.value("encMs").typeId(), QMetaType::Double);
    EXPECT_EQ(net.value("encMs").toDouble(), 0.0);
    EXPECT_EQ(net.value("sentMb").toDouble(), 0.0);
    EXPECT_EQ(net.value("encoder").toString(), "");
    EXPECT_EQ(net.value("tiers").toString(), "");
    EXPECT_TRUE(net.value("peers").toList().isEmpty());
    EXPECT_EQ(net.value("peerCount").typeId(), QMetaType::LongLong);
    EXPECT_EQ(net.value("peerCount").toLongLong(), 0);
    EXPECT_EQ(net.value("history").toList(), QVariantList {0});

    // Ticks 0 and 2 send, tick 1 does not; every tick publishes.
    advanceMs(1000);
    tick();
    advanceMs(1000);
    net = tick();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(net.value("uptime").toInt(), 2);
    QList<QJsonObject> const sent = netMessagesReceived();
    ASSERT_EQ(sent.size(), 2);
    for (QJsonObject const& m : sent) {
        EXPECT_EQ(m, (QJsonObject {{"type", "net"}, {"kbps", 0}, {"fps", 0}, {"enc", ""}, {"encMs", 0.0},
                                   {"dropped", 0}, {"peers", QJsonArray {}}}));
    }
}

TEST_F(LinkStatsTest, RatesLabelsAndEncoderFiguresOfTheTaps)
{
    startHeld();
    ASSERT_FALSE(HasFatalFailure());
    DasminLinkInspector in(link.get());
    auto const sd = in.putTap(480);
    auto const high = in.putTap(1081);
    auto const stage = in.putTap(1082);
    sd->bytesOut = 50000;
    sd->framesOut = 100;
    high->bytesOut = 10000;
    high->framesOut = 10;
    high->dropped = 2;
    friendAt("b", 480);
    friendAt("a", 480);
    friendAt("s", 1082, true)->name = "Viewer";
    friendAt("h", 1081)->latency = 42;

    // The first tick after start() has no elapsed time: no rates.
    QVariantMap net = tick();
    EXPECT_EQ(net.value("tiers").toString(), "480p + 1080p High + Stage");
    EXPECT_EQ(net.value("kbps").toInt(), 0);
    EXPECT_EQ(net.value("fps").toInt(), 0);
    EXPECT_EQ(net.value("dropped").toInt(), 0);

    // One second: 480 sends 125,000 bytes (1000 kbit/s) in 30 frames, 1081
    // 250,000 bytes in 60 frames with 3 more dropped, the Stage tier
    // nothing; 1081's encoder is x264 and took 4.5 ms, two key frames
    // were forced.
    advanceMs(1000);
    sd->bytesOut = 50000 + 125000;
    sd->framesOut = 130;
    high->bytesOut = 10000 + 250000;
    high->framesOut = 70;
    high->dropped = 5;
    high->encoderKind = 3;
    high->lastEncodeUs = 4500;
    sd->lastEncodeUs = 1200;
    high->keyframesForced = 2;
    net = tick();
    EXPECT_EQ(net.value("fps").toInt(), 60);
    EXPECT_EQ(net.value("dropped").toInt(), 3);
    EXPECT_EQ(net.value("skipped").toInt(), 3);
    EXPECT_EQ(net.value("keyframes").toInt(), 2);
    EXPECT_EQ(high->keyframesForced.load(), 0);
    EXPECT_EQ(net.value("encoder").toString(), "x264");
    EXPECT_DOUBLE_EQ(net.value("encMs").toDouble(), 4.5);
    EXPECT_DOUBLE_EQ(net.value("sentMb").toDouble(), (175000.0 + 260000.0) / 1048576.0);
    // Two friends on 480 both show its rate and the total counts it twice.
    EXPECT_EQ(net.value("kbps").toInt(), 1000 + 1000 + 2000 + 0);
    EXPECT_EQ(net.value("history").toList(), (QVariantList {0, 4000}));
    QVariantList const peers = net.value("peers").toList();
    ASSERT_EQ(peers.size(), 4);
    EXPECT_EQ(net.value("peerCount").toLongLong(), 4);
    struct Entry {
        char const* peer;
        char const* name;
        char const* quality;
        int kbps;
        int latency;
        char const* path;
    };
    std::vector<Entry> const entries {{"a", "Friend", "480p", 1000, -1, ""},
                                      {"b", "Friend", "480p", 1000, -1, ""},
                                      {"h", "Friend", "1080p High", 2000, 42, ""},
                                      {"s", "Viewer", "Stage", 0, -1, "stage"}};
    for (int i = 0; i < 4; ++i) {
        QVariantMap const p = peers.at(i).toMap();
        Entry const& e = entries[std::size_t(i)];
        EXPECT_EQ(p.value("peer").toString(), e.peer);
        EXPECT_EQ(p.value("name").toString(), e.name) << e.peer;
        EXPECT_EQ(p.value("color").toString(), "#4dabf7") << e.peer;
        EXPECT_EQ(p.value("quality").toString(), e.quality) << e.peer;
        EXPECT_EQ(p.value("kbps").toInt(), e.kbps) << e.peer;
        EXPECT_EQ(p.value("latency").toInt(), e.latency) << e.peer;
        EXPECT_EQ(p.value("rtt").toInt(), -1) << e.peer;
        EXPECT_EQ(p.value("path").toString(), e.path) << e.peer;
    }

    // The message of this tick (the second) is not sent; the third tick's
    // carries its own figures, "enc" and the entries in short.
    advanceMs(1000);
    sd->bytesOut = 175000 + 62500;
    stage->bytesOut = 750000;
    net = tick();
    EXPECT_EQ(net.value("kbps").toInt(), 500 + 500 + 0 + 6000);
    QList<QJsonObject> const sent = netMessagesReceived();
    ASSERT_EQ(sent.size(), 2);
    QJsonObject const last = sent.last();
    EXPECT_EQ(last.value("kbps").toInt(), 7000);
    EXPECT_EQ(last.value("enc").toString(), "x264");
    EXPECT_EQ(last.value("peers").toArray().at(3).toObject(),
              (QJsonObject {{"peer", "s"}, {"kbps", 6000}, {"rtt", -1}, {"lat", -1}, {"path", "stage"}, {"q", "Stage"}}));
    EXPECT_EQ(last.value("peers").toArray().at(2).toObject().value("lat").toInt(), 42);

    // A tick 0.2 s after the last measures nothing.
    advanceMs(200);
    sd->bytesOut = 300000;
    sd->framesOut = 200;
    net = tick();
    EXPECT_EQ(net.value("kbps").toInt(), 0);
    EXPECT_EQ(net.value("fps").toInt(), 0);
    EXPECT_EQ(net.value("dropped").toInt(), 0);

    // The 1081 tap made again: its lower byte count gives no rate for a
    // tick, and its dropped frames count from 0, never negative.
    in.eraseTap(1081);
    auto const again = in.putTap(1081);
    again->bytesOut = 1000;
    again->dropped = 1;
    advanceMs(1000);
    net = tick();
    EXPECT_EQ(net.value("peers").toList().at(2).toMap().value("kbps").toInt(), 0);
    EXPECT_EQ(net.value("dropped").toInt(), 1);
    advanceMs(1000);
    again->bytesOut = 1000 + 125000;
    net = tick();
    EXPECT_EQ(net.value("peers").toList().at(2).toMap().value("kbps").toInt(), 1000);
    EXPECT_EQ(net.value("dropped").toInt(), 0);

    // Taps gone: the tiers' text is empty again.
    in.eraseTap(480);
    in.eraseTap(1081);
    in.eraseTap(1082);
    advanceMs(1000);
    EXPECT_EQ(tick().value("tiers").toString(), "");
}

TEST_F(LinkStatsTest, HistoryInfoLineAndStop)
{
    startHeld();
    ASSERT_FALSE(HasFatalFailure());
    auto const tap = DasminLinkInspector(link.get()).putTap(720);
    friendAt("a", 720);
    QVariantMap net;
    for (int i = 1; i <= 61; ++i) {
        advanceMs(1000);
        tap->bytesOut = tap->bytesOut.load() + 125 * i;
        net = tick();
        if (i == 9) {
            EXPECT_EQ(log.countWith("link net:"), 0);
        }
        if (i == 10) {
            QStringList const lines = log.linesWith("link net:");
            ASSERT_EQ(lines.size(), 1);
            // No friend has a round-trip estimate: no rtt part.
            EXPECT_TRUE(lines.first().endsWith("link net: 10 kbps · 0 fps · enc 0.0 ms · dropped 0 · peers 1"))
                << lines.first().toStdString();
        }
        if (i == 20) {
            EXPECT_EQ(log.countWith("link net:"), 2);
        }
    }
    QVariantList const history = net.value("history").toList();
    ASSERT_EQ(history.size(), 60);
    // Oldest first: tick 2 (1 kbit/s at i = 1 was tick 1) … tick 61.
    EXPECT_EQ(history.first().toInt(), 2);
    EXPECT_EQ(history.last().toInt(), 61);
    EXPECT_EQ(history.last().toInt(), net.value("kbps").toInt());

    QSignalSpy changed(link.get(), &DasminLink::netChanged);
    link->stop();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(link->net().isEmpty());
    EXPECT_FALSE(DasminLinkInspector(link.get()).liveTimersRunning());

    // A new start begins the history and the ticks again.
    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000));
    DasminLinkInspector(link.get()).holdTimers();
    EXPECT_EQ(tick().value("history").toList(), QVariantList {0});
}

TEST_F(LinkStatsTest, FlapHookShowsSkippedAndKeyframesButTheMessageKeepsTheRealValues)
{
    qputenv("KORVEL_TEST_NET_FLAP", "1");
    startHeld();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<int> skipped, keyframes;
    for (int i = 0; i < 6; ++i) {
        advanceMs(1000);
        QVariantMap const net = tick();
        skipped.push_back(net.value("skipped").toInt());
        keyframes.push_back(net.value("keyframes").toInt());
        EXPECT_EQ(net.value("dropped").toInt(), 0);
    }
    EXPECT_EQ(skipped, (std::vector<int> {0, 5, 0, 5, 0, 5}));
    EXPECT_EQ(keyframes, (std::vector<int> {0, 1, 0, 0, 0, 1}));
    for (QJsonObject const& m : netMessagesReceived())
        EXPECT_EQ(m.value("dropped").toInt(), 0);
}

TEST_F(LinkStatsTest, TheTimerPublishesEverySecond)
{
    startReady();
    ASSERT_FALSE(HasFatalFailure());
    QSignalSpy changed(link.get(), &DasminLink::netChanged);
    // Ticks 0 and 2 send the message.
    ASSERT_TRUE(waitFor([&] { return rendezvous.hostMessages("net").size() >= 2; }, 10000));
    EXPECT_GE(changed.count(), 2);
    EXPECT_GE(link->net().value("history").toList().size(), 3);
}

TEST_F(LinkStatsTest, LevelsOfTheFriendsWithAMicrophone)
{
    startHeld();
    ASSERT_FALSE(HasFatalFailure());
    DasminLinkInspector in(link.get());
    friendAt("loud", 480)->mic = true;
    friendAt("quiet", 480)->mic = true;
    friendAt("nomic", 480);
    korvel::voicetest::ToneEncoder loud(440, 0.5f);
    korvel::voicetest::ToneEncoder other(440, 0.5f);
    std::uint32_t ts = 0;
    auto speak = [&] {
        ts += 960;
        QByteArray const a = loud.next();
        QByteArray const b = other.next();
        in.voice().push("loud", reinterpret_cast<unsigned char const*>(a.constData()), size_t(a.size()), ts);
        in.voice().push("nomic", reinterpret_cast<unsigned char const*>(b.constData()), size_t(b.size()), ts);
    };
    QSignalSpy changed(link.get(), &DasminLink::levelsChanged);

    // Nobody heard yet: nothing is published.
    in.updateLevels();
    EXPECT_EQ(changed.count(), 0);

    // Published on every tick while someone is loud, the quiet friend with
    // 0, the friend without a microphone not at all.
    for (int i = 0; i < 2; ++i) {
        for (int n = 0; n < 5; ++n)
            speak();
        in.updateLevels();
        EXPECT_EQ(changed.count(), i + 1);
        QVariantMap const levels = link->levels();
        EXPECT_EQ(levels.keys(), (QStringList {"loud", "quiet"}));
        EXPECT_GT(levels.value("loud").toFloat(), 0.5f);
        EXPECT_LE(levels.value("loud").toFloat(), 1.0f);
        EXPECT_EQ(levels.value("quiet").toFloat(), 0.0f);
    }

    // Everyone silent: one empty map, then nothing.
    in.updateLevels();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(link->levels().isEmpty());
    in.updateLevels();
    EXPECT_EQ(changed.count(), 3);

    // A muted friend reads as silent.
    speak();
    link->setMicMuted("loud", true);
    in.updateLevels();
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(LinkStatsTest, CameraPicturesLeaveTheListAfterThreeSeconds)
{
    startHeld();
    ASSERT_FALSE(HasFatalFailure());
    DasminLinkInspector in(link.get());
    LinkCamStore& store = in.camStore();
    auto picture = [&](QString const& id, int rev) {
        std::lock_guard lock(store.mutex);
        LinkCamStore::Cam& cam = store.pictures[id];
        cam.image = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
        cam.rev = rev;
        cam.atMs = in.clock().steadyMs();
        store.dirty.store(true);
    };
    QSignalSpy changed(link.get(), &DasminLink::camsChanged);
    in.updateLevels();
    EXPECT_EQ(changed.count(), 0);

    picture("a", 1);
    in.updateLevels();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(link->cams(), (QVariantMap {{"a", 1}}));
    EXPECT_FALSE(store.dirty.load());

    // Nothing new: no notification.
    advanceMs(66);
    in.updateLevels();
    EXPECT_EQ(changed.count(), 1);

    // A second friend's picture and a new revision of the first's.
    advanceMs(1000);
    picture("b", 1);
    picture("a", 2);
    in.updateLevels();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(link->cams(), (QVariantMap {{"a", 2}, {"b", 1}}));

    // 3000 ms after its last picture "a" is still shown; a tick later it is
    // gone from the list and the store without a new picture arriving.
    advanceMs(3000);
    in.updateLevels();
    EXPECT_EQ(link->cams().size(), 2);
    advanceMs(66);
    in.updateLevels();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(link->cams().isEmpty());
    EXPECT_TRUE(store.picture("a").isNull());
    EXPECT_TRUE(store.picture("b").isNull());

    // stop() empties the list with a notification.
    picture("c", 1);
    in.updateLevels();
    EXPECT_EQ(changed.count(), 4);
    link->stop();
    EXPECT_EQ(changed.count(), 5);
    EXPECT_TRUE(link->cams().isEmpty());
}

TEST_F(LinkStatsTest, SpeakingTurnsFalseThreeHundredMillisecondsAfterTheLastLoudPacket)
{
    startHeld();
    ASSERT_FALSE(HasFatalFailure());
    DasminLinkInspector in(link.get());
    std::atomic<qint64> voiceMs {1000000};
    DasminLinkVoiceInspector(&in.voice()).setClock([&] { return voiceMs.load(); });
    auto const a = friendAt("a", 480);
    friendAt("b", 480);
    korvel::voicetest::ToneEncoder tone(440, 0.5f);
    std::uint32_t ts = 0;
    for (int n = 0; n < 5; ++n) {
        QByteArray const packet = tone.next();
        ts += 960;
        in.voice().push("a", reinterpret_cast<unsigned char const*>(packet.constData()), size_t(packet.size()), ts);
    }
    QSignalSpy changed(link.get(), &DasminLink::changed);

    in.updateSpeaking();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(a->speaking);
    EXPECT_TRUE(link->friends().at(0).toMap().value("speaking").toBool());
    voiceMs += 299;
    in.updateSpeaking();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(a->speaking);
    voiceMs += 1;
    in.updateSpeaking();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(a->speaking);
    in.updateSpeaking();
    EXPECT_EQ(changed.count(), 2);
}
