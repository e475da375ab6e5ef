// Our peer connection against headless Chromium in its own network
// namespace: it decodes our H.264 track and echoes the data channel.
#include "rtc_fixture.h"
#include "test_pattern.h"
#include "tree_paths.h"

using namespace korvel::test;

class ChromiumTest : public PeerTest {
protected:
    void startChromium()
    {
        std::string error;
        ASSERT_TRUE(peer.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/chromium_peer.py")}), &error))
            << error;
        ASSERT_FALSE(peer.take("ready", 60000).isEmpty()) << "Chromium did not start:\n" << peer.errors();
    }

    // Hands Chromium's trickled candidates to our connection.
    void forwardCandidates(Ours& ours, int ms)
    {
        for (QJsonObject c = peer.take("cand", ms); !c.isEmpty(); c = peer.take("cand", 0)) {
            std::string const error = ours.pc->addRemoteCandidate(c.value("c").toString().toStdString(),
                                                                  c.value("mid").toString().toStdString());
            EXPECT_EQ(error, "") << c.value("c").toString().toStdString();
        }
    }

    // Chromium's inbound video statistics (null when there are none yet).
    QJsonObject stats()
    {
        peer.send({{"t", "stats"}});
        return peer.take("stats", 10000).value("v").toObject();
    }
};

TEST_F(ChromiumTest, DecodesOurVideoAndEchoesTheDataChannel)
{
    startChromium();
    ASSERT_FALSE(HasFatalFailure());
    Ours ours;
    std::vector<std::string> echoed;
    makeOffer(ours, true, true);
    ASSERT_FALSE(HasFatalFailure());
    ours.channel->onText([&](std::string t) { ours.signal.notify([&] { echoed.push_back("t:" + t); }); });
    ours.channel->onBinary([&](std::vector<std::uint8_t> b) {
        ours.signal.notify([&] { echoed.push_back("b:" + std::string(b.begin(), b.end())); });
    });
    std::string const answer = peerAnswer();
    ASSERT_FALSE(answer.empty());
    ASSERT_EQ(ours.pc->setRemoteDescription(answer), "");
    for (int i = 0; i < 100 && !waitConnected(ours, 0); ++i)
        forwardCandidates(ours, 100);
    ASSERT_TRUE(waitConnected(ours, 10000)) << "not connected to Chromium:\n" << peer.errors();
    ASSERT_TRUE(ours.signal.wait([&] { return ours.trackOpen && ours.channelOpen; }, 10000));

    PatternEncoder encoder(320, 240, 30, 30);
    ASSERT_TRUE(encoder.ok()) << encoder.error();
    int decodedEarly = -1, decodedLate = -1;
    for (int i = 0; i < 150; ++i) {
        AccessUnit const unit = encoder.encode(i);
        std::string error;
        ASSERT_TRUE(ours.track->send(unit.data.data(), unit.data.size(), i / 30.0, &error)) << error;
        // Asking for the statistics every few frames also paces the sender.
        if (i % 5 == 4) {
            QJsonObject const s = stats();
            int const decoded = s.value("framesDecoded").toInt(-1);
            if (i == 74)
                decodedEarly = decoded;
            decodedLate = decoded;
        }
    }
    EXPECT_GT(decodedEarly, 0) << "Chromium decoded nothing of the first 75 frames:\n" << peer.errors();
    EXPECT_GT(decodedLate, decodedEarly) << "Chromium's decoded frames do not rise";

    std::string error;
    ASSERT_TRUE(ours.channel->send("hello chromium", &error)) << error;
    std::string const bytes("\x00\x01\x02\xff binary", 11);
    ASSERT_TRUE(ours.channel->send(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size(), &error))
        << error;
    ASSERT_TRUE(ours.signal.wait([&] { return echoed.size() >= 2; }, 10000)) << peer.errors();
    std::lock_guard lock(ours.signal.mutex());
    EXPECT_EQ(echoed, (std::vector<std::string>{"t:hello chromium", "b:" + bytes}));
}
