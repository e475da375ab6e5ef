#include "rtc_fixture.h"
#include "tree_paths.h"

namespace korvel::test {

void PeerTest::SetUp()
{
    ASSERT_EQ(privateNetworkError(), "");
    std::string error;
    ASSERT_TRUE(bed.up(&error)) << error;
}

void PeerTest::TearDown()
{
    peer.stop();
    bed.down();
}

void PeerTest::startAiortc(std::string const& frameDir)
{
    std::string error;
    std::vector<std::string> argv{"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")};
    if (!frameDir.empty())
        argv.push_back(frameDir);
    ASSERT_TRUE(peer.start(bed.inPeer(argv), &error)) << error;
    ASSERT_FALSE(peer.take("ready", 20000).isEmpty()) << "the aiortc peer did not start:\n" << peer.errors();
}

void PeerTest::makeOffer(Ours& ours, bool video, bool channel)
{
    std::string error;
    ours.pc = rtc::PeerConnection::create({}, &error);
    ASSERT_TRUE(ours.pc) << error;
    if (video) {
        ours.track = ours.pc->addTrack(deckVideo(), &error);
        ASSERT_TRUE(ours.track) << error;
        ours.track->onOpen([&ours] { ours.signal.notify([&] { ours.trackOpen = true; }); });
    }
    if (channel) {
        ours.channel = ours.pc->createDataChannel("file", &error);
        ASSERT_TRUE(ours.channel) << error;
        ours.channel->onOpen([&ours] { ours.signal.notify([&] { ours.channelOpen = true; }); });
    }
    ours.pc->onStateChange([&ours](rtc::State s) { ours.signal.notify([&] { ours.states.push_back(s); }); });
    PeerProcess* p = &peer;
    ours.pc->onLocalCandidate([&ours, p](rtc::Candidate c) {
        ours.signal.notify([&] {
            if (ours.offer.empty())
                ours.candidateBeforeOffer = true;
            ours.candidates.push_back(c);
        });
        p->send({{"t", "cand"}, {"c", QString::fromStdString(c.candidate)}, {"mid", QString::fromStdString(c.mid)}});
    });
    // The offer goes to the peer from the callback itself, so that it is on
    // the pipe before the first candidate.
    ours.pc->onLocalDescription([&ours, p](rtc::Description d) {
        p->send({{"t", "offer"}, {"sdp", QString::fromStdString(d.sdp)}});
        ours.signal.notify([&] { ours.offer = d.sdp; });
    });
    ASSERT_EQ(ours.pc->setLocalDescription(), "");
    ASSERT_TRUE(ours.signal.wait([&] { return !ours.offer.empty(); }, 10000)) << "no local offer";
}

std::string PeerTest::peerAnswer()
{
    QJsonObject const answer = peer.take("answer", 20000);
    EXPECT_FALSE(answer.isEmpty()) << "no answer from the peer:\n" << peer.errors();
    return answer.value("sdp").toString().toStdString();
}

bool PeerTest::waitConnected(Ours& ours, int ms)
{
    return ours.signal.wait(
        [&] { return !ours.states.empty() && ours.states.back() == rtc::State::Connected; }, ms);
}

void PeerTest::hundredCyclesLeaveNothing(std::function<void(int)> const& cycle)
{
    std::size_t threads = 0, files = 0;
    for (int n = 0; n < 100; ++n) {
        if (n == 10) {
            threads = countEntries("/proc/self/task");
            files = countEntries("/proc/self/fd");
        }
        cycle(n);
        ASSERT_FALSE(HasFatalFailure()) << "cycle " << n;
        peer.send({{"t", "new"}});
        ASSERT_FALSE(peer.take([](QJsonObject const& e) { return e.value("v") == "new"; }, 10000).isEmpty())
            << peer.errors();
    }
    // GLib keeps a few idle pool threads for a while; more than that is a leak.
    EXPECT_TRUE(pollUntil([&] { return countEntries("/proc/self/task") <= threads + 4; }, 20000))
        << countEntries("/proc/self/task") << " threads, " << threads << " after the tenth cycle";
    EXPECT_LE(countEntries("/proc/self/fd"), files + 4) << "open files grew";
}

} // namespace korvel::test
