// The webcam element on a real V4L2 camera of this machine (a PipeWire
// video source through PipeWire's V4L2 layer): opening, frames, a camera that
// stops sending, one stuck in its open, the device list and the element's
// properties without a camera. A camera that goes away while open is
// scripted (test_camera_scripted.cpp): PipeWire 0.3.65's V4L2 layer
// dereferences freed memory in about one close in ten after its producer
// went (inside the layer, under avformat_close_input).
#include "camera_test_support.h"

#include "facecam/dasmincamera.h"
#include "facecam/dasmincamera_input.h"
#include "facecam/dasmincamera_inspector.h"
#include "facecam/dasmincameraworker.h"
#include "log_capture.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using camtest::TestCamera;
using camtest::kBusy;
using camtest::kStopped;
using korvel::test::LogCapture;
using korvel::test::waitFor;

namespace {

class CameraReal : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(DasminCameraWorker::stopAllAndWait(5000)); }

    // A test camera that goes with the fixture, after the element's workers
    // have closed their devices in TearDown: PipeWire's V4L2 layer can crash
    // in a close that comes after the producer went.
    TestCamera& testCamera(QString const& name) { return *cameras_.emplace_back(std::make_unique<TestCamera>(name)); }

private:
    std::vector<std::unique_ptr<TestCamera>> cameras_;
};

// The main colour of a picture column at the top: 'w' white, 'y', 'c', 'g',
// 'm', 'r', 'b'.
char barAt(QImage const& image, int x)
{
    QRgb const p = image.pixel(x, image.height() / 4);
    bool const r = qRed(p) > 128, g = qGreen(p) > 128, b = qBlue(p) > 128;
    static char const names[2][2][2] = {{{'k', 'b'}, {'g', 'c'}}, {{'r', 'm'}, {'y', 'w'}}};
    return names[r][g][b];
}

} // namespace

TEST_F(CameraReal, WithoutNameOrInactiveStaysIdle)
{
    DasminCamera camera;
    QSignalSpy states(&camera, &DasminCamera::stateChanged);
    camera.setActive(true);
    EXPECT_EQ(camera.state(), QStringLiteral("idle"));
    camera.setActive(false);
    camera.setDeviceName(QStringLiteral("Nobody"));
    EXPECT_EQ(camera.state(), QStringLiteral("idle"));
    EXPECT_EQ(dasmin_camera_inspector::liveWorkers(), 0);
    EXPECT_EQ(states.count(), 0);
    QSignalSpy names(&camera, &DasminCamera::deviceNameChanged);
    camera.setDeviceName(QStringLiteral("Nobody"));
    EXPECT_EQ(names.count(), 0);
}

TEST_F(CameraReal, EnvironmentProperties)
{
    qputenv("DASMIN_CAM_BACKEND", "QT");
    qunsetenv("DASMIN_FAKE_CAM");
    DasminCamera camera;
    EXPECT_TRUE(camera.forceQtBackend());
    EXPECT_EQ(camera.fakeSource(), QString());
    EXPECT_TRUE(camera.fakeSourceUrl().isEmpty());
    qputenv("DASMIN_CAM_BACKEND", "dshow");
    qputenv("DASMIN_FAKE_CAM", "/tmp/clip.mp4");
    EXPECT_FALSE(camera.forceQtBackend());
    EXPECT_EQ(camera.fakeSource(), QStringLiteral("/tmp/clip.mp4"));
    // Three slashes, and a file name with a number sign stays a file name.
    EXPECT_EQ(camera.fakeSourceUrl().toString(), QStringLiteral("file:///tmp/clip.mp4"));
    qputenv("DASMIN_FAKE_CAM", "/tmp/take #2.mp4");
    EXPECT_EQ(camera.fakeSourceUrl().toLocalFile(), QStringLiteral("/tmp/take #2.mp4"));
    qunsetenv("DASMIN_CAM_BACKEND");
    qunsetenv("DASMIN_FAKE_CAM");
    EXPECT_EQ(camera.appDir(), QCoreApplication::applicationDirPath());
}

TEST_F(CameraReal, AMissingDeviceFailsToOpen)
{
    DasminCamera camera;
    camera.setDeviceName(QStringLiteral("No Such Camera"));
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return !camera.error().isEmpty(); }, 5000));
    EXPECT_EQ(camera.error(), QStringLiteral("cannot open \"No Such Camera\": No such file or directory"));
    EXPECT_EQ(camera.errorString(), kBusy);
}

TEST_F(CameraReal, ListsEachNameOnce)
{
    DasminCamera camera;
    TestCamera& a = testCamera(QStringLiteral("Korvel-CamA"));
    TestCamera& b = testCamera(QStringLiteral("Korvel-CamB"));
    testCamera(QStringLiteral("Korvel-CamB")); // a second producer of B
    ASSERT_TRUE(a.listed());
    ASSERT_TRUE(b.listed());
    // Both producers of B have their node.
    ASSERT_TRUE(waitFor([] { return camtest::pipewireNodes(QStringLiteral("Korvel-CamB")) == 2; }, 8000));
    camera.refreshDevices();
    EXPECT_EQ(camera.devices().count(QStringLiteral("Korvel-CamA")), 1);
    EXPECT_EQ(camera.devices().count(QStringLiteral("Korvel-CamB")), 1);
    QSignalSpy changes(&camera, &DasminCamera::devicesChanged);
    camera.refreshDevices();
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(CameraReal, OpensAndDeliversColourBars)
{
    TestCamera& cam = testCamera(QStringLiteral("Korvel-Bars"));
    ASSERT_TRUE(cam.listed());
    LogCapture log({.withCategory = true});
    DasminCamera camera;
    QVideoSink sink;
    camera.setVideoSink(&sink);
    QStringList states;
    QObject::connect(&camera, &DasminCamera::stateChanged, [&] { states << camera.state(); });
    QSignalSpy counts(&camera, &DasminCamera::framesReceivedChanged);
    camera.setDeviceName(cam.name());
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return camera.framesReceived() >= 1; }, 8000)) << camera.error().toStdString();
    EXPECT_EQ(states, (QStringList {QStringLiteral("opening"), QStringLiteral("live")}));
    EXPECT_TRUE(camera.running());
    EXPECT_EQ(counts.count(), 1);

    QElapsedTimer clock;
    clock.start();
    korvel::test::spin(1600);
    // At most one announcement per 500 ms tick.
    EXPECT_LE(counts.count(), 1 + int(clock.elapsed() / 500) + 1);
    EXPECT_GT(camera.framesReceived(), 20);

    QVideoFrame const frame = sink.videoFrame();
    ASSERT_TRUE(frame.isValid());
    EXPECT_EQ(frame.pixelFormat(), QVideoFrameFormat::Format_RGBA8888);
    EXPECT_EQ(frame.size(), QSize(640, 480));
    QImage const image = frame.toImage();
    QString bars;
    for (int i = 0; i < 7; ++i)
        bars += QLatin1Char(barAt(image, image.width() * (2 * i + 1) / 14));
    EXPECT_EQ(bars, QStringLiteral("wycgmrb"));
    EXPECT_EQ(log.countWith(QStringLiteral("dasmin.camera: camera opened: \"Korvel-Bars\" 640 x 480 codec rawvideo")), 1)
        << log.lines().join('\n').toStdString();
}

TEST_F(CameraReal, WithoutSinkFramesAreCountedAndAnnounced)
{
    TestCamera& cam = testCamera(QStringLiteral("Korvel-NoSink"));
    ASSERT_TRUE(cam.listed());
    DasminCamera camera;
    int ready = 0;
    QObject::connect(&camera, &DasminCamera::frameReady, [&](QVideoFrame const& f) { ready += f.isValid() ? 1 : 0; });
    camera.setDeviceName(cam.name());
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return camera.framesReceived() >= 5; }, 8000)) << camera.error().toStdString();
    EXPECT_GE(ready, 5);
    EXPECT_EQ(ready, camera.framesReceived());
}

TEST_F(CameraReal, StalledCameraRaisesAndRecovers)
{
    TestCamera& cam = testCamera(QStringLiteral("Korvel-Stall"));
    ASSERT_TRUE(cam.listed());
    LogCapture log({.withCategory = true});
    DasminCamera camera;
    QElapsedTimer lastFrame;
    QObject::connect(&camera, &DasminCamera::frameReady, [&] { lastFrame.start(); });
    camera.setDeviceName(cam.name());
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return camera.framesReceived() >= 3; }, 8000)) << camera.error().toStdString();
    cam.pause();
    ASSERT_TRUE(waitFor([&] { return camera.state() == QLatin1String("error"); }, 6000));
    qint64 const ms = lastFrame.elapsed();
    EXPECT_GE(ms, 3000);
    EXPECT_LE(ms, 3600);
    EXPECT_EQ(camera.errorString(), kStopped);
    EXPECT_TRUE(camera.running());
    EXPECT_EQ(camera.error(), QString());
    EXPECT_EQ(log.countWith(QStringLiteral("dasmin.camera: camera \"Korvel-Stall\" stopped sending frames for ")), 1);
    cam.resume();
    ASSERT_TRUE(waitFor([&] { return camera.state() == QLatin1String("live"); }, 5000));
    EXPECT_EQ(camera.errorString(), QString());
}

TEST_F(CameraReal, StuckOpenIsReportedAndAbandoned)
{
    TestCamera& cam = testCamera(QStringLiteral("Korvel-Stuck"));
    ASSERT_TRUE(cam.listed());
    cam.pause();
    LogCapture log({.withCategory = true});
    DasminCamera camera;
    camera.setDeviceName(cam.name());
    QElapsedTimer clock;
    clock.start();
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return camera.state() == QLatin1String("error"); }, 6000));
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_EQ(camera.errorString(), kBusy);
    QString const warning = log.find(QStringLiteral("no video from camera \"Korvel-Stuck\" after "));
    EXPECT_TRUE(warning.endsWith(QStringLiteral("ms (still opening / waiting for the device)")))
        << warning.toStdString();

    // Off and on: the stop does not wait, the new worker waits for the old one.
    clock.restart();
    camera.setActive(false);
    EXPECT_LT(clock.elapsed(), 50);
    camera.setActive(true);
    EXPECT_EQ(camera.state(), QStringLiteral("opening"));
    ASSERT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("waiting for the previous close of")) == 1; }, 2000));
    EXPECT_EQ(log.count(QStringLiteral("dasmin.camera: waiting for the previous close of \"Korvel-Stuck\"")), 1);
    korvel::test::spin(300);
    EXPECT_EQ(log.countWith(QStringLiteral("previous close done after")), 0);
    cam.resume();
    EXPECT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("dasmin.camera: previous close done after ")) == 1; },
                        8000))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.countWith(QStringLiteral("waiting for the previous close of")), 1);
    camera.setActive(false);
}

TEST_F(CameraReal, ExitWaitsForAStuckWorkerAtMostFourSeconds)
{
    TestCamera& cam = testCamera(QStringLiteral("Korvel-Exit"));
    ASSERT_TRUE(cam.listed());
    cam.pause();
    QProcess probe;
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exit-probe"), cam.name()});
    ASSERT_TRUE(probe.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return probe.canReadLine() || probe.state() == QProcess::NotRunning; }, 10000));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(probe.waitForFinished(10000));
    qint64 const ms = clock.elapsed();
    EXPECT_GE(ms, 3800);
    EXPECT_LE(ms, 5000);
    QString const err = QString::fromUtf8(probe.readAllStandardError());
    EXPECT_TRUE(err.contains(
        QStringLiteral("camera worker still closing at exit after 4000 ms — the device may need replugging")))
        << err.toStdString();
    cam.resume();
}
