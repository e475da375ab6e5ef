// The webcam element and its worker against a scripted device input: a
// refused 1280x720 request, a device that never opens, stream information
// that never ends, inputs without a usable video stream, a device that goes
// away while it sends and a device whose close blocks.
#include "camera_test_support.h"

#include "facecam/dasmincamera.h"
#include "facecam/dasmincamera_input.h"
#include "facecam/dasmincamera_inspector.h"
#include "facecam/dasmincameraworker.h"
#include "log_capture.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using camtest::ScriptedInput;
using camtest::Script;
using camtest::kBusy;
using camtest::kStopped;
using korvel::test::LogCapture;
using korvel::test::waitFor;

namespace {

QString const kUnsupported = QStringLiteral("This camera's video format is not supported");

class CameraScripted : public ::testing::Test {
protected:
    void TearDown() override
    {
        input.release();
        EXPECT_TRUE(DasminCameraWorker::stopAllAndWait(5000));
    }
    ScriptedInput input;
};

} // namespace

TEST_F(CameraScripted, RefusedHintOpensAgainWithoutIt)
{
    input.script("Cam", Script {.failingOpens = 1, .frames = true});
    LogCapture log({.withCategory = true});
    DasminCamera camera;
    camera.setDeviceName(QStringLiteral("Cam"));
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return camera.state() == QLatin1String("live"); }, 5000)) << camera.error().toStdString();
    EXPECT_EQ(input.opens("Cam"), (std::vector<bool> {true, false}));
    EXPECT_TRUE(camera.running());
    EXPECT_EQ(log.countWith(QStringLiteral("dasmin.camera: camera open with 720p30 hint failed, retrying with the "
                                           "device default: \"cannot open \\\"Cam\\\" (1280x720@30): ")),
              1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.countWith(QStringLiteral("dasmin.camera: camera opened: \"Cam\" 640 x 480 codec rawvideo in ")), 1);
}

TEST_F(CameraScripted, BothOpensRefusedReportTheSecond)
{
    input.script("Cam", Script {.failingOpens = 2});
    LogCapture log({.withCategory = true});
    DasminCamera camera;
    QSignalSpy errors(&camera, &DasminCamera::errorChanged);
    camera.setDeviceName(QStringLiteral("Cam"));
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return dasmin_camera_inspector::liveWorkers() == 0; }, 5000));
    waitFor([&] { return camera.state() == QLatin1String("error") && !camera.running(); }, 1000);
    QString const detail = QStringLiteral("cannot open \"Cam\": Device or resource busy");
    EXPECT_EQ(camera.error(), detail);
    EXPECT_EQ(camera.state(), QStringLiteral("error"));
    // The failure's reason stays when the worker closes.
    EXPECT_EQ(camera.errorString(), kBusy);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(input.opens("Cam"), (std::vector<bool> {true, false}));
    EXPECT_EQ(log.count(QStringLiteral("dasmin.camera: camera open failed: \"%1\"")
                            .arg(QString(detail).replace('"', QStringLiteral("\\\"")))),
              1)
        << log.lines().join('\n').toStdString();
    // Nothing was opened, so nothing is logged as closed.
    EXPECT_EQ(log.countWith(QStringLiteral("camera closed:")), 0);
}

TEST_F(CameraScripted, UnusableInputsFailWithTheirTexts)
{
    struct Case {
        char const* name;
        Script script;
        QString detail;
        QString reason;
    };
    Case const cases[] = {
        {"Audio", Script {.audioOnly = true}, QStringLiteral("no video stream on \"Audio\""), kBusy},
        {"Odd", Script {.unknownCodec = true}, QStringLiteral("no decoder for camera format of \"Odd\" (codec id 0)"),
         kUnsupported},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        input.script(c.name, c.script);
        DasminCamera camera;
        camera.setDeviceName(QString::fromLatin1(c.name));
        camera.setActive(true);
        ASSERT_TRUE(waitFor([&] { return !camera.error().isEmpty(); }, 5000));
        EXPECT_EQ(camera.error(), c.detail);
        EXPECT_EQ(camera.state(), QStringLiteral("error"));
        EXPECT_EQ(camera.errorString(), c.reason);
        ASSERT_TRUE(waitFor([&] { return dasmin_camera_inspector::liveWorkers() == 0; }, 5000));
        waitFor([&] { return !camera.running(); }, 500);
        EXPECT_EQ(camera.errorString(), c.reason);
        EXPECT_EQ(input.closesStarted(c.name), 1);
    }
}

// A camera unplugged while it sends: its reads fail as a vanished V4L2
// device's do, the read error is kept and the element is in error.
TEST_F(CameraScripted, VanishedCameraKeepsTheReadError)
{
    input.script("Gone", Script {.frames = true, .readsBeforeError = 5});
    DasminCamera camera;
    camera.setDeviceName(QStringLiteral("Gone"));
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return camera.framesReceived() >= 3; }, 8000)) << camera.error().toStdString();
    ASSERT_TRUE(waitFor([&] { return !camera.running(); }, 8000));
    EXPECT_EQ(camera.framesReceived(), 5);
    EXPECT_EQ(camera.error(), QStringLiteral("read error on \"Gone\": Invalid argument"));
    EXPECT_EQ(camera.state(), QStringLiteral("error"));
    EXPECT_EQ(camera.errorString(), kStopped);
    EXPECT_EQ(input.closesStarted("Gone"), 1);
}

TEST_F(CameraScripted, StreamInformationEndsAfterTenSeconds)
{
    input.script("Slow", Script {.probeHangs = true});
    DasminCamera camera;
    camera.setDeviceName(QStringLiteral("Slow"));
    QElapsedTimer clock;
    clock.start();
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return !camera.error().isEmpty(); }, 14000));
    qint64 const ms = clock.elapsed();
    EXPECT_GE(ms, 10000);
    EXPECT_LT(ms, 11500);
    EXPECT_EQ(camera.error(), QStringLiteral("no stream info for \"Slow\": Immediate exit requested"));
    EXPECT_EQ(camera.errorString(), kBusy);
}

TEST_F(CameraScripted, NewWorkerWaitsForTheBlockedCloseOfItsDevice)
{
    input.script("Held", Script {.frames = true, .closeBlocks = true});
    input.script("Other", Script {.frames = true});
    LogCapture log({.withCategory = true});
    DasminCamera camera;
    camera.setDeviceName(QStringLiteral("Held"));
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return camera.state() == QLatin1String("live"); }, 5000));

    QElapsedTimer clock;
    clock.start();
    camera.setActive(false);
    EXPECT_LT(clock.elapsed(), 50);
    EXPECT_EQ(camera.state(), QStringLiteral("idle"));
    ASSERT_TRUE(waitFor([&] { return input.closesStarted("Held") == 1; }, 5000));

    // A worker stopped while it waits ends without opening.
    camera.setActive(true);
    ASSERT_TRUE(waitFor([&] { return log.countWith(QStringLiteral("waiting for the previous close of")) == 1; }, 2000));
    camera.setActive(false);
    ASSERT_TRUE(waitFor([&] { return dasmin_camera_inspector::liveWorkers() == 1; }, 2000));
    EXPECT_EQ(input.opens("Held").size(), 1u);

    camera.setActive(true);
    // Another device does not wait.
    DasminCamera other;
    other.setDeviceName(QStringLiteral("Other"));
    other.setActive(true);
    EXPECT_TRUE(waitFor([&] { return other.state() == QLatin1String("live"); }, 5000));
    korvel::test::spin(300);
    EXPECT_EQ(camera.state(), QStringLiteral("opening"));
    EXPECT_EQ(input.opens("Held").size(), 1u);
    EXPECT_EQ(log.count(QStringLiteral("dasmin.camera: waiting for the previous close of \"Held\"")), 2)
        << log.lines().join('\n').toStdString();

    input.release();
    EXPECT_TRUE(waitFor([&] { return camera.state() == QLatin1String("live"); }, 5000));
    EXPECT_EQ(input.opens("Held").size(), 2u);
    EXPECT_EQ(log.count(QStringLiteral("dasmin.camera: waiting for the previous close of \"Held\"")), 2);
    EXPECT_EQ(log.countWith(QStringLiteral("dasmin.camera: previous close done after ")), 2);
    EXPECT_EQ(log.countWith(QStringLiteral("dasmin.camera: camera closed: \"Held\" (close took ")), 1);
}

TEST_F(CameraScripted, ExitWaitIsBounded)
{
    input.script("Held", Script {.frames = true, .closeBlocks = true});
    {
        DasminCamera camera;
        camera.setDeviceName(QStringLiteral("Held"));
        camera.setActive(true);
        ASSERT_TRUE(waitFor([&] { return camera.state() == QLatin1String("live"); }, 5000));
    }
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(DasminCameraWorker::stopAllAndWait(400));
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_LT(clock.elapsed(), 900);
    input.release();
    clock.restart();
    EXPECT_TRUE(DasminCameraWorker::stopAllAndWait(4000));
    EXPECT_LT(clock.elapsed(), 1000);
}
