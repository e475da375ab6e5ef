// Moving captures to the Recycle Bin (the home trash of the test's private
// data folder, on the file system of the capture folder): what is forgotten,
// what stays, a trash that cannot be used, and a file that is gone already.
#include "gallery/galleryhttp.h"
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"
#include "gallery/gallerytrash.h"

#include "gallery_http_client.h"
#include "gallery_test_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace gallerytest;

namespace {

QString const kClip = QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4");

QString trashFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash"; }

QJsonObject readJson(QString const& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

struct Remove : ::testing::Test {
    QTemporaryDir folder;
    QTemporaryDir workDir;  // the process's working folder meanwhile
    QTemporaryDir scratch;
    QString oldWorkDir = QDir::currentPath();
    std::unique_ptr<GalleryHttp> http = std::make_unique<GalleryHttp>();
    std::unique_ptr<GalleryModel> model;
    LogLines log;
    QString clip;
    QString id;
    QString key;

    Remove()
    {
        clearData();
        QDir(trashFolder()).removeRecursively();
        QFile::remove(trashFolder());
        QDir::setCurrent(workDir.path());
        clip = writeFile(folder.filePath(kClip), 4000);
        QString const path = folder.path();
        model = std::make_unique<GalleryModel>([path] { return QList<QString>{path}; });
        model->setHttp(http.get());
        http->start(QHostAddress::LocalHost, 0);
        GalleryModel::Item const* const item = GalleryModelInspector(*model).item(clip);
        id = item->id;
        key = item->key;
        model->noteSaved(clip, "Hades");
        // The thumbnail job has tried (and failed on these bytes): its
        // files are made here so their removal shows.
        EXPECT_TRUE(waitFor([&] { return GalleryModelInspector(*model).runningWorkers() == 0; }));
        writeFile(model->thumbPath(key), 10);
        writeFile(model->metaPath(key), 10);
    }
    ~Remove() override
    {
        model.reset();
        http.reset();
        QDir::setCurrent(oldWorkDir);
        QFile::remove(trashFolder());
        QDir(trashFolder()).removeRecursively();
        clearData();
    }
    // A download address of the clip; the phone also holds a ticket of
    // another file, so a withdrawn one is answered "not found".
    QString ticketUrl()
    {
        http->issue(writeFile(scratch.filePath("other.mp4"), 10), QHostAddress::LocalHost);
        QString const ticket = http->issue(clip, QHostAddress::LocalHost);
        return QStringLiteral("http://127.0.0.1:%1/g/%2").arg(http->serverPort()).arg(ticket);
    }
    QByteArray status(QString const& url)
    {
        Fetched const f = curl({url}, scratch.filePath("curl-out"));
        return f.head.left(f.head.indexOf("\r\n"));
    }
    QString draftsFile() const { return dataFolder() + "/drafts.json"; }
    QString gamesFile() const { return dataFolder() + "/gallery.json"; }
};

} // namespace

TEST_F(Remove, ClipWithADraftGoesToTheTrash)
{
    model->setDraft(id, {{"in", 100}, {"out", 900}});
    QString const url = ticketUrl();
    ASSERT_TRUE(status(url).startsWith("HTTP/1.1 200"));
    QSignalSpy drafts(model.get(), &GalleryModel::draftsChanged);
    QSignalSpy list(model.get(), &GalleryModel::listChanged);
    int released = 0;
    bool presentWhenReleased = false;
    QObject::connect(model.get(), &GalleryModel::releaseRequested, model.get(), [&](QString const& which) {
        ++released;
        EXPECT_EQ(which, id);
        presentWhenReleased = QFile::exists(clip);
    });

    EXPECT_EQ(model->remove(id), "");
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(presentWhenReleased);
    EXPECT_FALSE(QFile::exists(clip));
    EXPECT_TRUE(QFile::exists(trashFolder() + "/files/" + kClip));
    QFile info(trashFolder() + "/info/" + kClip + ".trashinfo");
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.readAll().contains("[Trash Info]"));
    EXPECT_FALSE(QFile::exists(model->thumbPath(key)));
    EXPECT_FALSE(QFile::exists(model->metaPath(key)));
    EXPECT_EQ(drafts.count(), 1);
    EXPECT_FALSE(readJson(draftsFile()).contains(key));
    EXPECT_TRUE(model->get(id).isEmpty()) << "unlisted when remove returns";
    EXPECT_GE(list.count(), 1);
    EXPECT_TRUE(status(url).startsWith("HTTP/1.1 404"));
    EXPECT_EQ(readJson(gamesFile()).value(kClip).toString(), "Hades") << "the game stays";
    EXPECT_TRUE(log.contains("gallery: moved to the Recycle Bin " + kClip));
    EXPECT_TRUE(QDir(workDir.path()).isEmpty());
}

TEST_F(Remove, WithoutADraftAndUnknownIds)
{
    QSignalSpy drafts(model.get(), &GalleryModel::draftsChanged);
    QSignalSpy released(model.get(), &GalleryModel::releaseRequested);
    QSignalSpy list(model.get(), &GalleryModel::listChanged);

    EXPECT_EQ(model->remove("AAAAAAAAAAAAAAAAAAAAAA"), "unknown_id");
    EXPECT_EQ(model->remove("not an id"), "unknown_id");
    EXPECT_EQ(released.count(), 0);
    EXPECT_EQ(list.count(), 0);

    EXPECT_EQ(model->remove(id), "");
    EXPECT_EQ(released.count(), 1);
    EXPECT_FALSE(QFile::exists(draftsFile()));
    EXPECT_EQ(drafts.count(), 0);
    EXPECT_EQ(model->remove(id), "unknown_id");
}

TEST_F(Remove, UnusableTrashLeavesEverything)
{
    // "Trash" is a regular file: no trash folder can be made.
    writeFile(trashFolder(), 3);
    model->setDraft(id, {{"in", 100}});
    QString const url = ticketUrl();
    QSignalSpy released(model.get(), &GalleryModel::releaseRequested);

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(model->remove(id), "busy");
    qint64 const took = timer.elapsed();
    EXPECT_GE(took, 390);
    EXPECT_LT(took, 3000);
    EXPECT_EQ(released.count(), 1);
    EXPECT_TRUE(QFile::exists(clip));
    EXPECT_FALSE(model->get(id).isEmpty());
    EXPECT_FALSE(model->draft(id).isEmpty());
    EXPECT_TRUE(QFile::exists(model->thumbPath(key)));
    EXPECT_TRUE(status(url).startsWith("HTTP/1.1 404")) << "its tickets stay withdrawn";
    EXPECT_TRUE(QDir(workDir.path()).isEmpty()) << QDir(workDir.path()).entryList().join(' ').toStdString();
    EXPECT_TRUE(log.contains("gallery: couldn't move " + kClip + " to the Recycle Bin (in use?)"));
    // Refused before anything moved, each of the five times.
    EXPECT_EQ(log.countWith("gallery: the trash " + trashFolder() + " can't be used"), 5);
    EXPECT_EQ(log.countWith("outside a trash folder"), 0);
}

TEST_F(Remove, FileGoneAlready)
{
    model->setDraft(id, {{"in", 100}});
    ASSERT_TRUE(QFile::remove(clip));
    EXPECT_EQ(model->remove(id), "");
    // Found gone at the first look: nothing was tried with the trash, so
    // nothing was waited for.
    EXPECT_EQ(log.countWith("gallery: " + kClip + " is gone already"), 1);
    EXPECT_EQ(log.countWith("trash"), 0);
    EXPECT_EQ(log.countWith("Recycle Bin"), 0);
    EXPECT_TRUE(model->get(id).isEmpty());
    EXPECT_TRUE(model->draft(id).isEmpty());
    EXPECT_FALSE(QFile::exists(model->thumbPath(key)));
    EXPECT_EQ(readJson(gamesFile()).value(kClip).toString(), "Hades");
}

TEST(Trash, PlacesOutsideATrashAreRefused)
{
    // The guard itself, on a file of the temporary folder: moved and back.
    QTemporaryDir dir;
    QString const file = writeFile(dir.filePath("plain.png"), 5);
    QDir(trashFolder()).removeRecursively();
    QFile::remove(trashFolder());
    EXPECT_TRUE(gallery::moveToTrash(file));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(trashFolder() + "/files/plain.png"));
    EXPECT_FALSE(gallery::moveToTrash(dir.filePath("missing.png")));
    QDir(trashFolder()).removeRecursively();
}
