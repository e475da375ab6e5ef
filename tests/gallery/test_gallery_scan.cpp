// The catalogue's scan on real files in temporary folders: folders, the age
// rule, announcements, publishing and watching.
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"

#include "gallery_test_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace gallerytest;

namespace {

QString const kClip = QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4");
QString const kShot = QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png");
QString const kReplay = QStringLiteral("KORVEL Replay 2026-03-04 10-11-12.mp4");

struct Catalogue : ::testing::Test {
    QTemporaryDir a;
    QTemporaryDir b;
    QList<QString> folders;
    std::unique_ptr<GalleryModel> model;

    Catalogue() { clearData(); }
    ~Catalogue() override
    {
        model.reset();
        clearData();
    }
    void make() { model = std::make_unique<GalleryModel>([this] { return folders; }); }
    QString inA(QString const& name) const { return QDir::cleanPath(a.path() + QLatin1Char('/') + name); }
    QString inB(QString const& name) const { return QDir::cleanPath(b.path() + QLatin1Char('/') + name); }
    GalleryModelInspector look() const { return GalleryModelInspector(*model); }
    QStringList paths() const
    {
        QStringList list;
        for (GalleryModel::Item const& item : look().items())
            list << item.path;
        return list;
    }
};

} // namespace

TEST_F(Catalogue, NoFoldersPublishesOneEmptyList)
{
    for (bool unset : {true, false}) {
        LogLines log;
        model = unset ? std::make_unique<GalleryModel>(std::function<QList<QString>()>())
                      : std::make_unique<GalleryModel>([] { return QList<QString>(); });
        EXPECT_EQ(model->rowCount(), 0);
        EXPECT_EQ(log.count(QStringLiteral("gallery: 0 video(s), 0 screenshot(s) in 0 folder(s)")), 1);
        QSignalSpy list(model.get(), &GalleryModel::listChanged);
        QSignalSpy changed(model.get(), &GalleryModel::changed);
        model->scan();
        model->refresh();
        EXPECT_EQ(list.count(), 0);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(model->folderShown(), QString());
    }
}

TEST_F(Catalogue, AFolderGivenTwiceIsListedAndCountedOnce)
{
    writeFile(inA(kClip));
    folders = {a.path(), a.path() + QStringLiteral("/./"), a.path() + QStringLiteral("//"),
               a.path() + QStringLiteral("/sub/..")};
    LogLines log;
    make();
    EXPECT_EQ(paths(), QStringList{inA(kClip)});
    EXPECT_TRUE(log.lines().contains(QStringLiteral("gallery: 1 video(s), 0 screenshot(s) in 1 folder(s)")))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(look().watched(), QStringList{a.path()});
}

TEST_F(Catalogue, FoldersDifferingInCaseAreTwoFoldersHere)
{
    QString const upper = a.path() + QStringLiteral("/Caps");
    QString const lower = a.path() + QStringLiteral("/caps");
    writeFile(upper + QLatin1Char('/') + kClip, 100, 7200 * 1000);
    writeFile(lower + QLatin1Char('/') + kShot, 100, 3600 * 1000);
    folders = {upper, lower};
    LogLines log;
    make();
    EXPECT_EQ(paths(), (QStringList{lower + QLatin1Char('/') + kShot, upper + QLatin1Char('/') + kClip}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("gallery: 1 video(s), 1 screenshot(s) in 2 folder(s)")));
}

TEST_F(Catalogue, AYoungFileIsListedByItselfOnceSettled)
{
    writeFile(inA(kClip), 100, 1000);
    folders = {a.path()};
    QElapsedTimer clock;
    clock.start();
    make();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(look().followUpPending());
    QSignalSpy changed(model.get(), &GalleryModel::changed);
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 1; }, 20000));
    // Not before it was 4 s old.
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(look().followUpPending());
}

TEST_F(Catalogue, AnnouncedFilesAreListedAtOnce)
{
    folders = {a.path()};
    make();
    QString const young = writeFile(inA(kClip), 100, 0);
    model->scan();
    EXPECT_EQ(model->rowCount(), 0);

    // noteSaved: the scan 400 ms later takes it although it is young; the
    // native or unclean form of the path names the same file.
    QElapsedTimer clock;
    clock.start();
    model->noteSaved(a.path() + QStringLiteral("/./") + kClip, QStringLiteral("Hollow Peak"));
    EXPECT_EQ(model->rowCount(), 0);
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 1; }, 5000));
    EXPECT_GE(clock.elapsed(), 350);
    EXPECT_EQ(paths(), QStringList{young});
    EXPECT_EQ(model->gameOf(model->idAt(0)), QStringLiteral("Hollow Peak"));

    // addSaved: its identifier at once.
    QString const shot = writeFile(inA(kShot), 100, 0);
    QString const id = model->addSaved(shot, QStringLiteral("Kart Rally"));
    EXPECT_EQ(id.size(), 22);
    EXPECT_EQ(model->get(id).value(QStringLiteral("name")).toString(), kShot);
    EXPECT_EQ(model->filePath(id), shot);

    // addSaved of a file that is no capture: nothing listed, its game kept.
    QString const other = writeFile(inA(QStringLiteral("notes.mp4")), 10, 0);
    EXPECT_EQ(model->addSaved(other, QStringLiteral("Notes Game")), QString());
    EXPECT_EQ(model->rowCount(), 2);
    QFile games(dataFolder() + QStringLiteral("/gallery.json"));
    ASSERT_TRUE(games.open(QIODevice::ReadOnly));
    EXPECT_TRUE(games.readAll().contains("\"notes.mp4\":\"Notes Game\""));
}

TEST_F(Catalogue, ATouchedFileKeepsItsIdAndGetsANewThumbKey)
{
    QString const clip = writeFile(inA(kClip), 100, 7200 * 1000);
    folders = {a.path()};
    make();
    ASSERT_NE(look().item(clip), nullptr);
    QString const id = look().item(clip)->id;
    QString const key = look().item(clip)->key;
    QSignalSpy list(model.get(), &GalleryModel::listChanged);
    dateFile(clip, 3600 * 1000);
    model->scan();
    ASSERT_NE(look().item(clip), nullptr);
    EXPECT_EQ(look().item(clip)->id, id);
    EXPECT_NE(look().item(clip)->key, key);
    EXPECT_EQ(list.count(), 1);
}

TEST_F(Catalogue, EqualTimesKeepTheProvidersFolderOrder)
{
    QString const inFirst = writeFile(inB(kShot), 100, 3600 * 1000);
    QString const inSecond = writeFile(inA(kClip), 100, 0);
    QFileInfo const when(inFirst);
    QFile second(inSecond);
    ASSERT_TRUE(second.open(QIODevice::ReadWrite));
    ASSERT_TRUE(second.setFileTime(when.lastModified(), QFileDevice::FileModificationTime));
    second.close();
    folders = {b.path(), a.path()};
    make();
    EXPECT_EQ(paths(), (QStringList{inFirst, inSecond}));
    folders = {a.path(), b.path()};
    model->scan();
    EXPECT_EQ(paths(), (QStringList{inSecond, inFirst}));
}

TEST_F(Catalogue, AFileDatedAheadIsTakenOnceItStayedTheSame)
{
    // One file a day ahead that stays as it is, one that keeps being
    // written (a new time each second).
    QString const ahead = writeFile(inA(kClip), 100, -24 * 3600 * 1000LL);
    QString const busy = writeFile(inA(kReplay), 100, -24 * 3600 * 1000LL);
    folders = {a.path()};
    QElapsedTimer clock;
    clock.start();
    make();
    EXPECT_EQ(model->rowCount(), 0);
    qint64 touched = 0;
    int n = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            if (clock.elapsed() - touched >= 1000) {
                touched = clock.elapsed();
                dateFile(busy, -24 * 3600 * 1000LL - (++n) * 1000);
            }
            return model->rowCount() >= 1;
        },
        25000));
    EXPECT_GE(clock.elapsed(), 4000);
    EXPECT_EQ(paths(), QStringList{ahead});
    // The busy file still keeps follow-ups coming; once it is quiet too, it
    // is taken, and then they stop.
    EXPECT_TRUE(look().followUpPending() || look().rescanPending());
    // What was taken stays listed, though its time still lies ahead.
    bool dropped = false;
    ASSERT_TRUE(waitFor(
        [&] {
            dropped = dropped || !paths().contains(ahead);
            return model->rowCount() == 2;
        },
        25000));
    EXPECT_FALSE(dropped);
    EXPECT_FALSE(look().followUpPending());
    spin(600);
    EXPECT_FALSE(look().followUpPending());
    EXPECT_FALSE(look().rescanPending());
}

TEST_F(Catalogue, SubfoldersLinksAndFifosAreNeverListed)
{
    QTemporaryDir elsewhere;
    QString const target = writeFile(elsewhere.path() + QLatin1Char('/') + kClip);
    writeFile(inA(QStringLiteral("sub/") + kShot));
    ASSERT_TRUE(QFile::link(target, inA(kReplay)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(inA(QStringLiteral("KORVEL 9x16 2026-03-04 10-11-12.mp4"))).constData(),
                       0600),
              0);
    QString const real = writeFile(inA(kClip));
    folders = {a.path()};
    make();
    EXPECT_EQ(paths(), QStringList{real});

    // Changes inside the subfolder start no scan; a change in the folder does.
    writeFile(inA(QStringLiteral("sub/KORVEL Shot 2026-03-04 10-11-13-000.png")));
    spin(800);
    EXPECT_FALSE(look().rescanPending());
    writeFile(inA(QStringLiteral("KORVEL Shot 2026-03-04 10-11-14-000.png")));
    EXPECT_TRUE(waitFor([&] { return model->rowCount() == 2; }, 5000));
}

TEST_F(Catalogue, ARescanWithoutChangeSaysNothing)
{
    writeFile(inA(kClip), 100, 7200 * 1000);
    writeFile(inA(kShot), 100, 3600 * 1000);
    folders = {a.path()};
    make();
    QList<GalleryModel::Item> const before = look().items();
    QSignalSpy list(model.get(), &GalleryModel::listChanged);
    QSignalSpy changed(model.get(), &GalleryModel::changed);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    model->scan();
    model->refresh();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    QList<GalleryModel::Item> const after = look().items();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].key, before[i].key);
    }
}

TEST_F(Catalogue, AFolderMadeLaterAndAFileDeleted)
{
    QString const later = a.path() + QStringLiteral("/later");
    folders = {later};
    make();
    EXPECT_TRUE(look().watched().isEmpty());
    QString const clip = writeFile(later + QLatin1Char('/') + kClip);
    model->scan();
    EXPECT_EQ(paths(), QStringList{clip});
    EXPECT_EQ(look().watched(), QStringList{later});

    // The watcher's scan drops a file deleted outside the program.
    QSignalSpy changed(model.get(), &GalleryModel::changed);
    ASSERT_TRUE(QFile::remove(clip));
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 0; }, 5000));
    EXPECT_EQ(changed.count(), 1);

    // A folder the provider no longer names is no longer watched.
    folders = {a.path()};
    model->scan();
    EXPECT_EQ(look().watched(), QStringList{a.path()});
}

TEST_F(Catalogue, ChangedComesWithEveryPublicationAfterTheFirst)
{
    folders = {a.path()};
    make();
    QSignalSpy list(model.get(), &GalleryModel::listChanged);
    QSignalSpy changed(model.get(), &GalleryModel::changed);
    writeFile(inA(kClip));
    model->scan();
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    model->scan();
    EXPECT_EQ(changed.count(), 1);
    writeFile(inA(kShot));
    model->scan();
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(changed.count(), 2);
}
