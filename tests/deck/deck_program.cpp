// The Deck server inside the program: the controller makes it, runs the
// gallery's file server beside it on its port plus one, and shows the tray's
// Phone section while it is on; the built program does the same from its
// settings. The test phone is the client; each run has private settings.
#include "app/appcontroller.h"
#include "accounts/dasminsecrets.h"
#include "app/processend.h"
#include "live/dasminchat.h"
#include "deck/deckcamera.h"
#include "deck/deckfirewall.h"
#include "deck/deckprotocol.h"
#include "deck/deckserver.h"
#include "deck/sealedsession.h"
#include "gallery/gallerymodel.h"
#include "link/dasminlink.h"
#include "link/dasminlink_inspector.h"
#include "link/linkkey.h"

#include "aiortc_phone.h"
#include "capture_rig.h"
#include "capture_test_game.h"
#include "export_test_util.h"
#include "free_ports.h"
#include "null_window_system.h"
#include "log_capture.h"
#include "loop_watchdog.h"
#include "netbed.h"
#include "phone.h"
#include "relay.h"
#include "rendezvous/test_rendezvous.h"
#include "private_home.h"
#include "sound_monitor.h"
#include "wait.h"
#include "x11_window.h"
#include "tree_paths.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <unistd.h>

// The capture rig's settings reset (the controller tests' support file,
// whose main this program does not take).
void clearSettings()
{
    QSettings s;
    s.clear();
    s.sync();
}

namespace {

using korvel::test::waitFor;

using decktest::freePortPair;

// The built program's environment: its home, settings, data and cache in
// `home`, the gallery on its capture folder alone, the Deck on loopback.
QProcessEnvironment programEnvironment(QTemporaryDir const& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("KORVEL_TEST_GALLERY_ONLY", "1");
    env.insert("KORVEL_DECK_LISTEN", "127.0.0.1");
    return env;
}

// Starts the stand-in game and waits for its "ready".
void startTestGame(QProcess& game, QStringList const& args)
{
    game.start(korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME), args);
    ASSERT_TRUE(game.waitForStarted(30000));
    QByteArray out;
    ASSERT_TRUE(waitFor([&] {
        out += game.readAllStandardOutput();
        return out.contains("ready");
    }, 30000));
}

// A TCP connection to the port: "refused", "closed unanswered" (the peer
// took it and closed it without a byte), or "answered".
QString tcpProbe(int port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!s.waitForConnected(5000))
        return QStringLiteral("refused");
    s.write("GET /g/none HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray got;
    waitFor([&] {
        got += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState;
    }, 10000);
    got += s.readAll();
    if (s.state() != QAbstractSocket::UnconnectedState)
        return QStringLiteral("left open");
    return got.isEmpty() ? QStringLiteral("closed unanswered") : QStringLiteral("answered");
}

// The test phone's connection "a" to the Deck on the port, paired as
// `device`.
void pairPhone(TestPhone& phone, DeckServer* deck, int port, QString const& device)
{
    ASSERT_TRUE(phone.started());
    deck->startPairing();
    ASSERT_TRUE(phone.connect("a", "127.0.0.1", port));
    ASSERT_TRUE(phone.waitFrames("a", 1));
    phone.command({{"op", "pair"}, {"name", "a"}, {"device", device}, {"uri", deck->testPairingUri()}});
    ASSERT_TRUE(waitFor([&] { return !phone.event("a", "paired").isEmpty(); }, 20000));
}

// The phone's "ack" of command `id` on its connection `name`; empty until
// it came.
QJsonObject ackOf(TestPhone const& phone, QString const& name, int id)
{
    for (QJsonObject const& m : phone.messages(name)) {
        if (m.value("t").toString() == QLatin1String("ack") && m.value("id").toInt() == id)
            return m;
    }
    return QJsonObject();
}

// The settings a capture rig writes for a Deck on at start on `port`,
// without the relay.
std::function<void()> deckOnAt(int port)
{
    return [port] {
        QSettings().setValue("deck/port", port);
        QSettings().setValue("deck/enabled", true);
        QSettings().setValue("deck/remote", false); // no relay: nothing leaves this machine
    };
}

// The settings of a controller test with the Deck on at start: loopback
// only, the pairing URI readable, a free pair of ports; all undone after.
struct EnabledDeck {
    EnabledDeck()
    {
        QSettings().clear();
        qputenv("KORVEL_DECK_LISTEN", "127.0.0.1");
        qputenv("KORVEL_TEST_DECK_URI", "1");
        port = freePortPair();
        deckOnAt(port)();
    }
    ~EnabledDeck()
    {
        qunsetenv("KORVEL_TEST_DECK_URI");
        qunsetenv("KORVEL_DECK_LISTEN");
        QSettings().clear();
    }
    int port = 0;
};

// The aiortc phone in a network namespace of its own, joined to the test's
// by a veth pair.
struct PhoneBed {
    korvel::test::NetBed bed;
    std::string error;
    QStringList argv;

    // Without `wanted` nothing is made and argv stays empty.
    explicit PhoneBed(bool wanted = true)
    {
        if (!wanted || !bed.up(&error))
            return;
        for (std::string const& a : bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_AIORTC_PEER)}))
            argv << QString::fromStdString(a);
    }
    // What runs a program inside the phone's namespace.
    QStringList launcher() const
    {
        QStringList out;
        for (std::string const& a : bed.inPeer({}))
            out << QString::fromStdString(a);
        return out;
    }
};

struct DeckPhone : PhoneBed, AiortcPhone {
    explicit DeckPhone(bool wanted = true)
        : PhoneBed(wanted)
        , AiortcPhone(PhoneBed::argv, PhoneBed::error.empty() ? std::string() : "no namespace for the phone: " + PhoneBed::error)
    {
    }
};

} // namespace

// The controller's wiring, switched as a user switches the Deck.
TEST(DeckInController, SwitchingTheDeckRunsTheFileServerAndThePhoneSection)
{
    QSettings().clear();
    qputenv("KORVEL_DECK_LISTEN", "127.0.0.1");
    int const port = freePortPair();
    ASSERT_GT(port, 0);
    QSettings().setValue("deck/port", port);
    QSettings().setValue("deck/remote", false);
    {
        AppController app(std::make_unique<korvel::test::NullWindowSystem>());
        app.initCapture(nullptr);
        auto* const deck = qobject_cast<DeckServer*>(app.property("deck").value<QObject*>());
        ASSERT_NE(deck, nullptr);
        EXPECT_FALSE(deck->running());
        EXPECT_EQ(tcpProbe(port + 1), "refused");
        app.setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
        QTemporaryDir pictures;
        ASSERT_TRUE(app.saveTrayMenuImage(pictures.filePath("off.png")));

        deck->setEnabled(true);
        ASSERT_TRUE(deck->running()) << qPrintable(deck->error());
        EXPECT_EQ(tcpProbe(port + 1), "closed unanswered");
        ASSERT_TRUE(app.saveTrayMenuImage(pictures.filePath("on.png")));
        TestPhone phone;
        ASSERT_TRUE(phone.connect("a", "127.0.0.1", port));
        ASSERT_TRUE(phone.waitFrames("a", 1));
        QJsonObject const hello = phone.messages("a").first();
        EXPECT_EQ(hello.value("t").toString(), "hello");
        // The features served so far, in their order.
        EXPECT_EQ(hello.value("features").toArray(),
                  (QJsonArray {"cards", "link2", "golive", "replay", "vertical", "chat", "preview", "camera", "screen",
                               "voice", "link-config", "avatars", "gallery", "gallery-cover", "gallery-edit", "bar",
                               "gallery-remote", "games", "launch", "icons"}));

        deck->setEnabled(false);
        ASSERT_TRUE(phone.waitClosed("a"));
        EXPECT_EQ(phone.closed("a").value("code").toInt(), 1001);
        EXPECT_EQ(phone.closed("a").value("reason").toString(), "deck disabled");
        EXPECT_EQ(tcpProbe(port + 1), "refused");
        ASSERT_TRUE(app.saveTrayMenuImage(pictures.filePath("off-again.png")));

        // The Phone section ("Phone", "No phone connected") adds height.
        QImage const off(pictures.filePath("off.png"));
        QImage const on(pictures.filePath("on.png"));
        QImage const offAgain(pictures.filePath("off-again.png"));
        EXPECT_GT(on.height(), off.height());
        EXPECT_EQ(offAgain.height(), off.height());
        if (!qEnvironmentVariableIsEmpty("KORVEL_TEST_KEEP_PICTURES")) {
            QString const keep = qEnvironmentVariable("KORVEL_TEST_KEEP_PICTURES");
            on.save(keep + "/deck-tray-on.png");
            off.save(keep + "/deck-tray-off.png");
        }
    }
    qunsetenv("KORVEL_DECK_LISTEN");
    QSettings().clear();
}

// The relay and the firewall rule in the controller: the relay logs in
// again whenever the Link host key is saved or removed, and the firewall
// rule's checker covers the Deck port and the file server's.
TEST(DeckInController, TheRelayFollowsTheLinkKeyAndTheFirewallRuleCoversBothPorts)
{
    QString const keyTarget = QString::fromLatin1(linkkey::kHostKeyTarget);
    QString const key = QStringLiteral("controller-relay-key-9d41b7");
    QSettings().clear();
    for (char const* v : {"DASMIN_LINK_HOST_KEY", "DASMIN_LINK_USE_BETA", "KORVEL_SECRET_FILE", "KORVEL_TEST_NETSH"})
        qunsetenv(v);
    DasminSecrets::remove(keyTarget);
    decktest::TestRelay relay;
    ASSERT_TRUE(relay.started());
    qputenv("KORVEL_DECK_LISTEN", "127.0.0.1");
    qputenv("KORVEL_DECK_RELAY", QByteArray("127.0.0.1:") + QByteArray::number(relay.port()));
    int const port = freePortPair();
    ASSERT_GT(port, 0);
    QSettings().setValue("deck/port", port);
    QSettings().setValue("deck/enabled", true);
    QSettings().setValue("deck/remote", true);
    QSettings().setValue("link/beta_key", QString()); // no built-in key
    korvel::test::LogCapture log;
    {
        AppController app(std::make_unique<korvel::test::NullWindowSystem>());
        app.initCapture(nullptr);
        auto* const deck = qobject_cast<DeckServer*>(app.property("deck").value<QObject*>());
        ASSERT_NE(deck, nullptr);
        EXPECT_EQ(deck->remoteState(), "no_key");

        EXPECT_EQ(app.saveLinkKey(key), QString());
        ASSERT_TRUE(waitFor([&] { return deck->remoteState() == "connected"; }, 20000));
        ASSERT_TRUE(relay.sync());
        EXPECT_EQ(relay.last("hello").value("key").toString(), key);
        EXPECT_TRUE(app.removeLinkKey());
        EXPECT_EQ(deck->remoteState(), "no_key");
        ASSERT_TRUE(relay.waitCount("closed", 1));

        auto* const firewall = qobject_cast<DeckFirewall*>(app.property("deckFirewall").value<QObject*>());
        ASSERT_NE(firewall, nullptr);
        EXPECT_EQ(firewall->status(), "checking");
        firewall->refresh();
        // No netsh here: the listing is empty.
        ASSERT_TRUE(waitFor([&] { return firewall->status() == "unknown"; }, 20000));
        EXPECT_EQ(firewall->reason(), "unreadable");
        EXPECT_EQ(log.countWith(QStringLiteral("deck firewall: ports %1,%2 for ").arg(port).arg(port + 1)), 1);
        for (QString const& secret : {key, relay.last("hello").value("rs").toString()})
            EXPECT_FALSE(log.lines().join('\n').contains(secret));
    }
    DasminSecrets::remove(keyTarget);
    DasminSecrets::remove(deck::relaySecretTarget());
    qunsetenv("KORVEL_DECK_RELAY");
    qunsetenv("KORVEL_DECK_LISTEN");
    QSettings().clear();
}

// Paired through the controller's server as a phone scans the code: the
// tray lists it while it is connected, and after a restart of the
// controller it signs in again with the token it was given.
TEST(DeckInController, APairedPhoneShowsInTheTrayAndSignsInAgainAfterARestart)
{
    EnabledDeck const settings;
    int const port = settings.port;
    ASSERT_GT(port, 0);
    QTemporaryDir pictures;
    TestPhone phone;
    ASSERT_TRUE(phone.started());
    {
        AppController app(std::make_unique<korvel::test::NullWindowSystem>());
        app.initCapture(nullptr);
        auto* const deck = qobject_cast<DeckServer*>(app.property("deck").value<QObject*>());
        ASSERT_NE(deck, nullptr);
        ASSERT_TRUE(deck->running()) << qPrintable(deck->error());
        app.setupTray(QIcon(QStringLiteral(":/qt/qml/Korvel/res/korvel.ico")));
        deck->startPairing();
        QString const uri = deck->testPairingUri();
        ASSERT_TRUE(uri.startsWith("korveldeck://pair?v=2&h=127.0.0.1&p=")) << qPrintable(uri);
        ASSERT_TRUE(phone.connect("a", "127.0.0.1", port));
        ASSERT_TRUE(phone.waitFrames("a", 1));
        phone.command({{"op", "pair"}, {"name", "a"}, {"device", "tray-phone"}, {"uri", uri},
                       {"deviceName", "Pixel 8"}, {"kind", "android-phone"}});
        ASSERT_TRUE(waitFor([&] { return !phone.event("a", "paired").isEmpty(); }, 20000));
        EXPECT_TRUE(phone.event("a", "paired").value("smac_ok").toBool());
        ASSERT_TRUE(phone.waitFrames("a", 3));
        EXPECT_EQ(phone.messages("a").at(2).value("t").toString(), "state");
        ASSERT_EQ(deck->devices().size(), 1);
        EXPECT_TRUE(deck->devices().first().toMap().value("connected").toBool());
        ASSERT_TRUE(app.saveTrayMenuImage(pictures.filePath("paired.png")));
        if (!qEnvironmentVariableIsEmpty("KORVEL_TEST_KEEP_PICTURES"))
            QImage(pictures.filePath("paired.png")).save(qEnvironmentVariable("KORVEL_TEST_KEEP_PICTURES") + "/deck-tray-paired.png");
    }
    ASSERT_TRUE(phone.waitClosed("a"));
    {
        AppController app(std::make_unique<korvel::test::NullWindowSystem>());
        app.initCapture(nullptr);
        auto* const deck = qobject_cast<DeckServer*>(app.property("deck").value<QObject*>());
        ASSERT_NE(deck, nullptr);
        ASSERT_TRUE(deck->running());
        ASSERT_TRUE(phone.connect("b", "127.0.0.1", port));
        ASSERT_TRUE(phone.waitFrames("b", 1));
        phone.command({{"op", "auth"}, {"name", "b"}, {"device", "tray-phone"}});
        ASSERT_TRUE(waitFor([&] { return !phone.event("b", "authed").isEmpty(); }, 20000));
        EXPECT_TRUE(phone.event("b", "authed").value("smac_ok").toBool());
        ASSERT_TRUE(phone.waitFrames("b", 3));
        EXPECT_TRUE(phone.frames("b").at(2).value("ok").toBool());
        EXPECT_EQ(deck->connectedCount(), 1);
        deck->removeDevice("tray-phone");
        ASSERT_TRUE(phone.waitClosed("b"));
        EXPECT_EQ(phone.closed("b").value("reason").toString(), "device removed");
        EXPECT_TRUE(deck->devices().isEmpty());
    }
}

// The live chat and the gallery reach a signed-in phone through the
// controller: each new message gives a chat push with the newest messages
// of both platforms, a new screenshot a gallery push.
TEST(DeckInController, NewChatMessagesAndCapturesArePushedToThePhone)
{
    EnabledDeck const settings;
    int const port = settings.port;
    ASSERT_GT(port, 0);
    QTemporaryDir captures;
    QSettings().setValue("capture/folder", captures.path());
    TestPhone phone;
    ASSERT_TRUE(phone.started());
    {
        AppController app(std::make_unique<korvel::test::NullWindowSystem>());
        app.initCapture(nullptr);
        auto* const deck = qobject_cast<DeckServer*>(app.property("deck").value<QObject*>());
        auto* const chat = qobject_cast<DasminLiveChat*>(app.property("liveChat").value<QObject*>());
        ASSERT_NE(deck, nullptr);
        ASSERT_NE(chat, nullptr);
        ASSERT_TRUE(deck->running()) << qPrintable(deck->error());
        deck->startPairing();
        ASSERT_TRUE(phone.connect("a", "127.0.0.1", port));
        ASSERT_TRUE(phone.waitFrames("a", 1));
        EXPECT_TRUE(phone.messages("a").first().value("features").toArray().contains("chat"));
        phone.command({{"op", "pair"}, {"name", "a"}, {"device", "chat-phone"}, {"uri", deck->testPairingUri()}});
        ASSERT_TRUE(waitFor([&] { return !phone.event("a", "paired").isEmpty(); }, 20000));
        ASSERT_TRUE(phone.waitFrames("a", 3)) << "hello, paired, state; no chat yet";

        auto chats = [&] {
            QList<QJsonArray> out;
            for (QJsonObject const& m : phone.messages("a")) {
                if (m.value("t").toString() == QLatin1String("chat"))
                    out << m.value("items").toArray();
            }
            return out;
        };
        chat->addExternal("youtube", "Viewer", "#8fb0ff", "hello from youtube", QString());
        ASSERT_TRUE(waitFor([&] { return chats().size() == 1; }, 20000));
        chat->addExternal("twitch", "Streamfan", "#ff7ab8", "hello from twitch", QString());
        ASSERT_TRUE(waitFor([&] { return chats().size() == 2; }, 20000));
        QJsonArray const items = chats().last();
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0].toObject(), (QJsonObject {{"platform", "youtube"}, {"author", "Viewer"},
                                                    {"text", "hello from youtube"}, {"color", "#8fb0ff"}}));
        EXPECT_EQ(items[1].toObject().value("platform").toString(), "twitch");
        EXPECT_EQ(items[1].toObject().value("text").toString(), "hello from twitch");

        // A screenshot saved as the capture path saves it and tells the
        // gallery.
        auto* const gallery = qobject_cast<GalleryModel*>(app.property("gallery").value<QObject*>());
        ASSERT_NE(gallery, nullptr);
        QString const shot = captures.filePath("KORVEL Shot 2026-03-04 10-11-13.png");
        QImage picture(160, 90, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(shot));
        gallery->noteSaved(shot, QStringLiteral("Test Game"));
        auto galleryPushes = [&] {
            int n = 0;
            for (QJsonObject const& m : phone.messages("a"))
                n += m == QJsonObject {{"t", "gallery"}, {"changed", true}} ? 1 : 0;
            return n;
        };
        ASSERT_TRUE(waitFor([&] { return galleryPushes() == 1; }, 20000));
        deck->removeDevice("chat-phone");
    }
}

// A paired phone drives the controller: a recording started and stopped,
// the game list, and a card switched in the program reaching the phone as
// one state push.
TEST(DeckInController, ThePhoneDrivesRecordingGamesAndCards)
{
    EnabledDeck on;
    ASSERT_GT(on.port, 0);
    int const port = on.port;
    CaptureRig rig(deckOnAt(port));
    AppController* const app = rig.controller.get();
    auto* const deck = qobject_cast<DeckServer*>(app->property("deck").value<QObject*>());
    ASSERT_NE(deck, nullptr);
    ASSERT_TRUE(deck->running()) << qPrintable(deck->error());
    ASSERT_TRUE(rig.attach());
    TestPhone phone;
    ASSERT_NO_FATAL_FAILURE(pairPhone(phone, deck, port, "drive-phone"));
    auto states = [&] {
        QList<QJsonObject> out;
        for (QJsonObject const& m : phone.messages("a")) {
            if (m.value("t").toString() == QLatin1String("state"))
                out << m;
        }
        return out;
    };
    auto ack = [&](int id) { return ackOf(phone, "a", id); };
    ASSERT_TRUE(waitFor([&] { return !states().isEmpty(); }, 20000));
    EXPECT_TRUE(states().last().value("attached").toBool());
    EXPECT_EQ(states().last().value("game").toString(), QStringLiteral("Hollow Peak"));

    // Recording from the phone: "ok", then a push with "recording" true.
    phone.cmd("a", "record.toggle", 1);
    ASSERT_TRUE(waitFor([&] { return !ack(1).isEmpty(); }, 20000));
    EXPECT_TRUE(ack(1).value("ok").toBool()) << QJsonDocument(ack(1)).toJson().toStdString();
    ASSERT_TRUE(waitFor([&] { return states().last().value("recording").toBool(); }, 20000));
    QSignalSpy saved(rig.capture(), &ExportCapture::recordingSaved);
    ASSERT_TRUE(rig.framesArrive(20));
    phone.cmd("a", "record.toggle", 2);
    ASSERT_TRUE(waitFor([&] { return !ack(2).isEmpty(); }, 20000));
    EXPECT_TRUE(ack(2).value("ok").toBool());
    ASSERT_TRUE(waitFor([&] { return saved.count() == 1; }, 30000));
    ASSERT_TRUE(waitFor([&] { return !states().last().value("recording").toBool(); }, 20000));

    // The game list: the games first.
    phone.cmd("a", "game.list", 3);
    ASSERT_TRUE(waitFor([&] { return !ack(3).isEmpty(); }, 20000));
    QJsonArray const items = ack(3).value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject().value("target").toString(), QStringLiteral("1a"));
    EXPECT_EQ(ack(3).value("attached").toString(), QStringLiteral("1a"));

    // A card switched in the program: one push that shows it. Each change
    // waits for its push, so pushes arrive in the order of the changes and a
    // later marker change bounds those of the card.
    auto cardOn = [&](QJsonObject const& m, char const* card) {
        return m.value("cards").toObject().value(card).toBool();
    };
    app->setOverlayValue(QStringLiteral("keys_on"), true);
    ASSERT_TRUE(waitFor([&] { return cardOn(states().last(), "keys"); }, 20000));
    int const before = int(states().size());
    app->setOverlayValue(QStringLiteral("stats_on"), true);
    ASSERT_TRUE(waitFor([&] { return cardOn(states().last(), "stats"); }, 20000));
    app->setOverlayValue(QStringLiteral("aim_on"), true);
    ASSERT_TRUE(waitFor([&] { return cardOn(states().last(), "aim"); }, 20000));
    QList<QJsonObject> const all = states();
    ASSERT_EQ(int(all.size()), before + 2);
    EXPECT_TRUE(cardOn(all[before], "stats"));
    EXPECT_FALSE(cardOn(all[before], "aim"));

    deck->removeDevice("drive-phone");
    deck->setEnabled(false);
}

// A paired phone and the friends Link: the phone switches it on, sees its
// room and a friend in the state pushes with the friend's picture, answers
// the service's view request and switches it off again. The Link talks to
// the test rendezvous on loopback over TLS with a certificate of a test CA.
TEST(DeckInController, ThePhoneSwitchesTheLinkAndSeesItsFriends)
{
    QTemporaryDir certs;
    QString error;
    ASSERT_TRUE(korvel::test::makeTestCertificate(certs.path(), "loopback", "127.0.0.1", &error))
        << error.toStdString();
    ASSERT_TRUE(korvel::test::trustTestCa(certs.path() + "/loopback-ca.crt"));
    korvel::test::TestRendezvous rendezvous;
    ASSERT_TRUE(rendezvous.start("127.0.0.1", certs.path(), "loopback", {}, &error)) << error.toStdString();
    ASSERT_TRUE(rendezvous.connectControl(&error)) << error.toStdString();
    qputenv("DASMIN_LINK_SIGNAL", rendezvous.hostUrl().toUtf8());
    qputenv("DASMIN_LINK_HOST_KEY", "7c1f9e3a5b2d48f6a0c4e2b1d3f5a7c9");
    {
        EnabledDeck on;
        ASSERT_GT(on.port, 0);
        int const port = on.port;
        CaptureRig rig(deckOnAt(port));
        AppController* const app = rig.controller.get();
        // The rig's capture source is the screen's.
        app->setLinkCaptureSource("screen");
        DeckServer* const deck = app->deckServer();
        DasminLink* const link = app->friendsLink();
        ASSERT_TRUE(deck && link);
        ASSERT_TRUE(deck->running()) << qPrintable(deck->error());
        ASSERT_TRUE(rig.attach());
        TestPhone phone;
        ASSERT_NO_FATAL_FAILURE(pairPhone(phone, deck, port, "link-phone"));
        QJsonArray const features = phone.messages("a").first().value("features").toArray();
        EXPECT_TRUE(features.contains("link2") && features.contains("link-config"));
        auto lastLink = [&] {
            QJsonObject last;
            for (QJsonObject const& m : phone.messages("a")) {
                if (m.value("t").toString() == QLatin1String("state"))
                    last = m.value("link").toObject();
            }
            return last;
        };
        auto ack = [&](int id) { return ackOf(phone, "a", id); };
        auto picture = [&](QString const& peer) {
            QJsonObject last;
            for (QJsonObject const& m : phone.messages("a")) {
                if (m.value("t").toString() == QLatin1String("avatar") && m.value("peer").toString() == peer)
                    last = m;
            }
            return last;
        };
        ASSERT_TRUE(waitFor([&] { return !lastLink().isEmpty(); }, 20000));
        EXPECT_FALSE(lastLink().value("active").toBool());
        EXPECT_TRUE(lastLink().value("available").toBool());

        // On from the phone: its room reaches the phone.
        phone.cmd("a", "link.set", 1, {{"on", true}});
        ASSERT_TRUE(waitFor([&] { return !ack(1).isEmpty(); }, 20000));
        EXPECT_TRUE(ack(1).value("ok").toBool()) << QJsonDocument(ack(1)).toJson().toStdString();
        ASSERT_TRUE(waitFor([&] { return lastLink().value("state").toString() == "ready"; }, 20000))
            << QJsonDocument(lastLink()).toJson().toStdString();
        EXPECT_TRUE(lastLink().value("active").toBool());
        ASSERT_TRUE(waitFor([&] { return !link->inviteUrl().isEmpty(); }, 20000));
        phone.cmd("a", "link.invite", 2);
        ASSERT_TRUE(waitFor([&] { return !ack(2).isEmpty(); }, 20000));
        EXPECT_EQ(ack(2).value("invite").toString(), link->inviteUrl());

        // A friend with a picture, and the service's view request: the next
        // change of the Link brings both to the phone.
        QImage face(16, 16, QImage::Format_ARGB32);
        face.fill(QColor(0x30, 0x90, 0xe0));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        face.save(&buffer, "PNG");
        auto peer = std::make_shared<DasminLink::Peer>();
        peer->id = QStringLiteral("f1");
        peer->name = QStringLiteral("Mia");
        peer->avatar = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        DasminLinkInspector(link).addPeer(peer);
        ASSERT_TRUE(rendezvous.sendToHost({{"type", "view-request"}, {"req", "r1"}}));
        ASSERT_TRUE(waitFor([&] { return lastLink().value("viewRequest").toBool(); }, 20000));
        QJsonArray const list = lastLink().value("list").toArray();
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list[0].toObject().value("name").toString(), "Mia");
        EXPECT_EQ(lastLink().value("friends").toInt(), 1);
        ASSERT_TRUE(waitFor([&] { return !picture("f1").isEmpty(); }, 20000));
        EXPECT_EQ(picture("f1").value("img").toString(), QString::fromLatin1(png.toBase64()));

        // The request allowed from the phone; a friend who is not there.
        phone.cmd("a", "link.answer", 3, {{"allow", true}});
        ASSERT_TRUE(waitFor([&] { return !ack(3).isEmpty(); }, 20000));
        EXPECT_TRUE(ack(3).value("ok").toBool());
        ASSERT_TRUE(rendezvous.waitForHostMessages("view-answer", 1, 10000));
        EXPECT_EQ(rendezvous.hostMessages("view-answer").first().value("allow"), QJsonValue(true));
        ASSERT_TRUE(waitFor([&] { return !lastLink().value("viewRequest").toBool(); }, 20000));
        phone.cmd("a", "link.give", 4, {{"peer", "ghost"}});
        ASSERT_TRUE(waitFor([&] { return !ack(4).isEmpty(); }, 20000));
        EXPECT_EQ(ack(4).value("err").toString(), "unknown_peer");

        // Off from the phone: the room empties and the picture goes.
        phone.cmd("a", "link.set", 5, {{"on", false}});
        ASSERT_TRUE(waitFor([&] { return !ack(5).isEmpty(); }, 20000));
        EXPECT_TRUE(ack(5).value("ok").toBool());
        EXPECT_FALSE(link->active());
        ASSERT_TRUE(waitFor([&] { return !lastLink().value("active").toBool(); }, 20000));
        EXPECT_EQ(lastLink().value("state").toString(), "off");
        EXPECT_TRUE(lastLink().value("list").toArray().isEmpty());
        ASSERT_TRUE(waitFor([&] { return picture("f1").value("img").toString().isEmpty(); }, 20000));

        deck->removeDevice("link-phone");
        deck->setEnabled(false);
    }
    qunsetenv("DASMIN_LINK_SIGNAL");
    qunsetenv("DASMIN_LINK_HOST_KEY");
    // The Link saves a key from the environment: the desktop's keyring is
    // left as the test found it.
    DasminSecrets::remove(QStringLiteral("KORVEL/link/host-key"));
}

// The built program reaching the test relay over TLS: it runs in a mount
// namespace of its own whose /etc/ssl/certs holds only the test CA (the
// program has no trust hook of its own), and a phone paired earlier signs in
// through the relay.
TEST(DeckInProgram, APhoneAwayFromHomeSignsInThroughTheRelay)
{
    ASSERT_EQ(geteuid(), 0u) << "the program's own mount namespace needs root, as in CI";
    decktest::TestRelay relay;
    ASSERT_TRUE(relay.started());
    int const port = freePortPair();
    ASSERT_GT(port, 0);
    QTemporaryDir home;
    QString const config = home.filePath("config/KORVEL");
    QDir().mkpath(config);
    // The CA as the system's certificate folder holds one: the file and its
    // hash link.
    QString const certs = home.filePath("certs");
    QDir().mkpath(certs);
    QString const ca = decktest::trustedRelayCertificates().ca;
    ASSERT_TRUE(QFile::copy(ca, certs + "/korvel-test-ca.pem"));
    QProcess hash;
    hash.start("openssl", {"x509", "-hash", "-noout", "-in", ca});
    ASSERT_TRUE(hash.waitForFinished(30000));
    ASSERT_TRUE(QFile::link("korvel-test-ca.pem", certs + "/" + QString::fromLatin1(hash.readAll().trimmed()) + ".0"));

    QString const tokenTarget = QStringLiteral("KORVEL/deck/relaytest/device/faraway");
    QString const token = deck::b64url(QByteArray(32, '\x52'));
    ASSERT_EQ(DasminSecrets::write(tokenTarget, token), DasminSecrets::Ok);
    QString const hostKey = QStringLiteral("program-relay-key-71c02e");
    {
        QSettings s(config + "/KORVEL-relaytest.conf", QSettings::IniFormat);
        s.setValue("deck/enabled", true);
        s.setValue("deck/remote", true);
        s.setValue("deck/port", port);
        s.setValue("deck/devices/faraway/name", "Faraway phone");
        s.setValue("capture/folder", home.filePath("captures"));
    }
    QProcessEnvironment env = programEnvironment(home);
    env.insert("KORVEL_DECK_RELAY", QStringLiteral("127.0.0.1:%1").arg(relay.port()));
    env.insert("DASMIN_LINK_HOST_KEY", hostKey);
    env.remove("KORVEL_TEST_TRAY_POPUP");
    QProcess korvel;
    korvel.setProcessEnvironment(env);
    korvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    korvel.start("unshare", {"--mount", "sh", "-c", "mount --bind \"$0\" /etc/ssl/certs && exec \"$1\" --profile relaytest",
                             certs, korveltest::qTreePath(KORVEL_BIN)});
    ASSERT_TRUE(korvel.waitForStarted(30000));
    QString const log = home.filePath("data/KORVEL/KORVEL-relaytest/KORVEL.log");
    auto logText = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_TRUE(waitFor([&] { return logText().contains("deck relay: connected"); }, 60000)) << qPrintable(logText());
    ASSERT_TRUE(relay.waitCount("hello", 1));
    EXPECT_EQ(relay.last("hello").value("key").toString(), hostKey);
    EXPECT_FALSE(logText().contains("deck relay: TLS error"));

    TestPhone phone;
    ASSERT_TRUE(phone.connect("far", "127.0.0.1", relay.phonePort()));
    ASSERT_TRUE(phone.waitFrames("far", 1));
    EXPECT_EQ(phone.messages("far").first().value("via").toString(), "relay");
    phone.command({{"op", "auth"}, {"name", "far"}, {"device", "faraway"}, {"token", token}});
    ASSERT_TRUE(waitFor([&] { return !phone.event("far", "authed").isEmpty(); }, 20000)) << qPrintable(logText());
    EXPECT_TRUE(phone.event("far", "authed").value("smac_ok").toBool());
    ASSERT_TRUE(phone.waitFrames("far", 3));
    EXPECT_TRUE(waitFor([&] { return logText().contains("deck: client authed Faraway phone (relay)"); }, 10000));
    // The status report counts it.
    ASSERT_TRUE(relay.waitFor([&] {
        for (QJsonObject const& info : relay.sent("info")) {
            if (info.value("phones").toArray().size() == 1)
                return true;
        }
        return false;
    }, 15000));

    ::kill(pid_t(korvel.processId()), SIGTERM);
    EXPECT_TRUE(korvel.waitForFinished(60000));
    EXPECT_EQ(korvel.exitCode(), 0);
    QString const all = logText();
    for (QString const& secret : {hostKey, token, relay.last("hello").value("rs").toString(),
                                  phone.messages("far").first().value("nonce").toString()})
        EXPECT_FALSE(all.contains(secret));
    DasminSecrets::remove(tokenTarget);
    DasminSecrets::remove(QStringLiteral("KORVEL/deck/relaytest/relay-secret"));
}

// The phone's preview through the controller: the phone asks with
// "rtc-start", an aiortc phone answers and decodes; a recording started
// meanwhile takes the capture for a moment and the pictures come back;
// detaching the game ends the preview with "no_game".
TEST(DeckInController, APhoneWatchesThePreviewWhileTheGameIsRecorded)
{
    qputenv("KORVEL_DECK_LISTEN", "127.0.0.1");
    qputenv("KORVEL_TEST_DECK_URI", "1");
    int const port = freePortPair();
    ASSERT_GT(port, 0);
    korvel::test::LogCapture log;
    CaptureRig rig([port] {
        QSettings().setValue("deck/port", port);
        QSettings().setValue("deck/enabled", true);
        // The capture rig's screen source; clips at 30 fps, so that a
        // recording restarts the preview's 60 fps capture.
        QSettings().setValue("link/capture_source", "screen");
        QSettings().setValue("capture/fps", 30);
    });
    AppController* const app = rig.controller.get();
    auto* const deck = qobject_cast<DeckServer*>(app->property("deck").value<QObject*>());
    ASSERT_NE(deck, nullptr);
    ASSERT_TRUE(deck->running()) << qPrintable(deck->error());
    ASSERT_TRUE(rig.attach());
    TestPhone phone;
    ASSERT_NO_FATAL_FAILURE(pairPhone(phone, deck, port, "preview-phone"));
    EXPECT_TRUE(phone.messages("a").first().value("features").toArray().contains("preview"));
    auto received = [&](char const* type) { return phone.messages("a", QLatin1String(type)); };

    // The aiortc phone, fed the offer and the candidates the PC sends.
    DeckPhone peer;
    auto peerSaid = [&](char const* type, int nth = 0) { return peer.said(type, nth); };
    auto frames = [&] { return peer.count("frame"); };
    auto tell = [&](QJsonObject const& command) { peer.tell(command); };
    ASSERT_TRUE(peer.ready()) << peer.process.readAllStandardError().data();

    phone.seal("a", R"({"t":"rtc-start"})");
    ASSERT_TRUE(waitFor([&] { return !received("rtc-offer").isEmpty(); }, 20000)) << qPrintable(log.lines().join('\n'));
    QJsonObject const offer = received("rtc-offer").first();
    EXPECT_EQ(offer.value("ice").toArray(), QJsonArray());
    EXPECT_FALSE(offer.contains("kind"));
    tell({{"t", "offer"}, {"sdp", offer.value("sdp")}});
    int told = 0;
    auto relayCandidates = [&] {
        QList<QJsonObject> const cands = received("rtc-cand");
        for (; told < cands.size(); ++told)
            tell({{"t", "cand"}, {"c", cands[told].value("c")}, {"mid", cands[told].value("mid")}});
    };
    ASSERT_TRUE(waitFor([&] {
        relayCandidates();
        return !peerSaid("answer").isEmpty();
    }, 20000));
    QJsonObject const answer {{"t", "rtc-answer"}, {"sdp", peerSaid("answer").value("sdp")}};
    phone.seal("a", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(waitFor([&] {
        relayCandidates();
        return frames() >= 10;
    }, 30000)) << qPrintable(log.lines().join('\n'));
    EXPECT_TRUE(log.contains("deck: preview answer from Phone"));
    EXPECT_EQ(log.countWith("deck: preview source = own encoder"), 1);

    // A recording: the preview steps aside while it starts, the phone gets
    // pictures again, the clip is whole and the phone watches on after it.
    QSignalSpy saved(rig.capture(), &ExportCapture::recordingSaved);
    QSignalSpy failed(rig.capture(), &ExportCapture::failed);
    phone.cmd("a", "record.toggle", 1);
    ASSERT_TRUE(waitFor([&] { return log.contains("deck: preview steps aside while recording starts"); }, 20000));
    ASSERT_TRUE(waitFor([&] { return log.countWith("deck: preview source = own encoder") == 2; }, 20000))
        << qPrintable(log.lines().join('\n'));
    int const before = frames();
    ASSERT_TRUE(waitFor([&] { return frames() >= before + 10; }, 30000));
    // A clip of a few seconds (a shorter one may end before its first key
    // frame), checked whole by ffprobe.
    ASSERT_TRUE(rig.framesArrive(300));
    phone.cmd("a", "record.toggle", 2);
    ASSERT_TRUE(waitFor([&] { return saved.count() + failed.count() > 0; }, 30000));
    ASSERT_EQ(failed.count(), 0) << qPrintable(failed.at(0).at(0).toString());
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                            "stream=width,height,nb_read_packets", "-of", "csv=p=0", saved.at(0).at(0).toString()});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(probe.readAllStandardError(), QByteArray());
    QList<QByteArray> const fields = probe.readAllStandardOutput().trimmed().split(',');
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0], "640");
    EXPECT_EQ(fields[1], "360");
    EXPECT_GT(fields[2].toInt(), 30);
    int const after = frames();
    ASSERT_TRUE(waitFor([&] { return frames() >= after + 10; }, 30000));

    // The game goes: the phone is told, the capture is let go.
    app->detach();
    ASSERT_TRUE(waitFor([&] { return !received("rtc-error").isEmpty(); }, 20000));
    EXPECT_EQ(received("rtc-error").first(), (QJsonObject {{"t", "rtc-error"}, {"code", "no_game"}}));
    EXPECT_TRUE(log.contains("deck: preview stopped Phone (game detached)"));
    EXPECT_TRUE(log.contains("deck: preview source off (no viewers)"));

    deck->removeDevice("preview-phone");
    deck->setEnabled(false);
    qunsetenv("KORVEL_TEST_DECK_URI");
    qunsetenv("KORVEL_DECK_LISTEN");
}

// A phone fetches gallery files over the file share, as the controller
// wires it: the Deck server resolves the phone's gallery id, the phone
// (aiortc) fetches by ranges and checks every chunk; deleting a file in the
// gallery while the phone reads it ends that share and closes the file
// before it moves to the trash, whole; a share that nobody asks anything of
// ends after the test hook's idle limit.
TEST(DeckInController, APhoneFetchesGalleryFilesAndADeletedFileIsLetGoFirst)
{
    EnabledDeck const settings;
    int const port = settings.port;
    ASSERT_GT(port, 0);
    qputenv("KORVEL_TEST_DECK_FILE_IDLE_MS", "1500");
    korvel::test::LogCapture log;
    QTemporaryDir captures;
    QSettings().setValue("capture/folder", captures.path());
    // A screenshot of noise (about 3 MB) and a short clip, as saved.
    QString const shot = captures.filePath("KORVEL Shot 2026-03-04 10-11-13.png");
    {
        QImage noise(1000, 1000, QImage::Format_RGB32);
        quint32 x = 5;
        for (int y = 0; y < noise.height(); ++y) {
            auto* const line = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int col = 0; col < noise.width(); ++col)
                line[col] = (x = x * 1664525u + 1013904223u) | 0xff000000u;
        }
        ASSERT_TRUE(noise.save(shot));
    }
    QString const clip = captures.filePath("KORVEL 2026-03-04 10-12-00.mp4");
    {
        QProcess make;
        make.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "2", "-c:v",
                              "libx264", "-pix_fmt", "yuv420p", "-y", clip});
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().data();
    }
    auto sha = [](QString const& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
                                           : QByteArray();
    };
    QByteArray const shotSha = sha(shot);

    AppController app(std::make_unique<korvel::test::NullWindowSystem>());
    app.initCapture(nullptr);
    auto* const deck = qobject_cast<DeckServer*>(app.property("deck").value<QObject*>());
    auto* const gallery = qobject_cast<GalleryModel*>(app.property("gallery").value<QObject*>());
    ASSERT_NE(deck, nullptr);
    ASSERT_NE(gallery, nullptr);
    ASSERT_TRUE(deck->running()) << qPrintable(deck->error());
    QMap<QString, QString> ids;
    for (QString const& path : {shot, clip}) {
        ids[QFileInfo(path).fileName()] = gallery->addSaved(path, QStringLiteral("Test Game"));
        ASSERT_FALSE(ids[QFileInfo(path).fileName()].isEmpty());
    }
    TestPhone phone;
    ASSERT_NO_FATAL_FAILURE(pairPhone(phone, deck, port, "file-phone"));
    EXPECT_TRUE(phone.messages("a").first().value("features").toArray().contains("gallery-remote"));
    auto received = [&](char const* type) { return phone.messages("a", QLatin1String(type)); };
    auto ack = [&](int id) { return ackOf(phone, "a", id); };
    // The aiortc phone, fed the offer and the candidates the PC sends.
    DeckPhone peer;
    auto peerSaid = [&](char const* type, int nth = 0) { return peer.said(type, nth); };
    auto tell = [&](QJsonObject const& command) { peer.tell(command); };
    ASSERT_TRUE(peer.ready()) << peer.process.readAllStandardError().data();
    int told = 0;
    auto relayCandidates = [&] {
        QList<QJsonObject> const cands = received("rtc-cand");
        for (; told < cands.size(); ++told)
            tell({{"t", "cand"}, {"c", cands[told].value("c")}, {"mid", cands[told].value("mid")}});
    };
    // The phone asks for a file; the PC offers, the phone answers and the
    // channel opens with the file's size and type.
    auto open = [&](QString const& id, int nth) {
        int const offers = int(received("rtc-offer").size());
        phone.seal("a", QString::fromUtf8(QJsonDocument(QJsonObject {{"t", "rtc-start"}, {"kind", "file"}, {"file", id}})
                                              .toJson(QJsonDocument::Compact)));
        if (!waitFor([&] { return received("rtc-offer").size() > offers; }, 20000))
            return QJsonObject();
        QJsonObject const offer = received("rtc-offer").last();
        EXPECT_EQ(offer.value("kind").toString(), "file");
        // A new connection of the phone for each share.
        if (nth > 0)
            tell({{"t", "new"}});
        told = int(received("rtc-cand").size());
        tell({{"t", "offer"}, {"sdp", offer.value("sdp")}});
        if (!waitFor([&] { return !peerSaid("answer", nth).isEmpty(); }, 20000))
            return QJsonObject();
        QJsonObject const answer {{"t", "rtc-answer"}, {"kind", "file"}, {"sdp", peerSaid("answer", nth).value("sdp")}};
        phone.seal("a", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
        QJsonObject opening;
        waitFor([&] {
            relayCandidates();
            opening = peerSaid("text", nth);
            return !opening.isEmpty();
        }, 30000);
        return QJsonDocument::fromJson(opening.value("v").toString().toUtf8()).object();
    };

    // The screenshot, read slowly; deleted from the gallery on the way.
    QJsonObject const first = open(ids.value(QFileInfo(shot).fileName()), 0);
    ASSERT_EQ(first, (QJsonObject {{"mime", "image/png"}, {"size", QFileInfo(shot).size()}}))
        << qPrintable(log.lines().join('\n'));
    tell({{"t", "slow"}, {"ms", 20}});
    tell({{"t", "fetch"}, {"whole", true}, {"n", 1048576}, {"depth", 2}});
    ASSERT_TRUE(waitFor([&] { return !peerSaid("fetch-first").isEmpty(); }, 20000)) << peer.process.readAllStandardError().data();
    phone.cmd("a", "gallery.delete", 2, {{"file", ids.value(QFileInfo(shot).fileName())}});
    ASSERT_TRUE(waitFor([&] { return !ack(2).isEmpty(); }, 20000)) << [&] {
        QStringList all;
        for (QJsonObject const& m : phone.events())
            all << QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)).left(300);
        return all.join('\n').toStdString();
    }();
    EXPECT_TRUE(ack(2).value("ok").toBool()) << qPrintable(QJsonDocument(ack(2)).toJson());
    ASSERT_EQ(received("rtc-stop").size(), 1);
    EXPECT_EQ(received("rtc-stop").first(), (QJsonObject {{"t", "rtc-stop"}, {"kind", "file"}}));
    QStringList const order = log.lines().filter(QRegularExpression("file deleted|moved to the Recycle Bin"));
    ASSERT_EQ(order.size(), 2) << qPrintable(log.lines().join('\n'));
    EXPECT_TRUE(order[0].startsWith("deck: file share stopped Phone (file deleted) · "))
        << qPrintable(order[0]);
    EXPECT_FALSE(QFile::exists(shot));
    QString const trashed = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files/"
                            + QFileInfo(shot).fileName();
    EXPECT_EQ(sha(trashed), shotSha);

    // The clip, fetched whole and played; then, asked nothing more, the
    // share ends after a second and a half.
    QTemporaryDir fetched;
    QJsonObject const second = open(ids.value(QFileInfo(clip).fileName()), 1);
    ASSERT_EQ(second.value("mime").toString(), "video/mp4") << qPrintable(log.lines().join('\n'));
    tell({{"t", "slow"}, {"ms", 0}});
    tell({{"t", "fetch"}, {"whole", true}, {"n", 1048576}, {"depth", 4}, {"out", fetched.filePath("copy.mp4")}});
    ASSERT_TRUE(waitFor([&] { return !peerSaid("fetched").isEmpty(); }, 30000)) << peer.process.readAllStandardError().data();
    EXPECT_EQ(peerSaid("fetched").value("bad").toInt(), 0);
    EXPECT_EQ(peerSaid("fetched").value("sha").toString().toLatin1(), sha(clip));
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height,nb_read_frames", "-of", "csv=p=0", fetched.filePath("copy.mp4")});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.readAllStandardError(), QByteArray());
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "320,240,60");
    ASSERT_TRUE(waitFor([&] { return received("rtc-stop").size() == 2; }, 10000));
    EXPECT_TRUE(log.find("deck: file share stopped Phone (idle)").size() > 0) << qPrintable(log.lines().join('\n'));
    EXPECT_TRUE(received("rtc-error").isEmpty());

    deck->removeDevice("file-phone");
    qunsetenv("KORVEL_TEST_DECK_FILE_IDLE_MS");
}

// The built program with the Deck switched on in its settings, then off.
TEST(DeckInProgram, TheProgramServesPhonesAndTheFileServerWhileTheDeckIsOn)
{
    int const port = freePortPair();
    ASSERT_GT(port, 0);
    QTemporaryDir home;
    QString const config = home.filePath("config/KORVEL");
    QDir().mkpath(config);
    // A phone paired earlier: its record in the program's settings, its
    // token in the keyring under the program's profile.
    QString const tokenTarget = QStringLiteral("KORVEL/deck/decktest/device/seeded");
    QString const token = deck::b64url(QByteArray(32, '\x61'));
    ASSERT_EQ(DasminSecrets::write(tokenTarget, token), DasminSecrets::Ok);
    // A screenshot as the program saves them, in its capture folder.
    QString const captures = home.filePath("captures");
    QDir().mkpath(captures);
    QImage shot(320, 180, QImage::Format_RGB32);
    shot.fill(QColor(40, 90, 160));
    QString const shotPath = captures + "/KORVEL Shot 2026-03-04 10-11-13.png";
    ASSERT_TRUE(shot.save(shotPath));
    {
        // Saved an hour ago: settled, so listed at the first scan.
        QFile f(shotPath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    auto run = [&](bool enabled, QString const& picture, auto&& check) {
        {
            QSettings s(config + "/KORVEL-decktest.conf", QSettings::IniFormat);
            s.setValue("deck/enabled", enabled);
            s.setValue("deck/remote", false); // no relay: nothing leaves this machine
            s.setValue("deck/port", port);
            s.setValue("deck/devices/seeded/name", "Seeded phone");
            s.setValue("capture/folder", captures);
        }
        QProcessEnvironment env = programEnvironment(home);
        env.insert("KORVEL_TEST_DECK_AVATAR", "1");
        env.insert("KORVEL_TEST_DECK_CHAT", "1");
        env.insert("KORVEL_SNAP_TRAY_MENU", picture);
        env.remove("KORVEL_TEST_TRAY_POPUP");
        QProcess korvel;
        korvel.setProcessEnvironment(env);
        korvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        korvel.start(korveltest::qTreePath(KORVEL_BIN), {"--profile", "decktest"});
        ASSERT_TRUE(korvel.waitForStarted(30000));
        QString const log = home.filePath("data/KORVEL/KORVEL-decktest/KORVEL.log");
        auto logText = [&] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        ASSERT_TRUE(waitFor([&] { return QFile::exists(picture); }, 60000)) << qPrintable(logText());
        check(logText);
        ::kill(pid_t(korvel.processId()), SIGTERM);
        EXPECT_TRUE(korvel.waitForFinished(60000));
        EXPECT_EQ(korvel.exitCode(), 0);
    };

    run(true, home.filePath("on.png"), [&](auto const& logText) {
        EXPECT_TRUE(logText().contains(QStringLiteral("deck: listening on 127.0.0.1:%1 (korveldeck/2)").arg(port)))
            << qPrintable(logText());
        TestPhone phone;
        ASSERT_TRUE(phone.connect("a", "127.0.0.1", port));
        ASSERT_TRUE(phone.waitFrames("a", 1));
        QJsonObject const hello = phone.messages("a").first();
        EXPECT_EQ(hello.value("version").toString(), "1.4.0");
        EXPECT_EQ(hello.value("via").toString(), "lan");
        EXPECT_EQ(tcpProbe(port + 1), "closed unanswered");
        EXPECT_TRUE(waitFor([&] { return logText().contains("deck: client connected 127.0.0.1"); }, 10000));
        // The nonce never reaches the log.
        QString const nonce = hello.value("nonce").toString();
        EXPECT_EQ(nonce.size(), 22);
        EXPECT_FALSE(logText().contains(nonce));

        // The paired phone signs in with its token, twice.
        for (QString const& name : {QStringLiteral("s1"), QStringLiteral("s2")}) {
            ASSERT_TRUE(phone.connect(name, "127.0.0.1", port));
            ASSERT_TRUE(phone.waitFrames(name, 1));
            phone.command({{"op", "auth"}, {"name", name}, {"device", "seeded"}, {"token", token}});
            ASSERT_TRUE(waitFor([&] { return !phone.event(name, "authed").isEmpty(); }, 20000)) << qPrintable(logText());
            EXPECT_TRUE(phone.event(name, "authed").value("smac_ok").toBool());
            ASSERT_TRUE(phone.waitFrames(name, 3));
            EXPECT_TRUE(phone.frames(name).at(2).value("ok").toBool());
            phone.command({{"op", "close"}, {"name", name}});
            ASSERT_TRUE(phone.waitClosed(name));
        }
        EXPECT_TRUE(waitFor([&] { return logText().contains("deck: client authed Seeded phone (lan)"); }, 10000));
        EXPECT_FALSE(logText().contains(token));

        // Once the test chat and the test pictures are in, a phone signing
        // in gets state, chat and the one acceptable picture, in order.
        ASSERT_TRUE(waitFor([&] {
            return logText().contains("deck test: fake friend avatars added")
                   && logText().contains("deck test: 3 fake chat messages added");
        }, 20000)) << qPrintable(logText());
        ASSERT_TRUE(phone.connect("s3", "127.0.0.1", port));
        ASSERT_TRUE(phone.waitFrames("s3", 1));
        phone.command({{"op", "auth"}, {"name", "s3"}, {"device", "seeded"}, {"token", token}});
        ASSERT_TRUE(phone.waitFrames("s3", 5)) << qPrintable(logText());
        QList<QJsonObject> const m = phone.messages("s3");
        EXPECT_EQ(m[2].value("t").toString(), "state");
        EXPECT_EQ(m[3].value("t").toString(), "chat");
        EXPECT_EQ(m[3].value("items").toArray().size(), 3);
        EXPECT_EQ(m[4].value("t").toString(), "avatar");
        EXPECT_EQ(m[4].value("peer").toString(), "test-avatar");
        QImage avatar;
        EXPECT_TRUE(avatar.loadFromData(QByteArray::fromBase64(m[4].value("img").toString().toLatin1()), "PNG"));
        EXPECT_EQ(avatar.size(), QSize(64, 64));
        EXPECT_EQ(logText().count("deck: avatar of friend test-big skipped ("), 1);

        // The screenshot's thumbnail, through the gallery.
        phone.command({{"op", "cmd"}, {"name", "s3"}, {"a", "gallery.list"}, {"id", 1}});
        auto ack = [&](int id) { return ackOf(phone, "s3", id); };
        ASSERT_TRUE(waitFor([&] { return !ack(1).isEmpty(); }, 20000));
        QJsonArray const items = ack(1).value("items").toArray();
        ASSERT_EQ(items.size(), 1) << qPrintable(QJsonDocument(ack(1)).toJson());
        phone.command({{"op", "cmd"}, {"name", "s3"}, {"a", "gallery.thumb"}, {"id", 2},
                       {"args", QJsonObject {{"file", items[0].toObject().value("id")}}}});
        ASSERT_TRUE(waitFor([&] { return !ack(2).isEmpty(); }, 20000));
        ASSERT_TRUE(ack(2).value("ok").toBool()) << qPrintable(QJsonDocument(ack(2)).toJson());
        QImage thumb;
        EXPECT_TRUE(thumb.loadFromData(QByteArray::fromBase64(ack(2).value("img").toString().toLatin1())));
        EXPECT_FALSE(thumb.isNull());
        EXPECT_TRUE(logText().contains("deck: cmd gallery.thumb from Seeded phone → ok"));
    });
    run(false, home.filePath("off.png"), [&](auto const&) {
        EXPECT_EQ(tcpProbe(port), "refused");
        EXPECT_EQ(tcpProbe(port + 1), "refused");
    });
    {
        QSettings s(config + "/KORVEL-decktest.conf", QSettings::IniFormat);
        EXPECT_FALSE(s.value("deck/devices/seeded/last_seen").toString().isEmpty()) << "seen at each sign-in";
    }
    DasminSecrets::remove(tokenTarget);
    QImage const on(home.filePath("on.png"));
    QImage const off(home.filePath("off.png"));
    ASSERT_FALSE(on.isNull());
    ASSERT_FALSE(off.isNull());
    EXPECT_GT(on.height(), off.height()) << "the Phone section shows while the Deck is on";
    if (!qEnvironmentVariableIsEmpty("KORVEL_TEST_KEEP_PICTURES")) {
        QString const keep = qEnvironmentVariable("KORVEL_TEST_KEEP_PICTURES");
        on.save(keep + "/deck-program-on.png");
        off.save(keep + "/deck-program-off.png");
    }
}

namespace {

int runTests(int argc, char** argv)
{
    korvel::test::PrivateHome const home;
    // The test desktop's display when there is one (listing the tests runs
    // without).
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-deck-program-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    // A main thread that stands still ends its test with every thread's
    // stack; the limit lies above the longest blocking wait here (a minute
    // for the program to end).
    korvel::linktest::LoopWatchdog const watchdog(std::chrono::seconds(90));
    return RUN_ALL_TESTS();
}

} // namespace

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown, as the program does.
// As a user with the phone in hand: the built program and the stand-in
// game, the game attached, recorded and resized from a paired phone.
TEST(DeckInProgram, APhoneAttachesRecordsAndResizesTheTestGame)
{
    int const port = freePortPair();
    ASSERT_GT(port, 0);
    QTemporaryDir home;
    QString const config = home.filePath("config/KORVEL");
    QDir().mkpath(config);
    QString const tokenTarget = QStringLiteral("KORVEL/deck/deckdrive/device/driver");
    QString const token = deck::b64url(QByteArray(32, '\x62'));
    ASSERT_EQ(DasminSecrets::write(tokenTarget, token), DasminSecrets::Ok);
    QString const captures = home.filePath("captures");
    QDir().mkpath(captures);
    {
        QSettings s(config + "/KORVEL-deckdrive.conf", QSettings::IniFormat);
        s.setValue("deck/enabled", true);
        s.setValue("deck/remote", false); // no relay: nothing leaves this machine
        s.setValue("deck/port", port);
        s.setValue("deck/devices/driver/name", "Driving phone");
        s.setValue("capture/folder", captures);
        s.setValue("capture/game_audio", false);
        s.setValue("capture/mic_audio", false);
    }
    // The stand-in game under a title of its own.
    QString const title = QStringLiteral("KORVEL Deck Drive %1").arg(QCoreApplication::applicationPid());
    QProcess game;
    ASSERT_NO_FATAL_FAILURE(startTestGame(game, {"--title", title, "--resizable"}));

    QProcessEnvironment env = programEnvironment(home);
    QProcess korvel;
    korvel.setProcessEnvironment(env);
    korvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    korvel.start(korveltest::qTreePath(KORVEL_BIN), {"--profile", "deckdrive"});
    ASSERT_TRUE(korvel.waitForStarted(30000));
    QString const log = home.filePath("data/KORVEL/KORVEL-deckdrive/KORVEL.log");
    auto logText = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_TRUE(waitFor([&] { return logText().contains(QStringLiteral("deck: listening on 127.0.0.1:%1").arg(port)); },
                        60000)) << qPrintable(logText());

    TestPhone phone;
    ASSERT_TRUE(phone.started());
    ASSERT_TRUE(phone.connect("p", "127.0.0.1", port));
    ASSERT_TRUE(phone.waitFrames("p", 1));
    phone.command({{"op", "auth"}, {"name", "p"}, {"device", "driver"}, {"token", token}});
    ASSERT_TRUE(waitFor([&] { return !phone.event("p", "authed").isEmpty(); }, 20000)) << qPrintable(logText());
    auto ack = [&](int id) { return ackOf(phone, "p", id); };
    auto lastState = [&] {
        QJsonObject last;
        for (QJsonObject const& m : phone.messages("p")) {
            if (m.value("t").toString() == QLatin1String("state"))
                last = m;
        }
        return last;
    };
    auto send = [&](int id, QString const& action, QJsonObject const& args = {}) {
        phone.cmd("p", action, id, args);
        EXPECT_TRUE(waitFor([&] { return !ack(id).isEmpty(); }, 20000)) << action.toStdString();
        return ack(id);
    };

    // The game list names the game; games come before other windows.
    QJsonObject const list = send(1, "game.list");
    QString target;
    bool sawOther = false;
    for (QJsonValue const& v : list.value("items").toArray()) {
        QJsonObject const item = v.toObject();
        if (item.value("title").toString() == title)
            target = item.value("target").toString();
        if (!item.value("game").toBool())
            sawOther = true;
        else
            EXPECT_FALSE(sawOther) << "a game after another window";
    }
    ASSERT_FALSE(target.isEmpty()) << QJsonDocument(list).toJson().toStdString();
    EXPECT_TRUE(send(2, "game.attach", {{"target", target}}).value("ok").toBool());
    ASSERT_TRUE(waitFor([&] { return lastState().value("game").toString() == title; }, 20000));

    // A recording started and stopped from the phone, kept as an MP4.
    EXPECT_TRUE(send(3, "record.toggle").value("ok").toBool()) << qPrintable(logText());
    ASSERT_TRUE(waitFor([&] { return lastState().value("recording").toBool(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return lastState().value("recSeconds").toInt() >= 1; }, 20000));
    EXPECT_TRUE(send(4, "record.toggle").value("ok").toBool());
    ASSERT_TRUE(waitFor([&] { return !lastState().value("recording").toBool(); }, 30000));
    QString mp4;
    ASSERT_TRUE(waitFor([&] {
        QStringList const files = QDir(captures).entryList({"*.mp4"}, QDir::Files);
        mp4 = files.isEmpty() ? QString() : QDir(captures).filePath(files.first());
        return !mp4.isEmpty() && logText().contains(QFileInfo(mp4).fileName());
    }, 30000)) << qPrintable(logText());
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", mp4});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_GT(probe.readAllStandardOutput().trimmed().toDouble(), 0.5) << mp4.toStdString();

    // The game resized to 1280x720, as the window system reports it.
    EXPECT_TRUE(send(5, "game.resize", {{"size", "hd"}}).value("ok").toBool()) << qPrintable(logText());
    auto clientSize = [&] {
        QProcess x;
        x.start("xwininfo", {"-id", "0x" + target});
        x.waitForFinished(10000);
        QString const text = QString::fromUtf8(x.readAllStandardOutput());
        QRegularExpressionMatch const w = QRegularExpression("Width: (\\d+)").match(text);
        QRegularExpressionMatch const h = QRegularExpression("Height: (\\d+)").match(text);
        return w.hasMatch() && h.hasMatch() ? w.captured(1) + "x" + h.captured(1) : QString();
    };
    EXPECT_TRUE(waitFor([&] { return clientSize() == QLatin1String("1280x720"); }, 20000))
        << clientSize().toStdString();
    EXPECT_TRUE(send(6, "game.resize", {{"size", "original"}}).value("ok").toBool());
    EXPECT_TRUE(waitFor([&] { return clientSize() == QLatin1String("640x360"); }, 20000))
        << clientSize().toStdString();

    // The overlay cards from the phone: shown, and the state says so.
    EXPECT_TRUE(send(7, "card.set", {{"card", "stats"}, {"on", true}}).value("ok").toBool());
    ASSERT_TRUE(waitFor([&] { return lastState().value("cards").toObject().value("stats").toBool(); }, 20000));
    EXPECT_TRUE(send(8, "crosshair.set", {{"on", true}}).value("ok").toBool());
    ASSERT_TRUE(waitFor([&] { return lastState().value("crosshair").toBool(); }, 20000));
    EXPECT_EQ(send(9, "card.set", {{"card", "Zoom"}, {"on", true}}).value("err").toString(),
              QStringLiteral("unknown_card"));

    ::kill(pid_t(korvel.processId()), SIGTERM);
    EXPECT_TRUE(korvel.waitForFinished(60000));
    game.kill();
    game.waitForFinished(10000);
    DasminSecrets::remove(tokenTarget);
}

int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }

// The phone lends its screen through the controller: "rtc-start" of kind
// "screen", an aiortc phone sends 60 pictures a second, and the program
// records the game meanwhile. The pictures reach the phone screen's sink on
// the locked cadence: one picture to a place of the 60 Hz grid, few
// dropped, most within 2 ms of their place.
TEST(DeckInController, APhoneScreenAtSixtyIsShownOnItsCadenceWhileTheGameIsRecorded)
{
    qputenv("KORVEL_DECK_LISTEN", "127.0.0.1");
    qputenv("KORVEL_TEST_DECK_URI", "1");
    int const port = freePortPair();
    ASSERT_GT(port, 0);
    korvel::test::LogCapture log;
    CaptureRig rig([port] {
        QSettings().setValue("deck/port", port);
        QSettings().setValue("deck/enabled", true);
        QSettings().setValue("capture/fps", 60);
    });
    AppController* const app = rig.controller.get();
    auto* const deck = qobject_cast<DeckServer*>(app->property("deck").value<QObject*>());
    ASSERT_NE(deck, nullptr);
    ASSERT_TRUE(deck->running()) << qPrintable(deck->error());
    auto* const screen = qobject_cast<DeckCamera*>(app->property("phoneScreen").value<QObject*>());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(rig.attach());
    TestPhone phone;
    ASSERT_NO_FATAL_FAILURE(pairPhone(phone, deck, port, "screen-phone"));
    auto received = [&](char const* type) { return phone.messages("a", QLatin1String(type)); };

    // What the phone screen's sink is handed, with the steady clock's time.
    std::mutex lock;
    std::vector<double> shownMs;
    QVideoSink sink;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](QVideoFrame const& f) {
        if (!f.isValid())
            return;
        double const ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        std::lock_guard g(lock);
        shownMs.push_back(ms);
    });
    screen->setSink(&sink);
    auto shown = [&] {
        std::lock_guard g(lock);
        return shownMs.size();
    };

    DeckPhone peer;
    ASSERT_TRUE(peer.ready()) << peer.process.readAllStandardError().data();

    phone.seal("a", R"({"t":"rtc-start","kind":"screen","q":"720p60","mic":false})");
    ASSERT_TRUE(waitFor([&] { return !received("rtc-offer").isEmpty(); }, 20000)) << qPrintable(log.lines().join('\n'));
    QJsonObject const offer = received("rtc-offer").first();
    EXPECT_EQ(offer.value("kind").toString(), "screen");
    peer.tell({{"t", "offer"}, {"sdp", offer.value("sdp")},
          {"send", QJsonObject{{"video", QJsonObject{{"w", 320}, {"h", 180}, {"fps", 60}}}}}});
    int told = 0;
    auto relayCandidates = [&] {
        QList<QJsonObject> const cands = received("rtc-cand");
        for (; told < cands.size(); ++told)
            peer.tell({{"t", "cand"}, {"c", cands[told].value("c")}, {"mid", cands[told].value("mid")}});
    };
    ASSERT_TRUE(waitFor([&] {
        relayCandidates();
        return !peer.said("answer").isEmpty();
    }, 20000));
    QJsonObject const answer {{"t", "rtc-answer"}, {"kind", "screen"}, {"sdp", peer.said("answer").value("sdp")}};
    phone.seal("a", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(waitFor([&] {
        relayCandidates();
        return screen->state() == "live";
    }, 30000)) << qPrintable(log.lines().join('\n'));

    // A recording of the game, and pictures on time meanwhile.
    QSignalSpy saved(rig.capture(), &ExportCapture::recordingSaved);
    QSignalSpy failed(rig.capture(), &ExportCapture::failed);
    phone.cmd("a", "record.toggle", 1);
    ASSERT_TRUE(waitFor([&] { return rig.capture()->recording(); }, 20000)) << qPrintable(log.lines().join('\n'));
    // A second to settle after the recording's start, then four seconds.
    // The pacer's reports of its timeline (every two seconds, of the two
    // before: "pace late N rebase M"), from the first in the four seconds to
    // the first after them.
    auto paceReports = [&] { return log.linesWith(QStringLiteral("phone screen video ")); };
    std::size_t const settled = shown() + 60;
    ASSERT_TRUE(waitFor([&] { return shown() >= settled; }, 30000)) << shown() << " pictures";
    qsizetype const reportsBefore = paceReports().size();
    ASSERT_TRUE(waitFor([&] { return shown() >= settled + 240; }, 30000)) << shown() << " pictures";
    std::vector<double> times;
    {
        std::lock_guard g(lock);
        times.assign(shownMs.begin() + qsizetype(settled), shownMs.begin() + qsizetype(settled + 240));
    }
    qsizetype const reportsDuring = paceReports().size();
    ASSERT_TRUE(waitFor([&] { return paceReports().size() > reportsDuring; }, 10000));
    // The pacer's reports in that time: how often it moved its timeline, and
    // how late (at most) it handed a picture over.
    int moves = 0;
    int presentLateMs = 0;
    {
        static QRegularExpression const counts(QStringLiteral("pace late (\\d+) rebase (\\d+)"));
        static QRegularExpression const late(QStringLiteral("present late max (\\d+) ms"));
        QStringList const reports = paceReports();
        for (qsizetype r = reportsBefore; r < reports.size(); ++r) {
            QRegularExpressionMatch const m = counts.match(reports[r]);
            moves += m.captured(1).toInt() + m.captured(2).toInt();
            presentLateMs = std::max(presentLateMs, late.match(reports[r]).captured(1).toInt());
        }
    }
    phone.cmd("a", "record.toggle", 2);
    ASSERT_TRUE(waitFor([&] { return saved.count() + failed.count() > 0; }, 30000));
    EXPECT_EQ(failed.count(), 0);

    // Each picture's place on the 60 Hz grid of the first one, and how far
    // it lies from it.
    double const cadence = 1000.0 / 60.0;
    std::vector<double> offsets;
    for (double t : times) {
        qint64 const slot = std::llround((t - times.front()) / cadence);
        offsets.push_back(t - times.front() - double(slot) * cadence);
    }
    auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // How far apart two offsets lie on the grid (a place further on is as
    // good as its own): within half a cadence either way.
    auto apart = [cadence](double a, double b) { return std::remainder(a - b, cadence); };
    // The grid's offset of pictures [from, to): the median of their offsets,
    // taken around the first one's.
    auto gridOf = [&](std::size_t from, std::size_t to) {
        std::vector<double> around;
        for (std::size_t i = from; i < to; ++i)
            around.push_back(apart(offsets[i], offsets[from]));
        return offsets[from] + medianOf(around);
    };
    // The pacer keeps its timeline on the phone's cadence; it moves it when a
    // picture comes too late for its place (shown at once) or, after that,
    // so early that it would wait too long, and says so in its report. A
    // stretch of one timeline ends where the offsets jump for good (five
    // pictures in a row off the stretch's own grid, together).
    std::vector<std::size_t> stretches {0};
    for (std::size_t i = 1; i + 5 <= offsets.size(); ++i) {
        double const grid = gridOf(stretches.back(), i);
        bool jumped = true;
        for (std::size_t j = i; j < i + 5 && jumped; ++j)
            jumped = std::abs(apart(offsets[j], grid)) > 2.0 && std::abs(apart(offsets[j], offsets[i])) <= 2.0;
        if (jumped)
            stretches.push_back(i);
    }
    stretches.push_back(offsets.size());
    // A stretch whose grid lies off the one before by no more than the
    // lateness the pacer reported is its timeline kept, shown late for a
    // while or no longer (a loaded machine wakes its thread late): a move is
    // a jump beyond that.
    int jumps = 0;
    QStringList jumpSizes;
    for (std::size_t k = 1; k + 1 < stretches.size(); ++k) {
        double const jump = apart(gridOf(stretches[k], stretches[k + 1]), gridOf(stretches[k - 1], stretches[k]));
        jumpSizes << QString::number(jump, 'f', 1) + QStringLiteral(" ms");
        jumps += std::abs(jump) > presentLateMs + 1.0;
    }
    // Places left empty and places taken twice, on each stretch's grid.
    std::size_t within = 0;
    qint64 dropped = 0;
    int shared = 0;
    for (std::size_t k = 0; k + 1 < stretches.size(); ++k) {
        double const grid = gridOf(stretches[k], stretches[k + 1]);
        qint64 const first = std::llround((times[stretches[k]] - times.front() - grid) / cadence);
        qint64 last = std::numeric_limits<qint64>::min();
        for (std::size_t i = stretches[k]; i < stretches[k + 1]; ++i) {
            within += std::abs(apart(offsets[i], grid)) <= 2.0;
            qint64 const slot = std::llround((times[i] - times.front() - grid) / cadence);
            shared += slot <= last;
            last = std::max(slot, last);
        }
        dropped += std::max<qint64>(0, last - first + 1 - qint64(stretches[k + 1] - stretches[k]));
    }
    // The machine's load (the test runs beside others) may hold a picture
    // back now and then; how close pictures keep to their places under a
    // given load is the deck_pacer benchmark's figure. Here: few dropped,
    // the intervals' median on the cadence, the timeline moved only where
    // the pacer says it moved it, most pictures on their places.
    EXPECT_LE(dropped, 12) << "pictures dropped\n" << qPrintable(paceReports().join('\n'));
    EXPECT_LE(shared, 12) << "pictures on a place taken\n" << qPrintable(paceReports().join('\n'));
    std::vector<double> intervals;
    for (std::size_t i = 1; i < times.size(); ++i)
        intervals.push_back(times[i] - times[i - 1]);
    EXPECT_NEAR(medianOf(intervals), cadence, 1.0);
    QString const jumpText = jumpSizes.isEmpty() ? QStringLiteral("none") : jumpSizes.join(", ");
    std::printf("phone screen: %zu of %zu pictures within 2 ms of their places, %zu stretches (jumps: %s), "
                "%d moves reported, at most %d ms late, %d on a place taken, %lld dropped\n",
                within, offsets.size(), stretches.size() - 1, qPrintable(jumpText), moves, presentLateMs, shared,
                static_cast<long long>(dropped));
    // The offsets of the pictures about each stretch's start, for a failure.
    auto aroundStarts = [&] {
        QStringList out;
        for (std::size_t k = 1; k + 1 < stretches.size(); ++k) {
            QStringList row;
            std::size_t const from = stretches[k] < 10 ? 0 : stretches[k] - 10;
            for (std::size_t i = from; i < std::min(offsets.size(), stretches[k] + 20); ++i)
                row << QString::number(offsets[i], 'f', 1);
            out << QStringLiteral("from picture %1: %2").arg(from).arg(row.join(' '));
        }
        return out.join('\n');
    };
    EXPECT_LE(jumps, moves) << "the timeline moved unreported: jumps of " << qPrintable(jumpText)
                            << ", pictures at most " << presentLateMs << " ms late\n"
                            << qPrintable(aroundStarts()) << "\n" << qPrintable(paceReports().join('\n'));
    EXPECT_GE(within, offsets.size() / 2) << within << " of " << offsets.size() << " within 2 ms, "
                                          << stretches.size() - 1 << " stretches\n"
                                          << qPrintable(paceReports().join('\n'));

    screen->setSink(nullptr);
    deck->removeDevice("screen-phone");
    deck->setEnabled(false);
    qunsetenv("KORVEL_TEST_DECK_URI");
    qunsetenv("KORVEL_DECK_LISTEN");
}

namespace {

// The program with the Deck on, a phone signed in on "p", and the aiortc
// phone that sends the phone camera's or screen's media when asked. With
// `phoneOnItsOwnNetwork` the test phone itself runs in a network namespace
// of its own and reaches the program over the veth pair, on whose end in
// the test's namespace the program listens; no aiortc sender is made then.
struct ProgramWithPhone {
    explicit ProgramWithPhone(QString const& profile, bool phoneOnItsOwnNetwork = false)
        : profile(profile)
        , tokenTarget(QStringLiteral("KORVEL/deck/%1/device/sharer").arg(profile))
        , phoneNet(phoneOnItsOwnNetwork)
        , phone(phoneOnItsOwnNetwork ? phoneNet.launcher() : QStringList())
        , peer(!phoneOnItsOwnNetwork)
    {
    }
    ~ProgramWithPhone()
    {
        if (korvel.state() != QProcess::NotRunning) {
            ::kill(pid_t(korvel.processId()), SIGTERM);
            korvel.waitForFinished(60000);
        }
        DasminSecrets::remove(tokenTarget);
    }
    // The program started with `args`, its settings beside the Deck's
    // taken from `settings`.
    void start(QStringList const& args = {}, QVariantMap const& settings = {})
    {
        port = freePortPair();
        ASSERT_GT(port, 0);
        QString const config = home.filePath("config/KORVEL");
        QDir().mkpath(config);
        QString const token = deck::b64url(QByteArray(32, '\x63'));
        ASSERT_EQ(DasminSecrets::write(tokenTarget, token), DasminSecrets::Ok);
        {
            QSettings s(config + "/KORVEL-" + profile + ".conf", QSettings::IniFormat);
            s.setValue("deck/enabled", true);
            s.setValue("deck/remote", false);
            s.setValue("deck/port", port);
            s.setValue("deck/devices/sharer/name", "Sharing phone");
            s.setValue("capture/folder", captures());
            s.setValue("capture/mic_audio", false);
            for (auto it = settings.begin(); it != settings.end(); ++it)
                s.setValue(it.key(), it.value());
        }
        QDir().mkpath(captures());
        ASSERT_EQ(phoneNet.error, "");
        bool const ownNetwork = !phoneNet.bed.ourAddress().empty();
        QString const address = ownNetwork ? QString::fromStdString(phoneNet.bed.ourAddress()) : "127.0.0.1";
        QProcessEnvironment env = programEnvironment(home);
        env.insert("KORVEL_DECK_LISTEN", address);
        korvel.setProcessEnvironment(env);
        korvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        korvel.start(korveltest::qTreePath(KORVEL_BIN), QStringList {"--profile", profile} + args);
        ASSERT_TRUE(korvel.waitForStarted(30000));
        ASSERT_TRUE(waitFor([&] { return logText().contains(QStringLiteral("deck: listening on %1:%2").arg(address).arg(port)); },
                            60000)) << qPrintable(logText());
        ASSERT_TRUE(phone.started());
        ASSERT_TRUE(phone.connect("p", address, port));
        ASSERT_TRUE(phone.waitFrames("p", 1));
        phone.command({{"op", "auth"}, {"name", "p"}, {"device", "sharer"}, {"token", token}});
        ASSERT_TRUE(waitFor([&] { return !phone.event("p", "authed").isEmpty(); }, 20000)) << qPrintable(logText());
        if (!ownNetwork) {
            ASSERT_TRUE(peer.ready()) << peer.process.readAllStandardError().data();
        }
    }
    QString captures() const { return home.filePath("captures"); }
    QString logText() const
    {
        QFile f(home.filePath("data/KORVEL/KORVEL-" + profile + "/KORVEL.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QList<QJsonObject> received(char const* type)
    {
        QList<QJsonObject> out;
        for (QJsonObject const& m : phone.messages("p")) {
            if (m.value("t").toString() == QLatin1String(type))
                out << m;
        }
        return out;
    }
    QJsonObject lastState()
    {
        QList<QJsonObject> const states = received("state");
        return states.isEmpty() ? QJsonObject() : states.last();
    }
    // The phone starts sharing `kind` and the aiortc phone sends `media`
    // until the connection is up.
    void share(QString const& kind, QJsonObject const& media)
    {
        QJsonObject const start {{"t", "rtc-start"}, {"kind", kind}, {"q", "720p30"}, {"mic", true}};
        phone.seal("p", QString::fromUtf8(QJsonDocument(start).toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(waitFor([&] { return !received("rtc-offer").isEmpty(); }, 20000)) << qPrintable(logText());
        peer.tell({{"t", "offer"}, {"sdp", received("rtc-offer").first().value("sdp")}, {"send", media}});
        ASSERT_TRUE(waitFor([&] {
            relayCandidates();
            return !peer.said("answer").isEmpty();
        }, 20000));
        QJsonObject const answer {{"t", "rtc-answer"}, {"kind", kind}, {"sdp", peer.said("answer").value("sdp")}};
        phone.seal("p", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    }
    // The first recording, once it is saved and the phone's state says the
    // recording ended; empty when that does not come.
    QString savedRecording()
    {
        QString mp4;
        bool const saved = waitFor([&] {
            QStringList const files = QDir(captures()).entryList({"*.mp4"}, QDir::Files);
            mp4 = files.isEmpty() ? QString() : QDir(captures()).filePath(files.first());
            return !mp4.isEmpty() && logText().contains(QFileInfo(mp4).fileName())
                && !lastState().value("recording").toBool();
        }, 30000);
        return saved ? mp4 : QString();
    }
    void relayCandidates()
    {
        QList<QJsonObject> const cands = received("rtc-cand");
        for (; told < cands.size(); ++told)
            peer.tell({{"t", "cand"}, {"c", cands[told].value("c")}, {"mid", cands[told].value("mid")}});
    }

    QString const profile;
    QString const tokenTarget;
    PhoneBed phoneNet;
    QTemporaryDir home;
    int port = 0;
    QProcess korvel;
    TestPhone phone;
    DeckPhone peer;
    int told = 0;
};

// The X window id of the window with this exact title; 0 while none is
// mapped.
unsigned long mappedWindow(QString const& title)
{
    QProcess x;
    x.start("xwininfo", {"-name", title});
    x.waitForFinished(10000);
    QString const text = QString::fromUtf8(x.readAllStandardOutput());
    QRegularExpressionMatch const id = QRegularExpression("Window id: (0x[0-9a-f]+)").match(text);
    if (!id.hasMatch() || !text.contains("Map State: IsViewable"))
        return 0;
    return id.captured(1).toULong(nullptr, 16);
}

// The window the window manager has made active.
unsigned long activeWindow()
{
    QProcess x;
    x.start("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    x.waitForFinished(10000);
    QRegularExpressionMatch const id
        = QRegularExpression("# (0x[0-9a-f]+)").match(QString::fromUtf8(x.readAllStandardOutput()));
    return id.hasMatch() ? id.captured(1).toULong(nullptr, 16) : 0;
}

} // namespace

// The phone shares its screen with the program: the phone screen window
// comes up, is fitted to the portrait picture and attached as the game
// shortly after the first picture, with the phone's sound routed to the
// sound radar and the monitors; a recording of it is 16:9 with the phone's
// tone; detached from the phone, the route is off again.
TEST(DeckInProgram, ASharedPhoneScreenBecomesTheGame)
{
    ProgramWithPhone p("deckscreen");
    ASSERT_NO_FATAL_FAILURE(p.start());
    // A 540 x 1200 portrait pattern and a 660 Hz tone.
    ASSERT_NO_FATAL_FAILURE(p.share("screen", {{"video", QJsonObject{{"w", 540}, {"h", 1200}, {"fps", 30}}},
                                               {"audio", QJsonObject{{"hz", 660}}}}));
    ASSERT_TRUE(waitFor([&] {
        p.relayCandidates();
        return p.logText().contains("phone screen: attach ok");
    }, 30000)) << qPrintable(p.logText());

    // Fitted to the portrait picture in the 16:9 frame before it was
    // attached, and the phone's sound routed with the attach.
    QString const text = p.logText();
    qsizetype const fitted = text.indexOf("KORVEL phone screen window: picture 540x1200 \u00b7 fit blur \u00b7 upscale sharpen");
    EXPECT_GE(fitted, 0) << qPrintable(text);
    EXPECT_LT(fitted, text.indexOf("phone screen: attach ok"));
    EXPECT_TRUE(text.contains("phone screen: game audio \u2192 sound radar / output audio on"));
    // The phone's state names the game by the window's title.
    EXPECT_TRUE(waitFor([&] {
        return p.lastState().value("attached").toBool()
            && p.lastState().value("game").toString() == QStringLiteral("KORVEL Phone screen \u2014 Sharing phone");
    }, 20000)) << qPrintable(QJsonDocument(p.lastState()).toJson());
    EXPECT_NE(mappedWindow(QStringLiteral("KORVEL Phone screen \u2014 Sharing phone")), 0ul);

    // A recording of the attached phone screen: a 16:9 file with the
    // picture in the middle and the blurred sides beside it, the phone's
    // tone in the sound.
    p.phone.cmd("p", "record.toggle", 3);
    ASSERT_TRUE(waitFor([&] { return p.lastState().value("recSeconds").toInt() >= 2; }, 30000)) << qPrintable(p.logText());
    p.phone.cmd("p", "record.toggle", 4);
    QString const mp4 = p.savedRecording();
    ASSERT_FALSE(mp4.isEmpty()) << qPrintable(p.logText());
    QImage const frame = exporttest::decodeFrame(mp4, 1.0);
    ASSERT_FALSE(frame.isNull()) << mp4.toStdString();
    EXPECT_NEAR(double(frame.width()) / frame.height(), 16.0 / 9.0, 0.01) << frame.width() << "x" << frame.height();
    auto light = [](QColor c) { return c.redF() + c.greenF() + c.blueF(); };
    QColor const side = frame.pixelColor(frame.width() / 12, frame.height() / 2);
    EXPECT_GT(light(side), 0.05) << "the side is black";
    std::vector<float> const sound = exporttest::decodeAudio(mp4, 0);
    ASSERT_GT(sound.size(), 48000u);
    EXPECT_GT(exporttest::toneAmplitude(sound, 660, 24000), 0.05)
        << QJsonDocument(exporttest::probe(mp4)).toJson().toStdString();

    // Detached from the phone: the route is off again.
    p.phone.cmd("p", "game.detach", 5);
    EXPECT_TRUE(waitFor([&] {
        return p.logText().contains("phone screen: game audio \u2192 sound radar / output audio off");
    }, 20000)) << qPrintable(p.logText());
}

// The phone's camera while a game is attached: the phone camera window
// comes up beside the game without taking the focus from it, and the game
// stays the attached one.
TEST(DeckInProgram, ThePhoneCameraComesUpWithoutTakingTheGamesPlace)
{
    ProgramWithPhone p("deckcamera");
    ASSERT_NO_FATAL_FAILURE(p.start());
    QString const title = QStringLiteral("KORVEL Deck Camera %1").arg(QCoreApplication::applicationPid());
    QProcess game;
    ASSERT_NO_FATAL_FAILURE(startTestGame(game, {"--title", title}));
    unsigned long gameWindow = 0;
    ASSERT_TRUE(waitFor([&] { return (gameWindow = mappedWindow(title)) != 0; }, 20000));
    p.phone.cmd("p", "game.attach", 1, {{"target", QString::number(gameWindow, 16)}});
    ASSERT_TRUE(waitFor([&] { return p.lastState().value("game").toString() == title; }, 20000))
        << qPrintable(p.logText());
    ASSERT_TRUE(waitFor([&] { return activeWindow() == gameWindow; }, 20000)) << std::hex << activeWindow();

    ASSERT_NO_FATAL_FAILURE(p.share("cam", {{"video", QJsonObject{{"w", 640}, {"h", 360}, {"fps", 30}}}}));
    unsigned long camera = 0;
    ASSERT_TRUE(waitFor([&] {
        p.relayCandidates();
        return (camera = mappedWindow(QStringLiteral("KORVEL Phone camera \u2014 Sharing phone"))) != 0;
    }, 30000)) << qPrintable(p.logText());
    // A game is attached, so the first picture only shows the window. Once
    // the session has reported its first second of video, the game is
    // still the attached one and the active window.
    ASSERT_TRUE(waitFor([&] { return p.logText().contains("deck: phone camera video "); }, 20000))
        << qPrintable(p.logText());
    EXPECT_EQ(activeWindow(), gameWindow);
    EXPECT_NE(activeWindow(), camera);
    EXPECT_EQ(p.lastState().value("game").toString(), title);
    EXPECT_FALSE(p.logText().contains("phone camera: attach"));
    game.kill();
    game.waitForFinished(10000);
}

namespace {

// The test phone's decoded preview pictures on its connection "p".
QList<QJsonObject> previewPictures(TestPhone const& phone)
{
    QList<QJsonObject> out;
    for (QJsonObject const& e : phone.events()) {
        if (e.value("ev").toString() == QLatin1String("picture") && e.value("name").toString() == QLatin1String("p"))
            out << e;
    }
    return out;
}

// Every cell of the stand-in game's grid in the picture shows its colour
// within `tolerance` a channel, read a quarter into the cell from its top
// left (clear of the overlay's cards in the picture's corners); else the
// first that does not.
::testing::AssertionResult showsTheGrid(QImage const& picture, int tolerance)
{
    if (picture.isNull())
        return ::testing::AssertionFailure() << "no picture";
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            QColor const got = picture.pixelColor((4 * c + 1) * picture.width() / 16, (4 * r + 1) * picture.height() / 16);
            QColor const want = QColor::fromRgb(QRgb(capture_game::kCells[r * 4 + c]));
            if (std::abs(got.red() - want.red()) > tolerance || std::abs(got.green() - want.green()) > tolerance
                || std::abs(got.blue() - want.blue()) > tolerance)
                return ::testing::AssertionFailure() << "cell " << c << "," << r << " is " << qPrintable(got.name())
                                                     << ", wanted " << qPrintable(want.name());
        }
    }
    return ::testing::AssertionSuccess();
}

// The picture the phone wrote last as PNG, kept where
// KORVEL_TEST_KEEP_PICTURES points under `name`.
QImage lastPng(TestPhone const& phone, QString const& name)
{
    QString path;
    for (QJsonObject const& e : previewPictures(phone)) {
        if (e.contains("png"))
            path = e.value("png").toString();
    }
    QImage const picture(path);
    if (!picture.isNull() && !qEnvironmentVariableIsEmpty("KORVEL_TEST_KEEP_PICTURES"))
        picture.save(qEnvironmentVariable("KORVEL_TEST_KEEP_PICTURES") + "/" + name + ".png");
    return picture;
}

} // namespace

// As a user with the phone in hand, the phone on a network of its own: it
// asks for the preview of the attached stand-in game (its 1920x1080 grid)
// and watches it; a recording started from the phone takes the capture for
// a moment and the pictures come back; the recording stopped, the phone
// watches on; the game detached from the phone, the preview ends with
// "no_game".
TEST(DeckInProgram, APhoneOnItsOwnNetworkWatchesTheGameWhileItIsRecorded)
{
    ProgramWithPhone p("deckwatch", true);
    ASSERT_NO_FATAL_FAILURE(p.start({}, {{"capture/game_audio", false}}));
    EXPECT_TRUE(p.phone.messages("p").first().value("features").toArray().contains("preview"));
    QString const title = QStringLiteral("KORVEL Deck Watch %1").arg(QCoreApplication::applicationPid());
    QProcess game;
    ASSERT_NO_FATAL_FAILURE(startTestGame(game, {"--title", title, "--size", "1920x1080"}));
    unsigned long gameWindow = 0;
    ASSERT_TRUE(waitFor([&] { return (gameWindow = mappedWindow(title)) != 0; }, 20000));
    p.phone.cmd("p", "game.attach", 1, {{"target", QString::number(gameWindow, 16)}});
    ASSERT_TRUE(waitFor([&] { return p.lastState().value("game").toString() == title; }, 20000))
        << qPrintable(p.logText());

    // "rtc-start" without "kind": the offer, the PC's candidates on its end
    // of the veth pair, the phone's answer; the first picture a key frame
    // of the grid at 720p30.
    QTemporaryDir pictures;
    p.phone.command({{"op", "preview"}, {"name", "p"}, {"pictures", pictures.path()}});
    auto pictureCount = [&] { return previewPictures(p.phone).size(); };
    ASSERT_TRUE(waitFor([&] { return pictureCount() >= 10; }, 30000)) << qPrintable(p.logText());
    QList<QJsonObject> const offers = p.received("rtc-offer");
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers.first().value("ice").toArray(), QJsonArray());
    EXPECT_FALSE(offers.first().contains("kind"));
    QList<QJsonObject> const cands = p.received("rtc-cand");
    QStringList addresses;
    for (QJsonObject const& c : cands) {
        QStringList const fields = c.value("c").toString().split(' ');
        ASSERT_GE(fields.size(), 5) << qPrintable(c.value("c").toString());
        EXPECT_TRUE(fields[0].startsWith("candidate:"));
        EXPECT_FALSE(fields[4].startsWith("169.254.") || fields[4].toLower().startsWith("fe80")) << qPrintable(fields[4]);
        addresses << fields[4];
    }
    EXPECT_TRUE(addresses.contains(QString::fromStdString(p.phoneNet.bed.ourAddress()))) << qPrintable(addresses.join(' '));
    QList<QJsonObject> const first = previewPictures(p.phone);
    EXPECT_EQ(first.first().value("n").toInt(), 0);
    EXPECT_TRUE(first.first().value("key").toBool());
    EXPECT_EQ(first.first().value("w").toInt(), 1280);
    EXPECT_EQ(first.first().value("h").toInt(), 720);
    EXPECT_TRUE(showsTheGrid(lastPng(p.phone, "deck-watch-first"), 8));
    // The preset's encoder (the pictures come as fast as the game is
    // captured, which in the test desktop is well below 30 a second).
    QString const started = p.logText();
    EXPECT_TRUE(started.contains("deck: preview start from Sharing phone (720p30")) << qPrintable(started);
    EXPECT_EQ(started.count("deck: preview source = own encoder 720p30"), 1);
    EXPECT_EQ(started.count("deck: preview encoder libx264 1280x720 3000 kbps 30 fps"), 1);
    EXPECT_TRUE(started.contains("deck: preview connected Sharing phone (ICE + DTLS ok)"));

    // A recording started while the preview holds the capture: the preview
    // steps aside, comes back on its own encoder and the phone sees the
    // grid again.
    p.phone.cmd("p", "record.toggle", 2);
    ASSERT_TRUE(waitFor([&] { return p.logText().contains("deck: preview steps aside while recording starts"); }, 20000))
        << qPrintable(p.logText());
    ASSERT_TRUE(waitFor([&] { return p.logText().count("deck: preview source = own encoder 720p30") == 2; }, 20000))
        << qPrintable(p.logText());
    qsizetype const beforeComeback = pictureCount();
    p.phone.command({{"op", "snap"}, {"name", "p"}});
    ASSERT_TRUE(waitFor([&] { return pictureCount() >= beforeComeback + 10; }, 30000)) << qPrintable(p.logText());
    EXPECT_TRUE(showsTheGrid(lastPng(p.phone, "deck-watch-recording"), 8));
    // A clip of a few seconds (a shorter one may end before its first key
    // frame), whole as ffprobe reads it.
    ASSERT_TRUE(waitFor([&] { return p.lastState().value("recSeconds").toInt() >= 3; }, 30000)) << qPrintable(p.logText());
    p.phone.cmd("p", "record.toggle", 3);
    QString const mp4 = p.savedRecording();
    ASSERT_FALSE(mp4.isEmpty()) << qPrintable(p.logText());
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                            "stream=width,height,nb_read_packets", "-of", "csv=p=0", mp4});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(probe.readAllStandardError(), QByteArray());
    QList<QByteArray> const fields = probe.readAllStandardOutput().trimmed().split(',');
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0], "1920");
    EXPECT_EQ(fields[1], "1080");
    // At least a picture for each of its seconds: how many more depends on
    // the rate at which the test desktop's software renderer lets the game
    // be captured, which follows the machine's load (14 a second seen).
    EXPECT_GE(fields[2].toInt(), 3);

    // The recording stopped: the phone watches on, nothing ended.
    qsizetype const afterRecording = pictureCount();
    p.phone.command({{"op", "snap"}, {"name", "p"}});
    ASSERT_TRUE(waitFor([&] { return pictureCount() >= afterRecording + 10; }, 30000)) << qPrintable(p.logText());
    EXPECT_TRUE(showsTheGrid(lastPng(p.phone, "deck-watch-after"), 8));
    EXPECT_TRUE(p.received("rtc-error").isEmpty());

    // The game detached from the phone: the preview ends with "no_game"
    // and lets the capture go.
    p.phone.cmd("p", "game.detach", 4);
    ASSERT_TRUE(waitFor([&] { return !p.received("rtc-error").isEmpty(); }, 20000)) << qPrintable(p.logText());
    EXPECT_EQ(p.received("rtc-error").first(), (QJsonObject {{"t", "rtc-error"}, {"code", "no_game"}}));
    EXPECT_TRUE(waitFor([&] { return p.logText().contains("deck: preview source off (no viewers)"); }, 20000));
    EXPECT_TRUE(p.logText().contains("deck: preview stopped Sharing phone (game detached)"));
    game.kill();
    game.waitForFinished(10000);
}

namespace {

QString const kScreenTitle = QStringLiteral("KORVEL Phone screen \u2014 Sharing phone");
QString const kPickerTitle = QStringLiteral("Attach to game");

// The portrait pattern and the 660 Hz tone the test phone shares.
QJsonObject const kPortraitWithTone {{"video", QJsonObject {{"w", 540}, {"h", 1200}, {"fps", 30}}},
                                     {"audio", QJsonObject {{"hz", 660}}}};

// The window as the screen shows it (ImageMagick's import), kept where
// KORVEL_TEST_KEEP_PICTURES points to be looked at.
QImage grabWindow(unsigned long window, QTemporaryDir const& home, QString const& name)
{
    QString const file = home.filePath(name + ".png");
    QProcess::execute("import", {"-window", "0x" + QString::number(window, 16), file});
    QImage const image(file);
    if (!image.isNull() && !qEnvironmentVariableIsEmpty("KORVEL_TEST_KEEP_PICTURES"))
        image.save(qEnvironmentVariable("KORVEL_TEST_KEEP_PICTURES") + "/" + name + ".png");
    return image;
}

// The picker brought to the front as a user clicks on it, then a click on
// its first row: the Phone screen row while no phone camera was ever
// shared.
void clickPickersFirstRow(unsigned long picker, QTemporaryDir const& home, QString const& picture)
{
    QProcess::execute("xdotool", {"windowactivate", "--sync", QString::number(picker)});
    ASSERT_TRUE(waitFor([&] { return activeWindow() == picker; }, 20000));
    grabWindow(picker, home, picture);
    QRect const r = decktest::windowRect(picker);
    ASSERT_FALSE(r.isEmpty());
    // The rows stand 16 px in, 56 px high.
    decktest::clickAt(QPoint(r.center().x(), r.top() + 16 + 28));
}

// The desktop's root window, for pictures of the whole screen.
unsigned long rootWindow()
{
    QProcess x;
    x.start("xwininfo", {"-root"});
    x.waitForFinished(10000);
    QRegularExpressionMatch const id
        = QRegularExpression("Window id: (0x[0-9a-f]+)").match(QString::fromUtf8(x.readAllStandardOutput()));
    return id.hasMatch() ? id.captured(1).toULong(nullptr, 16) : 0;
}

// How strongly the default output played the tone since `from`.
double toneSince(korvel::test::MonitorRecording& output, std::size_t from, std::size_t skip = 0)
{
    return exporttest::toneAmplitude(output.since(from), 660, skip);
}

// Waits for `more` further once-a-second video reports of the phone screen
// session: the phone kept sharing for at least `more` - 1 seconds.
bool morePhoneScreenReports(ProgramWithPhone& p, int more)
{
    qsizetype const had = p.logText().count("deck: phone screen video ");
    return waitFor([&] {
        p.relayCandidates();
        return p.logText().count("deck: phone screen video ") >= had + more;
    }, 20000);
}

} // namespace

// "Attach when the phone starts sharing" off: the share only brings the
// phone screen window up, and the phone's sound reaches no speaker; the
// picker's Phone screen row then attaches the window, and the phone
// speaker plays the phone's tone from then on.
TEST(DeckInProgram, WithoutAutoAttachThePickersPhoneScreenRowAttachesTheShare)
{
    korvel::test::MonitorRecording output;
    ASSERT_TRUE(output.started(20000));
    ProgramWithPhone p("deckpicker");
    ASSERT_NO_FATAL_FAILURE(p.start({"--show", "picker"}, {{"phone/auto_attach", false}}));
    unsigned long picker = 0;
    ASSERT_TRUE(waitFor([&] { return (picker = mappedWindow(kPickerTitle)) != 0; }, 30000));
    ASSERT_TRUE(waitFor([&] { return activeWindow() == picker; }, 20000)) << std::hex << activeWindow();

    ASSERT_NO_FATAL_FAILURE(p.share("screen", kPortraitWithTone));
    ASSERT_TRUE(waitFor([&] {
        p.relayCandidates();
        return mappedWindow(kScreenTitle) != 0;
    }, 30000)) << qPrintable(p.logText());
    std::size_t const shown = output.mark();
    // Two more reports of the session's video: well past the 400 ms after
    // the first picture at which an attach would have come.
    ASSERT_TRUE(morePhoneScreenReports(p, 2)) << qPrintable(p.logText());
    EXPECT_FALSE(p.logText().contains("phone screen: attach")) << qPrintable(p.logText());
    EXPECT_FALSE(p.lastState().value("attached").toBool());
    EXPECT_FALSE(p.logText().contains("phone screen: game audio \u2192 sound radar / output audio on"));
    std::vector<float> const whileShown = output.since(shown);
    EXPECT_GT(whileShown.size(), 24000u) << "less than half a second recorded";
    EXPECT_LT(exporttest::toneAmplitude(whileShown, 660), 0.01) << "the phone's sound played while only shown";
    EXPECT_EQ(activeWindow(), picker) << "the phone screen window took the focus";

    ASSERT_NO_FATAL_FAILURE(clickPickersFirstRow(picker, p.home, "phone-picker-screen-row"));
    ASSERT_TRUE(waitFor([&] { return p.logText().contains("phone screen: attach ok"); }, 20000)) << qPrintable(p.logText());
    std::size_t const attached = output.mark();
    EXPECT_TRUE(p.logText().contains("phone screen: game audio \u2192 sound radar / output audio on"));
    EXPECT_TRUE(waitFor([&] { return mappedWindow(kPickerTitle) == 0; }, 20000)) << "the picker stayed open";
    EXPECT_TRUE(waitFor([&] {
        return p.lastState().value("attached").toBool() && p.lastState().value("game").toString() == kScreenTitle;
    }, 20000)) << qPrintable(QJsonDocument(p.lastState()).toJson());
    EXPECT_TRUE(waitFor([&] { return toneSince(output, attached) > 0.05; }, 20000))
        << "the phone speaker does not play the phone's tone: " << toneSince(output, attached);
}

// As a new user: the shared phone screen becomes the game and is recorded,
// the user closes its window, which detaches it while the phone keeps
// sharing, and brings it back from the picker, attached again. The phone
// speaker plays the phone's tone only while the window is the game.
TEST(DeckInProgram, AClosedPhoneScreenWindowComesBackFromThePicker)
{
    korvel::test::MonitorRecording output;
    ASSERT_TRUE(output.started(20000));
    ProgramWithPhone p("deckclose");
    ASSERT_NO_FATAL_FAILURE(p.start({"--show", "picker"}));
    unsigned long picker = 0;
    ASSERT_TRUE(waitFor([&] { return (picker = mappedWindow(kPickerTitle)) != 0; }, 30000));
    ASSERT_NO_FATAL_FAILURE(p.share("screen", kPortraitWithTone));
    ASSERT_TRUE(waitFor([&] {
        p.relayCandidates();
        return p.logText().contains("phone screen: attach ok");
    }, 30000)) << qPrintable(p.logText());
    std::size_t const attached = output.mark();
    unsigned long screen = 0;
    ASSERT_TRUE(waitFor([&] { return (screen = mappedWindow(kScreenTitle)) != 0; }, 20000));
    EXPECT_TRUE(waitFor([&] { return toneSince(output, attached) > 0.05; }, 20000))
        << "the phone speaker does not play the phone's tone: " << toneSince(output, attached);
    grabWindow(screen, p.home, "phone-screen-attached");
    // The sound radar's card on the phone screen, pictured with the desktop.
    p.phone.cmd("p", "card.set", 10, {{"card", "sound"}, {"on", true}});
    EXPECT_TRUE(waitFor([&] { return p.lastState().value("cards").toObject().value("sound").toBool(); }, 20000));

    // Recorded from the phone: a 16:9 file.
    p.phone.cmd("p", "record.toggle", 1);
    ASSERT_TRUE(waitFor([&] { return p.lastState().value("recSeconds").toInt() >= 1; }, 30000)) << qPrintable(p.logText());
    grabWindow(rootWindow(), p.home, "phone-screen-recording-desktop");
    p.phone.cmd("p", "record.toggle", 2);
    QString const mp4 = p.savedRecording();
    ASSERT_FALSE(mp4.isEmpty()) << qPrintable(p.logText());
    QImage const recorded = exporttest::decodeFrame(mp4, 0.5);
    ASSERT_FALSE(recorded.isNull()) << mp4.toStdString();
    EXPECT_NEAR(double(recorded.width()) / recorded.height(), 16.0 / 9.0, 0.01);

    // Closed with the window manager's close: detached, the sound route
    // off, the window gone; the phone keeps sharing, unheard.
    decktest::closeByWindowManager(screen);
    ASSERT_TRUE(waitFor([&] {
        return p.logText().contains("KORVEL phone screen window: closed by user (share keeps running \u2014 Settings "
                                    "\u203a Phone \u203a Show window brings it back and re-attaches)");
    }, 20000)) << qPrintable(p.logText());
    EXPECT_TRUE(waitFor([&] {
        return p.logText().contains("phone screen: game audio \u2192 sound radar / output audio off");
    }, 20000)) << qPrintable(p.logText());
    EXPECT_TRUE(waitFor([&] { return !p.lastState().value("attached").toBool(); }, 20000));
    EXPECT_TRUE(waitFor([&] { return mappedWindow(kScreenTitle) == 0; }, 20000));
    grabWindow(rootWindow(), p.home, "phone-screen-closed-desktop");
    std::size_t const closed = output.mark();
    ASSERT_TRUE(morePhoneScreenReports(p, 2)) << qPrintable(p.logText());
    // The sound server's own latency past the stop.
    EXPECT_LT(toneSince(output, closed, 12000), 0.01) << "the phone's sound played after the close";

    // The picker, left open since the start, lists the share: its row
    // shows the window again and attaches it.
    ASSERT_NO_FATAL_FAILURE(clickPickersFirstRow(picker, p.home, "phone-picker-after-close"));
    ASSERT_TRUE(waitFor([&] { return p.logText().count("phone screen: attach ok") == 2; }, 20000))
        << qPrintable(p.logText());
    std::size_t const back = output.mark();
    EXPECT_TRUE(waitFor([&] { return (screen = mappedWindow(kScreenTitle)) != 0; }, 20000));
    EXPECT_TRUE(waitFor([&] { return mappedWindow(kPickerTitle) == 0; }, 20000)) << "the picker stayed open";
    EXPECT_TRUE(waitFor([&] {
        return p.lastState().value("attached").toBool() && p.lastState().value("game").toString() == kScreenTitle;
    }, 20000)) << qPrintable(QJsonDocument(p.lastState()).toJson());
    EXPECT_TRUE(waitFor([&] { return toneSince(output, back) > 0.05; }, 20000))
        << "the phone speaker is silent after the re-attach: " << toneSince(output, back);
    grabWindow(rootWindow(), p.home, "phone-screen-back-desktop");
    // The same pattern as before the close, the sides blurred.
    QImage const shot = grabWindow(screen, p.home, "phone-screen-back");
    ASSERT_FALSE(shot.isNull());
    auto light = [](QColor c) { return c.redF() + c.greenF() + c.blueF(); };
    EXPECT_GT(light(shot.pixelColor(shot.width() / 12, shot.height() / 2)), 0.05) << "the side is black";
}

// The phone's camera with nothing attached: its window comes up and is
// attached shortly after the first picture, with the phone's sound route
// left off. With the facecam card on the phone camera
// (its source 2), the share only feeds the card: no window, no attach.
TEST(DeckInProgram, ThePhoneCameraIsAttachedWhenNothingElseIsUnlessTheFacecamTakesIt)
{
    QString const cameraTitle = QStringLiteral("KORVEL Phone camera \u2014 Sharing phone");
    QJsonObject const camera {{"video", QJsonObject {{"w", 640}, {"h", 360}, {"fps", 30}}}};
    {
        ProgramWithPhone p("deckcamattach");
        ASSERT_NO_FATAL_FAILURE(p.start());
        ASSERT_NO_FATAL_FAILURE(p.share("cam", camera));
        ASSERT_TRUE(waitFor([&] {
            p.relayCandidates();
            return p.logText().contains("phone camera: attach ok");
        }, 30000)) << qPrintable(p.logText());
        EXPECT_NE(mappedWindow(cameraTitle), 0ul);
        EXPECT_TRUE(waitFor([&] {
            return p.lastState().value("attached").toBool() && p.lastState().value("game").toString() == cameraTitle;
        }, 20000)) << qPrintable(QJsonDocument(p.lastState()).toJson());
        EXPECT_FALSE(p.logText().contains("phone screen: game audio \u2192 sound radar / output audio on"));
    }
    {
        ProgramWithPhone p("deckcamfacecam");
        ASSERT_NO_FATAL_FAILURE(p.start({}, {{"cam/source", 2}}));
        ASSERT_NO_FATAL_FAILURE(p.share("cam", camera));
        ASSERT_TRUE(waitFor([&] {
            p.relayCandidates();
            return p.logText().contains("deck: phone camera \u2192 facecam card");
        }, 30000)) << qPrintable(p.logText());
        // Two reports of the session's video later: well past an attach.
        qsizetype const had = p.logText().count("deck: phone camera video ");
        ASSERT_TRUE(waitFor([&] { return p.logText().count("deck: phone camera video ") >= had + 2; }, 20000))
            << qPrintable(p.logText());
        EXPECT_EQ(mappedWindow(cameraTitle), 0ul) << "the phone camera window came up";
        EXPECT_FALSE(p.logText().contains("phone camera: attach"));
        EXPECT_FALSE(p.lastState().value("attached").toBool());
    }
}

namespace {

// The threads of process `pid` named `name`.
int threadsNamed(qint64 pid, QString const& name)
{
    int n = 0;
    QDir const tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (QString const& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            ++n;
    }
    return n;
}

} // namespace

// Quitting the program while the phone's camera is live: the session stops
// as the program shuts down, its pacer thread with it, and the program ends
// with its own exit code.
TEST(DeckInProgram, QuittingWithThePhoneCameraLiveStopsItAndEndsCleanly)
{
    ProgramWithPhone p("deckquit");
    ASSERT_NO_FATAL_FAILURE(p.start());
    ASSERT_NO_FATAL_FAILURE(p.share("cam", {{"video", QJsonObject {{"w", 640}, {"h", 360}, {"fps", 30}}},
                                            {"audio", QJsonObject {{"hz", 1000}}}}));
    ASSERT_TRUE(waitFor([&] {
        p.relayCandidates();
        return p.logText().contains("deck: phone camera live (Sharing phone)");
    }, 30000)) << qPrintable(p.logText());
    // One pacer for each of the camera, the screen and the voice.
    EXPECT_EQ(threadsNamed(p.korvel.processId(), "deck-pacer"), 3);

    ::kill(pid_t(p.korvel.processId()), SIGTERM);
    ASSERT_TRUE(p.korvel.waitForFinished(60000));
    EXPECT_EQ(p.korvel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.korvel.exitCode(), 0);
    QString const text = p.logText();
    qsizetype const quitting = text.indexOf("app: termination signal, quitting");
    static QRegularExpression const stopped(
        "deck: phone camera stopped Sharing phone #\\d+ \\(shutting down\\) \u00b7 [1-9]\\d* frames");
    QRegularExpressionMatch const stop = stopped.match(text);
    ASSERT_GE(quitting, 0) << qPrintable(text);
    ASSERT_TRUE(stop.hasMatch()) << qPrintable(text);
    EXPECT_GT(stop.capturedStart(), quitting);
    EXPECT_EQ(text.count("deck: phone camera stopped"), 1);
}
