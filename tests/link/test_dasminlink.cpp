// The Link's host object against the test rendezvous: the service runs in
// the friends' network namespace over TLS with a certificate of a test CA;
// this program is the host side of the bed.
#include "accounts/dasminsecrets.h"
#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "link/linkendpoint.h"
#include "link/linksession.h"

#include "../rtc/netbed.h"
#include "log_capture.h"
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
#include <QPainter>
#include <QImage>

#include <thread>

using korvel::test::LogCapture;
using korvel::test::TestRendezvous;
using korvel::test::waitFor;

namespace {

QString const kKey = QStringLiteral("5f3c9a0e7b214d6c8e1fa2b3c4d5e6f7");

struct Toast {
    QString kind, title, detail;
};

// The bed, the certificates and the trusted CA, once for the program.
struct Bed {
    korvel::test::NetBed net;
    QTemporaryDir certs;
    QString error;
    bool ready = false;

    Bed()
    {
        if (!korvel::test::privateNetworkError().empty()) {
            error = QString::fromStdString(korvel::test::privateNetworkError());
            return;
        }
        std::string e;
        if (!net.up(&e) || !net.routeDefault(&e)) {
            error = QString::fromStdString(e);
            return;
        }
        QString const address = QString::fromStdString(net.peerAddress());
        if (!korvel::test::makeTestCertificate(certs.path(), "service", address, &error)
            || !korvel::test::makeTestCertificate(certs.path(), "stranger", address, &error))
            return;
        if (!korvel::test::trustTestCa(certs.path() + "/service-ca.crt")) {
            error = "the test CA could not be read";
            return;
        }
        ready = true;
    }
    QStringList inPeer() const
    {
        return {"ip", "netns", "exec", QString::fromStdString(net.peerNamespace())};
    }
};

Bed& bed()
{
    static Bed* b = new Bed;
    return *b;
}

class LinkHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bed().ready) << bed().error.toStdString();
        for (char const* name : {"DASMIN_LINK_SIGNAL", "DASMIN_LINK_HOST_KEY", "DASMIN_LINK_USE_BETA",
                                 "DASMIN_LINK_KBPS", "DASMIN_LINK_DEV"})
            qunsetenv(name);
        QSettings().clear();
        qputenv("DASMIN_LINK_HOST_KEY", kKey.toUtf8());
    }
    void TearDown() override
    {
        link.reset();
        rendezvous.stop();
        // The Link saves a key from the environment: the desktop's keyring
        // is left as the test found it.
        DasminSecrets::remove(QStringLiteral("KORVEL/link/host-key"));
        // The host key is in no line the test logged.
        EXPECT_EQ(log.countWith(kKey), 0) << log.find(kKey).toStdString();
    }

    // The service with the trusted certificate (or the stranger's).
    void startRendezvous(QString const& certificate = "service")
    {
        QString error;
        ASSERT_TRUE(rendezvous.start(QString::fromStdString(bed().net.peerAddress()), bed().certs.path(),
                                     certificate, bed().inPeer(), &error))
            << error.toStdString();
        if (certificate == "service")
            ASSERT_TRUE(rendezvous.connectControl(&error)) << error.toStdString();
        qputenv("DASMIN_LINK_SIGNAL", rendezvous.hostUrl().toUtf8());
    }

    void makeLink(std::function<bool(DasminRecConfig*, QString*)> config = [](DasminRecConfig*, QString*) {
        return true;
    })
    {
        link = std::make_unique<DasminLink>(nullptr, nullptr, std::move(config));
        link->setSession(&session);
        QObject::connect(link.get(), &DasminLink::toast, [this](QString k, QString t, QString d) {
            toasts.push_back({k, t, d});
        });
    }

    void startReady()
    {
        startRendezvous();
        makeLink();
        link->start();
        ASSERT_TRUE(waitFor([&] { return link->state() == "ready"; }, 20000)) << link->state().toStdString();
    }

    QString clipboardByXclip()
    {
        QProcess xclip;
        xclip.start("xclip", {"-o", "-selection", "clipboard"});
        // Our process serves the selection: the event loop must run.
        waitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    LogCapture log {LogCapture::Options {true, true}};
    StreamSession session;
    TestRendezvous rendezvous;
    std::unique_ptr<DasminLink> link;
    std::vector<Toast> toasts;
};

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
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].detail, "Stage Broadcast: send it to your viewers. They watch through the DASMIN server; "
                                "you hand over the controller.");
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
    return RUN_ALL_TESTS();
}
