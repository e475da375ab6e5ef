// Renditions tapped on a real recorder, fed by the recorder tests' pattern
// and tone, streaming through real destination outputs to nginx ingests on
// 127.0.0.1; what nginx records is read back with ffprobe and ffmpeg.
#include "live/dasminlive_inspector.h"
#include "live/dasminlive_rendition.h"
#include "live/dasminlive_sink.h"

#include "../capture/recorder_test_util.h"
#include "live_ingest.h"
#include "log_capture.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>

using DasminLiveInternal::Rendition;
using DasminLiveInternal::Sink;
using korvel::test::LogCapture;
using korvel::test::NginxIngest;
using korvel::test::commonRun;
using korvel::test::probeRecording;
using korvel::test::VideoPacket;
using korvel::test::videoPackets;
using korvel::test::waitFor;

namespace {

QByteArray toolOutput(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput();
}

QJsonObject videoStream(const QString& path)
{
    const QJsonObject o = QJsonDocument::fromJson(toolOutput("ffprobe", {"-v", "error", "-print_format", "json",
                                                                         "-select_streams", "v:0", "-show_streams",
                                                                         "-show_frames", "-read_intervals", "%+#1",
                                                                         path}))
                              .object();
    QJsonObject s = o["streams"].toArray().first().toObject();
    s["first_frame"] = o["frames"].toArray().first().toObject();
    return s;
}

class RenditionIngest : public ::testing::Test {
protected:
    void TearDown() override
    {
        feeder.reset();
        for (auto& r : renditions)
            r->stop();
        for (auto& s : allSinks) {
            s->requestStop();
            s->join();
        }
    }

    std::shared_ptr<Rendition> rendition(int maxHeight, int kbps, const std::vector<NginxIngest*>& ingests,
                                         const QByteArray& name)
    {
        auto r = std::make_shared<Rendition>();
        r->videoKbps = kbps;
        r->audioKbps = 160;
        r->maxHeight = maxHeight;
        r->maxFps = 30;
        r->onDetached = [this](Rendition* x) { detachedOnes.push_back(x); };
        auto times = std::make_shared<EncodedTimes>();
        encodedTimes.push_back(times);
        DasminLiveInternal::RenditionInspector(*r).observeEncodes([times](const AVFrame* f, bool video) {
            if (video) {
                std::lock_guard<std::mutex> guard(times->lock);
                times->ms.push_back(f->pts);
            }
        });
        QString error;
        EXPECT_TRUE(r->open(1280, 720, 30, &error)) << error.toStdString();
        for (size_t i = 0; i < ingests.size(); ++i) {
            const QByteArray key = name + QByteArray::number(int(i));
            auto s = std::make_shared<Sink>("d", "Custom RTMP(S)", ingests[i]->url(),
                                            ingests[i]->url().toUtf8() + "/" + key, r->layout);
            r->sinks.push_back(s);
            allSinks.push_back(s);
            s->start();
        }
        r->startThread();
        renditions.push_back(r);
        return r;
    }
    bool tap(const std::shared_ptr<Rendition>& r)
    {
        DasminRecConfig config;
        config.width = 1280;
        config.height = 720;
        config.fps = 30;
        QString error;
        const bool ok = recorder.addTap(config, r, &error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }
    void feed()
    {
        feeder = std::make_unique<rectest::Feeder>(&recorder);
        feeder->start();
    }
    // How far the stream's recording has got.
    static double duration(const NginxIngest& ingest, const QString& name)
    {
        return ingest.recordedSeconds(ingest.recordings(name).value(0));
    }
    // The recording as the user would see it: its size, rate, key frames
    // two seconds apart, the coding, the colour and the tone.
    // `sourceGap`: the longest pause between the pictures the rendition
    // was given (a loaded machine may leave the source behind), in seconds.
    static void expectRendition(const QString& path, int w, int h, int kbps, double seconds, double sourceGap)
    {
        SCOPED_TRACE(path.toStdString());
        const auto r = probeRecording(path);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        EXPECT_EQ(r.videoProfile, "High");
        EXPECT_EQ(r.audioCodec, "aac");
        EXPECT_EQ(r.sampleRate, 48000);
        EXPECT_NEAR(r.measuredFps, 30, 1);
        EXPECT_TRUE(r.firstVideoKey);
        EXPECT_GE(r.duration, seconds);
        EXPECT_GT(r.toneShare, 0.8);
        const QJsonObject s = videoStream(path);
        EXPECT_LE(s["has_b_frames"].toInt(), 2);
        EXPECT_EQ(s["color_range"].toString(), "tv");
        EXPECT_EQ(s["color_space"].toString(), "bt709");
        EXPECT_EQ(s["color_primaries"].toString(), "bt709");
        EXPECT_EQ(s["chroma_location"].toString(), "left");
        // Key frames every 60 pictures, and a constant rate near the one
        // asked for.
        const std::vector<VideoPacket> packets = videoPackets(path);
        std::vector<size_t> keys;
        qint64 bytes = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            if (packets[i].key)
                keys.push_back(i);
            bytes += packets[i].size;
        }
        ASSERT_GE(keys.size(), 3u);
        for (size_t k = 1; k < keys.size(); ++k)
            EXPECT_EQ(keys[k] - keys[k - 1], 60u) << k;
        double gapAt = 0, gap = 0;
        std::vector<double> times;
        for (const VideoPacket& p : packets)
            times.push_back(p.time);
        std::sort(times.begin(), times.end());
        // Gap-free up to the stop (the pictures stop a little before the
        // pipeline does).
        for (size_t i = 1; i < times.size() && times[i] < times.back() - 0.5; ++i)
            if (times[i] - times[i - 1] > gap) {
                gap = times[i] - times[i - 1];
                gapAt = times[i - 1];
            }
        EXPECT_LE(gap, std::max(2.0 / 30, sourceGap) + 0.005) << "at " << gapAt << " of " << times.back();
        const double span = packets.back().time - packets.front().time;
        const double kbpsMeasured = bytes * 8.0 / span / 1000.0;
        EXPECT_NEAR(kbpsMeasured, kbps, kbps * 0.15);
    }
    // One picture of the recording, saved beside the test program.
    static void savePicture(const QString& path, const QString& name)
    {
        const QString png = QCoreApplication::applicationDirPath() + "/" + name + ".png";
        QFile::remove(png);
        toolOutput("ffmpeg", {"-v", "error", "-ss", "3", "-i", path, "-frames:v", "1", "-y", png});
        EXPECT_TRUE(QFile::exists(png)) << png.toStdString();
    }

    DasminRecorder recorder;
    std::unique_ptr<rectest::Feeder> feeder;
    std::vector<std::shared_ptr<Rendition>> renditions;
    std::vector<std::shared_ptr<Sink>> allSinks;
    std::vector<Rendition*> detachedOnes;
    struct EncodedTimes {
        std::mutex lock;
        std::vector<qint64> ms;
    };
    std::vector<std::shared_ptr<EncodedTimes>> encodedTimes;
    double sourceGap(size_t rendition)
    {
        std::lock_guard<std::mutex> guard(encodedTimes[rendition]->lock);
        const std::vector<qint64>& t = encodedTimes[rendition]->ms;
        qint64 gap = 0;
        for (size_t i = 1; i < t.size(); ++i)
            gap = std::max(gap, t[i] - t[i - 1]);
        return gap / 1000.0;
    }
};

} // namespace

TEST_F(RenditionIngest, OneEncodeForTwoIngests)
{
    NginxIngest a, b;
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    auto r = rendition(720, 2500, {&a, &b}, "share");
    ASSERT_TRUE(tap(r));
    feed();
    ASSERT_TRUE(waitFor([&] { return duration(a, "share0") >= 7 && duration(b, "share1") >= 7; }, 60000))
        << r->framesEncoded << " " << allSinks[0]->snapshot().text.toStdString();
    recorder.removeTap(r.get());
    ASSERT_EQ(detachedOnes.size(), 1u);
    EXPECT_EQ(detachedOnes[0], r.get());
    feeder.reset();
    r->stop();
    for (auto& s : allSinks) {
        s->requestStop();
        s->join();
    }
    const QString fa = a.recordings("share0").value(0), fb = b.recordings("share1").value(0);
    expectRendition(fa, 1280, 720, 2500, 7, sourceGap(0));
    expectRendition(fb, 1280, 720, 2500, 7, sourceGap(0));
    // The same packets in both, from their first common key frame on.
    const auto pa = videoPackets(fa), pb = videoPackets(fb);
    EXPECT_GE(commonRun(pa, pb), std::min(pa.size(), pb.size()) - 60);
    EXPECT_EQ(r->tapVideoDropped, 0);
    EXPECT_EQ(r->encoderFailed, false);
    savePicture(fa, "rendition-720");
}

TEST_F(RenditionIngest, AStoppedIngestAndASecondRendition)
{
    LogCapture log;
    NginxIngest a, b, c;
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(c.start());
    // A rate at which the stopped ingest's socket buffers fill well within
    // the pause.
    auto main = rendition(720, 6000, {&a, &b}, "main");
    auto low = rendition(480, 1000, {&c}, "low");
    EXPECT_EQ(log.count("rendition: 852x480@30 libx264 1000 kbps CBR + AAC 160 kbps (source 1280x720@30)"),
              1)
        << log.lines().join('\n').toStdString();
    ASSERT_TRUE(tap(main));
    ASSERT_TRUE(tap(low));
    feed();
    ASSERT_TRUE(waitFor([&] { return duration(b, "main1") >= 3; }, 30000));
    b.suspend();
    // The stream goes on while the second ingest is stopped: until that
    // ingest's output skips a group of pictures (its socket buffers are full
    // and its queue holds more than it may), and one key-frame interval of
    // the other outputs' stream after that.
    ASSERT_TRUE(waitFor([&] { return allSinks[1]->gopsSkipped > 0; }, 90000))
        << allSinks[1]->gopsSkipped << " " << allSinks[1]->snapshot().text.toStdString();
    const double streamed = std::ceil(duration(a, "main0")) + 2;
    ASSERT_TRUE(waitFor([&] { return duration(a, "main0") >= streamed; }, 30000)) << duration(a, "main0");
    b.resume();
    EXPECT_EQ(allSinks[0]->gopsSkipped, 0u);
    EXPECT_EQ(allSinks[2]->gopsSkipped, 0u);
    // Shutting the recorder's pipeline down under both renditions detaches
    // them.
    feeder.reset();
    detachedOnes.clear();
    recorder.shutdownPipeline();
    EXPECT_EQ(detachedOnes.size(), 2u);
    for (auto& r : renditions)
        r->stop();
    for (auto& s : allSinks) {
        s->requestStop();
        s->join();
    }
    // The other outputs lost nothing while the second ingest stood still.
    EXPECT_EQ(allSinks[0]->packetsDropped, 0u);
    EXPECT_EQ(allSinks[2]->packetsDropped, 0u);
    expectRendition(a.recordings("main0").value(0), 1280, 720, 6000, streamed, sourceGap(0));
    expectRendition(c.recordings("low0").value(0), 852, 480, 1000, streamed, sourceGap(1));
    savePicture(c.recordings("low0").value(0), "rendition-480");
}
