// A rendition fed by hand: synthetic NV12 pictures and sound blocks pushed
// into the tap, what the encoder thread hands to the encoders watched, and
// the packets caught by a recording sink and decoded again.
#include "live/dasminlive_inspector.h"
#include "live/dasminlive_rendition.h"

#include "log_capture.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

using DasminLiveInternal::Rendition;
using DasminLiveInternal::RenditionInspector;
using korvel::test::LogCapture;
using korvel::test::waitFor;

namespace {

// Keeps a copy of every packet it is given.
class RecordingSink : public DasminPacketSink {
public:
    ~RecordingSink() override
    {
        for (AVPacket* p : packets)
            av_packet_free(&p);
    }
    bool write(const AVPacket* packet) override
    {
        std::lock_guard<std::mutex> guard(lock);
        packets.push_back(av_packet_clone(packet));
        return true;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard(lock);
        return packets.size();
    }
    int count(int stream)
    {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (AVPacket* p : packets)
            n += p->stream_index == stream;
        return n;
    }
    std::mutex lock;
    std::vector<AVPacket*> packets;
};

// What went to the encoders: picture copies and audio frame times with
// their left samples.
struct Encodes {
    std::mutex lock;
    std::vector<AVFrame*> pictures;
    std::vector<std::pair<qint64, std::vector<float>>> audio;
    ~Encodes()
    {
        for (AVFrame* f : pictures)
            av_frame_free(&f);
    }
    void attach(Rendition& r)
    {
        RenditionInspector(r).observeEncodes([this](const AVFrame* f, bool video) {
            std::lock_guard<std::mutex> guard(lock);
            if (video) {
                pictures.push_back(av_frame_clone(f));
            } else {
                const float* left = reinterpret_cast<const float*>(f->data[0]);
                audio.push_back({f->pts, std::vector<float>(left, left + f->nb_samples)});
            }
        });
    }
    size_t pictureCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return pictures.size();
    }
    size_t audioCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return audio.size();
    }
};

AVFrame* solidFrame(int w, int h, qint64 pts, uint8_t y = 200, uint8_t uv = 60, int format = AV_PIX_FMT_NV12)
{
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, 32);
    if (format == AV_PIX_FMT_NV12) {
        for (int r = 0; r < h; ++r)
            memset(f->data[0] + r * f->linesize[0], y, size_t(w));
        for (int r = 0; r < h / 2; ++r)
            memset(f->data[1] + r * f->linesize[1], uv, size_t(w));
    }
    f->pts = pts;
    return f;
}

void pushFrame(Rendition& r, int w, int h, qint64 pts)
{
    AVFrame* f = solidFrame(w, h, pts);
    r.videoFrame(f);
    av_frame_free(&f);
}

void pushAudio(Rendition& r, qint64 pos, qint64 n, float base = 0, float step = 0)
{
    std::vector<float> ls(static_cast<size_t>(n));
    std::vector<float> rs(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; ++i)
        ls[size_t(i)] = rs[size_t(i)] = base + step * float(i);
    r.audioMix(ls.data(), rs.data(), n, pos);
}

std::shared_ptr<Rendition> opened(int sw, int sh, int sfps, int maxHeight = 720, int maxFps = 30, int kbps = 1500,
                                  bool vertical = false)
{
    auto r = std::make_shared<Rendition>();
    r->videoKbps = kbps;
    r->audioKbps = 128;
    r->maxHeight = maxHeight;
    r->maxFps = maxFps;
    r->vertical = vertical;
    r->encoderNames = {QByteArrayLiteral("libx264")};
    QString error;
    EXPECT_TRUE(r->open(sw, sh, sfps, &error)) << error.toStdString();
    return r;
}

// Decodes the video packets and returns the size of the pictures.
QSize decodedSize(const Rendition& r, RecordingSink& sink, int* decoded)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, r.layout.streams[0].codecpar);
    avcodec_open2(c, codec, nullptr);
    AVFrame* f = av_frame_alloc();
    QSize size;
    *decoded = 0;
    auto take = [&] {
        while (avcodec_receive_frame(c, f) == 0) {
            size = QSize(f->width, f->height);
            ++*decoded;
        }
    };
    std::lock_guard<std::mutex> guard(sink.lock);
    for (AVPacket* p : sink.packets) {
        if (p->stream_index != 0)
            continue;
        avcodec_send_packet(c, p);
        take();
    }
    avcodec_send_packet(c, nullptr);
    take();
    av_frame_free(&f);
    avcodec_free_context(&c);
    return size;
}

} // namespace

TEST(Rendition, OutputSizeAndRate)
{
    struct Case {
        int sw, sh, sfps, maxHeight, maxFps;
        bool vertical;
        int w, h, fps;
        bool decimate;
    } const cases[] = {
        {2560, 1440, 60, 720, 60, false, 1280, 720, 60, false},
        {2560, 1440, 60, 2160, 60, false, 2560, 1440, 60, false},
        {1280, 720, 30, 1080, 60, false, 1280, 720, 30, false},
        {1080, 1920, 60, 1080, 60, true, 1080, 1920, 60, false},
        {1280, 600, 30, 1080, 30, true, 360, 640, 30, false},
        {1080, 1920, 30, 720, 30, true, 1080, 1920, 30, false},
        {1280, 720, 60, 480, 30, false, 852, 480, 30, true},
        {1280, 720, 30, 720, 10, false, 1280, 720, 24, true},
        {640, 300, 30, 1080, 30, false, 640, 360, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << "@" << c.sfps << " max " << c.maxHeight
                                          << " vertical " << c.vertical);
        auto r = opened(c.sw, c.sh, c.sfps, c.maxHeight, c.maxFps, 1500, c.vertical);
        EXPECT_EQ(r->width, c.w);
        EXPECT_EQ(r->height, c.h);
        EXPECT_EQ(r->fps, c.fps);
        EXPECT_EQ(r->decimate, c.decimate);
        EXPECT_EQ(r->description(), QStringLiteral("%1x%2@%3 libx264 1500k").arg(c.w).arg(c.h).arg(c.fps));
    }
}

TEST(Rendition, LayoutAndOpenLogLine)
{
    LogCapture log;
    auto r = opened(1280, 720, 30, 480, 30, 1000);
    EXPECT_EQ(log.count(QStringLiteral(
                  "rendition: 852x480@30 libx264 1000 kbps CBR + AAC 128 kbps (source 1280x720@30)")),
              1)
        << log.lines().join('\n').toStdString();
    const DasminEncodedLayout& l = r->layout;
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.fps, 30);
    EXPECT_TRUE(l.streams[0].isVideo);
    EXPECT_FALSE(l.streams[1].isVideo);
    EXPECT_EQ(l.streams[0].timeBase.num, 1);
    EXPECT_EQ(l.streams[0].timeBase.den, 1000);
    EXPECT_EQ(l.streams[1].timeBase.den, 48000);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(l.streams[i].disposition, 1);
        EXPECT_EQ(l.streams[i].title, nullptr);
    }
    EXPECT_EQ(l.streams[0].codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(l.streams[0].codecpar->width, 852);
    EXPECT_GT(l.streams[0].codecpar->extradata_size, 0);  // the global header
    EXPECT_EQ(l.streams[1].codecpar->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(l.streams[1].codecpar->sample_rate, 48000);
    EXPECT_EQ(l.streams[1].codecpar->ch_layout.nb_channels, 2);
}

TEST(Rendition, EncoderLadder)
{
    // This machine's FFmpeg knows the NVIDIA encoder but has no GPU for it.
    ASSERT_NE(avcodec_find_encoder_by_name("h264_nvenc"), nullptr);
    ASSERT_EQ(avcodec_find_encoder_by_name("h264_amf"), nullptr);
    struct Case {
        std::vector<QByteArray> names;
        bool ok;
        QString encoder;   // or the start of the error text
    } const cases[] = {
        {Rendition::defaultEncoderNames(), true, QStringLiteral("libx264")},
        {{"h264_nope", "h264_amf"}, false, QStringLiteral("No usable H.264 encoder found.")},
        {{"h264_nvenc"}, false, QStringLiteral("Video encoder failed: h264_nvenc (")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder.toStdString());
        LogCapture log;
        Rendition r;
        r.encoderNames = c.names;
        QString error;
        ASSERT_EQ(r.open(1280, 720, 30, &error), c.ok) << error.toStdString();
        if (c.ok) {
            EXPECT_EQ(r.encoderName, c.encoder);
        } else {
            EXPECT_TRUE(error.startsWith(c.encoder)) << error.toStdString();
            if (c.encoder.endsWith('('))
                EXPECT_TRUE(error.endsWith(')')) << error.toStdString();
        }
        const bool triesNvenc = std::count(c.names.begin(), c.names.end(), QByteArray("h264_nvenc")) > 0;
        EXPECT_EQ(log.countWith(QStringLiteral("encoder h264_nvenc failed: ")), triesNvenc ? 1 : 0);
        EXPECT_EQ(log.countWith(QStringLiteral("h264_amf")), 0);
    }
}

TEST(Rendition, RefusedAudioEncoderFailsTheOpen)
{
    Rendition r;
    r.encoderNames = {QByteArrayLiteral("libx264")};
    RenditionInspector(r).failAudioOpen();
    QString error;
    EXPECT_FALSE(r.open(1280, 720, 30, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Audio encoder failed: "))) << error.toStdString();
    EXPECT_GT(error.size(), QStringLiteral("Audio encoder failed: ").size());
    EXPECT_FALSE(RenditionInspector(r).threadRunning());
}

TEST(Rendition, TapBoundsAndForeignFormats)
{
    auto r = opened(640, 360, 30, 360, 30);
    RenditionInspector in(*r);
    // No thread runs: everything stays waiting.
    for (int i = 0; i < 4; ++i)
        pushFrame(*r, 640, 360, i * 33);
    EXPECT_EQ(r->tapVideoDropped, 1);
    EXPECT_EQ(in.waitingItems(), 3u);
    for (int i = 0; i < 1001; ++i)
        pushAudio(*r, i * 480, 480);
    EXPECT_EQ(r->tapAudioDropped, 1);
    EXPECT_EQ(in.waitingItems(), 1003u);
    // A frame of an HDR pipeline and empty blocks are not taken at all.
    AVFrame* p010 = solidFrame(640, 360, 500, 0, 0, AV_PIX_FMT_P010LE);
    r->videoFrame(p010);
    av_frame_free(&p010);
    pushAudio(*r, 0, 0);
    EXPECT_EQ(in.waitingItems(), 1003u);
    EXPECT_EQ(r->tapVideoDropped, 1);
    EXPECT_EQ(r->tapAudioDropped, 1);
}

TEST(Rendition, FitsTheSourceCentredWithBlackBars)
{
    struct Case {
        int sw, sh, w, h;     // source, output (maxHeight = h)
        int fitW, fitH;
    } const cases[] = {
        {1366, 768, 1280, 720, 1280, 720},
        {1920, 1200, 1920, 1080, 1728, 1080},
        {1280, 720, 1280, 720, 1280, 720},   // same size: copied
        {1280, 1024, 1280, 720, 900, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh);
        auto r = opened(c.sw, c.sh, 30, c.h, 30);
        ASSERT_EQ(r->width, c.w);
        Encodes encodes;
        encodes.attach(*r);
        RecordingSink sink;
        RenditionInspector(*r).addSink(&sink);
        r->startThread();
        // Enough pictures for the encoder to give some back.
        for (int i = 0; sink.count(0) < 3; ++i) {
            ASSERT_LT(i, 100);
            pushFrame(*r, c.sw, c.sh, i * 33);
            ASSERT_TRUE(waitFor([&] { return encodes.pictureCount() == size_t(i + 1); }, 10000));
        }
        r->stop();
        std::lock_guard<std::mutex> guard(encodes.lock);
        const AVFrame* f = encodes.pictures.front();
        ASSERT_EQ(f->width, c.w);
        ASSERT_EQ(f->height, c.h);
        const int ox = ((c.w - c.fitW) / 2) & ~1;
        const int oy = ((c.h - c.fitH) / 2) & ~1;
        auto y = [&](int x, int row) { return int(f->data[0][row * f->linesize[0] + x]); };
        auto u = [&](int x, int row) { return int(f->data[1][(row / 2) * f->linesize[1] + (x & ~1)]); };
        auto v = [&](int x, int row) { return int(f->data[1][(row / 2) * f->linesize[1] + (x & ~1) + 1]); };
        // The picture fills its rectangle to the edges...
        for (int row : {oy, oy + c.fitH / 2, oy + c.fitH - 1})
            for (int x : {ox, ox + c.fitW / 2, ox + c.fitW - 1}) {
                EXPECT_NEAR(y(x, row), 200, 2) << x << "," << row;
                EXPECT_NEAR(u(x, row), 60, 2) << x << "," << row;
            }
        // ...and everything outside it is black.
        if (ox > 0)
            for (int row : {0, c.h / 2, c.h - 1})
                for (int x : {0, ox - 1, ox + c.fitW, c.w - 1}) {
                    EXPECT_EQ(y(x, row), 16) << x << "," << row;
                    EXPECT_EQ(u(x, row), 128) << x << "," << row;
                    EXPECT_EQ(v(x, row), 128) << x << "," << row;
                }
        int decoded = 0;
        EXPECT_EQ(decodedSize(*r, sink, &decoded), QSize(c.w, c.h));
        EXPECT_GT(decoded, 0);
    }
}

TEST(Rendition, DecimationAndRisingTimes)
{
    struct Case {
        const char* name;
        int sourceFps, maxFps;
        std::vector<qint64> times;
        std::vector<qint64> encoded;
        qint64 decimated;
    } const cases[] = {
        {"30 of 60", 60, 30, {0, 17, 33, 50, 67, 83, 100, 117}, {0, 33, 67, 100}, 4},
        {"60 of 30", 30, 60, {0, 33, 67, 100}, {0, 33, 67, 100}, 0},
        // The source fell behind: the next frame is used and the plan
        // starts again from it.
        {"late source", 60, 30, {0, 17, 200, 217, 233}, {0, 200, 233}, 2},
        {"equal and falling", 30, 30, {100, 100, 90, 50, 200}, {100, 101, 102, 103, 200}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = opened(640, 360, c.sourceFps, 360, c.maxFps);
        Encodes encodes;
        encodes.attach(*r);
        r->startThread();
        for (qint64 t : c.times) {
            const qint64 before = r->framesEncoded + r->decimatedFrames;
            pushFrame(*r, 640, 360, t);
            ASSERT_TRUE(waitFor([&] { return r->framesEncoded + r->decimatedFrames == before + 1; }, 10000));
        }
        r->stop();
        std::vector<qint64> got;
        for (AVFrame* f : encodes.pictures)
            got.push_back(f->pts);
        EXPECT_EQ(got, c.encoded);
        EXPECT_EQ(r->decimatedFrames, c.decimated);
        EXPECT_EQ(r->framesEncoded, qint64(c.encoded.size()));
    }
}

TEST(Rendition, AudioTimeline)
{
    // The first block is 1500 samples of 1.0 at position 0; the second one a
    // ramp (its sample k is 2 + k) at the position given. Expected: the
    // first sample of the second AAC frame and that frame's time.
    struct Case {
        const char* name;
        qint64 secondAt;
        qint64 secondFrameTime;
        float secondFrameSample0;
        float secondFrameSample476;
    } const cases[] = {
        {"on time", 1500, 1024, 1.0f, 2.0f},
        // 10 ms late: 480 samples of silence between the two blocks.
        {"10 ms late", 1980, 1024, 1.0f, 0.0f},
        // 3 s late: the 476 samples left over are dropped and the timeline
        // jumps to the block.
        {"3 s late", 1500 + 144000, 1500 + 144000, 2.0f, 478.0f},
        // 100 samples overlap: they are skipped.
        {"overlap", 1400, 1024, 1.0f, 102.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = opened(640, 360, 30, 360, 30);
        Encodes encodes;
        encodes.attach(*r);
        RecordingSink sink;
        RenditionInspector(*r).addSink(&sink);
        r->startThread();
        pushAudio(*r, 0, 1500, 1.0f);
        pushAudio(*r, c.secondAt, 4096, 2.0f, 1.0f);
        // With no picture at all, the sound is still encoded.
        ASSERT_TRUE(waitFor([&] { return sink.count(1) > 0 && encodes.audioCount() >= 3; }, 5000));
        r->stop();
        std::lock_guard<std::mutex> guard(encodes.lock);
        EXPECT_EQ(encodes.audio[0].first, 0);
        const auto& second = encodes.audio[1];
        EXPECT_EQ(second.first, c.secondFrameTime);
        EXPECT_FLOAT_EQ(second.second[0], c.secondFrameSample0);
        EXPECT_FLOAT_EQ(second.second[476], c.secondFrameSample476);
        for (size_t i = 1; i < encodes.audio.size(); ++i)
            EXPECT_EQ(encodes.audio[i].first, encodes.audio[i - 1].first + 1024 +
                                                  (i == 1 ? c.secondFrameTime - 1024 : 0));
        // The AAC packets carry the frames' times, one frame apart.
        std::lock_guard<std::mutex> packets(sink.lock);
        std::vector<qint64> times;
        for (AVPacket* p : sink.packets)
            if (p->stream_index == 1)
                times.push_back(p->pts);
        ASSERT_GE(times.size(), 2u);
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_GT(times[i], times[i - 1]);
        EXPECT_EQ(times.back() - times[times.size() - 2], 1024);
    }
}

TEST(Rendition, AudioWithoutPicturesIsEncodedPromptly)
{
    auto r = opened(640, 360, 30, 360, 30);
    RecordingSink sink;
    RenditionInspector(*r).addSink(&sink);
    r->startThread();
    // Sound only, never a picture to wake the thread.
    pushAudio(*r, 0, 4096, 0.1f);
    ASSERT_TRUE(waitFor([&] { return sink.count(1) > 0; }, 2000));
    const int first = sink.count(1);
    pushAudio(*r, 4096, 4096, 0.1f);
    ASSERT_TRUE(waitFor([&] { return sink.count(1) > first; }, 2000));
    EXPECT_EQ(sink.count(0), 0);
    r->stop();
}

TEST(Rendition, EncoderErrorWhileRunning)
{
    struct Case {
        const char* name;
        bool video;
        const char* warning;
    } const cases[] = {
        {"video", true, "video encode failed: "},
        {"audio", false, "audio encode failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto r = opened(640, 360, 30, 360, 30);
        RecordingSink sink;
        RenditionInspector(*r).addSink(&sink);
        std::atomic<int> failures {0};
        r->onFailed = [&](Rendition* failed) {
            EXPECT_EQ(failed, r.get());
            ++failures;
        };
        r->startThread();
        for (int i = 0; i < 3; ++i) {
            pushFrame(*r, 640, 360, i * 33);
            ASSERT_TRUE(waitFor([&] { return r->framesEncoded == i + 1; }, 10000));
        }
        RenditionInspector(*r).failNextEncode();
        if (c.video)
            pushFrame(*r, 640, 360, 100);
        else
            pushAudio(*r, 0, 2048);
        ASSERT_TRUE(waitFor([&] { return r->encoderFailed.load(); }, 5000));
        const size_t packetsAtFailure = sink.size();
        for (int i = 0; i < 10; ++i) {
            pushFrame(*r, 640, 360, 200 + i * 33);
            pushAudio(*r, 4096 + i * 1600, 1600);
            ASSERT_TRUE(waitFor([&] { return RenditionInspector(*r).waitingItems() == 0; }, 5000));
        }
        r->stop();
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(r->framesEncoded, 3);
        EXPECT_EQ(sink.packets.size(), packetsAtFailure);
        EXPECT_EQ(log.countWith(QString::fromLatin1(c.warning)), 1) << log.lines().join('\n').toStdString();
    }
}

TEST(Rendition, StopWithAFullQueueWritesTheSummaryOnce)
{
    LogCapture log;
    auto r = opened(640, 360, 30, 360, 30);
    RecordingSink sink;
    RenditionInspector(*r).addSink(&sink);
    r->startThread();
    for (int i = 0; i < 3; ++i) {
        pushFrame(*r, 640, 360, i * 33);
        ASSERT_TRUE(waitFor([&] { return r->framesEncoded == i + 1; }, 10000));
    }
    for (int i = 0; i < 50; ++i)
        pushAudio(*r, i * 480, 480);
    for (int i = 0; i < 3; ++i)
        pushFrame(*r, 640, 360, 100 + i * 33);
    r->stop();
    const int packets = int(sink.packets.size());
    // x264 holds frames back for its look-ahead: none of them is flushed.
    EXPECT_LT(sink.count(0), int(r->framesEncoded));
    r->stop();
    r.reset();
    EXPECT_EQ(int(sink.packets.size()), packets);
    const QStringList summary = log.linesWith(QStringLiteral("rendition 640x360@30 libx264 1500k finished: frames="));
    ASSERT_EQ(summary.size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(summary[0].contains(QStringLiteral(" tap_video_dropped=")));
    EXPECT_TRUE(summary[0].contains(QStringLiteral(" max_fanout_us=")));
}

TEST(Rendition, DetachedReportsTheRendition)
{
    Rendition r;
    Rendition* seen = nullptr;
    r.detached();  // no callback: nothing happens
    r.onDetached = [&](Rendition* x) { seen = x; };
    r.detached();
    EXPECT_EQ(seen, &r);
}

TEST(Rendition, EncoderThreadIsNamed)
{
    auto names = [] {
        QStringList out;
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
            if (comm.open(QIODevice::ReadOnly))
                out << QString::fromUtf8(comm.readAll()).trimmed();
        }
        return out;
    };
    auto r = opened(640, 360, 30, 360, 30);
    const QRegularExpression encoderThread(QStringLiteral("^live-enc \\d+$"));
    const qsizetype before = names().filter(encoderThread).size();
    r->startThread();
    // The thread names itself as it begins.
    EXPECT_TRUE(waitFor([&] { return names().filter(encoderThread).size() == before + 1; }, 5000))
        << names().join(' ').toStdString();
    r->stop();
    // Joined, the thread is gone; its entry under /proc can outlive the join
    // by a moment (the kernel wakes the joiner before it releases the task).
    EXPECT_TRUE(waitFor([&] { return names().filter(encoderThread).size() == before; }, 5000))
        << names().join(' ').toStdString();
}
