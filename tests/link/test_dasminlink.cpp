// The Link's host object against the test rendezvous: the service runs in
// the friends' network namespace over TLS with a certificate of a test CA;
// this program is the host side of the bed.
#include "accounts/dasminsecrets.h"
#include "capture/dasminrecorder.h"
#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "link/linkendpoint.h"
#include "link/linksession.h"
#include "rtc/rtc.h"

#include "../rtc/netbed.h"
#include "log_capture.h"
#include "loop_watchdog.h"
#include "private_home.h"
#include "rendezvous/test_rendezvous.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QDateTime>
#include <QPainter>
#include <QImage>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using korvel::test::LogCapture;
using korvel::test::TestRendezvous;
using korvel::test::waitFor;

#include "link_host_fixture.h"

using namespace korvel::linktest;

namespace {


// --- the WebRTC library's start

// The library starts on a thread of the Link's own from its construction: a
// connection asked for the moment the Link is built waits for that start and
// is made. Each test runs in a process of its own, so this Link's start is
// the process's first.
TEST_F(LinkHostTest, AConnectionAskedForAtOnceWaitsForTheLibrarysStart)
{
    makeLink();
    std::string error;
    std::shared_ptr<rtc::PeerConnection> const connection =
        rtc::PeerConnection::create(rtc::Configuration {}, &error);
    EXPECT_NE(connection, nullptr) << error;
}

// --- start and stop

TEST_F(LinkHostTest, StartRefusalsLeaveTheLinkOff)
{
    startRendezvous();
    struct Case {
        char const* what;
        std::function<void()> arrange;
        std::function<bool(DasminRecConfig*, QString*)> config;
        bool withSession;
        char const* title;
        char const* detail;
    };
    auto ok = [](DasminRecConfig*, QString*) { return true; };
    std::vector<Case> const cases = {
        {"no key, no session",
         [] {
             qunsetenv("DASMIN_LINK_HOST_KEY");
             qputenv("DASMIN_LINK_USE_BETA", "");
             QSettings().setValue("link/beta_key", QString());
         },
         ok, false, "Link isn't set up", "This PC has no Link host key yet."},
        {"no session", [] {}, ok, false, "Couldn't start Link", "Start a stream first."},
        {"no configuration callback", [] {}, nullptr, true, "Couldn't start Link", "Start a stream first."},
        {"configuration fails without a text", [] {}, [](DasminRecConfig*, QString*) { return false; }, true,
         "Couldn't start Link", "Start a stream first."},
        {"configuration fails with a text", [] {},
         [](DasminRecConfig*, QString* e) {
             *e = "The game's window can't be captured.";
             return false;
         },
         true, "Couldn't start Link", "The game's window can't be captured."},
        {"plain ws to another machine", [] { qputenv("DASMIN_LINK_SIGNAL", "ws://192.0.2.7:8080/ws/host"); }, ok,
         true, "Couldn't start Link", "The Link server address must start with wss://."},
        {"https", [] { qputenv("DASMIN_LINK_SIGNAL", "https://link.korvel.gg/ws/host"); }, ok, true,
         "Couldn't start Link", "The Link server address must start with wss://."},
        {"spaces only", [] { qputenv("DASMIN_LINK_SIGNAL", "   "); }, ok, true, "Couldn't start Link",
         "The Link server address must start with wss://."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        qputenv("DASMIN_LINK_SIGNAL", rendezvous.hostUrl().toUtf8());
        c.arrange();
        toasts.clear();
        link = std::make_unique<DasminLink>(nullptr, nullptr, c.config);
        if (c.withSession)
            link->setSession(&session);
        QObject::connect(link.get(), &DasminLink::toast, [this](QString k, QString t, QString d) {
            toasts.push_back({k, t, d});
        });
        QSignalSpy changed(link.get(), &DasminLink::changed);
        link->start();
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_EQ(toasts[0].kind, "error");
        EXPECT_EQ(toasts[0].title, c.title);
        EXPECT_EQ(toasts[0].detail, c.detail);
        EXPECT_FALSE(link->active());
        EXPECT_EQ(link->state(), "off");
        EXPECT_EQ(changed.count(), 0);
        link.reset();
    }
    // None of them dialled the service.
    EXPECT_EQ(rendezvous.count("host-open"), 0);
}

TEST_F(LinkHostTest, LoopbackWithoutTlsIsAllowed)
{
    qputenv("DASMIN_LINK_SIGNAL", "ws://127.0.0.1:9/ws/host");
    makeLink();
    link->start();
    EXPECT_TRUE(link->active());
    EXPECT_TRUE(toasts.empty());
}

TEST_F(LinkHostTest, StartTwiceStartsOnceAndStopWhileOffIsSilent)
{
    startRendezvous();
    makeLink();
    QSignalSpy changed(link.get(), &DasminLink::changed);
    link->stop();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(log.countWith("Link off"), 0);

    link->start();
    link->start();
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000));
    ASSERT_TRUE(rendezvous.waitForHostMessages("host-hello", 1, 10000));
    EXPECT_EQ(rendezvous.count("host-open"), 1);
    EXPECT_EQ(log.countWith("Link on"), 1);
    EXPECT_TRUE(toasts.size() == 1 && toasts[0].kind == "success");
}

TEST_F(LinkHostTest, ToggleWhileConnectingStopsAndTheSocketClosesNormally)
{
    startRendezvous();
    ASSERT_TRUE(rendezvous.configure({{"hello", "none"}}));
    makeLink();
    link->toggle();
    EXPECT_EQ(link->state(), "connecting");
    ASSERT_TRUE(rendezvous.waitForHostMessages("host-hello", 1, 20000));
    link->toggle();
    EXPECT_FALSE(link->active());
    EXPECT_EQ(link->state(), "off");
    ASSERT_TRUE(waitFor([&] { return rendezvous.count("host-closed") == 1; }, 10000));
    for (QJsonObject const& e : rendezvous.events()) {
        if (e.value("t").toString() == "host-closed")
            EXPECT_EQ(e.value("code").toInt(), 1000);
    }
    EXPECT_TRUE(log.contains("dasmin.link: Link off"));
}

TEST_F(LinkHostTest, SessionClearedStopsOnlyARunningLink)
{
    startRendezvous();
    makeLink();
    QSignalSpy changed(link.get(), &DasminLink::changed);
    link->setSession(nullptr);
    EXPECT_EQ(changed.count(), 0);
    link->setSession(&session);
    link->start();
    EXPECT_TRUE(link->active());
    link->setSession(nullptr);
    EXPECT_FALSE(link->active());
    toasts.clear();
    link->start();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].detail, "Start a stream first.");
}

// --- what the environment and the settings choose

TEST_F(LinkHostTest, EnvironmentAndSettings)
{
    struct Kbps {
        char const* value;
        int expected;
    };
    for (Kbps const& c : {Kbps {"1000", 1000}, Kbps {"50000", 50000}, Kbps {"999", 8000}, Kbps {"50001", 8000},
                          Kbps {"-5", 8000}, Kbps {"x", 8000}}) {
        qputenv("DASMIN_LINK_KBPS", c.value);
        DasminLink l(nullptr, nullptr, {});
        EXPECT_EQ(DasminLinkInspector(&l).kbps(), c.expected) << c.value;
    }
    qunsetenv("DASMIN_LINK_KBPS");

    struct Mode {
        char const* stored;
        char const* expected;
    };
    for (Mode const& c : {Mode {"stage", "stage"}, Mode {"both", "both"}, Mode {"Stage", "direct"},
                          Mode {"direct ", "direct"}, Mode {"", "direct"}}) {
        QSettings().setValue("dasmin/link_mode", c.stored);
        DasminLink l(nullptr, nullptr, {});
        EXPECT_EQ(l.mode(), c.expected) << c.stored;
    }

    // Only an empty variable gives the built-in endpoint (checked as text).
    {
        DasminLink l(nullptr, nullptr, {});
        EXPECT_EQ(DasminLinkInspector(&l).signalUrl(), "wss://link.korvel.gg/ws/host");
        EXPECT_EQ(QUrl(DasminLinkInspector(&l).signalUrl()).host(), dasminlink::kServiceHost);
    }
    qputenv("DASMIN_LINK_SIGNAL", "  wss://example.test/ws/host  ");
    {
        DasminLink l(nullptr, nullptr, {});
        EXPECT_EQ(DasminLinkInspector(&l).signalUrl(), "wss://example.test/ws/host");
    }
    qputenv("DASMIN_LINK_SIGNAL", "   ");
    {
        DasminLink l(nullptr, nullptr, {});
        EXPECT_EQ(DasminLinkInspector(&l).signalUrl(), "");
    }

    // The start-up line names the address and the kind of key.
    qputenv("DASMIN_LINK_DEV", "1");
    qunsetenv("DASMIN_LINK_SIGNAL");
    {
        DasminLink l(nullptr, nullptr, {});
        EXPECT_TRUE(log.contains(
            "dasmin.link: Link ready, signaling wss://link.korvel.gg/ws/host · DEV (timestamp bar)"));
    }
    qunsetenv("DASMIN_LINK_HOST_KEY");
    qputenv("DASMIN_LINK_USE_BETA", "");
    {
        DasminLink l(nullptr, nullptr, {});
        EXPECT_TRUE(DasminLinkInspector(&l).betaKey());
        EXPECT_TRUE(l.available());
        EXPECT_TRUE(log.contains(
            "dasmin.link: Link ready, signaling wss://link.korvel.gg/ws/host (beta key) · DEV (timestamp bar)"));
    }
}

TEST_F(LinkHostTest, HostKeyOrder)
{
    // The environment's key wins over the beta switch.
    qputenv("DASMIN_LINK_USE_BETA", "1");
    {
        DasminLink l(nullptr, nullptr, {});
        EXPECT_EQ(DasminLinkInspector(&l).hostKey(), kKey);
        EXPECT_FALSE(DasminLinkInspector(&l).betaKey());
    }
    // Spaces only count as not set: the beta switch gives the built-in key.
    qputenv("DASMIN_LINK_HOST_KEY", "   ");
    {
        DasminLink l(nullptr, nullptr, {});
        EXPECT_TRUE(DasminLinkInspector(&l).betaKey());
        EXPECT_EQ(DasminLinkInspector(&l).hostKey().size(), 48);
    }
    // A secret file is read before the credential store.
    qunsetenv("DASMIN_LINK_USE_BETA");
    qunsetenv("DASMIN_LINK_HOST_KEY");
    QTemporaryDir dir;
    QFile secret(dir.path() + "/.secret");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("# test\nlink_host_key=0123456789abcdef0123456789abcdef\n");
    secret.close();
    qputenv("KORVEL_SECRET_FILE", secret.fileName().toUtf8());
    {
        DasminLink l(nullptr, nullptr, {});
        EXPECT_EQ(DasminLinkInspector(&l).hostKey(), "0123456789abcdef0123456789abcdef");
        EXPECT_FALSE(DasminLinkInspector(&l).betaKey());
        // reloadHostKey follows a change, silently.
        qputenv("KORVEL_SECRET_FILE", (dir.path() + "/none").toUtf8());
        QSignalSpy changed(&l, &DasminLink::changed);
        l.reloadHostKey();
        EXPECT_NE(DasminLinkInspector(&l).hostKey(), "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(changed.count(), 0);
    }
    qunsetenv("KORVEL_SECRET_FILE");
}

// --- hello and room

TEST_F(LinkHostTest, HelloRoomInviteAndAnnouncement)
{
    startRendezvous();
    ASSERT_TRUE(rendezvous.configure(
        {{"turn", QJsonObject {{"urls", QJsonArray {"stun:stun.example.test:3478",
                                                    "turn:turn.example.test:3478?transport=tcp", "bogus:nothing"}},
                               {"username", "tu"},
                               {"credential", "tc"}}}}));
    makeLink();
    QSignalSpy changed(link.get(), &DasminLink::changed);
    link->start();
    EXPECT_TRUE(link->active());
    EXPECT_EQ(link->state(), "connecting");
    EXPECT_GE(changed.count(), 2);
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000));

    // The first frame is the hello, compact.
    ASSERT_TRUE(rendezvous.waitForHostMessages("host-hello", 1, 10000));
    QStringList const sent = rendezvous.hostTexts();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent[0], QStringLiteral("{\"key\":\"%1\",\"mode\":\"direct\",\"type\":\"host-hello\"}").arg(kKey));

    QString const invite = QStringLiteral("https://%1:%2/r/room-1")
                               .arg(QString::fromStdString(bed().net.peerAddress()))
                               .arg(rendezvous.port());
    EXPECT_EQ(link->room(), "room-1");
    EXPECT_EQ(link->inviteUrl(), invite);
    EXPECT_TRUE(link->inviteQr().startsWith("data:image/svg+xml;base64,"));

    DasminLinkInspector inspector(link.get());
    ASSERT_EQ(inspector.iceServers().size(), 2u);
    EXPECT_EQ(inspector.iceServers()[0].type, rtc::IceServer::Type::Stun);
    EXPECT_EQ(inspector.iceServers()[0].host, "stun.example.test");
    EXPECT_EQ(inspector.iceServers()[1].type, rtc::IceServer::Type::Turn);
    EXPECT_EQ(inspector.iceServers()[1].transport, rtc::IceServer::Transport::Tcp);
    EXPECT_EQ(inspector.iceServers()[1].username, "tu");
    EXPECT_EQ(inspector.iceServers()[1].password, "tc");
    EXPECT_EQ(inspector.lanIp(), QString::fromStdString(bed().net.ourAddress()));
    EXPECT_TRUE(log.contains("dasmin.link: Link on LAN " + inspector.lanIp()));
    EXPECT_TRUE(log.contains("dasmin.link: room room-1 ready direct"));

    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, "success");
    EXPECT_EQ(toasts[0].title, "Link is on — invite link copied");
    EXPECT_EQ(toasts[0].detail, "Send it to up to 4 friends. They watch first; you hand over the controller.");
    EXPECT_EQ(clipboardByXclip(), invite);

    // The invitation opens the friend page.
    QNetworkAccessManager nam;
    QNetworkReply* page = nam.get(QNetworkRequest(QUrl(invite)));
    ASSERT_TRUE(waitFor([&] { return page->isFinished(); }, 10000));
    EXPECT_EQ(page->error(), QNetworkReply::NoError) << page->errorString().toStdString();
    EXPECT_TRUE(page->readAll().contains("<title>Link friend</title>"));
    delete page;

    // copyInvite copies again with its own notice.
    QGuiApplication::clipboard()->setText("something else");
    link->copyInvite();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[1].title, "Invite link copied");
    EXPECT_EQ(toasts[1].detail, "Send it to a friend. They open it in a web browser.");
    EXPECT_EQ(clipboardByXclip(), invite);

    // A new invitation: announced again.
    link->resetInvite();
    ASSERT_TRUE(waitFor([&] { return link->room() == "room-2"; }, 10000));
    EXPECT_TRUE(rendezvous.waitForHostMessages("reset-invite", 1, 10000));
    ASSERT_EQ(toasts.size(), 3u);
    EXPECT_EQ(toasts[2].title, "Link is on — invite link copied");

    // A room of the service's own making with copying off changes silently.
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "room"}, {"room", "r\x01x"}, {"invite", "https://x.test/r/3"}}));
    ASSERT_TRUE(waitFor([&] { return link->inviteUrl() == "https://x.test/r/3"; }, 10000));
    EXPECT_EQ(toasts.size(), 3u);
    EXPECT_TRUE(log.contains("dasmin.link: room r\\x01x ready "));
    EXPECT_TRUE(inspector.iceServers().empty());

    link->stop();
    EXPECT_TRUE(link->room().isEmpty());
    EXPECT_TRUE(link->inviteUrl().isEmpty());
    EXPECT_TRUE(link->inviteQr().isEmpty());
    EXPECT_FALSE(link->viewRequest());
}

TEST_F(LinkHostTest, StageModeAnnouncementAndModeMessages)
{
    QSettings().setValue("dasmin/link_mode", "stage");
    startRendezvous();
    ASSERT_TRUE(rendezvous.configure({{"hello", "none"}}));
    makeLink();
    link->start();
    ASSERT_TRUE(rendezvous.waitForHostMessages("host-hello", 1, 20000));
    EXPECT_EQ(rendezvous.hostMessages("host-hello")[0].value("mode").toString(), "stage");

    // While connecting the mode is saved and announced, not sent.
    QSignalSpy changed(link.get(), &DasminLink::changed);
    link->setMode("both");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(QSettings().value("dasmin/link_mode").toString(), "both");
    link->setMode("Both");
    link->setMode("both");
    EXPECT_EQ(changed.count(), 1);

    ASSERT_TRUE(rendezvous.sendToHost(
        {{"type", "room"},
         {"room", "s1"},
         {"invite", "https://x.test/r/s1"},
         {"stage", QJsonObject {{"whip", "https://w.test/whip"}, {"voice", "https://w.test/v"}, {"key", "k1"},
                                {"max", 50}}}}));
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 10000));
    // This Link has no recorder: the Stage's encoder cannot start.
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].kind, "error");
    EXPECT_EQ(toasts[0].title, "Stage Broadcast didn't start");
    EXPECT_EQ(toasts[0].detail, "The video encoder for Link didn't start.");
    EXPECT_EQ(toasts[1].detail, "Stage Broadcast: send it to your viewers. They watch through the DASMIN server; "
                                "you hand over the controller.");
    EXPECT_EQ(link->stageState(), "error");
    EXPECT_FALSE(DasminLinkInspector(link.get()).stageRetryPending());
    EXPECT_EQ(link->stageMax(), 50);
    DasminLinkInspector inspector(link.get());
    EXPECT_EQ(inspector.stageWhip(), "https://w.test/whip");

    link->setMode("direct");
    ASSERT_TRUE(rendezvous.waitForHostMessages("mode", 1, 10000));
    EXPECT_EQ(rendezvous.hostMessages("mode")[0], (QJsonObject {{"type", "mode"}, {"mode", "direct"}}));
    EXPECT_TRUE(rendezvous.hostMessages("mode").size() == 1);
    EXPECT_TRUE(log.contains("dasmin.link: room type direct"));

    // A room without a Stage clears its endpoint and keeps the limit.
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "room"}, {"room", "s2"}, {"invite", "https://x.test/r/s2"}}));
    ASSERT_TRUE(waitFor([&] { return link->room() == "s2"; }, 10000));
    EXPECT_TRUE(inspector.stageWhip().isEmpty());
    EXPECT_TRUE(inspector.stageKey().isEmpty());
    EXPECT_EQ(inspector.stageVoiceWhip(), "https://w.test/v");
    EXPECT_EQ(link->stageMax(), 50);
}

// --- the service's errors

TEST_F(LinkHostTest, RefusalsStopTheLinkWithoutReconnecting)
{
    struct Case {
        char const* code;
        bool beta;
        char const* title;
        char const* detail;
    };
    std::vector<Case> const cases = {
        {"unauthorized", true, "Link beta is closed",
         "This version's Link beta has ended. Check for an update in About."},
        {"unauthorized", false, "Link was refused", "The Link server didn't accept this PC's host key."},
        {"server-full", true, "Link beta is full",
         "Try again in a few minutes. Each internet connection can open up to 2 rooms."},
        {"server-full", false, "Link server is busy", "Try again in a few minutes."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.beta ? " (built-in key)" : " (own key)"));
        SetUp();
        if (c.beta) {
            qunsetenv("DASMIN_LINK_HOST_KEY");
            qputenv("DASMIN_LINK_USE_BETA", "");
        }
        rendezvous.stop();
        startRendezvous();
        ASSERT_TRUE(rendezvous.configure({{"hello", c.code}}));
        toasts.clear();
        makeLink();
        EXPECT_EQ(DasminLinkInspector(link.get()).betaKey(), c.beta);
        link->start();
        ASSERT_TRUE(waitFor([&] { return !link->active(); }, 20000));
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_EQ(toasts[0].kind, "error");
        EXPECT_EQ(toasts[0].title, c.title);
        EXPECT_EQ(toasts[0].detail, c.detail);
        EXPECT_EQ(link->state(), "off");
        EXPECT_FALSE(DasminLinkInspector(link.get()).reconnectPending());
        EXPECT_TRUE(log.contains(QStringLiteral("dasmin.link: signaling server: %1").arg(c.code)));
        link.reset();
    }
}

TEST_F(LinkHostTest, OtherErrorCodesAreOnlyLogged)
{
    startReady();
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "error"}, {"error", QString("rate-limited\n") + QString(300, 'x')}}));
    ASSERT_TRUE(waitFor([&] { return log.countWith("signaling server:") == 1; }, 10000));
    QString const line = log.find("signaling server:");
    EXPECT_TRUE(line.startsWith("dasmin.link: signaling server: rate-limited\\x0axxx"));
    EXPECT_EQ(line.size(), QString("dasmin.link: signaling server: ").size() + 200 + 3);
    EXPECT_TRUE(link->active());
    EXPECT_EQ(link->state(), "ready");
    EXPECT_EQ(toasts.size(), 1u);
    // Frames that are no object, or of no known type, change nothing.
    ASSERT_TRUE(rendezvous.sendRawToHost("[1,2]"));
    ASSERT_TRUE(rendezvous.sendRawToHost("{\"type\":\"teapot\"}"));
    ASSERT_TRUE(rendezvous.sendRawToHost("not json"));
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "signal"}, {"peer", "nobody"}, {"data", QJsonObject {}}}));
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "error"}, {"error", "marker"}}));
    ASSERT_TRUE(waitFor([&] { return log.countWith("signaling server: marker") == 1; }, 10000));
    EXPECT_EQ(link->state(), "ready");
}

// --- a dropped connection

TEST_F(LinkHostTest, DropReconnectsAfterThreeSecondsWithANewRoom)
{
    startReady();
    DasminLinkInspector inspector(link.get());
    auto friendRecord = [](char const* id, bool staff, bool stage) {
        auto p = std::make_shared<DasminLink::Peer>();
        p->id = id;
        p->staff = staff;
        p->stage = stage;
        return p;
    };
    inspector.addPeer(friendRecord("a", false, false));
    inspector.addPeer(friendRecord("b", true, false));
    inspector.addPeer(friendRecord("c", false, true));
    EXPECT_EQ(link->friendCount(), 2);
    EXPECT_EQ(link->stageViewers(), 1);
    EXPECT_EQ(inspector.reconnectMs(), 3000);

    // Timed from the moment the Link saw the drop.
    QElapsedTimer sinceDrop;
    QObject const scope; // the connection ends with the test's body
    QObject::connect(link.get(), &DasminLink::changed, &scope, [&] {
        if (link->state() == "connecting" && !sinceDrop.isValid())
            sinceDrop.start();
    });
    ASSERT_TRUE(rendezvous.dropHost());
    ASSERT_TRUE(waitFor([&] { return link->state() == "connecting"; }, 10000));
    EXPECT_TRUE(link->inviteUrl().isEmpty());
    EXPECT_TRUE(link->room().isEmpty());
    EXPECT_EQ(link->friendCount(), 0);
    EXPECT_EQ(link->stageViewers(), 0);
    EXPECT_TRUE(inspector.reconnectPending());
    EXPECT_TRUE(log.contains("dasmin.link: signaling disconnected — retry in 3 s"));

    // Queued while the connection is down: never sent, also not later.
    inspector.sendSignal({{"type", "probe"}});

    ASSERT_TRUE(rendezvous.waitForHostMessages("host-hello", 2, 20000));
    // Coarse timers fire up to 5 % early.
    EXPECT_GE(sinceDrop.elapsed(), 2850);
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 10000));
    EXPECT_EQ(link->room(), "room-2");
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[1].title, "Link is on — invite link copied");
    EXPECT_EQ(clipboardByXclip(), link->inviteUrl());

    inspector.sendSignal({{"type", "after"}});
    ASSERT_TRUE(rendezvous.waitForHostMessages("after", 1, 10000));
    EXPECT_TRUE(rendezvous.hostMessages("probe").isEmpty());

    // stop() lets every friend go as well.
    inspector.addPeer(friendRecord("d", false, false));
    EXPECT_EQ(link->friendCount(), 1);
    link->stop();
    EXPECT_EQ(link->friendCount(), 0);
}

TEST_F(LinkHostTest, UnknownCertificateIsRetriedAndNeverConnects)
{
    startRendezvous("stranger");
    makeLink();
    link->start();
    ASSERT_TRUE(waitFor([&] { return log.countWith("signaling disconnected — retry in 3 s") >= 2; }, 30000));
    QStringList const tls = log.linesWith("signaling TLS error:");
    ASSERT_GE(tls.size(), 2);
    for (QString const& line : tls)
        EXPECT_TRUE(line.startsWith("dasmin.link: signaling TLS error: ")) << line.toStdString();
    EXPECT_EQ(link->state(), "connecting");
    EXPECT_TRUE(link->active());
    EXPECT_TRUE(toasts.empty());
    EXPECT_FALSE(DasminLinkInspector(link.get()).socketConnected());
}

// --- view requests

TEST_F(LinkHostTest, ViewRequestsLiveTheirTimeAndAreAnsweredOnce)
{
    startReady();
    DasminLinkInspector inspector(link.get());
    struct Case {
        QJsonValue ttl;
        int ms;
    };
    for (Case const& c : {Case {1, 5000}, Case {600, 120000}, Case {QJsonValue::Undefined, 60000}}) {
        QJsonObject request {{"type", "view-request"}, {"req", "r1"}};
        if (!c.ttl.isUndefined())
            request.insert("ttl", c.ttl);
        ASSERT_TRUE(rendezvous.sendToHost(request));
        ASSERT_TRUE(waitFor([&] { return inspector.viewRequestPending() && inspector.viewRequestMs() == c.ms; },
                            10000))
            << c.ms;
        EXPECT_TRUE(link->viewRequest());
    }
    EXPECT_EQ(log.count("dasmin.link: DASMIN team asks to view this room"), 3);
    ASSERT_EQ(toasts.size(), 4u);
    EXPECT_EQ(toasts[3].kind, "info");
    EXPECT_EQ(toasts[3].title, "DASMIN team asks to view your stream");
    EXPECT_EQ(toasts[3].detail, "Allow or decline on the Link card.");

    QString const id40 = "0123456789012345678901234567890123456789";
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "view-request"}, {"req", id40}, {"ttl", 30}}));
    ASSERT_TRUE(waitFor([&] { return inspector.viewRequestId() == id40.left(32); }, 10000));
    link->answerViewRequest(true);
    EXPECT_FALSE(link->viewRequest());
    EXPECT_FALSE(inspector.viewRequestPending());
    ASSERT_TRUE(rendezvous.waitForHostMessages("view-answer", 1, 10000));
    EXPECT_EQ(rendezvous.hostMessages("view-answer")[0],
              (QJsonObject {{"type", "view-answer"}, {"req", id40.left(32)}, {"allow", true}}));
    EXPECT_TRUE(log.contains("dasmin.link: view request allowed"));

    // Nothing pending: nothing is sent.
    link->answerViewRequest(false);
    inspector.sendSignal({{"type", "marker"}});
    ASSERT_TRUE(rendezvous.waitForHostMessages("marker", 1, 10000));
    EXPECT_EQ(rendezvous.hostMessages("view-answer").size(), 1);

    // The shortest request runs out by itself, telling the service nothing.
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "view-request"}, {"req", "r2"}, {"ttl", 0}}));
    ASSERT_TRUE(waitFor([&] { return link->viewRequest(); }, 10000));
    QElapsedTimer shown;
    shown.start();
    ASSERT_TRUE(waitFor([&] { return !link->viewRequest(); }, 10000));
    EXPECT_GE(shown.elapsed(), 4500);
    EXPECT_EQ(rendezvous.hostMessages("view-answer").size(), 1);

    // stop() forgets a pending request.
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "view-request"}, {"req", "r3"}}));
    ASSERT_TRUE(waitFor([&] { return link->viewRequest(); }, 10000));
    link->stop();
    EXPECT_FALSE(link->viewRequest());
    EXPECT_FALSE(inspector.viewRequestPending());
}

// --- the invitation's picture

namespace {

QByteArray svgOf(QString const& dataUri)
{
    return QByteArray::fromBase64(dataUri.mid(QString("data:image/svg+xml;base64,").size()).toLatin1());
}

} // namespace

TEST_F(LinkHostTest, InvitationQrCodes)
{
    startReady();
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "room"}, {"room", "q"}, {"invite", "abc"}}));
    ASSERT_TRUE(waitFor([&] { return link->inviteUrl() == "abc"; }, 10000));
    QString const svg = QString::fromUtf8(svgOf(link->inviteQr()));
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 25 25\"")) << svg.toStdString();
    EXPECT_TRUE(svg.contains("shape-rendering=\"crispEdges\""));
    EXPECT_FALSE(svg.contains("width=\"") && !svg.contains("width=\"100%\""));
    QRegularExpression const square("M(\\d+),(\\d+)h1v1h-1z");
    int squares = 0;
    for (auto it = square.globalMatch(svg); it.hasNext();) {
        auto const m = it.next();
        for (int i : {1, 2}) {
            int const v = m.captured(i).toInt();
            EXPECT_TRUE(v >= 2 && v <= 22) << v;
        }
        ++squares;
    }
    EXPECT_GT(squares, 0);

    // The real invitation's code reads back as the link.
    QString const invite = rendezvous.url("https", "/r/room-7?x=1");
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "room"}, {"room", "room-7"}, {"invite", invite}}));
    ASSERT_TRUE(waitFor([&] { return link->inviteUrl() == invite; }, 10000));
    QSvgRenderer renderer(svgOf(link->inviteQr()));
    ASSERT_TRUE(renderer.isValid());
    QImage picture(400, 400, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    renderer.render(&painter);
    painter.end();
    QTemporaryDir dir;
    QString const png = dir.path() + "/invite.png";
    ASSERT_TRUE(picture.save(png));
    QProcess zbar;
    zbar.start("zbarimg", {"--raw", "-q", png});
    ASSERT_TRUE(zbar.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), invite);
}

// --- the poster

TEST_F(LinkHostTest, PostsFromBeforeAStopAndStartAreDropped)
{
    startReady();
    DasminLinkInspector inspector(link.get());
    std::vector<QString> ran;
    LinkPoster const before = inspector.poster();
    std::thread([&] { before.post([&](DasminLink*) { ran.push_back("same start"); }); }).join();
    ASSERT_TRUE(waitFor([&] { return ran.size() == 1; }, 5000));

    LinkPoster const old = inspector.poster();
    link->stop();
    link->start();
    LinkPoster const fresh = inspector.poster();
    std::thread([&] {
        old.post([&](DasminLink*) { ran.push_back("old"); });
        fresh.post([&](DasminLink*) { ran.push_back("fresh"); });
    }).join();
    ASSERT_TRUE(waitFor([&] { return ran.size() == 2; }, 5000));
    EXPECT_EQ(ran.back(), "fresh");
    // Started again at once, the Link logs in again on the same socket.
    ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();
    // The service tells its control socket after it answered the host.
    EXPECT_TRUE(rendezvous.waitForHostMessages("host-hello", 2, 10000));
    EXPECT_EQ(link->room(), "room-2");

    // Once the Link is gone a post finds nothing to queue on.
    link.reset();
    std::thread([&] { fresh.post([&](DasminLink*) { ran.push_back("gone"); }); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.size(), 2u);
}


TEST_F(LinkFriendsTest, SeatsStageAndStaffViewers)
{
    startWithRecorder();
    DasminLinkInspector inspector(link.get());
    for (QString id : {"f1", "f2", "f3", "f4"})
        join({{"peer", id}, {"name", "Sam"}});
    EXPECT_EQ(link->friendCount(), 4);
    for (QString id : {"f1", "f2", "f3", "f4"}) {
        ASSERT_TRUE(inspector.peer(id));
        EXPECT_EQ(inspector.peer(id)->status, "connecting");
        EXPECT_EQ(inspector.peer(id)->color, inspector.peer("f1")->color);
    }
    EXPECT_TRUE(QRegularExpression("^#[0-9a-f]{6}$").match(inspector.peer("f1")->color).hasMatch());
    EXPECT_EQ(std::count_if(toasts.begin(), toasts.end(), [](Toast const& t) { return t.title == "Sam joined Link"; }),
              4);

    // The fifth direct friend: refused, kicked, no record, no arrival toast.
    size_t const before = toasts.size();
    join({{"peer", "f5"}, {"name", "Fifth"}});
    EXPECT_EQ(kicksOf("f5"), 1);
    EXPECT_FALSE(inspector.peer("f5"));
    EXPECT_EQ(link->friendCount(), 4);
    EXPECT_TRUE(log.contains("dasmin.link: friend f5 refused: direct seats full"));
    EXPECT_EQ(toasts.size(), before);

    // A Stage viewer beside four: admitted, watching, counted, no tap.
    join({{"peer", "s1"}, {"name", "Viewer"}, {"stage", true}});
    ASSERT_TRUE(inspector.peer("s1"));
    EXPECT_EQ(inspector.peer("s1")->status, "watching");
    EXPECT_TRUE(inspector.peer("s1")->tap.expired());
    EXPECT_EQ(link->friendCount(), 5);
    EXPECT_EQ(link->stageViewers(), 1);
    EXPECT_TRUE(log.contains("dasmin.link: friend s1 joined on Stage"));

    // Staff without the host's consent: refused like a fifth seat.
    join({{"peer", "st1"}, {"staff", true}});
    EXPECT_EQ(kicksOf("st1"), 1);
    EXPECT_FALSE(inspector.peer("st1"));
    EXPECT_TRUE(log.contains("dasmin.link: friend st1 refused: staff view not allowed"));

    // After Allow: one staff join is admitted beside four, taking no seat.
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "view-request"}, {"req", "q1"}, {"ttl", 30}}));
    ASSERT_TRUE(waitFor([&] { return link->viewRequest(); }, 10000));
    link->answerViewRequest(true);
    join({{"peer", "st2"}, {"staff", true}});
    ASSERT_TRUE(inspector.peer("st2"));
    EXPECT_TRUE(inspector.peer("st2")->staff);
    EXPECT_EQ(link->friendCount(), 5);
    EXPECT_EQ(kicksOf("st2"), 0);
    // The consent let one in.
    join({{"peer", "st3"}, {"staff", true}});
    EXPECT_EQ(kicksOf("st3"), 1);

    // A second join of an id changes only its resume token (the staff flag
    // it asks for is not taken).
    QString const color = inspector.peer("f2")->color;
    join({{"peer", "f2"}, {"name", "Other"}, {"staff", true}, {"resume", "token_123"}});
    EXPECT_EQ(inspector.peer("f2")->resume, "token_123");
    EXPECT_FALSE(inspector.peer("f2")->staff);
    EXPECT_EQ(inspector.peer("f2")->name, "Sam");
    EXPECT_EQ(inspector.peer("f2")->color, color);
    EXPECT_EQ(kicksOf("f2"), 0);
    for (char const* bad : {"short7c", "has.dot1", "0123456789012345678901234567890123456789x"}) {
        join({{"peer", "f2"}, {"resume", bad}});
        EXPECT_EQ(inspector.peer("f2")->resume, "token_123") << bad;
    }

    // A leave frees the seat at once.
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "leave"}, {"peer", "f1"}}));
    ASSERT_TRUE(waitFor([&] { return !inspector.peer("f1"); }, 10000));
    EXPECT_TRUE(log.contains("dasmin.link: friend f1 left"));
    EXPECT_EQ(toasts.back().title, "Sam left Link");
    EXPECT_EQ(kicksOf("f1"), 0);
    join({{"peer", "f6"}});
    EXPECT_TRUE(inspector.peer("f6"));
    EXPECT_EQ(toasts.back().title, "A friend joined Link");

    // kick tells the service.
    link->kick("f6");
    EXPECT_FALSE(inspector.peer("f6"));
    ASSERT_TRUE(waitFor([&] { return kicksOf("f6") == 1; }, 10000));
    EXPECT_EQ(toasts.back().title, "A friend left Link");

    // A long name is cut to 32 characters, never inside a surrogate pair.
    QString const long40 = QString(31, 'a') + QString::fromUtf8("😀") + "bbbbbbb";
    link->kick("f2");
    join({{"peer", "f7"}, {"name", long40}});
    ASSERT_TRUE(inspector.peer("f7"));
    EXPECT_EQ(inspector.peer("f7")->name, QString(31, 'a'));
}

TEST_F(LinkFriendsTest, StaffConsentRunsOutWithTheRequest)
{
    startWithRecorder();
    DasminLinkInspector inspector(link.get());
    ASSERT_TRUE(rendezvous.sendToHost({{"type", "view-request"}, {"req", "q1"}, {"ttl", 5}}));
    ASSERT_TRUE(waitFor([&] { return link->viewRequest(); }, 10000));
    qint64 const answered = QDateTime::currentMSecsSinceEpoch();
    link->answerViewRequest(true);
    // The request's time to live (5 s) passes.
    ASSERT_TRUE(waitFor([&] { return QDateTime::currentMSecsSinceEpoch() > answered + 5000; }, 10000));
    join({{"peer", "st"}, {"staff", true}});
    EXPECT_FALSE(inspector.peer("st"));
    EXPECT_EQ(kicksOf("st"), 1);
}

TEST_F(LinkFriendsTest, RefusedEncoderKicksAndListsNobody)
{
    // An HDR pipeline has no encoder on this machine: the recorder refuses
    // the tap.
    startWithRecorder(1920, 1080, 60, true);
    DasminLinkInspector inspector(link.get());
    QSignalSpy changed(link.get(), &DasminLink::changed);
    join({{"peer", "f1"}, {"name", "Sam"}});
    EXPECT_EQ(kicksOf("f1"), 1);
    EXPECT_EQ(inspector.peerCount(), 0);
    EXPECT_TRUE(link->videoTiers().isEmpty());
    EXPECT_EQ(log.countWith("dasmin.link: video tap failed:"), 1);
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back().kind, "error");
    EXPECT_EQ(toasts.back().title, "A friend couldn't join");
    EXPECT_EQ(toasts.back().detail, "The video encoder for Link didn't start.");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(std::count_if(toasts.begin(), toasts.end(), [](Toast const& t) { return t.title.contains("joined"); }),
              0);
}

TEST_F(LinkFriendsTest, TiersFromTheJoinAndTheirChanges)
{
    startWithRecorder(1280, 720, 60);
    DasminLinkInspector inspector(link.get());
    struct Case {
        QJsonValue h;
        bool hi;
        int tier;
    };
    std::vector<Case> const cases = {{QJsonValue::Undefined, false, 1080}, {QJsonValue::Undefined, true, 1081},
                                     {0, false, 1080}, {1000, false, 1080}, {1000, true, 1081}, {1, false, 480},
                                     {599, false, 480}, {600, false, 720}, {999, true, 720}};
    int n = 0;
    for (Case const& c : cases) {
        QString const id = QStringLiteral("t%1").arg(n++);
        QJsonObject message {{"peer", id}, {"hi", c.hi}, {"stage", false}};
        if (!c.h.isUndefined())
            message.insert("h", c.h);
        join(message);
        ASSERT_TRUE(inspector.peer(id)) << id.toStdString();
        EXPECT_EQ(inspector.peer(id)->tier, c.tier) << c.h.toInt() << c.hi;
        EXPECT_EQ(inspector.peer(id)->tap.lock(), inspector.tap(c.tier));
        link->kick(id);
    }
    EXPECT_TRUE(link->videoTiers().isEmpty());
    // 1082 is never a friend's tier: admission maps it (and other keys
    // outside the table) to 1080.
    inspector.admit("x1", 1082);
    inspector.admit("x2", 5000);
    inspector.admit("x3", 1081);
    for (auto [id, tier] : {std::pair {"x1", 1080}, {"x2", 1080}, {"x3", 1081}}) {
        ASSERT_TRUE(inspector.peer(id)) << id;
        EXPECT_EQ(inspector.peer(id)->tier, tier) << id;
    }
    for (char const* id : {"x1", "x2", "x3"})
        link->kick(id);

    feeder = std::make_unique<GridFeeder>(recorder.get());
    join({{"peer", "a"}, {"h", 720}});
    join({{"peer", "b"}, {"h", 480}});
    join({{"peer", "c"}});
    EXPECT_EQ(link->videoTiers(), (QList<int> {480, 720, 1080}));
    ASSERT_TRUE(waitFor([&] { return observed.count(480) > 2 && observed.count(720) > 2 && observed.count(1080) > 2; },
                        20000));
    EXPECT_TRUE(isIdr(observed.take(720).front()));

    // The same tier, or a Stage viewer: nothing happens, nothing is logged.
    join({{"peer", "s"}, {"stage", true}});
    int const lines = log.countWith("quality");
    inspector.setPeerHeight("a", 720);
    inspector.setPeerHeight("s", 480);
    inspector.setPeerHeight("nobody", 480);
    EXPECT_EQ(log.countWith("quality"), lines);
    EXPECT_EQ(inspector.peer("s")->tier, 1080);

    // A change to a new tier: its first unit is an IDR, the old tap leaves
    // the recorder when its last friend moved.
    std::weak_ptr<LinkVideoTap> const old480 = inspector.tap(480);
    inspector.setPeerHeight("b", 1081);
    EXPECT_TRUE(log.contains("dasmin.link: friend b quality 1081 p"));
    EXPECT_EQ(link->videoTiers(), (QList<int> {720, 1080, 1081}));
    EXPECT_TRUE(old480.expired());
    ASSERT_TRUE(waitFor([&] { return observed.count(1081) > 0; }, 20000));
    EXPECT_TRUE(isIdr(observed.take(1081).front()));
    EXPECT_EQ(inspector.peer("b")->tap.lock(), inspector.tap(1081));

    // Both 1080 tiers: two encoders, at the link rate and at 15000.
    EXPECT_TRUE(log.contains("dasmin.link: video encoder libx264 1280x720 8000 kbps 60 fps"));
    EXPECT_TRUE(log.contains("dasmin.link: video encoder libx264 1280x720 15000 kbps 60 fps"));
    // nvenc is known here and fails to open without a GPU, once per open;
    // amf is not known.
    EXPECT_EQ(log.countWith("dasmin.link: encoder h264_nvenc failed:"), log.countWith("video encoder libx264"));
    EXPECT_EQ(log.countWith("h264_amf"), 0);

    // The view hook stops after an empty function.
    link->setVideoObserver({});
    int const seen = observed.count(720);
    ASSERT_TRUE(waitFor([&] { return inspector.tap(720)->framesOut.load() > seen + 5; }, 20000));
    EXPECT_EQ(observed.count(720), seen);
}

TEST_F(LinkFriendsTest, TapSizesRatesAndPictures)
{
    struct Case {
        int w, h, fps, tier;
        int encW, encH, kbps, encFps;
    };
    std::vector<Case> const cases = {
        {2560, 1440, 60, 720, 1280, 720, 5000, 60},  {1366, 768, 61, 720, 1280, 720, 7500, 61},
        {1280, 720, 60, 1080, 1280, 720, 8000, 60},  {1921, 1081, 60, 1080, 1920, 1080, 8000, 60},
        {640, 480, 144, 480, 640, 480, 3750, 120},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(c.w).arg(c.h).arg(c.tier).toStdString());
        SetUp();
        startWithRecorder(c.w, c.h, c.fps);
        DasminLinkInspector inspector(link.get());
        ASSERT_TRUE(inspector.ensureVideoTap(c.tier));
        feeder = std::make_unique<GridFeeder>(recorder.get());
        ASSERT_TRUE(waitFor([&] { return observed.count(c.tier) >= 4; }, 30000));
        EXPECT_TRUE(log.contains(QStringLiteral("dasmin.link: video encoder libx264 %1x%2 %3 kbps %4 fps")
                                     .arg(c.encW)
                                     .arg(c.encH)
                                     .arg(c.kbps)
                                     .arg(c.encFps)));
        EXPECT_EQ(inspector.tap(c.tier)->encoderKind.load(), 3);
        int pictures = 0;
        AVFrame* last = decodeLast(observed.take(c.tier), &pictures);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->width, c.encW);
        EXPECT_EQ(last->height, c.encH);
        // The grid comes through: the middle of every cell within 8.
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 8; ++col) {
                int const x = (2 * col + 1) * c.encW / 16 & ~1;
                int const y = (2 * row + 1) * c.encH / 8 & ~1;
                GridCell const want = gridCell(col, row);
                EXPECT_NEAR(last->data[0][y * last->linesize[0] + x], want.y, 8) << col << "," << row;
                EXPECT_NEAR(last->data[1][y / 2 * last->linesize[1] + x / 2], want.u, 8) << col << "," << row;
                EXPECT_NEAR(last->data[2][y / 2 * last->linesize[2] + x / 2], want.v, 8) << col << "," << row;
            }
        }
        av_frame_free(&last);
        // teardown of this case
        feeder.reset();
        link->setVideoObserver({});
        link.reset();
        recorder.reset();
        observed.units.clear();
        rendezvous.stop();
    }
}

TEST_F(LinkFriendsTest, MailboxKeyframesAndResize)
{
    startWithRecorder(640, 360, 30);
    DasminLinkInspector inspector(link.get());
    // Nothing for a tier without a tap.
    link->requestKeyframe(720);
    EXPECT_TRUE(link->videoTiers().isEmpty());

    ASSERT_TRUE(inspector.ensureVideoTap(720));
    std::shared_ptr<LinkVideoTap> const tap = inspector.tap(720);
    // Frames handed straight to the tap (the recorder has no feeder).
    auto hand = [&](int w, int h, qint64 pts) {
        AVFrame* f = gridFrame(w, h);
        f->pts = pts;
        tap->videoFrameAt(f, DasminRecorder::nowUs());
        av_frame_free(&f);
    };
    hand(640, 360, 1);
    ASSERT_TRUE(waitFor([&] { return observed.count(720) == 1; }, 20000));
    EXPECT_TRUE(isIdr(observed.take(720)[0]));
    EXPECT_EQ(tap->keyframesForced.load(), 1);
    hand(640, 360, 2);
    ASSERT_TRUE(waitFor([&] { return observed.count(720) == 2; }, 20000));
    EXPECT_FALSE(isIdr(observed.take(720)[1]));

    link->requestKeyframe(720);
    hand(640, 360, 3);
    ASSERT_TRUE(waitFor([&] { return observed.count(720) == 3; }, 20000));
    EXPECT_TRUE(isIdr(observed.take(720)[2]));
    EXPECT_EQ(tap->keyframesForced.load(), 2);

    // A new size reopens the encoder, starting with an IDR.
    hand(800, 450, 4);
    ASSERT_TRUE(waitFor([&] { return observed.count(720) == 4; }, 20000));
    EXPECT_TRUE(isIdr(observed.take(720)[3]));
    EXPECT_TRUE(log.contains("dasmin.link: video encoder libx264 800x450 5000 kbps 30 fps"));

    // Other formats are ignored.
    AVFrame* rgb = av_frame_alloc();
    rgb->format = AV_PIX_FMT_RGBA;
    rgb->width = 64;
    rgb->height = 64;
    av_frame_get_buffer(rgb, 32);
    tap->videoFrameAt(rgb, -1);
    av_frame_free(&rgb);
    hand(800, 450, 5);
    ASSERT_TRUE(waitFor([&] { return observed.count(720) == 5; }, 20000));
    EXPECT_EQ(tap->framesOut.load(), 5);
}

TEST(LinkVideoTap, MailboxKeepsTheNewestAndCountsTheDropped)
{
    LinkVideoTap tap;
    tap.height = 480;
    tap.kbps = 2500;
    tap.fps = 30;
    std::atomic<int> units {0};
    tap.onPacket = [&](uint8_t const*, size_t, qint64) { units.fetch_add(1); };
    // The thread is not running yet: both frames meet in the mailbox.
    for (int pts : {1, 2}) {
        AVFrame* f = gridFrame(320, 240);
        f->pts = pts;
        tap.videoFrameAt(f, -1);
        av_frame_free(&f);
    }
    EXPECT_EQ(tap.dropped.load(), 1);
    tap.startThread();
    ASSERT_TRUE(waitFor([&] { return units.load() == 1; }, 20000));
    tap.stopThread();
    EXPECT_EQ(tap.framesOut.load(), 1);
}

// A tap of the test's own at that height, rate and frame rate, its access
// units collected under `mutex`.
void collectUnits(LinkVideoTap& tap, int height, int kbps, int fps, std::vector<QByteArray>* units, std::mutex* mutex)
{
    tap.height = height;
    tap.kbps = kbps;
    tap.fps = fps;
    tap.onPacket = [units, mutex](uint8_t const* data, size_t size, qint64) {
        std::lock_guard lock(*mutex);
        units->emplace_back(reinterpret_cast<char const*>(data), qsizetype(size));
    };
}

AVFrame* pqFrame(int width, int height)
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_P010LE;
    f->width = width;
    f->height = height;
    av_frame_get_buffer(f, 32);
    for (int plane = 0; plane < 2; ++plane) {
        for (int y = 0; y < (plane ? height / 2 : height); ++y) {
            auto* row = reinterpret_cast<uint16_t*>(f->data[plane] + y * f->linesize[plane]);
            for (int x = 0; x < width; ++x)
                row[x] = uint16_t((plane ? 512 : x < width / 2 ? 64 : 940) << 6);
        }
    }
    return f;
}

TEST(LinkVideoTap, ToneMappingOfPqFrames)
{
    PqToneTables const& t = pqToneTables();
    EXPECT_EQ(t.luma[64], 16);
    EXPECT_EQ(t.luma[940], 235);
    EXPECT_EQ(t.luma[0], 16);
    EXPECT_EQ(t.luma[1023], 235);
    EXPECT_EQ(t.gain[64], 294);
    for (int i = 1; i < 1024; ++i)
        ASSERT_GE(t.luma[i], t.luma[i - 1]) << i;

    // P010 (codes in the high bits): PQ black on the left, PQ 940 on the
    // right, grey chroma.
    AVFrame* p010 = pqFrame(64, 4);
    AVFrame* nv12 = gridFrame(64, 4);
    tonemapP010ToNv12(p010, nv12);
    EXPECT_EQ(nv12->data[0][0], 16);
    EXPECT_EQ(nv12->data[0][63], 235);
    for (int x = 0; x < 64; ++x)
        EXPECT_EQ(nv12->data[1][nv12->linesize[1] + x], 128) << x;

    // Through a tap: logged once, encoded.
    LinkVideoTap tap;
    std::vector<QByteArray> units;
    std::mutex mutex;
    collectUnits(tap, 32, 2500, 30, &units, &mutex);
    tap.startThread();
    LogCapture capture {LogCapture::Options {true, true}};
    // Scaled on the way (P010 to P010, then tone-mapped).
    AVFrame* big = pqFrame(128, 64);
    for (int pts = 1; pts <= 2; ++pts) {
        big->pts = pts;
        tap.videoFrameAt(big, -1);
        ASSERT_TRUE(waitFor([&] { return tap.framesOut.load() == pts; }, 20000));
    }
    tap.stopThread();
    EXPECT_EQ(capture.count("dasmin.link: video: HDR stream, tone mapping to SDR for friends"), 1);
    AVFrame* last = decodeLast(units);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->width, 64);
    ASSERT_EQ(last->height, 32);
    EXPECT_NEAR(last->data[0][16 * last->linesize[0] + 8], 16, 3);
    EXPECT_NEAR(last->data[0][16 * last->linesize[0] + 56], 235, 3);
    EXPECT_NEAR(last->data[1][8 * last->linesize[1] + 15], 128, 2);
    av_frame_free(&last);
    av_frame_free(&big);
    av_frame_free(&p010);
    av_frame_free(&nv12);
}

TEST(LinkVideoTap, ThirtySecondReport)
{
    std::atomic<int64_t> clock {1000000};
    LinkVideoTap tap;
    tap.height = 720;
    tap.kbps = 5000;
    tap.fps = 30;
    tap.clockUs = [&] { return clock.load(); };
    LogCapture capture {LogCapture::Options {true, true}};
    tap.startThread();
    auto hand = [&](int pts) {
        AVFrame* f = gridFrame(320, 240);
        f->pts = pts;
        tap.videoFrameAt(f, DasminRecorder::nowUs());
        av_frame_free(&f);
        ASSERT_TRUE(waitFor([&] { return tap.framesOut.load() == pts; }, 20000));
    };
    hand(1);
    hand(2);
    EXPECT_EQ(capture.countWith("[enc 720p]"), 0);
    clock.store(1000000 + 30000000);
    hand(3);
    ASSERT_TRUE(waitFor([&] { return capture.countWith("[enc 720p]") == 1; }, 20000));
    QString const line = capture.find("[enc 720p]");
    EXPECT_TRUE(QRegularExpression(R"(\[enc 720p\] 0\.1 fps \| capture-to-tap \d+\.\d ms \(max \d+\.\d\) \| encode )"
                                   R"(\d+\.\d\d ms \(max \d+\.\d\d\) \| \d+ kbps \| dropped 0$)")
                    .match(line)
                    .hasMatch())
        << line.toStdString();
    // A long pause without frames writes nothing.
    clock.store(1000000 + 90000000);
    tap.stopThread();
    EXPECT_EQ(capture.countWith("[enc 720p]"), 1);
}

// A game's picture as the Link sees it: the grid with four cards of fine
// detail at the corners and the top (text, meters), the first of which
// changes from frame to frame; `grain` is the size of the cards' dots.
struct Card {
    double x, y, w, h;
};
constexpr Card kCards[] = {{0.30, 0.02, 0.28, 0.12}, {0.75, 0.02, 0.23, 0.16}, {0.01, 0.80, 0.20, 0.14},
                           {0.80, 0.84, 0.18, 0.10}};

QRect cardRect(Card const& c, int width, int height)
{
    return QRect(int(c.x * width) & ~1, int(c.y * height) & ~1, int(c.w * width) & ~1, int(c.h * height) & ~1);
}

AVFrame* cardsFrame(int width, int height, int n, int grain)
{
    AVFrame* f = gridFrame(width, height);
    for (int k = 0; k < 4; ++k) {
        QRect const r = cardRect(kCards[k], width, height);
        uint32_t const seed = uint32_t(k * 10 + (k == 0 ? n : 0));
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                uint32_t const dot = uint32_t((x - r.left()) / grain) * 73856093u
                    ^ uint32_t((y - r.top()) / grain) * 19349663u ^ seed * 83492791u;
                f->data[0][y * f->linesize[0] + x] = (dot >> 11) & 1 ? 235 : 30;
            }
        }
        for (int y = r.top() / 2; y <= r.bottom() / 2; ++y)
            std::memset(f->data[1] + y * f->linesize[1] + r.left(), 128, size_t(r.width()));
    }
    return f;
}

// The key frame a friend's arrival or picture-loss report asks for comes in
// the middle of a stream of P frames, and it is all a new friend has to
// show: every flat part of the picture must be in it, at every tier (the
// encoder's rate control once starved one of its slices to flat grey).
TEST(LinkVideoTap, AKeyFrameAskedForMidStreamHoldsTheWholePicture)
{
    struct Case {
        int w, h, tier, kbps, fps, grain;
    };
    std::vector<Case> const cases = {
        {960, 540, 1080, 8000, 60, 4},
        {1280, 720, 720, 5000, 60, 8},
        {1920, 1080, 1080, 8000, 60, 2},
        {2560, 1440, 720, 5000, 60, 4},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(c.w).arg(c.h).arg(c.tier).toStdString());
        LinkVideoTap tap;
        std::vector<QByteArray> units;
        std::mutex mutex;
        collectUnits(tap, c.tier, c.kbps, c.fps, &units, &mutex);
        tap.startThread();
        int const keyAt = 6;
        for (int n = 0; n <= keyAt; ++n) {
            AVFrame* f = cardsFrame(c.w, c.h, n, c.grain);
            f->pts = 1 + n * 1000 / c.fps;
            if (n == keyAt)
                tap.keyframe.store(true);
            tap.videoFrameAt(f, -1);
            av_frame_free(&f);
            ASSERT_TRUE(waitFor([&] { return tap.framesOut.load() == n + 1; }, 20000)) << n;
        }
        tap.stopThread();
        EXPECT_EQ(tap.keyframesForced.load(), 2);
        ASSERT_EQ(units.size(), size_t(keyAt + 1));
        ASSERT_TRUE(isIdr(units[keyAt]));
        EXPECT_FALSE(isIdr(units[keyAt - 1]));
        // The key frame decoded on its own, as a friend who just came sees it.
        AVFrame* seen = decodeLast({units[keyAt]});
        ASSERT_TRUE(seen);
        int const w = seen->width;
        int const h = seen->height;
        EXPECT_EQ(h, std::min(c.h, c.tier));
        // Every point of a cell's flat inside (16 pixels clear of the cells'
        // edges and the cards) within 8 of the cell's luma.
        auto clear = [&](int x, int y) {
            for (int k = 0; k <= 4; ++k)
                if (std::abs(y - k * h / 4) < 16)
                    return false;
            for (int k = 0; k <= 8; ++k)
                if (std::abs(x - k * w / 8) < 16)
                    return false;
            for (Card const& card : kCards)
                if (cardRect(card, w, h).adjusted(-16, -16, 16, 16).contains(x, y))
                    return false;
            return true;
        };
        int bad = 0;
        std::string first;
        for (int y = 8; y < h - 8; y += 8) {
            for (int x = 8; x < w - 8; x += 8) {
                if (!clear(x, y))
                    continue;
                int const want = gridCell(x * 8 / w, y * 4 / h).y;
                int const got = seen->data[0][y * seen->linesize[0] + x];
                if (std::abs(got - want) > 8 && bad++ == 0)
                    first = std::to_string(got) + " for " + std::to_string(want) + " at " + std::to_string(x) + ","
                        + std::to_string(y);
            }
        }
        EXPECT_EQ(bad, 0) << "first: " << first;
        av_frame_free(&seen);
    }
}

TEST_F(LinkFriendsTest, TimeBarCarriesTheCaptureClock)
{
    qputenv("DASMIN_LINK_DEV", "1");
    startWithRecorder(1280, 720, 30);
    DasminLinkInspector inspector(link.get());
    ASSERT_TRUE(inspector.ensureVideoTap(720));
    std::shared_ptr<LinkVideoTap> const tap = inspector.tap(720);
    AVFrame* f = gridFrame(1280, 720);
    f->pts = 1;
    qint64 const wall = QDateTime::currentMSecsSinceEpoch();
    tap->videoFrameAt(f, DasminRecorder::nowUs());
    av_frame_free(&f);
    ASSERT_TRUE(waitFor([&] { return observed.count(720) == 1; }, 20000));
    AVFrame* last = decodeLast(observed.take(720));
    ASSERT_TRUE(last);
    uint32_t bits = 0;
    for (int i = 0; i < 32; ++i) {
        int const luma = last->data[0][24 * last->linesize[0] + i * 40 + 20];
        EXPECT_TRUE(luma < 60 || luma > 190) << i << ": " << luma;
        bits = (bits << 1) | (luma > 125 ? 1u : 0u);
    }
    // Below the bar the grid is back.
    EXPECT_NEAR(last->data[0][60 * last->linesize[0] + 20], gridCell(0, 0).y, 8);
    EXPECT_LE(std::abs(qint64(int32_t(bits - uint32_t(wall)))), 50);
    av_frame_free(&last);
}

TEST_F(LinkFriendsTest, StopRemovesEveryTap)
{
    startWithRecorder(640, 360, 30);
    feeder = std::make_unique<GridFeeder>(recorder.get());
    join({{"peer", "a"}, {"h", 480}});
    join({{"peer", "b"}, {"h", 720}});
    join({{"peer", "c"}});
    ASSERT_TRUE(waitFor([&] { return observed.count(480) && observed.count(720) && observed.count(1080); }, 20000));
    std::vector<std::weak_ptr<LinkVideoTap>> taps;
    DasminLinkInspector inspector(link.get());
    for (int tier : {480, 720, 1080})
        taps.push_back(inspector.tap(tier));
    link->stop();
    EXPECT_TRUE(link->videoTiers().isEmpty());
    // Released by the Link and by the recorder: nothing holds them.
    for (auto const& tap : taps)
        EXPECT_TRUE(tap.expired());
    int const seen = observed.count(480) + observed.count(720) + observed.count(1080);
    // The recorder's pipeline ended with its last tap, and the taps'
    // threads are joined: no unit can come after stop() returned.
    EXPECT_EQ(recorder->layout(), nullptr);
    EXPECT_EQ(observed.count(480) + observed.count(720) + observed.count(1080), seen);
}

TEST_F(LinkFriendsTest, ALinkThatNeverStartedLetsItsTapsGo)
{
    // The view hook's encoder can exist while the Link is off.
    recorder = std::make_unique<DasminRecorder>(nullptr, false);
    link = std::make_unique<DasminLink>(nullptr, recorder.get(), [](DasminRecConfig* c, QString*) {
        c->width = 320;
        c->height = 240;
        c->fps = 30;
        return true;
    });
    DasminLinkInspector inspector(link.get());
    ASSERT_TRUE(inspector.ensureVideoTap(480));
    ASSERT_TRUE(inspector.ensureVideoTap(480));
    EXPECT_EQ(link->videoTiers(), QList<int> {480});
    std::weak_ptr<LinkVideoTap> const tap = inspector.tap(480);
    EXPECT_NE(recorder->layout(), nullptr);
    link.reset();
    EXPECT_TRUE(tap.expired());
    EXPECT_EQ(recorder->layout(), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    korvel::test::PrivateHome home;
    // The clipboard is read back through the test desktop's X server; the
    // list of tests is made without one.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL"));
    // A host whose event loop stands still ends the test with every
    // thread's stack.
    korvel::linktest::LoopWatchdog const watchdog;
    return RUN_ALL_TESTS();
}
