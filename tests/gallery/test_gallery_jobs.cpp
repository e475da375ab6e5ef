// The clip editor's jobs on real clips the ffmpeg program makes: fast cuts
// (names, kept audio, cancel, progress, results for the page and phones),
// saved frames, waveform analyses and their cache, and a model that goes
// while an analysis runs.
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"

#include "clipedit_test_util.h"
#include "gallery_test_util.h"
#include "swapped_file.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace gallerytest;

namespace {

QString const kClipName = QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4");
QString const kTrimName = QStringLiteral("KORVEL 2026-03-04 10-11-12 (trim).mp4");

// Clips made when first needed (each test runs in a process of its own),
// copied into the test's folders.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// 6 s, tracks "Game + Mic", "Game" and "Mic", markers at 1.5 s and 3 s.
QString tracksClip()
{
    static QString const path = [] {
        QString const p = scratch().filePath(QStringLiteral("tracks.mp4"));
        EXPECT_TRUE(cliptest::makeClip(
            p, 6, {"Game + Mic", "Game", "Mic"},
            cliptest::chapterText({{0, 1500, "Start"}, {1500, 3000, "M1"}, {3000, 6000, "M2"}})));
        return p;
    }();
    return path;
}

// 1 s of 1920x1080, no sound.
QString fullHdClip()
{
    static QString const path = [] {
        QString const p = scratch().filePath(QStringLiteral("fullhd.mp4"));
        EXPECT_TRUE(cliptest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=1", "-c:v", "libx264",
                                      "-preset", "ultrafast", "-pix_fmt", "yuv420p", p},
                                     p));
        return p;
    }();
    return path;
}

// Twenty minutes with the three tracks, made in a moment by copying 30 s
// forty times.
QString longClip()
{
    static QString const path = [] {
        QString const part = scratch().filePath(QStringLiteral("part.mp4"));
        EXPECT_TRUE(cliptest::makeClip(part, 30, {"Game + Mic", "Game", "Mic"}));
        QString const list = scratch().filePath(QStringLiteral("list.txt"));
        QFile f(list);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < 40; ++i)
            f.write("file 'part.mp4'\n");
        f.close();
        QString const p = scratch().filePath(QStringLiteral("long.mp4"));
        EXPECT_TRUE(
            cliptest::ffmpeg({"-f", "concat", "-safe", "0", "-i", list, "-map", "0", "-c", "copy", p}, p));
        return p;
    }();
    return path;
}

struct Jobs : ::testing::Test {
    QTemporaryDir first;   // the output folder
    QTemporaryDir second;  // another capture folder
    std::unique_ptr<GalleryModel> model;
    LogLines log;

    Jobs() { clearData(); }
    ~Jobs() override
    {
        model.reset();
        clearData();
    }
    static QString place(QString const& source, QString const& path)
    {
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(source, path));
        dateFile(path, 3600 * 1000);
        return path;
    }
    void make()
    {
        QString const a = first.path();
        QString const b = second.path();
        model = std::make_unique<GalleryModel>([a, b] { return QList<QString>{a, b}; });
    }
    GalleryModel::Item const* item(QString const& path) const
    {
        return GalleryModelInspector(*model).item(QDir::cleanPath(path));
    }
    QString idOf(QString const& path) const
    {
        GalleryModel::Item const* const i = item(path);
        return i ? i->id : QString();
    }
    // Waits for the end of the running job and gives editDone's arguments.
    QVariantList finish(QSignalSpy& done)
    {
        EXPECT_TRUE(waitFor([&] { return done.count() > 0; }, 60000));
        return done.isEmpty() ? QVariantList() : done.takeFirst();
    }
    static QJsonObject lastJob(QSignalSpy& pushes)
    {
        for (qsizetype i = pushes.size() - 1; i >= 0; --i) {
            QJsonObject const job = pushes.at(i).at(0).toJsonObject().value("job").toObject();
            if (job.value("done").toBool())
                return job;
        }
        return {};
    }
    static int audioStreams(QString const& path)
    {
        int n = 0;
        for (QJsonValue const& s : cliptest::probe(path).value("streams").toArray())
            n += s.toObject().value("codec_type").toString() == "audio";
        return n;
    }
};

} // namespace

TEST(JobNames, NewItemName)
{
    QTemporaryDir dir;
    auto const taken = [&](QString const& name) { writeFile(dir.filePath(name), 1); };
    struct Case {
        QString name;
        QString expected;
    };
    for (Case const& c : {Case{"A.mp4", "A (trim).mp4"}, Case{"README", "README (trim)"},
                          Case{".hidden", ".hidden (trim)"}, Case{"a.b.png", "a.b (trim).png"},
                          Case{"%1 and %2.mp4", "%1 and %2 (trim).mp4"}})
        EXPECT_EQ(GalleryModel::newItemName(dir.path(), c.name, "trim"), c.expected) << c.name.toStdString();

    taken("A (trim).mp4");
    EXPECT_EQ(GalleryModel::newItemName(dir.path(), "A.mp4", "trim"), "A (trim 2).mp4");
    // A folder of that name counts as taken too.
    QDir(dir.path()).mkdir("A (trim 2).mp4");
    EXPECT_EQ(GalleryModel::newItemName(dir.path(), "A.mp4", "trim"), "A (trim 3).mp4");
    for (int n = 3; n <= 998; ++n)
        taken(QStringLiteral("A (trim %1).mp4").arg(n));
    EXPECT_EQ(GalleryModel::newItemName(dir.path(), "A.mp4", "trim"), "A (trim 999).mp4");
    taken("A (trim 999).mp4");
    EXPECT_EQ(GalleryModel::newItemName(dir.path(), "A.mp4", "trim"), "");
    EXPECT_EQ(GalleryModel::newItemName(dir.path(), "A.mp4", "edit"), "A (edit).mp4");
}

TEST_F(Jobs, RefusedStartsChangeNothing)
{
    QString const clip = place(tracksClip(), first.filePath(kClipName));
    QString const shot = writeFile(first.filePath("KORVEL Shot 2026-03-04 10-11-12-345.png"), 10);
    QString const cover = writeFile(first.filePath("KORVEL 2026-03-04 10-11-12 (cover).jpg"), 10);
    make();
    QSignalSpy changed(model.get(), &GalleryModel::editChanged);
    QSignalSpy done(model.get(), &GalleryModel::editDone);
    QSignalSpy pushes(model.get(), &GalleryModel::deckPush);
    QString const id = idOf(clip);
    ASSERT_FALSE(id.isEmpty());

    EXPECT_FALSE(model->trim(id, 1000, 1000, {}));
    EXPECT_FALSE(model->trim(id, 2000, 1000, {}));
    EXPECT_FALSE(model->trim(idOf(shot), 0, 1000, {}));
    EXPECT_FALSE(model->trim(idOf(cover), 0, 1000, {}));
    EXPECT_FALSE(model->trim("AAAAAAAAAAAAAAAAAAAAAA", 0, 1000, {}));
    EXPECT_FALSE(model->saveFrame(idOf(shot), 0));
    EXPECT_FALSE(model->saveFrame(idOf(cover), 0));
    EXPECT_EQ(changed.count(), 0);

    // While a job runs, neither starts.
    ASSERT_TRUE(model->trim(id, 0, 3000, {}));
    EXPECT_TRUE(model->editBusy());
    EXPECT_EQ(model->editKind(), "trim");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model->trim(id, 0, 2000, {}));
    EXPECT_FALSE(model->saveFrame(id, 500));
    EXPECT_EQ(changed.count(), 1);
    finish(done);
    EXPECT_TRUE(done.isEmpty());
    spin(50);
    EXPECT_TRUE(done.isEmpty()) << "one end per job";
    EXPECT_FALSE(model->editBusy());

    // Every name taken: nothing starts.
    int const before = changed.count();
    int const pushed = pushes.count();
    QString const base = "KORVEL 2026-03-04 10-11-12";
    for (int n = 2; n <= 999; ++n)
        writeFile(first.filePath(QStringLiteral("%1 (trim %2).mp4").arg(base).arg(n)), 1);
    EXPECT_FALSE(model->trim(id, 0, 1000, {}));
    EXPECT_EQ(changed.count(), before);
    EXPECT_EQ(pushes.count(), pushed);
}

TEST_F(Jobs, CutKeepsTheChosenAudio)
{
    QString const clip = place(tracksClip(), first.filePath(kClipName));
    make();
    QSignalSpy done(model.get(), &GalleryModel::editDone);
    QString const id = idOf(clip);
    struct Case {
        QVariantList lanesOn;
        int streams;
        QString audioLog;
    };
    for (Case const& c : {Case{{}, 3, "audio all"}, Case{{true, true}, 3, "audio all"},
                          Case{{true}, 3, "audio all"}, Case{{true, false}, 1, "audio 1 lane(s)"},
                          Case{{false, false}, 0, "audio 0 lane(s)"}}) {
        QFile::remove(first.filePath(kTrimName));
        model->refresh();
        QString const started = kClipName + " -> " + kTrimName + " [500, 3500] ms, " + c.audioLog;
        int const logged = log.countWith(started);
        ASSERT_TRUE(model->trim(id, 500, 3500, c.lanesOn));
        QVariantList const args = finish(done);
        ASSERT_EQ(args.size(), 5);
        EXPECT_TRUE(args[1].toBool()) << args[2].toString().toStdString();
        QString const out = first.filePath(kTrimName);
        EXPECT_EQ(audioStreams(out), c.streams);
        EXPECT_EQ(log.countWith(started), logged + 1) << c.audioLog.toStdString();
        if (c.streams == 1) {
            QJsonArray const streams = cliptest::probe(out).value("streams").toArray();
            QString title;
            for (QJsonValue const& st : streams) {
                if (st.toObject().value("codec_type").toString() == "audio")
                    title = st.toObject().value("tags").toObject().value("handler_name").toString();
            }
            EXPECT_EQ(title, "Game");
        }
    }

    // With the waveform loaded its lanes are used, without opening the file.
    QSignalSpy ready(model.get(), &GalleryModel::wavesReady);
    model->loadWaves(id);
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
    QFile::remove(first.filePath(kTrimName));
    model->refresh();
    ASSERT_TRUE(model->trim(id, 500, 3500, {false, true}));
    EXPECT_TRUE(finish(done).value(1).toBool());
    EXPECT_EQ(audioStreams(first.filePath(kTrimName)), 1);
}

TEST_F(Jobs, FinishedCutIsListedAndAnnounced)
{
    QString const clip = place(tracksClip(), first.filePath(kClipName));
    make();
    model->noteSaved(clip, "Hades");
    QString const id = idOf(clip);
    QSignalSpy done(model.get(), &GalleryModel::editDone);
    QSignalSpy pushes(model.get(), &GalleryModel::deckPush);
    QList<double> seen;
    QObject::connect(model.get(), &GalleryModel::editChanged, model.get(), [&] { seen << model->editProgress(); });

    ASSERT_TRUE(model->trim(id, 1000, 4000, {}));
    QVariantList const args = finish(done);
    ASSERT_EQ(args.size(), 5);
    QString const out = first.filePath(kTrimName);
    ASSERT_TRUE(QFile::exists(out));
    QString const size = gallery::sizeText(QFileInfo(out).size());
    EXPECT_EQ(args[0].toString(), "trim");
    EXPECT_TRUE(args[1].toBool());
    EXPECT_EQ(args[2].toString(), "Saved " + kTrimName + " \u00b7 " + size);
    QString const newId = args[3].toString();
    EXPECT_EQ(newId, idOf(out));
    EXPECT_EQ(args[4].toString(), id) << "the clip the cut was made from";
    EXPECT_EQ(model->get(newId).value("game").toString(), "Hades");
    EXPECT_FALSE(model->editBusy());
    EXPECT_EQ(model->editProgress(), 1.0);

    // Every value reached the page, in order, ending at 1.
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), 0.0);
    for (qsizetype i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_EQ(seen.last(), 1.0);

    QJsonObject const job = lastJob(pushes);
    EXPECT_EQ(job.value("kind").toString(), "trim");
    EXPECT_TRUE(job.value("ok").toBool());
    EXPECT_EQ(job.value("id").toString(), newId);
    EXPECT_EQ(job.value("kindOf").toString(), "clip");
    EXPECT_EQ(job.value("name").toString(), kTrimName);
    EXPECT_EQ(job.value("bytes").toDouble(), double(QFileInfo(out).size()));
    EXPECT_NEAR(job.value("ms").toDouble(), 4000, 100) << "from the key frame at 0 to 4 s";
    EXPECT_EQ(job.value("game").toString(), "Hades");
    EXPECT_FALSE(job.contains("error"));
    EXPECT_EQ(log.countWith("gallery: trim ok " + kTrimName), 1);
}

TEST_F(Jobs, AFileThatTakesTheCutsNameMeanwhileIsLeftAlone)
{
    QString const clip = place(longClip(), first.filePath(kClipName));
    make();
    QSignalSpy done(model.get(), &GalleryModel::editDone);
    ASSERT_TRUE(model->trim(idOf(clip), 0, 60000, {}));
    // The name was free when the cut started; the user's file takes it now,
    // long before the cut of a minute of the clip can end.
    QString const chosen = first.filePath(kTrimName);
    {
        QFile mine(chosen);
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        mine.write("mine");
    }
    QVariantList const args = finish(done);
    ASSERT_TRUE(args.value(1).toBool()) << args.value(2).toString().toStdString();
    QFile mine(chosen);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "mine");
    QString const next = QStringLiteral("KORVEL 2026-03-04 10-11-12 (trim 2).mp4");
    QString const out = first.filePath(next);
    ASSERT_TRUE(QFile::exists(out));
    EXPECT_TRUE(args.value(2).toString().startsWith("Saved " + next)) << args.value(2).toString().toStdString();
    EXPECT_EQ(args.value(3).toString(), idOf(out));
    EXPECT_EQ(log.countWith("gallery: trim ok " + next), 1);
}

TEST_F(Jobs, AClipThatStandsForNoFileFailsEveryJobAtOnce)
{
    for (NotAFile const kind : {NotAFile::Fifo, NotAFile::Device, NotAFile::Folder}) {
        SCOPED_TRACE(nameOf(kind));
        QString const clip = place(tracksClip(), first.filePath(kClipName));
        make();
        QString const id = idOf(clip);
        ASSERT_FALSE(id.isEmpty());
        // Swapped after the scan: the catalogue still lists the clip.
        ASSERT_TRUE(swapIn(clip, kind));
        FifoWatch watch(clip);
        QSignalSpy done(model.get(), &GalleryModel::editDone);
        QSignalSpy ready(model.get(), &GalleryModel::wavesReady);
        ASSERT_TRUE(model->trim(id, 500, 3500, {}));
        QVariantList const cut = finish(done);
        EXPECT_FALSE(cut.value(1).toBool());
        EXPECT_EQ(cut.value(2).toString(), "Could not read " + clip + ": not a regular file");
        ASSERT_TRUE(model->saveFrame(id, 500));
        EXPECT_FALSE(finish(done).value(1).toBool());
        model->loadWaves(id);
        ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }));
        EXPECT_FALSE(ready.at(0).at(1).toMap().value("ok").toBool());
        EXPECT_FALSE(watch.release()) << "waited in open()";
        model.reset();
        QFile::remove(clip);
        QDir().rmdir(clip);
    }
}

TEST_F(Jobs, CancelledCut)
{
    QString const clip = place(longClip(), first.filePath(kClipName));
    make();
    QString const id = idOf(clip);
    QSignalSpy done(model.get(), &GalleryModel::editDone);
    QSignalSpy pushes(model.get(), &GalleryModel::deckPush);

    model->cancelEdit();  // no job: nothing
    ASSERT_TRUE(model->trim(id, 0, 1200000, {}));
    model->cancelEdit();
    QVariantList const args = finish(done);
    EXPECT_EQ(args, (QVariantList{"trim", false, "Cancelled.", "", id}));
    EXPECT_EQ(model->editProgress(), 0.0);
    EXPECT_FALSE(model->editBusy());
    EXPECT_FALSE(QFile::exists(first.filePath(kTrimName)));
    QJsonObject const job = lastJob(pushes);
    EXPECT_FALSE(job.value("ok").toBool());
    EXPECT_EQ(job.value("error").toString(), "Cancelled.");
    EXPECT_FALSE(job.contains("id"));

    // A value still in flight from the ended job changes nothing.
    QSignalSpy changed(model.get(), &GalleryModel::editChanged);
    GalleryModelInspector::reportStaleProgress(*model, 0.5);
    EXPECT_EQ(model->editProgress(), 0.0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Jobs, ProgressReachesThePageAndPhonesAtMostFourTimesASecond)
{
    make();
    QSignalSpy pushes(model.get(), &GalleryModel::deckPush);
    QList<qint64> pushedAt;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(model.get(), &GalleryModel::deckPush, model.get(), [&] { pushedAt << clock.elapsed(); });
    GalleryModelInspector::beginJob(*model, "trim");

    // Values 40 ms apart, as a fast cut reports them.
    int sent = 0;
    QTimer tick;
    tick.setInterval(40);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        double const v = (++sent) / 30.0;
        GalleryModelInspector::reportProgress(*model, v);
        EXPECT_DOUBLE_EQ(model->editProgress(), v);
        if (sent == 30)
            tick.stop();
    });
    tick.start();
    ASSERT_TRUE(waitFor([&] { return sent == 30; }));
    ASSERT_GE(pushedAt.size(), 2);
    EXPECT_LE(pushedAt.size(), 1 + clock.elapsed() / 250);
    for (qsizetype i = 1; i < pushedAt.size(); ++i)
        EXPECT_GE(pushedAt[i] - pushedAt[i - 1], 249);
    QJsonObject const first = pushes.at(0).at(0).toJsonObject().value("job").toObject();
    EXPECT_EQ(first, (QJsonObject{{"kind", "trim"}, {"progress", 1 / 30.0}}));
}

TEST_F(Jobs, SavedFrameIsAScreenshotInTheOutputFolder)
{
    QString const clip = place(fullHdClip(), second.filePath(kClipName));
    QString const broken = writeFile(second.filePath("KORVEL Replay 2026-03-04 10-11-12.mp4"), 5000);
    make();
    QSignalSpy done(model.get(), &GalleryModel::editDone);
    QSignalSpy pushes(model.get(), &GalleryModel::deckPush);
    QString const id = idOf(clip);

    ASSERT_TRUE(model->saveFrame(id, 500));
    EXPECT_EQ(model->editKind(), "frame");
    EXPECT_EQ(model->editProgress(), 0.0);
    QVariantList const args = finish(done);
    ASSERT_EQ(args.size(), 5);
    EXPECT_EQ(args[0].toString(), "frame");
    EXPECT_TRUE(args[1].toBool());
    QStringList const shots = QDir(first.path()).entryList({"KORVEL Shot *.png"}, QDir::Files);
    ASSERT_EQ(shots.size(), 1);
    EXPECT_EQ(args[2].toString(), "Saved " + shots[0] + " \u00b7 1920\u00d71080");
    EXPECT_EQ(args[3].toString(), idOf(first.filePath(shots[0])));
    EXPECT_EQ(args[4].toString(), id);
    EXPECT_EQ(QImage(first.filePath(shots[0])).size(), QSize(1920, 1080));
    QJsonObject const job = lastJob(pushes);
    EXPECT_EQ(job.value("kind").toString(), "frame");
    EXPECT_EQ(job.value("kindOf").toString(), "shot");
    EXPECT_FALSE(job.contains("ms"));
    EXPECT_EQ(model->editProgress(), 1.0);

    // No picture to be had.
    ASSERT_TRUE(model->saveFrame(idOf(broken), 500));
    QVariantList const failed = finish(done);
    EXPECT_EQ(failed, (QVariantList{"frame", false, "Couldn't read a frame at that position.", "", idOf(broken)}));
    EXPECT_EQ(lastJob(pushes).value("error").toString(), "Couldn't read a frame at that position.");
    EXPECT_EQ(QDir(first.path()).entryList({"KORVEL Shot *.png"}, QDir::Files).size(), 1);
}

TEST_F(Jobs, SavedFrameNeverReplacesAScreenshot)
{
    QString const clip = place(fullHdClip(), second.filePath(kClipName));
    make();
    QSignalSpy done(model.get(), &GalleryModel::editDone);
    // Screenshots of every millisecond of the next three seconds exist.
    QDateTime const now = QDateTime::currentDateTime();
    for (int ms = 0; ms < 3000; ++ms) {
        QString const name = QStringLiteral("KORVEL Shot %1.png")
                                 .arg(now.addMSecs(ms).toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz")));
        QFile f(first.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("taken");
    }
    ASSERT_TRUE(model->saveFrame(idOf(clip), 200));
    QVariantList const args = finish(done);
    ASSERT_TRUE(args.value(1).toBool());
    QStringList const numbered = QDir(first.path()).entryList({"KORVEL Shot * (2).png"}, QDir::Files);
    ASSERT_EQ(numbered.size(), 1);
    EXPECT_TRUE(args.value(2).toString().startsWith("Saved " + numbered[0]));
    EXPECT_EQ(QImage(first.filePath(numbered[0])).size(), QSize(1920, 1080));
    int untouched = 0;
    for (QFileInfo const& info : QDir(first.path()).entryInfoList({"KORVEL Shot *.png"}, QDir::Files))
        untouched += info.size() == 5;
    EXPECT_EQ(untouched, 3000);
}

TEST_F(Jobs, WaveformsAndTheirCache)
{
    QString const clip = place(tracksClip(), first.filePath(kClipName));
    QString const shot = writeFile(first.filePath("KORVEL Shot 2026-03-04 10-11-12-345.png"), 10);
    QString const broken = writeFile(first.filePath("KORVEL Replay 2026-03-04 10-11-12.mp4"), 5000);
    make();
    QSignalSpy ready(model.get(), &GalleryModel::wavesReady);
    QString const id = idOf(clip);

    model->loadWaves(idOf(shot));
    model->loadWaves("AAAAAAAAAAAAAAAAAAAAAA");
    spin(50);
    EXPECT_EQ(ready.count(), 0);

    // Twice on a new item: one analysis, both calls answered.
    model->loadWaves(id);
    model->loadWaves(id);
    EXPECT_EQ(ready.count(), 0);
    ASSERT_TRUE(waitFor([&] { return ready.count() == 2; }));
    spin(100);
    EXPECT_EQ(ready.count(), 2);
    EXPECT_EQ(log.countWith("gallery: waves " + kClipName), 1);
    QVariantMap const map = ready.at(0).at(1).toMap();
    EXPECT_EQ(ready.at(0).at(0).toString(), id);
    EXPECT_EQ(ready.at(1).at(1).toMap(), map);
    EXPECT_TRUE(map.value("ok").toBool());
    EXPECT_EQ(map.value("binMs").toInt(), 10);
    EXPECT_NEAR(map.value("durationMs").toDouble(), 6000, 200);
    EXPECT_TRUE(map.value("mixTrack").toBool());
    QVariantList const lanes = map.value("lanes").toList();
    ASSERT_EQ(lanes.size(), 2);
    EXPECT_EQ(lanes[0].toMap().value("name").toString(), "Game");
    EXPECT_EQ(lanes[0].toMap().value("audioIndex").toInt(), 1);
    EXPECT_EQ(lanes[1].toMap().value("name").toString(), "Mic");
    EXPECT_EQ(lanes[1].toMap().value("audioIndex").toInt(), 2);
    QVariantList const peaks = lanes[0].toMap().value("peaks").toList();
    EXPECT_NEAR(peaks.size(), 600, 10);
    int loudest = 0;
    for (QVariant const& p : peaks)
        loudest = qMax(loudest, p.toInt());
    EXPECT_GT(loudest, 50);
    EXPECT_LE(loudest, 255);
    int const channels = lanes[0].toMap().value("channels").toInt();
    EXPECT_EQ(lanes[0].toMap().contains("peaksL"), channels > 1);
    QVariantList const keyframes = map.value("keyframes").toList();
    ASSERT_EQ(keyframes.size(), 3);
    EXPECT_NEAR(keyframes[1].toDouble(), 2000, 50);

    // Known now: answered within the call.
    model->loadWaves(id);
    EXPECT_EQ(ready.count(), 3);
    EXPECT_EQ(ready.at(2).at(1).toMap(), map);

    // A failed analysis is answered and tried again next time.
    QString const bad = idOf(broken);
    model->loadWaves(bad);
    ASSERT_TRUE(waitFor([&] { return ready.count() == 4; }));
    EXPECT_FALSE(ready.at(3).at(1).toMap().value("ok").toBool());
    EXPECT_FALSE(GalleryModelInspector(*model).wavesCached(item(broken)->key));
    model->loadWaves(bad);
    EXPECT_EQ(ready.count(), 4);
    ASSERT_TRUE(waitFor([&] { return ready.count() == 5; }));
    EXPECT_EQ(log.countWith("gallery: waves KORVEL Replay"), 2);
}

TEST_F(Jobs, ModelGoesWhileALongClipIsAnalysed)
{
    QString const clip = place(longClip(), first.filePath(kClipName));
    make();
    GalleryModelInspector const look(*model);
    // The thumbnail job ends first, so the analysis is the one that runs.
    ASSERT_TRUE(waitFor([&] { return item(clip)->hasThumb && look.runningWorkers() == 0; }));
    int ready = 0;
    QObject::connect(model.get(), &GalleryModel::wavesReady, [&] { ++ready; });
    model->loadWaves(idOf(clip));
    ASSERT_TRUE(waitFor([&] { return look.runningWorkers() == 1; }));
    spin(100);
    ASSERT_EQ(log.countWith("gallery: waves"), 0) << "the analysis ended before the test could stop it";

    QElapsedTimer timer;
    timer.start();
    model.reset();
    EXPECT_LT(timer.elapsed(), 1000);
    spin(100);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(log.countWith("FAILED Cancelled."), 1);
}
