// The export command: the argument lists the studio engine builds from a
// project (the frame, the picture graph, the sound graph, the chapters and
// the input policy), and the lists run with the ffmpeg program on test clips,
// the results read back with ffprobe and decoded.
#include "clipedit_test_util.h"

#include "gallery/gallerymodel.h"
#include "log_capture.h"
#include "studio/clipedit.h"
#include "studio/zuzudavazu.h"
#include "studio/zuzudavazu_detail.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

QString const kFormats = QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mp3,wav,flac,ogg,aac,h264,image2,"
                                        "png_pipe,jpeg_pipe,webp_pipe,bmp_pipe,ffmetadata");

QStringList input(QString const& path) { return {"-protocol_whitelist", "file", "-format_whitelist", kFormats, "-i", "file:" + path}; }

class StudioArgs : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        QString const chapters = dir->filePath("src.txt");
        QFile f(chapters);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=9000\ntitle=Old\n[CHAPTER]\nTIMEBASE=1/1000\n"
                "START=9000\nEND=20000\ntitle=Older\n");
        f.close();
        // Seconds of encoding: made once for every test.
        clip = cliptest::sharedFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=20", "-f", "lavfi", "-i",
                                       "sine=f=440:r=48000:d=20", "-f", "ffmetadata", "-i", chapters, "-map", "0:v",
                                       "-map", "1:a", "-map_chapters", "2", "-c:v", "libx264", "-preset", "ultrafast",
                                       "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"},
                                      ".mp4", {chapters});
        ASSERT_FALSE(clip.isEmpty());
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override
    {
        model = std::make_unique<GalleryModel>([] { return QList<QString>(); });
        engine = qobject_cast<ZuzuDavazu*>(model->studio());
    }
    bool build(qint64 in, qint64 out, QVariantMap const& project, QVariantMap const& opts, bool preview,
               QString const& output)
    {
        return engine->buildArgs(clip, in, out, project, opts, preview, output, preview ? QString() : "libx264", &args,
                                 &duration, &error, &layers);
    }
    QString graph() const { return args.value(args.indexOf("-filter_complex") + 1); }
    // Runs the list; true when ffmpeg ended well.
    bool run() const
    {
        cliptest::Run const r = cliptest::run(ZuzuDavazu::ffmpegPath(), args);
        EXPECT_EQ(r.code, 0) << r.err.toStdString() << "\n" << args.join(' ').toStdString();
        return r.code == 0;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline QString clip;
    std::unique_ptr<GalleryModel> model;
    ZuzuDavazu* engine = nullptr;
    QStringList args;
    double duration = -1;
    QString error;
    int layers = -1;
};

TEST_F(StudioArgs, TheWorkedExample)
{
    QString const out = dir->filePath("take (edit).mp4");
    ASSERT_TRUE(build(5000, 15000, {}, {{"height", 0}, {"fps", 0}, {"separate", false}}, false, out)) << error.toStdString();
    QStringList expected {"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-progress", "pipe:1", "-nostats",
                          "-ss", "5.000", "-to", "15.000"};
    expected << input(clip)
             << QStringList {"-filter_complex",
                             "[0:v]setpts=PTS-STARTPTS[v0];[0:a:0]asetpts=PTS-STARTPTS,aresample=48000[a0];"
                             "[v0]format=yuv420p[vout];[a0]anull,atrim=duration=10.000,"
                             "alimiter=limit=0.95:level=disabled[aout]",
                             "-map", "[vout]", "-map", "[aout]", "-c:v", "libx264", "-preset", "veryfast", "-crf",
                             "19", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-ar", "48000",
                             "-metadata:s:a:0", "title=Mix", "-metadata:s:a:0", "handler_name=Mix", "-map_chapters",
                             "-1", "-metadata", "encoding_tool=KORVEL", "-movflags", "+faststart", "file:" + out};
    EXPECT_EQ(args, expected);
    EXPECT_DOUBLE_EQ(duration, 10.0);
    EXPECT_EQ(layers, 0);

    ASSERT_TRUE(run());
    QJsonObject const p = cliptest::probe(out);
    EXPECT_NEAR(p["format"].toObject()["duration"].toString().toDouble(), 10.0, 0.1);
    QJsonArray const streams = p["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject()["codec_name"].toString(), "h264");
    EXPECT_EQ(streams[0].toObject()["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ(streams[0].toObject()["width"].toInt(), 1920);
    EXPECT_EQ(streams[1].toObject()["codec_name"].toString(), "aac");
    EXPECT_EQ(streams[1].toObject()["sample_rate"].toString(), "48000");
    EXPECT_EQ(streams[1].toObject()["tags"].toObject()["handler_name"].toString(), "Mix");
    EXPECT_TRUE(p["chapters"].toArray().isEmpty()) << "the source's chapters stay behind";
    EXPECT_EQ(p["format"].toObject()["tags"].toObject()["encoder"].toString(), "KORVEL");
}

TEST_F(StudioArgs, GeometryFromTheOptions)
{
    using zuzu::detail::Geometry;
    zuzu::detail::Probe src;
    src.ok = src.hasVideo = true;
    src.w = 1920;
    src.h = 1080;
    src.ms = 20000;
    src.fps = 0;
    struct Case {
        char const* name;
        qint64 in, out;
        QVariantMap opts;
        qint64 wantOut;
        int W, H, composeW, composeH;
        bool crop;
        double F;
        bool rate;
    };
    std::vector<Case> const cases {
        {"out past the length", 5000, 99000, {}, 20000, 1920, 1080, 1920, 1080, false, 60, false},
        {"height 720", 0, 1000, {{"height", 720}}, 1000, 1280, 720, 1280, 720, false, 60, false},
        {"height 1080 with crop h 0.5", 0, 1000,
         {{"height", 1080}, {"crop", QVariantMap {{"x", 0}, {"y", 0.25}, {"w", 0.5}, {"h", 0.5}}}}, 1000, 3840, 2160,
         3840, 2160, true, 60, false},
        {"crop of the whole frame", 0, 1000, {{"crop", QVariantMap {{"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}}}}, 1000,
         1920, 1080, 1920, 1080, false, 60, false},
        {"crop 0.05 wide", 0, 1000, {{"crop", QVariantMap {{"w", 0.05}, {"h", 0.5}}}}, 1000, 1920, 1080, 1920, 1080,
         false, 60, false},
        {"fps 30", 0, 1000, {{"fps", 30}}, 1000, 1920, 1080, 1920, 1080, false, 30, true},
        {"fps 1000 from a hand-edited draft", 0, 1000, {{"fps", 1000}}, 1000, 1920, 1080, 1920, 1080, false, 60, false},
        {"a negative start", -500, 1000, {}, 1000, 1920, 1080, 1920, 1080, false, 60, false},
        {"2160 with a 9:16 guide 0.2 high", 0, 1000,
         {{"height", 2160}, {"crop", QVariantMap {{"x", 0.4}, {"y", 0.4}, {"w", 0.0633}, {"h", 0.2}}}}, 1000, 19200,
         10800, 7930, 4460, true, 60, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry g;
        QString err;
        ASSERT_TRUE(zuzu::detail::geometry(src, c.in, c.out, c.opts, &g, &err)) << err.toStdString();
        EXPECT_EQ(g.out, c.wantOut);
        EXPECT_EQ(g.in, std::max<qint64>(0, c.in));
        EXPECT_EQ(g.W, c.W);
        EXPECT_EQ(g.H, c.H);
        EXPECT_EQ(g.composeW, c.composeW);
        EXPECT_EQ(g.composeH, c.composeH);
        EXPECT_LE(g.composeW, 8192);
        EXPECT_LE(qint64(g.composeW) * g.composeH, qint64(8192) * 4320);
        EXPECT_EQ(g.cropActive, c.crop);
        EXPECT_EQ(g.F, c.F);
        EXPECT_EQ(g.rateChosen, c.rate);
    }
    Geometry g;
    QString err;
    EXPECT_FALSE(zuzu::detail::geometry(src, 3000, 3000, {}, &g, &err));
    EXPECT_EQ(err, "The selection is empty.");
    EXPECT_FALSE(zuzu::detail::geometry(src, 25000, 30000, {}, &g, &err));
    EXPECT_EQ(err, "The selection is empty.");
    src.hasVideo = false;
    EXPECT_FALSE(zuzu::detail::geometry(src, 0, 1000, {}, &g, &err));
    EXPECT_EQ(err, "Couldn't read the clip.");
}

TEST_F(StudioArgs, ChannelMapping)
{
    using zuzu::detail::chanFilter;
    QString const head = ",aformat=channel_layouts=stereo,pan=stereo|";
    EXPECT_EQ(chanFilter(true, true, 0, "stereo"), QString());
    EXPECT_EQ(chanFilter(true, false, 0, "stereo"), head + "c0=1.000*c0|c1=0.000*c1");
    EXPECT_EQ(chanFilter(true, true, 50, "stereo"), head + "c0=0.500*c0|c1=1.000*c1");
    EXPECT_EQ(chanFilter(true, true, -50, "stereo"), head + "c0=1.000*c0|c1=0.500*c1");
    EXPECT_EQ(chanFilter(true, true, 0, "mono"), head + "c0=0.500*c0+0.500*c1|c1=0.500*c0+0.500*c1");
    EXPECT_EQ(chanFilter(true, true, 0, "swap"), head + "c0=1.000*c1|c1=1.000*c0");
    EXPECT_EQ(chanFilter(true, true, 0.4, "stereo"), QString());
}

TEST_F(StudioArgs, FailuresLeaveTheOutputsAlone)
{
    QString const text = dir->filePath("notes.mp4");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a clip");
    f.close();
    args = {"kept"};
    EXPECT_FALSE(engine->buildArgs(text, 0, 1000, {}, {}, false, "x.mp4", "libx264", &args, &duration, &error));
    EXPECT_EQ(error, "Couldn't read the clip.");
    EXPECT_FALSE(build(4000, 4000, {}, {}, false, "x.mp4"));
    EXPECT_EQ(error, "The selection is empty.");
    EXPECT_FALSE(build(30000, 40000, {}, {}, false, "x.mp4"));
    EXPECT_EQ(args, QStringList {"kept"});
    EXPECT_EQ(duration, -1);
}

TEST_F(StudioArgs, LayersInTheGraph)
{
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QString const png = dir->filePath("red.png");
    ASSERT_TRUE(red.save(png));
    QVariantList const list {
        QVariantMap {{"type", "image"}, {"path", png}, {"start", 5010}, {"end", 5040}},           // 30 ms: skipped
        QVariantMap {{"type", "image"}, {"path", dir->filePath("gone.png")}, {"start", 6000}, {"end", 8000}},
        QVariantMap {{"type", "image"}, {"path", png}, {"start", 7000}, {"end", 10000}, {"w", 0.01}, {"opacity", 0.5},
                     {"anim", "fade"}, {"cx", 0.25}, {"cy", 0.25}},
        QVariantMap {{"type", "caption"}, {"text", "GG"}, {"start", 5000}, {"end", 5050}},          // 50 ms: used
        QVariantMap {{"type", "image"}, {"path", png}, {"start", 1000}, {"end", 3000}},           // before in
        QVariantMap {{"type", "sticker"}, {"start", 5000}, {"end", 9000}},
    };
    ASSERT_TRUE(build(5000, 15000, {{"layers", list}}, {}, false, dir->filePath("layers.mp4")));
    EXPECT_EQ(layers, 2);
    QString const g = graph();
    EXPECT_TRUE(g.contains("[1:v]trim=duration=3.000,setpts=PTS-STARTPTS,format=rgba,scale=38:-2,"
                           "colorchannelmixer=aa=0.500,fade=t=in:st=0:d=0.25:alpha=1,"
                           "fade=t=out:st=2.750:d=0.25:alpha=1,setpts=PTS-STARTPTS+2.000/TB[l2]"))
        << g.toStdString();
    EXPECT_TRUE(g.contains("[v0][l2]overlay=x='0.250*main_w-overlay_w/2':y='0.250*main_h-overlay_h/2':"
                           "eof_action=pass:enable='between(t,2.000,5.000)'[v1]"))
        << g.toStdString();
    EXPECT_TRUE(g.contains("[2:v]format=rgba,trim=duration=0.050,setpts=PTS-STARTPTS+0.000/TB[l3]")) << g.toStdString();
    EXPECT_TRUE(g.contains("[v1][l3]overlay=")) << g.toStdString();
    EXPECT_TRUE(g.contains("[v2]format=yuv420p[vout]")) << g.toStdString();
    EXPECT_EQ(args.filter(QRegularExpression("^file:.*cap-3-\\d+\\.png$")).size(), 1);

    // The mix preview leaves pictures out and writes a WAV.
    ASSERT_TRUE(build(5000, 15000, {{"layers", list}}, {}, true, dir->filePath("mix.wav")));
    EXPECT_FALSE(graph().contains("[l"));
    EXPECT_EQ(args.mid(args.size() - 5),
              (QStringList {"-c:a", "pcm_s16le", "-ar", "48000", "file:" + dir->filePath("mix.wav")}));
}

TEST_F(StudioArgs, SoundGraphAndSplitTracks)
{
    QString const music = dir->filePath("music.mp3");
    ASSERT_TRUE(cliptest::ffmpeg({"-f", "lavfi", "-i", "sine=f=300:r=44100:d=15", "-c:a", "libmp3lame", music}, music));
    QVariantList const list {QVariantMap {{"type", "music"}, {"path", QUrl::fromLocalFile(music).toString()},
                                          {"start", 7500}, {"end", 17500}, {"fadeIn", 500}, {"fadeOut", 1500},
                                          {"volume", -10}}};
    QVariantMap const mix {{"audio", 30}, {"master", "x"}};
    ASSERT_TRUE(build(5000, 15000, {{"layers", list}, {"mix", mix}}, {{"separate", true}}, false,
                      dir->filePath("sound.mp4")));
    QString const g = graph();
    EXPECT_TRUE(g.contains("[0:a:0]asetpts=PTS-STARTPTS,aresample=48000,volume=24.000dB,asplit=2[a0][a0s]"))
        << g.toStdString();
    EXPECT_TRUE(g.contains("[1:a]atrim=duration=7.500,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.500,"
                           "afade=t=out:st=6.000:d=1.500,adelay=2500:all=1,aresample=48000,volume=-10.000dB,"
                           "asplit=2[a1][a1s]"))
        << g.toStdString();
    EXPECT_TRUE(g.contains("[a0][a1]amix=inputs=2:duration=longest:normalize=0:dropout_transition=0,"
                           "atrim=duration=10.000,alimiter=limit=0.95:level=disabled[aout]"))
        << g.toStdString();
    EXPECT_TRUE(g.contains("[a0s]atrim=duration=10.000[a0so];[a1s]atrim=duration=10.000[a1so]")) << g.toStdString();
    EXPECT_EQ(layers, 1);
    ASSERT_TRUE(run());
    QJsonArray const streams = cliptest::probe(dir->filePath("sound.mp4"))["streams"].toArray();
    QStringList handlers;
    for (QJsonValue const& s : streams) {
        if (s.toObject()["codec_type"].toString() == "audio")
            handlers << s.toObject()["tags"].toObject()["handler_name"].toString();
    }
    QList<clipedit::Lane> const lanes = clipedit::audioLanes(clip);
    ASSERT_EQ(lanes.size(), 1);
    EXPECT_EQ(handlers, (QStringList {"Mix", lanes.at(0).name, "Music"}));

    // Every lane off and nothing sounding: no sound in the export, silence
    // in the preview.
    korvel::test::LogCapture log;
    ASSERT_TRUE(build(5000, 15000, {{"mix", QVariantMap {{"audioMute", true}}}}, {}, false, dir->filePath("quiet.mp4")));
    EXPECT_TRUE(args.contains("-an"));
    EXPECT_FALSE(graph().contains("[aout]"));
    ASSERT_TRUE(build(5000, 15000, {{"mix", QVariantMap {{"audioMute", true}}}}, {}, true, dir->filePath("quiet.wav")));
    EXPECT_TRUE(graph().contains("anullsrc=r=48000:cl=stereo,atrim=duration=10.000[aout]"));
    EXPECT_TRUE(log.contains("studio: mix preview silent (every channel off)"));
}

TEST_F(StudioArgs, ChaptersFromMoments)
{
    QVariantList const moments {QVariantMap {{"ms", 13000}, {"name", "Kill"}}, QVariantMap {{"ms", 5000 + 25000 - 150}},
                                QVariantMap {{"ms", 15000.7}, {"name", " Win=1;go#2 "}},
                                QVariantMap {{"ms", 9000}, {"name", "before"}}};
    QString const out = dir->filePath("moments.mp4");
    ASSERT_TRUE(engine->buildArgs(clip, 10000, 20000, {{"moments", moments}}, {}, false, out, "libx264", &args,
                                  &duration, &error));
    int const chapters = int(args.indexOf("-map_chapters"));
    ASSERT_GT(chapters, 0);
    EXPECT_EQ(args.at(chapters + 1), "1");
    int const meta = int(args.indexOf("ffmetadata"));
    ASSERT_GT(meta, 0);
    EXPECT_LT(meta, args.indexOf("-filter_complex"));
    QString const file = args.at(meta + 6).mid(5);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()),
              ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=3000\ntitle=Start\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3000\nEND=5000\ntitle=Kill\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=10000\ntitle=Win\\=1\\;go\\#2\n");
    ASSERT_TRUE(run());
    QJsonArray const read = cliptest::probe(out)["chapters"].toArray();
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[2].toObject()["tags"].toObject()["title"].toString(), "Win=1;go#2");
    EXPECT_EQ(read[1].toObject()["start_time"].toString().toDouble(), 3.0);

    // 400 ms in: no "Start"; 501: one in front.
    for (auto [at, block] : {std::pair(10400, QString("START=400\nEND=10000\ntitle=A\n")),
                             std::pair(10501, QString("START=0\nEND=501\ntitle=Start\n"))}) {
        ASSERT_TRUE(engine->buildArgs(clip, 10000, 20000, {{"moments", QVariantList {QVariantMap {{"ms", at}, {"name", "A"}}}}},
                                      {}, false, out, "libx264", &args, &duration, &error));
        QFile again(args.at(args.indexOf("ffmetadata") + 6).mid(5));
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        QString const text = QString::fromUtf8(again.readAll());
        EXPECT_TRUE(text.startsWith(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\n" + block)) << at << text.toStdString();
    }
}

TEST_F(StudioArgs, CropAndComposedSize)
{
    QString const out = dir->filePath("tall.mp4");
    QVariantMap const opts {{"height", 2160}, {"crop", QVariantMap {{"x", 0.4}, {"y", 0.4}, {"w", 0.0633}, {"h", 0.2}}}};
    korvel::test::LogCapture log;
    ASSERT_TRUE(build(5000, 6000, {}, opts, false, out));
    QString const g = graph();
    // 19200 x 10800 asked: composed at 7930 x 4460, the cut scaled to the
    // asked 1214 x 2160.
    EXPECT_TRUE(g.contains("scale=7930:4460:flags=bicubic[v0]")) << g.toStdString();
    EXPECT_TRUE(g.contains("[v0]crop=502:892:3172:1784,scale=1214:2160:flags=bicubic,format=yuv420p[vout]"))
        << g.toStdString();
    EXPECT_TRUE(log.contains("studio: export crop 502x892 at 3172,1784 of 7930x4460"));
    ASSERT_TRUE(run());
    QJsonObject const v = cliptest::probe(out)["streams"].toArray()[0].toObject();
    EXPECT_EQ(v["width"].toInt(), 1214);
    EXPECT_EQ(v["height"].toInt(), 2160);
}

// Layers in the file: a red picture in its window, and a video layer that
// began before the selection playing on from where the selection meets it.
TEST_F(StudioArgs, LayersReachTheFile)
{
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    QString const png = dir->filePath("red-run.png");
    ASSERT_TRUE(red.save(png));
    // Second n of this video is grey 40 n.
    QString const steps = dir->filePath("steps.mp4");
    ASSERT_TRUE(cliptest::ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=320x180:r=10:d=8,geq=lum='40*floor(T)':cb=128:cr=128",
                                  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", steps},
                                 steps));
    QVariantList const list {
        QVariantMap {{"type", "video"}, {"path", steps}, {"start", 2000}, {"end", 9000}, {"w", 1}, {"cx", 0.5},
                     {"cy", 0.5}},
        QVariantMap {{"type", "image"}, {"path", png}, {"start", 7000}, {"end", 10000}, {"w", 0.2}, {"cx", 0.25},
                     {"cy", 0.25}},
    };
    QString const out = dir->filePath("layers-run.mp4");
    ASSERT_TRUE(build(5000, 15000, {{"layers", list}}, {{"height", 360}}, false, out));
    ASSERT_TRUE(run());
    auto at = [&](double seconds) { return cliptest::ffmpegFrame(out, seconds, dir->filePath("frame.png")); };
    QImage const start = at(0.05);
    ASSERT_FALSE(start.isNull());
    // 2000 ms into the layer at the selection's start: its grey of second 3.
    EXPECT_NEAR(qGray(start.pixel(320, 300)), 120, 12);
    QImage const three = at(3.0);
    QRgb const mark = three.pixel(160, 90);
    EXPECT_GT(qRed(mark), 200);
    EXPECT_LT(qGreen(mark), 60);
    for (double t : {1.0, 6.0}) {
        QRgb const none = at(t).pixel(160, 90);
        EXPECT_LT(qRed(none) - qGreen(none), 40) << t;
    }
}

// A music "file" that is a playlist listing an address on the network is
// left out: its probe is refused, and so would the program's input be.
TEST_F(StudioArgs, APlaylistAsMusicIsLeftOut)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QString const playlist = dir->filePath("song.mp3");
    QFile f(playlist);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:5\n#EXTINF:5.0,\nhttp://127.0.0.1:%1/a.mp3\n#EXT-X-ENDLIST\n")
                .arg(server.serverPort())
                .toUtf8());
    f.close();
    QVariantList const list {QVariantMap {{"type", "music"}, {"path", playlist}, {"start", 5000}, {"end", 9000}}};
    ASSERT_TRUE(build(5000, 10000, {{"layers", list}}, {}, false, dir->filePath("nosong.mp4")));
    EXPECT_EQ(layers, 0);
    EXPECT_FALSE(args.contains("file:" + playlist));
    ASSERT_TRUE(run());
    EXPECT_FALSE(server.waitForNewConnection(0));
}

} // namespace
