// The settings window's Phone page on the real controller, Deck server and
// root document, on the test session's X server, with the Deck on loopback:
// the pairing code read from the screen's picture as a phone's camera reads
// it (zbarimg), the test phone pairing with it and listed, then removed;
// the window kept out of screen capture while the code is open, also with
// the program's windows made capturable; and the firewall row against the
// stand-in for netsh, from blocked through the rule request to allowed, and
// checked again when the window comes back from being minimised; the relay
// row against the test relay service (TLS with a test CA this process
// trusts), replaced and reconnected. Pictures of the page go to test-shots.
#include "accounts/dasminsecrets.h"
#include "deck/deckcamera.h"
#include "deck/deckcamera_inspector.h"
#include "deck/deckfirewall.h"
#include "deck/deckserver.h"
#include "platform/platform_texts.h"

#include "aiortc_phone.h"
#include "free_ports.h"
#include "log_capture.h"
#include "phone.h"
#include "phone_streams.h"
#include "relay.h"

#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include "config_pages_rig.h"
#include "tree_paths.h"

using configpages::ConfigPages;
using configpages::countNear;
using configpages::shotsDir;
using configpages::waitFor;
using decktest::freePortPair;
using korvel::test::LogCapture;

namespace {

// What zbarimg reads in the picture file; empty when nothing.
QString readQr(QString const& file)
{
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    if (!zbar.waitForFinished(20000))
        return {};
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

class PhonePage : public ConfigPages {
protected:
    void SetUp() override
    {
        ConfigPages::SetUp();
        port = freePortPair();
        ASSERT_GT(port, 0);
        qputenv("KORVEL_DECK_LISTEN", "127.0.0.1");
        qputenv("KORVEL_TEST_DECK_URI", "1");
        QSettings().setValue("deck/port", port);
        QSettings().setValue("deck/enabled", true);
        QSettings().setValue("deck/remote", false); // no relay: nothing leaves this machine
    }
    void TearDown() override
    {
        ConfigPages::TearDown();
        // The relay id a relay test stored.
        DasminSecrets::remove(deck::relaySecretTarget());
        for (char const* v : {"KORVEL_DECK_LISTEN", "KORVEL_TEST_DECK_URI", "KORVEL_TEST_NETSH", "FAKE_NETSH_RULES",
                              "FAKE_NETSH_PROFILE", "KORVEL_DECK_RELAY", "DASMIN_LINK_HOST_KEY"})
            qunsetenv(v);
    }
    DeckServer* deck() const { return qobject_cast<DeckServer*>(controller->property("deck").value<QObject*>()); }
    DeckFirewall* firewall() const
    {
        return qobject_cast<DeckFirewall*>(controller->property("deckFirewall").value<QObject*>());
    }
    // Opens a pairing code from the page and reads it from the window's
    // picture; the QR code's cut-out is left in test-shots as `name`.
    QString pairFromScreen(QString const& name)
    {
        click(item(QStringLiteral("pairStart")));
        if (!waitFor([&] { return deck()->pairing(); }, 10000))
            return {};
        QQuickItem* const qr = item(QStringLiteral("pairQr"));
        if (!waitFor([&] { return qr->isVisible() && qr->property("status").toInt() == 1; }, 10000))
            return {};
        reveal(item(QStringLiteral("phonePage")), item(QStringLiteral("pairCard")));
        nextFrame();
        QImage const shot = grab(config, name + QStringLiteral("-window"));
        QImage const code = shot.copy(sceneRect(qr));
        EXPECT_EQ(code.size(), QSize(220, 220));
        QString const file = shotsDir() + QStringLiteral("/") + name + QStringLiteral(".png");
        code.save(file);
        return readQr(file);
    }

    // The preview box shows a picture: more colours than the box's plain
    // fill, once the mirrored frames reach the screen.
    bool previewShowsPicture()
    {
        QQuickItem* const box = item(QStringLiteral("phonePreviewBox"));
        reveal(item(QStringLiteral("phonePage")), box);
        nextFrame();
        QRect const inner = sceneRect(box).adjusted(4, 4, -4, -4);
        return waitFor([&] {
            QImage const shot = config->grabWindow().copy(inner);
            QSet<QRgb> colours;
            for (int y = 0; y < shot.height(); y += 4)
                for (int x = 0; x < shot.width(); x += 4)
                    colours.insert(shot.pixel(x, y));
            return colours.size() > 8;
        }, 10000);
    }
    // Option `index` of a `Segmented` control, as drawn.
    static QQuickItem* segOption(QQuickItem* seg, int index)
    {
        for (QQuickItem* const child : seg->childItems()) {
            if (child->property("labelWidth").isValid() && child->property("index").toInt() == index)
                return child;
            if (QQuickItem* const found = segOption(child, index))
                return found;
        }
        return nullptr;
    }

    int port = 0;
};

} // namespace

TEST_F(PhonePage, APhonePairsWithTheCodeOnScreenAndIsRemovedAgain)
{
    // A new user: the Deck off until switched on on the page.
    QSettings().setValue("deck/enabled", false);
    korvel::platform::register_backends(registry);
    start();
    open(8);
    ASSERT_NE(deck(), nullptr);
    EXPECT_FALSE(item(QStringLiteral("pairCard"))->isVisible());
    grab(config, QStringLiteral("phone-deck-off"));
    click(item(QStringLiteral("deckSwitch")));
    ASSERT_TRUE(waitFor([&] { return deck()->running(); }, 10000)) << qPrintable(deck()->error());
    EXPECT_TRUE(QSettings().value("deck/enabled").toBool());
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("pairStart"))->isVisible(); }, 5000));
    EXPECT_TRUE(item(QStringLiteral("noDevices"))->isVisible());
    EXPECT_EQ(rowText(item(QStringLiteral("deckRow")), 1), "On · port " + QString::number(port) + " · 0 phone(s) connected");
    grab(config, QStringLiteral("phone-idle"));

    // Out of capture while the code is open, even with the program's windows
    // made capturable; capturable again once it is cancelled.
    controller->setWindowsCapturable(true);
    QString const first = pairFromScreen(QStringLiteral("phone-qr-first"));
    ASSERT_FALSE(first.isEmpty()) << "no code read from the screen";
    EXPECT_EQ(first, deck()->testPairingUri());
    QQuickItem* const box = item(QStringLiteral("qrBox"));
    QPoint const probe = box->mapToScene(QPointF(4, 118)).toPoint();
    EXPECT_TRUE(captureShows(config, probe, false)) << "the pairing code was captured";
    click(item(QStringLiteral("pairCancel")));
    ASSERT_TRUE(waitFor([&] { return !deck()->pairing(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("pairStart"))->isVisible(); }, 5000));
    QPoint const idleProbe = item(QStringLiteral("pairStart"))->mapToScene(QPointF(10, 10)).toPoint();
    EXPECT_TRUE(captureShows(config, idleProbe, true)) << "capturable again after Cancel";
    controller->setWindowsCapturable(false);

    // The test phone scans the code off the screen and pairs.
    QString const uri = pairFromScreen(QStringLiteral("phone-qr"));
    ASSERT_EQ(uri, deck()->testPairingUri());
    QObject* const link = item(QStringLiteral("pairTestLink"))->property("item").value<QObject*>();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(eval(item(QStringLiteral("phonePage")), QStringLiteral("Accessible.name"), link).toString(),
              "Test pairing link " + uri);
    TestPhone phone;
    ASSERT_TRUE(phone.started());
    ASSERT_TRUE(phone.connect("a", "127.0.0.1", port));
    ASSERT_TRUE(phone.waitFrames("a", 1));
    phone.command({{"op", "pair"}, {"name", "a"}, {"device", "page-phone"}, {"uri", uri},
                   {"deviceName", "Pixel 8 <b>Pro</b>"}, {"kind", "android-phone"}});
    ASSERT_TRUE(waitFor([&] { return !phone.event("a", "paired").isEmpty(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("pairStart"))->isVisible(); }, 5000)) << "idle face";
    QQuickItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] { return (row = findItem(QStringLiteral("deviceRow_page-phone"))) != nullptr; }, 5000));
    EXPECT_EQ(item(QStringLiteral("deviceName"), row)->property("text").toString(), "Pixel 8 <b>Pro</b>");
    ASSERT_TRUE(waitFor([&] {
        return item(QStringLiteral("deviceState"), row)->property("text").toString() == "Connected · this network";
    }, 5000));
    EXPECT_FALSE(item(QStringLiteral("noDevices"))->isVisible());
    reveal(item(QStringLiteral("phonePage")), row);
    nextFrame();
    grab(config, QStringLiteral("phone-paired"));

    // "Remove": the phone is told and closed at once, the row goes.
    int const framesBefore = int(phone.messages("a").size());
    click(item(QStringLiteral("deviceRemove"), row));
    ASSERT_TRUE(phone.waitClosed("a"));
    EXPECT_EQ(phone.closed("a").value("code").toInt(), 1008);
    EXPECT_EQ(phone.closed("a").value("reason").toString(), "device removed");
    QList<QJsonObject> const after = phone.messages("a").mid(framesBefore);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.last(), (QJsonObject {{"t", "error"}, {"code", "unknown_device"}}));
    ASSERT_TRUE(waitFor([&] { return findItem(QStringLiteral("deviceRow_page-phone")) == nullptr; }, 5000));
    EXPECT_TRUE(item(QStringLiteral("noDevices"))->isVisible());
}

TEST_F(PhonePage, TheFirewallRowAsksForTheRuleAndChecksWhenShown)
{
    // netsh's listing of one allow rule of the private profile for a pair
    // of ports: for other ports first (blocked, "no_rule"), then for the
    // Deck's, as netsh lists it once the rule is added.
    QTemporaryDir dir;
    auto const listing = [&](QString const& name, int from) {
        QString const path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("\r\nRule Name:                            KORVEL Deck\r\n"
                               "----------------------------------------------------------------------\r\n"
                               "Enabled:                              Yes\r\n"
                               "Direction:                            In\r\n"
                               "Profiles:                             Private\r\n"
                               "Protocol:                             TCP\r\n"
                               "LocalPort:                            %1-%2\r\n"
                               "Program:                              Any\r\n"
                               "Action:                               Allow\r\nOk.\r\n")
                    .arg(from)
                    .arg(from + 1)
                    .toUtf8());
        return path;
    };
    QString const none = listing(QStringLiteral("rules_other_ports.txt"), port == 2000 ? 3000 : 2000);
    QString const allowed = listing(QStringLiteral("rules_allowed.txt"), port);
    qputenv("KORVEL_TEST_NETSH", korveltest::treePath(KORVEL_FAKE_NETSH).c_str());
    qputenv("FAKE_NETSH_RULES", QFile::encodeName(none));
    qputenv("FAKE_NETSH_PROFILE", QFile::encodeName(korveltest::qTreePath(KORVEL_NETSH_FIXTURES "/profile_private_on.txt")));
    LogCapture log;
    korvel::platform::register_backends(registry);
    start();
    open(8);
    QQuickItem* const label = item(QStringLiteral("fwLabel"));
    QQuickItem* const button = item(QStringLiteral("fwAllow"));
    // The platform layer's words for the firewall and the system.
    QString const firewallName = QString::fromUtf8(korvel::platform::platform_texts().firewall_named);
    QString const system = QString::fromUtf8(korvel::platform::platform_texts().system);
    ASSERT_TRUE(waitFor([&] { return label->property("text").toString() == "Wi-Fi access: blocked by " + firewallName; },
                        20000))
        << qPrintable(label->property("text").toString());
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->property("highlighted").toBool());
    EXPECT_TRUE(item(QStringLiteral("fwExplain"))->property("text").toString().contains(
        QStringLiteral("ports %1 and %2").arg(port).arg(port + 1)));
    int const checks = log.countWith(QStringLiteral("deck firewall: ports %1,%2").arg(port).arg(port + 1));
    EXPECT_EQ(checks, 1);
    grab(config, QStringLiteral("phone-firewall-blocked"));

    // The button's texts as the checker reports each step.
    QStringList texts;
    QObject guard;
    QObject::connect(firewall(), &DeckFirewall::changed, &guard,
                     [&] { texts << button->property("text").toString(); });
    qputenv("FAKE_NETSH_RULES", QFile::encodeName(allowed));
    click(button);
    QQuickItem* const message = item(QStringLiteral("fwMessage"));
    ASSERT_TRUE(waitFor([&] { return label->property("text").toString() == "Wi-Fi access: allowed"; }, 20000))
        << qPrintable(texts.join(" | "));
    EXPECT_TRUE(texts.contains("Waiting for " + system + "…")) << qPrintable(texts.join(" | "));
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->property("text").toString(), "Rule added. Phones on your home Wi-Fi can connect directly now.");
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(item(QStringLiteral("fwExplain"))->property("text").toString(),
              "Phones on your home Wi-Fi connect straight to this PC.");
    nextFrame();
    grab(config, QStringLiteral("phone-firewall-allowed"));

    // Minimised and restored on this page: one more check.
    int const before = log.countWith(QStringLiteral("deck firewall: ports %1,%2").arg(port).arg(port + 1));
    QQuickItem* const page = item(QStringLiteral("phonePage"));
    config->showMinimized();
    ASSERT_TRUE(waitFor([&] { return !page->property("live").toBool(); }, 10000));
    config->showNormal();
    ASSERT_TRUE(waitFor([&] {
        return log.countWith(QStringLiteral("deck firewall: ports %1,%2").arg(port).arg(port + 1)) == before + 1;
    }, 20000));
}

TEST_F(PhonePage, TheRelayRowFollowsTheServiceAndReconnects)
{
    decktest::TestRelay relay;
    ASSERT_TRUE(relay.started());
    qputenv("KORVEL_DECK_RELAY", QByteArray("127.0.0.1:") + QByteArray::number(relay.port()));
    qputenv("DASMIN_LINK_HOST_KEY", "phone-page-relay-key-5c2e91");
    QSettings().setValue("deck/remote", true);
    start();
    open(8);
    QQuickItem* const status = item(QStringLiteral("remoteStatus"));
    QString const connected = QStringLiteral("Connected to 127.0.0.1:%1").arg(relay.port());
    ASSERT_TRUE(waitFor([&] { return status->property("text").toString() == connected; }, 20000))
        << qPrintable(status->property("text").toString());
    EXPECT_EQ(status->property("color").value<QColor>(), QColor("#3ddc84"));
    EXPECT_FALSE(item(QStringLiteral("remoteRetry"))->isVisible());
    // With the relay up, the pairing hint says the phone works away too.
    EXPECT_EQ(item(QStringLiteral("pairHint"))->property("text").toString(),
              "Open KORVEL Deck on the phone, then scan the code. After that it works at home and away.");

    ASSERT_TRUE(relay.sync());
    int const connections = relay.count("connected");
    relay.send(R"({"type":"deck-replaced"})");
    ASSERT_TRUE(waitFor([&] { return status->property("text").toString() == "Replaced by another KORVEL"; }, 20000));
    EXPECT_EQ(status->property("color").value<QColor>(), QColor("#ff5c5c"));
    QQuickItem* const retry = item(QStringLiteral("remoteRetry"));
    ASSERT_TRUE(waitFor([&] { return retry->isVisible(); }, 5000));
    reveal(item(QStringLiteral("phonePage")), retry);
    nextFrame();
    grab(config, QStringLiteral("phone-relay-replaced"));
    click(retry);
    ASSERT_TRUE(waitFor([&] { return status->property("text").toString() == connected; }, 20000));
    ASSERT_TRUE(relay.sync());
    EXPECT_EQ(relay.count("connected"), connections + 1);
    EXPECT_FALSE(retry->isVisible());
}

// The phone screen session on the real controller, handed a phone's coded
// pictures: the card's status, codec and preview, the Fit choice written to
// the controller, the preview's mirror emptied while the window is
// minimised, and the phone's stop.
TEST_F(PhonePage, TheScreenCardFollowsASharingPhone)
{
    korvel::platform::register_backends(registry);
    start();
    open(8);
    auto* const screen = qobject_cast<DeckCamera*>(controller->property("phoneScreen").value<QObject*>());
    ASSERT_NE(screen, nullptr);
    QQuickItem* const card = item(QStringLiteral("phoneScreenCard"));
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(item(QStringLiteral("phoneStatusText"))->property("text").toString(), "Off");

    ASSERT_EQ(screen->start(41, QStringLiteral("Ana's <i>phone</i>"), {QStringLiteral("720p30"), 720, 30, 2500}, false,
                            {}),
              QString());
    DeckCameraInspector look(*screen);
    look.payloadType(96);
    for (auto const& unit : korvel::test::encodeVideo(korvel::test::VideoCodec::H264, 640, 360, 10))
        look.video(unit.data(), unit.size(), 0);
    ASSERT_TRUE(waitFor([&] { return screen->state() == QLatin1String("live"); }, 10000));
    ASSERT_TRUE(waitFor([&] {
        return item(QStringLiteral("phoneStatusText"))->property("text").toString() == "Sharing from Ana's <i>phone</i>";
    }, 5000));
    EXPECT_EQ(item(QStringLiteral("codecLbl"))->property("text").toString(), "H264 \u00b7 720p30");
    QQuickItem* const box = item(QStringLiteral("phonePreviewBox"));
    EXPECT_EQ(box->height(), 169.0) << "the 16:9 picture's shape";
    auto* const mirror = card->findChild<QObject*>(QStringLiteral("phonePreviewMirror"));
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->property("source").value<QObject*>(), screen->videoSink());

    // The preview shows the pattern: more than the box's plain fill.
    ASSERT_TRUE(previewShowsPicture()) << "no picture in the preview";
    grab(config, QStringLiteral("phone-screen-live"));

    // "Black" is the controller's fit at once.
    QObject* const fit = item(QStringLiteral("phoneFitSeg"));
    QMetaObject::invokeMethod(fit, "picked", Q_ARG(int, 1));
    EXPECT_EQ(controller->property("phoneFit").toString(), "black");
    EXPECT_EQ(fit->property("current").toInt(), 1);

    // Minimised: the mirror lets go of the session; back: it takes it again.
    config->showMinimized();
    ASSERT_TRUE(waitFor([&] { return mirror->property("source").value<QObject*>() == nullptr; }, 5000));
    config->showNormal();
    ASSERT_TRUE(waitFor([&] { return mirror->property("source").value<QObject*>() == screen->videoSink(); }, 5000));

    screen->stop(41, "phone stopped");
    ASSERT_TRUE(waitFor([&] {
        return item(QStringLiteral("phoneStatusText"))->property("text").toString() == "Waiting for Ana's <i>phone</i>";
    }, 5000));
    EXPECT_EQ(mirror->property("source").value<QObject*>(), nullptr);
    EXPECT_FALSE(item(QStringLiteral("phonePreview"))->isVisible());
}

// The monitor graphs on the real controller while a phone shares its screen
// at 30 frames a second: the frames graph repaints with the scroll timer as
// the session's history fills, and when the phone stops it is drawn once
// more, unshifted, and then stands still.
TEST_F(PhonePage, TheMonitorGraphsMoveWhileSharingAndFreezeWhenThePhoneStops)
{
    korvel::platform::register_backends(registry);
    start();
    open(8);
    auto* const screen = qobject_cast<DeckCamera*>(controller->property("phoneScreen").value<QObject*>());
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->start(43, QStringLiteral("Ana's phone"), {QStringLiteral("720p30"), 720, 30, 2500}, false, {}),
              QString());
    DeckCameraInspector look(*screen);
    look.payloadType(96);
    auto const units = korvel::test::encodeVideo(korvel::test::VideoCodec::H264, 640, 360, 300);
    std::size_t next = 0;
    QTimer feed;
    feed.setInterval(33);
    QObject::connect(&feed, &QTimer::timeout, [&] {
        if (next < units.size()) {
            look.video(units[next].data(), units[next].size(), std::uint32_t(next * 3000));
            ++next;
        }
    });
    feed.start();
    ASSERT_TRUE(waitFor([&] { return screen->state() == QLatin1String("live"); }, 10000));

    QQuickItem* const col = item(QStringLiteral("phoneCol"));
    QQuickItem* const fps = item(QStringLiteral("fpsCanvas"));
    reveal(item(QStringLiteral("phonePage")), item(QStringLiteral("phoneMonitorPanels")));
    QSignalSpy paints(fps, SIGNAL(paint(QRect)));
    ASSERT_TRUE(paints.isValid());
    auto framesIn = [&] {
        QVariantList const in = col->property("m").toMap().value(QStringLiteral("fpsIn")).toList();
        return in.isEmpty() ? 0.0 : in.last().toDouble();
    };
    ASSERT_TRUE(waitFor([&] { return framesIn() > 0; }, 10000)) << "no frames in the session's history";
    bool scrolled = false;
    ASSERT_TRUE(waitFor([&] {
        scrolled = scrolled || col->property("scrollF").toDouble() > 0;
        return scrolled && paints.count() > 10;
    }, 10000)) << "the graphs do not move: " << paints.count() << " paints";
    nextFrame();
    grab(config, QStringLiteral("phone-monitor-live"));

    feed.stop();
    int const beforeStop = paints.count();
    screen->stop(43, "phone stopped");
    ASSERT_TRUE(waitFor([&] { return !col->property("live").toBool(); }, 5000));
    EXPECT_EQ(col->property("scrollF").toDouble(), 0.0);
    ASSERT_TRUE(waitFor([&] { return paints.count() > beforeStop; }, 5000)) << "not drawn once more";
    nextFrame();
    int const frozen = paints.count();
    for (int i = 0; i < 5; ++i)
        nextFrame();
    EXPECT_EQ(paints.count(), frozen) << "the graphs still repaint after the stop";
    grab(config, QStringLiteral("phone-monitor-stopped"));
}

// A paired phone shares its screen over the Deck (the test phone signs the
// session's messages, an aiortc phone sends the pattern) while the Phone
// page is open, as a new user would try it: the card shows the share and
// the preview the pattern; "Black" refits the Phone screen window; picking
// "1080p60" asks the phone for it, the highlight waiting for the phone's
// restart at that quality; minimised and back, the preview shows the share
// again; the phone stops, and a pick then is refused with the warning.
TEST_F(PhonePage, APairedPhoneSharesItsScreenAndSwitchesQualityFromThePage)
{
    LogCapture log;
    korvel::platform::register_backends(registry);
    start();
    open(8);
    ASSERT_TRUE(waitFor([&] { return deck()->running(); }, 10000)) << qPrintable(deck()->error());
    auto* const screen = qobject_cast<DeckCamera*>(controller->property("phoneScreen").value<QObject*>());
    ASSERT_NE(screen, nullptr);

    TestPhone phone;
    ASSERT_TRUE(phone.started());
    deck()->startPairing();
    ASSERT_TRUE(phone.connect("a", "127.0.0.1", port));
    ASSERT_TRUE(phone.waitFrames("a", 1));
    QString const name = QStringLiteral("Ana's <b>Pixel</b>");
    phone.command({{"op", "pair"}, {"name", "a"}, {"device", "screen-phone"}, {"uri", deck()->testPairingUri()},
                   {"deviceName", name}, {"kind", "android-phone"}});
    ASSERT_TRUE(waitFor([&] { return !phone.event("a", "paired").isEmpty(); }, 20000));
    auto received = [&](char const* type) { return phone.messages("a", QLatin1String(type)); };
    AiortcPhone peer;
    ASSERT_TRUE(peer.ready()) << peer.process.readAllStandardError().data();
    int told = 0;
    auto relayCandidates = [&] {
        QList<QJsonObject> const cands = received("rtc-cand");
        for (; told < cands.size(); ++told)
            peer.tell({{"t", "cand"}, {"c", cands[told].value("c")}, {"mid", cands[told].value("mid")}});
    };
    // The phone (re)starts its share at quality `q`: the PC's offer to the
    // aiortc phone, its answer back, until the session is live.
    int shares = 0;
    auto share = [&](QString const& q) {
        qsizetype const offers = received("rtc-offer").size();
        QJsonObject const start {{"t", "rtc-start"}, {"kind", "screen"}, {"q", q}, {"mic", false}};
        phone.seal("a", QString::fromUtf8(QJsonDocument(start).toJson(QJsonDocument::Compact)));
        ASSERT_TRUE(waitFor([&] { return received("rtc-offer").size() > offers; }, 20000))
            << qPrintable(log.lines().join('\n'));
        peer.tell({{"t", "offer"}, {"sdp", received("rtc-offer").last().value("sdp")},
                   {"send", QJsonObject {{"video", QJsonObject {{"w", 360}, {"h", 640}, {"fps", 30}}}}}});
        ASSERT_TRUE(waitFor([&] {
            relayCandidates();
            return !peer.said("answer", shares).isEmpty();
        }, 20000));
        QJsonObject const answer {{"t", "rtc-answer"}, {"kind", "screen"},
                                  {"sdp", peer.said("answer", shares).value("sdp")}};
        phone.seal("a", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
        ++shares;
        ASSERT_TRUE(waitFor([&] {
            relayCandidates();
            return screen->state() == QLatin1String("live") && screen->property("quality").toString() == q;
        }, 30000)) << qPrintable(log.lines().join('\n'));
    };
    ASSERT_NO_FATAL_FAILURE(share(QStringLiteral("720p30")));

    QQuickItem* const status = item(QStringLiteral("phoneStatusText"));
    ASSERT_TRUE(waitFor([&] { return status->property("text").toString() == "Sharing from " + name; }, 5000))
        << qPrintable(status->property("text").toString());
    QQuickItem* const codec = item(QStringLiteral("codecLbl"));
    EXPECT_EQ(codec->property("text").toString(), "H264 \u00b7 720p30");
    EXPECT_EQ(item(QStringLiteral("phonePreviewBox"))->height(), 533.0) << "the portrait picture's shape";
    ASSERT_TRUE(previewShowsPicture()) << "no picture in the preview";
    grab(config, QStringLiteral("phone-share-live"));

    // "Black": the Phone screen window is fitted again, the portrait
    // picture between black sides.
    auto* const window = qobject_cast<QQuickWindow*>(root->property("phoneScreen").value<QObject*>());
    ASSERT_NE(window, nullptr);
    QQuickItem* const fit = item(QStringLiteral("phoneFitSeg"));
    QQuickItem* const black = segOption(fit, 1);
    ASSERT_NE(black, nullptr);
    click(black);
    EXPECT_EQ(controller->property("phoneFit").toString(), "black");
    EXPECT_EQ(fit->property("current").toInt(), 1);
    ASSERT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("picture 360x640 \u00b7 fit black")) > 0; }, 5000))
        << qPrintable(log.lines().join('\n'));
    // Attached on the share's start, as auto attach is on.
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }, 10000)) << "the Phone screen window is not shown";
    QImage shot;
    QRect side;
    ASSERT_TRUE(waitFor([&] {
        shot = window->grabWindow();
        side = QRect(0, 0, std::max(1, shot.width() / 10), shot.height());
        return countNear(shot.copy(side), QColor(Qt::black), 8) == side.width() * side.height();
    }, 10000)) << "the sides of the Phone screen window are not black";
    shot.save(shotsDir() + QStringLiteral("/phone-share-window-black.png"));

    // "1080p60": the phone is asked; the highlight stays on "720p30" until
    // the phone restarts its stream at the new quality.
    QQuickItem* const quality = item(QStringLiteral("phoneQualitySeg"));
    EXPECT_EQ(quality->property("current").toInt(), 0);
    qsizetype const asked = received("rtc-quality").size();
    click(segOption(quality, 2));
    ASSERT_TRUE(waitFor([&] { return received("rtc-quality").size() > asked; }, 10000));
    EXPECT_EQ(received("rtc-quality").last(),
              (QJsonObject {{"t", "rtc-quality"}, {"kind", "screen"}, {"q", "1080p60"}}));
    EXPECT_EQ(received("rtc-quality").size(), asked + 1);
    EXPECT_EQ(quality->property("current").toInt(), 0) << "the highlight moved before the phone answered";
    peer.tell({{"t", "new"}});
    ASSERT_NO_FATAL_FAILURE(share(QStringLiteral("1080p60")));
    ASSERT_TRUE(waitFor([&] { return quality->property("current").toInt() == 2; }, 5000));
    ASSERT_TRUE(waitFor([&] { return codec->property("text").toString() == "H264 \u00b7 1080p60"; }, 5000))
        << qPrintable(codec->property("text").toString());
    EXPECT_EQ(status->property("text").toString(), "Sharing from " + name);
    ASSERT_TRUE(previewShowsPicture()) << "no picture in the preview after the restart";
    grab(config, QStringLiteral("phone-share-1080p60"));

    // Minimised and back: the preview lets go of the share and takes it
    // again.
    auto* const mirror = item(QStringLiteral("phoneScreenCard"))->findChild<QObject*>(QStringLiteral("phonePreviewMirror"));
    ASSERT_NE(mirror, nullptr);
    config->showMinimized();
    ASSERT_TRUE(waitFor([&] { return mirror->property("source").value<QObject*>() == nullptr; }, 5000));
    config->showNormal();
    ASSERT_TRUE(waitFor([&] { return mirror->property("source").value<QObject*>() == screen->videoSink(); }, 5000));
    ASSERT_TRUE(previewShowsPicture()) << "no picture in the preview after the window came back";
    grab(config, QStringLiteral("phone-share-restored"));

    // The phone stops: waiting for it; a pick now is refused.
    phone.seal("a", R"({"t":"rtc-stop","kind":"screen"})");
    ASSERT_TRUE(waitFor([&] { return status->property("text").toString() == "Waiting for " + name; }, 10000))
        << qPrintable(status->property("text").toString());
    EXPECT_FALSE(item(QStringLiteral("phonePreview"))->isVisible());
    EXPECT_FALSE(quality->isEnabled());
    grab(config, QStringLiteral("phone-share-stopped"));
    // The figures' tiles, narrow in the window at its default size: their
    // units ("/ phone —", "Mbps · cap 18", ...) give way instead of being
    // drawn over the next tile, so the gaps between the tiles stay plain.
    {
        QImage const shot = config->grabWindow();
        QStringList const tiles {"kpiFps", "kpiBitrate", "kpiLatency"};
        for (int i = 0; i + 1 < tiles.size(); ++i) {
            QRect const a = sceneRect(item(tiles[i]));
            QRect const b = sceneRect(item(tiles[i + 1]));
            QRect const gap(a.right() + 2, a.top() + 2, b.left() - a.right() - 3, a.height() - 4);
            ASSERT_GT(gap.width(), 2) << qPrintable(tiles[i]);
            QImage const strip = shot.copy(gap);
            EXPECT_EQ(countNear(strip, strip.pixelColor(0, 0), 10), gap.width() * gap.height())
                << "drawn between " << qPrintable(tiles[i]) << " and " << qPrintable(tiles[i + 1]);
        }
    }
    qsizetype const before = received("rtc-quality").size();
    QMetaObject::invokeMethod(quality, "picked", Q_ARG(int, 0));
    EXPECT_EQ(log.countWith(QStringLiteral("phone screen: quality request refused")), 1);
    EXPECT_EQ(quality->property("current").toInt(), 2);
    EXPECT_EQ(received("rtc-quality").size(), before);
    deck()->removeDevice("screen-phone");
}
