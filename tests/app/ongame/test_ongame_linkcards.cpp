// The Link's cards on a real game with real friends: two aiortc friends and
// one in headless Chromium (with a microphone playing a tone) in the
// friends' network namespace, joined through the test rendezvous. One holds
// the controller, one asks for it, the Chromium friend talks, the DASMIN
// team asks to view and reactions fly. The Link card and the network card
// stand at their default places; the screen is grabbed in the full and the
// collapsed form, and the Output window's copy shows the same.
#include "link_service.h"
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "tree_paths.h"

#include <QJsonDocument>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace ongame;
using korvel::test::PeerProcess;

namespace {

QSize const kGame(1280, 720);
// The Link card's and the network card's default scales.
constexpr double kLinkScale = 0.85;
constexpr double kNetScale = 0.85;

struct Friend {
    QString id;
    QString name;
    bool chromium = false;
    PeerProcess process;
};

// The items a Repeater made, in its order.
QList<QQuickItem*> repeated(QQuickItem* repeater)
{
    QList<QQuickItem*> out;
    if (!repeater)
        return out;
    int const n = repeater->property("count").toInt();
    for (int i = 0; i < n; ++i) {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        if (item)
            out << item;
    }
    return out;
}

QQuickItem* visibleChild(QQuickItem* in, QString const& name)
{
    QQuickItem* const item = childItem(in, name);
    return item && item->isVisible() ? item : nullptr;
}

QString text(QQuickItem* in, QString const& name)
{
    QQuickItem* const item = childItem(in, name);
    return item ? item->property("text").toString() : QStringLiteral("<none>");
}

// The collapse button's glyph.
QString buttonGlyph(QQuickItem* card)
{
    QQuickItem* const button = childItem(card, QStringLiteral("collapseButton"));
    if (!button)
        return QStringLiteral("<none>");
    for (QQuickItem* child : button->childItems())
        if (child->property("text").isValid())
            return child->property("text").toString();
    return QStringLiteral("<none>");
}

QRectF sceneRect(QQuickItem* item)
{
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

// A point of an item in its window's pixels (device ratio 1 here).
QPoint inScene(QQuickItem* item, QPointF local)
{
    return item->mapToScene(local).toPoint();
}

// The nearest colour to `wanted` in the 3 x 3 pixels around `at`.
QRgb nearest(QImage const& image, QPoint at, QRgb wanted)
{
    QRgb best = image.pixel(at);
    int bestD = 1 << 30;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            QPoint const p = at + QPoint(dx, dy);
            if (!image.rect().contains(p))
                continue;
            QRgb const c = image.pixel(p);
            int const d = std::abs(qRed(c) - qRed(wanted)) + std::abs(qGreen(c) - qGreen(wanted))
                + std::abs(qBlue(c) - qBlue(wanted));
            if (d < bestD) {
                bestD = d;
                best = c;
            }
        }
    return best;
}

// Whether a sprite of `kind` (any when empty) of a reactions layer is past
// `t` in its flight.
bool spriteFlying(QQuickItem* layer, QString const& kind, double t = 0.3)
{
    for (QQuickItem* child : layer->childItems())
        if (child->objectName() == "sprite" && (kind.isEmpty() || child->property("kind").toString() == kind)
            && child->property("t").toDouble() > t)
            return true;
    return false;
}

std::string hex(QRgb c)
{
    return QColor(c).name().toStdString();
}

class LinkCardsOnGame : public LinkServiceTest {
protected:
    void TearDown() override
    {
        // They end side by side.
        for (auto& f : friends)
            f->process.endInput();
        for (auto& f : friends)
            f->process.stop();
        LinkServiceTest::TearDown();
    }

    // The friend's process starts; it comes up beside the program's own
    // start and joins later.
    void launch(Friend& f)
    {
        std::string error;
        std::vector<std::string> argv = f.chromium
            ? std::vector<std::string> {"/usr/bin/python3", korveltest::treePath(KORVEL_LINK_TEST_DIR "/friends/chromium_friend.py"), "660"}
            : std::vector<std::string> {"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/aiortc_peer.py")};
        ASSERT_TRUE(f.process.start(bed.inPeer(argv), &error)) << error;
    }

    // The launched friend, once ready, joins under its name, answers the
    // offer and watches with its "control" channel open.
    void join(Friend& f)
    {
        ASSERT_FALSE(takeLive(f.process, "ready", 60000).isEmpty()) << f.process.errors();
        ASSERT_TRUE(rendezvous.sendToHost({{"type", "join"}, {"peer", f.id}, {"name", f.name}, {"h", 480}}));
        QString offer;
        ASSERT_TRUE(waitFor([&] {
            for (QJsonObject const& m : rendezvous.hostMessages("signal"))
                if (m.value("peer").toString() == f.id && m.value("data").toObject().value("type").toString() == "offer")
                    offer = m.value("data").toObject().value("sdp").toString();
            return !offer.isEmpty();
        }, 20000)) << "no offer for " << f.id.toStdString();
        f.process.send({{"t", "offer"}, {"sdp", offer}});
        QJsonObject const answer = takeLive(f.process, "answer", 60000);
        ASSERT_FALSE(answer.isEmpty()) << "no answer:\n" << f.process.errors();
        ASSERT_TRUE(rendezvous.sendToHost({{"type", "signal"},
                                           {"peer", f.id},
                                           {"data", QJsonObject {{"type", "answer"}, {"sdp", answer.value("sdp")}}}}));
        DasminLinkInspector inspector(link);
        ASSERT_TRUE(waitFor([&] {
            auto const peer = inspector.peer(f.id);
            return peer && peer->status == "watching";
        }, 20000)) << f.id.toStdString() << " not watching:\n" << f.process.errors();
        ASSERT_FALSE(takeLive(f.process, [](QJsonObject const& e) {
            return e.value("t").toString() == "dc-open" && e.value("label").toString() == "control";
        }, 20000).isEmpty()) << f.process.errors();
    }

    // What the friend page sends on "control".
    void control(Friend& f, QJsonObject const& message)
    {
        f.process.send({{"t", "send-text"},
                        {"label", "control"},
                        {"v", QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))}});
    }

    QQuickItem* linkCard() const { return cardBody(rig->overlay(), QStringLiteral("link")); }
    QQuickItem* netCard() const { return cardBody(rig->overlay(), QStringLiteral("net")); }
    QQuickItem* rowOf(QQuickItem* card, QString const& peer) const
    {
        for (QQuickItem* row : repeated(childItem(card, QStringLiteral("friendRows"))))
            if (row->property("peer").toString() == peer)
                return row;
        return nullptr;
    }
    QQuickItem* reactionsLayer() const
    {
        QQuickWindow* const w = rig->windowNamed("reactions");
        return w ? w->findChild<QQuickItem*>(QStringLiteral("reactionsLayer")) : nullptr;
    }

    // Where a card must stand by its default position (fractions of the
    // room left in the set at the margin) and its design size.
    static QRectF placed(QSizeF design, double scale, double fx, double fy, QSizeF set)
    {
        double const base = std::max(0.5, set.height() / 720.0);
        double const s = base * scale;
        double const w = std::round(design.width() * s);
        double const h = std::round(design.height() * s);
        double const margin = std::round(16 * base);
        return QRectF(std::round(margin + fx * std::max(0.0, set.width() - w - 2 * margin)),
                      std::round(margin + fy * std::max(0.0, set.height() - h - 2 * margin)), w, h);
    }

    // The texts and states of a Link card with the three friends as this
    // test sets them up, in the full form.
    void expectFullCard(QQuickItem* card, char const* where)
    {
        SCOPED_TRACE(where);
        EXPECT_FALSE(card->property("mini").toBool());
        EXPECT_EQ(text(card, "roomStatus"), "3 watching");
        QStringList names;
        for (QQuickItem* row : repeated(childItem(card, QStringLiteral("friendRows"))))
            names << text(row, "name");
        EXPECT_EQ(names, (QStringList {"Ana", "Bo", "Cy"}));
        QQuickItem* const holder = rowOf(card, "a1");
        QQuickItem* const asker = rowOf(card, "b2");
        QQuickItem* const talker = rowOf(card, "c3");
        ASSERT_TRUE(holder && asker && talker);
        // The holder: 38 high, highlighted, the pad badge, "Playing".
        EXPECT_EQ(holder->height(), 38.0);
        EXPECT_TRUE(visibleChild(holder, "holderHighlight"));
        EXPECT_TRUE(visibleChild(holder, "holderBadge"));
        EXPECT_TRUE(visibleChild(holder, "takeBackPill"));
        EXPECT_EQ(text(holder, "chipText"), "Playing");
        EXPECT_EQ(childItem(holder, "name")->property("color").value<QColor>(), QColor("#aff5b4"));
        // The asker: the amber chip.
        EXPECT_EQ(asker->height(), 26.0);
        EXPECT_EQ(text(asker, "chipText"), "Wants to play");
        EXPECT_EQ(childItem(asker, "chipText")->property("color").value<QColor>(), QColor("#ffc857"));
        EXPECT_FALSE(visibleChild(asker, "holderBadge"));
        // The talker: wave instead of the chip, blue name, the glow.
        EXPECT_EQ(talker->height(), 26.0);
        EXPECT_TRUE(visibleChild(talker, "wave"));
        EXPECT_FALSE(visibleChild(talker, "statusChip"));
        EXPECT_EQ(childItem(talker, "name")->property("color").value<QColor>(), QColor("#5cc8ff"));
        EXPECT_TRUE(visibleChild(talker, "micToggle"));
        EXPECT_TRUE(visibleChild(talker, "ring"));
        EXPECT_EQ(childItem(talker, "tile")->property("border").value<QObject*>()->property("color").value<QColor>(),
                  QColor("#00a7ff"));
        // The bands: the request names the asker over "Hand over", the view
        // request stands; no take-back hint while someone asks.
        EXPECT_TRUE(visibleChild(card, "requestBand"));
        EXPECT_EQ(text(card, "requestText"), "Bo wants the controller");
        EXPECT_EQ(text(card, "giveLabel"), "Hand over · Ctrl+Shift+G");
        EXPECT_TRUE(visibleChild(card, "viewBand"));
        EXPECT_EQ(text(card, "viewText"), "DASMIN team asks to watch this stream");
        EXPECT_FALSE(visibleChild(card, "takeBackHint"));
        EXPECT_FALSE(visibleChild(card, "inviteHint"));
        EXPECT_EQ(card->implicitWidth(), 400.0);
        EXPECT_EQ(buttonGlyph(card), "\u2013");
    }

    void expectMiniCard(QQuickItem* card, char const* where)
    {
        SCOPED_TRACE(where);
        EXPECT_TRUE(card->property("mini").toBool());
        EXPECT_EQ(repeated(childItem(card, QStringLiteral("friendRows"))).size(), 0);
        EXPECT_EQ(card->implicitWidth(), childItem(card, "header")->implicitWidth() + 24);
        EXPECT_LT(card->implicitWidth(), 400.0);
        EXPECT_EQ(buttonGlyph(card), "+");
        EXPECT_TRUE(visibleChild(card, "requestBand"));
        EXPECT_TRUE(visibleChild(card, "viewBand"));
        EXPECT_FALSE(visibleChild(card, "takeBackHint"));
        // The bands break into more lines at the header's width, and the
        // give button's label stays whole inside the button.
        EXPECT_GT(childItem(card, "viewText")->property("lineCount").toInt(), 1);
        EXPECT_GT(childItem(card, "requestText")->property("lineCount").toInt(), 1);
        QQuickItem* const give = childItem(card, "giveButton");
        QQuickItem* const label = childItem(card, "giveLabel");
        EXPECT_EQ(label->property("text").toString(), "Hand over · Ctrl+Shift+G");
        EXPECT_LE(label->property("contentWidth").toDouble(), give->width() - 8)
            << "the label spills out of a button " << give->width() << " wide";
    }

    void expectNetCard(QQuickItem* net, char const* where)
    {
        SCOPED_TRACE(where);
        QStringList names;
        QStringList paths;
        for (QQuickItem* row : repeated(childItem(net, QStringLiteral("peerRows")))) {
            names << text(row, "peerName");
            paths << text(row, "pathChip");
            QString const rtt = text(row, "rttText");
            EXPECT_TRUE(QRegularExpression("^\\d+ ms$").match(rtt).hasMatch()) << rtt.toStdString();
        }
        EXPECT_EQ(names, (QStringList {"Ana", "Bo", "Cy"}));
        EXPECT_EQ(paths, (QStringList {"LAN", "LAN", "LAN"}));
        EXPECT_TRUE(text(net, "info").startsWith("3 friend(s) · ")) << text(net, "info").toStdString();
        EXPECT_EQ(net->property("hist").toList().size(), 60);
        EXPECT_EQ(net->implicitWidth(), 330.0);
    }

    korvel::test::NetBed& bed = service.bed;
    korvel::test::TestRendezvous& rendezvous = service.rendezvous;
    std::vector<std::unique_ptr<Friend>> friends;
    DasminLink* link = nullptr;
};

} // namespace

TEST_F(LinkCardsOnGame, HolderAskerTalkerViewRequestAndReactionsInBothFormsAndTheOutputCopy)
{
    for (auto [id, name, chromium] : {std::tuple {"a1", "Ana", false}, std::tuple {"b2", "Bo", false},
                                      std::tuple {"c3", "Cy", true}}) {
        friends.push_back(std::make_unique<Friend>());
        friends.back()->id = id;
        friends.back()->name = name;
        friends.back()->chromium = chromium;
        ASSERT_NO_FATAL_FAILURE(launch(*friends.back()));
    }
    ASSERT_TRUE(rig->start(kGame, {{QStringLiteral("net_on"), true}}));
    link = rig->controller->friendsLink();
    ASSERT_NE(link, nullptr);
    QQuickItem* const card = linkCard();
    QQuickItem* const net = netCard();
    ASSERT_TRUE(card && net);
    EXPECT_TRUE(rig->cardRect("link").isEmpty()) << "the Link card before the Link starts";
    EXPECT_TRUE(rig->cardRect("net").isEmpty());

    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();
    ASSERT_TRUE(waitFor([&] { return text(card, "roomStatus") == "Waiting for friends"; }));

    for (auto& f : friends) {
        join(*f);
        ASSERT_FALSE(HasFatalFailure());
    }
    Friend& asker = *friends[1];
    Friend& talker = *friends[2];

    // Ana holds the controller, Bo asks, Cy's microphone is on and heard,
    // the team asks to view.
    link->giveController(QStringLiteral("a1"));
    ASSERT_TRUE(waitFor([&] { return link->controllerPeer() == "a1"; }, 20000));
    control(asker, {{"type", "want-controller"}, {"on", true}});
    control(talker, {{"type", "mic"}, {"on", true}});
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "view-request"}, {"req", "v1"}, {"ttl", 120}}));
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* const c3 = rowOf(card, "c3");
        return link->viewRequest() && card->property("requester").toMap().value("peer") == "b2" && c3
            && c3->property("speaking").toBool() && visibleChild(c3, "wave");
    }, 30000)) << "requester " << card->property("requester").toMap().value("peer").toString().toStdString()
               << ", view request " << link->viewRequest();

    // A minute of statistics: the Link's ticks by hand, a second apart on
    // its clock, the card's height the same on every one.
    DasminLinkInspector inspector(link);
    // Every friend's round trip measured by the connection.
    ASSERT_TRUE(waitFor([&] {
        QVariantList const peers = net->property("peers").toList();
        if (peers.size() != 3)
            return false;
        for (QVariant const& p : peers)
            if (p.toMap().value("rtt").toInt() < 0)
                return false;
        return true;
    }, 30000)) << QJsonDocument::fromVariant(net->property("peers")).toJson().toStdString();
    qsizetype const before = net->property("hist").toList().size();
    ASSERT_LT(before, 60);
    // A second that skipped a picture or had a friend ask for a keyframe (a
    // busy machine) brings up the trouble chips, held in a row of their own
    // for 20 s: the card grows by that row alone.
    auto const troubleRows = [&] {
        return net->property("showSkip").toBool() || net->property("showKf").toBool() ? 1 : 0;
    };
    // The card's height as its next picture lays it out: its rows and
    // columns place their items at their polish, not at each change.
    auto const laidOut = [&] {
        std::function<void(QQuickItem*)> polish = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems())
                polish(child);
            item->ensurePolished();
        };
        polish(net);
        return net->implicitHeight();
    };
    double const height = laidOut();
    int const troubleBefore = troubleRows();
    auto const expectedHeight = [&] { return height + (troubleRows() - troubleBefore) * (22 + 8); };
    auto const trouble = [&] {
        QVariantMap const figures = net->property("net").toMap();
        return "skipped " + std::to_string(figures.value("skipped").toInt()) + ", keyframes "
            + std::to_string(figures.value("keyframes").toInt());
    };
    for (int tick = 1; tick <= 60; ++tick) {
        inspector.clock().steadyShiftMs += 1000;
        inspector.updateNet();
        ASSERT_GE(net->property("hist").toList().size(), std::min<qsizetype>(60, before + tick)) << "tick " << tick;
        EXPECT_EQ(laidOut(), expectedHeight()) << "tick " << tick << ", " << trouble();
    }
    EXPECT_EQ(net->property("hist").toList().size(), 60);
    // The Link's own next tick, a second later: the figures of a real
    // second on top of the minute.
    QSignalSpy netTicks(link, &DasminLink::netChanged);
    ASSERT_TRUE(waitFor([&] { return netTicks.count() > 0 && net->property("kbps").toInt() > 0; }, 10000));
    EXPECT_EQ(net->property("hist").toList().size(), 60);
    EXPECT_EQ(laidOut(), expectedHeight()) << trouble();
    EXPECT_TRUE(text(net, "peak").startsWith("peak ")) << text(net, "peak").toStdString();

    // The cards at their default places: the Link card top centre, the
    // network card on the right at 0.72.
    movePointer(QPoint(1910, 1070));
    QSizeF const set(kGame);
    QRectF const linkAt = placed(QSizeF(400, card->implicitHeight()), kLinkScale, 0.5, 0.0, set);
    QRectF const netAt = placed(QSizeF(330, net->implicitHeight()), kNetScale, 1.0, 0.72, set);
    ASSERT_TRUE(waitFor([&] { return rig->cardRect("link") == linkAt && rig->cardRect("net") == netAt; }))
        << "link " << rig->cardRect("link").x() << "," << rig->cardRect("link").y() << " "
        << rig->cardRect("link").width() << "x" << rig->cardRect("link").height() << " for " << linkAt.x() << ","
        << linkAt.y() << " " << linkAt.width() << "x" << linkAt.height() << "; net " << rig->cardRect("net").x()
        << "," << rig->cardRect("net").y() << " " << rig->cardRect("net").width() << "x"
        << rig->cardRect("net").height() << " for " << netAt.x() << "," << netAt.y() << " " << netAt.width() << "x"
        << netAt.height();
    EXPECT_EQ(linkAt.width(), 340.0);
    EXPECT_EQ(netAt.width(), 281.0);
    expectFullCard(card, "on the game");
    expectNetCard(net, "on the game");
    // The border turns amber while someone asks (over 200 ms).
    QObject* const border = childItem(card, "panel")->property("border").value<QObject*>();
    EXPECT_TRUE(waitFor([&] { return border->property("color").value<QColor>() == QColor::fromRgbF(1, 0.78, 0.34, 0.55); }))
        << border->property("color").value<QColor>().name(QColor::HexArgb).toStdString();

    // Reactions in flight: seven hearts from Bo.
    QQuickItem* const layer = reactionsLayer();
    ASSERT_NE(layer, nullptr);
    control(asker, {{"type", "react"}, {"kind", "heart"}, {"n", 7}});
    ASSERT_TRUE(waitFor([&] { return layer->property("live").toInt() == 7; }, 10000));
    EXPECT_EQ(layer->property("burstTotal").toInt(), 7);
    EXPECT_EQ(text(layer, "badgeCount"), "7");
    QQuickItem* const bo = rowOf(card, "b2");
    ASSERT_NE(bo, nullptr);
    EXPECT_TRUE(waitFor([&] { return childItem(bo, "popup") != nullptr; })) << "no pop-up on Bo's avatar";
    // The sprites as the reactions window draws them while they fly (some
    // 2.5 s from the burst): the red heart at the centre of a fully opaque
    // one.
    QQuickWindow* const reactions = rig->windowNamed("reactions");
    QImage flying;
    int red = 0;
    EXPECT_TRUE(waitFor([&] {
        flying = reactions->grabWindow();
        red = 0;
        for (QQuickItem* child : layer->childItems()) {
            double const t = child->property("t").toDouble();
            if (child->objectName() != "sprite" || t < 0.12 || t > 0.6)
                continue;
            QPoint const centre = inScene(child, {child->width() / 2, child->height() / 2});
            QRgb const c = flying.pixel(centre);
            red += qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 110 ? 1 : 0;
        }
        return red > 0;
    }, 10000)) << "no heart drawn in red";
    saveShot(flying, QStringLiteral("ongame-linkcards-reactions"));

    // On the screen as the player sees it, once the badge shows there.
    QRect const client = windowArea(rig->game.window());
    QQuickItem* const badge = childItem(layer, "badge");
    ASSERT_NE(badge, nullptr);
    QRect const reactionsArea = windowArea(rig->windowNamed("reactions")->winId());
    QPoint const inBadge = reactionsArea.topLeft() + inScene(badge, {6, 15}) - client.topLeft();
    QImage screen;
    ASSERT_TRUE(waitForScreenColour(client, inBadge, blend(qRgb(8, 12, 18), 184, gridColour(inBadge, kGame)), 12,
                                    &screen))
        << hex(screen.pixel(inBadge));
    saveShot(screen, QStringLiteral("ongame-linkcards-full"));
    saveShot(screen.copy(rig->cardRect("link").toRect().adjusted(-4, -4, 4, 4)),
             QStringLiteral("ongame-linkcards-full-link"));
    saveShot(screen.copy(rig->cardRect("net").toRect().adjusted(-4, -4, 4, 4)),
             QStringLiteral("ongame-linkcards-full-net"));

    // Solid colours the Parts give: the green status dot, the holder's
    // "Playing" chip, the amber give button; the network card's head of the
    // graph in ice.
    QPoint const dot = inScene(childItem(card, "dotCore"), {4, 4});
    EXPECT_TRUE(colourNear(screen.pixel(dot), qRgb(0x3f, 0xb9, 0x50), 16)) << hex(screen.pixel(dot));
    QQuickItem* const chip = childItem(rowOf(card, "a1"), "statusChip");
    QPoint const inChip = inScene(chip, {3, chip->height() / 2});
    EXPECT_TRUE(colourNear(screen.pixel(inChip), qRgb(0x3f, 0xb9, 0x50), 16)) << hex(screen.pixel(inChip));
    QQuickItem* const give = childItem(card, "giveButton");
    QPoint const inGive = inScene(give, {5, give->height() / 2});
    EXPECT_TRUE(colourNear(screen.pixel(inGive), qRgb(0xff, 0xc8, 0x57), 16)) << hex(screen.pixel(inGive));
    QQuickItem* const tile = childItem(rowOf(card, "c3"), "tile");
    QPoint const tileEdge = inScene(tile, {0.8, tile->height() / 2});
    EXPECT_TRUE(colourNear(nearest(screen, tileEdge, qRgb(0x00, 0xa7, 0xff)), qRgb(0x00, 0xa7, 0xff), 48))
        << "the talker's blue border " << hex(nearest(screen, tileEdge, qRgb(0x00, 0xa7, 0xff)));

    // Collapsed from its button, clicked on the game: every copy follows.
    QQuickItem* const collapse = childItem(card, "collapseButton");
    EXPECT_EQ(rig->clickAt(collapse->mapToScene(QPointF(10, 10))), Rig::Target::Overlay);
    ASSERT_TRUE(waitFor([&] { return card->property("mini").toBool(); }));
    QRectF const miniAt = placed(QSizeF(card->implicitWidth(), card->implicitHeight()), kLinkScale, 0.5, 0.0, set);
    ASSERT_TRUE(waitFor([&] { return rig->cardRect("link") == miniAt; }));
    expectMiniCard(card, "on the game");
    control(asker, {{"type", "react"}, {"kind", "flower"}, {"n", 3}});
    // The screen once it shows the collapsed card (the game again where the
    // full card stood) and the blossoms in the reactions' corner.
    QPoint const wasCard(int(linkAt.right()) - 20, int(linkAt.top()) + 100);
    QRect const corner = reactionsArea.translated(-client.topLeft());
    auto blossoms = [&](QImage const& image) {
        int n = 0;
        for (int y = corner.top(); y <= corner.bottom(); y += 2)
            for (int x = corner.left(); x <= corner.right(); x += 2)
                n += image.rect().contains(x, y) && colourNear(image.pixel(x, y), qRgb(0xf4, 0xab, 0xba), 24) ? 1 : 0;
        return n;
    };
    QImage mini;
    ASSERT_TRUE(waitFor([&] {
        mini = grabScreen(client);
        return colourNear(mini.pixel(wasCard), gridColour(wasCard, kGame), 12) && blossoms(mini) > 10;
    })) << hex(mini.pixel(wasCard)) << ", blossom pixels " << blossoms(mini)
        << (saveShot(mini, QStringLiteral("ongame-linkcards-mini-missing")), "");
    saveShot(mini, QStringLiteral("ongame-linkcards-mini"));
    saveShot(mini.copy(rig->cardRect("link").toRect().adjusted(-4, -4, 4, 4)),
             QStringLiteral("ongame-linkcards-mini-link"));
    QPoint const miniDot = inScene(childItem(card, "dotCore"), {4, 4});
    EXPECT_TRUE(colourNear(mini.pixel(miniDot), qRgb(0x3f, 0xb9, 0x50), 16)) << hex(mini.pixel(miniDot));

    // The Output window's copy: the same cards in both forms, and the
    // reactions in its own layer.
    rig->controller->openOutput();
    QQuickWindow* const output = qobject_cast<QQuickWindow*>(rig->root->property("output").value<QObject*>());
    ASSERT_NE(output, nullptr);
    QQuickItem* const view = itemOf(output, QStringLiteral("gameView"));
    ASSERT_TRUE(waitFor([&] { return output->isExposed() && view && view->property("fps").toInt() > 0; }));
    QQuickItem* const set2 = itemOf(output, QStringLiteral("outputCards"));
    QQuickItem* const outLink = cardBody(set2, QStringLiteral("link"));
    QQuickItem* const outNet = cardBody(set2, QStringLiteral("net"));
    ASSERT_TRUE(outLink && outNet);
    auto* const outReactions = qobject_cast<QQuickItem*>(
        itemOf(output, QStringLiteral("reactions"))->property("item").value<QObject*>());
    ASSERT_NE(outReactions, nullptr);
    expectMiniCard(outLink, "in the Output window");
    expectNetCard(outNet, "in the Output window");
    // At the game's size the copy stands where the cards stand on the game.
    ASSERT_EQ(output->size(), kGame);
    EXPECT_EQ(sceneRect(cardFrame(set2, "link")), rig->cardRect("link"));
    EXPECT_EQ(sceneRect(cardFrame(set2, "net")), rig->cardRect("net"));
    control(asker, {{"type", "react"}, {"kind", "rock"}, {"n", 4}});
    ASSERT_TRUE(waitFor([&] { return outReactions->property("live").toInt() >= 4; }, 10000));
    ASSERT_TRUE(waitFor([&] { return spriteFlying(outReactions, "rock"); }));
    saveShot(output->grabWindow(), QStringLiteral("output-linkcards-mini"));

    QMetaObject::invokeMethod(outLink, "toggleMini");
    ASSERT_TRUE(waitFor([&] { return !card->property("mini").toBool() && !outLink->property("mini").toBool(); }))
        << "the game's copy does not follow the Output window's";
    expectFullCard(outLink, "in the Output window");
    control(asker, {{"type", "react"}, {"kind", "wai"}, {"n", 2}});
    ASSERT_TRUE(waitFor([&] { return spriteFlying(outReactions, "wai"); }));
    QImage const outShot = output->grabWindow();
    saveShot(outShot, QStringLiteral("output-linkcards-full"));
    EXPECT_EQ(sceneRect(cardFrame(set2, "link")), rig->cardRect("link"));
    // The pictures drawn over the game where the sprites stand.
    int drawn = 0;
    int inFlight = 0;
    for (QQuickItem* child : outReactions->childItems()) {
        double const t = child->property("t").toDouble();
        if (child->objectName() != "sprite" || t < 0.12 || t > 0.6)
            continue;
        ++inFlight;
        QPoint const centre = inScene(child, {child->width() / 2, child->height() / 2});
        drawn += colourNear(outShot.pixel(centre), gridColour(centre, kGame), 40) ? 0 : 1;
    }
    EXPECT_GT(inFlight, 0);
    EXPECT_EQ(drawn, inFlight) << "sprites not drawn in the Output window";
    EXPECT_GT(outReactions->property("burstTotal").toInt(), 0);
    QPoint const outDot = inScene(childItem(outLink, "dotCore"), {4, 4});
    EXPECT_TRUE(colourNear(outShot.pixel(outDot), qRgb(0x3f, 0xb9, 0x50), 16)) << hex(outShot.pixel(outDot));
}
