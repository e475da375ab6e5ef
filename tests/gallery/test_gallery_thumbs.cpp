// Thumbnails and media facts: what makeThumb makes of real videos and
// pictures (made with the ffmpeg program), and the jobs of the catalogue.
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"

#include "gallery_test_util.h"
#include "swapped_file.h"
#include "image_difference.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace gallerytest;

namespace {

bool ffmpeg(QStringList const& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// A video of the moving test picture: `size`, `rate`, `seconds`.
QString testVideo(QString const& path, char const* size, char const* rate, char const* seconds,
                  QStringList const& extra = {})
{
    QString const source =
        QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3").arg(QLatin1String(size), QLatin1String(rate),
                                                                    QLatin1String(seconds));
    QStringList args{"-f", "lavfi", "-i", source};
    // Coarse and quick: the thumbnail is compared with the ffmpeg program's
    // decoding of the same file.
    args << extra << QStringList{"-c:v",     "libx264", "-preset", "ultrafast", "-crf", "40",
                                 "-threads", "2",       "-pix_fmt", "yuv420p",  path};
    return ffmpeg(args) ? path : QString();
}

// The ffmpeg program's own frame at `seconds`, scaled to `size`; the colours
// of an untagged picture of `lines` lines as the gallery reads them (BT.709
// from 720 lines).
QImage referenceFrame(QString const& video, double seconds, QSize size, int lines)
{
    QTemporaryDir dir;
    QString const out = dir.filePath(QStringLiteral("ref.png"));
    QString const matrix = lines >= 720 ? QStringLiteral("bt709") : QStringLiteral("bt601");
    if (!ffmpeg({"-i", video, "-ss", QString::number(seconds, 'f', 3), "-frames:v", "1", "-vf",
                 QStringLiteral("scale=%1:%2:flags=area:in_color_matrix=%3")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(matrix),
                 out}))
        return QImage();
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

using korvel::test::meanDifference;

// Chapters for a video: "Start" at 0, then one marker per entry (ms).
QString chapters(QString const& path, QList<qint64> const& markers, qint64 endMs)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    QByteArray text = ";FFMETADATA1\n";
    QList<qint64> starts{0};
    starts << markers;
    for (int i = 0; i < starts.size(); ++i) {
        qint64 const end = i + 1 < starts.size() ? starts[i + 1] : endMs;
        text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + QByteArray::number(starts[i])
            + "\nEND=" + QByteArray::number(end)
            + "\ntitle=" + (i == 0 ? QByteArray("Start") : "Marker " + QByteArray::number(i)) + "\n";
    }
    f.write(text);
    return path;
}

// The test videos, each made the first time a test asks for it (every test
// runs in a process of its own), in one folder for the process.
class Sources {
public:
    // The HD clips last 6 s: past the 5 s picture they are compared with, and
    // each 1080p second costs about half a second of encoding.
    QString hd60() { return made("hd60", [this] { return testVideo(in("hd60.mp4"), "1920x1080", "60", "6"); }); }
    QString hd5994()
    {
        return made("hd5994", [this] { return testVideo(in("hd5994.mp4"), "1920x1080", "60000/1001", "6"); });
    }
    QString short1500() { return made("s1500", [this] { return testVideo(in("s1500.mp4"), "320x180", "30", "1.5"); }); }
    QString short2500() { return made("s2500", [this] { return testVideo(in("s2500.mp4"), "320x180", "30", "2.5"); }); }
    // "Start", then markers at 5 s and 12 s.
    QString marked() { return made("marked", [this] { return withChapters("marked", {5000, 12000}, 15000); }); }
    // "Start", then 30 markers a second apart.
    QString manyMarkers()
    {
        return made("many", [this] {
            QList<qint64> thirty;
            for (int i = 1; i <= 30; ++i)
                thirty << i * 1000;
            return withChapters("many", thirty, 31000);
        });
    }
    QString audioOnly()
    {
        return made("audio", [this] {
            QString const path = in("audio.mp4");
            return ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac", path}) ? path
                                                                                                       : QString();
        });
    }
    // A clip whose pictures are gone: the payload of its media box is zeros,
    // the boxes that describe it are intact.
    QString broken()
    {
        return made("broken", [this] {
            QString const path = testVideo(in("broken.mp4"), "320x180", "30", "2");
            QFile f(path);
            if (path.isEmpty() || !f.open(QIODevice::ReadWrite))
                return QString();
            QByteArray bytes = f.readAll();
            qsizetype const mdat = bytes.indexOf("mdat");
            if (mdat <= 4)
                return QString();
            quint32 const size = (quint8(bytes[mdat - 4]) << 24) | (quint8(bytes[mdat - 3]) << 16)
                | (quint8(bytes[mdat - 2]) << 8) | quint8(bytes[mdat - 1]);
            for (qsizetype i = mdat + 4; i < mdat - 4 + qsizetype(size) && i < bytes.size(); ++i)
                bytes[i] = 0;
            f.seek(0);
            f.write(bytes);
            return path;
        });
    }

private:
    QString in(char const* name) const { return dir_.filePath(QLatin1String(name)); }
    QString made(char const* name, std::function<QString()> const& make)
    {
        auto it = made_.find(QLatin1String(name));
        if (it == made_.end())
            it = made_.insert(QLatin1String(name), make());
        return it.value();
    }
    QString withChapters(char const* name, QList<qint64> const& markers, qint64 endMs)
    {
        QString const text = chapters(in(name) + QStringLiteral(".txt"), markers, endMs);
        QByteArray const seconds = QByteArray::number(endMs / 1000);
        return testVideo(in(name) + QStringLiteral(".mp4"), "160x90", "10", seconds.constData(),
                         {"-f", "ffmetadata", "-i", text, "-map_metadata", "1", "-map_chapters", "1", "-map", "0"});
    }

    QTemporaryDir dir_;
    QHash<QString, QString> made_;
};

Sources& sources()
{
    static Sources s;
    return s;
}

struct Thumbs : ::testing::Test {
    QTemporaryDir out;
    QString thumb() const { return out.filePath(QStringLiteral("t.jpg")); }
    QString meta() const { return out.filePath(QStringLiteral("t.json")); }
    QStringList files() const { return QDir(out.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST(ThumbHelpers, FittingAndEncoding)
{
    EXPECT_EQ(GalleryModel::fitLongSide(QSize(1920, 1080), 640), QSize(640, 360));
    EXPECT_EQ(GalleryModel::fitLongSide(QSize(1080, 1920), 640), QSize(360, 640));
    EXPECT_EQ(GalleryModel::fitLongSide(QSize(1000, 333), 640), QSize(640, 213));
    EXPECT_EQ(GalleryModel::fitLongSide(QSize(300, 200), 640), QSize(300, 200));
    EXPECT_EQ(GalleryModel::fitLongSide(QSize(0, 200), 640), QSize(0, 200));
    EXPECT_EQ(GalleryModel::fitLongSide(QSize(-1, -1), 640), QSize(-1, -1));
    QImage alpha(8, 8, QImage::Format_ARGB32);
    alpha.fill(QColor(10, 20, 30, 40));
    QByteArray const bytes = GalleryModel::jpeg(alpha, 82);
    EXPECT_TRUE(bytes.startsWith("\xff\xd8"));
    EXPECT_TRUE(GalleryModel::jpeg(QImage(), 82).isEmpty());
    QTemporaryDir dir;
    EXPECT_TRUE(GalleryModel::writeFile(dir.filePath(QStringLiteral("a")), "abc"));
    EXPECT_FALSE(GalleryModel::writeFile(dir.filePath(QStringLiteral("no/such/a")), "abc"));
}

TEST_F(Thumbs, HdRecordingsAtSixtyAndNtscRates)
{
    struct Case {
        QString video;
        double fps;
    };
    for (Case const& c : {Case{sources().hd60(), 60.0}, Case{sources().hd5994(), 59.94}}) {
        ASSERT_FALSE(c.video.isEmpty());
        GalleryModel::Meta m;
        ASSERT_TRUE(GalleryModel::makeThumb(c.video, gallery::KindClip, thumb(), meta(), &m));
        EXPECT_TRUE(m.valid);
        EXPECT_EQ(m.w, 1920);
        EXPECT_EQ(m.h, 1080);
        EXPECT_NEAR(double(m.ms), 6000, 20);
        EXPECT_DOUBLE_EQ(m.fps, c.fps);
        EXPECT_TRUE(m.markers.isEmpty());
        QImage const picture(thumb());
        EXPECT_EQ(picture.size(), QSize(640, 360));
        double const atOne = meanDifference(picture, referenceFrame(c.video, 1.0, QSize(640, 360), 1080));
        double const atFive = meanDifference(picture, referenceFrame(c.video, 5.0, QSize(640, 360), 1080));
        EXPECT_LT(atOne, 6.0) << c.fps;
        EXPECT_LT(atOne, atFive) << c.fps;
        GalleryModel::Meta back;
        ASSERT_TRUE(GalleryModel::loadMeta(meta(), &back));
        EXPECT_EQ(back.w, 1920);
        EXPECT_EQ(back.ms, m.ms);
        EXPECT_DOUBLE_EQ(back.fps, c.fps);
        // Written whole: no temporary file beside them.
        EXPECT_EQ(files(), (QStringList{"t.jpg", "t.json"}));
    }

    // Quality 82, three channels.
    QProcess identify;
    identify.start(QStringLiteral("identify"), {"-format", "%Q %[channels]", thumb()});
    ASSERT_TRUE(identify.waitForFinished(30000));
    EXPECT_EQ(QString::fromLatin1(identify.readAllStandardOutput()).trimmed(), QStringLiteral("82 srgb"));
}

TEST_F(Thumbs, ShortClipsAreTakenHalfWay)
{
    struct Case {
        QString video;
        double right;
        double wrong;
    };
    for (Case const& c : {Case{sources().short1500(), 0.75, 1.0}, Case{sources().short2500(), 1.0, 0.75}}) {
        ASSERT_FALSE(c.video.isEmpty());
        GalleryModel::Meta m;
        ASSERT_TRUE(GalleryModel::makeThumb(c.video, gallery::KindClip, thumb(), meta(), &m));
        QImage const picture(thumb());
        ASSERT_EQ(picture.size(), QSize(320, 180));
        double const right = meanDifference(picture, referenceFrame(c.video, c.right, picture.size(), 180));
        double const wrong = meanDifference(picture, referenceFrame(c.video, c.wrong, picture.size(), 180));
        EXPECT_LT(right, wrong) << c.video.toStdString() << " " << right << " " << wrong;
    }
}

TEST_F(Thumbs, ChapterMarkers)
{
    GalleryModel::Meta m;
    ASSERT_FALSE(sources().marked().isEmpty());
    ASSERT_TRUE(GalleryModel::makeThumb(sources().marked(), gallery::KindReplay, thumb(), meta(), &m));
    EXPECT_EQ(m.markers, (QList<qint64>{5000, 12000}));
    ASSERT_TRUE(GalleryModel::makeThumb(sources().manyMarkers(), gallery::KindClip, thumb(), meta(), &m));
    ASSERT_EQ(m.markers.size(), 20);
    EXPECT_EQ(m.markers.first(), 1000);
    EXPECT_EQ(m.markers.last(), 20000);
    GalleryModel::Meta back;
    ASSERT_TRUE(GalleryModel::loadMeta(meta(), &back));
    EXPECT_EQ(back.markers, m.markers);
}

TEST_F(Thumbs, Pictures)
{
    QImage portrait(1080, 1920, QImage::Format_ARGB32);
    portrait.fill(QColor(200, 30, 60, 128));
    QString const tall = out.filePath(QStringLiteral("tall.png"));
    ASSERT_TRUE(portrait.save(tall));
    GalleryModel::Meta m;
    ASSERT_TRUE(GalleryModel::makeThumb(tall, gallery::KindShot, thumb(), meta(), &m));
    EXPECT_EQ(QImage(thumb()).size(), QSize(360, 640));
    EXPECT_EQ(m.w, 1080);
    EXPECT_EQ(m.h, 1920);
    EXPECT_EQ(m.ms, 0);
    EXPECT_EQ(m.fps, 0);
    EXPECT_TRUE(m.markers.isEmpty());
    EXPECT_TRUE(m.valid);

    QImage small(300, 200, QImage::Format_RGB32);
    small.fill(Qt::blue);
    QString const jpg = out.filePath(QStringLiteral("small.jpg"));
    ASSERT_TRUE(small.save(jpg));
    ASSERT_TRUE(GalleryModel::makeThumb(jpg, gallery::KindCover, thumb(), meta(), &m));
    EXPECT_EQ(QImage(thumb()).size(), QSize(300, 200));
}

TEST_F(Thumbs, WhatGivesNoThumbnail)
{
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QString const png = out.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(picture.save(png));
    QFile whole(png);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QByteArray const start = whole.read(30);
    QString const damaged = out.filePath(QStringLiteral("damaged.png"));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(start);
    }
    QTemporaryDir cache;
    QString const t = cache.filePath(QStringLiteral("t.jpg"));
    QString const j = cache.filePath(QStringLiteral("t.json"));

    GalleryModel::Meta m;
    EXPECT_FALSE(GalleryModel::makeThumb(damaged, gallery::KindShot, t, j, &m));
    EXPECT_FALSE(m.valid);
    ASSERT_FALSE(sources().audioOnly().isEmpty());
    m = GalleryModel::Meta();
    EXPECT_FALSE(GalleryModel::makeThumb(sources().audioOnly(), gallery::KindClip, t, j, &m));
    EXPECT_FALSE(m.valid);
    EXPECT_FALSE(GalleryModel::makeThumb(out.filePath(QStringLiteral("missing.mp4")), gallery::KindClip, t, j, &m));
    // Pictures gone, the facts stay.
    ASSERT_FALSE(sources().broken().isEmpty());
    m = GalleryModel::Meta();
    EXPECT_FALSE(GalleryModel::makeThumb(sources().broken(), gallery::KindClip, t, j, &m));
    EXPECT_TRUE(m.valid);
    EXPECT_EQ(m.w, 320);
    EXPECT_NEAR(double(m.ms), 2000, 50);
    EXPECT_TRUE(QDir(cache.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Thumbs, ANameThatStandsForNoFileGivesNoThumbnailAtOnce)
{
    QTemporaryDir cache;
    QString const t = cache.filePath(QStringLiteral("t.jpg"));
    QString const j = cache.filePath(QStringLiteral("t.json"));
    for (NotAFile const kind : {NotAFile::Fifo, NotAFile::Device, NotAFile::Folder}) {
        for (gallery::Kind const what : {gallery::KindClip, gallery::KindShot}) {
            SCOPED_TRACE(nameOf(kind));
            QString const path = out.filePath(what == gallery::KindClip ? QStringLiteral("in place.mp4")
                                                                        : QStringLiteral("in place.png"));
            ASSERT_TRUE(swapIn(path, kind));
            GalleryModel::Meta m;
            FifoWatch watch(path);
            EXPECT_FALSE(GalleryModel::makeThumb(path, what, t, j, &m));
            EXPECT_FALSE(watch.release()) << "waited in open()";
            EXPECT_FALSE(m.valid);
            EXPECT_FALSE(QFileInfo::exists(t));
            QFile::remove(path);
            QDir().rmdir(path);
        }
    }
}

namespace {

struct ThumbJobs : ::testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<GalleryModel> model;
    ThumbJobs() { clearData(); }
    ~ThumbJobs() override
    {
        model.reset();
        clearData();
    }
    void make()
    {
        QString const path = folder.path();
        model = std::make_unique<GalleryModel>([path] { return QList<QString>{path}; });
    }
    QString place(QString const& source, QString const& name, qint64 ageMs = 3600 * 1000)
    {
        QString const path = folder.filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(source, path));
        dateFile(path, ageMs);
        return path;
    }
    GalleryModel::Item const* item(QString const& path) const { return GalleryModelInspector(*model).item(path); }
    QString thumbs() const { return dataFolder() + QStringLiteral("/thumbs"); }
};

} // namespace

TEST_F(ThumbJobs, JobsFillTheRowsAndTheCache)
{
    QString const clip = place(sources().short2500(), QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"), 7200 * 1000);
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QString const shot = folder.filePath(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png"));
    ASSERT_TRUE(picture.save(shot));
    dateFile(shot, 3600 * 1000);
    make();
    QSignalSpy data(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy list(model.get(), &GalleryModel::listChanged);
    ASSERT_TRUE(waitFor([&] { return item(clip)->hasThumb && item(shot)->hasThumb; }));
    EXPECT_EQ(list.count(), 0);
    ASSERT_GE(data.count(), 2);
    for (QList<QVariant> const& args : data) {
        QModelIndex const a = args.at(0).toModelIndex();
        EXPECT_EQ(a, args.at(1).toModelIndex());
        EXPECT_TRUE(args.at(2).value<QList<int>>().isEmpty());
    }
    QVariantMap const row = model->get(item(clip)->id);
    EXPECT_EQ(row.value(QStringLiteral("durationMs")).toLongLong(), item(clip)->meta.ms);
    EXPECT_NEAR(row.value(QStringLiteral("durationMs")).toDouble(), 2500, 50);
    EXPECT_EQ(row.value(QStringLiteral("mediaWidth")).toInt(), 320);
    EXPECT_EQ(row.value(QStringLiteral("thumb")).toUrl(), QUrl::fromLocalFile(model->thumbPath(item(clip)->key)));
    EXPECT_TRUE(QFileInfo::exists(model->metaPath(item(shot)->key)));

    // A touched file: a new key, new cache files.
    QString const oldKey = item(clip)->key;
    dateFile(clip, 3600 * 1000);
    model->scan();
    ASSERT_NE(item(clip)->key, oldKey);
    ASSERT_TRUE(waitFor([&] { return item(clip)->hasThumb; }));
    EXPECT_TRUE(QFileInfo::exists(model->thumbPath(item(clip)->key)));
    EXPECT_TRUE(QFileInfo::exists(model->thumbPath(oldKey)));

    // A result for a version that is gone changes nothing.
    data.clear();
    GalleryModel::Meta stale;
    stale.valid = true;
    stale.ms = 1;
    model->thumbDone(clip, oldKey, stale, false);
    model->thumbDone(folder.filePath(QStringLiteral("gone.mp4")), oldKey, stale, true);
    EXPECT_EQ(data.count(), 0);
    EXPECT_TRUE(item(clip)->hasThumb);
    EXPECT_NE(item(clip)->meta.ms, 1);

    // A row hidden by the filter: its result says nothing to the view.
    model->setFilter(QStringLiteral("shot"));
    model->thumbDone(clip, item(clip)->key, item(clip)->meta, true);
    EXPECT_EQ(data.count(), 0);
}

TEST_F(ThumbJobs, AFailedThumbnailIsNotTriedAgain)
{
    QString const bad = folder.filePath(QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png"));
    writeFile(bad, 40, 3600 * 1000);
    LogLines log;
    make();
    QString const line = QStringLiteral("gallery: no thumbnail for KORVEL Shot 2026-03-04 10-11-12-345.png");
    ASSERT_TRUE(waitFor([&] { return log.count(line) == 1; }));
    // Scans that publish (another file) and scans that find nothing new.
    writeFile(folder.filePath(QStringLiteral("KORVEL Shot 2026-03-04 10-11-13-000.png")), 40, 3600 * 1000);
    model->scan();
    model->scan();
    ASSERT_TRUE(waitFor([&] {
        return log.count(QStringLiteral("gallery: no thumbnail for KORVEL Shot 2026-03-04 10-11-13-000.png")) == 1;
    }));
    spin(300);
    EXPECT_EQ(log.count(line), 1);
    EXPECT_FALSE(item(bad)->hasThumb);
    EXPECT_TRUE(item(bad)->thumbTried);

    // A change of the file, and a restart, each give it one more try.
    dateFile(bad, 1800 * 1000);
    model->scan();
    ASSERT_TRUE(waitFor([&] { return log.count(line) == 2; }));
    model.reset();
    make();
    ASSERT_TRUE(waitFor([&] { return log.count(line) == 3; }));
}

TEST_F(ThumbJobs, AThumbnailWithoutItsMetadataIsMadeAgain)
{
    QString const clip = place(sources().short1500(), QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"));
    make();
    ASSERT_TRUE(waitFor([&] { return item(clip)->hasThumb; }));
    QString const key = item(clip)->key;
    model.reset();
    ASSERT_TRUE(QFile::remove(dataFolder() + QStringLiteral("/thumbs/") + key + QStringLiteral(".json")));
    make();
    // The same key in the next run; listed with no facts, then the job
    // brings both files back.
    ASSERT_EQ(item(clip)->key, key);
    EXPECT_FALSE(item(clip)->hasThumb);
    ASSERT_TRUE(waitFor([&] { return item(clip)->hasThumb; }));
    EXPECT_NEAR(model->get(item(clip)->id).value(QStringLiteral("durationMs")).toDouble(), 1500, 50);
    EXPECT_TRUE(QFileInfo::exists(model->metaPath(key)));
}

TEST_F(ThumbJobs, ADecodeFailureKeepsTheFactsInTheItemOnly)
{
    QString const clip = place(sources().broken(), QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"));
    QString const audio = place(sources().audioOnly(), QStringLiteral("KORVEL Replay 2026-03-04 10-11-12.mp4"));
    LogLines log;
    make();
    ASSERT_TRUE(waitFor([&] {
        return log.count(QStringLiteral("gallery: no thumbnail for KORVEL 2026-03-04 10-11-12.mp4")) == 1
            && log.count(QStringLiteral("gallery: no thumbnail for KORVEL Replay 2026-03-04 10-11-12.mp4")) == 1;
    }));
    EXPECT_EQ(model->get(item(clip)->id).value(QStringLiteral("mediaWidth")).toInt(), 320);
    EXPECT_NEAR(model->get(item(clip)->id).value(QStringLiteral("durationMs")).toDouble(), 2000, 50);
    EXPECT_EQ(model->get(item(audio)->id).value(QStringLiteral("durationMs")).toLongLong(), 0);
    EXPECT_TRUE(QDir(thumbs()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ThumbJobs, DestroyedWithJobsQueued)
{
    for (int i = 0; i < 20; ++i)
        place(sources().short2500(), QStringLiteral("KORVEL 2026-03-04 10-11-%1.mp4").arg(i, 2, 10, QLatin1Char('0')));
    make();
    // The queued jobs are dropped and the running ones have ended when the
    // destructor returns; their results, still on their way, find no model.
    model.reset();
    auto const made = [this] { return int(QDir(thumbs()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size()); };
    int const before = made();
    EXPECT_LT(before, 20);
    spin(300);
    EXPECT_EQ(made(), before);
}
