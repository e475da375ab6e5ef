// The Link's controller hand-over, merged pad, rumble and friend list on the
// host object alone: friends put into the map with channels that record what
// they are sent, the service's messages read as the Link hands them out, the
// clocks moved by the test. No network.
#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "link/linksession.h"

#include "log_capture.h"
#include "recording_channel.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>

#include <thread>

namespace handover {

using korvel::test::RecordingChannel;
using korvel::test::Sent;

QJsonObject role(bool on)
{
    return {{"type", "role"}, {"controller", on}};
}
QJsonObject controller(QString const& peer)
{
    return {{"type", "controller"}, {"peer", peer}};
}

class LinkHandoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        makeLink();
    }
    void makeLink()
    {
        link = std::make_unique<DasminLink>(nullptr, nullptr, [](DasminRecConfig*, QString*) { return true; });
        link->setSession(&session);
        QObject::connect(link.get(), &DasminLink::toast,
                         [this](QString, QString title, QString) { toasts.push_back(title); });
        inspector().observeSent([this](QJsonObject const& m) {
            if (m.value("type") == "controller")
                service.push_back(m.value("peer").toString());
        });
    }
    DasminLinkInspector inspector() { return DasminLinkInspector(link.get()); }
    std::shared_ptr<DasminLink::Peer> addFriend(QString const& id, QString const& name = "Mew", bool staff = false)
    {
        auto peer = std::make_shared<DasminLink::Peer>();
        peer->id = id;
        peer->name = name;
        peer->staff = staff;
        peer->resume = "token-" + id;
        peer->control = std::make_shared<RecordingChannel>(id, "control", &sent);
        peer->input = std::make_shared<RecordingChannel>(id, "input", &sent);
        inspector().addPeer(peer);
        return peer;
    }
    // The messages of one type, as (friend, message).
    std::vector<std::pair<QString, QJsonObject>> of(QString const& type)
    {
        std::vector<std::pair<QString, QJsonObject>> out;
        for (Sent const& s : sent) {
            if (s.message.value("type") == type)
                out.emplace_back(s.peer, s.message);
        }
        return out;
    }
    void message(QString const& id, QJsonObject const& m) { inspector().peerMessage(id, m); }
    void clear()
    {
        sent.clear();
        service.clear();
        toasts.clear();
    }

    korvel::test::LogCapture log {korvel::test::LogCapture::Options {true, true}};
    StreamSession session;
    std::unique_ptr<DasminLink> link;
    std::vector<Sent> sent;
    std::vector<QString> service;
    std::vector<QString> toasts;
};

TEST_F(LinkHandoverTest, GiveTakeAndShare)
{
    addFriend("a", "Ann");
    addFriend("b", "Bo");
    addFriend("c", "Cy");
    addFriend("x", "Staff", true);
    QSignalSpy changed(link.get(), &DasminLink::changed);
    QSignalSpy redirect(&session, &StreamSession::linkRedirectChanged);

    link->giveController("a");
    EXPECT_EQ(link->controllerPeer(), "a");
    EXPECT_TRUE(session.linkRedirect());
    ASSERT_EQ(of("role").size(), 1u);
    EXPECT_EQ(of("role")[0], std::make_pair(QString("a"), role(true)));
    EXPECT_EQ(service, (std::vector<QString> {"a"}));
    EXPECT_EQ(changed.count(), 1);

    // The holder again, staff and strangers: nothing sent or emitted.
    clear();
    int const n = changed.count();
    for (char const* id : {"a", "x", "nobody", ""})
        link->giveController(id);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(service.empty());
    EXPECT_EQ(changed.count(), n);
    EXPECT_EQ(link->controllerPeer(), "a");

    // To B while A holds: A hears first, the service hears "" then "B", the
    // redirect goes off and on so A's held keys are dropped.
    session.DasminSetLinkRawInput("a", {"KeyW"}, 1, 0, 0, 0);
    redirect.clear();
    link->giveController("b");
    ASSERT_EQ(of("role").size(), 2u);
    EXPECT_EQ(of("role")[0], std::make_pair(QString("a"), role(false)));
    EXPECT_EQ(of("role")[1], std::make_pair(QString("b"), role(true)));
    EXPECT_EQ(service, (std::vector<QString> {"", "b"}));
    EXPECT_EQ(redirect.count(), 2);
    EXPECT_TRUE(session.linkRedirect());
    EXPECT_TRUE(session.takeLinkRawInput().keys.isEmpty());

    // Co-holders C and A; taking from B promotes A (the smaller id), C stays,
    // B hears it and the service follows the new holder.
    inspector().addCoHolder("c");
    inspector().addCoHolder("a");
    inspector().addCoHolder("x");
    inspector().addCoHolder("c");
    EXPECT_EQ(inspector().coHolders(), (std::set<QString> {"a", "c"}));
    EXPECT_EQ(std::count(toasts.begin(), toasts.end(), "⭐ Cy joins the controller"), 1);
    clear();
    link->takeControllerFrom("b");
    EXPECT_EQ(link->controllerPeer(), "a");
    EXPECT_EQ(inspector().coHolders(), (std::set<QString> {"c"}));
    ASSERT_EQ(of("role").size(), 1u);
    EXPECT_EQ(of("role")[0], std::make_pair(QString("b"), role(false)));
    EXPECT_EQ(service, (std::vector<QString> {"a"}));
    EXPECT_TRUE(session.linkRedirect());

    // A co-holder taken out leaves the holder; taking from the only holder
    // is taking the controller back.
    clear();
    link->takeControllerFrom("c");
    EXPECT_EQ(link->controllerPeer(), "a");
    EXPECT_TRUE(service.empty());
    log.clear();
    link->takeControllerFrom("a");
    EXPECT_EQ(link->controllerPeer(), "");
    EXPECT_EQ(service, (std::vector<QString> {""}));
    EXPECT_FALSE(session.linkRedirect());
    EXPECT_EQ(log.lines().filter("controller back from").size(), 1);
    EXPECT_EQ(log.countWith("controller back from a"), 1);

    // "give-back" from a friend holding nothing is ignored; from the holder
    // it is taken back.
    clear();
    message("b", {{"type", "give-back"}});
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(toasts.empty());
    link->giveController("b");
    clear();
    message("b", {{"type", "give-back"}});
    EXPECT_EQ(link->controllerPeer(), "");
    EXPECT_EQ(toasts, (std::vector<QString> {"Bo gave the controller back"}));
    EXPECT_EQ(of("role").size(), 1u);

    // Nobody holding: nothing sent, logged or emitted, yet the pad and the
    // redirect are reset.
    session.DasminSetLinkRedirect(true);
    clear();
    log.clear();
    int const before = changed.count();
    inspector().releaseController(false);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(service.empty());
    EXPECT_EQ(log.countWith("controller"), 0);
    EXPECT_EQ(changed.count(), before);
    EXPECT_FALSE(session.linkRedirect());
}

TEST_F(LinkHandoverTest, RejoinWithinFifteenSeconds)
{
    LinkClock& clock = inspector().clock();
    struct Case {
        char const* name;
        qint64 afterMs;
        bool kicked;
        bool takenMeanwhile;
        bool back;
    };
    for (Case const& c : {Case {"14 s", 14000, false, false, true}, Case {"15 s", 15000, false, false, true},
                          Case {"16 s", 16000, false, false, false}, Case {"kicked", 1000, true, false, false},
                          Case {"taken meanwhile", 1000, false, true, false}}) {
        SCOPED_TRACE(c.name);
        clock.steadyFixedUs = 1'000'000'000;
        addFriend("a", "Ann");
        link->giveController("a");
        clear();
        inspector().removePeer("a", !c.kicked);
        EXPECT_EQ(link->controllerPeer(), "");
        EXPECT_EQ(service, (std::vector<QString> {""}));
        if (c.takenMeanwhile)
            link->takeController();
        clock.steadyFixedUs = 1'000'000'000 + c.afterMs * 1000;
        addFriend("a", "Ann");
        inspector().tryReclaim("a");
        EXPECT_EQ(link->controllerPeer(), c.back ? "a" : "");
        EXPECT_EQ(std::count(toasts.begin(), toasts.end(), "Ann is back with the controller"), c.back ? 1 : 0);
        EXPECT_TRUE(inspector().rejoinIdent().isEmpty()) << "the hold is used up";
        link->takeController();
        inspector().removePeer("a", false);
    }

    // A holder leaving with co-holders: the smallest id holds, no hold.
    addFriend("a");
    addFriend("c");
    addFriend("b");
    link->giveController("a");
    inspector().addCoHolder("c");
    inspector().addCoHolder("b");
    clear();
    inspector().removePeer("a", true);
    EXPECT_EQ(link->controllerPeer(), "b");
    EXPECT_EQ(inspector().coHolders(), (std::set<QString> {"c"}));
    EXPECT_TRUE(inspector().rejoinIdent().isEmpty());
    EXPECT_EQ(service, (std::vector<QString> {"b"}));
    EXPECT_TRUE(of("role").empty());
}

TEST_F(LinkHandoverTest, RequestsOfStarredAndOtherFriends)
{
    auto star = addFriend("s", "Star");
    auto other = addFriend("o", "");
    auto holder = addFriend("h", "Holder");
    auto staff = addFriend("x", "Staff", true);
    star->starred = true;
    staff->starred = true;

    // Starred with nobody holding: holder at once.
    message("s", {{"type", "want-controller"}, {"on", true}});
    EXPECT_EQ(link->controllerPeer(), "s");
    EXPECT_EQ(toasts, (std::vector<QString> {"⭐ Star has the controller"}));
    EXPECT_FALSE(star->wantsController);

    // Starred with another holding: co-holder with its role; a second equal
    // request shows nothing more.
    link->giveController("h");
    clear();
    message("s", {{"type", "want-controller"}, {"on", true}});
    EXPECT_EQ(inspector().coHolders(), (std::set<QString> {"s"}));
    EXPECT_EQ(of("role"), (std::vector<std::pair<QString, QJsonObject>> {{"s", role(true)}}));
    EXPECT_EQ(toasts, (std::vector<QString> {"⭐ Star joins the controller"}));
    // A co-holder asking is only shown.
    message("s", {{"type", "want-controller"}, {"on", true}});
    message("s", {{"type", "want-controller"}, {"on", true}});
    EXPECT_EQ(toasts.back(), "Star wants the controller");
    EXPECT_EQ(toasts.size(), 2u);

    // Not starred: asked, once; staff: nothing.
    clear();
    message("o", {{"type", "want-controller"}, {"on", true}});
    message("o", {{"type", "want-controller"}, {"on", true}});
    message("x", {{"type", "want-controller"}, {"on", true}});
    EXPECT_EQ(toasts, (std::vector<QString> {"A friend wants the controller"}));
    EXPECT_EQ(link->controllerPeer(), "h");
    EXPECT_TRUE(sent.empty());
}

TEST_F(LinkHandoverTest, AStageViewerWhoseSeatCannotStart)
{
    // No recorder: the direct seat's encoder cannot start.
    auto viewer = addFriend("v", "Viewer");
    viewer->stage = true;
    addFriend("h", "Holder");
    std::vector<QString> upgrades;
    inspector().observeSent([&](QJsonObject const& m) {
        if (m.value("type") == "upgrade")
            upgrades.push_back(m.value("peer").toString());
    });
    link->giveController("v");
    link->giveController("h");
    inspector().addCoHolder("v");
    EXPECT_EQ(std::count(toasts.begin(), toasts.end(), "Couldn't hand over the controller"), 2);
    EXPECT_TRUE(upgrades.empty());
    EXPECT_TRUE(viewer->stage);
    EXPECT_EQ(link->stageViewers(), 1);
    EXPECT_EQ(link->controllerPeer(), "h");
    EXPECT_TRUE(inspector().coHolders().empty());
}

LinkPadState padWith(std::function<void(LinkPadState&)> const& change)
{
    LinkPadState s;
    change(s);
    return s;
}

TEST_F(LinkHandoverTest, MergedPad)
{
    addFriend("a");
    addFriend("b");
    link->giveController("a");
    inspector().addCoHolder("b");
    struct Case {
        char const* name;
        LinkPadState a, b;
        std::function<void(LinkPadState const&)> check;
    };
    auto const moving = [](float w) {
        return padWith([w](LinkPadState& s) {
            s.gyroZ = 0.5f;
            s.orientW = w;
        });
    };
    std::vector<Case> const cases {
        {"larger magnitude", padWith([](LinkPadState& s) { s.lx = -20000; }),
         padWith([](LinkPadState& s) { s.lx = 15000; }), [](LinkPadState const& m) { EXPECT_EQ(m.lx, -20000); }},
        {"tie to the smaller id", padWith([](LinkPadState& s) { s.ly = 20000; }),
         padWith([](LinkPadState& s) { s.ly = -20000; }), [](LinkPadState const& m) { EXPECT_EQ(m.ly, 20000); }},
        {"-32768 beats 32767", padWith([](LinkPadState& s) { s.rx = 32767; }),
         padWith([](LinkPadState& s) { s.rx = -32768; }), [](LinkPadState const& m) { EXPECT_EQ(m.rx, -32768); }},
        {"triggers and buttons", padWith([](LinkPadState& s) {
             s.l2 = 200;
             s.r2 = 100;
             s.buttons = 0x1;
         }),
         padWith([](LinkPadState& s) {
             s.l2 = 100;
             s.r2 = 200;
             s.buttons = 0x4;
         }),
         [](LinkPadState const& m) {
             EXPECT_EQ(m.l2, 200);
             EXPECT_EQ(m.r2, 200);
             EXPECT_EQ(m.buttons, 0x5u);
         }},
        {"the moving phone", LinkPadState(), moving(0.25f),
         [](LinkPadState const& m) { EXPECT_EQ(m.orientW, 0.25f); }},
        {"the larger id of two moving", moving(0.5f), moving(0.75f),
         [](LinkPadState const& m) { EXPECT_EQ(m.orientW, 0.75f); }},
        {"no motion", LinkPadState(), LinkPadState(), [](LinkPadState const& m) { EXPECT_EQ(m.orientW, 1.0f); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        inspector().storePad("a", c.a);
        inspector().storePad("b", c.b);
        c.check(session.linkState());
        QVariantMap const pad = link->pad();
        EXPECT_TRUE(pad.value("active").toBool());
        EXPECT_EQ(pad.value("lx").toDouble(), session.linkState().lx / 32767.0);
        EXPECT_EQ(pad.contains("ow"), pad.value("motion").toBool());
    }
    EXPECT_EQ(link->pad().value("motion"), false);

    // Only holders' pads are kept.
    inspector().storePad("nobody", LinkPadState());
    EXPECT_EQ(inspector().pads().size(), 2u);

    // The holder's state gone from the merge: idle pushed, "active" false,
    // no orientation.
    inspector().storePad("b", moving(0.5f));
    EXPECT_TRUE(link->pad().contains("ow"));
    link->takeControllerFrom("b");
    EXPECT_EQ(link->pad().value("active"), true);
    inspector().addCoHolder("b");
    link->takeControllerFrom("b");
    link->giveController("b");
    inspector().addCoHolder("a");
    inspector().storePad("a", padWith([](LinkPadState& s) { s.buttons = 2; }));
    link->takeControllerFrom("a");
    QVariantMap const idle = link->pad();
    EXPECT_EQ(idle.value("active"), false);
    EXPECT_EQ(idle.value("buttons").toUInt(), 0u);
    EXPECT_EQ(idle.value("lx").toDouble(), 0.0);
    EXPECT_EQ(idle.value("motion"), false);
    EXPECT_FALSE(idle.contains("ow"));
    EXPECT_EQ(session.linkState().buttons, 0u);
    EXPECT_EQ(session.linkState().accelY, 1.0f);
    EXPECT_FALSE(inspector().padLive());

    // The controller back with the host: the pad map empties and the idle
    // state goes out once.
    inspector().storePad("b", padWith([](LinkPadState& s) { s.buttons = 8; }));
    QSignalSpy pushed(&session, &StreamSession::linkStateChanged);
    link->takeController();
    EXPECT_EQ(pushed.count(), 1);
    EXPECT_TRUE(link->pad().isEmpty());
    EXPECT_EQ(session.linkState().buttons, 0u);
}

TEST_F(LinkHandoverTest, StalePadsAndSilentHolders)
{
    LinkClock& clock = inspector().clock();
    addFriend("a");
    addFriend("b");
    std::int64_t const t0 = 2'000'000'000;
    clock.steadyFixedUs = t0;
    link->giveController("a");
    inspector().addCoHolder("b");
    inspector().storePad("a", padWith([](LinkPadState& s) { s.buttons = 1; }));
    clock.steadyFixedUs = t0 + 300'000;
    inspector().storePad("b", padWith([](LinkPadState& s) { s.buttons = 4; }));

    // Exactly 500 ms is still fresh; past it A's state goes and B's is merged
    // at once.
    clock.steadyFixedUs = t0 + 500'000;
    inspector().pollPad();
    EXPECT_EQ(session.linkState().buttons, 5u);
    clock.steadyFixedUs = t0 + 500'001;
    inspector().pollPad();
    EXPECT_EQ(session.linkState().buttons, 4u);
    EXPECT_EQ(inspector().pads().size(), 1u);

    // Both silent (no pad and no keyboard since): idle, pad cleared, nothing
    // logged.
    log.clear();
    clock.steadyFixedUs = t0 + 800'001;
    inspector().pollPad();
    EXPECT_FALSE(inspector().padLive());
    EXPECT_TRUE(link->pad().isEmpty());
    EXPECT_EQ(session.linkState().buttons, 0u);
    EXPECT_EQ(log.countWith("friend pad"), 0);
}

TEST_F(LinkHandoverTest, RumbleToTheHolders)
{
    // The sink is installed by start(); the service stays unreachable.
    qputenv("DASMIN_LINK_HOST_KEY", "5f3c9a0e7b214d6c8e1fa2b3c4d5e6f7");
    qputenv("DASMIN_LINK_SIGNAL", "wss://127.0.0.1:9/");
    makeLink();
    link->start();
    ASSERT_TRUE(link->active());
    addFriend("a");
    addFriend("b");
    addFriend("c");
    auto const rumbles = [this](QString const& peer) {
        int n = 0;
        for (Sent const& s : sent)
            n += s.peer == peer && s.channel == "input" && s.message.value("type") == "rumble";
        return n;
    };
    auto const report = [](unsigned char l, unsigned char r, bool haptic) {
        std::thread([=] { StreamSession::pushRumble(l, r, haptic); }).join();
    };

    // Nobody holding: nothing sent.
    report(255, 0, false);
    for (int i = 0; i < 5; ++i)
        inspector().forwardRumble();
    EXPECT_TRUE(sent.empty());
    report(0, 0, false);
    inspector().forwardRumble();

    link->giveController("a");
    inspector().addCoHolder("b");
    sent.clear();
    report(255, 0, false);
    for (int i = 0; i < 40; ++i)
        inspector().forwardRumble();
    report(0, 0, false);
    for (int i = 0; i < 5; ++i)
        inspector().forwardRumble();
    for (QString const peer : {"a", "b"}) {
        EXPECT_EQ(rumbles(peer), 41) << peer.toStdString();
        std::vector<QJsonObject> mine;
        for (Sent const& s : sent)
            if (s.peer == peer)
                mine.push_back(s.message);
        EXPECT_EQ(mine.front(), (QJsonObject {{"type", "rumble"}, {"l", 255}, {"r", 0}}));
        EXPECT_EQ(mine.back(), (QJsonObject {{"type", "rumble"}, {"l", 0}, {"r", 0}}));
    }
    EXPECT_EQ(rumbles("c"), 0);
    EXPECT_EQ(log.countWith("rumble to 2 friend(s): l 255 r 0"), 1);

    // Haptic strengths not renewed for 120 ms end with one zero message.
    sent.clear();
    report(100, 50, true);
    inspector().forwardRumble();
    inspector().clock().wallShiftMs = 120;
    inspector().forwardRumble();
    inspector().forwardRumble();
    ASSERT_EQ(rumbles("a"), 2);
    EXPECT_EQ(sent.back().message, (QJsonObject {{"type", "rumble"}, {"l", 0}, {"r", 0}}));

    // A short rumble that starts and ends between two ticks still reaches
    // the holders, for one tick; of several such reports the last is sent.
    inspector().clock().wallShiftMs = 0;
    sent.clear();
    report(60, 30, false);
    report(180, 90, false);
    report(0, 0, false);
    for (int i = 0; i < 3; ++i)
        inspector().forwardRumble();
    for (QString const peer : {"a", "b"}) {
        std::vector<QJsonObject> mine;
        for (Sent const& s : sent)
            if (s.peer == peer && s.channel == "input")
                mine.push_back(s.message);
        EXPECT_EQ(mine, (std::vector<QJsonObject> {{{"type", "rumble"}, {"l", 180}, {"r", 90}},
                                                   {{"type", "rumble"}, {"l", 0}, {"r", 0}}}))
            << peer.toStdString();
    }
    // One that ended before a grant does not reach the new holder.
    report(200, 200, false);
    report(0, 0, false);
    link->giveController("c");
    sent.clear();
    for (int i = 0; i < 3; ++i)
        inspector().forwardRumble();
    EXPECT_EQ(rumbles("c"), 0);
    link->stop();
    qunsetenv("DASMIN_LINK_SIGNAL");
    qunsetenv("DASMIN_LINK_HOST_KEY");
}

TEST_F(LinkHandoverTest, FriendListAndModeration)
{
    auto nameless = addFriend("a", "");
    nameless->tier = 1081;
    auto stage = addFriend("b", "Viewer");
    stage->stage = true;
    stage->tier = 720;
    auto staff = addFriend("x", "Staff", true);
    auto mew = addFriend("m", "Mew");
    mew->tier = 480;

    QVariantList const list = link->friends();
    ASSERT_EQ(list.size(), 4);
    QVariantMap const first = list.at(0).toMap();
    EXPECT_EQ(first.size(), 17);
    EXPECT_EQ(first.value("peer"), "a");
    EXPECT_EQ(first.value("name"), "Friend");
    EXPECT_EQ(first.value("quality"), "1080p High");
    EXPECT_EQ(list.at(1).toMap().value("quality"), "Stage");
    EXPECT_EQ(list.at(2).toMap().value("quality"), "480p");
    EXPECT_EQ(list.at(3).toMap().value("staff"), true);
    EXPECT_EQ(list.at(3).toMap().value("canStar"), false);

    // Staff cannot be starred; a friend without ident is told why.
    QSignalSpy changed(link.get(), &DasminLink::changed);
    link->setStarred("x", true);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(changed.count(), 0);
    link->setStarred("a", true);
    EXPECT_EQ(toasts, (std::vector<QString> {"Can't star this friend yet"}));
    EXPECT_TRUE(sent.empty());

    // Starring a friend who asks gives it the controller; unstarring
    // removes the key; a friend starred before a restart is starred again.
    message("m", {{"type", "ident"}, {"id", "mew-identity-0123456789"}});
    EXPECT_TRUE(link->friends().at(2).toMap().value("canStar").toBool());
    message("m", {{"type", "want-controller"}, {"on", true}});
    link->setStarred("m", true);
    EXPECT_EQ(link->controllerPeer(), "m");
    EXPECT_TRUE(link->friends().at(2).toMap().value("controller").toBool());
    QString const key = mew->identKey;
    EXPECT_EQ(QSettings().value("dasmin/link_starred").toMap().value(key), "Mew");
    link->setStarred("m", false);
    EXPECT_FALSE(QSettings().value("dasmin/link_starred").toMap().contains(key));
    link->setStarred("m", true);
    makeLink();
    auto again = addFriend("m", "Mew again");
    message("m", {{"type", "ident"}, {"id", "mew-identity-0123456789"}});
    EXPECT_TRUE(again->starred);
    EXPECT_EQ(QSettings().value("dasmin/link_starred").toMap().value(key), "Mew again");

    // Muting and blocking once each send one message; the picture goes at
    // once.
    sent.clear();
    link->setMicMuted("m", true);
    link->setMicMuted("m", true);
    EXPECT_EQ(of("mic-muted").size(), 1u);
    {
        LinkCamStore& store = inspector().camStore();
        std::lock_guard lock(store.mutex);
        store.pictures["m"].rev = 1;
    }
    link->setCamBlocked("m", true);
    link->setCamBlocked("m", true);
    EXPECT_EQ(of("cam-blocked").size(), 1u);
    EXPECT_TRUE(again->camBlocked.load());
    {
        LinkCamStore& store = inspector().camStore();
        std::lock_guard lock(store.mutex);
        EXPECT_EQ(store.pictures.count("m"), 0u);
    }

    // Pictures for the staff viewer: none without one; two of three friends
    // with a picture when it connects.
    sent.clear();
    addFriend("p", "Pic")->avatar = "data:image/png;base64,AAAA";
    addFriend("q", "Pac")->avatar = "data:image/png;base64,BBBB";
    addFriend("r", "Plain");
    inspector().shareAvatars("p");
    EXPECT_TRUE(of("avatar").empty());
    addFriend("z", "Staff", true);
    inspector().shareAvatars("z");
    auto const avatars = of("avatar");
    ASSERT_EQ(avatars.size(), 2u);
    EXPECT_EQ(avatars[0].first, "z");
    EXPECT_EQ(avatars[0].second.value("peer"), "p");
    EXPECT_EQ(avatars[1].second.value("avatar"), "data:image/png;base64,BBBB");
}

} // namespace handover
