// The Chat card on the game with the real controller and live chat reader
// joined to a scripted Twitch chat server on 127.0.0.1 over TLS: a Twitch
// message shows beside a YouTube one handed in from outside.
#include "ongame_rig.h"

#include "live/dasminchat.h"
#include "live/dasminchat_inspector.h"
#include "twitch_peer.h"

#include <QQuickItem>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace ongame;
using korvel::test::TestCa;
using korvel::test::TwitchPeer;

TEST(OnGameTwitchChat, TheTwitchMessageBesideAYouTubeOne)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        FAIL() << "needs the test session (X server, window manager, compositing manager)";
    TestCa ca(QStringLiteral("KORVEL test CA"));
    ASSERT_TRUE(ca.ok()) << ca.error().toStdString();
    // Trusted in this process only; the reader's socket is made with the
    // controller, after this.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(ca.caFile()));
    QSslConfiguration::setDefaultConfiguration(config);
    TwitchPeer peer;
    ASSERT_TRUE(peer.listen(ca));
    QSettings().remove(QStringLiteral("chat"));

    Rig rig;
    ASSERT_TRUE(rig.start(QSize(960, 540), {{QStringLiteral("chat_on"), true}}));
    DasminLiveChat* const chat = rig.app()->liveChatReader();
    ASSERT_TRUE(waitFor([&] { return chat->running(); }));
    // Pointed at the scripted server before it has a channel to join.
    DasminLiveChatInspector(*chat).setTwitchServer(QStringLiteral("127.0.0.1"), peer.port());
    chat->setTwitchChannel(QStringLiteral("https://www.twitch.tv/Some_Chan"));
    chat->start();
    ASSERT_TRUE(waitFor([&] { return peer.currentLines().size() >= 4; })) << chat->status().toStdString();
    ASSERT_TRUE(waitFor([&] { return chat->status() == QStringLiteral("Twitch: #some_chan"); }))
        << chat->status().toStdString();

    chat->addExternal(QStringLiteral("youtube"), QStringLiteral("Tube Viewer"), QStringLiteral("#8fb0ff"),
                      QStringLiteral("hello from YouTube"), QString());
    peer.send("@badges=moderator/1;color=#1E90FF;display-name=Twitch_Mod "
              ":twitch_mod!twitch_mod@twitch_mod.tmi.twitch.tv PRIVMSG #some_chan :hello from Twitch\r\n");
    ASSERT_TRUE(waitFor([&] { return chat->messages().size() == 2; }));
    QVariantMap const twitch = chat->messages().at(1).toMap();
    EXPECT_EQ(twitch.value("platform").toString(), QStringLiteral("twitch"));
    EXPECT_EQ(twitch.value("author").toString(), QStringLiteral("Twitch_Mod"));
    EXPECT_EQ(twitch.value("badge").toString(), QStringLiteral("mod"));

    QQuickItem* const card = cardBody(rig.overlay(), QStringLiteral("chat"));
    ASSERT_NE(card, nullptr);
    QQuickItem* const list = childItem(card, QStringLiteral("messageList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitFor([&] { return list->property("count").toInt() == 2; }));
    QString const all = textsNamed(list, QStringLiteral("message")).join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("hello from YouTube"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("hello from Twitch"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Twitch_Mod"))) << all.toStdString();
    QImage const shot = rig.overlay()->grabWindow();
    saveShot(shot.copy(card->mapRectToScene(card->boundingRect()).toAlignedRect().adjusted(-4, -4, 4, 4)),
             QStringLiteral("ongame-chat-twitch"));
    chat->stop();
    QSettings().remove(QStringLiteral("chat"));
}
