// Starting a stream: the account preparation, the checks of each
// destination, the rendition plan, the recorders' pictures, the rollback of
// a refused tap and the commit, on recorders of the test's own; the
// outputs connect to a loopback port where nobody listens. A stream key
// never shows in the log, a toast, a row, or lastError.
#include "live_fixture.h"

#include "live/dasminlive_inspector.h"
#include "live/dasminlive_session.h"

#include "accounts/dasminsecrets.h"
#include "accounts/dasminsecrets_inspector.h"
#include "credential_store_double.h"
#include "golive_doubles.h"
#include "live_ingest.h"
#include "log_capture.h"
#include "wait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using DasminLiveInternal::Rendition;
using DasminLiveInternal::Sink;
using DasminLiveInternal::StreamKey;
using korvel::test::clearStoredDestinations;
using korvel::test::CredentialStoreDouble;
using korvel::test::liveSettings;
using korvel::test::liveThreads;
using korvel::test::LogCapture;
using korvel::test::RecorderDouble;
using korvel::test::RecordersDouble;
using korvel::test::waitFor;
using Row = DasminLiveDestinations::Row;

namespace {

const char kKey[] = "Zq9-live-secret-77";

const QString kNoServer = QStringLiteral("Add the server URL first.");
const QString kScheme = QStringLiteral("The server must start with rtmp:// or rtmps://.");
const QString kNoKey = QStringLiteral("No stream key saved.");
const QString kHdr = QStringLiteral("Go Live needs an SDR stream for now, and this stream is HDR. Turn off HDR in "
                                    "the game or in the display settings and try again.");
const QString kNoVertical = QStringLiteral("Vertical live isn't available.");
const QString kTooMany = QStringLiteral("Use at most 3 different bitrate and resolution combinations at once (each "
                                        "one is a separate encode).");

class GoLiveStart : public ::testing::Test {
public:
    void SetUp() override
    {
        clearStoredDestinations();
        port = korvel::test::freeLoopbackPort();
    }
    void TearDown() override
    {
        if (live) {
            QStringList texts = log.lines();
            texts << live->lastError();
            for (const Row& r : live->destinations()->rows())
                texts << r.statusText;
            for (const QStringList& t : toasts)
                texts << t;
            for (const QString& t : texts)
                EXPECT_FALSE(t.contains(QLatin1String(kKey))) << t.toStdString();
        }
        live.reset();
        EXPECT_TRUE(korvel::test::pollUntil([] { return liveThreads().isEmpty(); }, 5000))
            << liveThreads().join(' ').toStdString();
        clearStoredDestinations();
    }

    // A Go Live on an empty stored list.
    void make()
    {
        live.reset();
        clearStoredDestinations();
        live = std::make_unique<DasminGoLive>(
            nullptr, nullptr, [] { return liveSettings(); },
            [this](DasminRecConfig* c, QString* error) {
                ++configCalls;
                if (!configError.isNull()) {
                    *error = configError;
                    return false;
                }
                c->width = 1280;
                c->height = 720;
                c->fps = 30;
                return true;
            });
        DasminGoLiveInspector(*live).setRecorders(
            std::make_unique<RecordersDouble>(main, withVertical ? vertical : nullptr));
        live->releaseCapture = [this] { ++releases; };
        live->stoppedHook = [this] { ++stopped; };
        QObject::connect(live.get(), &DasminGoLive::toast, [this](QString k, QString t, QString d) {
            toasts.push_back({k, t, d});
        });
    }
    QString server() const { return QStringLiteral("rtmp://127.0.0.1:%1/app").arg(port); }
    // A destination with a server and a stored key (not trimmed here).
    QString add(const char* platform, const QString& serverText, const char* key = kKey)
    {
        const QString id = live->addDestination(QString::fromLatin1(platform));
        live->setDestinationValue(id, "server", serverText);
        if (key)
            keys->secrets[live->target(id).toStdString()] = key;
        return id;
    }
    QString add(const char* platform) { return add(platform, server()); }
    const Row& row(const QString& id) { return *live->destinations()->find(id); }
    DasminGoLive::Active* active() { return DasminGoLiveInspector(*live).active(); }
    QByteArray url(size_t dest) { return DasminGoLiveInspector::url(*active()->dests.at(dest).sink); }
    void expectFailure(const QString& message)
    {
        EXPECT_FALSE(live->live());
        EXPECT_EQ(live->state(), "off");
        EXPECT_EQ(active(), nullptr);
        EXPECT_EQ(live->lastError(), message);
        ASSERT_FALSE(toasts.empty());
        EXPECT_EQ(toasts.back(), (QStringList {"error", "Couldn't go live", message}));
        EXPECT_TRUE(liveThreads().isEmpty()) << liveThreads().join(' ').toStdString();
        EXPECT_TRUE(main->taps.empty());
        EXPECT_TRUE(vertical->taps.empty());
    }

    std::shared_ptr<CredentialStoreDouble::State> keys = std::make_shared<CredentialStoreDouble::State>();
    DasminSecretsInspector seam {std::make_unique<CredentialStoreDouble>(keys)};
    LogCapture log;
    std::shared_ptr<RecorderDouble> main = std::make_shared<RecorderDouble>();
    std::shared_ptr<RecorderDouble> vertical = std::make_shared<RecorderDouble>();
    bool withVertical = true;
    QString configError;  // null: the callback succeeds
    int configCalls = 0, releases = 0, stopped = 0;
    int port = 0;
    std::vector<QStringList> toasts;
    std::unique_ptr<DasminGoLive> live;
};

} // namespace

TEST(GoLiveTexts, SinkUrlDisplayAndLabel)
{
    struct Case {
        const char* server;
        const char* key;
        const char* url;
        const char* display;
    } const cases[] = {
        {"rtmp://h:1935/app///", "KEY", "rtmp://h:1935/app/KEY", "rtmp://h:1935"},
        {" rtmps://h:443/app2 ", " k ", "rtmps://h:443/app2/k", "rtmps://h:443"},
        {"rtmp://h/app", "k", "rtmp://h/app/k", "rtmp://h"},
        {"rtmp://h:0/app", "k", "rtmp://h:0/app/k", "rtmp://h"},
        {"rtmp:///app", "k", "rtmp:///app/k", "(invalid server)"},
        {"RTMPS://Host.example/x", "k", "RTMPS://Host.example/x/k", "rtmps://host.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        StreamKey key;
        *key.buffer() = c.key;
        EXPECT_EQ(DasminLiveInternal::sinkUrl(c.server, key), QByteArray(c.url));
        EXPECT_EQ(DasminLiveInternal::serverDisplayText(c.server), c.display);
    }
    EXPECT_EQ(DasminLiveInternal::platformLabel("twitch"), "Twitch");
    EXPECT_EQ(DasminLiveInternal::platformLabel("custom"), "Custom RTMP(S)");
    EXPECT_EQ(DasminLiveInternal::platformLabel("nowhere"), "nowhere");

    // A key handed over as text leaves the text blank.
    QString text = QStringLiteral("  abc ");
    StreamKey key;
    key.takeFrom(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(key.trimmed(), "abc");
    key.clear();
    EXPECT_EQ(key.trimmed(), "");
}

TEST_F(GoLiveStart, SuccessCommitsInOrder)
{
    make();
    const QString a = add("twitch");
    const QString b = add("kick", server() + "///");
    QStringList order;
    for (auto signal : {&DasminGoLive::liveChanged, &DasminGoLive::stateChanged, &DasminGoLive::secondsChanged}) {
        QObject::connect(live.get(), signal, [&order, signal] {
            order << (signal == &DasminGoLive::liveChanged    ? "live"
                      : signal == &DasminGoLive::stateChanged ? "state"
                                                              : "seconds");
        });
    }
    QSignalSpy rowChanged(live->destinations(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(live->start());
    EXPECT_EQ(order, (QStringList {"live", "state", "seconds"}));
    EXPECT_TRUE(live->live());
    EXPECT_EQ(live->state(), "connecting");
    EXPECT_EQ(live->summary(), "Connecting…");
    EXPECT_EQ(live->seconds(), 0);
    EXPECT_EQ(live->lastError(), "");
    EXPECT_EQ(rowChanged.count(), 2);
    for (const QString& id : {a, b}) {
        EXPECT_EQ(row(id).status, 1);
        EXPECT_EQ(row(id).statusText, "Connecting…");
    }
    EXPECT_EQ(configCalls, 1);
    EXPECT_EQ(releases, 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(toasts.empty());
    // One encode for the two (same five values), on the main recorder with
    // the callback's configuration.
    ASSERT_EQ(active()->renditions.size(), 1u);
    ASSERT_EQ(main->taps.size(), 1u);
    EXPECT_EQ(main->taps[0], active()->renditions[0]);
    EXPECT_EQ(main->configs[0].width, 1280);
    EXPECT_EQ(main->configs[0].fps, 30);
    EXPECT_EQ(active()->renditions[0]->recorder, DasminGoLiveInspector(*live).active()->renditions[0]->recorder);
    EXPECT_EQ(url(1), server().toUtf8() + "/" + kKey);
    const QString display = QStringLiteral("rtmp://127.0.0.1:%1").arg(port);
    EXPECT_EQ(log.count(QStringLiteral("go live: start Twitch → %1, Kick → %1 | renditions: 1280x720@30 "
                                       "libx264 6000k | profile (default)")
                            .arg(display)),
              1)
        << log.lines().join('\n').toStdString();
    // Every output and the encoder run.
    EXPECT_TRUE(korvel::test::pollUntil([] { return liveThreads().size() == 3; }, 5000))
        << liveThreads().join(' ').toStdString();
    // While live, a second start changes nothing.
    QSignalSpy state(live.get(), &DasminGoLive::stateChanged);
    EXPECT_TRUE(live->start());
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(configCalls, 1);
}

TEST_F(GoLiveStart, ThePlanGroupsEqualEncodes)
{
    struct Case {
        const char* name;
        std::function<void(DasminGoLive&, const QString&, const QString&)> edit;
        size_t renditions;
    } const cases[] = {
        {"equal", [](DasminGoLive&, const QString&, const QString&) {}, 1},
        {"frame-rate cap", [](DasminGoLive& l, const QString&, const QString& b) { l.setDestinationValue(b, "maxFps", 30); }, 2},
        {"audio", [](DasminGoLive& l, const QString&, const QString& b) { l.setDestinationValue(b, "audioBitrate", 128); }, 2},
        {"0 fps is 60", [](DasminGoLive& l, const QString& a, const QString&) { l.setDestinationValue(a, "maxFps", 60); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        const QString a = add("kick"), b = add("x");
        c.edit(*live, a, b);
        ASSERT_TRUE(live->start()) << live->lastError().toStdString();
        EXPECT_EQ(active()->renditions.size(), c.renditions);
        EXPECT_EQ(main->taps.size(), c.renditions);
        live.reset();
        main->taps.clear();
    }
}

TEST_F(GoLiveStart, CapsOfHeightAndRate)
{
    make();
    const QString fb = add("facebook");  // above the cap, set in place
    live->destinations()->update(fb, [](Row& r) {
        r.maxHeight = 4000;
        r.videoKbps = 5000;
    });
    Row odd;  // a platform the table does not know, put in the list directly
    odd.id = QStringLiteral("odd-1");
    odd.platform = QStringLiteral("nowhere");
    odd.server = server();
    odd.videoKbps = 4000;
    live->destinations()->append(odd);
    keys->secrets[live->target("odd-1").toStdString()] = kKey;
    const QString tw = add("twitch");
    live->setDestinationValue(tw, "videoBitrate", 3000);
    live->setDestinationValue(tw, "maxHeight", 480);
    live->setDestinationValue(tw, "maxFps", 30);
    ASSERT_TRUE(live->start()) << live->lastError().toStdString();
    // Plan order: video bitrate first.
    ASSERT_EQ(active()->renditions.size(), 3u);
    const auto& r = active()->renditions;
    EXPECT_EQ(r[0]->videoKbps, 3000);
    EXPECT_EQ(r[0]->maxHeight, 480);
    EXPECT_EQ(r[0]->maxFps, 30);
    EXPECT_EQ(r[0]->height, 480);
    EXPECT_EQ(r[1]->videoKbps, 4000);
    EXPECT_EQ(r[1]->maxHeight, 1080);
    EXPECT_EQ(r[1]->maxFps, 60);
    EXPECT_EQ(r[1]->sinks.at(0)->label, "nowhere");
    EXPECT_EQ(r[2]->videoKbps, 5000);
    EXPECT_EQ(r[2]->maxHeight, platformDef("facebook")->maxHeight);
    EXPECT_EQ(active()->dests[0].id, tw);
    EXPECT_EQ(active()->dests[2].id, fb);
    live.reset();

    // maxHeight 0: the platform's cap.
    make();
    add("youtube");
    ASSERT_TRUE(live->start());
    EXPECT_EQ(active()->renditions.at(0)->maxHeight, platformDef("youtube")->maxHeight);
}

TEST_F(GoLiveStart, FourEncodesAreTooMany)
{
    make();
    std::vector<QString> ids;
    for (int kbps : {2000, 3000, 4000, 5000}) {
        ids.push_back(add("custom"));
        live->setDestinationValue(ids.back(), "videoBitrate", kbps);
    }
    EXPECT_FALSE(live->start());
    expectFailure(kTooMany);
    for (const QString& id : ids)
        EXPECT_EQ(row(id).status, 0);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(log.count("go live: start failed: \"" + kTooMany + "\""), 1) << log.lines().join('\n').toStdString();
}

TEST_F(GoLiveStart, RowErrorsStayOnTheirRows)
{
    struct Case {
        const char* server;
        const char* key;  // null: none stored
        QString error;    // empty: accepted
    } const cases[] = {
        {"", kKey, kNoServer},
        {"   ", kKey, kNoServer},
        {"RTMPS://127.0.0.1:%1/app", kKey, QString()},
        {"http://127.0.0.1:%1/app", kKey, kScheme},
        {"127.0.0.1:%1/app", kKey, kScheme},
        {"h/app", kKey, kScheme},
        {"file:/tmp/out.flv", kKey, kScheme},
        {"rtmp://127.0.0.1:%1/app", "   ", kNoKey},
        {"rtmp://127.0.0.1:%1/app", nullptr, kNoKey},
        {"rtmp://127.0.0.1:%1/app", " k ", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        SCOPED_TRACE(c.key ? c.key : "(no key)");
        make();
            const QString off = add("kick", QString(), kKey);
        live->setDestinationValue(off, "enabled", false);
        const QString good = add("twitch");
        const QString tested = add("custom", QString::fromLatin1(c.server).arg(port), c.key);
        ASSERT_TRUE(live->start()) << live->lastError().toStdString();
        EXPECT_EQ(row(off).status, 0);
        EXPECT_EQ(row(good).status, 1);
        if (c.error.isEmpty()) {
            EXPECT_EQ(row(tested).status, 1);
            ASSERT_EQ(active()->dests.size(), 2u);
            EXPECT_TRUE(url(1).endsWith(QByteArray("/app/") + QByteArray(c.key).trimmed())) << url(1).constData();
        } else {
            EXPECT_EQ(row(tested).status, 4);
            EXPECT_EQ(row(tested).statusText, c.error);
            ASSERT_EQ(active()->dests.size(), 1u);
        }
        live.reset();
        main->taps.clear();
    }
}

TEST_F(GoLiveStart, FailuresBeforeTheCapture)
{
    struct Case {
        const char* name;
        std::function<void(GoLiveStart&)> arrange;
        QString message;
        int configCalls;
    } const cases[] = {
        {"no destination", [](GoLiveStart&) {}, "Add a destination in Settings › Go Live first.", 0},
        {"none enabled",
         [](GoLiveStart& t) { t.live->setDestinationValue(t.add("kick"), "enabled", false); },
         "Add a destination in Settings › Go Live first.", 0},
        {"none ready", [](GoLiveStart& t) { t.add("kick", QString()); },
         "No destination is ready — check the server and stream key in Settings › Go Live.", 0},
        {"capture fails", [](GoLiveStart& t) { t.add("kick"); t.configError = "No game is attached."; },
         "No game is attached.", 1},
        {"capture fails without a word", [](GoLiveStart& t) { t.add("kick"); t.configError = ""; },
         "Start a stream first.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configError = QString();
        configCalls = releases = stopped = 0;
        toasts.clear();
        make();
            c.arrange(*this);
        QSignalSpy errorChanged(live.get(), &DasminGoLive::lastErrorChanged);
        EXPECT_FALSE(live->start());
        expectFailure(c.message);
        EXPECT_EQ(toasts.size(), 1u);
        EXPECT_EQ(errorChanged.count(), 1);
        EXPECT_EQ(stopped, 1);
        EXPECT_EQ(configCalls, c.configCalls);
        EXPECT_EQ(releases, 0);
    }

    // No recorder at all; no callback.
    main.reset();
    make();
    add("kick");
    EXPECT_FALSE(live->start());
    EXPECT_EQ(live->lastError(), "The recorder is not available.");
    main = std::make_shared<RecorderDouble>();
    live = std::make_unique<DasminGoLive>(nullptr, nullptr, [] { return liveSettings(); }, nullptr);
    DasminGoLiveInspector(*live).setRecorders(std::make_unique<RecordersDouble>(main, nullptr));
    EXPECT_FALSE(live->start());
    EXPECT_EQ(live->lastError(), "Start a stream first.");
}

TEST_F(GoLiveStart, PicturesHdrAndVertical)
{
    struct Case {
        const char* name;
        bool hdr;
        bool withVertical;
        bool verticalRunning;
        bool horizontalRow;
        QString message;  // empty: starts
    } const cases[] = {
        {"HDR, all vertical", true, true, false, false, QString()},
        {"HDR, one horizontal", true, true, false, true, kHdr},
        {"vertical without a 9:16 recorder", false, false, false, false, kNoVertical},
        {"9:16 pipeline at 720x1280", false, true, true, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main = std::make_shared<RecorderDouble>();
        main->running = true;
        main->hdr = c.hdr;
        main->width = 1600;
        main->height = 900;
        main->fps = 60;
        vertical = std::make_shared<RecorderDouble>();
        vertical->running = c.verticalRunning;
        vertical->width = 720;
        vertical->height = 1280;
        vertical->fps = 30;
        withVertical = c.withVertical;
        releases = 0;
        make();
            add("tiktok");
        if (c.horizontalRow)
            add("twitch");
        if (!c.message.isEmpty()) {
            EXPECT_FALSE(live->start());
            expectFailure(c.message);
            EXPECT_EQ(releases, 1);
            continue;
        }
        ASSERT_TRUE(live->start()) << live->lastError().toStdString();
        EXPECT_EQ(releases, 0);
        ASSERT_EQ(vertical->taps.size(), 1u);
        auto* r = static_cast<Rendition*>(vertical->taps[0].get());
        EXPECT_TRUE(r->vertical);
        // The vertical configuration: 1080x1920 at the callback's rate.
        EXPECT_EQ(vertical->configs[0].width, 1080);
        EXPECT_EQ(vertical->configs[0].height, 1920);
        EXPECT_EQ(vertical->configs[0].fps, 30);
        EXPECT_FALSE(vertical->configs[0].hdr);
        if (c.verticalRunning) {
            EXPECT_EQ(r->width, 720);
            EXPECT_EQ(r->height, 1280);
        } else {
            EXPECT_EQ(r->width, 1080);
            EXPECT_EQ(r->height, 1920);
        }
        if (c.horizontalRow) {
            // Made from the running pipeline's picture and rate.
            ASSERT_EQ(main->taps.size(), 1u);
            auto* h = static_cast<Rendition*>(main->taps[0].get());
            EXPECT_EQ(h->height, 900);
            EXPECT_EQ(h->fps, 60);
            EXPECT_EQ(main->configs[0].width, 1280);
        }
        live.reset();
    }
}

TEST_F(GoLiveStart, PreparedIngestsComeFromTheAccounts)
{
    make();
    const QString yt = live->addDestination("youtube");
    live->setDestinationValue(yt, "server", "");
    const QString other = live->addDestination("youtube");
    live->setDestinationValue(other, "server", "");
    live->resolveIngestHook = [&](const QString& id, QString* s, QString* k) {
        if (id == yt) {
            *s = QStringLiteral(" rtmp://127.0.0.1:%1/app ").arg(port);
            *k = QStringLiteral("k");
            return true;
        }
        if (id == other) {
            *s = QStringLiteral("file:x");
            *k = QStringLiteral("k");
            return true;
        }
        return false;
    };
    ASSERT_TRUE(live->start()) << live->lastError().toStdString();
    ASSERT_EQ(active()->dests.size(), 1u);
    EXPECT_EQ(url(0), server().toUtf8() + "/k");
    EXPECT_EQ(row(yt).status, 1);
    EXPECT_EQ(row(other).status, 4);
    EXPECT_EQ(row(other).statusText, kScheme);
}

TEST_F(GoLiveStart, AccountPreparation)
{
    make();
    add("twitch");
    std::function<void(const QString&)> reply;
    int hookCalls = 0;
    live->prepareHook = [&](std::function<void(const QString&)> r) {
        ++hookCalls;
        reply = std::move(r);
        return true;
    };
    QSignalSpy state(live.get(), &DasminGoLive::stateChanged);
    EXPECT_TRUE(live->start());
    EXPECT_TRUE(DasminGoLiveInspector(*live).preparing());
    EXPECT_EQ(live->state(), "connecting");
    EXPECT_EQ(live->summary(), "Setting up…");
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(DasminGoLiveInspector(*live).generation(), 1);
    // While preparing a second start does nothing.
    EXPECT_TRUE(live->start());
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(state.count(), 1);

    // The reply "" runs start again without the hook, on the event loop.
    reply(QString());
    EXPECT_FALSE(live->live());
    ASSERT_TRUE(waitFor([&] { return live->live(); }, 5000));
    EXPECT_EQ(hookCalls, 1);
    EXPECT_FALSE(DasminGoLiveInspector(*live).preparing());
    EXPECT_EQ(live->state(), "connecting");
    EXPECT_EQ(live->summary(), "Connecting…");
    live.reset();

    // The reply with an error: off, the error shown, no stoppedHook.
    make();
    add("twitch");
    live->prepareHook = [&](std::function<void(const QString&)> r) {
        reply = std::move(r);
        return true;
    };
    toasts.clear();
    stopped = configCalls = 0;
    EXPECT_TRUE(live->start());
    reply(QStringLiteral("YouTube refused the broadcast."));
    ASSERT_TRUE(waitFor([&] { return !DasminGoLiveInspector(*live).preparing(); }, 5000));
    EXPECT_FALSE(live->live());
    EXPECT_EQ(live->state(), "off");
    EXPECT_EQ(live->summary(), "");
    EXPECT_EQ(live->lastError(), "YouTube refused the broadcast.");
    EXPECT_EQ(toasts, (std::vector<QStringList> {{"error", "Couldn't go live", "YouTube refused the broadcast."}}));
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(configCalls, 0);
    // A second reply of the same preparation is dropped.
    reply(QString());
    korvel::test::spin(50);
    EXPECT_FALSE(live->live());

    // A hook with nothing to prepare: start goes on at once.
    live->prepareHook = [](std::function<void(const QString&)>) { return false; };
    QSignalSpy state2(live.get(), &DasminGoLive::stateChanged);
    EXPECT_TRUE(live->start());
    EXPECT_TRUE(live->live());
    EXPECT_EQ(DasminGoLiveInspector(*live).generation(), 2);
    EXPECT_EQ(state2.count(), 3);  // setting up, off, connecting

    // A reply after the object is gone changes nothing.
    live.reset();
    make();
    add("twitch");
    live->prepareHook = [&](std::function<void(const QString&)> r) {
        reply = std::move(r);
        return true;
    };
    EXPECT_TRUE(live->start());
    live.reset();
    reply(QString());
    korvel::test::spin(50);
}

TEST_F(GoLiveStart, ARefusedTapTakesEverythingDown)
{
    make();
    add("twitch");
    const QString low = add("custom");
    live->setDestinationValue(low, "videoBitrate", 1000);
    live->setDestinationValue(low, "maxHeight", 480);
    main->acceptTaps = 1;
    main->refusal = QStringLiteral("The recorder is busy.");
    std::vector<Rendition*> detachedOnes;
    EXPECT_FALSE(live->start());
    expectFailure("The recorder is busy.");
    EXPECT_EQ(main->removed, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(row(low).status, 0);
}
