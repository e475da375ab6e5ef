// The friends Link switched on from the QML's `app.link` on a real game,
// against the test rendezvous on loopback (TLS with a certificate of a test
// CA): the tray balloon with the copied invitation, the status bar's Link
// chip and the settings window's Link state, through a dropped connection;
// Stage viewers' chat and reactions through the service, the line on the
// Chat card, and a friend's camera picture in QML through the "linkcam"
// provider; two aiortc friends in a network namespace of their own, whose
// statistics QML reads from `app.link.net`.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "accounts/dasminsecrets.h"
#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "live/dasminchat.h"
#include "rendezvous/test_rendezvous.h"
#include "netbed.h"
#include "peer_process.h"
#include "tray_balloon.h"
#include "x11_display.h"
#include "tree_paths.h"

#include <QBuffer>
#include <QIcon>
#include <QJSValue>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace ongame;

namespace {

class LinkOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, tray host)";
        QString error;
        ASSERT_TRUE(korvel::test::makeTestCertificate(certs.path(), "loopback", "127.0.0.1", &error))
            << error.toStdString();
        ASSERT_TRUE(korvel::test::trustTestCa(certs.path() + "/loopback-ca.crt"));
        ASSERT_TRUE(rendezvous.start("127.0.0.1", certs.path(), "loopback", {}, &error)) << error.toStdString();
        ASSERT_TRUE(rendezvous.connectControl(&error)) << error.toStdString();
        qputenv("DASMIN_LINK_SIGNAL", rendezvous.hostUrl().toUtf8());
        qputenv("DASMIN_LINK_HOST_KEY", "3c2b1a09f8e7d6c5b4a3928170fedcba");
        rig = std::make_unique<Rig>();
    }
    void TearDown() override
    {
        rig.reset();
        qunsetenv("DASMIN_LINK_SIGNAL");
        qunsetenv("DASMIN_LINK_HOST_KEY");
        DasminSecrets::remove(QStringLiteral("KORVEL/link/host-key"));
    }

    QQuickWindow* barWindow() const
    {
        return qobject_cast<QQuickWindow*>(rig->root->property("statusBar").value<QObject*>());
    }
    QQuickItem* linkChip() const
    {
        return barWindow()->findChild<QQuickItem*>(QStringLiteral("statusBar"))
            ->findChild<QQuickItem*>(QStringLiteral("linkChip"));
    }
    QString settingsState() const
    {
        QObject* const config = rig->root->property("config").value<QObject*>();
        QVariant state;
        QMetaObject::invokeMethod(config, "linkStateText", Q_RETURN_ARG(QVariant, state));
        return state.toString();
    }
    QColor dot() const { return linkChip()->property("dotColor").value<QColor>(); }

    QTemporaryDir certs;
    korvel::test::TestRendezvous rendezvous;
    std::unique_ptr<Rig> rig;
};

} // namespace

TEST_F(LinkOnGame, StartedFromTheQmlItShowsOnTheBarTheTrayAndTheSettings)
{
    if (!x11test::trayHost())
        FAIL() << "no tray host on this display";
    ASSERT_TRUE(rig->start());
    rig->controller->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    rig->controller->setBarPinned(true);
    QObject* const link = rig->controller->property("link").value<QObject*>();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(waitFor([&] { return barWindow()->isVisible() && linkChip() && linkChip()->width() > 0; }));
    EXPECT_EQ(linkChip()->property("text").toString(), "Link");
    EXPECT_EQ(settingsState(), "Off");

    ASSERT_TRUE(QMetaObject::invokeMethod(link, "start"));
    ASSERT_TRUE(waitFor([&] { return link->property("state").toString() == "ready"; }, 20000));
    ASSERT_TRUE(waitFor([&] {
        return korvel::test::balloonTexts().contains(QStringLiteral("Link is on — invite link copied"));
    }));
    EXPECT_TRUE(korvel::test::balloonTexts().contains(
        QStringLiteral("Send it to up to 4 friends. They watch first; you hand over the controller.")));
    ASSERT_TRUE(waitFor([&] { return linkChip()->property("text").toString() == "Link 0"; }));
    EXPECT_EQ(dot(), QColor("#3ddc84"));
    EXPECT_EQ(settingsState(), "Waiting for friends");
    saveShot(barWindow()->grabWindow(), QStringLiteral("link-bar-ready"));

    // A dropped connection: amber while it connects again, then green.
    ASSERT_TRUE(rendezvous.dropHost());
    ASSERT_TRUE(waitFor([&] { return dot() == QColor("#ffb648"); }));
    EXPECT_EQ(linkChip()->property("text").toString(), "Link 0");
    EXPECT_EQ(settingsState(), "Connecting…");
    saveShot(barWindow()->grabWindow(), QStringLiteral("link-bar-connecting"));
    // The Link's own tests time its three seconds before it connects again:
    // here it connects at once, its retry pending as the drop left it.
    ASSERT_EQ(link, rig->controller->friendsLink());
    DasminLinkInspector inspector(rig->controller->friendsLink());
    ASSERT_TRUE(inspector.reconnectPending());
    EXPECT_EQ(inspector.reconnectMs(), 3000);
    inspector.reconnectNow();
    ASSERT_TRUE(waitFor([&] { return dot() == QColor("#3ddc84"); }, 20000));
    EXPECT_TRUE(rendezvous.waitForHostMessages("host-hello", 2, 10000));

    ASSERT_TRUE(QMetaObject::invokeMethod(link, "stop"));
    ASSERT_TRUE(waitFor([&] { return linkChip()->property("text").toString() == "Link"; }));
    EXPECT_EQ(settingsState(), "Off");
}

TEST_F(LinkOnGame, StageChatReactionsAndACameraPictureInQml)
{
    ASSERT_TRUE(rig->start(QSize(960, 540), {{QStringLiteral("chat_on"), true}}));
    DasminLink* const link = rig->controller->friendsLink();
    ASSERT_NE(link, nullptr);
    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000));
    QSignalSpy chat(link, &DasminLink::chatMessage);
    QSignalSpy reaction(link, &DasminLink::reaction);
    for (auto const& [id, name] : {std::pair {"s1", "Ana"}, std::pair {"s2", "Bo"}})
        ASSERT_TRUE(rendezvous.sendToHost(
            {{"type", "join"}, {"peer", id}, {"name", name}, {"stage", true}}));
    ASSERT_TRUE(waitFor([&] { return link->stageViewers() == 2; }));

    // A line from one Stage viewer: the host's signal, the other viewer's
    // relay, the Chat card's row in the friend's colour.
    auto relay = [&](char const* peer, QJsonObject const& data) {
        ASSERT_TRUE(rendezvous.sendToHost({{"type", "relay"}, {"peer", peer}, {"data", data}}));
    };
    relay("s1", {{"type", "chat"}, {"text", "good\tgame"}});
    ASSERT_TRUE(waitFor([&] { return chat.count() == 1; }));
    QString const color = chat.at(0).at(1).toString();
    EXPECT_EQ(chat.at(0).at(0).toString(), "Ana");
    ASSERT_TRUE(rendezvous.waitForHostMessages("relay", 1, 10000));
    EXPECT_EQ(rendezvous.hostMessages("relay").at(0),
              (QJsonObject {{"type", "relay"},
                            {"peer", "s2"},
                            {"data", QJsonObject {{"type", "chat"}, {"name", "Ana"}, {"color", color},
                                                  {"text", "good game"}}}}));
    DasminLiveChat* const reader = rig->controller->liveChatReader();
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(waitFor([&] { return !reader->messages().isEmpty(); }));
    QVariantMap const row = reader->messages().last().toMap();
    EXPECT_EQ(row.value("platform").toString(), "link");
    EXPECT_EQ(row.value("text").toString(), "good game");
    QQuickItem* const card = cardBody(rig->overlay(), QStringLiteral("chat"));
    ASSERT_NE(card, nullptr);
    QQuickItem* const list = childItem(card, QStringLiteral("messageList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return list->property("count").toInt() == 1; }));
    QString const shown = textsNamed(list, QStringLiteral("message")).join(QLatin1Char('\n'));
    EXPECT_TRUE(shown.contains("good game")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(row.value("color").toString())) << shown.toStdString();

    relay("s1", {{"type", "react"}, {"kind", "heart"}, {"n", 2}});
    ASSERT_TRUE(waitFor([&] { return reaction.count() == 1; }));
    EXPECT_EQ(reaction.at(0), (QList<QVariant> {"Ana", color, "heart", 2}));

    // A friend's camera picture as its "input" channel hands it over, in a
    // QML Image of the provider the program registered.
    DasminLinkInspector inspector(link);
    auto friendRecord = std::make_shared<DasminLink::Peer>();
    friendRecord->id = "d1";
    inspector.addPeer(friendRecord);
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(40, 200, 60));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPG"));
    inspector.inputPicture(inspector.poster(), "d1", jpeg);
    QQmlComponent component(rig->engine.get());
    component.setData("import QtQuick\nimport QtQuick.Window\n"
                      "Window { width: 200; height: 200; color: \"#000000\"; visible: true\n"
                      "  property alias picture: cam\n"
                      "  Image { id: cam; x: 12; y: 12; cache: false; source: \"image://linkcam/d1?1\" } }",
                      QUrl());
    std::unique_ptr<QObject> window(component.create());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* const quick = qobject_cast<QQuickWindow*>(window.get());
    QObject* const image = window->property("picture").value<QObject*>();
    ASSERT_TRUE(waitFor([&] { return image->property("status").toInt() == 1; }));
    EXPECT_EQ(image->property("sourceSize").toSize(), QSize(176, 176));
    QImage shot;
    ASSERT_TRUE(waitFor([&] {
        shot = quick->grabWindow();
        return !shot.isNull() && qGreen(shot.pixel(100, 100)) > 150;
    }));
    saveShot(shot, QStringLiteral("ongame-linkcam"));
    EXPECT_LT(qGreen(shot.pixel(14, 14)), 30) << "outside the circle";
    EXPECT_LT(qGreen(shot.pixel(185, 185)), 30) << "outside the circle";
    EXPECT_GT(qGreen(shot.pixel(100, 15)), 150) << "the circle's top";
    inspector.peerMessage("d1", {{"type", "cam"}, {"on", false}});
    image->setProperty("source", "image://linkcam/d1?2");
    ASSERT_TRUE(waitFor([&] { return image->property("sourceSize").toSize() == QSize(1, 1); }));
}

TEST_F(LinkOnGame, QmlReadsBothFriendsOnTheLanAndAGrowingHistoryFromTheNetMap)
{
    // The friends in a namespace of their own, this PC's way out through it.
    ASSERT_TRUE(korvel::test::privateNetworkError().empty()) << korvel::test::privateNetworkError();
    korvel::test::NetBed net;
    std::string error;
    ASSERT_TRUE(net.up(&error) && net.routeDefault(&error)) << error;
    // The friends come up beside the program's start and join once it is on.
    std::vector<std::unique_ptr<korvel::test::PeerProcess>> friends;
    for (int i = 0; i < 2; ++i) {
        friends.push_back(std::make_unique<korvel::test::PeerProcess>());
        ASSERT_TRUE(friends.back()->start(net.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")}),
                                          &error))
            << error;
    }
    ASSERT_TRUE(rig->start());
    DasminLink* const link = rig->controller->friendsLink();
    ASSERT_NE(link, nullptr);
    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000));
    DasminLinkInspector inspector(link);

    for (int i = 0; i < 2; ++i) {
        QString const id = QStringLiteral("f%1").arg(i + 1);
        korvel::test::PeerProcess& p = *friends[i];
        ASSERT_TRUE(waitFor([&] { return !p.take("ready", 0).isEmpty(); }, 20000)) << p.errors();
        ASSERT_TRUE(rendezvous.sendToHost({{"type", "join"}, {"peer", id}, {"h", 480}}));
        QString offer;
        ASSERT_TRUE(waitFor([&] {
            for (QJsonObject const& m : rendezvous.hostMessages("signal"))
                if (m.value("peer").toString() == id)
                    offer = m.value("data").toObject().value("sdp").toString();
            return !offer.isEmpty();
        }, 20000)) << "no offer for " << id.toStdString();
        p.send({{"t", "offer"}, {"sdp", offer}});
        QJsonObject answer;
        ASSERT_TRUE(waitFor([&] { return !(answer = p.take("answer", 0)).isEmpty(); }, 60000)) << p.errors();
        ASSERT_TRUE(rendezvous.sendToHost(
            {{"type", "signal"}, {"peer", id}, {"data", QJsonObject {{"type", "answer"}, {"sdp", answer.value("sdp")}}}}));
        ASSERT_TRUE(waitFor([&] {
            auto const peer = inspector.peer(id);
            return peer && peer->status == "watching";
        }, 20000)) << p.errors();
    }

    // What the cards read: the map as QML sees it, once a tick.
    QQmlExpression read(rig->engine->rootContext(), nullptr, QStringLiteral("app.link.net"));
    auto qmlNet = [&] {
        QVariant value = read.evaluate();
        if (value.canConvert<QJSValue>())
            value = value.value<QJSValue>().toVariant();
        return value.toMap();
    };
    auto lanPeers = [&](QVariantMap const& map) {
        QStringList names;
        for (QVariant const& p : map.value("peers").toList())
            if (p.toMap().value("path").toString() == "lan")
                names << p.toMap().value("peer").toString();
        return names;
    };
    ASSERT_TRUE(waitFor([&] { return lanPeers(qmlNet()) == QStringList {"f1", "f2"}; }, 30000))
        << QJsonDocument::fromVariant(qmlNet()).toJson().toStdString();
    EXPECT_FALSE(read.hasError()) << read.error().toString().toStdString();

    // The statistics timer's ticks run by hand: a second each.
    inspector.holdTimers();
    qsizetype const before = qmlNet().value("history").toList().size();
    ASSERT_LE(before, 30);
    QSignalSpy changed(link, &DasminLink::netChanged);
    for (int tick = 1; tick <= 30; ++tick) {
        inspector.updateNet();
        QVariantMap const map = qmlNet();
        ASSERT_EQ(map.value("history").toList().size(), before + tick) << "tick " << tick;
        EXPECT_EQ(lanPeers(map), (QStringList {"f1", "f2"})) << "tick " << tick;
    }
    EXPECT_EQ(changed.count(), 30);
    EXPECT_EQ(qmlNet().value("peers").toList().size(), 2);
}
