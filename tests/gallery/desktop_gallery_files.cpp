// The gallery's clipboard and file-manager actions on the test session's
// desktop: another process on the display reads what "Copy" left, and a
// stand-in file manager on the session bus is asked to show the file.
//
// Run with "--read-clipboard <folder>" this program is that other process:
// it writes what the clipboard offers into the folder and ends.
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"

#include "swapped_file.h"
#include "private_home.h"
#include "fake_file_manager.h"
#include "url_catcher.h"
#include "wait.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/time.h>

#include <memory>

using gallerytest::FifoWatch;
using gallerytest::NotAFile;
using gallerytest::nameOf;
using gallerytest::swapIn;

namespace {

QString const kClip = QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4");
QString const kShot = QStringLiteral("KORVEL Shot 2026-03-04 10-11-12-345.png");
QString const kBroken = QStringLiteral("KORVEL Shot 2026-03-04 10-11-13-345.png");

// Dated an hour ago, so the catalogue lists it at once.
void dateOld(QString const& path)
{
    qint64 const when = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    timeval times[2];
    for (timeval& t : times) {
        t.tv_sec = time_t(when / 1000);
        t.tv_usec = 0;
    }
    ::utimes(QFile::encodeName(path).constData(), times);
}

void writeOld(QString const& path, QByteArray const& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    dateOld(path);
}

// The other process: every format the clipboard offers, one file each.
int readClipboard(QString const& folder)
{
    QClipboard* const clipboard = QGuiApplication::clipboard();
    QMimeData const* const data = clipboard->mimeData();
    if (!data)
        return 2;
    QStringList const formats = data->formats();
    QFile list(folder + "/formats.txt");
    list.open(QIODevice::WriteOnly);
    list.write(formats.join('\n').toUtf8());
    for (QString const& format : formats) {
        if (format.startsWith("image/") || format == "TARGETS" || format == "MULTIPLE" || format == "TIMESTAMP")
            continue;
        QFile f(folder + "/" + QString(format).replace('/', '_'));
        f.open(QIODevice::WriteOnly);
        f.write(data->data(format));
    }
    if (data->hasImage())
        qvariant_cast<QImage>(data->imageData()).save(folder + "/image.png");
    return 0;
}

struct DesktopActions : ::testing::Test {
    QTemporaryDir folder;
    QTemporaryDir read;
    std::unique_ptr<GalleryModel> model;

    DesktopActions()
    {
        EXPECT_EQ(QGuiApplication::platformName(), "xcb") << "needs the test session's X display";
    }
    void make()
    {
        QString const path = folder.path();
        model = std::make_unique<GalleryModel>([path] { return QList<QString>{path}; });
    }
    QString idOf(QString const& path) const
    {
        GalleryModel::Item const* const i = GalleryModelInspector(*model).item(QDir::cleanPath(path));
        return i ? i->id : QString();
    }
    // Runs the reading process while this one keeps serving the clipboard.
    bool readBack()
    {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {"--read-clipboard", read.path()});
        if (!p.waitForStarted(10000))
            return false;
        bool const ended = korvel::test::waitFor([&] { return p.state() == QProcess::NotRunning; }, 30000);
        return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QByteArray readFile(QString const& name) const
    {
        QFile f(read.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
};

// A stand-in for the desktop's file manager.
using korvel::test::FakeFileManager;

} // namespace

TEST_F(DesktopActions, CopyPutsTheFileOrThePictureOnTheClipboard)
{
    QString const clip = folder.filePath(kClip);
    writeOld(clip, QByteArray(3000, 'v'));
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) & 0xff));
    }
    QString const shot = folder.filePath(kShot);
    picture.save(shot);
    dateOld(shot);
    QString const broken = folder.filePath(kBroken);
    writeOld(broken, "\x89PNG\r\n\x1a\n garbage");
    make();
    QString const url = QUrl::fromLocalFile(clip).toString(QUrl::FullyEncoded);

    // A video: its one address.
    ASSERT_TRUE(model->copy(idOf(clip)));
    ASSERT_TRUE(readBack());
    EXPECT_EQ(readFile("text_uri-list").trimmed(), url.toUtf8());
    EXPECT_EQ(readFile("x-special_gnome-copied-files"), "copy\n" + url.toUtf8());
    EXPECT_FALSE(readFile("formats.txt").contains("image/"));

    // A shot: the picture itself.
    ASSERT_TRUE(model->copy(idOf(shot)));
    ASSERT_TRUE(readBack());
    QImage const got(read.filePath("image.png"));
    ASSERT_FALSE(got.isNull());
    EXPECT_EQ(got.convertToFormat(QImage::Format_RGB32), picture);

    // A picture that cannot be read: the clipboard keeps the shot.
    EXPECT_FALSE(model->copy(idOf(broken)));
    EXPECT_FALSE(model->copy("AAAAAAAAAAAAAAAAAAAAAA"));
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), picture);

    // A picture swapped for something that is no file after the scan: refused
    // at once, the clipboard untouched.
    for (NotAFile const kind : {NotAFile::Fifo, NotAFile::Device, NotAFile::Folder}) {
        SCOPED_TRACE(nameOf(kind));
        ASSERT_TRUE(swapIn(broken, kind));
        FifoWatch watch(broken);
        EXPECT_FALSE(model->copy(idOf(broken)));
        EXPECT_FALSE(watch.release()) << "waited in open()";
        QFile::remove(broken);
        QDir().rmdir(broken);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), picture);
}

TEST_F(DesktopActions, ShowInFolderAsksTheFileManager)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "needs the test session's bus";
    QString const service = QStringLiteral("org.freedesktop.FileManager1");
    ASSERT_FALSE(bus.interface()->isServiceRegistered(service));
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(service));

    QString const clip = folder.filePath("with spaces in it/" + kClip);
    writeOld(clip, QByteArray(100, 'v'));
    QString const path = folder.filePath("with spaces in it");
    model = std::make_unique<GalleryModel>([path] { return QList<QString>{path}; });
    korvel::test::UrlCatcher urls;
    model->showInFolder("AAAAAAAAAAAAAAAAAAAAAA");
    model->showInFolder(idOf(clip));
    ASSERT_TRUE(korvel::test::waitFor([&] { return !manager.shown.isEmpty(); }, 20000));
    EXPECT_EQ(manager.shown, (QList<QStringList>{{QUrl::fromLocalFile(clip).toString(QUrl::FullyEncoded)}}));
    EXPECT_TRUE(urls.urls.isEmpty());
    bus.unregisterService(service);
    bus.unregisterObject("/org/freedesktop/FileManager1");
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--read-clipboard") == 0) {
        QGuiApplication app(argc, argv);
        return readClipboard(QString::fromLocal8Bit(argv[2]));
    }
    // Private data; windows on the session's display when there is one
    // (listing the tests needs none).
    korvel::test::PrivateHome const home;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-gallery-desktop-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

