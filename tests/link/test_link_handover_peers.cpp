// The controller handed to friends whose "control" channel is not open yet,
// with aiortc friends in the friends' namespace. A Stage viewer given the
// controller: the Link asks the service to move it, builds it a connection
// of its own at the 1080 tier, and hands over the controller (or a
// co-holder's place) once that connection's "control" channel opens. A
// friend given the controller while its connection is still being made is
// told so once its "control" opens.
#include "link_friend_peers.h"

#include <QJsonDocument>

#include <algorithm>

using namespace korvel::linktest;
using korvel::test::PeerProcess;

namespace handoverpeers {

QJsonObject body(QJsonObject const& event)
{
    return QJsonDocument::fromJson(event.value("v").toString().toUtf8()).object();
}

std::function<bool(QJsonObject const&)> controlText(QString const& type)
{
    return [type](QJsonObject const& e) {
        return e.value("t").toString() == "text" && e.value("label").toString() == "control"
            && body(e).value("type").toString() == type;
    };
}

class LinkHandoverPeersTest : public LinkFriendPeersTest {
protected:
    QVariantMap friendRow(QString const& id) const
    {
        for (QVariant const& row : link->friends())
            if (row.toMap().value("peer").toString() == id)
                return row.toMap();
        return {};
    }
    // The viewer's own connection: the offer the Link made for it after
    // the upgrade, answered by the friend through the service.
    void answerOwnOffer(PeerProcess& p, QString const& id)
    {
        QString const offer = offerFor(id);
        ASSERT_FALSE(offer.isEmpty());
        p.send({{"t", "offer"}, {"sdp", offer}});
        QJsonObject const answer = takeLive(p, "answer", 60000);
        ASSERT_FALSE(answer.isEmpty()) << "no answer:\n" << p.errors();
        ASSERT_TRUE(rendezvous.sendToHost({{"type", "signal"},
                                           {"peer", id},
                                           {"data", QJsonObject {{"type", "answer"}, {"sdp", answer.value("sdp")}}}}));
    }
    int upgradesOf(QString const& id) const
    {
        QList<QJsonObject> const all = rendezvous.hostMessages("upgrade");
        return int(std::count(all.begin(), all.end(), QJsonObject {{"type", "upgrade"}, {"peer", id}}));
    }
};

TEST_F(LinkHandoverPeersTest, AStageViewerGetsItsOwnSeatAndTheControllerOnceItsControlOpens)
{
    startWithRecorder(320, 240, 30);
    PeerProcess& first = startAiortc();
    PeerProcess& second = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    join({{"peer", "s1"}, {"name", "Sam"}, {"stage", true}});
    join({{"peer", "s2"}, {"name", "Tove"}, {"stage", true}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(link->stageViewers(), 2);
    EXPECT_TRUE(signalsFor("s1").isEmpty()) << "a Stage viewer has no connection of its own";
    EXPECT_EQ(friendRow("s1").value("quality").toString(), "Stage");

    // Given the controller: moved to a direct seat first, the controller
    // still with the host.
    link->giveController("s1");
    ASSERT_TRUE(rendezvous.waitForHostMessages("upgrade", 1, 10000));
    EXPECT_EQ(upgradesOf("s1"), 1);
    EXPECT_EQ(link->stageViewers(), 1);
    EXPECT_EQ(link->controllerPeer(), "");
    EXPECT_FALSE(session.linkRedirect());
    QVariantMap const moving = friendRow("s1");
    EXPECT_EQ(moving.value("quality").toString(), "1080p");
    EXPECT_EQ(moving.value("status").toString(), "connecting");
    EXPECT_FALSE(moving.value("stage").toBool());
    ASSERT_NE(DasminLinkInspector(link.get()).tap(1080), nullptr);

    // Its connection up and "control" open: the holder, told so, and the
    // service told who holds it.
    answerOwnOffer(first, "s1");
    ASSERT_FALSE(HasFatalFailure());
    QJsonObject const role = takeLive(first, controlText("role"), 30000);
    ASSERT_FALSE(role.isEmpty()) << first.errors();
    EXPECT_EQ(body(role), (QJsonObject {{"type", "role"}, {"controller", true}}));
    EXPECT_EQ(link->controllerPeer(), "s1");
    EXPECT_TRUE(session.linkRedirect());
    ASSERT_TRUE(rendezvous.waitForHostMessages("controller", 1, 10000));
    EXPECT_EQ(rendezvous.hostMessages("controller"), (QList<QJsonObject> {{{"type", "controller"}, {"peer", "s1"}}}));
    ASSERT_TRUE(waitFor([&] { return status("s1") == "watching"; }, 20000)) << first.errors();

    // A second Stage viewer made co-holder takes the same way and joins the
    // holder once its own "control" opens.
    DasminLinkInspector(link.get()).addCoHolder("s2");
    ASSERT_TRUE(rendezvous.waitForHostMessages("upgrade", 2, 10000));
    EXPECT_EQ(upgradesOf("s2"), 1);
    EXPECT_EQ(link->stageViewers(), 0);
    EXPECT_TRUE(DasminLinkInspector(link.get()).coHolders().empty());
    answerOwnOffer(second, "s2");
    ASSERT_FALSE(HasFatalFailure());
    QJsonObject const joined = takeLive(second, controlText("role"), 30000);
    ASSERT_FALSE(joined.isEmpty()) << second.errors();
    EXPECT_EQ(body(joined), (QJsonObject {{"type", "role"}, {"controller", true}}));
    EXPECT_EQ(DasminLinkInspector(link.get()).coHolders(), (std::set<QString> {"s2"}));
    EXPECT_EQ(link->controllerPeer(), "s1");
    EXPECT_TRUE(std::any_of(toasts.begin(), toasts.end(),
                            [](Toast const& t) { return t.title == "⭐ Tove joins the controller"; }));
    // Only the holder's hand-over went to the service: a marker sent after
    // the co-holder's grant comes back with nothing before it.
    DasminLinkInspector(link.get()).sendSignal({{"type", "marker"}, {"n", ++markers}});
    ASSERT_TRUE(rendezvous.waitForHostMessages("marker", markers, 10000));
    EXPECT_EQ(rendezvous.hostMessages("controller"), (QList<QJsonObject> {{{"type", "controller"}, {"peer", "s1"}}}));
}

// Handed over twice while the viewer is on its way from the Stage (a second
// click, Ctrl+Shift+G again): one move, and the controller still waits for
// the viewer's own "control" channel, which then hears its role.
TEST_F(LinkHandoverPeersTest, AViewerGivenTheControllerAgainWhileMovingGetsItOnceItsControlOpens)
{
    startWithRecorder(320, 240, 30);
    PeerProcess& viewer = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    join({{"peer", "s1"}, {"name", "Sam"}, {"stage", true}});
    ASSERT_FALSE(HasFatalFailure());
    link->giveController("s1");
    link->giveController("s1");
    DasminLinkInspector(link.get()).addCoHolder("s1");
    ASSERT_TRUE(rendezvous.waitForHostMessages("upgrade", 1, 10000));
    EXPECT_EQ(link->controllerPeer(), "");
    EXPECT_FALSE(session.linkRedirect());

    answerOwnOffer(viewer, "s1");
    ASSERT_FALSE(HasFatalFailure());
    QJsonObject const role = takeLive(viewer, controlText("role"), 30000);
    ASSERT_FALSE(role.isEmpty()) << viewer.errors();
    EXPECT_EQ(body(role), (QJsonObject {{"type", "role"}, {"controller", true}}));
    EXPECT_EQ(link->controllerPeer(), "s1");
    EXPECT_TRUE(DasminLinkInspector(link.get()).coHolders().empty());
    EXPECT_EQ(upgradesOf("s1"), 1);
    EXPECT_EQ(link->stageViewers(), 0);
}

// The host hands the controller to a friend still connecting: it holds it
// at once, and hears so when its "control" channel opens.
TEST_F(LinkHandoverPeersTest, AFriendGivenTheControllerWhileConnectingHearsItsRoleWhenItsControlOpens)
{
    startWithRecorder(320, 240, 30);
    PeerProcess& holder = startAiortc();
    PeerProcess& coHolder = startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    join({{"peer", "d1"}, {"name", "Dee"}, {"h", 480}});
    join({{"peer", "d2"}, {"name", "Eli"}, {"h", 480}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(status("d1"), "connecting");
    link->giveController("d1");
    DasminLinkInspector(link.get()).addCoHolder("d2");
    EXPECT_EQ(link->controllerPeer(), "d1");
    EXPECT_TRUE(session.linkRedirect());

    for (auto [p, id] : {std::pair<PeerProcess*, char const*> {&holder, "d1"}, {&coHolder, "d2"}}) {
        answerOwnOffer(*p, id);
        ASSERT_FALSE(HasFatalFailure());
        QJsonObject const role = takeLive(*p, controlText("role"), 30000);
        ASSERT_FALSE(role.isEmpty()) << id << " was never told:\n" << p->errors();
        EXPECT_EQ(body(role), (QJsonObject {{"type", "role"}, {"controller", true}})) << id;
    }
    EXPECT_EQ(link->controllerPeer(), "d1");
    EXPECT_EQ(DasminLinkInspector(link.get()).coHolders(), (std::set<QString> {"d2"}));
}

} // namespace handoverpeers
