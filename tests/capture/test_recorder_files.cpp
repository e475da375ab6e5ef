// Recordings, markers and Instant Replay, read back with ffprobe.
#include "recorder_test_util.h"

#include "capture/capturefile.h"
#include "capture/dasminrecorder_inspector.h"
#include "spoiling_tap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <algorithm>
#include <functional>
#include <vector>
#include <sys/resource.h>

using namespace rectest;

namespace {

class RecorderFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Log::clear();
    }
    QString file(const QString& name) const { return dir.filePath(name); }

    // Records for `ms` milliseconds of real time.
    void feedFor(DasminRecorder& rec, int ms, bool mic = true)
    {
        Feeder feeder(&rec, true, mic);
        feeder.start();
        spin(ms);
        feeder.stop();
    }

    // Feeds until `done` holds (the encoder's delay grows with the load).
    void feedUntil(DasminRecorder& rec, const std::function<bool()>& done, bool mic = true)
    {
        Feeder feeder(&rec, true, mic);
        feeder.start();
        EXPECT_TRUE(waitFor(done, 120000));
        feeder.stop();
    }

    QTemporaryDir dir;
};

qint64 ringKeys(const DasminRecorder& rec)
{
    const auto ring = DasminRecorderInspector(rec).replayRing();
    return ring ? ring->stats().keys : 0;
}

qint64 ringHeldUs(const DasminRecorder& rec)
{
    const auto ring = DasminRecorderInspector(rec).replayRing();
    return ring ? ring->stats().heldUs : 0;
}

QJsonArray streamsOf(const QJsonObject& probe)
{
    return probe[QStringLiteral("streams")].toArray();
}

void expectRecorderStreams(const QJsonObject& info, int width, int height)
{
    const QJsonArray streams = streamsOf(info);
    // A file with chapters also carries the muxer's chapter text track.
    const bool chapterTrack = !info["chapters"].toArray().isEmpty();
    ASSERT_EQ(streams.size(), chapterTrack ? 5 : 4);
    if (chapterTrack) {
        const QString kind = streams[4].toObject()["codec_type"].toString();
        EXPECT_TRUE(kind != "audio" && kind != "video") << kind.toStdString();
    }
    const QJsonObject v = streams[0].toObject();
    EXPECT_EQ(v["codec_type"].toString(), "video");
    EXPECT_EQ(v["codec_name"].toString(), "h264");
    EXPECT_EQ(v["width"].toInt(), width);
    EXPECT_EQ(v["height"].toInt(), height);
    EXPECT_EQ(v["disposition"].toObject()["default"].toInt(), 1);
    const char* titles[] = {"Game + Mic", "Game", "Mic"};
    for (int i = 1; i < 4; ++i) {
        const QJsonObject a = streams[i].toObject();
        EXPECT_EQ(a["codec_type"].toString(), "audio");
        EXPECT_EQ(a["codec_name"].toString(), "aac");
        EXPECT_EQ(a["sample_rate"].toString(), "48000");
        EXPECT_EQ(a["channels"].toInt(), 2);
        EXPECT_EQ(a["tags"].toObject()["handler_name"].toString(), QString::fromUtf8(titles[i - 1]));
        EXPECT_EQ(a["disposition"].toObject()["default"].toInt(), i == 1 ? 1 : 0) << titles[i - 1];
    }
}

// The times (s) of the packets of one stream of a file, in order.
std::vector<double> packetTimes(const QString& path, const char* stream)
{
    const QByteArray out = runProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                       "packet=pts_time", "-of", "csv=p=0", path});
    std::vector<double> times;
    for (const QByteArray& line : out.split('\n')) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok)
            times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

}  // namespace

TEST_F(RecorderFiles, RecordingHasItsStreamsAndTrackNames)
{
    DasminRecorder rec;
    QSignalSpy saved(&rec, &DasminRecorder::saved);
    QSignalSpy failed(&rec, &DasminRecorder::failed);
    const QString path = file("KORVEL 2024-05-01 10-00-00.mp4");
    QString error;
    ASSERT_TRUE(rec.start(smallConfig(path), &error)) << error.toStdString();
    EXPECT_TRUE(rec.isRecording());
    EXPECT_EQ(Log::count(QStringLiteral("(new pipeline)")), 1);

    // A second start leaves the first recording alone.
    QString second;
    EXPECT_FALSE(rec.start(smallConfig(file("other.mp4")), &second));
    EXPECT_EQ(second, QStringLiteral("Already recording."));
    EXPECT_TRUE(rec.isRecording());
    EXPECT_FALSE(QFile::exists(file("other.mp4")));

    feedFor(rec, 1500);
    rec.stop();
    EXPECT_FALSE(rec.isRecording());
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(saved[0][0].toString(), path);
    EXPECT_EQ(rec.lastPath(), path);
    EXPECT_EQ(rec.layout(), nullptr);  // nothing else used the pipeline

    const QJsonObject info = probe(path);
    expectRecorderStreams(info, 320, 240);
    EXPECT_TRUE(info["chapters"].toArray().isEmpty());
    EXPECT_GT(info["format"].toObject()["duration"].toString().toDouble(), 0.8);
    EXPECT_EQ(Log::count(QStringLiteral("recording finished:")), 1);
    EXPECT_EQ(Log::count(QStringLiteral("(pipeline flushed)")), 1);
}

TEST_F(RecorderFiles, NothingRecordedRemovesTheFile)
{
    DasminRecorder rec;
    QSignalSpy failed(&rec, &DasminRecorder::failed);
    QSignalSpy saved(&rec, &DasminRecorder::saved);
    const QString path = file("KORVEL 2024-05-01 10-00-01.mp4");
    QString error;
    ASSERT_TRUE(rec.start(smallConfig(path), &error));
    EXPECT_TRUE(QFile::exists(path));
    rec.stop();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("Nothing was recorded."));
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(rec.lastError().isEmpty());
}

TEST_F(RecorderFiles, SameNameNeverReplacesAnEarlierCapture)
{
    const QString path = file("KORVEL 2024-05-01 10-00-02.mp4");
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier capture");
    }
    DasminRecorder rec;
    QSignalSpy saved(&rec, &DasminRecorder::saved);

    // A start that fails leaves the earlier file alone.
    DasminRecConfig hdr = smallConfig(path);
    hdr.hdr = true;
    QString error;
    EXPECT_FALSE(rec.start(hdr, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Video encoder failed:")));
    EXPECT_EQ(rec.lastError(), error);

    ASSERT_TRUE(rec.start(smallConfig(path), &error)) << error.toStdString();
    feedFor(rec, 800);
    rec.stop();
    ASSERT_EQ(saved.count(), 1);
    const QString actual = saved[0][0].toString();
    EXPECT_EQ(actual, file("KORVEL 2024-05-01 10-00-02 (2).mp4"));
    // The gallery's clip pattern still recognises the name.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KORVEL \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d.*\\.mp4$"),
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(QFileInfo(actual).fileName())
                    .hasMatch());
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier capture"));
    EXPECT_EQ(streamsOf(probe(actual)).size(), 4);
}

TEST_F(RecorderFiles, BlockedFolderFailsWithTheHint)
{
    QFile blocker(file("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = file("blocker/clips");
    DasminRecorder rec;
    QSignalSpy lastError(&rec, &DasminRecorder::lastErrorChanged);
    QString error;
    EXPECT_FALSE(rec.start(smallConfig(folder + "/KORVEL 2024-05-01 10-00-03.mp4"), &error));
    EXPECT_TRUE(rec.folderBlocked);
    EXPECT_EQ(error, QStringLiteral("Can't write to %1. Check that the folder exists and can be written, or choose another "
                                    "recording folder in Settings.")
                         .arg(QDir::toNativeSeparators(folder)));
    EXPECT_EQ(rec.lastError(), error);
    EXPECT_EQ(lastError.count(), 1);
    EXPECT_EQ(rec.layout(), nullptr);  // the pipeline it started is gone again
    EXPECT_EQ(Log::count(QStringLiteral("recording start failed: Can't write to")), 1);

    // The caller's retry in its fallback folder works and clears the flag.
    ASSERT_TRUE(rec.start(smallConfig(file("fallback/KORVEL 2024-05-01 10-00-03.mp4")), &error));
    EXPECT_FALSE(rec.folderBlocked);
    rec.stop();

    // A name the file system can't take is no blocked folder: its own text,
    // no hint and no fallback.
    const QString tooLong = file(QString(300, QLatin1Char('n')) + ".mp4");
    EXPECT_FALSE(rec.start(smallConfig(tooLong), &error));
    EXPECT_FALSE(rec.folderBlocked);
    EXPECT_EQ(error, QStringLiteral("Could not open %1 for writing: %2")
                         .arg(QDir::toNativeSeparators(tooLong), avErr(AVERROR(ENAMETOOLONG))));
}

TEST_F(RecorderFiles, MarkersBecomeChapters)
{
    DasminRecorder rec;
    QSignalSpy saved(&rec, &DasminRecorder::saved);
    QSignalSpy notice(&rec, &DasminRecorder::notice);
    QSignalSpy marker(&rec, &DasminRecorder::markerAdded);
    QSignalSpy failed(&rec, &DasminRecorder::failed);

    EXPECT_FALSE(rec.addMarker());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("Start recording or turn on Instant Replay to add markers."));

    const QString path = file("KORVEL 2024-05-01 10-00-04.mp4");
    QString error;
    ASSERT_TRUE(rec.start(smallConfig(path), &error));
    Feeder feeder(&rec, true, true);
    feeder.start();
    spin(700);
    EXPECT_TRUE(rec.addMarker());
    spin(1300);
    EXPECT_TRUE(rec.addMarker());
    EXPECT_TRUE(rec.addMarker());  // right after: merges into the previous one
    spin(1000);
    feeder.stop();
    rec.stop();
    ASSERT_EQ(marker.count(), 3);
    EXPECT_GE(marker[1][0].toInt(), 1);
    EXPECT_EQ(Log::count(QStringLiteral("(recording)")), 3);

    // Saved only once the remux has finished.
    EXPECT_EQ(saved.count(), 0);
    ASSERT_TRUE(waitFor([&] { return saved.count() == 1; }));
    EXPECT_EQ(saved[0][0].toString(), path);
    EXPECT_EQ(notice.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(path + ".markers.tmp"));
    EXPECT_EQ(Log::count(QStringLiteral("markers: remux ok")), 1);

    const QJsonObject info = probe(path);
    expectRecorderStreams(info, 320, 240);
    QJsonArray chapters = info["chapters"].toArray();
    ASSERT_GE(chapters.size(), 2);
    int first = 0;
    if (chapters[0].toObject()["tags"].toObject()["title"].toString() == "Start")
        first = 1;  // the first marker landed later than 499 ms into the file
    ASSERT_EQ(chapters.size() - first, 2);
    const QJsonObject m1 = chapters[first].toObject();
    const QJsonObject m2 = chapters[first + 1].toObject();
    EXPECT_EQ(m1["tags"].toObject()["title"].toString(), "Marker 1");
    EXPECT_EQ(m2["tags"].toObject()["title"].toString(), "Marker 2");
    EXPECT_EQ(m1["end"], m2["start"]);
    EXPECT_GE(m2["start"].toInt() - m1["start"].toInt(), 1000);
    EXPECT_EQ(chapters[0].toObject()["start"].toInt(), 0);
    const double duration = info["format"].toObject()["duration"].toString().toDouble();
    EXPECT_NEAR(m2["end_time"].toString().toDouble(), duration, 0.1);
}


TEST_F(RecorderFiles, PipelineFailureFinishesTheFileAndNamesIt)
{
    DasminRecorder rec;
    QSignalSpy saved(&rec, &DasminRecorder::saved);
    QSignalSpy failed(&rec, &DasminRecorder::failed);
    QSignalSpy replay(&rec, &DasminRecorder::replayActiveChanged);
    // What a listener of the failure sees of the recorder at that moment.
    bool idleAtFailure = false;
    QObject::connect(&rec, &DasminRecorder::failed, [&] {
        idleAtFailure = !rec.isRecording() && !rec.isReplayActive() && !rec.isBusy() && rec.layout() == nullptr;
    });
    auto tap = std::make_shared<SpoilingTap>();
    QString error;
    ASSERT_TRUE(rec.startReplay(smallConfig(), 30, &error));
    ASSERT_TRUE(rec.addTap(smallConfig(), tap, &error));
    const QString path = file("KORVEL 2024-05-01 10-00-05.mp4");
    ASSERT_TRUE(rec.start(smallConfig(path), &error));
    EXPECT_EQ(Log::count(QStringLiteral("(shared pipeline)")), 1);
    ASSERT_TRUE(rec.addMarker());

    Feeder feeder(&rec);
    feeder.start();
    ASSERT_TRUE(waitFor([&] { return !rec.isRecording(); }));
    feeder.stop();
    // The marker makes a chapter remux, which reports the file later.
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }));
    spin(200);

    ASSERT_EQ(failed.count(), 1);
    const QString message = failed[0][0].toString();
    EXPECT_EQ(message, QStringLiteral("Video encoding failed: Invalid argument. The recording up to that moment is "
                                      "saved as %1.")
                           .arg(QDir::toNativeSeparators(path)));
    EXPECT_EQ(rec.lastError(), message);
    EXPECT_TRUE(idleAtFailure);
    EXPECT_EQ(Log::count(QStringLiteral("recording failed:")), 1);
    EXPECT_TRUE(rec.replayBlocked);
    EXPECT_FALSE(rec.isReplayActive());
    EXPECT_EQ(replay.count(), 2);  // on, then off with the pipeline
    EXPECT_EQ(rec.layout(), nullptr);
    // The file keeps what was written before the failure and is reported
    // like any finished recording, its marker a chapter.
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][0].toString(), path);
    EXPECT_EQ(rec.lastPath(), path);
    const QJsonObject info = probe(path);
    expectRecorderStreams(info, 320, 240);
    EXPECT_EQ(info["chapters"].toArray().size(), 1);
    EXPECT_EQ(Log::count(QStringLiteral("marker(s) not added")), 0);
    EXPECT_EQ(Log::count(QStringLiteral("(cut short by a pipeline failure)")), 1);
}

namespace {

// Limits the size of every file the process writes, for as long as it lives.
struct FileSizeLimit {
    rlimit saved{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit r = saved;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
};

}  // namespace

TEST_F(RecorderFiles, WriteFailureEndsOnlyTheRecording)
{
    DasminRecorder rec;
    QSignalSpy saved(&rec, &DasminRecorder::saved);
    QSignalSpy failed(&rec, &DasminRecorder::failed);
    QString error;
    ASSERT_TRUE(rec.startReplay(smallConfig(), 30, &error));
    const QString path = file("KORVEL 2024-05-01 10-00-13.mp4");
    ASSERT_TRUE(rec.start(smallConfig(path), &error));
    ASSERT_TRUE(rec.addMarker());
    {
        // The header is on disk; the first fragment will not fit.
        FileSizeLimit limit(rlim_t(QFileInfo(path).size() + 2000));
        feedUntil(rec, [&] { return !rec.isRecording(); });
    }
    spin(200);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed[0][0].toString().startsWith(QStringLiteral("Writing the file failed: "))) <<
        failed[0][0].toString().toStdString();
    EXPECT_EQ(rec.lastError(), failed[0][0].toString());
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(Log::count(QStringLiteral("sink failed: Writing the file failed:")), 1);
    // The replay ring and its pipeline go on.
    EXPECT_TRUE(rec.isReplayActive());
    ASSERT_NE(rec.layout(), nullptr);
    const qint64 before = DasminRecorderInspector(rec).replayRing()->stats().packets;
    feedUntil(rec, [&] { return DasminRecorderInspector(rec).replayRing()->stats().packets > before + 10; });
    EXPECT_TRUE(QFile::exists(path));  // kept as written
    rec.stopReplay();
    EXPECT_EQ(rec.layout(), nullptr);
}

TEST_F(RecorderFiles, HdrRecordingRestartsAReplayOnlyPipeline)
{
    DasminRecorder rec;
    QSignalSpy active(&rec, &DasminRecorder::replayActiveChanged);
    QString error;
    ASSERT_TRUE(rec.startReplay(smallConfig(), 30, &error));
    DasminRecConfig hdr = smallConfig(file("KORVEL 2024-05-01 10-00-14.mp4"));
    hdr.hdr = true;
    // Here no HDR encoder opens, so the restart ends without a pipeline.
    EXPECT_FALSE(rec.start(hdr, &error));
    EXPECT_EQ(Log::count(QStringLiteral("recording: restarting pipeline for HDR (replay buffer reset)")), 1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Video encoder failed:")));
    EXPECT_FALSE(rec.isReplayActive());
    EXPECT_EQ(active.count(), 2);
    EXPECT_EQ(rec.layout(), nullptr);
    EXPECT_FALSE(QFile::exists(hdr.path));
}

TEST_F(RecorderFiles, StopWhileReplayRunsContinuesThePipeline)
{
    DasminRecorder rec;
    QSignalSpy saved(&rec, &DasminRecorder::saved);
    QString error;
    ASSERT_TRUE(rec.startReplay(smallConfig(), 30, &error));
    const QString path = file("KORVEL 2024-05-01 10-00-06.mp4");
    ASSERT_TRUE(rec.start(smallConfig(path), &error));
    // The ring's second key frame is the one forced for the file.
    feedUntil(rec, [&] { return ringKeys(rec) >= 2; });
    // Nothing is fed any more: the pictures still inside the encoder can't
    // come out, and the file ends with what it has once the encoder has
    // been given nothing for a moment.
    rec.stop();
    EXPECT_FALSE(rec.isRecording());
    ASSERT_TRUE(waitFor([&] { return saved.count() == 1; }, 5000));
    EXPECT_NE(rec.layout(), nullptr);
    EXPECT_TRUE(rec.isReplayActive());
    EXPECT_EQ(Log::count(QStringLiteral("(pipeline continues)")), 1);
    expectRecorderStreams(probe(path), 320, 240);
    rec.stopReplay();
    EXPECT_EQ(rec.layout(), nullptr);
}

// A recording stopped while Instant Replay keeps the encoder going: the
// pictures still inside the encoder at the stop are the file's too, so its
// pictures last as long as its sound (it was closed without them and lost
// the encoder's delay at its end); the replay goes on with every picture.
TEST_F(RecorderFiles, StopWhileReplayRunsKeepsTheEncodersLastPictures)
{
    DasminRecorder rec;
    QSignalSpy saved(&rec, &DasminRecorder::saved);
    QString error;
    ASSERT_TRUE(rec.startReplay(smallConfig(), 30, &error));
    Feeder feeder(&rec, true, true);
    feeder.start();
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        const QString path = file(QStringLiteral("KORVEL 2024-05-01 10-00-1%1.mp4").arg(take));
        ASSERT_TRUE(rec.start(smallConfig(path), &error)) << error.toStdString();
        const qint64 keys = ringKeys(rec);
        // A second of pictures after the file's own key frame.
        ASSERT_TRUE(waitFor([&] { return ringKeys(rec) > keys; }, 30000));
        const int fed = feeder.frames.load();
        ASSERT_TRUE(waitFor([&] { return feeder.frames.load() >= fed + 30; }, 30000));
        rec.stop();
        ASSERT_TRUE(waitFor([&] { return saved.count() == take + 1; }, 10000));
        EXPECT_TRUE(rec.isReplayActive());
        const std::vector<double> pictures = packetTimes(path, "v:0");
        const std::vector<double> sound = packetTimes(path, "a:0");
        ASSERT_GT(pictures.size(), 20u);
        ASSERT_FALSE(sound.empty());
        // (A busy machine's feeder can fall a few pictures behind its slots.)
        double gap = 0;
        for (size_t i = 1; i < pictures.size(); ++i)
            gap = std::max(gap, pictures[i] - pictures[i - 1]);
        EXPECT_GT(pictures.back(), sound.back() - 0.1 - gap)
            << "pictures until " << pictures.back() << " s, sound until " << sound.back() << " s, pictures up to "
            << gap << " s apart";
        EXPECT_EQ(Log::count(QStringLiteral("the file ends with what it has")), 0);
    }
    feeder.stop();
    rec.stopReplay();
}

namespace {

// A raw tap that holds the pipeline thread on its picture `holdAt` until it
// is let go, and counts the pictures it was given.
struct HoldingTap : DasminRawTap {
    explicit HoldingTap(int at) : holdAt(at) {}
    void videoFrame(const AVFrame*) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (seen++ == holdAt) {
            holding = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }
        changed.notify_all();
    }
    void audioMix(const float*, const float*, qint64, qint64) override {}
    // Waits until the tap was given `count` pictures (or holds on the last).
    bool waitForSeen(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return seen >= count; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    const int holdAt;
    std::mutex mutex;
    std::condition_variable changed;
    int seen = 0;
    bool holding = false;
    bool released = false;
};

}  // namespace

// A recording stopped while the pipeline goes on (a raw tap) takes every
// picture queued before the stop, and none of those queued after it, even
// when the pipeline thread takes both in one batch.
TEST_F(RecorderFiles, StopBesideATapEndsTheFileAtThePicturesQueuedBeforeIt)
{
    DasminRecorder rec;
    QSignalSpy saved(&rec, &DasminRecorder::saved);
    constexpr int kBefore = 12;
    constexpr int kAfter = 4;
    auto tap = std::make_shared<HoldingTap>(kBefore - 1);
    QString error;
    ASSERT_TRUE(rec.addTap(smallConfig(), tap, &error)) << error.toStdString();
    const QString path = file(QStringLiteral("KORVEL 2024-05-01 10-00-20.mp4"));
    ASSERT_TRUE(rec.start(smallConfig(path), &error)) << error.toStdString();
    const qint64 t0 = DasminRecorder::nowUs();
    const qint64 interval = 1000000 / 30;
    // One at a time (the queue holds a few only); the thread is held on the
    // last picture before the stop.
    for (int i = 0; i < kBefore; ++i) {
        rec.pushVideoFrame(makeFrame(320, 240, i), t0 + i * interval);
        ASSERT_TRUE(tap->waitForSeen(i + 1)) << i;
    }
    rec.stop();
    for (int i = kBefore; i < kBefore + kAfter; ++i)
        rec.pushVideoFrame(makeFrame(320, 240, i), t0 + i * interval);
    tap->release();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }, 30000));
    EXPECT_EQ(saved[0][0].toString(), path);
    const std::vector<double> pictures = packetTimes(path, "v:0");
    EXPECT_EQ(pictures.size(), size_t(kBefore));
    ASSERT_TRUE(tap->waitForSeen(kBefore + kAfter));
    rec.removeTap(tap.get());
}

TEST_F(RecorderFiles, RecordingJoinsARunningPipelineOfAnotherRangeWhenTapped)
{
    DasminRecorder rec;
    auto tap = std::make_shared<SpoilingTap>();
    tap->spoilFrom = 1 << 30;
    QString error;
    ASSERT_TRUE(rec.addTap(smallConfig(), tap, &error));
    DasminRecConfig hdr = smallConfig(file("KORVEL 2024-05-01 10-00-07.mp4"));
    hdr.hdr = true;
    ASSERT_TRUE(rec.start(hdr, &error)) << error.toStdString();
    bool isHdr = true;
    ASSERT_TRUE(rec.videoSpec(nullptr, nullptr, &isHdr));
    EXPECT_FALSE(isHdr);
    rec.stop();
}

TEST_F(RecorderFiles, QuitWhileRecordingKeepsTheMarkers)
{
    const QString path = file("KORVEL 2024-05-01 10-00-08.mp4");
    {
        DasminRecorder rec;
        QString error;
        ASSERT_TRUE(rec.start(smallConfig(path), &error));
        Feeder feeder(&rec);
        feeder.start();
        spin(1500);
        ASSERT_TRUE(rec.addMarker());
        spin(1000);
        feeder.stop();
        rec.shutdown();
        EXPECT_EQ(DasminRecorderInspector(rec).runningJobs(), 0);
    }
    EXPECT_EQ(Log::count(QStringLiteral("markers: remux ok")), 1);
    const QJsonArray chapters = probe(path)["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), "Marker 1");
}

// ---------------------------------------------------------------------------
// Instant Replay

TEST_F(RecorderFiles, ReplayLengthClampsAndEmptyBuffer)
{
    DasminRecorder rec;
    QSignalSpy failed(&rec, &DasminRecorder::failed);
    QSignalSpy active(&rec, &DasminRecorder::replayActiveChanged);
    EXPECT_FALSE(rec.saveReplay(file("a.mp4"), {}));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("Instant Replay is off."));

    QString error;
    ASSERT_TRUE(rec.startReplay(smallConfig(), 20, &error));
    EXPECT_EQ(rec.replaySeconds(), 30);
    EXPECT_TRUE(rec.isReplayActive());
    EXPECT_EQ(active.count(), 1);
    EXPECT_EQ(DasminRecorderInspector(rec).replayRing()->keepUs, 30000000);

    // A second start keeps the buffer and its window, but stores the length.
    const auto ring = DasminRecorderInspector(rec).replayRing();
    ASSERT_TRUE(rec.startReplay(smallConfig(), 90, &error));
    EXPECT_EQ(DasminRecorderInspector(rec).replayRing(), ring);
    EXPECT_EQ(rec.replaySeconds(), 90);
    EXPECT_EQ(ring->keepUs, 30000000);
    rec.setReplaySeconds(200);
    EXPECT_EQ(rec.replaySeconds(), 120);
    EXPECT_EQ(ring->keepUs, 120000000);
    rec.setReplaySeconds(5);
    EXPECT_EQ(ring->keepUs, 30000000);

    EXPECT_FALSE(rec.saveReplay(file("b.mp4"), {}));
    EXPECT_EQ(failed.last()[0].toString(), QStringLiteral("The replay buffer is still empty."));

    // A marker while the buffer has no key frame yet cannot be placed.
    QSignalSpy marker(&rec, &DasminRecorder::markerAdded);
    EXPECT_TRUE(rec.addMarker());
    EXPECT_EQ(marker[0][0].toInt(), -1);
    EXPECT_EQ(Log::count(QStringLiteral("(replay)")), 1);

    rec.stopReplay();
    EXPECT_FALSE(rec.isReplayActive());
    EXPECT_EQ(rec.layout(), nullptr);
    EXPECT_EQ(Log::count(QStringLiteral("replay stopped")), 1);
}

TEST_F(RecorderFiles, ReplaySavesStartAtAKeyFrameFromZero)
{
    DasminRecorder rec;
    QSignalSpy replaySaved(&rec, &DasminRecorder::replaySaved);
    QSignalSpy failed(&rec, &DasminRecorder::failed);
    QString error;
    ASSERT_TRUE(rec.startReplay(smallConfig(), 30, &error));
    Feeder feeder(&rec, true, true);
    feeder.start();
    ASSERT_TRUE(waitFor([&] { return ringHeldUs(rec) >= 2000000; }, 120000));
    ASSERT_TRUE(rec.addMarker());
    const qint64 markerUs = [&] {
        std::lock_guard<std::mutex> lock(DasminRecorderInspector(rec).replayRing()->mutex);
        return DasminRecorderInspector(rec).replayRing()->markers.back();
    }();
    // Wait until the buffer runs a second past the marker.
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard<std::mutex> lock(DasminRecorderInspector(rec).replayRing()->mutex);
            return DasminRecorderInspector(rec).replayRing()->latestUs > markerUs + 1000000;
        },
        120000));

    // Two saves within one second give two good files.
    const QString path = file("KORVEL Replay 2024-05-01 10-00-09.mp4");
    ASSERT_TRUE(rec.saveReplay(path, {}));
    ASSERT_TRUE(rec.saveReplay(path, {}));
    ASSERT_TRUE(waitFor([&] { return replaySaved.count() == 2; }));
    feeder.stop();
    EXPECT_EQ(failed.count(), 0);
    QStringList paths{replaySaved[0][0].toString(), replaySaved[1][0].toString()};
    paths.sort();
    EXPECT_EQ(paths[0], path.left(path.size() - 4) + " (2).mp4");
    EXPECT_EQ(paths[1], path);
    EXPECT_EQ(Log::count(QStringLiteral("replay save: ")), 2);

    for (const QString& p : paths) {
        const QJsonObject info = probe(p);
        expectRecorderStreams(info, 320, 240);
        const QJsonObject first = firstVideoPacket(p);
        EXPECT_EQ(first["pts"].toInt(), 0) << p.toStdString();
        EXPECT_TRUE(first["flags"].toString().startsWith('K')) << p.toStdString();
        const double duration = info["format"].toObject()["duration"].toString().toDouble();
        EXPECT_GT(duration, 2.5);
        EXPECT_LT(duration, 33.0);  // at most the 30 s window and one key-frame interval
        const QJsonArray chapters = info["chapters"].toArray();
        ASSERT_FALSE(chapters.isEmpty());
        EXPECT_EQ(chapters.last().toObject()["tags"].toObject()["title"].toString(), "Marker 1");
    }
    rec.stopReplay();
}

TEST_F(RecorderFiles, ReplayFallbackFolder)
{
    QFile blocker(file("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DasminRecorder rec;
    QSignalSpy replaySaved(&rec, &DasminRecorder::replaySaved);
    QSignalSpy notice(&rec, &DasminRecorder::notice);
    QSignalSpy failed(&rec, &DasminRecorder::failed);
    QString error;
    ASSERT_TRUE(rec.startReplay(smallConfig(), 30, &error));
    feedUntil(rec, [&] { return ringKeys(rec) >= 1; }, false);

    const QString wanted = file("blocked/videos/KORVEL Replay 2024-05-01 10-00-10.mp4");
    const QString fallback = file("home/KORVEL Recordings/KORVEL Replay 2024-05-01 10-00-10.mp4");
    ASSERT_TRUE(rec.saveReplay(wanted, fallback));
    ASSERT_TRUE(waitFor([&] { return replaySaved.count() == 1; }));
    ASSERT_EQ(notice.count(), 1);
    EXPECT_EQ(notice[0][0].toString(),
              QStringLiteral("Saving to %1 was refused, so this replay is saved to %2. To keep using your folder, make "
                             "sure it can be written, or pick another folder in Settings.")
                  .arg(QDir::toNativeSeparators(file("blocked/videos")),
                       QDir::toNativeSeparators(file("home/KORVEL Recordings"))));
    EXPECT_EQ(notice[0][1].toString(), fallback);
    EXPECT_EQ(replaySaved[0][0].toString(), fallback);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(streamsOf(probe(fallback)).size(), 4);

    // A fallback in the same folder is not tried again.
    ASSERT_TRUE(rec.saveReplay(wanted, file("blocked/videos/other.mp4")));
    ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
    EXPECT_TRUE(failed[0][0].toString().startsWith(
        QStringLiteral("Couldn't save the replay: Could not open %1 for writing: ")
            .arg(QDir::toNativeSeparators(wanted))))
        << failed[0][0].toString().toStdString();
    EXPECT_EQ(replaySaved.count(), 1);
}

TEST_F(RecorderFiles, ReplaySaveOutlivesStopAndQuit)
{
    const QString path = file("KORVEL Replay 2024-05-01 10-00-11.mp4");
    {
        DasminRecorder rec;
        QString error;
        ASSERT_TRUE(rec.startReplay(smallConfig(), 30, &error));
        feedUntil(rec, [&] { return ringKeys(rec) >= 1; }, false);
        ASSERT_TRUE(rec.saveReplay(path, {}));
        rec.stopReplay();  // the save holds its own packets
        rec.shutdown();    // quit: the save is completed, not cut off
    }
    EXPECT_EQ(Log::count(QStringLiteral("replay save ok")), 1);
    EXPECT_EQ(streamsOf(probe(path)).size(), 4);
    EXPECT_EQ(firstVideoPacket(path)["pts"].toInt(), 0);
}

// ---------------------------------------------------------------------------
// Jobs and the file helpers they use

TEST_F(RecorderFiles, JobIdsGrowAndFinishedJobsAreJoined)
{
    DasminRecorder rec;
    std::atomic<int> ran{0};
    const quint64 a = rec.runJob([&](const std::atomic<bool>&) { ran.fetch_add(1); });
    const quint64 b = rec.runJob([&](const std::atomic<bool>&) { ran.fetch_add(1); });
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    ASSERT_TRUE(waitFor([&] { return DasminRecorderInspector(rec).runningJobs() == 0; }));
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(rec.runJob([](const std::atomic<bool>&) {}), 3u);
    rec.shutdown();
    EXPECT_EQ(DasminRecorderInspector(rec).runningJobs(), 0);
}

TEST_F(RecorderFiles, CancelledRemuxAndSaveLeaveNoFiles)
{
    // Make a real recording to remux.
    const QString path = file("KORVEL 2024-05-01 10-00-12.mp4");
    {
        DasminRecorder rec;
        QString error;
        ASSERT_TRUE(rec.start(smallConfig(path), &error));
        feedFor(rec, 800);
        rec.stop();
    }
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    std::atomic<bool> cancel{true};
    QString error;
    const QString temp = path + ".markers.tmp";
    EXPECT_FALSE(remuxWithChapters(path, temp, {{0, 500, "Marker 1"}}, cancel, &error));
    EXPECT_EQ(error, QStringLiteral("Cancelled."));
    EXPECT_FALSE(QFile::exists(temp));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    std::atomic<bool> go{false};
    EXPECT_FALSE(remuxWithChapters(file("missing.mp4"), temp, {}, go, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Could not read %1: ")
                                     .arg(QDir::toNativeSeparators(file("missing.mp4")))));
    EXPECT_FALSE(QFile::exists(temp));

    DasminEncodedLayout layout;
    EXPECT_FALSE(writePacketsFile(file("r.mp4"), layout, {}, {}, {}, go, &error, nullptr));
    EXPECT_EQ(error, QStringLiteral("The replay buffer is still empty."));
}

TEST(RecorderFilesHelpers, ReserveMakesUniqueNames)
{
    QTemporaryDir dir;
    const QString wanted = dir.filePath("KORVEL Shot 2024-05-01 10-00-00-000.png");
    QString a, b, c, error;
    ASSERT_TRUE(reserveCaptureFile(wanted, &a, &error));
    ASSERT_TRUE(reserveCaptureFile(wanted, &b, &error));
    ASSERT_TRUE(reserveCaptureFile(wanted, &c, &error));
    EXPECT_EQ(a, wanted);
    EXPECT_EQ(b, dir.filePath("KORVEL Shot 2024-05-01 10-00-00-000 (2).png"));
    EXPECT_EQ(c, dir.filePath("KORVEL Shot 2024-05-01 10-00-00-000 (3).png"));
}

TEST(RecorderFilesHelpers, OnlyARefusalIsABlockedFolder)
{
    const std::pair<int, bool> cases[] = {{EACCES, true},        {EPERM, true},  {EROFS, true},
                                          {ENOTDIR, true},       {ENOSPC, false}, {ENAMETOOLONG, false},
                                          {ENOENT, false},       {EINVAL, false}, {EDQUOT, false},
                                          {EIO, false},          {0, false}};
    for (const auto& [code, refused] : cases)
        EXPECT_EQ(captureFolderRefused(code), refused) << code;
}

TEST(RecorderFilesHelpers, ReserveTellsARefusalFromOtherErrors)
{
    QTemporaryDir dir;
    // CI runs as root, so a folder can't be made unwritable: a regular file
    // where a folder should be refuses the file instead (ENOTDIR).
    const QString plain = dir.filePath("plain");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString wanted;
        bool blocked;
        int code;
    };
    const Case cases[] = {
        {plain + "/x.mp4", true, ENOTDIR},
        {dir.filePath("nowhere/x.mp4"), false, ENOENT},
        {dir.filePath(QString(300, QLatin1Char('n')) + ".mp4"), false, ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        QString reserved;
        QString error;
        bool blocked = !c.blocked;
        EXPECT_FALSE(reserveCaptureFile(c.wanted, &reserved, &error, &blocked));
        EXPECT_EQ(blocked, c.blocked) << c.wanted.toStdString();
        EXPECT_EQ(error, QStringLiteral("Could not open %1 for writing: %2")
                             .arg(QDir::toNativeSeparators(c.wanted), avErr(AVERROR(c.code))));
    }
}

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

}  // namespace

TEST(RecorderFilesHelpers, AClaimTakesAFreeNameAndNeverReplacesOne)
{
    QTemporaryDir dir;
    const QString wanted = dir.filePath("KORVEL Replay 2024-05-01 10-00-00.mp4");
    writeFile(wanted, "earlier replay");
    writeFile(dir.filePath("KORVEL Replay 2024-05-01 10-00-00 (2).mp4"), "another");
    const QString temp = captureTempPath(wanted, "replay");
    EXPECT_EQ(QFileInfo(temp).fileName(), QStringLiteral("KORVEL Replay 2024-05-01 10-00-00.mp4.%1.replay.tmp")
                                              .arg(QCoreApplication::applicationPid()));
    writeFile(temp, "new replay");

    QString claimed, error;
    ASSERT_TRUE(claimCaptureFile(temp, wanted, &claimed, &error)) << error.toStdString();
    EXPECT_EQ(claimed, dir.filePath("KORVEL Replay 2024-05-01 10-00-00 (3).mp4"));
    EXPECT_EQ(contentsOf(claimed), "new replay");
    EXPECT_EQ(contentsOf(wanted), "earlier replay");
    EXPECT_FALSE(QFile::exists(temp));

    // A folder that has gone: the temporary stays for the caller to remove.
    writeFile(temp, "again");
    EXPECT_FALSE(claimCaptureFile(temp, dir.filePath("gone/x.mp4"), &claimed, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Could not open %1 for writing: ")
                                     .arg(QDir::toNativeSeparators(dir.filePath("gone/x.mp4")))))
        << error.toStdString();
    EXPECT_TRUE(QFile::exists(temp));
}

// A held file knows whether a path still names it, whatever happened to
// the name, and its content stays reachable when no name is left.
TEST(RecorderFilesHelpers, AHeldFileIsTheFileItselfNotItsName)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("clips");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/KORVEL 2024-05-01 10-00-00.mp4";
    struct Case {
        const char* what;
        std::function<void()> change;
        bool named;  // the path still names the held file
        QByteArray held;  // what the held file holds then
    };
    const Case cases[] = {
        {"nothing happened", [] {}, true, "the recording"},
        {"the folder was removed", [&] { QDir(folder).removeRecursively(); }, false, "the recording"},
        {"the folder was removed and made again with a file of that name",
         [&] {
             QDir(folder).removeRecursively();
             QDir().mkpath(folder);
             writeFile(path, "another recording");
         },
         false, "the recording"},
        {"the file was renamed", [&] { QFile::rename(path, path + ".old"); }, false, "the recording"},
        {"the file was written to again", [&] { writeFile(path, "more"); }, true, "more"},
    };
    for (const Case& c : cases) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeFile(path, "the recording");
        HeldCaptureFile held;
        ASSERT_TRUE(held.hold(path)) << c.what;
        c.change();
        EXPECT_EQ(held.isNamedBy(path), c.named) << c.what;
        const QString copyFolder = dir.filePath("fallback");
        QString error;
        const QString copy = held.copyInto(copyFolder, QFileInfo(path).fileName(), &error);
        ASSERT_FALSE(copy.isEmpty()) << c.what << ": " << error.toStdString();
        EXPECT_EQ(contentsOf(copy), c.held) << c.what;
        EXPECT_FALSE(held.isNamedBy(copy)) << c.what;
        QDir(copyFolder).removeRecursively();
    }
    EXPECT_FALSE(HeldCaptureFile().hold(dir.filePath("missing.mp4")));
    EXPECT_FALSE(HeldCaptureFile().isNamedBy(path));
}

TEST(RecorderFilesHelpers, AHeldFileIsCopiedUnderAFreeNameOrNotAtAll)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.mp4");
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 + 7);
    writeFile(source, big);
    HeldCaptureFile held;
    ASSERT_TRUE(held.hold(source));
    ASSERT_TRUE(QFile::remove(source));

    // The name taken: a number is added, nothing is replaced, no temporary
    // is left; the copy is complete (bigger than one read).
    const QString folder = dir.filePath("KORVEL Recordings");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + "/KORVEL 2024-05-01 10-00-00.mp4", "earlier");
    QString error;
    const QString copy = held.copyInto(folder, "KORVEL 2024-05-01 10-00-00.mp4", &error);
    EXPECT_EQ(copy, folder + "/KORVEL 2024-05-01 10-00-00 (2).mp4") << error.toStdString();
    EXPECT_EQ(contentsOf(copy), big);
    EXPECT_EQ(contentsOf(folder + "/KORVEL 2024-05-01 10-00-00.mp4"), "earlier");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A folder that can't be made (a regular file stands there).
    const QString plain = dir.filePath("plain");
    writeFile(plain, "x");
    EXPECT_TRUE(held.copyInto(plain + "/sub", "x.mp4", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"plain"});
}

TEST(RecorderFilesHelpers, OnlyTemporariesOfEndedProcessesAreLeftovers)
{
    QTemporaryDir dir;
    // A process that has ended, and one that still runs.
    QProcess ended;
    ended.start(QStringLiteral("sleep"), {QStringLiteral("0.2")});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 deadPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(running.waitForStarted(10000));
    const qint64 alive = running.processId();
    ASSERT_GT(deadPid, 0);
    ASSERT_GT(alive, 0);

    struct Case {
        QString name;
        bool removed;
    };
    const Case cases[] = {
        {QStringLiteral("KORVEL Replay a.mp4.%1.replay.tmp").arg(deadPid), true},
        {QStringLiteral("KORVEL Replay a.mp4.%1.replay (2).tmp").arg(deadPid), true},
        {QStringLiteral("KORVEL b.mp4.%1.markers.tmp").arg(deadPid), true},
        // This process's own id on a file found at start-up: an earlier run had it.
        {QStringLiteral("KORVEL c.mp4.%1.replay.tmp").arg(QCoreApplication::applicationPid()), true},
        {QStringLiteral("KORVEL Replay d.mp4.%1.replay.tmp").arg(alive), false},  // still being written
        {QStringLiteral("KORVEL e.mp4.%1.other.tmp").arg(deadPid), false},
        {QStringLiteral("notes.tmp"), false},
        {QStringLiteral("KORVEL f.mp4"), false},
    };
    for (const Case& c : cases)
        writeFile(dir.filePath(c.name), "x");
    int expected = 0;
    for (const Case& c : cases)
        expected += c.removed ? 1 : 0;
    EXPECT_EQ(removeLeftoverCaptureTemps(dir.path()), expected);
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(dir.filePath(c.name)), !c.removed) << c.name.toStdString();
    EXPECT_EQ(removeLeftoverCaptureTemps(dir.filePath("missing")), 0);
    running.kill();
    running.waitForFinished(10000);
}
