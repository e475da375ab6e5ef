// The controller handed over on a real game with real friends: aiortc
// friends in the friends' network namespace, joined through the test
// rendezvous. The holders' pads reach the program's session bridge and the
// controller card drawn over the game; a holder whose "control" channel
// closes stops driving the game at the next poll; Ctrl+Shift+G and
// Ctrl+Shift+U pressed through XTest hand the controller over and take it
// back, and a starred friend's request shows in the tray's balloon.
#include "link_service.h"
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "link/linksession.h"
#include "platform/platform.h"
#include "tray_balloon.h"
#include "tree_paths.h"

#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ongame;
using korvel::Key;
using korvel::test::PeerProcess;

namespace {

QSize const kGame(1280, 720);

struct Friend {
    QString id;
    QString name;
    PeerProcess process;
};

QJsonObject textBody(QJsonObject const& event)
{
    return QJsonDocument::fromJson(event.value("v").toString().toUtf8()).object();
}

// A matcher of the friend's event for a text of this type on the channel.
std::function<bool(QJsonObject const&)> channelText(QString const& label, QString const& type)
{
    return [label, type](QJsonObject const& e) {
        return e.value("t").toString() == "text" && e.value("label").toString() == label
            && textBody(e).value("type").toString() == type;
    };
}

bool sameState(LinkPadState const& a, LinkPadState const& b)
{
    return std::memcmp(&a, &b, sizeof(LinkPadState)) == 0;
}

// The mean x of the dark pixels of `box` (the stick caps and the rings of
// their wells are black in the controller's picture).
double darkMeanX(QImage const& image, QRect box)
{
    double sum = 0.0;
    int n = 0;
    for (int y = std::max(0, box.top()); y <= std::min(image.height() - 1, box.bottom()); ++y)
        for (int x = std::max(0, box.left()); x <= std::min(image.width() - 1, box.right()); ++x)
            if (qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 100) {
                sum += x;
                ++n;
            }
    return n ? sum / n : -1.0;
}

class LinkHandoverOnGame : public LinkServiceTest {
protected:
    void TearDown() override
    {
        // They end side by side.
        for (auto& f : friends)
            f->process.endInput();
        for (auto& f : friends)
            f->process.stop();
        if (input) {
            for (Key k : {Key::Ctrl, Key::Shift, Key::G, Key::U, Key::H})
                input->key(k, false);
        }
        LinkServiceTest::TearDown();
    }

    // The program on the game with the Link on; `values` are overlay values.
    void startLink(QVariantMap const& values = {})
    {
        ASSERT_TRUE(rig->start(kGame, values));
        link = rig->controller->friendsLink();
        ASSERT_NE(link, nullptr);
        link->start();
        ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();
    }

    // An aiortc friend's process starts, to come up beside the program's
    // own start; it joins later.
    Friend& launch(QString const& id, QString const& name)
    {
        friends.push_back(std::make_unique<Friend>());
        Friend& f = *friends.back();
        f.id = id;
        f.name = name;
        std::string error;
        EXPECT_TRUE(f.process.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")}), &error))
            << error;
        return f;
    }

    // The launched friend, once ready, joins under its name, answers the
    // offer and watches with both its channels open.
    void join(Friend& f)
    {
        QString const id = f.id;
        QString const name = f.name;
        EXPECT_FALSE(takeLive(f.process, "ready", 60000).isEmpty()) << f.process.errors();
        EXPECT_TRUE(rendezvous.sendToHost({{"type", "join"}, {"peer", id}, {"name", name}, {"h", 480}}));
        QString offer;
        EXPECT_TRUE(waitFor([&] {
            for (QJsonObject const& m : rendezvous.hostMessages("signal"))
                if (m.value("peer").toString() == id && m.value("data").toObject().value("type").toString() == "offer")
                    offer = m.value("data").toObject().value("sdp").toString();
            return !offer.isEmpty();
        }, 20000)) << "no offer for " << id.toStdString();
        f.process.send({{"t", "offer"}, {"sdp", offer}});
        QJsonObject const answer = takeLive(f.process, "answer", 60000);
        EXPECT_FALSE(answer.isEmpty()) << "no answer:\n" << f.process.errors();
        EXPECT_TRUE(rendezvous.sendToHost({{"type", "signal"},
                                           {"peer", id},
                                           {"data", QJsonObject {{"type", "answer"}, {"sdp", answer.value("sdp")}}}}));
        DasminLinkInspector inspector(link);
        EXPECT_TRUE(waitFor([&] {
            auto const peer = inspector.peer(id);
            return peer && peer->status == "watching";
        }, 20000)) << id.toStdString() << " not watching:\n" << f.process.errors();
        for (char const* label : {"control", "input"})
            EXPECT_FALSE(takeLive(f.process, [label](QJsonObject const& e) {
                return e.value("t").toString() == "dc-open" && e.value("label").toString() == label;
            }, 20000).isEmpty()) << label << ": " << f.process.errors();
        EXPECT_FALSE(takeLive(f.process, channelText("control", "caps"), 20000).isEmpty()) << f.process.errors();
    }

    // What the friend page sends on a channel.
    static void send(Friend& f, char const* label, QJsonObject const& message)
    {
        f.process.send({{"t", "send-text"},
                        {"label", label},
                        {"v", QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))}});
    }
    static void pad(Friend& f, int bits, double lx, double ly = 0.0)
    {
        send(f, "input", {{"type", "pad"}, {"b", bits}, {"a", QJsonArray {lx, ly, 0.0, 0.0}}});
    }
    // The next "role" the friend is told.
    static QJsonObject role(Friend& f)
    {
        return textBody(takeLive(f.process, channelText("control", "role"), 10000));
    }

    // The keys pressed together, then let go, through the platform's XTest
    // injector into the focused game.
    void chord(std::vector<Key> const& keys)
    {
        if (!input) {
            injector = rig->registry->make_input("sendinput");
            input = injector ? injector->keyboard_mouse() : nullptr;
        }
        ASSERT_NE(input, nullptr);
        for (Key k : keys)
            input->key(k, true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            input->key(*it, false);
    }

    QVariant friendValue(QString const& id, QString const& key) const
    {
        for (QVariant const& row : link->friends())
            if (row.toMap().value("peer").toString() == id)
                return row.toMap().value(key);
        return {};
    }

    korvel::test::NetBed& bed = service.bed;
    korvel::test::TestRendezvous& rendezvous = service.rendezvous;
    std::vector<std::unique_ptr<Friend>> friends;
    DasminLink* link = nullptr;
    std::unique_ptr<korvel::VirtualInput> injector;
    std::unique_ptr<korvel::KeyboardMouse> input;
};

} // namespace

// The holder's pad reaches the session bridge and moves the controller
// card's left stick on the game; a co-holder's buttons and stick merge in;
// the holder's "control" channel closed, the pad is idle again at the next
// poll while the friend keeps the controller.
TEST_F(LinkHandoverOnGame, HoldersPadsDriveTheSessionAndTheCardUntilTheHoldersControlCloses)
{
    Friend& holder = launch("a1", "Ana");
    Friend& second = launch("a2", "Bo");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(startLink({{QStringLiteral("pad_on"), true}}));
    join(holder);
    ASSERT_FALSE(HasFatalFailure() || HasFailure());
    join(second);
    ASSERT_FALSE(HasFatalFailure() || HasFailure());

    // Pads stay fresh while the Link's steady clock stands, so that only
    // the closed channel can make the pad idle below.
    DasminLinkInspector inspector(link);
    inspector.clock().steadyFixedUs = inspector.clock().steadyUs();

    StreamSession* const session = rig->controller->linkSession();
    ASSERT_NE(session, nullptr);
    std::vector<LinkPadState> pushed;
    QObject pushes; // ends the connection before `pushed` goes
    QObject::connect(session, &StreamSession::linkStateChanged, &pushes,
                     [&] { pushed.push_back(session->linkState()); });
    auto const lastPushed = [&] { return pushed.empty() ? LinkPadState() : pushed.back(); };

    QQuickItem* const card = cardBody(rig->overlay(), QStringLiteral("pad"));
    ASSERT_NE(card, nullptr);
    QQuickItem* const leftCap = childItem(childItem(card, "flat"), "cap:left");
    QQuickItem* const rightCap = childItem(childItem(card, "flat"), "cap:right");
    ASSERT_TRUE(leftCap && rightCap);
    double const full = card->property("overlayOpacity").toDouble();
    ASSERT_GT(full, 0.0);
    EXPECT_NEAR(card->opacity(), 0.35 * full, 0.01) << "no controller yet: the card stands dimmed";
    // The flat picture, as the card's own tests of a friend's pad see it.
    QObject* const reader = rig->controller->gamepad();
    ASSERT_NE(reader, nullptr);
    reader->setProperty("view3d", false);
    ASSERT_TRUE(waitFor([&] { return childItem(card, "flat")->isVisible(); }));

    link->giveController("a1");
    EXPECT_EQ(role(holder), (QJsonObject {{"type", "role"}, {"controller", true}})) << holder.process.errors();
    EXPECT_TRUE(session->linkRedirect());

    // At rest first, then the left stick full left: the card follows.
    pad(holder, 0, 0.0);
    ASSERT_TRUE(waitFor([&] { return link->pad().value("active").toBool(); })) << holder.process.errors();
    ASSERT_TRUE(waitFor([&] { return card->property("linkActive").toBool() && card->opacity() == full; }))
        << card->opacity() << " of " << full;
    QRectF const frame = rig->cardRect(QStringLiteral("pad"));
    ASSERT_FALSE(frame.isEmpty());
    QImage const rest = rig->overlay()->grabWindow().copy(frame.toAlignedRect());
    EXPECT_EQ(leftCap->x(), 0.0);

    pad(holder, 0, -1.0);
    ASSERT_TRUE(waitFor([&] { return session->linkState().lx == -32767; })) << session->linkState().lx;
    EXPECT_TRUE(sameState(lastPushed(), session->linkState())) << "linkStateChanged carries the merged state";
    ASSERT_TRUE(waitFor([&] { return leftCap->x() < 0; }));
    // The card's own rule for a friend's stick: the axis times the largest
    // offset (15 of 1138 units of the card's width).
    double const fullOffset = 15.0 * card->width() / 1138.0;
    EXPECT_NEAR(leftCap->x(), -fullOffset, 0.01);
    EXPECT_NEAR(leftCap->y(), 0.0, 0.01);
    EXPECT_EQ(rightCap->x(), 0.0);
    QImage const moved = rig->overlay()->grabWindow().copy(frame.toAlignedRect());
    saveShot(rest, QStringLiteral("linkhandover-pad-rest"));
    saveShot(moved, QStringLiteral("linkhandover-pad-left"));
    // On the screen only the left stick moved, to the left: every changed
    // pixel lies in the card's left half, and the black of the left well
    // (its ring and the cap) leans left by most of the cap's offset.
    ASSERT_EQ(rest.size(), moved.size());
    QRect changed;
    for (int y = 0; y < rest.height(); ++y)
        for (int x = 0; x < rest.width(); ++x)
            if (!colourNear(rest.pixel(x, y), moved.pixel(x, y), 24))
                changed |= QRect(x, y, 1, 1);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_LT(changed.right(), rest.width() / 2) << changed.x() << "," << changed.y() << " " << changed.width()
                                                 << "x" << changed.height() << " of " << rest.width();
    double const unit = card->width() / 1138.0;
    QPointF const well = card->mapToScene(QPointF(382.9 * unit, 396.5 * unit)) - frame.topLeft();
    QRect const wellBox = QRectF(well - QPointF(85 * unit, 85 * unit), QSizeF(170 * unit, 170 * unit)).toAlignedRect();
    double const restX = darkMeanX(rest, wellBox);
    double const movedX = darkMeanX(moved, wellBox);
    ASSERT_GT(restX, 0.0);
    EXPECT_LT(movedX - restX, -0.4 * fullOffset) << restX << " -> " << movedX;
    EXPECT_NEAR(restX, well.x(), 1.0) << "at rest the black sits round the well's centre";

    pad(holder, 0x1, -1.0);
    ASSERT_TRUE(waitFor([&] { return session->linkState().buttons == 1u; })) << session->linkState().buttons;

    // The co-holder's buttons add up, its smaller stick loses on x and
    // wins on y.
    inspector.addCoHolder("a2");
    EXPECT_EQ(role(second), (QJsonObject {{"type", "role"}, {"controller", true}})) << second.process.errors();
    pad(second, 0x4, 0.5, 0.5);
    ASSERT_TRUE(waitFor([&] { return session->linkState().buttons == 5u; })) << second.process.errors();
    EXPECT_EQ(session->linkState().lx, -32767);
    EXPECT_EQ(session->linkState().ly, 16384);
    EXPECT_TRUE(sameState(lastPushed(), session->linkState()));
    EXPECT_EQ(link->pad().value("buttons").toUInt(), 5u);
    ASSERT_TRUE(waitFor([&] { return leftCap->y() > 0; }));
    EXPECT_NEAR(leftCap->y(), 16384 / 32767.0 * fullOffset, 0.01);
    saveShot(rig->overlay()->grabWindow().copy(frame.toAlignedRect()), QStringLiteral("linkhandover-pad-merged"));

    // The holder's page closes its "control" channel: the next poll pushes
    // the idle pad; the friend still holds the controller.
    holder.process.send({{"t", "close-channel"}, {"label", "control"}});
    ASSERT_FALSE(takeLive(holder.process, "ok", 10000).isEmpty()) << holder.process.errors();
    ASSERT_TRUE(waitFor([&] { return inspector.lastPadUs() == 0; })) << "the host saw no close";
    ASSERT_TRUE(waitFor([&] { return sameState(session->linkState(), LinkPadState()); }))
        << session->linkState().buttons;
    EXPECT_TRUE(sameState(lastPushed(), LinkPadState()));
    EXPECT_TRUE(link->pad().isEmpty());
    EXPECT_TRUE(inspector.pads().empty());
    EXPECT_EQ(link->controllerPeer(), "a1");
    EXPECT_EQ(inspector.coHolders(), (std::set<QString> {"a2"}));
    EXPECT_TRUE(session->linkRedirect());
    ASSERT_TRUE(waitFor([&] { return leftCap->x() == 0.0 && leftCap->y() == 0.0; }));
    inspector.clock().steadyFixedUs = 0;
}

// Ctrl+Shift+G through XTest hands the controller to the friend who asked,
// Ctrl+Shift+U takes it back; the phone's state follows. A starred friend
// who asks has it at once, with the tray balloon.
TEST_F(LinkHandoverOnGame, HotkeysGiveToTheAskerAndTakeBackAndAStarredRequestShowsInTheTray)
{
    Friend& ana = launch("a1", "Ana");
    Friend& bo = launch("b2", "Bo");
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(startLink());
    rig->app()->setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
    join(ana);
    ASSERT_FALSE(HasFatalFailure() || HasFailure());
    join(bo);
    ASSERT_FALSE(HasFatalFailure() || HasFailure());

    send(bo, "control", {{"type", "want-controller"}, {"on", true}});
    ASSERT_TRUE(waitFor([&] { return friendValue("b2", "wantsController").toBool(); })) << bo.process.errors();
    EXPECT_FALSE(friendValue("a1", "wantsController").toBool());
    EXPECT_TRUE(waitFor([] { return korvel::test::balloonTexts().contains("Bo wants the controller"); }))
        << korvel::test::balloonTexts().join('|').toStdString();

    ASSERT_NO_FATAL_FAILURE(chord({Key::Ctrl, Key::Shift, Key::G}));
    ASSERT_TRUE(waitFor([&] { return link->controllerPeer() == "b2"; })) << "Ctrl+Shift+G";
    EXPECT_EQ(role(bo), (QJsonObject {{"type", "role"}, {"controller", true}})) << bo.process.errors();
    EXPECT_FALSE(friendValue("b2", "wantsController").toBool());
    // The phone's state reads the hand-over through the Link's Deck side.
    QJsonObject const deckLink = rig->controller->deckState().value("link").toObject();
    EXPECT_EQ(deckLink.value("controller").toString(), "b2");

    ASSERT_NO_FATAL_FAILURE(chord({Key::Ctrl, Key::Shift, Key::U}));
    ASSERT_TRUE(waitFor([&] { return link->controllerPeer().isEmpty(); })) << "Ctrl+Shift+U";
    EXPECT_EQ(role(bo), (QJsonObject {{"type", "role"}, {"controller", false}})) << bo.process.errors();
    EXPECT_EQ(rig->controller->deckState().value("link").toObject().value("controller").toString(), "");

    // Nobody asks now: Ctrl+Shift+G gives nothing. Ctrl+Shift+H pressed
    // after it hides the cards once the G before it was handled.
    bool const cards = rig->app()->overlayEnabled();
    ASSERT_NO_FATAL_FAILURE(chord({Key::Ctrl, Key::Shift, Key::G}));
    ASSERT_NO_FATAL_FAILURE(chord({Key::Ctrl, Key::Shift, Key::H}));
    ASSERT_TRUE(waitFor([&] { return rig->app()->overlayEnabled() != cards; })) << "Ctrl+Shift+H";
    EXPECT_TRUE(link->controllerPeer().isEmpty());
    ASSERT_NO_FATAL_FAILURE(chord({Key::Ctrl, Key::Shift, Key::H}));
    ASSERT_TRUE(waitFor([&] { return rig->app()->overlayEnabled() == cards; }));

    // Ana identifies, is starred and asks: she has it at once.
    send(ana, "control", {{"type", "ident"}, {"id", "friend-ana-identity"}});
    ASSERT_TRUE(waitFor([&] { return friendValue("a1", "canStar").toBool(); })) << ana.process.errors();
    link->setStarred("a1", true);
    EXPECT_EQ(textBody(takeLive(ana.process, channelText("control", "star"), 10000)),
              (QJsonObject {{"type", "star"}, {"on", true}}));
    send(ana, "control", {{"type", "want-controller"}, {"on", true}});
    ASSERT_TRUE(waitFor([&] { return link->controllerPeer() == "a1"; })) << ana.process.errors();
    EXPECT_EQ(role(ana), (QJsonObject {{"type", "role"}, {"controller", true}})) << ana.process.errors();
    EXPECT_TRUE(waitFor([] { return korvel::test::balloonTexts().contains("⭐ Ana has the controller"); }))
        << korvel::test::balloonTexts().join('|').toStdString();
    saveShot(grabScreen(QRect(0, 0, 1920, 1080)), QStringLiteral("linkhandover-starred-balloon"));
}
