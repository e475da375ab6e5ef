// Quick Test runner of the facecam view. The view's native elements are
// registered in Korvel.Native as the program registers them; the tests get
// "camLab" (test cameras, clips, frames pushed into sinks, the environment,
// window grabs with their raw premultiplied pixels, the log) and
// "testShotsDir".
//
// The program runs with PipeWire's V4L2 layer preloaded, so that the test
// cameras show in the webcam element's list as well as in Qt's (it starts
// itself again with the layer when it is not); KORVEL_CAMERA_LAYER=none
// leaves the layer out (then only Qt lists them). With
// KORVEL_TEST_GST_WITHOUT_PIPEWIRE=1 Qt's GStreamer gets a plugin folder
// without the PipeWire plugin and a private registry (then only the element
// lists them).
#include "frame_wait.h"
#include "app/nativetypes.h"
#include "../loop_warnings.h"
#include "app/processend.h"
#include "camera_test_support.h"

#include "app/camsettings.h"
#include "app/sinkmirror.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasmincamera_inspector.h"
#include "facecam/dasmincameraworker.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"
#include "log_capture.h"
#include "loop_watchdog.h"
#include "wait.h"
#include "tree_paths.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QtQml/qqml.h>
#include <QtQuickTest/quicktest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

// A picture by description: "#rrggbb" one colour; "halves:#left:#right" the
// left half in one colour and the right in another; "quarter:#left:#right"
// likewise with the left quarter; "bars" eight upright
// bars, blue first (at the left), then black, white, red, green, yellow,
// cyan, magenta.
QImage picture(QString const& spec, int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(Qt::black);
    QPainter painter(&image);
    if (spec.startsWith(QLatin1String("halves:")) || spec.startsWith(QLatin1String("quarter:"))) {
        QStringList const parts = spec.split(QLatin1Char(':'));
        int const left = spec.startsWith(QLatin1String("halves:")) ? w / 2 : w / 4;
        painter.fillRect(0, 0, left, h, QColor(parts.value(1)));
        painter.fillRect(left, 0, w - left, h, QColor(parts.value(2)));
    } else if (spec == QLatin1String("bars")) {
        static char const* const colours[] = {"#0000ff", "#000000", "#ffffff", "#ff0000",
                                               "#00ff00", "#ffff00", "#00ffff", "#ff00ff"};
        for (int i = 0; i < 8; ++i)
            painter.fillRect(i * w / 8, 0, (i + 1) * w / 8 - i * w / 8, h, QColor(colours[i]));
    } else if (spec == QLatin1String("face")) {
        // A face seen straight on, at the points the tests' tracker double
        // publishes: eyes (0.42, 0.42) and (0.58, 0.42), nose (0.5, 0.52),
        // upper lip (0.5, 0.6), chin (0.5, 0.74), forehead (0.5, 0.2), temple
        // to temple 0.3 of the frame's width.
        painter.setRenderHint(QPainter::Antialiasing);
        image.fill(QColor("#4a6a8a"));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor("#e8b996"));
        painter.drawEllipse(QPointF(0.5 * w, 0.47 * h), 0.15 * w, 0.28 * h);
        painter.setBrush(QColor("#3a2a20"));
        for (double x : {0.42, 0.58})
            painter.drawEllipse(QPointF(x * w, 0.42 * h), 0.022 * w, 0.018 * h);
        painter.setBrush(QColor("#c98e6e"));
        painter.drawEllipse(QPointF(0.5 * w, 0.52 * h), 0.018 * w, 0.03 * h);
        painter.setBrush(QColor("#a0404a"));
        painter.drawEllipse(QPointF(0.5 * w, 0.62 * h), 0.05 * w, 0.018 * h);
    } else {
        image.fill(QColor(spec));
    }
    return image;
}

QVideoFrame frameOf(QImage const& image)
{
    QImage const rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QVideoFrame frame(QVideoFrameFormat(rgba.size(), QVideoFrameFormat::Format_RGBA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < rgba.height(); ++y)
        memcpy(frame.bits(0) + y * frame.bytesPerLine(0), rgba.constScanLine(y), size_t(rgba.width()) * 4);
    frame.unmap();
    return frame;
}

class CamLab : public QObject {
    Q_OBJECT
public:
    explicit CamLab(QObject* parent) : QObject(parent) {}
    ~CamLab() override { stopAllCameras(); }

    // A PipeWire test camera called `name`; whether the webcam element lists
    // it within `ms` (always true without the layer, which lists none).
    Q_INVOKABLE bool startCamera(QString const& name, int ms = 8000)
    {
        auto camera = std::make_unique<camtest::TestCamera>(name);
        bool const listed = !layerPreloaded() || camera->listed(ms);
        m_cameras[name] = std::move(camera);
        return listed;
    }
    Q_INVOKABLE void pauseCamera(QString const& name)
    {
        if (auto it = m_cameras.find(name); it != m_cameras.end())
            it->second->pause();
    }
    Q_INVOKABLE void resumeCamera(QString const& name)
    {
        if (auto it = m_cameras.find(name); it != m_cameras.end())
            it->second->resume();
    }
    Q_INVOKABLE void stopCamera(QString const& name) { m_cameras.erase(name); }
    Q_INVOKABLE void stopAllCameras() { m_cameras.clear(); }
    Q_INVOKABLE bool layerPreloaded() const { return qEnvironmentVariable("KORVEL_CAMERA_LAYER") != QLatin1String("none"); }

    // Workers of the webcam element that have not finished yet, and the wait
    // for all of them to end.
    Q_INVOKABLE int cameraWorkers() const { return dasmin_camera_inspector::liveWorkers(); }
    Q_INVOKABLE bool waitForCameraWorkers(int ms) const
    {
        return korvel::test::waitFor([] { return dasmin_camera_inspector::liveWorkers() == 0; }, ms);
    }

    Q_INVOKABLE void setEnv(QString const& name, QString const& value) { qputenv(name.toUtf8(), value.toUtf8()); }
    Q_INVOKABLE void unsetEnv(QString const& name) { qunsetenv(name.toUtf8()); }

    // A folder of the run's own for files the tests make.
    Q_INVOKABLE QString tempPath(QString const& name) const { return m_temp.filePath(name); }

    // A clip made with ffmpeg's lavfi source `graph` (seconds long), written
    // as `name` into the run's folder; its path, or empty on failure.
    Q_INVOKABLE QString makeClip(QString const& name, QString const& graph, double seconds)
    {
        QString const path = m_temp.filePath(name);
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), graph, QStringLiteral("-t"),
                      QString::number(seconds), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        return path;
    }

    // An animation of `frames` frames of `side` x `side` in changing
    // colours, written by ImageMagick as `name` (GIF or WebP by its
    // extension) with the loop count `loops` (0: for ever); its path, or
    // empty on failure.
    Q_INVOKABLE QString makeAnimation(QString const& name, int frames, int side, int loops)
    {
        QString const path = m_temp.filePath(name);
        QStringList args {QStringLiteral("-delay"), QStringLiteral("10"), QStringLiteral("-size"),
                          QStringLiteral("%1x%1").arg(side)};
        static char const* const colours[] = {"red", "lime", "blue", "yellow", "magenta", "cyan"};
        for (int i = 0; i < frames; ++i)
            args << QStringLiteral("xc:%1").arg(QLatin1String(colours[i % 6]));
        args << QStringLiteral("-loop") << QString::number(loops) << path;
        QProcess convert;
        convert.setProcessChannelMode(QProcess::ForwardedChannels);
        convert.start(QStringLiteral("convert"), args);
        if (!convert.waitForFinished(60000) || convert.exitCode() != 0)
            return {};
        return path;
    }
    // A still picture of the picture `spec`, saved as `name` (its format by
    // the extension, in any case).
    Q_INVOKABLE QString writePicture(QString const& name, QString const& spec, int w, int h)
    {
        QString const path = m_temp.filePath(name);
        QString const format = QFileInfo(name).suffix().toUpper();
        return picture(spec, w, h).save(path, format.toLatin1().constData()) ? path : QString();
    }
    // A new instance of the program's webcam-card settings (on the run's own
    // settings store).
    Q_INVOKABLE QObject* newCamSettings() { return new CamSettings(this); }
    Q_INVOKABLE void removeCamSettings() { QSettings().remove(QStringLiteral("cam")); }

    // A row of square swatches of `side` in the given colours, saved as PNG.
    Q_INVOKABLE QUrl writeSwatches(QString const& name, QStringList const& colours, int side)
    {
        QImage image(side * int(colours.size()), side, QImage::Format_RGBA8888);
        for (int i = 0; i < colours.size(); ++i) {
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(i * side, 0, side, side, QColor(colours[i]));
        }
        QString const path = m_temp.filePath(name);
        image.save(path);
        return QUrl::fromLocalFile(path);
    }

    // Sets a frame of the picture `spec` on a video sink.
    Q_INVOKABLE bool pushFrame(QObject* sink, QString const& spec, int w, int h)
    {
        auto* const videoSink = qobject_cast<QVideoSink*>(sink);
        if (!videoSink)
            return false;
        QVideoFrame const frame = frameOf(picture(spec, w, h));
        if (!frame.isValid())
            return false;
        videoSink->setVideoFrame(frame);
        return true;
    }
    // Counts the frames that a sink publishes from now on.
    Q_INVOKABLE void countFrames(QObject* sink)
    {
        auto* const videoSink = qobject_cast<QVideoSink*>(sink);
        if (!videoSink)
            return;
        bool const counting = m_counts.count(videoSink) > 0;
        m_counts[videoSink] = 0;
        if (!counting) {
            connect(videoSink, &QVideoSink::videoFrameChanged, this, [this, videoSink] { ++m_counts[videoSink]; });
            connect(videoSink, &QObject::destroyed, this, [this, videoSink] { m_counts.erase(videoSink); });
        }
    }
    Q_INVOKABLE int frameCount(QObject* sink) const
    {
        auto it = m_counts.find(qobject_cast<QVideoSink*>(sink));
        return it == m_counts.end() ? -1 : it->second;
    }
    // The size of the sink's current frame ("WxH", "0x0" with none).
    Q_INVOKABLE QString frameSize(QObject* sink) const
    {
        auto* const videoSink = qobject_cast<QVideoSink*>(sink);
        QSize const size = videoSink ? videoSink->videoFrame().size() : QSize();
        return QStringLiteral("%1x%2").arg(qMax(0, size.width())).arg(qMax(0, size.height()));
    }
    // Whether two sinks hold the very same frame (one shared picture).
    Q_INVOKABLE bool sameFrame(QObject* a, QObject* b) const
    {
        auto* const sa = qobject_cast<QVideoSink*>(a);
        auto* const sb = qobject_cast<QVideoSink*>(b);
        return sa && sb && sa->videoFrame().isValid() && sa->videoFrame() == sb->videoFrame();
    }

    // Grabs the window of `item` now and keeps the item's part of it;
    // rgba() then reads its pixels in item coordinates, premultiplied, 0..255.
    Q_INVOKABLE bool grab(QQuickItem* item)
    {
        if (!item || !item->window())
            return false;
        QImage const all = item->window()->grabWindow().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        qreal const dpr = all.devicePixelRatio();
        QRectF const r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        m_grab = all.copy(QRectF(r.topLeft() * dpr, r.size() * dpr).toRect());
        m_grab.setDevicePixelRatio(1);
        return !m_grab.isNull();
    }
    Q_INVOKABLE QVariantList rgba(int x, int y) const
    {
        if (!m_grab.valid(x, y))
            return {};
        uchar const* p = m_grab.constScanLine(y) + 4 * x;
        return {int(p[0]), int(p[1]), int(p[2]), int(p[3])};
    }
    Q_INVOKABLE bool saveGrab(QString const& path) const { return m_grab.save(path); }

    // The messages logged from startLog() on (warnings still reach the test
    // log).
    // (The previous capture goes first: it puts back the handler that was
    // there before it.)
    Q_INVOKABLE void startLog()
    {
        m_log.reset();
        m_log = std::make_unique<korvel::test::LogCapture>(korvel::test::LogCapture::Options {.passWarnings = true});
    }
    Q_INVOKABLE int logCountWith(QString const& part) const { return m_log ? m_log->countWith(part) : 0; }

private:
    std::unique_ptr<korvel::test::LogCapture> m_log;
    QTemporaryDir m_temp;
    std::map<QString, std::unique_ptr<camtest::TestCamera>> m_cameras;
    std::map<QVideoSink*, int> m_counts;
    QImage m_grab;
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("frameWait"), new korveltest::FrameWait(engine));
        korveltest::LoopWarnings::watch(engine, korveltest::qTreePath(QUICK_TEST_SOURCE_DIR "/.."));
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QDir().mkpath(korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("testShotsDir"), korveltest::qTreePath(KORVEL_TEST_SHOTS_DIR));
        engine->rootContext()->setContextProperty(QStringLiteral("camLab"), new CamLab(engine));
        // The controller double of the QML tests ("app"), for the facecam card.
        QQmlComponent component(engine, QUrl::fromLocalFile(korveltest::qTreePath(QUICK_TEST_SOURCE_DIR "/../FakeApp.qml")));
        QObject* app = component.create();
        if (!app) {
            std::fprintf(stderr, "FakeApp.qml: %s\n", qPrintable(component.errorString()));
            return;
        }
        app->setParent(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("app"), app);
    }
};

} // namespace

int runTests(int argc, char** argv)
{
    if (!getenv("KORVEL_CAMERA_LAYER") && access(KORVEL_PW_V4L2_LAYER, R_OK) == 0) {
        setenv("KORVEL_CAMERA_LAYER", KORVEL_PW_V4L2_LAYER, 1);
        setenv("LD_PRELOAD", KORVEL_PW_V4L2_LAYER, 1);
        execv("/proc/self/exe", argv);
    }
    QTemporaryDir gstFolder;
    if (qEnvironmentVariable("KORVEL_TEST_GST_WITHOUT_PIPEWIRE") == QLatin1String("1"))
        camtest::gstreamerWithoutPipeWire(gstFolder.path());
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QDir(config.path()).absolutePath().toLocal8Bit());
    QQuickWindow::setDefaultAlphaBuffer(true);
    QApplication application(argc, argv);
    // A view's video sink that stands still in the making of GStreamer's GL
    // context (seen a few times in runs beside nine others) ends the
    // program with every thread's stack within a minute, not at the test
    // runner's time-out ten minutes on.
    korvel::linktest::LoopWatchdog const watchdog(std::chrono::seconds(60));
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-facecam-qml-tests"));
    QStandardPaths::setTestModeEnabled(true);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    korvel::registerNativeTypes();
    Setup setup;
    int const tests = quick_test_main_with_setup(argc, argv, "korvel_facecam_qml", korveltest::treePath(QUICK_TEST_SOURCE_DIR).c_str(), &setup);
    int const result = tests + korveltest::LoopWarnings::failedOutside();
    DasminCameraWorker::stopAllAndWait(5000);
    return result;
}

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }

#include "main.moc"
