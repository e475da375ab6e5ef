// The Link's sound from end to end in the real program: the capture test
// game attached and playing 440 Hz (on a sink of its own, so that this PC's
// output holds nothing but the friends), the host's microphone a test
// microphone at 1000 Hz, an aiortc friend at 600 Hz and a headless Chromium
// friend whose fake microphone plays 800 Hz, both in the friends' network
// namespace. The game reaches both friends on "audio", the microphone and
// the other friend on "voice"; this PC plays both friends on the default
// output, recorded from its monitor with parec.
#include "link_service.h"
#include "ongame_rig.h"

#include "friend_tones.h"
#include "log_capture.h"
#include "sound_monitor.h"
#include "test_microphone.h"

#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "link/linksession.h"
#include "tree_paths.h"

#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include <unistd.h>

using namespace ongame;
using namespace korvel::friendtones;
using korvel::test::PeerProcess;

namespace {

std::string defaultSink()
{
    std::string s = korvel::test::output_of({"pactl", "get-default-sink"});
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

class LinkSoundOnGame : public LinkServiceTest {
protected:
    void SetUp() override
    {
        LinkServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(korvel::test::have_sound_server());
        std::string const pid = std::to_string(getpid());
        outputSink = defaultSink();
        ASSERT_FALSE(outputSink.empty());
        gameSink = std::make_unique<korvel::test::NullSink>("korvel_linksound_game_" + pid, "front-left,front-right",
                                                           "Link Sound Game");
        ASSERT_TRUE(gameSink->loaded());
        mic = std::make_unique<korvel::test::TestMicrophone>("korvel_linksound_mic_" + pid, "Link Sound Mic", 1000);
        ASSERT_TRUE(mic->plugged());
        mic->makeDefault();
        // Neither is this PC's output.
        ASSERT_EQ(defaultSink(), outputSink);
        QSettings s;
        s.setValue(QStringLiteral("capture/game_audio"), true);
        s.setValue(QStringLiteral("capture/mic_audio"), true);
        rig->gameArgs << QStringLiteral("--freq") << QStringLiteral("440");
    }
    void TearDown() override
    {
        // They end side by side.
        for (auto& f : friends)
            f->endInput();
        for (auto& f : friends)
            f->stop();
        friends.clear();
        LinkServiceTest::TearDown();
        mic.reset();
        gameSink.reset();
    }

    // The friend's process starts, to come up beside the program's own
    // start; it joins later.
    PeerProcess& launch(std::vector<std::string> const& argv)
    {
        friends.push_back(std::make_unique<PeerProcess>());
        PeerProcess& f = *friends.back();
        std::string error;
        EXPECT_TRUE(f.start(service.bed.inPeer(argv), &error)) << error;
        return f;
    }

    // The launched friend, once ready, joins as `id`, answers the offer
    // through the rendezvous and watches; `send` is what an aiortc friend
    // sends back.
    void join(PeerProcess& f, QString const& id, QJsonObject const& send = {})
    {
        EXPECT_FALSE(takeLive(f, "ready", 60000).isEmpty()) << f.errors();
        EXPECT_TRUE(service.rendezvous.sendToHost({{"type", "join"}, {"peer", id}, {"h", 480}}));
        QString offer;
        EXPECT_TRUE(waitFor([&] {
            for (QJsonObject const& m : service.rendezvous.hostMessages("signal"))
                if (m.value("peer").toString() == id && m.value("data").toObject().value("type").toString() == "offer")
                    offer = m.value("data").toObject().value("sdp").toString();
            return !offer.isEmpty();
        }, 20000)) << "no offer for " << id.toStdString();
        f.send({{"t", "offer"}, {"sdp", offer}, {"send", send}});
        QJsonObject const answer = takeLive(f, "answer", 60000);
        EXPECT_FALSE(answer.isEmpty()) << "no answer:\n" << f.errors();
        EXPECT_TRUE(service.rendezvous.sendToHost(
            {{"type", "signal"}, {"peer", id}, {"data", QJsonObject {{"type", "answer"}, {"sdp", answer.value("sdp")}}}}));
        EXPECT_TRUE(waitFor([&] {
            auto const peer = DasminLinkInspector(link).peer(id);
            return peer && peer->status == "watching";
        }, 20000)) << id.toStdString() << " not watching:\n" << f.errors();
    }

    std::string outputSink;
    std::unique_ptr<korvel::test::NullSink> gameSink;
    std::unique_ptr<korvel::test::TestMicrophone> mic;
    std::vector<std::unique_ptr<PeerProcess>> friends;
    DasminLink* link = nullptr;
    korvel::test::LogCapture log {korvel::test::LogCapture::Options {true}};
};

} // namespace

TEST_F(LinkSoundOnGame, GameAndVoicesReachTheFriendsAndThisPcUntilTheLinkIsOff)
{
    // The friends come up beside the program's start, both on this PC's
    // default output (PULSE_SINK is not set yet).
    PeerProcess& a = launch({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")});
    PeerProcess& b = launch({"/usr/bin/python3", korveltest::treePath(KORVEL_LINK_TEST_DIR "/friends/chromium_friend.py"), "800"});
    ASSERT_FALSE(HasFailure());
    // The game plays on its own sink; the program's own streams keep to the
    // default output.
    qputenv("PULSE_SINK", QByteArray::fromStdString(gameSink->name()));
    bool const started = rig->start();
    qunsetenv("PULSE_SINK");
    ASSERT_TRUE(started);
    link = rig->controller->friendsLink();
    ASSERT_NE(link, nullptr);
    short probe[8] = {};
    EXPECT_FALSE(StreamSession::mixVoice(probe, 4, 2, 48000));
    EXPECT_EQ(korvel::test::ourSinkInputs(), 0);
    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();
    // The Link's voice output plays on this PC while the Link is on.
    EXPECT_TRUE(waitFor([] { return korvel::test::ourSinkInputs() == 1; }, 10000)) << korvel::test::ourSinkInputs();

    join(a, "a", {{"audio", QJsonObject {{"hz", 600}, {"channels", 2}}}});
    ASSERT_FALSE(HasFailure());
    join(b, "b");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(DasminLinkInspector(link).audioTap()) << "no audio tap with two friends";
    a.send({{"t", "listen"}, {"hz", QJsonArray {440, 600, 800, 1000}}});
    ASSERT_FALSE(takeLive(a, "ok", 10000).isEmpty());

    // The game on "audio" alone; the microphone and the other friend on
    // "voice", never the friend's own voice.
    expectHeard(a, {800, 1000}, b, {600, 1000});
    std::map<QString, std::map<int, double>> const bHeard = chromiumTones(b);
    std::cout << "A hears on audio " << describe(aiortcTones(a, "audio")) << "\n  on voice "
              << describe(aiortcTones(a, "voice")) << "\nB hears on audio " << describe(bHeard.at("audio"))
              << "\n  on voice " << describe(bHeard.at("voice")) << std::endl;

    // This PC: the default output's monitor holds both friends without a
    // gap, and neither the game nor the microphone. Chromium's own sound
    // processing takes B's tone down to about 0.04 of full scale (its file
    // holds 0.37); aiortc's comes at 0.37.
    korvel::test::MonitorRecording monitor;
    ASSERT_TRUE(monitor.started(20000)) << "the monitor delivers nothing";
    ASSERT_TRUE(monitor.soundOf(48000 + 4800, 0.1f, 30000))
        << "the monitor held " << monitor.recorded() << " frames, sound from " << monitor.onset();
    std::vector<float> const second = monitor.sound(4800, 48000);
    std::map<int, double> const here = tonesNear(second);
    std::cout << "this PC plays " << describe(here) << std::endl;
    // The game or the microphone would come at their own level, tenths of
    // full scale. While Chromium's processing settles, B's voice comes at
    // the file's level and carries a trace of what B hears, some 35 dB
    // below it: the rest has to lie 30 dB below the quieter friend.
    double const quieter = std::min(here.count(600) ? here.at(600) : 0.0, here.count(800) ? here.at(800) : 0.0);
    EXPECT_TRUE(holds(here, {600, 800}, 0.02, std::max(0.005, quieter / 32))) << describe(here);
    std::size_t const longest = korvel::test::MonitorRecording::longestGap(second, 0.003f);
    EXPECT_LE(longest, 480u) << "a gap of " << double(longest) / 48.0 << " ms";

    // A muted in the voice store: nobody hears 600 Hz any more, A still
    // hears the microphone and B.
    DasminLinkInspector(link).voice().setMuted("a", true);
    expectHeard(a, {800, 1000}, b, {1000});
    // A second of the monitor from now on (what the output had buffered
    // before the mute has played by then).
    std::size_t const mark = monitor.mark();
    std::vector<float> lastSecond;
    EXPECT_TRUE(waitFor([&] {
        std::vector<float> const since = monitor.since(mark);
        if (since.size() < 48000)
            return false;
        lastSecond.assign(since.end() - 48000, since.end());
        return true;
    }, 20000));
    std::map<int, double> const after = tonesNear(lastSecond);
    std::cout << "this PC plays after the mute " << describe(after) << std::endl;
    EXPECT_TRUE(holds(after, {800}, 0.02, 0.005)) << describe(after);
    std::size_t const longestAfter = korvel::test::MonitorRecording::longestGap(lastSecond, 0.003f);
    EXPECT_LE(longestAfter, 480u) << "a gap of " << double(longestAfter) / 48.0 << " ms";

    // One voice state a friend, the mute made none anew.
    EXPECT_EQ(log.countWith("friend a voice: first packet"), 1);
    EXPECT_EQ(log.countWith("friend b voice: first packet"), 1);

    // Link off: the voice output stops, the mixer hook and the audio tap
    // are gone, and so are the voices.
    std::weak_ptr<LinkAudioTap> const tap = DasminLinkInspector(link).audioTap();
    link->stop();
    EXPECT_FALSE(StreamSession::mixVoice(probe, 4, 2, 48000));
    EXPECT_FALSE(DasminLinkInspector(link).audioTap());
    EXPECT_FALSE(DasminLinkInspector(link).voice().anyVoice());
    EXPECT_TRUE(waitFor([&] { return tap.expired(); }, 10000)) << "the recorder still holds the audio tap";
    EXPECT_TRUE(waitFor([] { return korvel::test::ourSinkInputs() == 0; }, 10000)) << korvel::test::ourSinkInputs();
}
