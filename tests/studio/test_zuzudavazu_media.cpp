// What the studio engine tells of a media file, on files the ffmpeg program
// makes, the input policy against a playlist posing as a clip, and the
// preview mix's level meter on WAV files written here.
#include "clipedit_test_util.h"

#include "gallery/galleryfile.h"
#include "gallery/gallerymodel.h"
#include "log_capture.h"
#include "studio/clipedit.h"
#include "studio/zuzudavazu.h"
#include "studio/zuzudavazu_inspector.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

class StudioMedia : public testing::Test {
protected:
    void SetUp() override
    {
        model = std::make_unique<GalleryModel>([] { return QList<QString>(); });
        engine = qobject_cast<ZuzuDavazu*>(model->studio());
        ASSERT_NE(engine, nullptr);
    }
    QString path(char const* name) const { return dir.filePath(QLatin1String(name)); }
    QString make(char const* name, QStringList const& args)
    {
        QString const out = path(name);
        EXPECT_TRUE(cliptest::ffmpeg(args + QStringList {out}, out)) << name;
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<GalleryModel> model;
    ZuzuDavazu* engine = nullptr;
};

TEST_F(StudioMedia, PicturesByPathAndByUrl)
{
    QString const png = make("still.png", {"-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1"});
    QVariantMap const byPath = engine->mediaInfo(png);
    EXPECT_EQ(engine->mediaInfo(QUrl::fromLocalFile(png).toString()), byPath);
    EXPECT_TRUE(byPath.value("ok").toBool());
    EXPECT_TRUE(byPath.value("isImage").toBool());
    EXPECT_TRUE(byPath.value("hasVideo").toBool());
    EXPECT_FALSE(byPath.value("hasAudio").toBool());
    EXPECT_EQ(byPath.value("w").toInt(), 64);
    EXPECT_EQ(byPath.value("h").toInt(), 48);
    EXPECT_EQ(byPath.value("ms").toLongLong(), 0);
    EXPECT_EQ(byPath.value("name").toString(), "still.png");
    EXPECT_EQ(byPath.value("path").toString(), png);
    EXPECT_EQ(byPath.value("url").toString(), QUrl::fromLocalFile(png).toString());

    // Not a picture inside: "ok" false, still a picture by its name.
    QString const fake = path("broken.jpg");
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    QVariantMap const broken = engine->mediaInfo(fake);
    EXPECT_FALSE(broken.value("ok").toBool());
    EXPECT_TRUE(broken.value("isImage").toBool());
}

TEST_F(StudioMedia, VideoAndSoundFiles)
{
    QString const cover = make("cover.png", {"-f", "lavfi", "-i", "color=blue:s=320x320", "-frames:v", "1"});
    QString const withCover = make("cover.mp4", {"-f", "lavfi", "-i", "testsrc=s=1280x720:r=30:d=1", "-i", cover,
                                                 "-map", "0", "-map", "1", "-c:v:0", "libx264", "-preset", "ultrafast",
                                                 "-c:v:1", "png", "-disposition:v:1", "attached_pic"});
    QVariantMap const video = engine->mediaInfo(withCover);
    EXPECT_TRUE(video.value("ok").toBool());
    EXPECT_FALSE(video.value("isImage").toBool());
    EXPECT_TRUE(video.value("hasVideo").toBool());
    EXPECT_EQ(video.value("w").toInt(), 1280);
    EXPECT_EQ(video.value("h").toInt(), 720);
    EXPECT_EQ(video.value("vcodec").toString(), "H.264");
    EXPECT_FALSE(video.value("pix").toString().isEmpty());
    EXPECT_NEAR(video.value("ms").toDouble(), 1000, 60);
    EXPECT_EQ(video.value("bytes").toDouble(), double(QFileInfo(withCover).size()));
    EXPECT_GT(video.value("kbps").toDouble(), 0);

    QString const m4a = make("sound.m4a", {"-f", "lavfi", "-i", "sine=f=440:d=1", "-ac", "2", "-c:a", "aac"});
    QVariantMap const sound = engine->mediaInfo(m4a);
    EXPECT_TRUE(sound.value("ok").toBool());
    EXPECT_FALSE(sound.value("hasVideo").toBool());
    EXPECT_TRUE(sound.value("hasAudio").toBool());
    EXPECT_EQ(sound.value("w").toInt(), 0);
    EXPECT_EQ(sound.value("h").toInt(), 0);
    EXPECT_EQ(sound.value("acodec").toString(), "AAC");
    EXPECT_EQ(sound.value("channels").toInt(), 2);
    EXPECT_EQ(sound.value("sampleRate").toInt(), 44100);
    EXPECT_EQ(sound.value("audioTracks").toInt(), 1);

    QVariantMap const missing = engine->mediaInfo(path("missing.mp4"));
    EXPECT_EQ(QStringList(missing.keys()), (QStringList {"name", "ok", "path", "url"}));
    EXPECT_FALSE(missing.value("ok").toBool());

    QString const ntsc = make("ntsc.mp4", {"-f", "lavfi", "-i", "testsrc=s=320x240:r=30000/1001:d=1", "-c:v",
                                           "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    EXPECT_DOUBLE_EQ(engine->mediaInfo(ntsc).value("fps").toDouble(), 30000.0 / 1001.0);
    EXPECT_FALSE(engine->mediaInfo(ntsc).value("hdr").toBool());

    QString const pq = make("pq.mp4", {"-f", "lavfi", "-i", "testsrc=s=320x240:d=1", "-c:v", "libx264", "-preset",
                                       "ultrafast", "-color_trc", "smpte2084", "-color_primaries", "bt2020",
                                       "-colorspace", "bt2020nc"});
    EXPECT_TRUE(engine->mediaInfo(pq).value("hdr").toBool());

    QString const text = path("notes.mp4");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("these are notes, not a clip\n");
    f.close();
    QVariantMap const notes = engine->mediaInfo(text);
    EXPECT_FALSE(notes.value("ok").toBool());
    EXPECT_EQ(notes.value("w").toInt(), 0);
}

// A playlist named like a clip would have the demuxer open the clip it lists
// and an address on the network: nothing of it is opened, by any reader.
TEST_F(StudioMedia, APlaylistPosingAsAClipOpensNothing)
{
    QString const clip = make("listed.ts", {"-f", "lavfi", "-i", "testsrc=s=320x240:d=2", "-c:v", "libx264",
                                             "-preset", "ultrafast", "-f", "mpegts"});
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QString const playlist = path("holiday.mp4");
    QFile f(playlist);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n%1\n#EXTINF:2.0,\n"
                           "http://127.0.0.1:%2/segment.ts\n#EXT-X-ENDLIST\n")
                .arg(clip)
                .arg(server.serverPort())
                .toUtf8());
    f.close();
    // The ffmpeg program itself takes it for what it is.
    cliptest::Run const probe = cliptest::run(QStringLiteral("ffprobe"),
        {"-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", playlist});
    EXPECT_EQ(probe.out.trimmed(), "hls") << probe.err.toStdString();

    EXPECT_FALSE(engine->mediaInfo(playlist).value("ok").toBool());
    EXPECT_TRUE(clipedit::frameAt(playlist, 0, 0).isNull());
    gallery::MediaInput thumbs;
    EXPECT_FALSE(thumbs.open(playlist));
    EXPECT_FALSE(server.waitForNewConnection(0)) << "a request reached the network";
}

// WAV bytes: the RIFF header, then the chunks as given.
struct Chunk {
    QByteArray id;
    QByteArray body;
    std::optional<quint32> size; // the size written, when not the body's
};
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray fmt(int channels, int rate, int bits)
{
    return le16(1) + le16(quint16(channels)) + le32(quint32(rate)) + le32(quint32(rate * channels * bits / 8))
        + le16(quint16(channels * bits / 8)) + le16(quint16(bits));
}
// Samples of one channel or two: bin k (of `perBin` frames) peaks at
// (k + 1) × step on the left and twice that on the right.
QByteArray samples(int channels, int bins, int perBin, int step)
{
    QByteArray data;
    for (int k = 0; k < bins; ++k) {
        for (int i = 0; i < perBin; ++i) {
            int const peak = (k + 1) * step;
            int const l = i == perBin / 2 ? peak : peak / 3;
            data += le16(quint16(qint16(i % 2 ? -l : l)));
            if (channels == 2)
                data += le16(quint16(qint16(i == perBin / 2 ? 2 * peak : 0)));
        }
    }
    return data;
}
QByteArray wav(std::vector<Chunk> const& chunks)
{
    QByteArray body = "WAVE";
    for (Chunk const& c : chunks) {
        body += c.id + le32(c.size.value_or(quint32(c.body.size()))) + c.body;
        if (c.body.size() % 2)
            body += '\0';
    }
    return "RIFF" + le32(quint32(body.size())) + body;
}

class StudioMeter : public StudioMedia {
protected:
    QString write(char const* name, QByteArray const& bytes)
    {
        QString const p = path(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    }
    // Loads a file as the current request and waits for its meter.
    bool load(QString const& file, qint64 startMs = 0)
    {
        QSignalSpy ready(engine, &ZuzuDavazu::meterReady);
        engine->loadMeter(file, startMs, 0);
        return ready.wait(10000);
    }
    std::vector<double> at(qlonglong ms, int window)
    {
        QVariantList const v = engine->meterAt(ms, window);
        return {v.value(0).toDouble(), v.value(1).toDouble()};
    }
};

TEST_F(StudioMeter, ChunkLayoutsReadToTheEnd)
{
    QByteArray const data = samples(2, 5, 480, 1000);
    struct Case {
        char const* name;
        std::vector<Chunk> chunks;
        int bins;
    };
    std::vector<Case> const cases {
        {"an odd LIST chunk before fmt",
         {{"LIST", "abc", {}}, {"fmt ", fmt(2, 48000, 16), {}}, {"data", data, {}}},
         5},
        {"data size 0: to the end", {{"fmt ", fmt(2, 48000, 16), {}}, {"data", data, 0u}}, 5},
        {"data size all ones: to the end", {{"fmt ", fmt(2, 48000, 16), {}}, {"data", data, 0xFFFFFFFFu}}, 5},
        {"a last partial bin", {{"fmt ", fmt(2, 48000, 16), {}}, {"data", data.left(data.size() - 400), {}}}, 5},
        {"8-bit", {{"fmt ", fmt(2, 48000, 8), {}}, {"data", data, {}}}, 0},
        {"data before fmt", {{"data", data, {}}, {"fmt ", fmt(2, 48000, 16), {}}}, 0},
        {"a fmt chunk that says it is huge", {{"fmt ", fmt(2, 48000, 16), 0xFFFFFFF0u}}, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load(write("case.wav", wav(c.chunks))));
        ZuzuDavazuInspector const inside(*engine);
        EXPECT_EQ(inside.meterL().size(), c.bins);
        EXPECT_EQ(inside.meterR().size(), c.bins);
        if (c.bins == 5) {
            EXPECT_FLOAT_EQ(inside.meterL().at(4), 5000 / 32768.0f);
            EXPECT_FLOAT_EQ(inside.meterR().at(4), 10000 / 32768.0f);
        }
    }
    ASSERT_TRUE(load(path("missing.wav")));
    EXPECT_TRUE(ZuzuDavazuInspector(*engine).meterL().isEmpty());
    EXPECT_EQ(at(0, 40), (std::vector<double> {0.0, 0.0}));
}

TEST_F(StudioMeter, LookupByTimeAndWindow)
{
    ASSERT_TRUE(load(write("stereo.wav", wav({{"fmt ", fmt(2, 48000, 16), {}}, {"data", samples(2, 10, 480, 1000), {}}})),
                     5000));
    auto level = [](int bin) { return (bin + 1) * 1000 / 32768.0; };
    EXPECT_EQ(at(5039, 40), (std::vector<double> {level(3), 2 * level(3)})) << "bins 0 to 3";
    EXPECT_EQ(at(5069, 40), (std::vector<double> {level(6), 2 * level(6)})) << "bins 3 to 6";
    EXPECT_EQ(at(4000, 40), (std::vector<double> {0.0, 0.0}));
    EXPECT_EQ(at(5055, 0), (std::vector<double> {level(5), 2 * level(5)})) << "window 0: one bin";
    EXPECT_EQ(at(5055, 10), (std::vector<double> {level(5), 2 * level(5)})) << "window 10: one bin";
    EXPECT_EQ(at(5000 + 10 * 10 + 50, 40), (std::vector<double> {0.0, 0.0})) << "after the end";
    EXPECT_EQ(engine->meterAt(5039), engine->meterAt(5039, 40));

    ASSERT_TRUE(load(write("mono.wav", wav({{"fmt ", fmt(1, 48000, 16), {}}, {"data", samples(1, 4, 480, 2000), {}}}))));
    ZuzuDavazuInspector const inside(*engine);
    EXPECT_EQ(inside.meterL().size(), 4);
    EXPECT_EQ(inside.meterL(), inside.meterR());
    EXPECT_EQ(inside.meterStartMs(), 0);
}

TEST_F(StudioMeter, OnlyTheCurrentRequestIsInstalled)
{
    QString const older = write("older.wav", wav({{"fmt ", fmt(1, 48000, 16), {}}, {"data", samples(1, 3, 480, 100), {}}}));
    QString const newer = write("newer.wav", wav({{"fmt ", fmt(1, 48000, 16), {}}, {"data", samples(1, 7, 480, 100), {}}}));
    ZuzuDavazuInspector inside(*engine);
    inside.setMixRequest(2);
    korvel::test::LogCapture log;
    QSignalSpy ready(engine, &ZuzuDavazu::meterReady);
    engine->loadMeter(older, 0, 1);
    engine->loadMeter(newer, 0, 2);
    ASSERT_TRUE(ready.wait(10000));
    // Both jobs have ended and handed their results over.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(inside.meterL().size(), 7);
    EXPECT_EQ(log.linesWith(QStringLiteral("studio: meter")), QStringList {QStringLiteral("studio: meter 7 bins")});

    // A result for an engine that is gone is dropped.
    engine->loadMeter(newer, 0, 2);
    model.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

} // namespace
