// Friends in aiortc in the friends' namespace that join through the test
// rendezvous, answer the Link's offer there and watch.
#pragma once

#include "link_host_fixture.h"

#include "../rtc/peer_process.h"
#include "tree_paths.h"

#include <QHash>

#include <functional>
#include <memory>
#include <vector>

namespace korvel::linktest {

using korvel::test::takeLive;

class LinkFriendPeersTest : public LinkFriendsTest {
protected:
    void TearDown() override
    {
        friends.clear();
        LinkFriendsTest::TearDown();
    }

    korvel::test::PeerProcess& startAiortc()
    {
        friends.push_back(std::make_unique<korvel::test::PeerProcess>());
        korvel::test::PeerProcess& p = *friends.back();
        std::string error;
        EXPECT_TRUE(p.start(bed().net.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")}), &error))
            << error;
        EXPECT_FALSE(takeLive(p, "ready", 20000).isEmpty()) << "aiortc friend did not start:\n" << p.errors();
        return p;
    }

    QList<QJsonObject> signalsFor(QString const& id) const
    {
        QList<QJsonObject> out;
        for (QJsonObject const& m : rendezvous.hostMessages("signal"))
            if (m.value("peer").toString() == id)
                out << m;
        return out;
    }
    // The friend's offer after the first `earlier` ones (a friend that
    // joined again).
    QString offerFor(QString const& id, int earlier = 0)
    {
        EXPECT_TRUE(waitFor([&] { return signalsFor(id).size() > earlier; }, 20000))
            << "no offer for " << id.toStdString();
        QList<QJsonObject> const offers = signalsFor(id);
        if (offers.size() <= earlier)
            return {};
        QJsonObject const data = offers.at(earlier).value("data").toObject();
        EXPECT_EQ(data.value("type").toString(), "offer");
        return data.value("sdp").toString();
    }
    QString status(QString const& id) const
    {
        auto const peer = DasminLinkInspector(link.get()).peer(id);
        return peer ? peer->status : QString();
    }

    // The friend joins with the height `h`, answers the offer through the
    // rendezvous and watches.
    // `send` is what an aiortc friend sends back; `resume` the friend's
    // token for a rejoin.
    // `pace` above 0 asks for paced sending.
    void connectFriend(korvel::test::PeerProcess& p, QString const& id, int h, QJsonObject const& send = {},
                       QString const& resume = QString(), double pace = 0.0)
    {
        QJsonObject message {{"peer", id}, {"h", h}};
        if (!resume.isEmpty())
            message.insert("resume", resume);
        if (pace > 0.0)
            message.insert("pace", pace);
        int const earlier = int(signalsFor(id).size());
        join(message);
        QString const offer = offerFor(id, earlier);
        ASSERT_FALSE(offer.isEmpty());
        p.send({{"t", "offer"}, {"sdp", offer}, {"send", send}});
        QJsonObject const answer = takeLive(p, "answer", 60000);
        ASSERT_FALSE(answer.isEmpty()) << "no answer:\n" << p.errors();
        answers[id] = answer.value("sdp").toString();
        ASSERT_TRUE(rendezvous.sendToHost(
            {{"type", "signal"}, {"peer", id}, {"data", QJsonObject {{"type", "answer"}, {"sdp", answer.value("sdp")}}}}));
        ASSERT_TRUE(waitFor([&] { return status(id) == "watching"; }, 20000)) << "not watching:\n" << p.errors();
    }

    std::vector<std::unique_ptr<korvel::test::PeerProcess>> friends;
    QHash<QString, QString> answers;
};

} // namespace korvel::linktest
