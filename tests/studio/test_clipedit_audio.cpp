// Audio lanes and waveform analysis: lane naming on files the ffmpeg
// program makes, peak levels of known signals, key frames against ffprobe,
// and the folding of synthetic frames into bins.
#include "clipedit_test_util.h"

#include "studio/clipedit.h"
#include "studio/clipedit_detail.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

using namespace cliptest;

namespace {

class Audio : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString file(QString const& name) { return s_dir->filePath(name); }

    // A WAV of `seconds` from an aevalsrc expression ("a|b" for stereo).
    static QString wav(QString const& name, QString const& expression, QString const& codec, int seconds = 1)
    {
        QString const path = file(name);
        bool const ok = ffmpeg({"-f", "lavfi", "-i",
                                QStringLiteral("aevalsrc=%1:s=48000:d=%2").arg(expression).arg(seconds), "-c:a",
                                codec, path},
                               path);
        return ok ? path : QString();
    }

    // A Matroska file with `titles.size()` sound tracks (empty: untitled).
    static QString tracks(QString const& name, QStringList const& titles)
    {
        QString const path = file(name);
        QStringList args;
        for (int i = 0; i < titles.size(); ++i)
            args << "-f" << "lavfi" << "-i" << "sine=d=1";
        for (int i = 0; i < titles.size(); ++i)
            args << "-map" << QString::number(i);
        for (int i = 0; i < titles.size(); ++i) {
            if (!titles[i].isEmpty())
                args << QStringLiteral("-metadata:s:a:%1").arg(i) << "title=" + titles[i];
        }
        args << "-c:a" << "pcm_s16le" << path;
        return ffmpeg(args, path) ? path : QString();
    }

    static QTemporaryDir* s_dir;
};

QTemporaryDir* Audio::s_dir = nullptr;

int maxOf(QByteArray const& peaks)
{
    int m = 0;
    for (char b : peaks)
        m = std::max(m, int(uchar(b)));
    return m;
}

int minOf(QByteArray const& peaks)
{
    int m = 255;
    for (char b : peaks)
        m = std::min(m, int(uchar(b)));
    return m;
}

// The errors FFmpeg logs while it is installed (the decoders' complaints).
class DecoderErrors {
public:
    DecoderErrors()
    {
        s_count = 0;
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(&DecoderErrors::log);
    }
    ~DecoderErrors()
    {
        av_log_set_callback(av_log_default_callback);
        av_log_set_level(AV_LOG_QUIET);
    }
    int count() const { return s_count.load(); }

private:
    static void log(void*, int level, char const*, va_list)
    {
        if (level <= AV_LOG_ERROR)
            s_count.fetch_add(1);
    }
    static inline std::atomic<int> s_count{0};
};

} // namespace

TEST_F(Audio, NamesTheLanes)
{
    struct Case {
        QStringList titles;
        QStringList names;
        QList<int> indexes;
    };
    std::vector<Case> const cases{
        {{"game + mic", "Game", "Mic"}, {"game + mic", "Game"}, {0, 1}},  // not the mixed layout
        {{"", "", "", ""}, {"Audio 1", "Audio 2"}, {0, 1}},
        {{""}, {"Audio"}, {0}},
        {{"Game", ""}, {"Game", "Audio 2"}, {0, 1}},
    };
    int n = 0;
    for (Case const& c : cases) {
        QString const path = tracks(QStringLiteral("tracks-%1.mkv").arg(n++), c.titles);
        ASSERT_FALSE(path.isEmpty());
        bool mix = true;
        QList<clipedit::Lane> const lanes = clipedit::audioLanes(path, &mix);
        EXPECT_FALSE(mix) << c.titles.join(',').toStdString();
        QStringList names;
        QList<int> indexes;
        for (clipedit::Lane const& lane : lanes) {
            names << lane.name;
            indexes << lane.audioIndex;
            EXPECT_TRUE(lane.peaks.isEmpty());
            EXPECT_EQ(lane.channels, 0);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(indexes, c.indexes);
        // The analysis lists the same lanes.
        clipedit::Waves const w = clipedit::analyze(path, 10);
        ASSERT_TRUE(w.ok) << w.error.toStdString();
        ASSERT_EQ(w.lanes.size(), lanes.size());
        for (int i = 0; i < lanes.size(); ++i)
            EXPECT_EQ(w.lanes[i].name, lanes[i].name);
        EXPECT_TRUE(w.keyframes.isEmpty());
    }

    bool untouched = true;
    EXPECT_TRUE(clipedit::audioLanes(file("missing.mkv"), &untouched).isEmpty());
    EXPECT_TRUE(untouched);
}

// The mix track of a recording is neither a lane nor decoded: its payload
// here is noise that its decoder would complain about.
TEST_F(Audio, LeavesTheMixTrackAlone)
{
    QString const clip = file("three.mp4");
    ASSERT_TRUE(makeClip(clip, 2, {"Game + Mic", "Game", "Mic"}));
    QString const mixed = file("mixed-noise.mp4");
    QString const plain = file("plain-noise.mp4");
    ASSERT_TRUE(rewrite(clip, mixed, 0, 0));
    ASSERT_TRUE(rewrite(clip, plain, 0, 0, {"Noise", "Game", "Mic"}));

    // Opening a file already tries its first packets; only what comes on
    // top of that counts.
    auto const openingErrors = [](QString const& path) {
        DecoderErrors errors;
        clipedit::audioLanes(path);
        return errors.count();
    };
    {
        int const opening = openingErrors(mixed);
        DecoderErrors errors;
        clipedit::Waves const w = clipedit::analyze(mixed, 10);
        ASSERT_TRUE(w.ok) << w.error.toStdString();
        EXPECT_TRUE(w.mixTrack);
        ASSERT_EQ(w.lanes.size(), 2);
        EXPECT_EQ(w.lanes[0].name, "Game");
        EXPECT_EQ(w.lanes[0].audioIndex, 1);
        EXPECT_EQ(w.lanes[1].name, "Mic");
        EXPECT_EQ(w.lanes[1].audioIndex, 2);
        EXPECT_EQ(errors.count(), opening);
    }
    {
        // The same noise as the first lane is decoded, and heard of.
        int const opening = openingErrors(plain);
        DecoderErrors errors;
        clipedit::Waves const w = clipedit::analyze(plain, 10);
        ASSERT_TRUE(w.ok) << w.error.toStdString();
        EXPECT_FALSE(w.mixTrack);
        ASSERT_EQ(w.lanes.size(), 2);
        EXPECT_EQ(w.lanes[0].name, "Noise");
        EXPECT_GT(errors.count(), opening + 10);
    }
}

TEST_F(Audio, PeaksFollowTheSignal)
{
    struct Case {
        QString name;
        QString expression;
        QString codec;
        int channels;
        int peak;      // every bin of `peaks`
        int left;      // the highest of `peaksL` (-1: none)
        int right;     // the highest of `peaksR`
    };
    std::vector<Case> const cases{
        {"full.wav", "-1", "pcm_s16le", 1, 255, -1, -1},
        {"half.wav", "0.5", "pcm_s16le", 1, 128, -1, -1},
        {"u8.wav", "0.5*sin(2*PI*1000*t)", "pcm_u8", 1, 128, -1, -1},
        {"f32.wav", "0.25", "pcm_f32le", 1, 64, -1, -1},
        {"left.wav", "0.5*sin(2*PI*1000*t)|0", "pcm_s16le", 2, 128, 128, 0},
        {"right.wav", "0|-1", "pcm_s32le", 2, 255, 0, 255},
    };
    for (Case const& c : cases) {
        QString const path = wav(c.name, c.expression, c.codec);
        ASSERT_FALSE(path.isEmpty()) << c.name.toStdString();
        clipedit::Waves const w = clipedit::analyze(path, 10);
        ASSERT_TRUE(w.ok) << w.error.toStdString();
        EXPECT_EQ(w.durationMs, 1000) << c.name.toStdString();
        ASSERT_EQ(w.lanes.size(), 1);
        clipedit::Lane const& lane = w.lanes[0];
        EXPECT_EQ(lane.name, "Audio");
        EXPECT_EQ(lane.channels, c.channels) << c.name.toStdString();
        ASSERT_EQ(lane.peaks.size(), 100) << c.name.toStdString();
        // A 1 kHz tone reaches its peak within every 10 ms bin.
        EXPECT_NEAR(minOf(lane.peaks), c.peak, 1) << c.name.toStdString();
        EXPECT_NEAR(maxOf(lane.peaks), c.peak, 1) << c.name.toStdString();
        if (c.left < 0) {
            EXPECT_TRUE(lane.peaksL.isEmpty()) << c.name.toStdString();
            EXPECT_TRUE(lane.peaksR.isEmpty()) << c.name.toStdString();
        } else {
            ASSERT_EQ(lane.peaksL.size(), 100);
            ASSERT_EQ(lane.peaksR.size(), 100);
            EXPECT_NEAR(maxOf(lane.peaksL), c.left, 1) << c.name.toStdString();
            EXPECT_NEAR(maxOf(lane.peaksR), c.right, 1) << c.name.toStdString();
        }
    }
}

TEST_F(Audio, FindsTheKeyFramesOfTheVideo)
{
    QString const clip = file("keyed.mp4");
    ASSERT_TRUE(makeClip(clip, 9, {"Game"}));
    clipedit::Waves const w = clipedit::analyze(clip, 10);
    ASSERT_TRUE(w.ok) << w.error.toStdString();
    QList<qint64> keys;
    for (QJsonValue const& p : packets(clip, "v:0")) {
        QJsonObject const packet = p.toObject();
        if (packet["flags"].toString().startsWith('K'))
            keys << qint64(std::llround(packet["pts_time"].toString().toDouble() * 1000));
    }
    EXPECT_EQ(keys, (QList<qint64>{0, 2000, 4000, 6000, 8000}));
    EXPECT_EQ(w.keyframes, keys);
    EXPECT_NEAR(double(w.durationMs), 9000.0, 30.0);
    ASSERT_EQ(w.lanes.size(), 1);
    // The sound may run a little past the container's length.
    EXPECT_GE(w.lanes[0].peaks.size(), (w.durationMs + 9) / 10);
    EXPECT_LE(w.lanes[0].peaks.size(), (w.durationMs + 9) / 10 + 5);
}

TEST_F(Audio, ReportsWhatItCannotRead)
{
    clipedit::Waves const w = clipedit::analyze(file("nothing.mp4"), 0);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.binMs, 1);
    EXPECT_TRUE(w.error.startsWith("Could not read ")) << w.error.toStdString();
    EXPECT_TRUE(w.lanes.isEmpty());
}

TEST_F(Audio, StopsWhenCancelledKeepingWhatItHas)
{
    std::atomic<bool> cancel{true};
    QString const path = wav("long.wav", "0.5", "pcm_s16le", 20);
    ASSERT_FALSE(path.isEmpty());
    clipedit::Waves w = clipedit::analyze(path, 10, &cancel);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "Cancelled.");
    ASSERT_EQ(w.lanes.size(), 1);
    EXPECT_EQ(w.lanes[0].name, "Audio");

    // Raised on the way: the file comes through a pipe, and the flag goes
    // up once its first 10 s were taken (the stream information alone reads
    // 5 s of it; the pipe and the reader buffer less than a second). What
    // was read before stays.
    QFile source(path);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray const bytes = source.readAll();
    QString const fifo = file("long.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    cancel = false;
    std::thread writer([&] {
        int const fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        if (fd < 0)
            return;
        auto const send = [fd](char const* data, qsizetype size) {
            while (size > 0) {
                ssize_t const n = ::write(fd, data, size_t(size));
                if (n <= 0)
                    return;
                data += n;
                size -= n;
            }
        };
        qsizetype const firstPart = 44 + 10 * 96000;
        send(bytes.constData(), firstPart);
        cancel = true;
        send(bytes.constData() + firstPart, bytes.size() - firstPart);
        ::close(fd);
    });
    w = clipedit::analyze(fifo, 10, &cancel);
    writer.join();
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "Cancelled.");
    ASSERT_EQ(w.lanes.size(), 1);
    EXPECT_GE(w.lanes[0].peaks.size(), 300);
    EXPECT_LT(w.lanes[0].peaks.size(), 1500);
    EXPECT_EQ(maxOf(w.lanes[0].peaks), 128);
}

namespace {

// A synthetic frame; `value(s, c)` gives sample s of channel c in the
// format's own units.
AVFrame* synthetic(AVSampleFormat format, int channels, int samples, int64_t pts,
                   std::function<double(int, int)> const& value)
{
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->nb_samples = samples;
    f->sample_rate = 48000;
    av_channel_layout_default(&f->ch_layout, channels);
    f->pts = pts;
    f->best_effort_timestamp = pts;
    if (av_frame_get_buffer(f, 0) < 0)
        return f;
    bool const planar = av_sample_fmt_is_planar(format);
    for (int s = 0; s < samples; ++s) {
        for (int c = 0; c < channels; ++c) {
            uint8_t* plane = planar ? f->extended_data[c] : f->extended_data[0];
            int const i = planar ? s : s * channels + c;
            double const v = value(s, c);
            switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_U8: plane[i] = uint8_t(v); break;
            case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(plane)[i] = int16_t(v); break;
            case AV_SAMPLE_FMT_S32: reinterpret_cast<int32_t*>(plane)[i] = int32_t(v); break;
            case AV_SAMPLE_FMT_S64: reinterpret_cast<int64_t*>(plane)[i] = int64_t(v); break;
            case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(plane)[i] = float(v); break;
            case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(plane)[i] = v; break;
            default: break;
            }
        }
    }
    return f;
}

} // namespace

// A frame of 1024 samples at 15 ms: its chunks of 480 samples follow the
// frame's start, not the bin boundaries.
TEST(AudioFolding, ChunksFollowTheFrame)
{
    AVFrame* f = synthetic(AV_SAMPLE_FMT_FLT, 1, 1024, 15 * 48, [](int s, int) {
        return s < 480 ? 0.2 : s < 960 ? -0.5 : 0.8;
    });
    clipedit::Lane lane;
    clipedit::detail::accumulate(f, AVRational{1, 48000}, 10, lane);
    av_frame_free(&f);
    EXPECT_EQ(lane.channels, 1);
    ASSERT_EQ(lane.peaks.size(), 4);
    EXPECT_EQ(uchar(lane.peaks[0]), 0);
    EXPECT_EQ(uchar(lane.peaks[1]), 51);
    EXPECT_EQ(uchar(lane.peaks[2]), 128);
    EXPECT_EQ(uchar(lane.peaks[3]), 204);
    EXPECT_TRUE(lane.peaksL.isEmpty());
}

TEST(AudioFolding, ReadsEverySampleFormatByItsFullScale)
{
    struct Case {
        AVSampleFormat format;
        double full;  // the most negative sample
        double half;
    };
    std::vector<Case> const cases{
        {AV_SAMPLE_FMT_U8, 0, 64},
        {AV_SAMPLE_FMT_U8P, 0, 192},
        {AV_SAMPLE_FMT_S16, -32768, 16384},
        {AV_SAMPLE_FMT_S16P, -32768, -16384},
        {AV_SAMPLE_FMT_S32, double(std::numeric_limits<int32_t>::min()), 1073741824.0},
        {AV_SAMPLE_FMT_S32P, double(std::numeric_limits<int32_t>::min()), -1073741824.0},
        {AV_SAMPLE_FMT_S64, double(std::numeric_limits<int64_t>::min()), 4611686018427387904.0},
        {AV_SAMPLE_FMT_S64P, double(std::numeric_limits<int64_t>::min()), -4611686018427387904.0},
        {AV_SAMPLE_FMT_FLT, -1.0, 0.5},
        {AV_SAMPLE_FMT_FLTP, -1.0, 0.5},
        {AV_SAMPLE_FMT_DBL, -1.0, -0.5},
        {AV_SAMPLE_FMT_DBLP, -1.0, 0.5},
    };
    for (Case const& c : cases) {
        // Channel 0 at full scale, channel 1 at half, channel 2 silent but
        // in the overall peak of a later frame.
        AVFrame* f = synthetic(c.format, 3, 480, 0, [&](int, int ch) {
            bool const unsignedBytes = av_get_packed_sample_fmt(c.format) == AV_SAMPLE_FMT_U8;
            return ch == 0 ? c.full : ch == 1 ? c.half : (unsignedBytes ? 128.0 : 0.0);
        });
        clipedit::Lane lane;
        clipedit::detail::accumulate(f, AVRational{1, 48000}, 10, lane);
        av_frame_free(&f);
        char const* name = av_get_sample_fmt_name(c.format);
        EXPECT_EQ(lane.channels, 3) << name;
        ASSERT_EQ(lane.peaks.size(), 1) << name;
        EXPECT_EQ(uchar(lane.peaks[0]), 255) << name;
        ASSERT_EQ(lane.peaksL.size(), 1) << name;
        EXPECT_EQ(uchar(lane.peaksL[0]), 255) << name;
        ASSERT_EQ(lane.peaksR.size(), 1) << name;
        EXPECT_EQ(uchar(lane.peaksR[0]), 128) << name;
    }
}

TEST(AudioFolding, IgnoresFramesItCannotPlace)
{
    clipedit::Lane lane;
    AVFrame* f = synthetic(AV_SAMPLE_FMT_FLT, 1, 480, -480, [](int, int) { return 1.0; });
    clipedit::detail::accumulate(f, AVRational{1, 48000}, 10, lane);  // before the start
    f->pts = f->best_effort_timestamp = AV_NOPTS_VALUE;
    clipedit::detail::accumulate(f, AVRational{1, 48000}, 10, lane);  // no time
    av_frame_free(&f);
    EXPECT_TRUE(lane.peaks.isEmpty());
    EXPECT_EQ(lane.channels, 0);

    // Bins from 1,000,000 on are not stored; the ones before still are.
    f = synthetic(AV_SAMPLE_FMT_FLT, 1, 960, (int64_t(clipedit::detail::kMaxBins) - 1) * 480, [](int, int) {
        return 1.0;
    });
    clipedit::detail::accumulate(f, AVRational{1, 48000}, 10, lane);
    av_frame_free(&f);
    EXPECT_EQ(lane.peaks.size(), clipedit::detail::kMaxBins);
    EXPECT_EQ(uchar(lane.peaks.back()), 255);
}
