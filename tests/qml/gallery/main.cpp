// Quick Test runner of the gallery page's documents on the real gallery
// model. Before the engine starts it fills a private capture folder with
// captures made from the build's media and gives the tests:
// - "app": the controller as the page sees it, with a writable "gallery"
//   (the full gallery at the start of every engine) and a count of the
//   windows handed to hideWindowFromCapture ("hideCalls");
// - "galleryRig": "full" (the gallery model over that folder), "empty" (one
//   over an empty folder), "folder", and addFile(media, name, ageMs) /
//   removeFile(name), which change the folder, and sparseFile(name, bytes) /
//   removeSparseFile(name) in the empty one (the test refreshes the model);
//   the ids of the fixture's captures by role: idOf("marked"), ...;
//   pixelAt(path, x, y), a pixel of a saved picture as "#aarrggbb";
//   timedFrame(path, x, y, w), the frame number that the timed clip's two
//   squares give in a saved picture whose frame lies `w` wide at (x, y);
//   trashFiles(), blockTrash(block) and exists(path) for removals;
//   writeFile(name, text); picture(name, w, h, color), a picture file
//   outside the gallery's folder, as a file URL; clipboardText(), clipboardHasImage() and
//   setClipboardText(text); claimFileManager() and shownInFolder(), a
//   stand-in file manager on the session bus;
// - "testShotsDir": the build folder's test-shots/, for grabbed pictures;
// - the program's "clipframe" image provider, and "frameRequests.count()",
//   the pictures asked of it so far ("countWith(text)": those whose id
//   holds the text); the program's "caption" provider, and
//   galleryRig.captionDiff(layer, h, path), a saved picture against the
//   engine's drawing of a caption;
// - "stageCam": PipeWire test cameras (startCamera(name), stopCameras()),
//   the streams reading one (readers(name)), the webcam element's workers,
//   facecam settings naming a camera (camSettings(device), for app.cam), the
//   frames of two facecam views compared (sameFrame) and the pictures of two
//   items on the screen compared (pictureDiff).
//
// With KORVEL_TEST_CAMERAS=1 the program runs with PipeWire's V4L2 layer
// preloaded (it starts itself again with it) and Qt's GStreamer without its
// PipeWire plugin, so that the test cameras are opened by the webcam
// element alone, as on the facecam view's tests.
// The fixture (newest first): a 9:16 clip of today, a replay of yesterday,
// a clip named with "<i>" holding a draft, two screenshots, a cover of the
// marked clip and the marked clip itself (three markers, game "<b>x</b>").
#include "frame_wait.h"
#include "../loop_warnings.h"
#include "app/processend.h"
#include "app/sinkmirror.h"

#include "camera_test_support.h"
#include "counting_frame_provider.h"
#include "fake_file_manager.h"
#include "image_difference.h"
#include "loop_watchdog.h"
#include "app/camsettings.h"
#include "facecam/dasmincamera_inspector.h"
#include "facecam/dasmincameraworker.h"
#include "gallery/gallerymodel.h"
#include "studio/captionimageprovider.h"
#include "studio/zuzudavazu.h"
#include "wait.h"

#include "app/nativetypes.h"
#include "tree_paths.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTime>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

QString const kMedia = korveltest::qTreePath(KORVEL_GALLERY_QML_MEDIA);

bool dateFile(QString const& path, QDateTime const& when)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

bool copyMedia(QString const& media, QString const& dest, QDateTime const& when)
{
    QFile::remove(dest);
    return QFile::copy(kMedia + QLatin1Char('/') + media, dest) && dateFile(dest, when);
}

class TestApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* gallery READ gallery WRITE setGallery NOTIFY galleryChanged)
    Q_PROPERTY(int hideCalls READ hideCalls NOTIFY hideCallsChanged)
    // The facecam settings that the facecam card reads; null until a test
    // sets them.
    Q_PROPERTY(QObject* cam MEMBER m_cam NOTIFY camChanged)
public:
    // Counts the windows handed in; this rig has no window system to keep
    // them out of screen capture (the settings-window rig tests that).
    Q_INVOKABLE void hideWindowFromCapture(QObject* window)
    {
        if (window) {
            ++m_hideCalls;
            emit hideCallsChanged();
        }
    }
    int hideCalls() const { return m_hideCalls; }
    QObject* gallery() const { return m_gallery; }
    void setGallery(QObject* g)
    {
        if (g == m_gallery)
            return;
        m_gallery = g;
        emit galleryChanged();
    }
signals:
    void galleryChanged();
    void hideCallsChanged();
    void camChanged();

private:
    QObject* m_gallery = nullptr;
    QObject* m_cam = nullptr;
    int m_hideCalls = 0;
};

class GalleryRig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* full READ full CONSTANT)
    Q_PROPERTY(QObject* empty READ empty CONSTANT)
    Q_PROPERTY(QString folder READ folder CONSTANT)
public:
    bool setUp()
    {
        if (!m_folder.isValid() || !m_emptyFolder.isValid())
            return false;
        QDateTime const now = QDateTime::currentDateTime();
        QDateTime const midnight(now.date(), QTime(0, 0));
        // Today, however early: halfway between midnight and now, at most an
        // hour back.
        qint64 const sinceMidnight = midnight.secsTo(now);
        QDateTime const today = now.addSecs(-std::min<qint64>(3600, sinceMidnight / 2));
        QDateTime const yesterday(now.date().addDays(-1), QTime(12, 0));
        QDate const year = QDate(now.date().year(), 1, 1);
        auto older = [&](int day) { return QDateTime(year, QTime(10, 0)).addDays(day); };
        struct File {
            char const* role;
            char const* media;
            QString name;
            QDateTime when;
        };
        QList<File> const files = {
            {"marked", "marked.mp4", QStringLiteral("KORVEL 2026-01-01 10-00-00.mp4"), older(0)},
            {"cover", "cover.jpg", QStringLiteral("KORVEL 2026-01-01 10-00-00 (cover).jpg"), older(1)},
            {"shot1", "shot.png", QStringLiteral("KORVEL Shot 2026-01-03 10-00-00-000.png"), older(2)},
            {"shot2", "shot.png", QStringLiteral("KORVEL Shot 2026-01-04 10-00-00-000.png"), older(3)},
            {"named", "plain.mp4", QStringLiteral("KORVEL 2026-01-05 10-00-00 <i>.mp4"), older(4)},
            {"replay", "plain.mp4", QStringLiteral("KORVEL Replay 2026-01-06 10-00-00.mp4"), yesterday},
            {"vertical", "tall.mp4", QStringLiteral("KORVEL 9x16 2026-01-07 10-00-00.mp4"), today},
        };
        QList<QString> paths;
        for (File const& f : files) {
            QString const path = m_folder.filePath(f.name);
            if (!copyMedia(QString::fromLatin1(f.media), path, f.when)) {
                std::fprintf(stderr, "gallery rig: cannot make %s\n", qPrintable(path));
                return false;
            }
            paths.append(path);
        }
        QString const folder = m_folder.path();
        QString const emptyFolder = m_emptyFolder.path();
        m_full = std::make_unique<GalleryModel>([folder] { return QList<QString>{folder}; });
        m_empty = std::make_unique<GalleryModel>([emptyFolder] { return QList<QString>{emptyFolder}; });
        // The marked clip's game, as the recorder records it.
        m_full->addSaved(paths.at(0), QStringLiteral("<b>x</b>"));
        dateFile(paths.at(0), files.at(0).when);
        m_full->refresh();
        for (int i = 0; i < files.size(); ++i) {
            QString id;
            for (int row = 0; row < m_full->count(); ++row) {
                QString const rowId = m_full->idAt(row);
                if (m_full->filePath(rowId) == paths.at(i))
                    id = rowId;
            }
            if (id.isEmpty()) {
                std::fprintf(stderr, "gallery rig: %s is not listed\n", qPrintable(paths.at(i)));
                return false;
            }
            m_ids.insert(QString::fromLatin1(files.at(i).role), id);
        }
        return true;
    }

    QObject* full() const { return m_full.get(); }
    QObject* empty() const { return m_empty.get(); }
    QString folder() const { return m_folder.path(); }
    Q_INVOKABLE QString idOf(QString const& role) const { return m_ids.value(role); }
    // Copies a media file of the build into the folder under `name`, dated
    // `ageMs` back.
    Q_INVOKABLE bool addFile(QString const& media, QString const& name, qint64 ageMs)
    {
        return copyMedia(media, m_folder.filePath(name), QDateTime::currentDateTime().addMSecs(-ageMs));
    }
    Q_INVOKABLE bool removeFile(QString const& name) { return QFile::remove(m_folder.filePath(name)); }
    // A file of `bytes` bytes (not written: sparse) in the empty gallery's
    // folder, dated an hour back; and its removal.
    Q_INVOKABLE bool sparseFile(QString const& name, qint64 bytes)
    {
        QString const path = m_emptyFolder.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(bytes))
            return false;
        f.close();
        return dateFile(path, QDateTime::currentDateTime().addSecs(-3600));
    }
    Q_INVOKABLE bool removeSparseFile(QString const& name) { return QFile::remove(m_emptyFolder.filePath(name)); }
    // The home trash ("Trash" in the data folder): its files folder, and
    // blockTrash(true), which puts a regular file in its place so that
    // nothing can be moved there (false puts the folder back).
    Q_INVOKABLE QString trashFiles() const { return trashPath() + QStringLiteral("/files"); }
    Q_INVOKABLE bool blockTrash(bool block) const
    {
        QString const trash = trashPath();
        QString const saved = trash + QStringLiteral(".kept");
        if (block) {
            if (QFileInfo(trash).isDir() && !QDir().rename(trash, saved))
                return false;
            QFile f(trash);
            return f.open(QIODevice::WriteOnly) && f.write("not a folder") > 0;
        }
        if (QFileInfo(trash).isFile() && !QFile::remove(trash))
            return false;
        return !QFileInfo(saved).isDir() || QDir().rename(saved, trash);
    }
    Q_INVOKABLE bool exists(QString const& path) const { return QFileInfo::exists(path); }
    // A file in the folder that holds `text` (a picture that cannot be read).
    Q_INVOKABLE bool writeFile(QString const& name, QString const& text)
    {
        QString const path = m_folder.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
            return false;
        f.close();
        return dateFile(path, QDateTime::currentDateTime().addSecs(-3600));
    }
    // A picture `w` × `h` of one colour in a folder of its own (a ".jpg"
    // name gives a JPEG): its file URL, empty on failure. Names may hold a
    // subfolder, which is made.
    Q_INVOKABLE QString picture(QString const& name, int w, int h, QString const& color) const
    {
        QString const path = m_pictures.filePath(name);
        if (!QDir().mkpath(QFileInfo(path).path()))
            return {};
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(color));
        return image.save(path) ? QUrl::fromLocalFile(path).toString() : QString();
    }
    // The clipboard: its text (a file's URL shows as text too) and whether
    // it holds a picture; setClipboardText puts plain text there.
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE bool clipboardHasImage() const { return QGuiApplication::clipboard()->mimeData()->hasImage(); }
    Q_INVOKABLE void setClipboardText(QString const& text) const { QGuiApplication::clipboard()->setText(text); }
    // A stand-in file manager on the session bus (false without a bus or
    // when the service is taken), and the addresses it was asked to show.
    Q_INVOKABLE bool claimFileManager()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || bus.interface()->isServiceRegistered(kFileManager))
            return false;
        return bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                  QDBusConnection::ExportAllSlots)
            && bus.registerService(kFileManager);
    }
    Q_INVOKABLE QStringList shownInFolder() const
    {
        QStringList all;
        for (QStringList const& uris : m_fileManager.shown)
            all += uris;
        return all;
    }

    // The colour of one pixel of a saved picture ("#aarrggbb"; empty when
    // the picture cannot be read or the point lies outside it).
    Q_INVOKABLE QString pixelAt(QString const& path, int x, int y) const
    {
        QImage const image(path);
        if (image.isNull() || !image.rect().contains(x, y))
            return QString();
        return QColor::fromRgba(image.pixel(x, y)).name(QColor::HexArgb);
    }

    // How far a saved picture (a grab of the stage's caption) lies from the
    // engine's own drawing of `layer` for a frame `h` high: the largest
    // difference of a channel over all pixels, or -1 when the sizes differ
    // or the picture cannot be read.
    Q_INVOKABLE int captionDiff(QVariantMap const& layer, int h, QString const& path) const
    {
        QImage const drawn = ZuzuDavazu::renderCaption(layer, h / 1080.0).convertToFormat(QImage::Format_ARGB32);
        QImage const grabbed = QImage(path).convertToFormat(QImage::Format_ARGB32);
        if (grabbed.isNull() || grabbed.size() != drawn.size())
            return -1;
        int worst = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                QRgb const a = drawn.pixel(x, y);
                QRgb const b = grabbed.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)) * qAlpha(a) / 255,
                                  std::abs(qGreen(a) - qGreen(b)) * qAlpha(a) / 255,
                                  std::abs(qBlue(a) - qBlue(b)) * qAlpha(a) / 255, std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        return worst;
    }

    // The timed clip's frame number in a picture of it: the left edges of
    // its two squares (at y 100 the whole seconds × 30, at y 200 the frame
    // within the second × 60, in the frame scaled to 1920 × 1080) scaled from
    // the frame drawn `w` wide at (x, y); -1 when a square is not found.
    Q_INVOKABLE int timedFrame(QString const& path, double x, double y, double w) const
    {
        QImage const image(path);
        double const k = w / 1920.0;
        auto edge = [&](double row) {
            int const py = int(y + (row + 20) * k);
            for (int px = std::max(0, int(x)); px < std::min(image.width(), int(x + w)); ++px) {
                if (py >= 0 && py < image.height() && qGray(image.pixel(px, py)) > 128)
                    return std::max(0.0, (px - x) / k);
            }
            return -1.0;
        };
        double const seconds = edge(100);
        double const within = edge(200);
        if (seconds < 0 || within < 0)
            return -1;
        return int(std::lround(seconds / 30)) * 30 + int(std::lround(within / 60));
    }

private:
    static QString trashPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    }

    static inline QString const kFileManager = QStringLiteral("org.freedesktop.FileManager1");

    QTemporaryDir m_folder;
    QTemporaryDir m_emptyFolder;
    QTemporaryDir m_pictures;
    korvel::test::FakeFileManager m_fileManager;
    std::unique_ptr<GalleryModel> m_full;
    std::unique_ptr<GalleryModel> m_empty;
    QHash<QString, QString> m_ids;
};

// The pictures asked of the "clipframe" provider so far.
class FrameRequests : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int count() const { return korvel::test::CountingFrameProvider::requests(); }
    // Those whose id, percent-decoded, holds `needle`.
    Q_INVOKABLE int countWith(QString const& needle) const
    {
        return korvel::test::CountingFrameProvider::requestsWith(needle);
    }
};

// Test cameras and what shows them.
class StageCamera : public QObject {
    Q_OBJECT
public:
    ~StageCamera() override { stopCameras(); }

    // A PipeWire test camera called `name`; whether the webcam element lists
    // it within `ms` (never without the V4L2 layer).
    Q_INVOKABLE bool startCamera(QString const& name, int ms = 8000)
    {
        auto camera = std::make_unique<camtest::TestCamera>(name);
        bool const listed = layerPreloaded() && camera->listed(ms);
        m_cameras[name] = std::move(camera);
        return listed;
    }
    Q_INVOKABLE void stopCameras() { m_cameras.clear(); }
    Q_INVOKABLE bool layerPreloaded() const { return !qEnvironmentVariableIsEmpty("KORVEL_CAMERA_LAYER"); }
    // The streams that read the camera `name` now; -1 when PipeWire did
    // not answer.
    Q_INVOKABLE int readers(QString const& name) const { return camtest::pipewireReaders(name); }
    Q_INVOKABLE int cameraWorkers() const { return dasmin_camera_inspector::liveWorkers(); }
    Q_INVOKABLE bool waitForCameraWorkers(int ms) const
    {
        return korvel::test::waitFor([] { return dasmin_camera_inspector::liveWorkers() == 0; }, ms);
    }
    // New facecam settings (on the run's own store) choosing `device`.
    Q_INVOKABLE QObject* camSettings(QString const& device)
    {
        auto* cam = new CamSettings(this);
        cam->setDevice(device);
        return cam;
    }
    // Whether two sinks hold the very same frame (one shared picture).
    Q_INVOKABLE bool sameFrame(QObject* a, QObject* b) const
    {
        auto* const sa = qobject_cast<QVideoSink*>(a);
        auto* const sb = qobject_cast<QVideoSink*>(b);
        return sa && sb && sa->videoFrame().isValid() && sa->videoFrame() == sb->videoFrame();
    }
    // How far the picture of `b` on the window's next frame lies from that
    // of `a` on the same frame, `a` scaled to the size `b` is drawn: the mean
    // difference of a channel over `b`'s pixels, 0..255; -1 when either
    // has no window or `b` has no area. Saved to `path` when one is given (`b`'s part).
    Q_INVOKABLE double pictureDiff(QQuickItem* a, QQuickItem* b, QString const& path = {}) const
    {
        if (!a || !b || !a->window() || a->window() != b->window())
            return -1;
        QImage const all = a->window()->grabWindow().convertToFormat(QImage::Format_RGB32);
        auto part = [&](QQuickItem* item) {
            QRectF const r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            qreal const dpr = all.devicePixelRatio();
            return all.copy(QRectF(r.topLeft() * dpr, r.size() * dpr).toRect());
        };
        QImage const pb = part(b);
        if (pb.isNull())
            return -1;
        QImage const pa = part(a).scaled(pb.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!path.isEmpty())
            pb.save(path);
        return korvel::test::meanDifference(pa, pb);
    }

private:
    std::map<QString, std::unique_ptr<camtest::TestCamera>> m_cameras;
};

GalleryRig* g_rig = nullptr;

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("frameWait"), new korveltest::FrameWait(engine));
        korveltest::LoopWarnings::watch(engine, korveltest::qTreePath(QUICK_TEST_SOURCE_DIR));
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        auto* app = new TestApp;
        app->setParent(engine);
        app->setGallery(g_rig->full());
        engine->rootContext()->setContextProperty(QStringLiteral("app"), app);
        engine->rootContext()->setContextProperty(QStringLiteral("galleryRig"), g_rig);
        engine->addImageProvider(QStringLiteral("clipframe"), new korvel::test::CountingFrameProvider);
        engine->addImageProvider(QStringLiteral("caption"), new CaptionImageProvider);
        auto* cams = new StageCamera;
        cams->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("stageCam"), cams);
        auto* frames = new FrameRequests;
        frames->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("frameRequests"), frames);
        QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testShotsDir"), korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
    }
};

} // namespace

int runTests(int argc, char** argv)
{
#ifdef KORVEL_PW_V4L2_LAYER
    if (qEnvironmentVariable("KORVEL_TEST_CAMERAS") == QLatin1String("1") && !getenv("KORVEL_CAMERA_LAYER")
        && access(KORVEL_PW_V4L2_LAYER, R_OK) == 0) {
        setenv("KORVEL_CAMERA_LAYER", KORVEL_PW_V4L2_LAYER, 1);
        // After what is preloaded already (a sanitizer run's GL driver).
        std::string preload = getenv("LD_PRELOAD") ? getenv("LD_PRELOAD") : "";
        preload += (preload.empty() ? "" : ":") + std::string(KORVEL_PW_V4L2_LAYER);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        execv("/proc/self/exe", argv);
    }
#endif
    // GStreamer's list of its plugins kept from run to run, as a user's
    // cache keeps it: in the private home below (or a new plugin folder)
    // every run scanned them all again, a second of processor time.
    // GStreamer renames a new list into place, so runs beside each other
    // share it safely. With the test cameras the plugin folder, less
    // PipeWire's, stays in the build folder with its own list.
    if (qEnvironmentVariable("KORVEL_TEST_CAMERAS") == QLatin1String("1"))
        camtest::gstreamerWithoutPipeWire(korveltest::qTreePath(KORVEL_GALLERY_GST_NO_PIPEWIRE));
    else if (qEnvironmentVariableIsEmpty("GST_REGISTRY_1_0") && qEnvironmentVariableIsEmpty("GST_REGISTRY"))
        qputenv("GST_REGISTRY_1_0", QByteArray::fromStdString(korveltest::treePath(KORVEL_GALLERY_GST_REGISTRY)));
    // A private home: the gallery's cache, games and drafts files.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication application(argc, argv);
    // A stage whose video sink stands still in the making of GStreamer's GL
    // context (seen in the stage's pictures) ends the program with every
    // thread's stack within a minute, not at the test runner's time-out.
    korvel::linktest::LoopWatchdog const watchdog(std::chrono::seconds(60));
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-qml-gallery-tests"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The native types behind the camera views that the upload dialog's cover maker holds.
    korvel::registerNativeTypes();
    qmlRegisterType<SinkMirror>("Korvel.Native", 1, 0, "SinkMirror");
    int result = 1;
    {
        GalleryRig rig;
        if (!rig.setUp())
            return 1;
        g_rig = &rig;
        Setup setup;
        int const tests = quick_test_main_with_setup(argc, argv, "korvel_qml_gallery", korveltest::treePath(QUICK_TEST_SOURCE_DIR).c_str(), &setup);
        result = tests + korveltest::LoopWarnings::failedOutside();
        g_rig = nullptr;
    }
    DasminCameraWorker::stopAllAndWait(5000);
    return result;
}

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }

#include "main.moc"
