// The gallery in the controller: the folders it lists, another output folder
// listed at once, and the saved captures and window snapshots it hears of.
#include "app/appcontroller.h"
#include "capture/exportcapture.h"
#include "gallery/galleryhttp.h"
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"
#include "inputs/miccapture.h"
#include "studio/zuzudavazu.h"

#include "capture_rig.h"
#include "support.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString writeCapture(QString const& folder, QString const& name)
{
    QDir().mkpath(folder);
    QString const path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("capture");
    f.flush();
    f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    return QDir::cleanPath(path);
}

QStringList listedPaths(GalleryModel const* gallery)
{
    QStringList paths;
    for (int row = 0; row < gallery->count(); ++row)
        paths << gallery->filePath(gallery->idAt(row));
    paths.sort();
    return paths;
}

struct ControllerGallery : ::testing::Test {
    QTemporaryDir output;
    QStringList made;
    ControllerGallery()
    {
        clearSettings();
        QSettings().setValue(QStringLiteral("capture/folder"), output.path());
        // One capture in each folder the gallery may list.
        auto const under = [](QStandardPaths::StandardLocation l) {
            return QDir(QStandardPaths::writableLocation(l)).filePath(QStringLiteral("KORVEL"));
        };
        made << writeCapture(output.path(), QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"))
             << writeCapture(ExportCapture::fallbackFolder(), QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4"))
             << writeCapture(under(QStandardPaths::PicturesLocation), QStringLiteral("KORVEL 2026-03-04 10-11-14.mp4"))
             << writeCapture(under(QStandardPaths::MoviesLocation), QStringLiteral("KORVEL 2026-03-04 10-11-15.mp4"));
        made.sort();
    }
    ~ControllerGallery() override
    {
        for (QString const& path : made)
            QFile::remove(path);
        qunsetenv("KORVEL_TEST_GALLERY_ONLY");
        clearSettings();
    }
    std::unique_ptr<AppController> make()
    {
        auto c = std::make_unique<AppController>(nullptr);
        EXPECT_EQ(c->gallery(), nullptr);
        c->initCapture(nullptr);
        return c;
    }
};

} // namespace

TEST_F(ControllerGallery, ListsTheOutputFolderThenTheOthers)
{
    auto c = make();
    ASSERT_NE(c->gallery(), nullptr);
    EXPECT_EQ(c->gallery(), c->galleryModel());
    EXPECT_EQ(listedPaths(c->galleryModel()), made);
    EXPECT_EQ(c->galleryModel()->folderShown(), QDir::toNativeSeparators(output.path()));
    EXPECT_EQ(c->property("gallery").value<QObject*>(), c->gallery());
}

TEST_F(ControllerGallery, TheStudioEngineRecordsFromTheProgramsMicrophoneAndGoesFirst)
{
    auto c = make();
    QPointer<ZuzuDavazu> const studio = c->galleryModel()->studioEngine();
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(c->galleryModel()->property("studio").value<QObject*>(), studio.data());
    ASSERT_NE(c->mic(), nullptr);
    EXPECT_EQ(static_cast<QObject*>(studio->mic()), c->mic());
    // The gallery, and with it the engine, is gone before the microphone.
    QPointer<QObject> const mic = c->mic();
    bool micThereAtTheEnd = false;
    QObject::connect(studio.data(), &QObject::destroyed, [&] { micThereAtTheEnd = !mic.isNull(); });
    c.reset();
    EXPECT_TRUE(studio.isNull());
    EXPECT_TRUE(micThereAtTheEnd);
}

TEST_F(ControllerGallery, TheFileServerComesWithTheCatalogueAndDoesNotListenByItself)
{
    auto c = make();
    QPointer<GalleryHttp> const http = GalleryModelInspector(*c->galleryModel()).http();
    ASSERT_NE(http, nullptr);
    EXPECT_FALSE(http->running());
    EXPECT_EQ(http->serverPort(), 0);
    // Not one of the QML's objects.
    EXPECT_EQ(c->findChild<GalleryHttp*>(), nullptr);
    c.reset();
    EXPECT_TRUE(http.isNull());
}

TEST_F(ControllerGallery, TheTestHookListsOnlyTheOutputFolder)
{
    for (char const* value : {"1", "yes", ""}) {
        qputenv("KORVEL_TEST_GALLERY_ONLY", value);
        auto c = make();
        if (QByteArray(value) == "1")
            EXPECT_EQ(listedPaths(c->galleryModel()), QStringList{made.first()}) << value;
        else
            EXPECT_EQ(listedPaths(c->galleryModel()), made) << value;
    }
}

TEST_F(ControllerGallery, AnotherOutputFolderIsListedAtOnce)
{
    qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
    auto c = make();
    QTemporaryDir other;
    QString const clip = writeCapture(other.path(), QStringLiteral("KORVEL Replay 2026-03-04 10-11-12.mp4"));
    QSignalSpy changed(c->galleryModel(), &GalleryModel::changed);
    c->exportCapture()->setFolder(other.path());
    EXPECT_EQ(listedPaths(c->galleryModel()), QStringList{clip});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(c->galleryModel()->folderShown(), QDir::toNativeSeparators(other.path()));
}

TEST_F(ControllerGallery, AWindowSnapshotIsListedWithoutAGame)
{
    auto c = make();
    QQuickWindow window;
    window.setColor(QColor(20, 200, 90));
    window.resize(64, 48);
    window.show();
    int const before = c->galleryModel()->totalCount();
    c->snapshotWindow(&window);
    QString const pictures =
        QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).filePath(QStringLiteral("KORVEL"));
    QStringList const snaps = QDir(pictures).entryList({QStringLiteral("KORVEL window *.png")}, QDir::Files);
    ASSERT_EQ(snaps.size(), 1);
    made << QDir(pictures).filePath(snaps.first());
    // Young, and listed all the same: it was announced.
    ASSERT_TRUE(exporttest::waitFor([&] { return c->galleryModel()->totalCount() == before + 1; }, 3000));
    QString const id = c->galleryModel()->firstId();
    EXPECT_EQ(c->galleryModel()->get(id).value(QStringLiteral("name")).toString(), snaps.first());
    EXPECT_EQ(c->galleryModel()->get(id).value(QStringLiteral("kind")).toString(), QStringLiteral("shot"));
    EXPECT_EQ(c->galleryModel()->gameOf(id), QString());
}

TEST(ControllerGalleryCapture, AScreenshotIsListedWithTheAttachedGame)
{
    qputenv("KORVEL_TEST_GALLERY_ONLY", "1");
    CaptureRig rig;
    ASSERT_TRUE(rig.attach(QStringLiteral("1a")));
    QSignalSpy shots(rig.capture(), &ExportCapture::screenshotSaved);
    rig.capture()->takeScreenshot();
    ASSERT_TRUE(exporttest::waitFor([&] { return !shots.isEmpty(); }, 15000));
    GalleryModel* const gallery = rig.controller->galleryModel();
    ASSERT_TRUE(exporttest::waitFor([&] { return gallery->totalCount() == 1; }, 3000));
    QString const id = gallery->firstId();
    EXPECT_EQ(gallery->filePath(id), QDir::cleanPath(shots.last().at(0).toString()));
    EXPECT_EQ(gallery->gameOf(id), QStringLiteral("Hollow Peak"));
    qunsetenv("KORVEL_TEST_GALLERY_ONLY");
}
