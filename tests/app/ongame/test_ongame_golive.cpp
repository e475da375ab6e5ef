// Go Live on the real controller with the stand-in game: three destinations
// (YouTube through an RTMPS front, Twitch, a custom server) on nginx ingests
// of 127.0.0.1, started and stopped from the tray; what the ingests record
// is read back with ffprobe and ffmpeg. Also the ends a user meets: the game
// closed, the capture gone, a failing encoder, a start refused after the
// capture was taken. And YouTube through the connected account: a channel
// signed in against the local fake of Google, which hands out the ingest.
#include "ongame_rig.h"
#include "ongame_x11.h"
#include "x11_display.h"

#include "live/dasminlive.h"
#include "live/dasminlive_inspector.h"

#include "capture/dasminrecorder.h"
#include "golive_doubles.h"
#include "live_ingest.h"
#include "stderr_capture.h"
#include "export_test_util.h"
#include "signin_rig.h"
#include "tree_paths.h"

#include <QAction>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

using namespace ongame;
using korvel::test::FakeGoogle;
using korvel::test::liveThreads;
using korvel::test::NginxIngest;
using korvel::test::probeRecording;

namespace {

struct Toast {
    QString kind, title, detail;
};

class OnGameLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, tray host, sound server, keyring)";
        ASSERT_TRUE(certs.ok());
        ASSERT_TRUE(youtube.start());
        ASSERT_TRUE(twitch.start());
        ASSERT_TRUE(custom.start());
        ASSERT_TRUE(tls.start(certs, youtube.port()));
        DasminGoLiveInspector::setTrustedCaFile(certs.caFile());
        QSettings().setValue(QStringLiteral("capture/game_audio"), true);
        rig.gameArgs = {QStringLiteral("--freq"), QStringLiteral("440")};
        ASSERT_TRUE(rig.start(QSize(1280, 720)));
        app = rig.app();
        live = qobject_cast<DasminGoLive*>(app->goLive());
        ASSERT_NE(live, nullptr);
        app->setupTray(QIcon());
        QObject::connect(live, &DasminGoLive::toast, [this](QString k, QString t, QString d) {
            toasts.push_back({k, t, d});
        });
        exporttest::Log::clear();
    }
    void TearDown() override
    {
        if (live) {
            live->stop();
            for (const QString& id : ids)
                live->clearStreamKey(id);
        }
        DasminGoLiveInspector::setTrustedCaFile(QString());
    }

    QString add(const char* platform, const QString& server, int kbps, int height, int fps, const char* key)
    {
        const QString id = live->addDestination(QString::fromLatin1(platform));
        live->setDestinationValue(id, "server", server);
        live->setDestinationValue(id, "videoBitrate", kbps);
        live->setDestinationValue(id, "maxHeight", height);
        live->setDestinationValue(id, "maxFps", fps);
        EXPECT_TRUE(live->setStreamKey(id, QString::fromLatin1(key)));
        ids << id;
        return id;
    }
    void addThree()
    {
        add("youtube", QStringLiteral("rtmps://127.0.0.1:%1/live").arg(tls.port()), 2500, 720, 0, kYoutubeKey);
        add("twitch", twitch.url(), 2500, 720, 0, kTwitchKey);
        add("custom", custom.url(), 1000, 480, 30, kCustomKey);
    }
    // The tray's Go Live entry, whatever it reads now.
    QAction* liveEntry()
    {
        QMenu* menu = x11test::trayMenu();
        if (!menu)
            return nullptr;
        for (QAction* a : menu->actions())
            if (a->text().startsWith(QLatin1String("Go Live")) || a->text().startsWith(QLatin1String("Stop live")))
                return a;
        return nullptr;
    }
    int toastsTitled(const QString& title) const
    {
        return int(std::count_if(toasts.begin(), toasts.end(), [&](const Toast& t) { return t.title == title; }));
    }
    // Whether the sound server records for this process (the game's sound).
    static bool recordingSound()
    {
        QProcess p;
        p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput())
            .contains(QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid()));
    }
    // What the LIVE badge and the status bar's Go Live chip show.
    QString badgeText() const
    {
        QQuickItem* badge = itemOf(rig.windowNamed("recBadge"), QStringLiteral("liveBadge"));
        return badge ? badge->property("sub").toString() : QString();
    }
    QQuickItem* chip() const
    {
        QQuickWindow* bar = rig.windowNamed("statusBar");
        return bar ? itemOf(bar, QStringLiteral("goLiveChip")) : nullptr;
    }
    // How far the stream's recording has got.
    static double duration(const NginxIngest& ingest, const char* key)
    {
        return ingest.recordedSeconds(ingest.recordings(QString::fromLatin1(key)).value(0));
    }
    bool waitLive(int ms = 15000)
    {
        return waitFor([&] { return live->state() == QLatin1String("live"); }, ms);
    }
    void expectNoKeys(const QByteArray& more = QByteArray())
    {
        QStringList texts = exporttest::Log::all();
        QFile settings(QSettings().fileName());
        settings.open(QIODevice::ReadOnly);
        texts << QString::fromUtf8(settings.readAll()) << QString::fromUtf8(more) << live->lastError();
        for (const Toast& t : toasts)
            texts << t.title << t.detail;
        for (const QString& t : texts)
            for (const char* key : {kYoutubeKey, kTwitchKey, kCustomKey})
                EXPECT_FALSE(t.contains(QLatin1String(key))) << t.left(300).toStdString();
    }

    static constexpr const char* kYoutubeKey = "ytKey-4417a";
    static constexpr const char* kTwitchKey = "twKey-9c2e1";
    static constexpr const char* kCustomKey = "cuKey-07bd3";
    korvel::test::TestCertificates certs {{QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")}};
    NginxIngest youtube, twitch, custom;
    korvel::test::StunnelFront tls;
    Rig rig;
    AppController* app = nullptr;
    DasminGoLive* live = nullptr;
    QStringList ids;
    std::vector<Toast> toasts;
};

} // namespace

TEST_F(OnGameLive, ThreeIngestsFromTheTray)
{
    korvel::test::StderrCapture err;
    addThree();
    QAction* entry = liveEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Go Live…");
    entry->trigger();
    ASSERT_TRUE(live->live()) << live->lastError().toStdString();
    EXPECT_EQ(exporttest::Log::find("go live: start"),
              QStringLiteral("go live: start Custom RTMP(S) → rtmp://127.0.0.1:%1, YouTube → rtmps://127.0.0.1:%2, "
                             "Twitch → rtmp://127.0.0.1:%3 | renditions: 852x480@30 libx264 1000k, 1280x720@30 "
                             "libx264 2500k | profile (default)")
                  .arg(custom.port())
                  .arg(tls.port())
                  .arg(twitch.port()));

    const QString names = QStringLiteral("YouTube + Twitch + Custom RTMP(S)");
    if (live->state() != QLatin1String("live"))
        EXPECT_EQ(badgeText(), names + " · connecting…");
    ASSERT_TRUE(waitLive(10000)) << live->summary().toStdString();
    EXPECT_EQ(live->summary(), "Live on 3 of 3");
    EXPECT_TRUE(waitFor([&] { return badgeText() == names; }, 5000)) << badgeText().toStdString();
    const QRegularExpression rate(QStringLiteral("^Live · \\d+\\.\\d Mbps"));
    for (const auto& r : live->destinations()->rows())
        EXPECT_TRUE(rate.match(r.statusText).hasMatch()) << r.statusText.toStdString();
    EXPECT_EQ(toastsTitled("You're live"), 1);
    EXPECT_TRUE(waitFor([] { return x11test::balloonTexts().contains("You're live"); }, 5000))
        << x11test::balloonTexts().join('|').toStdString();
    saveShot(grabScreen(QRect(0, 0, 1920, 1080)), QStringLiteral("golive-balloon"));
    // The chip: "LIVE " and the running time.
    ASSERT_NE(chip(), nullptr);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^LIVE 0:\\d\\d$")).match(chip()->property("text").toString()).hasMatch())
        << chip()->property("text").toString().toStdString();
    EXPECT_EQ(liveEntry()->text(), "Stop live (Live on 3 of 3)");
    EXPECT_TRUE(app->diagnostics().contains("Go Live: Live on 3 of 3")) << app->diagnostics().toStdString();
    EXPECT_TRUE(recordingSound());

    // Twitch's ingest goes away and comes back on its port.
    ASSERT_TRUE(waitFor([&] { return duration(twitch, kTwitchKey) >= 4; }, 30000));
    twitch.kill();
    ASSERT_TRUE(waitFor([&] { return live->state() == QLatin1String("reconnecting"); }, 20000))
        << live->state().toStdString();
    EXPECT_EQ(live->summary(), "Live on 2 of 3");
    EXPECT_EQ(toastsTitled("Reconnecting to Twitch…"), 1);
    EXPECT_TRUE(waitFor([] { return x11test::balloonTexts().contains("Reconnecting to Twitch…"); }, 5000));
    ASSERT_TRUE(twitch.start(twitch.port()));
    ASSERT_TRUE(waitLive(60000)) << live->summary().toStdString();
    EXPECT_EQ(toastsTitled("You're live"), 1);
    ASSERT_TRUE(waitFor(
        [&] {
            const QStringList files = twitch.recordings(kTwitchKey);
            return files.size() >= 2 && twitch.recordedSeconds(files.last()) >= 3 && duration(youtube, kYoutubeKey) >= 8
                   && duration(custom, kCustomKey) >= 8;
        },
        60000));

    // Stopped from the tray.
    liveEntry()->trigger();
    EXPECT_FALSE(live->live());
    EXPECT_TRUE(korvel::test::pollUntil([] { return liveThreads().isEmpty(); }, 1000))
        << liveThreads().join(' ').toStdString();
    for (const auto& r : live->destinations()->rows()) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.statusText, "");
    }
    EXPECT_EQ(exporttest::Log::count(" finished after "), 3);
    EXPECT_EQ(liveEntry()->text(), "Go Live…");
    EXPECT_TRUE(waitFor([&] { return rig.capture()->recorder()->pipelineFps() == 0 && !recordingSound(); }, 10000));

    // What the ingests recorded.
    struct Expected {
        NginxIngest* ingest;
        const char* key;
        int width, height;
        const char* name;
    } const expected[] = {{&youtube, kYoutubeKey, 1280, 720, "youtube"}, {&twitch, kTwitchKey, 1280, 720, "twitch"},
                          {&custom, kCustomKey, 852, 480, "custom"}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        for (const QString& file : e.ingest->recordings(QString::fromLatin1(e.key))) {
            SCOPED_TRACE(file.toStdString());
            const auto r = probeRecording(file);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.videoCodec, "h264");
            EXPECT_EQ(r.videoProfile, "High");
            EXPECT_EQ(r.audioCodec, "aac");
            EXPECT_EQ(r.sampleRate, 48000);
            EXPECT_EQ(r.channels, 2);
            EXPECT_EQ(r.width, e.width);
            EXPECT_EQ(r.height, e.height);
            EXPECT_NEAR(r.measuredFps, 30, 1.5);
            EXPECT_TRUE(r.firstVideoKey);
            EXPECT_LT(r.largestVideoGap, 0.25);
            EXPECT_GT(r.toneShare, 0.5);
            const auto packets = korvel::test::videoPackets(file);
            std::vector<size_t> keys;
            for (size_t i = 0; i < packets.size(); ++i)
                if (packets[i].key)
                    keys.push_back(i);
            for (size_t k = 1; k < keys.size(); ++k)
                EXPECT_EQ(keys[k] - keys[k - 1], 60u) << k;
        }
        // A picture of the game's grid, without the program's own windows.
        const QString file = e.ingest->recordings(QString::fromLatin1(e.key)).value(0);
        const QString png = korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR "/golive-%1.png").arg(QLatin1String(e.name));
        QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        QFile::remove(png);
        exporttest::runProgram({"ffmpeg", "-v", "error", "-ss", "2", "-i", file, "-frames:v", "1", "-y", png});
        const QImage picture(png);
        ASSERT_FALSE(picture.isNull());
        for (QPoint at : {QPoint(640, 360), QPoint(100, 100), QPoint(1180, 620), QPoint(640, 30)}) {
            const QPoint scaled(at.x() * picture.width() / 1280, at.y() * picture.height() / 720);
            EXPECT_TRUE(colourNear(picture.pixel(scaled), gridColour(at, QSize(1280, 720)), 48))
                << at.x() << "," << at.y() << " " << std::hex << picture.pixel(scaled);
        }
    }
    // One encode for YouTube and Twitch: the same packets from a common key
    // frame on.
    const auto ya = korvel::test::videoPackets(youtube.recordings(kYoutubeKey).value(0));
    const auto tb = korvel::test::videoPackets(twitch.recordings(kTwitchKey).value(0));
    EXPECT_GE(korvel::test::commonRun(ya, tb), std::min(ya.size(), tb.size()) - 90);
    expectNoKeys(err.take());
}

TEST_F(OnGameLive, TheGameClosing)
{
    add("custom", custom.url(), 1000, 480, 30, kCustomKey);
    liveEntry()->trigger();
    ASSERT_TRUE(waitLive());
    rig.game.kill();
    ASSERT_TRUE(waitFor([&] { return !live->live(); }, 15000));
    EXPECT_EQ(toastsTitled("Go Live stopped"), 0);
    EXPECT_EQ(live->lastError(), "");
    EXPECT_TRUE(liveThreads().isEmpty());
    expectNoKeys();
}

TEST_F(OnGameLive, TheCaptureGoneOrTheEncoderFailing)
{
    const QString text = QStringLiteral("The capture stopped (the stream ended or the encoder failed).");
    add("custom", custom.url(), 1000, 480, 30, kCustomKey);
    for (bool encoder : {false, true}) {
        SCOPED_TRACE(encoder ? "encoder" : "pipeline");
        toasts.clear();
        liveEntry()->trigger();
        ASSERT_TRUE(waitLive());
        if (encoder)
            DasminLiveInternal::RenditionInspector(*DasminGoLiveInspector(*live).active()->renditions.at(0))
                .failNextEncode();
        else
            rig.capture()->recorder()->shutdownPipeline();
        ASSERT_TRUE(waitFor([&] { return !live->live(); }, 15000));
        EXPECT_EQ(live->lastError(), text);
        ASSERT_EQ(toastsTitled("Go Live stopped"), 1);
        EXPECT_TRUE(waitFor([] { return x11test::balloonTexts().contains("Go Live stopped"); }, 5000));
        EXPECT_TRUE(liveThreads().isEmpty());
    }
    expectNoKeys();
}

TEST_F(OnGameLive, ARefusedStartGivesTheCaptureBack)
{
    for (int kbps : {1000, 2000, 3000, 4000})
        add("custom", custom.url(), kbps, 480, 30, kCustomKey);
    liveEntry()->trigger();
    EXPECT_FALSE(live->live());
    EXPECT_EQ(toastsTitled("Couldn't go live"), 1);
    EXPECT_TRUE(waitFor([] { return x11test::balloonTexts().contains("Couldn't go live"); }, 5000));
    EXPECT_TRUE(waitFor([&] { return rig.capture()->recorder()->pipelineFps() == 0 && !recordingSound(); }, 10000));
    expectNoKeys();
}

TEST_F(OnGameLive, VerticalFromThe9x16Recorder)
{
    add("tiktok", custom.url(), 4000, 0, 30, kCustomKey);
    ASSERT_TRUE(live->destinations()->rows().at(0).vertical);
    liveEntry()->trigger();
    ASSERT_TRUE(live->live()) << live->lastError().toStdString();
    ASSERT_TRUE(waitLive()) << live->summary().toStdString();
    EXPECT_EQ(badgeText(), "TikTok LIVE");
    ASSERT_TRUE(waitFor([&] { return probeRecording(custom.recordings(kCustomKey).value(0)).duration >= 5; }, 60000));
    // The chip stops the stream.
    ASSERT_NE(chip(), nullptr);
    EXPECT_TRUE(chip()->property("text").toString().startsWith("LIVE "));
    QMetaObject::invokeMethod(chip(), "clicked");
    EXPECT_FALSE(live->live());
    EXPECT_TRUE(korvel::test::pollUntil([] { return liveThreads().isEmpty(); }, 1000));

    const QString file = custom.recordings(kCustomKey).value(0);
    const auto r = probeRecording(file);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 1080);
    EXPECT_EQ(r.height, 1920);
    // 30 a second at the ingest, as the other destinations have: how many
    // new pictures the 9:16 window draws is its own business (beside this
    // stream's 1080x1920 encoding, on a software renderer with two
    // processors, two to five a second), and every slot it misses carries
    // the picture before.
    EXPECT_NEAR(r.measuredFps, 30, 1.5);
    EXPECT_EQ(r.audioCodec, "aac");
    // The 9:16 layout: the game fills the height, cut equally at both sides.
    const QString png = korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR "/golive-tiktok.png");
    QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    QFile::remove(png);
    exporttest::runProgram({"ffmpeg", "-v", "error", "-ss", "2", "-i", file, "-frames:v", "1", "-y", png});
    const QImage picture(png);
    ASSERT_EQ(picture.size(), QSize(1080, 1920));
    const double drawW = 1920.0 * 1280 / 720, left = (drawW - 1080) / 2;
    for (QPoint at : {QPoint(300, 300), QPoint(800, 700), QPoint(300, 1500), QPoint(800, 1800)}) {
        const QPoint game(int((at.x() + left) * 1280 / drawW), at.y() * 720 / 1920);
        EXPECT_TRUE(colourNear(picture.pixel(at), gridColour(game, QSize(1280, 720)), 48))
            << at.x() << "," << at.y() << " " << std::hex << picture.pixel(at);
    }
    expectNoKeys();
}

namespace {

// Go Live with a YouTube destination set up through a channel signed in
// against the fake of Google; the fake's stream insert names the ingest.
class OnGameLiveAccount : public OnGameLive {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakeGoogle.listen());
        qputenv("KORVEL_GOOGLE_BASE", fakeGoogle.base().toUtf8());
        qputenv("KORVEL_GOOGLE_CLIENT_ID", "desktop-client.apps");
        qputenv("KORVEL_GOOGLE_CLIENT_SECRET", "desktop-secret-9a7c");
        qputenv("KORVEL_TEST_OAUTH_URL_FILE", dir.filePath(QStringLiteral("auth-url")).toUtf8());
        OnGameLive::SetUp();
    }
    void TearDown() override
    {
        OnGameLive::TearDown();
        DasminSecrets::remove(QStringLiteral("KORVEL/youtube/") + FakeGoogle::channelId());
        for (const char* name : {"KORVEL_GOOGLE_BASE", "KORVEL_GOOGLE_CLIENT_ID", "KORVEL_GOOGLE_CLIENT_SECRET",
                                 "KORVEL_TEST_OAUTH_URL_FILE"})
            qunsetenv(name);
    }
    // The browser sign-in, Google's redirect played on the loopback server.
    bool signIn(ConnectedAccounts& accounts)
    {
        accounts.connectYoutube();
        ConnectedAccountsInspector const inside(accounts);
        if (accounts.step() != QLatin1String("browser") || !inside.loopbackServer())
            return false;
        const quint16 port = inside.loopbackServer()->serverPort();
        korvel::test::BrowserConnection browser(port);
        browser.send(korvel::test::redirectRequest(
            QStringLiteral("/?code=%1&state=%2").arg(FakeGoogle::code(), inside.state()), port));
        browser.page();
        return waitFor([&] { return accounts.step().isEmpty(); }, 20000);
    }

    static constexpr const char* kAccountKey = "acStream-5e19d";
    FakeGoogle fakeGoogle;
    QTemporaryDir dir;
};

} // namespace

TEST_F(OnGameLiveAccount, YoutubeThroughTheAccountFromTheTray)
{
    korvel::test::StderrCapture err;
    const QString transition = QStringLiteral("/youtube/v3/liveBroadcasts/transition");
    const QString videos = QStringLiteral("/youtube/v3/videos");
    ConnectedAccounts* accounts = app->connectedAccounts();
    ASSERT_NE(accounts, nullptr);
    ASSERT_TRUE(signIn(*accounts)) << accounts->connectError().toStdString();
    ASSERT_TRUE(accounts->youtubeConnected());

    // The destination has no server or key of its own: the account sets it up.
    const QString id = live->addDestination(QStringLiteral("youtube"));
    ids << id;
    EXPECT_TRUE(accounts->usesAccount(id));
    fakeGoogle.queue("POST", QStringLiteral("/youtube/v3/liveStreams"),
                 korvel::test::jsonReply(
                     200, {{"id", "acStream1"},
                           {"cdn", QJsonObject {{"ingestionInfo",
                                                 QJsonObject {{"rtmpsIngestionAddress", ""},
                                                              {"ingestionAddress", youtube.url()},
                                                              {"streamName", kAccountKey}}}}}}));
    fakeGoogle.setDefault("GET", videos, [](const korvel::test::FakeRequest&) {
        return korvel::test::jsonReply(
            200, {{"items", QJsonArray {QJsonObject {{"id", "fakeBroadcast1"},
                                                     {"liveStreamingDetails",
                                                      QJsonObject {{"concurrentViewers", "17"}}}}}}});
    });
    QElapsedTimer sinceLive;
    qint64 firstPollAt = -1;
    QObject::connect(live, &DasminGoLive::liveChanged, [&] {
        if (live->live() && !sinceLive.isValid())
            sinceLive.start();
    });
    QObject::connect(&fakeGoogle, &FakeGoogle::received, [&](int index) {
        const korvel::test::FakeRequest& r = fakeGoogle.requests().at(index);
        if (firstPollAt < 0 && r.method == "GET" && r.path == videos && sinceLive.isValid())
            firstPollAt = sinceLive.elapsed();
    });

    QAction* entry = liveEntry();
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_TRUE(waitLive(20000)) << live->lastError().toStdString() << " " << live->summary().toStdString();
    EXPECT_EQ(fakeGoogle.requests("POST", QStringLiteral("/youtube/v3/liveBroadcasts")).size(), 1);
    EXPECT_EQ(fakeGoogle.requests("POST", QStringLiteral("/youtube/v3/liveBroadcasts/bind")).size(), 1);
    // The ingest the fake handed out, the stream name left out.
    EXPECT_TRUE(exporttest::Log::find("go live: start")
                    .startsWith(QStringLiteral("go live: start YouTube → rtmp://127.0.0.1:%1 |").arg(youtube.port())))
        << exporttest::Log::find("go live: start").toStdString();
    // The status the tray and diagnostics read.
    EXPECT_EQ(live->summary(), "Live on 1 of 1");
    EXPECT_TRUE(app->diagnostics().contains("Go Live: Live on 1 of 1")) << app->diagnostics().toStdString();
    EXPECT_EQ(accounts->viewers(), -1);

    // The first viewer poll, 8 s after going live.
    ASSERT_TRUE(waitFor([&] { return accounts->viewers() == 17; }, 20000)) << accounts->viewers();
    EXPECT_GE(firstPollAt, 7500);
    EXPECT_EQ(app->accounts()->property("viewers").toInt(), 17);
    EXPECT_TRUE(ConnectedAccountsInspector(*accounts).viewersTimer()->isActive());
    ASSERT_TRUE(waitFor([&] { return duration(youtube, kAccountKey) >= 5; }, 30000));

    // Stopped from the tray: the broadcast is ended.
    EXPECT_TRUE(liveEntry()->text().startsWith("Stop live"));
    liveEntry()->trigger();
    EXPECT_FALSE(live->live());
    ASSERT_TRUE(waitFor([&] { return fakeGoogle.requests("POST", transition).size() == 1; }, 10000));
    const korvel::test::FakeRequest end = fakeGoogle.requests("POST", transition).at(0);
    EXPECT_EQ(end.query.value(0), (QPair<QString, QString> {"broadcastStatus", "complete"}));
    EXPECT_EQ(end.query.value(1), (QPair<QString, QString> {"id", "fakeBroadcast1"}));
    EXPECT_EQ(accounts->viewers(), -1);
    EXPECT_TRUE(korvel::test::pollUntil([] { return liveThreads().isEmpty(); }, 1000));

    const QStringList files = youtube.recordings(QString::fromLatin1(kAccountKey));
    ASSERT_FALSE(files.isEmpty());
    const auto r = probeRecording(files.value(0));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.videoCodec, "h264");
    EXPECT_EQ(r.audioCodec, "aac");
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.height, 720);

    // No stream name in the log, the settings file or standard error.
    QStringList texts = exporttest::Log::all();
    QFile settings(QSettings().fileName());
    settings.open(QIODevice::ReadOnly);
    texts << QString::fromUtf8(settings.readAll()) << QString::fromUtf8(err.take());
    for (const QString& t : texts)
        EXPECT_FALSE(t.contains(QLatin1String(kAccountKey))) << t.left(300).toStdString();
}
