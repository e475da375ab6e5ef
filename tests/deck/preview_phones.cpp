// The preview's fan through the WebRTC facade's real send-only tracks to two
// phones played by aiortc, each in a network namespace of its own: both
// decode the game's grid, a phone that joins late starts at a key frame
// while the other keeps every unit, and a removed phone gets nothing more.
#include "deck/deckpreview.h"

#include "netbed.h"
#include "peer_process.h"
#include "preview_util.h"
#include "rtc_fixture.h"
#include "tree_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel::test;
using namespace previewtest;

namespace {

constexpr int kWidth = 640, kHeight = 360;

// One phone: its namespace, its aiortc process, our connection to it and
// its entry in the fan.
struct Phone {
    NetBed bed;
    PeerProcess process;
    QTemporaryDir frames;
    std::shared_ptr<rtc::PeerConnection> pc;
    std::shared_ptr<DeckPreview::Peer> peer = std::make_shared<DeckPreview::Peer>();
    Signal signal;
    std::string offer;
    std::vector<rtc::State> states;

    ~Phone()
    {
        if (pc)
            pc->close();
        process.stop();
        bed.down();
    }

    int decoded() const { return framesOf(process.events()); }
    bool waitDecoded(int n) const
    {
        return const_cast<PeerProcess&>(process).waitUntil([n](auto const& ev) { return framesOf(ev) >= n; }, 20000);
    }
    // The last picture written, as RGB.
    Picture lastPicture() const
    {
        QStringList const names =
            QDir(frames.path()).entryList({QStringLiteral("f-*.yuv")}, QDir::Files, QDir::Name);
        Picture p;
        if (names.isEmpty())
            return p;
        QFile file(QDir(frames.path()).filePath(names.last()));
        if (!file.open(QIODevice::ReadOnly))
            return p;
        QByteArray const yuv = file.readAll();
        return yuvPicture(reinterpret_cast<std::uint8_t const*>(yuv.constData()), std::size_t(yuv.size()), kWidth,
                          kHeight);
    }
};

class PreviewPhones : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(privateNetworkError(), ""); }

    // The phone's namespace and aiortc, our connection with the preview's
    // video track, offer, answer and connection. On the track's open the
    // phone waits for a key frame and the tap is asked for one, as the
    // preview does.
    void connect(Phone& phone)
    {
        std::string error;
        ASSERT_TRUE(phone.bed.up(&error)) << error;
        ASSERT_TRUE(phone.process.start(phone.bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py"),
                                                          phone.frames.path().toStdString(), "yuv"}),
                                        &error))
            << error;
        ASSERT_FALSE(phone.process.take("ready", 20000).isEmpty()) << phone.process.errors();
        phone.pc = rtc::PeerConnection::create({}, &error);
        ASSERT_TRUE(phone.pc) << error;
        phone.peer->track = phone.pc->addTrack(deckVideo(), &error);
        ASSERT_TRUE(phone.peer->track) << error;
        DeckPreview::Peer* const peer = phone.peer.get();
        DeckPreview::Tap* const own = tap.get();
        phone.peer->track->onOpen([peer, own] {
            peer->waitingKey = true;
            peer->ready = true;
            own->forceKey = true;
        });
        Phone* const p = &phone;
        phone.pc->onStateChange([p](rtc::State s) { p->signal.notify([&] { p->states.push_back(s); }); });
        phone.pc->onLocalCandidate([p](rtc::Candidate c) {
            p->process.send(
                {{"t", "cand"}, {"c", QString::fromStdString(c.candidate)}, {"mid", QString::fromStdString(c.mid)}});
        });
        phone.pc->onLocalDescription([p](rtc::Description d) {
            p->process.send({{"t", "offer"}, {"sdp", QString::fromStdString(d.sdp)}});
            p->signal.notify([&] { p->offer = d.sdp; });
        });
        phone.peer->startUs = DasminRecorder::nowUs();
        ASSERT_EQ(phone.pc->setLocalDescription(), "");
        ASSERT_TRUE(phone.signal.wait([&] { return !phone.offer.empty(); }, 10000));
        QJsonObject const answer = phone.process.take("answer", 20000);
        ASSERT_FALSE(answer.isEmpty()) << phone.process.errors();
        ASSERT_EQ(phone.pc->setRemoteDescription(answer.value("sdp").toString().toStdString()), "");
        ASSERT_TRUE(phone.signal.wait(
            [&] { return !phone.states.empty() && phone.states.back() == rtc::State::Connected; }, 20000))
            << phone.process.errors();
        ASSERT_TRUE(pollUntil([&] { return phone.peer->ready.load(); }, 10000)) << "the track did not open";
    }

    // Hands `n` pictures of the grid to the tap, each once the one before
    // went out.
    void feed(int n)
    {
        for (int i = 0; i < n; ++i) {
            std::uint64_t const before = fan->units;
            tap->videoFrame(gridNv12(kWidth, kHeight, pts += 34).get());
            ASSERT_TRUE(pollUntil([&] { return fan->units > before; }, 10000)) << "no unit for picture " << i;
        }
    }

    std::shared_ptr<DeckPreview::Fan> fan = std::make_shared<DeckPreview::Fan>();
    std::shared_ptr<DeckPreview::Tap> tap =
        std::make_shared<DeckPreview::Tap>(QStringLiteral("720p30"), 720, 30, 2500, fan);
    std::int64_t pts = 0;
};

TEST_F(PreviewPhones, TwoPhonesALateJoinerAndARemovedOne)
{
    tap->startThread();
    Phone first, second;
    fan->setPeers({first.peer, second.peer});
    ASSERT_NO_FATAL_FAILURE(connect(first));
    ASSERT_NO_FATAL_FAILURE(feed(30));
    ASSERT_TRUE(first.waitDecoded(20)) << first.process.errors();

    // The second phone joins while the first watches.
    std::uint64_t const beforeJoin = fan->units;
    ASSERT_NO_FATAL_FAILURE(connect(second));
    ASSERT_NO_FATAL_FAILURE(feed(30));
    ASSERT_TRUE(second.waitDecoded(20)) << second.process.errors();
    ASSERT_TRUE(first.waitDecoded(45)) << first.process.errors();
    // The first phone got every unit; the second none before its key frame
    // (so at most what came since it joined).
    EXPECT_EQ(first.peer->track->stats().framesSent, fan->units.load());
    EXPECT_LE(second.peer->track->stats().framesSent, fan->units.load() - beforeJoin);
    EXPECT_GE(second.peer->track->stats().framesSent, 20u);
    EXPECT_FALSE(second.peer->waitingKey);
    EXPECT_TRUE(showsGrid(first.lastPicture(), 8));
    EXPECT_TRUE(showsGrid(second.lastPicture(), 8));

    // The first phone's track is taken out of the fan.
    fan->setPeers({second.peer});
    std::uint64_t const firstSent = first.peer->track->stats().framesSent;
    int const secondDecoded = second.decoded();
    ASSERT_NO_FATAL_FAILURE(feed(20));
    ASSERT_TRUE(second.waitDecoded(secondDecoded + 15)) << second.process.errors();
    EXPECT_EQ(first.peer->track->stats().framesSent, firstSent);
    tap->stopThread();
}

} // namespace
