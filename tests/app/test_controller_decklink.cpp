// The friends Link as the Deck sees it in the controller: a phone's Link
// commands carried out on the controller's own Link, and the Link's group of
// the state document. The Link talks to the test rendezvous on this
// machine's loopback, over TLS with a certificate of a test CA.
#include "deck_command.h"
#include "link_rig.h"

#include "link/dasminlink_inspector.h"
#include "link/linkinput.h"
#include "wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using korvel::test::waitFor;

std::string compactJson(QJsonObject const& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

QJsonObject onArg(bool value) { return {{"on", value}}; }

class ControllerDeckLink : public LinkRendezvousTest {
protected:
    QString cmd(QString const& action, QJsonObject args = {}, QJsonObject* reply = nullptr)
    {
        return deckCommand(*rig->controller, action, std::move(args), reply);
    }
    // The Link switched on from the phone, until its room is ready.
    void startFromThePhone()
    {
        ASSERT_TRUE(rig->attach());
        ASSERT_EQ(cmd("link.set", onArg(true)), "ok");
        ASSERT_TRUE(link->active());
        ASSERT_TRUE(waitFor([&] { return link->state() == "ready" && !link->inviteUrl().isEmpty(); }, 20000))
            << link->state().toStdString();
    }
    // A friend record in the Link's room (admission is the Link's own).
    void addFriend(QString const& id, bool staff = false)
    {
        auto peer = std::make_shared<DasminLink::Peer>();
        peer->id = id;
        peer->name = QStringLiteral("Friend ") + id;
        peer->identKey = QStringLiteral("ident-") + id;
        peer->staff = staff;
        DasminLinkInspector(link).addPeer(peer);
    }
    QVariantMap friendMap(QString const& id) const
    {
        for (QVariant const& f : link->friends()) {
            if (f.toMap().value("peer").toString() == id)
                return f.toMap();
        }
        return {};
    }
    QJsonObject linkState() const { return rig->controller->deckState().value("link").toObject(); }

};

} // namespace

TEST_F(ControllerDeckLink, ThePhonesLinkCommandsDriveTheLink)
{
    // Off and no game: it does not start; every other action is "link_off".
    EXPECT_EQ(cmd("link.set", onArg(true)), "no_game");
    EXPECT_FALSE(link->active());
    EXPECT_EQ(cmd("link.set", onArg(false)), "ok");
    EXPECT_EQ(cmd("link.take"), "link_off");
    EXPECT_EQ(cmd("link.x"), "link_off");

    // "link.config": the value is checked first, then it reaches the Link,
    // the controller and the keyboard-and-mouse mapper; this PC has no
    // virtual pad, so "pad" is "unavailable".
    struct Config {
        char const* key;
        QJsonValue value;
        char const* code;
    } const configs[] = {
        {"volume", 1, "bad_args"}, {"fps", 90, "bad_args"},      {"scale", 0.2, "bad_args"},
        {"fps", 120, "ok"},        {"mode", "both", "ok"},       {"play", "pad", "unavailable"},
        {"pointer", false, "ok"},  {"scale", 1.23, "ok"},        {"front", false, "ok"},
        {"clip", false, "ok"},
    };
    for (Config const& c : configs)
        EXPECT_EQ(cmd("link.config", {{"key", c.key}, {"value", c.value}}).toStdString(), c.code) << c.key;
    EXPECT_EQ(rig->controller->linkFps(), 120);
    EXPECT_EQ(link->mode(), "both");
    EXPECT_FALSE(rig->controller->linkShowCursor());
    LinkKeyboardMouse* const mapper = rig->controller->linkKeyboardMouse();
    ASSERT_NE(mapper, nullptr);
    EXPECT_DOUBLE_EQ(mapper->mouseScale(), 1.25);
    EXPECT_FALSE(mapper->keepGameInFront());
    EXPECT_FALSE(mapper->clipMouse());
    EXPECT_EQ(compactJson(linkState().value("cfg").toObject()),
              R"({"cards":true,"clip":false,"fps":120,"front":false,"mode":"both","pad":"none","play":"kbm",)"
              R"("plays":["direct","kbm","off"],"pointer":false,"resized":false,"scale":1.25,"size":"","source":"screen"})");
    for (auto const& [key, value] : {std::pair<char const*, QJsonValue>{"fps", 60}, {"mode", "direct"},
                                     {"pointer", true}, {"scale", 1}, {"front", true}, {"clip", true}})
        EXPECT_EQ(cmd("link.config", {{"key", key}, {"value", value}}), "ok") << key;

    ASSERT_NO_FATAL_FAILURE(startFromThePhone());
    // On again: the running Link is left as it is.
    {
        QSignalSpy changes(link, &DasminLink::changed);
        EXPECT_EQ(cmd("link.set", onArg(true)), "ok");
        EXPECT_EQ(changes.count(), 0);
    }
    EXPECT_EQ(cmd("link.x"), "unknown_action");

    // The invitation, and a new one asked of the service.
    QJsonObject reply;
    EXPECT_EQ(cmd("link.invite", {}, &reply), "ok");
    EXPECT_EQ(reply.value("invite").toString(), link->inviteUrl());
    EXPECT_EQ(cmd("link.reset_invite"), "ok");
    EXPECT_TRUE(rendezvous.waitForHostMessages("reset-invite", 1, 10000));

    // A friend: the controller handed over and taken back, starred, muted.
    addFriend("f1");
    struct Action {
        char const* action;
        QJsonObject args;
        char const* code;
    } const refused[] = {
        {"link.give", {}, "bad_args"},
        {"link.give", {{"peer", "ghost"}}, "unknown_peer"},
        {"link.star", {{"peer", "f1"}}, "bad_args"},
        {"link.mute", {{"peer", "ghost"}, {"on", true}}, "unknown_peer"},
        {"link.answer", {}, "bad_args"},
    };
    for (Action const& a : refused)
        EXPECT_EQ(cmd(a.action, a.args).toStdString(), a.code) << a.action;
    EXPECT_EQ(link->controllerPeer(), "");
    EXPECT_EQ(cmd("link.give", {{"peer", "f1"}}), "ok");
    EXPECT_EQ(link->controllerPeer(), "f1");
    EXPECT_EQ(cmd("link.take"), "ok");
    EXPECT_EQ(link->controllerPeer(), "");
    EXPECT_EQ(cmd("link.star", {{"peer", "f1"}, {"on", true}}), "ok");
    EXPECT_TRUE(friendMap("f1").value("starred").toBool());
    EXPECT_EQ(cmd("link.mute", {{"peer", "f1"}, {"on", true}}), "ok");
    EXPECT_TRUE(friendMap("f1").value("micMuted").toBool());

    // The service's view request, declined from the phone.
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "view-request"}, {"req", "r1"}}));
    ASSERT_TRUE(waitFor([&] { return link->viewRequest(); }, 10000));
    EXPECT_EQ(cmd("link.answer", {{"allow", false}}), "ok");
    ASSERT_TRUE(rendezvous.waitForHostMessages("view-answer", 1, 10000));
    EXPECT_EQ(rendezvous.hostMessages("view-answer").first().value("allow"), QJsonValue(false));
    EXPECT_FALSE(link->viewRequest());

    // The friend removed.
    EXPECT_EQ(cmd("link.kick", {{"peer", "f1"}}), "ok");
    EXPECT_EQ(link->friendCount(), 0);
    EXPECT_TRUE(rendezvous.waitForHostMessages("kick", 1, 10000));

    // Off from the phone: the others are "link_off" again.
    EXPECT_EQ(cmd("link.set", onArg(false)), "ok");
    EXPECT_FALSE(link->active());
    EXPECT_EQ(cmd("link.invite"), "link_off");
    EXPECT_EQ(cmd("link.x"), "link_off");

    // Without a host key it cannot be switched on.
    qunsetenv("DASMIN_LINK_HOST_KEY");
    QSettings().setValue("link/beta_key", QString());
    rig->controller->removeLinkKey();
    ASSERT_FALSE(link->available());
    EXPECT_EQ(cmd("link.set", onArg(true)), "no_key");
    EXPECT_FALSE(link->active());
    EXPECT_FALSE(linkState().value("available").toBool());
}

TEST_F(ControllerDeckLink, TheStateShowsTheLinkItsFriendsAndItsSettings)
{
    // Off, with no game: the Link's values and the mapper's; no pad here.
    EXPECT_EQ(compactJson(linkState()),
              R"({"active":false,"available":true,"cfg":{"cards":true,"clip":true,"fps":60,"front":true,)"
              R"("mode":"direct","pad":"none","play":"kbm","plays":["direct","kbm","off"],"pointer":true,)"
              R"("resized":false,"scale":1,"size":"","source":"screen"},"controller":"","friends":0,"list":[],)"
              R"("state":"off","viewRequest":false})");

    ASSERT_NO_FATAL_FAILURE(startFromThePhone());
    // Twelve friends, two of them staff: the Link counts ten, the list
    // holds the first eight others in the Link's order.
    for (int i = 0; i < 12; ++i)
        addFriend(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')), i == 1 || i == 4);
    ASSERT_EQ(cmd("link.give", {{"peer", "f02"}}), "ok");
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "view-request"}, {"req", "r2"}}));
    ASSERT_TRUE(waitFor([&] { return link->viewRequest(); }, 10000));
    rig->controller->setLinkFps(120);

    QJsonObject const state = linkState();
    EXPECT_TRUE(state.value("active").toBool());
    EXPECT_EQ(state.value("state").toString(), "ready");
    EXPECT_EQ(state.value("friends").toInt(), link->friendCount());
    EXPECT_EQ(state.value("friends").toInt(), 10);
    EXPECT_EQ(state.value("controller").toString(), "f02");
    EXPECT_TRUE(state.value("viewRequest").toBool());
    // The Link's statistics of its last second, once it has made them.
    ASSERT_TRUE(waitFor([&] { return !link->net().isEmpty(); }, 10000));
    QJsonObject const net = linkState().value("net").toObject();
    EXPECT_EQ(net.keys(), (QStringList {"encoder", "fps", "kbps"}));
    EXPECT_EQ(net.value("kbps").toInt(), link->net().value("kbps").toInt());
    EXPECT_EQ(net.value("fps").toInt(), link->net().value("fps").toInt());
    EXPECT_EQ(net.value("encoder").toString(), link->net().value("encoder").toString());
    QJsonArray const list = state.value("list").toArray();
    QStringList peers;
    for (QJsonValue const& f : list)
        peers << f.toObject().value("peer").toString();
    EXPECT_EQ(peers.join(' ').toStdString(), "f00 f02 f03 f05 f06 f07 f08 f09");
    QJsonObject const holder = list.at(1).toObject();
    EXPECT_TRUE(holder.value("controller").toBool());
    EXPECT_EQ(holder.value("name").toString(), "Friend f02");
    EXPECT_EQ(holder.value("color").toString(), friendMap("f02").value("color").toString());
    QJsonObject const cfg = state.value("cfg").toObject();
    EXPECT_EQ(cfg.value("size").toString(), QStringLiteral("640×360"));
    EXPECT_EQ(cfg.value("fps").toInt(), 120);
    // The same state gives the same bytes.
    EXPECT_EQ(compactJson(rig->controller->deckState()), compactJson(rig->controller->deckState()));
}
