// The friends' pictures made from a real game: the capture test game at
// 1920x1080 attached to the program, the Link switched on by the test, an
// aiortc friend asking for 720 lines and a Chromium friend asking for 1080
// in the friends' network namespace, both answering the Link's offers
// through the test rendezvous. Each decodes the game's grid at its tier's
// size from a first picture that is a key frame; the points of the grid
// under one of the program's cards are left out.
#include "aiortc_frames.h"
#include "link_service.h"
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "capture_test_game.h"

#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "tree_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace ongame;
using korvel::linktest::framesOf;
using korvel::test::PeerProcess;

namespace {

QSize const kFullHd(1920, 1080);

// The point of the friends' 8 x 4 grid of samples in a picture of `size`.
QPoint samplePoint(int i, QSize size)
{
    return QPoint((2 * (i % 8) + 1) * size.width() / 16, (2 * (i / 8) + 1) * size.height() / 8);
}

class LinkPeersOnGame : public LinkServiceTest {
protected:
    void TearDown() override
    {
        for (auto& f : friends)
            f->stop();
        LinkServiceTest::TearDown();
    }

    PeerProcess& startFriend(std::vector<std::string> const& argv)
    {
        friends.push_back(std::make_unique<PeerProcess>());
        PeerProcess& p = *friends.back();
        std::string error;
        EXPECT_TRUE(p.start(service.bed.inPeer(argv), &error)) << error;
        EXPECT_FALSE(takeLive(p, "ready", 60000).isEmpty()) << "the friend did not start:\n" << p.errors();
        return p;
    }

    // The friend joins asking for `h` lines, answers the Link's offer and
    // watches.
    void connectFriend(PeerProcess& p, QString const& id, int h)
    {
        auto& rendezvous = service.rendezvous;
        ASSERT_TRUE(rendezvous.sendToHost({{"type", "join"}, {"peer", id}, {"h", h}}));
        QString offer;
        ASSERT_TRUE(waitFor([&] {
            for (QJsonObject const& m : rendezvous.hostMessages("signal"))
                if (m.value("peer").toString() == id && m.value("data").toObject().value("type").toString() == "offer")
                    offer = m.value("data").toObject().value("sdp").toString();
            return !offer.isEmpty();
        }, 20000)) << "no offer for " << id.toStdString();
        p.send({{"t", "offer"}, {"sdp", offer}});
        QJsonObject const answer = takeLive(p, "answer", 60000);
        ASSERT_FALSE(answer.isEmpty()) << "no answer:\n" << p.errors();
        ASSERT_TRUE(rendezvous.sendToHost(
            {{"type", "signal"}, {"peer", id}, {"data", QJsonObject {{"type", "answer"}, {"sdp", answer.value("sdp")}}}}));
        ASSERT_TRUE(waitFor([&] {
            auto const peer = DasminLinkInspector(link).peer(id);
            return peer && peer->status == "watching";
        }, 20000)) << id.toStdString() << " not watching:\n" << p.errors();
    }

    // The grid's points (of the game's client area) with none of the
    // program's cards within 24 pixels: the pictures show the game's own
    // cell colours there. The overlay covers the client area one to one.
    QList<int> barePoints() const
    {
        QList<QRectF> cards;
        for (QVariant const& row : rig->overlay()->property("cardList").toList()) {
            auto* const item = qobject_cast<QQuickItem*>(row.toMap().value(QStringLiteral("card")).value<QObject*>());
            if (item && item->isVisible() && item->width() > 0 && item->height() > 0)
                cards << item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(-24, -24, 24, 24);
        }
        QList<int> out;
        for (int i = 0; i < 32; ++i) {
            QPointF const at = samplePoint(i, kFullHd);
            if (std::none_of(cards.begin(), cards.end(), [&](QRectF const& r) { return r.contains(at); }))
                out << i;
        }
        return out;
    }

    // A friend's decoded samples (Y, Cb, Cr) at the bare points against the
    // game's colours in BT.709 limited range, as the Link's coder signals.
    static void expectGridYuv(QJsonArray const& cells, QList<int> const& bare, char const* which)
    {
        SCOPED_TRACE(which);
        ASSERT_EQ(cells.size(), 32);
        for (int i : bare) {
            unsigned char want[3];
            capture_game::yuv709(capture_game::cellAt(samplePoint(i, kFullHd).x(), samplePoint(i, kFullHd).y(),
                                                      kFullHd.width(), kFullHd.height()),
                                 &want[0], &want[1], &want[2]);
            QJsonArray const got = cells.at(i).toArray();
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got.at(k).toInt(), want[k], 8) << "point " << i << " channel " << k;
        }
    }

    DasminLink* link = nullptr;
    std::vector<std::unique_ptr<PeerProcess>> friends;
};

} // namespace

TEST_F(LinkPeersOnGame, TheGamesGridReachesAiortcAt720AndChromiumAt1080EachFromAKeyFrame)
{
    ASSERT_TRUE(rig->start(kFullHd));
    ASSERT_EQ(windowArea(rig->game.window()).size(), kFullHd);
    link = rig->controller->friendsLink();
    ASSERT_NE(link, nullptr);
    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();

    PeerProcess& aiortc = startFriend({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")});
    PeerProcess& chromium =
        startFriend({"/usr/bin/python3", korveltest::treePath(KORVEL_LINK_TEST_DIR "/friends/chromium_friend.py"), "660"});
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(aiortc, "a", 720);
    ASSERT_FALSE(HasFatalFailure());
    connectFriend(chromium, "c", 1080);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(link->videoTiers(), (QList<int> {720, 1080}));

    // The aiortc friend: 1280x720; its first picture is a key frame and
    // holds the game's whole grid, as a later one does.
    ASSERT_TRUE(waitFor([&] { return framesOf(aiortc).size() >= 10; }, 30000)) << aiortc.errors();
    QList<int> const bare = barePoints();
    ASSERT_GE(bare.size(), 16) << "the program's cards cover the grid";
    std::vector<QJsonObject> const frames = framesOf(aiortc);
    EXPECT_TRUE(frames.front().value("key").toBool());
    for (QJsonObject const& f : {frames.front(), frames.back()}) {
        EXPECT_EQ(f.value("w").toInt(), 1280);
        EXPECT_EQ(f.value("h").toInt(), 720);
    }
    expectGridYuv(frames.front().value("cells").toArray(), bare, "the first picture");
    expectGridYuv(frames.back().value("cells").toArray(), bare, "the tenth picture or later");

    // The Chromium friend: 1920x1080, the game's colours in the samples its
    // decoder hands over, held to what the aiortc friend is held to. Not in
    // the RGB it draws: its own conversion puts blue up to 10 above the
    // exact one where Cb is far from neutral (the game's yellow, decoded
    // 196, 44, 136, drawn with blue 42 for 32), which took 4 of the 8 in Cb
    // before the coder's share was counted.
    QJsonObject shown;
    ASSERT_TRUE(waitFor([&] {
        chromium.send({{"t", "samples"}});
        shown = takeLive(chromium, "samples", 20000).value("v").toObject();
        return shown.contains("error") || shown.contains("format");
    }, 30000)) << chromium.errors();
    ASSERT_TRUE(shown.contains("yuv")) << "no samples: " << QJsonDocument(shown).toJson().toStdString();
    EXPECT_EQ(shown.value("w").toInt(), 1920);
    EXPECT_EQ(shown.value("h").toInt(), 1080);
    expectGridYuv(shown.value("yuv").toArray(), barePoints(), "Chromium's first picture");
    // Its first picture decoded without asking for another: a key frame.
    chromium.send({{"t", "stats"}});
    QJsonObject const stats = takeLive(chromium, "stats", 20000).value("v").toObject();
    EXPECT_GE(stats.value("keyFramesDecoded").toInt(), 1);
    EXPECT_EQ(stats.value("pliCount").toInt(), 0);

    // The page as Chromium draws it, to be looked at beside the game.
    QString const shot = korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR "/link-peers-chromium-1080.png");
    QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    QFile::remove(shot);
    chromium.send({{"t", "screenshot"}, {"path", shot}, {"w", 1920 + 64}, {"h", 1080 + 64}});
    EXPECT_TRUE(takeLive(chromium, "screenshot", 30000).value("ok").toBool()) << chromium.errors();
    QRect const onScreen = windowArea(rig->game.window()).intersected(QRect(QPoint(0, 0), QSize(1920, 1080)));
    saveShot(grabScreen(onScreen), QStringLiteral("link-peers-game"));
}
