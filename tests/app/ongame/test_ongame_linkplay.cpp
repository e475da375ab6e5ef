// Local play on the game from end to end: a friend in headless Chromium, in
// the friends' network namespace, connects to the controller's Link through
// the test rendezvous, is given the controller and sends its keyboard, mouse
// and pad on its "input" channel as the friend page does. The stand-in game
// with --log-input attached and in front logs what reached it through XTest.
#include "link_service.h"
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "tree_paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace ongame;
using korvel::test::PeerProcess;

namespace {

QString const kFriend = QStringLiteral("c1");

class LinkPlayOnGame : public LinkServiceTest {
protected:
    void SetUp() override
    {
        LinkServiceTest::SetUp();
        if (!HasFatalFailure())
            rig->gameArgs << QStringLiteral("--log-input");
    }
    void TearDown() override
    {
        friendPeer.stop();
        LinkServiceTest::TearDown();
    }

    QJsonObject take(std::function<bool(QJsonObject const&)> const& match, int ms)
    {
        return takeLive(friendPeer, match, ms);
    }
    QJsonObject take(QString const& type, int ms) { return takeLive(friendPeer, type, ms); }

    QString status() const
    {
        auto const peer = DasminLinkInspector(link).peer(kFriend);
        return peer ? peer->status : QString();
    }

    // The Chromium friend joins, answers the offer through the rendezvous
    // and watches; its "input" channel is open.
    void connectFriend()
    {
        std::string error;
        ASSERT_TRUE(friendPeer.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_LINK_TEST_DIR "/friends/chromium_friend.py")}),
                                     &error))
            << error;
        ASSERT_FALSE(take("ready", 60000).isEmpty()) << "Chromium friend did not start:\n" << friendPeer.errors();
        ASSERT_TRUE(rendezvous.sendToHost({{"type", "join"}, {"peer", kFriend}, {"h", 480}}));
        QString offer;
        ASSERT_TRUE(waitFor([&] {
            for (QJsonObject const& m : rendezvous.hostMessages("signal"))
                if (m.value("peer").toString() == kFriend
                    && m.value("data").toObject().value("type").toString() == "offer")
                    offer = m.value("data").toObject().value("sdp").toString();
            return !offer.isEmpty();
        }, 20000)) << "no offer";
        friendPeer.send({{"t", "offer"}, {"sdp", offer}});
        QJsonObject const answer = take("answer", 60000);
        ASSERT_FALSE(answer.isEmpty()) << "no answer:\n" << friendPeer.errors();
        ASSERT_TRUE(rendezvous.sendToHost(
            {{"type", "signal"},
             {"peer", kFriend},
             {"data", QJsonObject {{"type", "answer"}, {"sdp", answer.value("sdp")}}}}));
        ASSERT_TRUE(waitFor([&] { return status() == "watching"; }, 20000)) << "not watching:\n"
                                                                            << friendPeer.errors();
        ASSERT_FALSE(take([](QJsonObject const& e) {
            return e.value("t").toString() == "dc-open" && e.value("label").toString() == "input";
        }, 20000).isEmpty()) << friendPeer.errors();
    }

    // What the friend page sends on "input".
    void send(QJsonObject const& message)
    {
        friendPeer.send({{"t", "send-text"},
                         {"label", "input"},
                         {"v", QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))}});
    }
    void kbm(QStringList const& keys, int dx = 0, int dy = 0, int buttons = 0)
    {
        send({{"type", "kbm"},
              {"k", QJsonArray::fromStringList(keys)},
              {"m", QJsonArray {dx, dy}},
              {"b", buttons},
              {"w", 0}});
    }
    void pad(int bits, double rx = 0.0)
    {
        send({{"type", "pad"}, {"b", bits}, {"a", QJsonArray {0.0, 0.0, rx, 0.0}}});
    }

    // The game's lines after the first `from`.
    QStringList gameLines(qsizetype from = 0)
    {
        return rig->game.lines().mid(from);
    }
    // Waits for a game line after `from` that matches `pattern`.
    bool gameLogs(QString const& pattern, qsizetype from, int ms = 10000)
    {
        QRegularExpression const re(pattern);
        return waitFor([&] {
            for (QString const& line : gameLines(from))
                if (re.match(line).hasMatch())
                    return true;
            return false;
        }, ms);
    }
    // The sum of the motion lines after `from`.
    QPoint motionSince(qsizetype from)
    {
        static QRegularExpression const re(QStringLiteral("^motion (-?\\d+) (-?\\d+)$"));
        QPoint sum;
        for (QString const& line : gameLines(from))
            if (auto m = re.match(line); m.hasMatch())
                sum += QPoint(m.captured(1).toInt(), m.captured(2).toInt());
        return sum;
    }
    // The game's key lines after `from`, without the modifier state.
    QStringList keysSince(qsizetype from)
    {
        static QRegularExpression const re(QStringLiteral("^key (\\S+) (down|up) "));
        QStringList out;
        for (QString const& line : gameLines(from))
            if (auto m = re.match(line); m.hasMatch())
                out << m.captured(1) + QLatin1Char(' ') + m.captured(2);
        return out;
    }

    korvel::test::NetBed& bed = service.bed;
    korvel::test::TestRendezvous& rendezvous = service.rendezvous;
    PeerProcess friendPeer;
    DasminLink* link = nullptr;
};

} // namespace

TEST_F(LinkPlayOnGame, AChromiumFriendPlaysDirectAndMappedAndTheControllerTakenBackReleasesAll)
{
    ASSERT_TRUE(rig->start());
    link = rig->controller->friendsLink();
    ASSERT_NE(link, nullptr);
    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();
    connectFriend();
    ASSERT_FALSE(HasFatalFailure());

    // The pointer in the middle of the game, so that its motion reaches it.
    QRect const area = windowArea(rig->game.window());
    qsizetype mark = gameLines().size();
    movePointer(area.center() - QPoint(5, 5));
    movePointer(area.center());
    ASSERT_TRUE(gameLogs("^motion ", mark)) << gameLines().join('\n').toStdString();

    // Direct play: the friend types a word, key by key, each state sent
    // once the game saw the one before.
    rig->controller->setLinkPlayMode(QStringLiteral("direct"));
    link->giveController(kFriend);
    ASSERT_TRUE(waitFor([&] { return link->controllerPeer() == kFriend; }));
    QObject* const mapper = rig->controller->linkInput();
    ASSERT_NE(mapper, nullptr);
    ASSERT_TRUE(waitFor([&] { return mapper->property("direct").toBool(); }));

    mark = gameLines().size();
    QStringList expected;
    for (QChar c : QStringLiteral("korvel")) {
        QString const key = QStringLiteral("Key") + c.toUpper();
        kbm({key});
        ASSERT_TRUE(gameLogs(QStringLiteral("^key %1 down ").arg(c), mark)) << gameLines(mark).join('\n').toStdString();
        kbm({});
        ASSERT_TRUE(gameLogs(QStringLiteral("^key %1 up ").arg(c), mark)) << gameLines(mark).join('\n').toStdString();
        expected << QString(c) + " down" << QString(c) + " up";
    }
    EXPECT_EQ(keysSince(mark), expected);

    // The mouse: the friend's motion at the mapper's scale.
    double const scale = mapper->property("mouseScale").toDouble();
    QPoint const wanted(qRound(40 * scale), qRound(-24 * scale));
    ASSERT_NE(wanted, QPoint());
    mark = gameLines().size();
    kbm({}, 40, -24);
    ASSERT_TRUE(waitFor([&] { return motionSince(mark) == wanted; }))
        << "motion " << motionSince(mark).x() << " " << motionSince(mark).y() << " for " << wanted.x() << " "
        << wanted.y();

    // Held when the controller is taken back: everything goes up.
    mark = gameLines().size();
    kbm({QStringLiteral("KeyW")}, 0, 0, 1);
    ASSERT_TRUE(gameLogs("^key w down ", mark));
    ASSERT_TRUE(gameLogs("^press 1 ", mark));
    link->takeController();
    ASSERT_TRUE(gameLogs("^key w up ", mark)) << gameLines(mark).join('\n').toStdString();
    ASSERT_TRUE(gameLogs("^release 1$", mark)) << gameLines(mark).join('\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return !mapper->property("injecting").toBool(); }));

    // Mapped play: the pad's cross is Space, the right stick the pointer.
    rig->controller->setLinkPlayMode(QStringLiteral("kbm"));
    ASSERT_TRUE(waitFor([&] { return !mapper->property("direct").toBool(); }));
    link->giveController(kFriend);
    ASSERT_TRUE(waitFor([&] { return link->controllerPeer() == kFriend; }));
    mark = gameLines().size();
    pad(0x1);
    ASSERT_TRUE(gameLogs("^key space down ", mark)) << gameLines(mark).join('\n').toStdString();
    pad(0);
    ASSERT_TRUE(gameLogs("^key space up ", mark)) << gameLines(mark).join('\n').toStdString();

    mark = gameLines().size();
    pad(0, 1.0);
    ASSERT_TRUE(waitFor([&] { return motionSince(mark).x() >= 20; }))
        << gameLines(mark).join('\n').toStdString();
    EXPECT_EQ(motionSince(mark).y(), 0);

    // Cross and the stick held, the controller taken back: Space goes up and
    // the mapper injects nothing more.
    pad(0x1, 1.0);
    ASSERT_TRUE(gameLogs("^key space down ", mark)) << gameLines(mark).join('\n').toStdString();
    mark = gameLines().size();
    link->takeController();
    ASSERT_TRUE(gameLogs("^key space up ", mark)) << gameLines(mark).join('\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return !mapper->property("injecting").toBool(); }));
    EXPECT_EQ(link->controllerPeer(), QString());
}
