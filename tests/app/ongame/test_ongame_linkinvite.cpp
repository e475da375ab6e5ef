// The invitation the Link hands out, opened for real: the test switches the
// Link on, takes the link a user would send (the Link's `inviteUrl`) and a
// friend in headless Chromium, in the friends' network namespace, opens
// exactly that address. The page the rendezvous serves there joins the room
// the address names, and the first picture the page presents (as the page
// itself reports it) must be the game's whole picture, within 3 s of the
// navigation.
#include "link_service.h"
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "tree_paths.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QUrl>

#include <iostream>

#include <gtest/gtest.h>

using namespace ongame;
using korvel::test::PeerProcess;

namespace {

class LinkInviteOnGame : public LinkServiceTest {
protected:
    void TearDown() override
    {
        friendPeer.stop();
        LinkServiceTest::TearDown();
    }

    QJsonObject take(QString const& type, int ms) { return takeLive(friendPeer, type, ms); }

    PeerProcess friendPeer;
};

QRgb rgbOf(QJsonValue const& v)
{
    QJsonArray const a = v.toArray();
    return qRgb(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt());
}

std::string colourText(QRgb c)
{
    return QColor(c).name().toStdString();
}

} // namespace

TEST_F(LinkInviteOnGame, TheInvitationOpenedInChromiumShowsTheGameWithinThreeSeconds)
{
    // The friend's Chromium comes up beside the program's start.
    std::string error;
    ASSERT_TRUE(friendPeer.start(service.bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_LINK_TEST_DIR "/friends/chromium_friend.py"),
                                                     "--trust",
                                                     (service.certs.path() + "/service.crt").toStdString()}),
                                 &error))
        << error;
    QSize const client(960, 540);
    ASSERT_TRUE(rig->start(client));
    DasminLink* const link = rig->controller->friendsLink();
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->state(), QStringLiteral("off")) << "the Link was on before the test switched it on";
    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();

    // The link as the program hands it out: to the service's address, with
    // the room the Link was given.
    QString const invite = link->inviteUrl();
    QUrl const url(invite);
    ASSERT_TRUE(url.isValid()) << invite.toStdString();
    EXPECT_EQ(url.scheme(), QStringLiteral("https")) << invite.toStdString();
    EXPECT_EQ(url.host(), QString::fromStdString(service.bed.peerAddress())) << invite.toStdString();
    ASSERT_FALSE(link->room().isEmpty());
    EXPECT_TRUE(url.path().endsWith(QLatin1Char('/') + link->room())) << invite.toStdString();

    ASSERT_FALSE(take("ready", 60000).isEmpty()) << "Chromium friend did not start:\n" << friendPeer.errors();

    friendPeer.send({{"t", "open"}, {"url", invite}});
    QJsonObject const opened = take("opened", 30000);
    ASSERT_FALSE(opened.isEmpty()) << friendPeer.errors();
    EXPECT_EQ(opened.value("url").toString(), invite);
    QJsonObject const joined = take("joined", 20000);
    ASSERT_FALSE(joined.isEmpty()) << "the page did not join from the invitation:\n" << friendPeer.errors();
    EXPECT_EQ(joined.value("room").toString(), link->room());

    // The Link has that friend, the service's first, watching.
    ASSERT_TRUE(waitFor([&] {
        auto const peer = DasminLinkInspector(link).peer(QStringLiteral("friend-1"));
        return peer && peer->status == "watching";
    }, 20000)) << friendPeer.errors();

    // The game as it is now, its cards on it: the points of the page's grid
    // that show the game's own cell colours with no card within 24 pixels
    // (the coder smears an edge) are compared.
    QImage const game = grabScreen(windowArea(rig->game.window()));
    ASSERT_EQ(game.size(), client);
    saveShot(game, QStringLiteral("link-invite-game"));
    auto gridPoint = [&](int i) {
        return QPoint((2 * (i % 8) + 1) * client.width() / 16, (2 * (i / 8) + 1) * client.height() / 8);
    };
    QList<int> bare;
    auto isBare = [&](QPoint at) {
        for (int dy = -24; dy <= 24; dy += 4)
            for (int dx = -24; dx <= 24; dx += 4)
                if (!colourNear(game.pixel(at + QPoint(dx, dy)), gridColour(at, client), 2))
                    return false;
        return true;
    };
    for (int i = 0; i < 32; ++i)
        if (isBare(gridPoint(i)))
            bare << i;
    ASSERT_GE(bare.size(), 24) << "the game's cards cover the picture";

    // The first picture the page presented, timed from the navigation: the
    // game's, whole (the key frame a friend starts from must hold every
    // part of the picture, not only the pictures after it).
    QJsonObject const shown = take("picture", 20000);
    ASSERT_FALSE(shown.isEmpty()) << "no picture on the page:\n" << friendPeer.errors();
    QJsonArray const rgb = shown.value("rgb").toArray();
    ASSERT_EQ(rgb.size(), 32);
    for (int i : bare) {
        QRgb const seen = rgbOf(rgb.at(i));
        EXPECT_TRUE(colourNear(seen, gridColour(gridPoint(i), client), 8))
            << "the first picture at point " << i << ": " << colourText(seen) << " for "
            << colourText(gridColour(gridPoint(i), client));
    }
    double const ms = shown.value("ms").toDouble();
    std::cout << "invitation opened to the game's picture: " << ms << " ms (frame " << shown.value("frames").toInt()
              << ")" << std::endl;
    EXPECT_GT(ms, 0.0);
    EXPECT_LE(ms, 3000.0) << "the game showed " << ms << " ms after the invitation was opened";
    int const w = shown.value("w").toInt();
    int const h = shown.value("h").toInt();
    ASSERT_GT(w, 0);
    ASSERT_EQ(w * client.height(), h * client.width()) << w << "x" << h;

    // The page as Chromium draws it, beside a grab of the game's window.
    QString const shot = korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR "/link-invite-page.png");
    QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    QFile::remove(shot);
    friendPeer.send({{"t", "screenshot"}, {"path", shot}, {"w", w + 64}, {"h", h + 64}});
    QJsonObject const taken = take("screenshot", 30000);
    ASSERT_TRUE(taken.value("ok").toBool()) << friendPeer.errors();
    QImage const page(shot);
    ASSERT_FALSE(page.isNull()) << shot.toStdString();

    QJsonObject const video = taken.value("video").toObject();
    EXPECT_EQ(video.value("ratio").toDouble(), 1.0);
    QRect const onPage(video.value("x").toInt(), video.value("y").toInt(), video.value("w").toInt(),
                       video.value("h").toInt());
    ASSERT_EQ(onPage.size(), QSize(w, h));
    ASSERT_TRUE(page.rect().contains(onPage)) << page.width() << "x" << page.height();
    // The screenshot shows the game's picture where the page has it: at
    // every point of the grid, cards included, the game's colour.
    for (int i = 0; i < 32; ++i) {
        QPoint const at = gridPoint(i);
        QPoint const onShot = onPage.topLeft() + QPoint(at.x() * w / client.width(), at.y() * h / client.height());
        EXPECT_TRUE(colourNear(page.pixel(onShot), game.pixel(at), bare.contains(i) ? 8 : 24))
            << "point " << i << ": " << colourText(page.pixel(onShot)) << " on the page for "
            << colourText(game.pixel(at)) << " on the game";
    }
}
