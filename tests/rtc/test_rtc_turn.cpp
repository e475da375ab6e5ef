// A TURN relay between our peer connection and aiortc: coturn in a
// namespace of its own, joined to ours by a second bed; our namespace
// forwards between the peer's and the relay's, and drops every packet that
// goes straight between us and the peer. The connection can only be made
// through a relayed candidate of ours.
#include "rtc_fixture.h"
#include "turn_relay.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace korvel::test;

namespace {

std::string const kUser = "korvel-turn-user";
std::string const kPassword = "turn-Pa55-8f2c41";

std::string readAll(std::string const& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What this process writes on its standard error while it lives: the
// library's log and GStreamer's own.
class StderrCapture {
public:
    explicit StderrCapture(std::string path) : path_(std::move(path))
    {
        std::fflush(stderr);
        saved_ = dup(2);
        int const fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 2);
            close(fd);
        }
    }
    ~StderrCapture() { restore(); }
    std::string text()
    {
        restore();
        return readAll(path_);
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

} // namespace

class TurnTest : public PeerTest {
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(logDir.isValid());
        std::string error;
        ASSERT_TRUE(relay.start(kUser, kPassword, &error)) << error;
        ASSERT_TRUE(relay.routeTo(bed, &error)) << error;
        ASSERT_TRUE(relay.dropDirect(bed, &error)) << error;
    }

    void TearDown() override
    {
        relay.stop();
        PeerTest::TearDown();
    }

    // Our connection with a channel "file", offered to the aiortc peer
    // with the relay in its configuration.
    void offer(Ours& ours, std::string const& password)
    {
        std::string error;
        rtc::Configuration config;
        config.iceUrls = {"turn:" + relay.address() + ":3478"};
        config.username = kUser;
        config.credential = password;
        ours.pc = rtc::PeerConnection::create(config, &error);
        ASSERT_TRUE(ours.pc) << error;
        ours.channel = ours.pc->createDataChannel("file", &error);
        ASSERT_TRUE(ours.channel) << error;
        ours.channel->onOpen([&ours] { ours.signal.notify([&] { ours.channelOpen = true; }); });
        ours.pc->onStateChange([&ours](rtc::State s) { ours.signal.notify([&] { ours.states.push_back(s); }); });
        ours.pc->onGatheringStateChange([this, &ours](rtc::GatheringState s) {
            if (s == rtc::GatheringState::Complete)
                ours.signal.notify([&] { gathered = true; });
        });
        PeerProcess* p = &peer;
        ours.pc->onLocalCandidate([&ours, p](rtc::Candidate c) {
            ours.signal.notify([&] { ours.candidates.push_back(c); });
            p->send({{"t", "cand"}, {"c", QString::fromStdString(c.candidate)}, {"mid", QString::fromStdString(c.mid)}});
        });
        ours.pc->onLocalDescription([&ours, p](rtc::Description d) {
            p->send({{"t", "offer"}, {"sdp", QString::fromStdString(d.sdp)}});
            ours.signal.notify([&] { ours.offer = d.sdp; });
        });
        ASSERT_EQ(ours.pc->setLocalDescription(), "");
        ASSERT_TRUE(ours.signal.wait([&] { return !ours.offer.empty(); }, 10000)) << "no local offer";
        std::string const answer = peerAnswer();
        ASSERT_FALSE(answer.empty());
        ASSERT_EQ(ours.pc->setRemoteDescription(answer), "");
    }

    int relayedCandidates(Ours& ours)
    {
        std::lock_guard lock(ours.signal.mutex());
        return static_cast<int>(std::count_if(ours.candidates.begin(), ours.candidates.end(), [](auto const& c) {
            return contains(c.candidate, " typ relay");
        }));
    }

    TurnRelay relay;
    QTemporaryDir logDir;
    bool gathered = false; // under the connection's signal
};

TEST_F(TurnTest, ConnectsThroughTheRelayWhenTheDirectPathIsDropped)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    StderrCapture log(logDir.filePath("stderr.txt").toStdString());
    Ours ours;
    offer(ours, kPassword);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitConnected(ours, 20000)) << "not connected through the relay:\n"
                                            << peer.errors() << relay.log();
    EXPECT_GE(relayedCandidates(ours), 1);
    rtc::CandidatePair const pair = ours.pc->selectedPair();
    EXPECT_EQ(pair.local, rtc::CandidateType::Relayed)
        << "local " << rtc::candidateTypeName(pair.local) << ", remote " << rtc::candidateTypeName(pair.remote);

    // Both ways: what we send comes back from the peer.
    ASSERT_TRUE(ours.signal.wait([&] { return ours.channelOpen.load(); }, 10000));
    ASSERT_FALSE(peer.take("dc-open", 10000).isEmpty()) << peer.errors();
    peer.send({{"t", "echo"}, {"on", true}});
    ASSERT_FALSE(peer.take("ok", 5000).isEmpty());
    std::vector<std::string> received;
    ours.channel->onText([&](std::string t) { ours.signal.notify([&] { received.push_back(t); }); });
    std::vector<std::string> sent;
    for (int i = 0; i < 20; ++i) {
        sent.push_back("relayed " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 50), 'r'));
        std::string error;
        ASSERT_TRUE(ours.channel->send(sent.back(), &error)) << error;
    }
    ASSERT_TRUE(ours.signal.wait([&] { return received.size() >= sent.size(); }, 10000)) << peer.errors();
    {
        std::lock_guard lock(ours.signal.mutex());
        EXPECT_EQ(received, sent);
    }
    ours.pc->close();

    // The relay saw our allocation; the credentials are in no log of ours.
    std::string const ourLog = log.text();
    EXPECT_FALSE(contains(ourLog, kPassword)) << ourLog;
    EXPECT_FALSE(contains(ourLog, kUser)) << ourLog;
}

TEST_F(TurnTest, AWrongPasswordGivesNoRelayAndTheConnectionFails)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    StderrCapture log(logDir.filePath("stderr.txt").toStdString());
    std::string const wrong = "wrong-" + kPassword;
    Ours ours;
    offer(ours, wrong);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(ours.signal.wait([&] { return gathered; }, rtc::kGatheringCapMs + 5000)) << "gathering never ended";
    EXPECT_EQ(relayedCandidates(ours), 0);
    EXPECT_TRUE(ours.signal.wait(
        [&] { return !ours.states.empty() && ours.states.back() == rtc::State::Failed; }, 60000))
        << "the failure was not reported";
    {
        std::lock_guard lock(ours.signal.mutex());
        EXPECT_EQ(std::count(ours.states.begin(), ours.states.end(), rtc::State::Connected), 0);
    }
    ours.pc->close();
    std::string const ourLog = log.text();
    EXPECT_FALSE(contains(ourLog, wrong)) << ourLog;
    EXPECT_FALSE(contains(ourLog, kPassword)) << ourLog;
    EXPECT_FALSE(contains(ourLog, kUser)) << ourLog;
    // The relay did refuse us, rather than never hearing from us.
    EXPECT_TRUE(contains(relay.log(), "credentials are incorrect"))
        << relay.log();
}
