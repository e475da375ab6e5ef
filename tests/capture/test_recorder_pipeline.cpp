// The pipeline itself: creation, encoders and layout, taps, packet sinks,
// the video queue bound and the static sound taps.
#include "recorder_test_util.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>

using namespace rectest;

namespace {

// A tap that counts what it receives.
struct CountingTap : DasminRawTap {
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    std::atomic<int> mixBlocks{0};
    std::atomic<int> splitBlocks{0};
    std::atomic<qint64> nextPts{0};
    std::atomic<bool> contiguous{true};
    std::atomic<float> gamePeak{0};
    std::atomic<int> detaches{0};
    std::atomic<int> framesAfterDetach{0};
    bool split = true;

    void videoFrame(const AVFrame* f) override
    {
        if (detaches.load())
            framesAfterDetach.fetch_add(1);
        frames.fetch_add(1);
        width.store(f->width);
    }
    void audioMix(const float*, const float*, qint64 n, qint64 pts) override
    {
        if (pts != nextPts.load())
            contiguous = false;
        nextPts = pts + n;
        mixBlocks.fetch_add(1);
    }
    void audioSplit(const float* gl, const float*, const float*, const float*, qint64 n, qint64) override
    {
        splitBlocks.fetch_add(1);
        float peak = gamePeak.load();
        for (qint64 i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(gl[i]));
        gamePeak = peak;
    }
    void detached() override { detaches.fetch_add(1); }
};

// Only the mandatory operations: videoFrame and audioMix.
struct PlainTap : DasminRawTap {
    std::atomic<int> frames{0};
    std::atomic<int> mix{0};
    void videoFrame(const AVFrame*) override { frames.fetch_add(1); }
    void audioMix(const float*, const float*, qint64, qint64) override { mix.fetch_add(1); }
};

struct TestSink : DasminPacketSink {
    std::atomic<int> packets{0};
    std::atomic<int> videoPackets{0};
    std::atomic<bool> firstVideoKey{false};
    std::atomic<int> failAfter{-1};  // fail the write after this many packets
    std::atomic<int> detachedClean{0};
    std::atomic<int> detachedDirty{0};

    bool write(const AVPacket* p) override
    {
        if (failAfter.load() >= 0 && packets.load() >= failAfter.load())
            return false;
        if (p->stream_index == 0) {
            if (videoPackets.load() == 0)
                firstVideoKey = (p->flags & AV_PKT_FLAG_KEY) != 0;
            videoPackets.fetch_add(1);
        }
        packets.fetch_add(1);
        return true;
    }
    void detached(bool clean) override { (clean ? detachedClean : detachedDirty).fetch_add(1); }
    QString errorString() const override { return QStringLiteral("test sink gave up"); }
};

// Parses a counter of the end-of-pipeline log line.
qint64 endCounter(const QString& key)
{
    const QString line = Log::find(QStringLiteral("pipeline finished:"));
    const int at = line.indexOf(key + QLatin1Char('='));
    if (at < 0)
        return -1;
    const QString rest = line.mid(at + key.size() + 1);
    return rest.section(QLatin1Char(' '), 0, 0).toLongLong();
}

}  // namespace

TEST(RecorderPipeline, NoPipelineAnswers)
{
    DasminRecorder rec;
    EXPECT_EQ(rec.pipelineFps(), 0);
    EXPECT_EQ(rec.layout(), nullptr);
    EXPECT_EQ(rec.videoIntervalUs(), 16667);
    int w = 0;
    EXPECT_FALSE(rec.videoSpec(&w, nullptr, nullptr));
    EXPECT_FALSE(rec.wantsVideoFrame(DasminRecorder::nowUs()));
    qint64 slot = 0;
    EXPECT_EQ(rec.wantsVideoFramesNear(DasminRecorder::nowUs(), 16667, &slot, 3), 0);
    rec.pushVideoFrame(makeFrame(64, 64, 0), 0);  // freed, nothing else
    EXPECT_FALSE(rec.addSink(std::make_shared<TestSink>()));
    EXPECT_EQ(DasminRecorder::instance(), &rec);
}

TEST(RecorderPipeline, NormalisedConfigAndLayout)
{
    Log::clear();
    DasminRecorder rec;
    DasminRecConfig c;
    c.width = 1281;
    c.height = 721;
    c.fps = 10;
    QString error;
    ASSERT_TRUE(rec.ensurePipeline(c, &error)) << error.toStdString();
    EXPECT_EQ(rec.pipelineFps(), 24);
    int w = 0, h = 0;
    bool hdr = true;
    ASSERT_TRUE(rec.videoSpec(&w, &h, &hdr));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_FALSE(hdr);
    EXPECT_EQ(rec.description(), QStringLiteral("1280x720 · SDR · libx264"));
    EXPECT_EQ(rec.videoIntervalUs(), 1000000 / 24);
    EXPECT_EQ(Log::count(QStringLiteral("encoder h264_nvenc failed:")), 1);
    EXPECT_EQ(Log::count(QStringLiteral("pipeline started: 1280x720 · SDR · libx264 24 fps")), 1);

    const DasminEncodedLayout* l = rec.layout();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count, 4);
    EXPECT_EQ(l->fps, 24);
    EXPECT_TRUE(l->streams[0].isVideo);
    EXPECT_EQ(l->streams[0].disposition, 1);
    EXPECT_EQ(l->streams[0].title, nullptr);
    EXPECT_EQ(l->streams[0].timeBase.den, 1000);
    EXPECT_EQ(l->streams[0].codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_GT(l->streams[0].codecpar->extradata_size, 0);  // global header
    const char* titles[] = {"Game + Mic", "Game", "Mic"};
    const int64_t rates[] = {192000, 160000, 160000};
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(l->streams[i].isVideo);
        EXPECT_STREQ(l->streams[i].title, titles[i - 1]);
        EXPECT_EQ(l->streams[i].disposition, i == 1 ? 1 : 0);
        EXPECT_EQ(l->streams[i].timeBase.den, 48000);
        EXPECT_EQ(l->streams[i].codecpar->codec_id, AV_CODEC_ID_AAC);
        EXPECT_EQ(l->streams[i].codecpar->bit_rate, rates[i - 1]);
        EXPECT_EQ(l->streams[i].codecpar->ch_layout.nb_channels, 2);
    }

    // A second call with another size keeps the running pipeline.
    DasminRecConfig other;
    other.fps = 240;
    EXPECT_TRUE(rec.ensurePipeline(other, &error));
    EXPECT_EQ(rec.pipelineFps(), 24);
    EXPECT_EQ(rec.layout(), l);

    QSignalSpy changed(&rec, &DasminRecorder::recordingChanged);
    QSignalSpy replay(&rec, &DasminRecorder::replayActiveChanged);
    rec.shutdownPipeline();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(replay.count(), 0);
    EXPECT_FALSE(rec.isBusy());
    EXPECT_EQ(rec.layout(), nullptr);
    EXPECT_EQ(rec.pipelineFps(), 0);
    EXPECT_EQ(Log::count(QStringLiteral("pipeline finished: video_frames=0 ")), 1);

    ASSERT_TRUE(rec.ensurePipeline(other, &error));
    EXPECT_EQ(rec.pipelineFps(), 120);
    EXPECT_EQ(rec.videoIntervalUs(), 8333);
}

TEST(RecorderPipeline, HdrHasNoEncoderHere)
{
    Log::clear();
    DasminRecorder rec;
    DasminRecConfig c;
    c.hdr = true;
    QString error;
    EXPECT_FALSE(rec.ensurePipeline(c, &error));
    // FFmpeg here lists hevc_nvenc (it cannot open without the GPU) but not hevc_amf.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Video encoder failed: hevc_nvenc ("))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("hevc_amf")));
    EXPECT_EQ(Log::count(QStringLiteral("encoder hevc_nvenc failed:")), 1);
    EXPECT_EQ(rec.layout(), nullptr);

    // A tap on an HDR configuration reports the same text.
    QString tapError;
    EXPECT_FALSE(rec.addTap(c, std::make_shared<CountingTap>(), &tapError));
    EXPECT_EQ(tapError, error);
    EXPECT_EQ(Log::count(QStringLiteral("tap start failed:")), 1);
}

TEST(RecorderTaps, SharedPipelineFramesAudioAndDetach)
{
    Log::clear();
    DasminRecorder rec;
    auto first = std::make_shared<CountingTap>();
    auto second = std::make_shared<CountingTap>();
    QString error;
    ASSERT_TRUE(rec.addTap(smallConfig({}, 30), first, &error)) << error.toStdString();
    DasminRecConfig big;  // 1920x1080 at 60: joins the running pipeline unchanged
    ASSERT_TRUE(rec.addTap(big, second, &error));
    EXPECT_EQ(Log::count(QStringLiteral("(more taps)")), 1);
    EXPECT_EQ(rec.pipelineFps(), 30);

    Feeder feeder(&rec);
    feeder.start();
    ASSERT_TRUE(waitFor([&] { return second->frames.load() >= 10 && second->mixBlocks.load() >= 10; }));
    feeder.stop();
    EXPECT_EQ(second->width.load(), 320);
    EXPECT_TRUE(first->contiguous.load());
    EXPECT_GT(first->gamePeak.load(), 0.2f);
    EXPECT_EQ(first->mixBlocks.load(), first->splitBlocks.load());

    // Removing one tap leaves the pipeline to the other.
    rec.removeTap(first.get());
    EXPECT_EQ(first->detaches.load(), 1);
    EXPECT_NE(rec.layout(), nullptr);
    rec.removeTap(first.get());  // not attached any more: nothing happens
    EXPECT_EQ(first->detaches.load(), 1);

    // The last one shuts it down; taps alone never encoded a frame.
    rec.removeTap(second.get());
    EXPECT_EQ(second->detaches.load(), 1);
    EXPECT_EQ(rec.layout(), nullptr);
    EXPECT_EQ(endCounter(QStringLiteral("video_frames")), 0);
    EXPECT_EQ(endCounter(QStringLiteral("forced_keys")), 0);
    EXPECT_EQ(second->framesAfterDetach.load(), 0);
}

TEST(RecorderTaps, BaseOperationsAndShutdownDetach)
{
    DasminRecorder rec;
    auto plain = std::make_shared<PlainTap>();
    auto counting = std::make_shared<CountingTap>();
    QString error;
    ASSERT_TRUE(rec.addTap(smallConfig(), plain, &error));
    ASSERT_TRUE(rec.addTap(smallConfig(), counting, &error));
    Feeder feeder(&rec);
    feeder.start();
    ASSERT_TRUE(waitFor([&] { return plain->frames.load() >= 5 && plain->mix.load() >= 5; }));
    feeder.stop();
    rec.shutdown();
    EXPECT_EQ(counting->detaches.load(), 1);
    EXPECT_EQ(counting->framesAfterDetach.load(), 0);
    EXPECT_EQ(rec.layout(), nullptr);
}

TEST(RecorderTaps, BusyDuringShutdown)
{
    Log::clear();
    DasminRecorder rec;
    auto tap = std::make_shared<CountingTap>();
    QString error;
    ASSERT_TRUE(rec.addTap(smallConfig(), tap, &error));
    bool checked = false;
    QString busyError;
    bool addSinkResult = true, wants = true;
    QObject::connect(&rec, &DasminRecorder::recordingChanged, [&] {
        if (!rec.isBusy() || checked)
            return;
        checked = true;
        rec.addTap(smallConfig(), std::make_shared<CountingTap>(), &busyError);
        addSinkResult = rec.addSink(std::make_shared<TestSink>());
        wants = rec.wantsVideoFrame(DasminRecorder::nowUs() + 10000000);
    });
    rec.shutdownPipeline();
    EXPECT_TRUE(checked);
    EXPECT_EQ(busyError, QStringLiteral("The recorder is busy."));
    EXPECT_FALSE(addSinkResult);
    EXPECT_FALSE(wants);
    EXPECT_EQ(Log::count(QStringLiteral("tap start failed: The recorder is busy.")), 1);
    EXPECT_FALSE(rec.addTap(smallConfig(), nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("The recorder is busy."));
}

namespace {

// Holds the pipeline thread inside its first frame until released.
struct BlockingTap : DasminRawTap {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    void videoFrame(const AVFrame*) override
    {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return release; });
    }
    void audioMix(const float*, const float*, qint64, qint64) override {}
};

}  // namespace

TEST(RecorderPipeline, VideoQueueHoldsSixFrames)
{
    Log::clear();
    DasminRecorder rec;
    auto tap = std::make_shared<BlockingTap>();
    QString error;
    ASSERT_TRUE(rec.addTap(smallConfig(), tap, &error));
    const qint64 t = DasminRecorder::nowUs();
    rec.pushVideoFrame(makeFrame(320, 240, 0), t);
    {
        std::unique_lock<std::mutex> lock(tap->m);
        ASSERT_TRUE(tap->cv.wait_for(lock, std::chrono::seconds(30), [&] { return tap->entered; }));
    }
    for (int i = 1; i <= 7; ++i)
        rec.pushVideoFrame(makeFrame(320, 240, i), t + i * 33333);
    {
        std::lock_guard<std::mutex> lock(tap->m);
        tap->release = true;
    }
    tap->cv.notify_all();
    rec.removeTap(tap.get());
    EXPECT_EQ(endCounter(QStringLiteral("video_dropped")), 1);
}

TEST(RecorderSinks, FailingSinkIsDroppedWhileTheNextGoesOn)
{
    Log::clear();
    DasminRecorder rec;
    QString error;
    ASSERT_TRUE(rec.ensurePipeline(smallConfig(), &error));
    auto failing = std::make_shared<TestSink>();
    failing->failAfter = 3;
    auto good = std::make_shared<TestSink>();
    ASSERT_TRUE(rec.addSink(failing));
    ASSERT_TRUE(rec.addSink(good));
    EXPECT_FALSE(rec.addSink(nullptr));

    Feeder feeder(&rec);
    feeder.start();
    ASSERT_TRUE(waitFor([&] { return failing->detachedDirty.load() == 1 && good->videoPackets.load() >= 20; }));
    const int failedPackets = failing->packets.load();
    EXPECT_EQ(failedPackets, 3);
    EXPECT_TRUE(good->firstVideoKey.load());
    spin(300);
    EXPECT_EQ(failing->packets.load(), failedPackets);
    feeder.stop();
    EXPECT_EQ(Log::count(QStringLiteral("sink failed: test sink gave up")), 1);

    // The failed sink is not told again by the shutdown; the good one once.
    rec.removeSink(failing.get());  // no longer in the list: ignored
    rec.shutdown();
    EXPECT_EQ(failing->detachedDirty.load(), 1);
    EXPECT_EQ(failing->detachedClean.load(), 0);
    EXPECT_EQ(good->detachedClean.load(), 1);
    EXPECT_EQ(good->detachedDirty.load(), 0);
    EXPECT_GE(endCounter(QStringLiteral("forced_keys")), 1);
    EXPECT_GT(endCounter(QStringLiteral("video_frames")), 0);
}

TEST(RecorderSinks, RemoveSinkDetachesCleanAndStopsAnUnusedPipeline)
{
    DasminRecorder rec;
    QString error;
    ASSERT_TRUE(rec.ensurePipeline(smallConfig(), &error));
    auto sink = std::make_shared<TestSink>();
    ASSERT_TRUE(rec.addSink(sink));
    Feeder feeder(&rec);
    feeder.start();
    ASSERT_TRUE(waitFor([&] { return sink->videoPackets.load() >= 3; }));
    feeder.stop();
    EXPECT_TRUE(sink->firstVideoKey.load());
    rec.removeSink(sink.get());
    EXPECT_EQ(sink->detachedClean.load(), 1);
    EXPECT_EQ(rec.layout(), nullptr);
    const int n = sink->packets.load();
    rec.removeSink(sink.get());
    EXPECT_EQ(sink->detachedClean.load(), 1);
    EXPECT_EQ(sink->packets.load(), n);
}

TEST(RecorderSound, StaticTapsReachBothRunningRecorders)
{
    Log::clear();
    DasminRecorder primary(nullptr, true);
    DasminRecorder secondary(nullptr, false);
    EXPECT_EQ(DasminRecorder::instance(), &primary);
    EXPECT_EQ(DasminRecorder::secondary(), &secondary);
    auto a = std::make_shared<CountingTap>();
    auto b = std::make_shared<CountingTap>();
    QString error;
    ASSERT_TRUE(primary.addTap(smallConfig(), a, &error));
    ASSERT_TRUE(secondary.addTap(smallConfig(), b, &error));

    std::vector<int16_t> block(480 * 2, 16384);
    for (int i = 0; i < 20; ++i) {
        DasminRecorder::tapGameAudio(block.data(), 480, 2, 48000);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(waitFor([&] { return a->gamePeak.load() >= 0.5f && b->gamePeak.load() >= 0.5f; }));

    // Another rate is dropped with a single warning for both sources.
    DasminRecorder::tapGameAudio(block.data(), 480, 2, 44100);
    DasminRecorder::tapMicAudio(block.data(), 480, 2, 44100);
    EXPECT_EQ(Log::count(QStringLiteral("unsupported audio rate 44100 (game) - skipped")), 2);  // one per recorder
    EXPECT_EQ(Log::count(QStringLiteral("(mic) - skipped")), 0);

    // A recorder without a running pipeline gets nothing.
    secondary.removeTap(b.get());
    DasminRecorder::tapMicAudio(block.data(), 480, 2, 48000);
    primary.removeTap(a.get());
}

namespace {

// Holds the pipeline thread once, in the first picture after `holdAfter`
// blocks of sound, until the feeder has pushed `holdBlocks` more (longer
// than the game may be silent); counts the blocks whose game sound is all
// silent after the first with sound, up to block `holdAfter` + 100.
struct PictureStallTap : CountingTap {
    int holdAfter = 20;
    int holdBlocks = 45;  // 10 ms each
    Feeder* feeder = nullptr;
    std::atomic<bool> held{false};
    std::atomic<int> silentAfterSound{0};
    std::atomic<bool> heard{false};

    void videoFrame(const AVFrame* f) override
    {
        CountingTap::videoFrame(f);
        if (!feeder || mixBlocks.load() < holdAfter || held.exchange(true))
            return;
        feeder->waitForBlocks(feeder->blocks.load() + holdBlocks, std::chrono::seconds(10));
    }
    void audioSplit(const float* gl, const float* gr, const float* ml, const float* mr, qint64 n,
                    qint64 pts) override
    {
        CountingTap::audioSplit(gl, gr, ml, mr, n, pts);
        float peak = 0;
        for (qint64 i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(gl[i]));
        if (peak > 0.1f)
            heard = true;
        else if (heard.load() && mixBlocks.load() <= holdAfter + 100)
            silentAfterSound.fetch_add(1);
    }
};

}  // namespace

// The pipeline thread held up by a picture for longer than the game may
// be silent: the game's sound went on arriving meanwhile and waits in the
// queue. None of it is lost, and no silence is put in its place.
TEST(RecorderSound, AThreadHeldUpByAPictureLosesNoSoundThatArrivedMeanwhile)
{
    Log::clear();
    DasminRecorder rec;
    auto tap = std::make_shared<PictureStallTap>();
    QString error;
    ASSERT_TRUE(rec.addTap(smallConfig(), tap, &error)) << error.toStdString();
    Feeder feeder(&rec);
    tap->feeder = &feeder;
    feeder.start();
    ASSERT_TRUE(waitFor([&] { return tap->held.load() && tap->mixBlocks.load() >= tap->holdAfter + 100; }));
    feeder.stop();
    rec.removeTap(tap.get());
    EXPECT_EQ(endCounter(QStringLiteral("audio_late")), 0);
    EXPECT_EQ(tap->silentAfterSound.load(), 0);
    EXPECT_TRUE(tap->contiguous.load());
}

TEST(RecorderSound, RegistrationFollowsTheNewestRecorder)
{
    auto older = std::make_unique<DasminRecorder>();
    DasminRecorder newer;
    EXPECT_EQ(DasminRecorder::instance(), &newer);
    older.reset();  // must not clear the newer registration
    EXPECT_EQ(DasminRecorder::instance(), &newer);
}

namespace {

struct PtsTap : DasminRawTap {
    std::mutex m;
    std::vector<qint64> pts;
    std::vector<qint64> slotTimes;
    void videoFrame(const AVFrame*) override {}
    void videoFrameAt(const AVFrame* f, qint64 slotUs) override
    {
        std::lock_guard<std::mutex> lock(m);
        pts.push_back(f->pts);
        slotTimes.push_back(slotUs);
    }
    void audioMix(const float*, const float*, qint64, qint64) override {}
};

}  // namespace

TEST(RecorderPipeline, PresentationTimesStrictlyIncrease)
{
    DasminRecorder rec;
    auto tap = std::make_shared<PtsTap>();
    QString error;
    ASSERT_TRUE(rec.addTap(smallConfig(), tap, &error));
    // The first due slot is the pipeline's start; a wide span makes it due
    // without resynchronising to the query time.
    qint64 start = 0;
    ASSERT_TRUE(rec.wantsVideoFrameNear(DasminRecorder::nowUs() - 10000000, 40000000, &start));
    const qint64 times[] = {start + 5000, start + 5400, start + 5999, start - 20000, start + 40000};
    for (qint64 s : times)
        rec.pushVideoFrame(makeFrame(320, 240, 0), s);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(tap->m);
        return tap->pts.size() == 5;
    }));
    rec.removeTap(tap.get());
    EXPECT_EQ(tap->pts, (std::vector<qint64>{5, 6, 7, 8, 40}));
    EXPECT_EQ(tap->slotTimes[3], start - 20000);
}

// A recorder with `sink` and a counting tap fed a new picture in every third
// slot, the two between for the taps only (as the 9:16 capture repeats a
// picture into the slots its window missed), one at a time (the queue holds
// six), then shut down. Returns the slot interval in microseconds.
namespace {

qint64 feedEveryThirdSlot(std::shared_ptr<DasminPacketSink> const& sink, int slotCount)
{
    Log::clear();
    DasminRecorder rec;
    QString error;
    EXPECT_TRUE(rec.ensurePipeline(smallConfig(), &error)) << error.toStdString();
    EXPECT_TRUE(rec.addSink(sink));
    auto tap = std::make_shared<PtsTap>();
    EXPECT_TRUE(rec.addTap(smallConfig(), tap, &error)) << error.toStdString();
    qint64 start = 0;
    EXPECT_TRUE(rec.wantsVideoFrameNear(DasminRecorder::nowUs() - 10000000, 40000000, &start));
    const qint64 interval = rec.videoIntervalUs();
    for (int i = 0; i < slotCount; ++i) {
        rec.pushVideoFrame(makeFrame(320, 240, i), start + i * interval, i % 3 != 0);
        const bool taken = waitFor([&] {
            std::lock_guard<std::mutex> lock(tap->m);
            return int(tap->pts.size()) == i + 1;
        });
        EXPECT_TRUE(taken) << "slot " << i;
        if (!taken)
            break;
    }
    rec.removeTap(tap.get());
    rec.shutdown();
    return interval;
}

}  // namespace

// Pictures repeated into missed slots for the raw taps only (the 9:16
// capture's): the taps get every one, the encoder only the others.
TEST(RecorderPipeline, TapsOnlyFramesAreLeftOutOfTheEncoding)
{
    auto sink = std::make_shared<TestSink>();
    feedEveryThirdSlot(sink, 30);
    EXPECT_EQ(endCounter(QStringLiteral("video_frames")), 10);
    EXPECT_EQ(sink->videoPackets.load(), 10);
    EXPECT_EQ(endCounter(QStringLiteral("video_dropped")), 0);
}
