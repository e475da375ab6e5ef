// A real start: a main recorder fed by the recorder tests' pattern and tone
// at 1280x720 and 30 fps, three destinations over two encodes, and three
// nginx ingests on 127.0.0.1, whose recordings are read back with ffprobe.
#include "live_fixture.h"

#include "live/dasminlive_inspector.h"

#include "../capture/recorder_test_util.h"
#include "accounts/dasminsecrets_inspector.h"
#include "credential_store_double.h"
#include "golive_doubles.h"
#include "live_ingest.h"
#include "log_capture.h"
#include "wait.h"

#include <gtest/gtest.h>

using korvel::test::CredentialStoreDouble;
using korvel::test::liveSettings;
using korvel::test::liveThreads;
using korvel::test::LogCapture;
using korvel::test::NginxIngest;
using korvel::test::probeRecording;

TEST(GoLiveIngest, OneStartStreamsToEveryIngest)
{
    korvel::test::clearStoredDestinations();
    LogCapture log;
    auto keys = std::make_shared<CredentialStoreDouble::State>();
    DasminSecretsInspector seam {std::make_unique<CredentialStoreDouble>(keys)};
    NginxIngest a, b, c;
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(c.start());
    DasminRecorder recorder;
    auto live = std::make_unique<DasminGoLive>(nullptr, &recorder, [] { return liveSettings(); },
                                               [](DasminRecConfig* config, QString*) {
                                                   config->width = 1280;
                                                   config->height = 720;
                                                   config->fps = 30;
                                                   return true;
                                               });
    int toasts = 0;
    QObject::connect(live.get(), &DasminGoLive::toast, [&] { ++toasts; });
    struct Dest {
        const char* platform;
        NginxIngest* ingest;
        int kbps, height, fps;
        const char* key;
    } const dests[] = {
        {"youtube", &a, 2500, 720, 0, "ytStream1"},
        {"twitch", &b, 2500, 720, 0, "twStream2"},
        {"custom", &c, 1000, 480, 30, "cuStream3"},
    };
    for (const Dest& d : dests) {
        const QString id = live->addDestination(d.platform);
        live->setDestinationValue(id, "server", d.ingest->url());
        live->setDestinationValue(id, "videoBitrate", d.kbps);
        live->setDestinationValue(id, "maxHeight", d.height);
        live->setDestinationValue(id, "maxFps", d.fps);
        keys->secrets[live->target(id).toStdString()] = d.key;
    }
    ASSERT_TRUE(live->start()) << live->lastError().toStdString();
    EXPECT_TRUE(live->live());
    const QString line = log.find("go live: start");
    EXPECT_EQ(line, QStringLiteral("go live: start Custom RTMP(S) → rtmp://127.0.0.1:%1, YouTube → rtmp://127.0.0.1:%2, "
                                   "Twitch → rtmp://127.0.0.1:%3 | renditions: 852x480@30 libx264 1000k, "
                                   "1280x720@30 libx264 2500k | profile (default)")
                        .arg(c.port())
                        .arg(a.port())
                        .arg(b.port()));
    EXPECT_EQ(log.countWith("go live: start"), 1);

    // The frozen list, with live set by the start.
    EXPECT_EQ(live->addDestination("kick"), QString());
    EXPECT_FALSE(live->setStreamKey(live->destinations()->rows()[0].id, "other"));
    live->setDestinationValue(live->destinations()->rows()[0].id, "videoBitrate", 9000);
    EXPECT_EQ(live->destinations()->rows()[0].videoKbps, 2500);

    rectest::Feeder feeder(&recorder);
    feeder.start();
    auto duration = [](const NginxIngest& ingest, const char* key) {
        return ingest.recordedSeconds(ingest.recordings(key).value(0));
    };
    ASSERT_TRUE(korvel::test::waitFor(
        [&] {
            return duration(a, "ytStream1") >= 4 && duration(b, "twStream2") >= 4 && duration(c, "cuStream3") >= 4;
        },
        90000));

    // Gone at once with the object, without a word to the user.
    toasts = 0;
    live.reset();
    EXPECT_TRUE(korvel::test::pollUntil([] { return liveThreads().isEmpty(); }, 2000))
        << liveThreads().join(' ').toStdString();
    EXPECT_EQ(toasts, 0);
    feeder.stop();
    recorder.shutdownPipeline();

    for (const Dest& d : dests) {
        SCOPED_TRACE(d.key);
        const auto r = probeRecording(d.ingest->recordings(d.key).value(0));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.videoCodec, "h264");
        EXPECT_EQ(r.audioCodec, "aac");
        EXPECT_EQ(r.height, d.height);
        EXPECT_EQ(r.width, d.height == 720 ? 1280 : 852);
        EXPECT_NEAR(r.measuredFps, 30, 1.5);
        EXPECT_GT(r.toneShare, 0.8);
    }
    for (const QString& l : log.lines())
        for (const Dest& d : dests)
            EXPECT_FALSE(l.contains(QLatin1String(d.key))) << l.toStdString();
}
