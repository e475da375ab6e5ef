// The face tracker with the real runtime and the stand-in models (a white
// square on black is a face wherever it is; see make_test_models.py): frames
// forwarded whatever the state, loading and its failures, detection, the mesh
// following the face, the run of missed frames, outputs that cannot be read,
// the newest frame only, and stopping.
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminfacetracker_inspector.h"
#include "facecam/dasminfacetracker_input.h"
#include "facecam/dasminsegmenter.h"
#include "facecam/inferenceruntime.h"

#include "log_capture.h"
#include "segmenter_test_support.h"
#include "wait.h"
#include "tree_paths.h"

#include <QSignalSpy>
#include <QThread>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace korvel::test;

namespace {

// A black frame with a white `square` (pixels).
QVideoFrame squareFrame(int width, int height, QRect square)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_RGBA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < height; ++y) {
        uchar* line = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < width; ++x) {
            uchar const v = square.contains(x, y) ? 255 : 0;
            line[4 * x] = line[4 * x + 1] = line[4 * x + 2] = v;
            line[4 * x + 3] = 255;
        }
    }
    frame.unmap();
    return frame;
}

// The square's bounds in frame units.
QRectF unitRect(int width, int height, QRect square)
{
    return QRectF(double(square.x()) / width, double(square.y()) / height, double(square.width()) / width,
                  double(square.height()) / height);
}

// A tracker on the given runtime and models, its frames and faces caught.
struct TrackerRig {
    TrackerRig(QString const& runtime, QString const& model, QString const& mesh, double smoothing = 0.0)
    {
        DasminFaceTrackerInspector inspector(tracker);
        inspector.setRuntimePath(runtime);
        inspector.setModelPath(model);
        inspector.setMeshModelPath(mesh);
        tracker.setSmoothing(smoothing);
        tracker.setForwardSink(&forward.sink);
        QObject::connect(&tracker, &DasminFaceTracker::faceChanged, &tracker,
                         [this] { faces.push_back(DasminFaceTrackerInspector(tracker).face()); });
    }
    bool enableAndWait(int ms = 20000)
    {
        tracker.setEnabled(true);
        return waitFor([this] { return tracker.ready(); }, ms);
    }
    // Feeds `frame` and waits for the face after it.
    bool feedAndWaitFace(QVideoFrame const& frame, int ms = 20000)
    {
        auto const before = faces.size();
        tracker.feed(frame);
        return waitFor([&] { return faces.size() > before; }, ms);
    }
    // Before the tracker, which may still signal while it goes.
    std::vector<DasminFaceResult> faces;
    FrameCatcher forward;
    DasminFaceTracker tracker;
};

QString const kNoFile = QStringLiteral("/nonexistent/face_mesh.onnx");

void expectRectNear(QRectF const& actual, QRectF const& expected, double tolerance)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

} // namespace

TEST(FaceTracker, StartsEmptyAndClampsItsSmoothing)
{
    DasminFaceTracker tracker;
    EXPECT_FALSE(tracker.enabled());
    EXPECT_FALSE(tracker.ready());
    EXPECT_FALSE(tracker.faceFound());
    EXPECT_DOUBLE_EQ(tracker.smoothing(), 0.5);
    EXPECT_NE(tracker.inputSink(), nullptr);
    EXPECT_EQ(tracker.forwardSink(), nullptr);
    EXPECT_TRUE(DasminFaceTracker::modelPath().endsWith(QStringLiteral("/models/blazeface.onnx")));
    EXPECT_TRUE(DasminFaceTracker::meshModelPath().endsWith(QStringLiteral("/models/face_mesh.onnx")));

    QSignalSpy changed(&tracker, &DasminFaceTracker::smoothingChanged);
    struct Case {
        double set;
        double stored;
        int notified;
    };
    for (Case const c : {Case {1.2, 0.95, 1}, Case {-1, 0, 2}, Case {0, 0, 2}, Case {0.3, 0.3, 3},
                         Case {0.3 * (1 + 1e-13), 0.3, 3}, Case {std::numeric_limits<double>::quiet_NaN(), 0, 4}}) {
        SCOPED_TRACE(c.set);
        tracker.setSmoothing(c.set);
        EXPECT_DOUBLE_EQ(tracker.smoothing(), c.stored);
        EXPECT_EQ(changed.count(), c.notified);
    }
}

// The forward sink is held weakly and signals only when it changes.
TEST(FaceTracker, ForwardSinkIsHeldWeakly)
{
    DasminFaceTracker tracker;
    QSignalSpy changed(&tracker, &DasminFaceTracker::forwardSinkChanged);
    tracker.setForwardSink(nullptr);
    EXPECT_EQ(changed.count(), 0);
    {
        QVideoSink sink;
        tracker.setForwardSink(&sink);
        tracker.setForwardSink(&sink);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(tracker.forwardSink(), &sink);
    }
    EXPECT_EQ(tracker.forwardSink(), nullptr);
    tracker.setForwardSink(nullptr);
    EXPECT_EQ(changed.count(), 1);
    // Frames still come in with no sink to go to.
    tracker.feed(uniformFrame(32, 24, Qt::black));
    EXPECT_EQ(tracker.frameWidth(), 32);
}

// Frames go on at once and the size follows them, enabled or not, ready or
// not.
TEST(FaceTracker, ForwardsEveryFrameWhateverItsState)
{
    TrackerRig rig(DasminSegmenter::runtimePath(), testModel("blazeface"), kNoFile);
    QSignalSpy size(&rig.tracker, &DasminFaceTracker::frameSizeChanged);
    rig.tracker.inputSink()->setVideoFrame(uniformFrame(64, 48, Qt::black));
    EXPECT_EQ(rig.forward.frames.size(), 1);
    EXPECT_EQ(rig.tracker.frameWidth(), 64);
    EXPECT_EQ(rig.tracker.frameHeight(), 48);
    EXPECT_EQ(size.count(), 1);
    rig.tracker.feed(uniformFrame(64, 48, Qt::black));
    EXPECT_EQ(size.count(), 1);
    rig.tracker.feed(QVideoFrame());
    EXPECT_EQ(rig.forward.frames.size(), 2);

    ASSERT_TRUE(rig.enableAndWait());
    rig.tracker.feed(uniformFrame(160, 90, Qt::black));
    EXPECT_EQ(rig.forward.frames.size(), 3);
    EXPECT_EQ(rig.tracker.frameWidth(), 160);
    EXPECT_EQ(size.count(), 2);
    EXPECT_TRUE(rig.faces.empty()); // analysed later, on the worker
    ASSERT_TRUE(waitFor([&] { return rig.faces.size() == 1; }, 20000));
    EXPECT_EQ(rig.forward.frames.size(), 3);
}

TEST(FaceTracker, MissingFilesAtEnablingGiveTheUnavailableText)
{
    QString const expected = QStringLiteral("Face effects unavailable (%1 or models/blazeface.onnx missing)")
                                 .arg(inferenceRuntimeFileName());
    struct Case {
        QString runtime;
        QString model;
    };
    for (Case const& c : {Case {DasminSegmenter::runtimePath(), QStringLiteral("/nonexistent/blazeface.onnx")},
                          Case {QStringLiteral("/nonexistent/libonnxruntime.so.1"), testModel("blazeface")}}) {
        SCOPED_TRACE(c.model.toStdString());
        LogCapture log({.passWarnings = false, .withCategory = true});
        TrackerRig rig(c.runtime, c.model, testModel("face_mesh"));
        EXPECT_FALSE(rig.tracker.available());
        EXPECT_FALSE(rig.tracker.meshAvailable());
        QSignalSpy error(&rig.tracker, &DasminFaceTracker::errorChanged);
        rig.tracker.setEnabled(true);
        EXPECT_EQ(rig.tracker.error(), expected);
        EXPECT_EQ(error.count(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("dasmin.face: ") + expected)) << log.lines().join('\n').toStdString();
        EXPECT_FALSE(DasminFaceTrackerInspector(rig.tracker).hasWorker());
        rig.tracker.feed(squareFrame(64, 64, QRect(10, 10, 20, 20)));
        spin(200);
        EXPECT_FALSE(rig.tracker.ready());
        EXPECT_EQ(rig.forward.frames.size(), 1);
        EXPECT_TRUE(rig.faces.empty());
    }
}

// A runtime or detector that cannot be loaded, or a detector of another
// kind: the reason as the error and a warning; never ready.
TEST(FaceTracker, LoadFailuresAreReportedAndNeverReady)
{
    struct Case {
        QString runtime;
        QString model;
        QString error; // empty: the runtime's own message
    };
    for (Case const& c : {Case {korveltest::qTreePath(KORVEL_RUNTIME_TOO_OLD), testModel("blazeface"),
                                QStringLiteral("%1 too old").arg(inferenceRuntimeFileName())},
                          Case {DasminSegmenter::runtimePath(), testModel("corrupt"), QString()},
                          // A person-segmentation model in the detector's place.
                          Case {DasminSegmenter::runtimePath(), testModel("segmentation"),
                                QStringLiteral("segmentation.onnx does not fit: input \"image\" missing")},
                          // A mesh in the detector's place.
                          Case {DasminSegmenter::runtimePath(), testModel("face_mesh"),
                                QStringLiteral("face_mesh.onnx does not fit: input \"image\" missing")}}) {
        SCOPED_TRACE((c.runtime + QLatin1Char(' ') + c.model).toStdString());
        LogCapture log({.passWarnings = false, .withCategory = true});
        TrackerRig rig(c.runtime, c.model, kNoFile);
        QSignalSpy error(&rig.tracker, &DasminFaceTracker::errorChanged);
        rig.tracker.setEnabled(true);
        ASSERT_TRUE(waitFor([&] { return error.count() == 1; }, 20000));
        if (!c.error.isEmpty())
            EXPECT_EQ(rig.tracker.error(), c.error);
        else
            EXPECT_FALSE(rig.tracker.error().isEmpty());
        EXPECT_TRUE(log.contains(QStringLiteral("dasmin.face: ") + rig.tracker.error()));
        EXPECT_FALSE(rig.tracker.ready());
        EXPECT_TRUE(rig.tracker.enabled());
        EXPECT_TRUE(DasminFaceTrackerInspector(rig.tracker).hasWorker());
    }
}

// Without the mesh the detector's key points are the face, yaw and pitch 0.
TEST(FaceTracker, DetectorAloneWithoutTheMesh)
{
    LogCapture log({.passWarnings = false, .withCategory = true});
    TrackerRig rig(DasminSegmenter::runtimePath(), testModel("blazeface"), kNoFile);
    EXPECT_TRUE(rig.tracker.available());
    EXPECT_FALSE(rig.tracker.meshAvailable());
    ASSERT_TRUE(rig.enableAndWait());
    EXPECT_TRUE(log.contains(QStringLiteral("dasmin.face: face tracker ready, mesh = false")))
        << log.lines().join('\n').toStdString();
    QRect const square(32, 16, 64, 64);
    ASSERT_TRUE(rig.feedAndWaitFace(squareFrame(128, 128, square)));
    EXPECT_TRUE(rig.tracker.faceFound());
    EXPECT_FALSE(rig.tracker.meshActive());
    EXPECT_EQ(rig.tracker.yaw(), 0.0);
    EXPECT_EQ(rig.tracker.pitch(), 0.0);
    QRectF const box = unitRect(128, 128, square);
    expectRectNear(rig.tracker.faceRect(), box, 0.01);
    EXPECT_NEAR(rig.tracker.leftEye().x(), box.x() + 0.3 * box.width(), 0.01);
    EXPECT_NEAR(rig.tracker.rightEye().x(), box.x() + 0.7 * box.width(), 0.01);
    EXPECT_NEAR(rig.tracker.nose().y(), box.y() + 0.55 * box.height(), 0.01);
    EXPECT_NEAR(rig.tracker.templeL().x(), box.x() + 0.05 * box.width(), 0.01);
    EXPECT_EQ(rig.tracker.mouthL(), rig.tracker.templeL());
    EXPECT_NEAR(rig.tracker.faceWidth(), box.width(), 0.01);
    EXPECT_GE(rig.tracker.inferenceMs(), 0);
}

// The mesh refines the first detection, then follows the square on its own:
// the detector runs once (the shim counts the runs: two for the first frame,
// one for each after).
TEST(FaceTracker, MeshFollowsAMovingFaceWithoutTheDetector)
{
    RuntimeShim shim;
    ASSERT_TRUE(shim.loaded());
    LogCapture log({.passWarnings = false, .withCategory = true});
    TrackerRig rig(RuntimeShim::path(), testModel("blazeface"), testModel("face_mesh"));
    EXPECT_TRUE(rig.tracker.meshAvailable());
    ASSERT_TRUE(rig.enableAndWait());
    EXPECT_TRUE(log.contains(QStringLiteral("dasmin.face: face tracker ready, mesh = true")));
    long const runsBefore = shim.count("runs_ended");
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        QRect const square(100 + 20 * step, 60 + 8 * step, 100, 100);
        ASSERT_TRUE(rig.feedAndWaitFace(squareFrame(640, 360, square)));
        EXPECT_TRUE(rig.tracker.faceFound());
        EXPECT_TRUE(rig.tracker.meshActive());
        EXPECT_EQ(shim.count("runs_ended") - runsBefore, step + 2);
        if (step == 0) {
            // The first sample passes the filters unchanged.
            QRectF const box = unitRect(640, 360, square);
            expectRectNear(rig.tracker.faceRect(), box, 0.01);
            EXPECT_NEAR(rig.tracker.leftEye().x(), box.x() + 0.3 * box.width(), 0.01);
            EXPECT_NEAR(rig.tracker.rightEye().y(), box.y() + 0.4 * box.height(), 0.01);
            EXPECT_NEAR(rig.tracker.chin().y(), box.bottom(), 0.01);
            EXPECT_NEAR(rig.tracker.yaw(), 0.0, 0.5);
            EXPECT_NEAR(rig.tracker.pitch(), 0.0, 0.5);
            EXPECT_NEAR(rig.tracker.faceWidth(), box.width(), 0.01);
        } else {
            // Smoothed towards the new place.
            DasminFaceResult const& previous = rig.faces[rig.faces.size() - 2];
            EXPECT_GT(rig.tracker.faceRect().x(), previous.faceRect.x());
            EXPECT_GT(rig.tracker.nose().x(), previous.nose.x());
            EXPECT_LE(rig.tracker.faceRect().x(), unitRect(640, 360, square).x() + 0.005);
        }
    }
}

// Ten frames without the face deliver nothing (the last face stays); the
// eleventh gives it up, and a face found after that starts the filters
// afresh.
TEST(FaceTracker, FaceThatLeavesIsKeptForTenFramesThenGivenUp)
{
    RuntimeShim shim;
    ASSERT_TRUE(shim.loaded());
    TrackerRig rig(RuntimeShim::path(), testModel("blazeface"), testModel("face_mesh"), 0.95);
    ASSERT_TRUE(rig.enableAndWait());
    QRect const first(40, 40, 60, 60);
    ASSERT_TRUE(rig.feedAndWaitFace(squareFrame(320, 180, first)));
    ASSERT_TRUE(rig.feedAndWaitFace(squareFrame(320, 180, first)));
    DasminFaceResult const kept = DasminFaceTrackerInspector(rig.tracker).face();
    ASSERT_TRUE(kept.faceFound);
    ASSERT_TRUE(kept.meshActive);

    QSignalSpy changed(&rig.tracker, &DasminFaceTracker::faceChanged);
    for (int i = 0; i < 10; ++i) {
        // One frame at a time, each analysed: the mesh on the carried region
        // loses the face, then the detector finds none.
        long const runs = shim.count("runs_ended");
        rig.tracker.feed(uniformFrame(320, 180, Qt::black));
        ASSERT_TRUE(waitFor([&] { return shim.count("runs_ended") == runs + 2; }, 20000));
    }
    spin(100);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(rig.tracker.faceFound());
    EXPECT_EQ(rig.tracker.faceRect(), kept.faceRect);
    ASSERT_TRUE(rig.feedAndWaitFace(uniformFrame(320, 180, Qt::black)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(rig.tracker.faceFound());
    EXPECT_FALSE(rig.tracker.meshActive());

    // Far from the old place, yet unsmoothed: the filters started over.
    QRect const second(220, 90, 60, 60);
    ASSERT_TRUE(rig.feedAndWaitFace(squareFrame(320, 180, second)));
    expectRectNear(rig.tracker.faceRect(), unitRect(320, 180, second), 0.01);
}

TEST(FaceTracker, NoFaceFromTheStartGivesAnEmptyRecordPerFrame)
{
    TrackerRig rig(DasminSegmenter::runtimePath(), testModel("blazeface"), testModel("face_mesh"));
    ASSERT_TRUE(rig.enableAndWait());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.feedAndWaitFace(uniformFrame(160, 120, Qt::black)));
        EXPECT_FALSE(rig.faces.back().faceFound);
        EXPECT_EQ(rig.faces.back().faceRect, QRectF());
    }
    EXPECT_EQ(rig.faces.size(), 3u);
}

// A face half outside the picture is still followed by the mesh; the part of
// its region outside the frame is black in the mesh's input.
TEST(FaceTracker, FaceAtTheBorderIsTracked)
{
    TrackerRig rig(DasminSegmenter::runtimePath(), testModel("blazeface"), testModel("face_mesh"));
    ASSERT_TRUE(rig.enableAndWait());
    QRect const square(-40, 50, 80, 80);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.feedAndWaitFace(squareFrame(320, 180, square)));
        EXPECT_TRUE(rig.tracker.faceFound());
        EXPECT_TRUE(rig.tracker.meshActive());
        EXPECT_NEAR(rig.tracker.faceRect().x(), 0.0, 0.01);
        EXPECT_NEAR(rig.tracker.faceRect().width(), 40.0 / 320, 0.01);
    }

    // The crop of a region reaching past the left edge of a white picture.
    QImage white(100, 100, QImage::Format_RGB32);
    white.fill(Qt::white);
    QRect const crop = faceInput::meshCrop(white, QRectF(-0.5, 0.0, 1.0, 1.0));
    EXPECT_EQ(crop, QRect(-50, 0, 100, 100));
    std::vector<float> input(faceInput::kMeshValues, 0.5f);
    ASSERT_TRUE(faceInput::fillMesh(white, crop, input.data()));
    auto at = [&](int r, int c, int ch) { return input[(r * faceInput::kMeshSide + c) * 3 + ch]; };
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(at(10, 10, ch), 0.0f);
        EXPECT_EQ(at(200, 120, ch), 0.0f);
        EXPECT_EQ(at(10, 140, ch), 1.0f);
        EXPECT_EQ(at(250, 250, ch), 1.0f);
    }
    // Too small or wholly outside: no input.
    EXPECT_FALSE(faceInput::fillMesh(white, QRect(10, 10, 7, 20), input.data()));
    EXPECT_FALSE(faceInput::fillMesh(white, QRect(-30, 10, 20, 20), input.data()));
}

// A tiny face: its region is under 8 pixels, so the mesh cannot run and the
// detector's points are used.
TEST(FaceTracker, TinyFaceUsesTheDetectorsPoints)
{
    TrackerRig rig(DasminSegmenter::runtimePath(), testModel("blazeface"), testModel("face_mesh"));
    ASSERT_TRUE(rig.enableAndWait());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(rig.feedAndWaitFace(squareFrame(160, 90, QRect(70, 40, 3, 3))));
        EXPECT_TRUE(rig.tracker.faceFound());
        EXPECT_FALSE(rig.tracker.meshActive());
    }
}

// Meshes that do not load, or whose output is not what the tracker reads
// (too few points, not 32-bit floats): one warning naming why, and the
// tracker works on the detector alone.
TEST(FaceTracker, UnreadableOrBrokenMeshFallsBackToTheDetector)
{
    struct Case {
        char const* mesh;
        QString warning; // empty: the runtime's own message
    };
    for (Case const& c : {Case {"face_mesh_100", QStringLiteral("face mesh unavailable: face_mesh_100.onnx does not fit: "
                                                                 "output \"Identity\" holds 300 values ([1, 300]), not 1434")},
                          Case {"face_mesh_float16", QStringLiteral("face mesh unavailable: face_mesh_float16.onnx does "
                                                                     "not fit: output \"Identity\" is float16, not float32")},
                          Case {"corrupt", QString()}}) {
        SCOPED_TRACE(c.mesh);
        LogCapture log({.passWarnings = false, .withCategory = true});
        TrackerRig rig(DasminSegmenter::runtimePath(), testModel("blazeface"), testModel(c.mesh));
        ASSERT_TRUE(rig.enableAndWait());
        EXPECT_EQ(log.countWith(QStringLiteral("dasmin.face: face mesh unavailable: ")), 1)
            << log.lines().join('\n').toStdString();
        if (!c.warning.isEmpty())
            EXPECT_TRUE(log.contains(QStringLiteral("dasmin.face: ") + c.warning)) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("dasmin.face: face tracker ready, mesh = false")));
        EXPECT_TRUE(rig.tracker.error().isEmpty());
        for (int step = 0; step < 3; ++step) {
            QRect const square(20 + 30 * step, 20, 50, 50);
            ASSERT_TRUE(rig.feedAndWaitFace(squareFrame(240, 135, square)));
            EXPECT_TRUE(rig.tracker.faceFound());
            EXPECT_FALSE(rig.tracker.meshActive());
            EXPECT_EQ(rig.tracker.yaw(), 0.0);
            EXPECT_EQ(rig.tracker.pitch(), 0.0);
            EXPECT_GT(rig.tracker.faceRect().x(), 0.0);
        }
        EXPECT_TRUE(rig.tracker.error().isEmpty());
    }
}

// Frames that arrive during an inference replace each other: only the last
// is analysed after it. The runtime holds each run at its start: the first
// while the frames come, the second a few milliseconds, so that its time
// reads above zero.
TEST(FaceTracker, OnlyTheNewestFrameWaitingIsAnalysed)
{
    RuntimeShim shim;
    ASSERT_TRUE(shim.loaded());
    TrackerRig rig(RuntimeShim::path(), testModel("blazeface"), kNoFile);
    ASSERT_TRUE(rig.enableAndWait());
    long const before = shim.count("runs_started");
    shim.holdRuns(true);
    rig.tracker.feed(uniformFrame(128, 128, Qt::black));
    ASSERT_TRUE(waitFor([&] { return shim.count("runs_started") == before + 1; }, 20000));
    rig.tracker.feed(uniformFrame(128, 128, Qt::black));
    rig.tracker.feed(uniformFrame(128, 128, Qt::black));
    QRect const square(40, 30, 50, 50);
    rig.tracker.feed(squareFrame(128, 128, square));
    ASSERT_EQ(shim.count("runs_ended"), before);
    shim.letRunsGo(1);
    ASSERT_TRUE(waitFor([&] { return shim.count("runs_started") == before + 2; }, 20000));
    int const heldMs = 5;
    QThread::msleep(heldMs);
    shim.holdRuns(false);
    ASSERT_TRUE(waitFor([&] { return rig.faces.size() == 2; }, 20000));
    spin(300);
    EXPECT_EQ(shim.count("runs_started"), before + 2);
    ASSERT_EQ(rig.faces.size(), 2u);
    EXPECT_FALSE(rig.faces[0].faceFound);
    EXPECT_TRUE(rig.faces[1].faceFound);
    expectRectNear(rig.faces[1].faceRect, unitRect(128, 128, square), 0.01);
    // The held run's time is the frame's.
    EXPECT_GE(rig.faces[1].inferenceMs, heldMs);
    EXPECT_EQ(rig.tracker.inferenceMs(), rig.faces[1].inferenceMs);
}

// Disabling with a face shown clears it at once with one signal.
TEST(FaceTracker, DisablingClearsTheFace)
{
    RuntimeShim shim;
    ASSERT_TRUE(shim.loaded());
    TrackerRig rig(RuntimeShim::path(), testModel("blazeface"), testModel("face_mesh"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(rig.enableAndWait());
        ASSERT_TRUE(rig.feedAndWaitFace(squareFrame(200, 200, QRect(50, 50, 80, 80))));
        ASSERT_TRUE(rig.tracker.faceFound());
        int const ms = rig.tracker.inferenceMs();
        QSignalSpy face(&rig.tracker, &DasminFaceTracker::faceChanged);
        QSignalSpy ready(&rig.tracker, &DasminFaceTracker::readyChanged);
        rig.tracker.setEnabled(false);
        EXPECT_EQ(face.count(), 1);
        EXPECT_EQ(ready.count(), 1);
        EXPECT_FALSE(rig.tracker.ready());
        EXPECT_FALSE(rig.tracker.faceFound());
        EXPECT_EQ(rig.tracker.faceRect(), QRectF());
        EXPECT_EQ(rig.tracker.inferenceMs(), ms);
        EXPECT_EQ(rig.tracker.frameWidth(), 200);
        EXPECT_FALSE(DasminFaceTrackerInspector(rig.tracker).hasWorker());
        EXPECT_EQ(shim.count("created"), shim.count("released"));
    }
}

// A worker that does not end within the stop's wait is left to finish:
// ready and the face go at once, its late face is dropped, and it releases
// what it created on its own.
TEST(FaceTracker, StopDuringARunLeavesTheWorkerToFinish)
{
    RuntimeShim shim;
    ASSERT_TRUE(shim.loaded());
    LogCapture log({.passWarnings = false, .withCategory = true});
    TrackerRig rig(RuntimeShim::path(), testModel("blazeface"), kNoFile);
    // 4 s in use; a fraction of a second here.
    EXPECT_EQ(DasminFaceTrackerInspector(rig.tracker).stopWaitMs(), 4000);
    DasminFaceTrackerInspector(rig.tracker).setStopWaitMs(50);
    ASSERT_TRUE(rig.enableAndWait());
    long const before = shim.count("runs_started");
    // The runtime holds the run at its start until the test lets it go.
    shim.holdRuns(true);
    rig.tracker.feed(squareFrame(128, 128, QRect(20, 20, 60, 60)));
    ASSERT_TRUE(waitFor([&] { return shim.count("runs_started") == before + 1; }, 20000));
    rig.tracker.setEnabled(false);
    ASSERT_EQ(shim.count("runs_ended"), before) << "the stand-in's run ended within the stop's wait";
    EXPECT_TRUE(log.contains(QStringLiteral("dasmin.face: face worker did not stop, leaving it to finish")))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(rig.tracker.ready());
    EXPECT_FALSE(DasminFaceTrackerInspector(rig.tracker).hasWorker());

    shim.holdRuns(false);
    ASSERT_TRUE(waitFor([&] { return shim.count("runs_ended") == before + 1; }, 20000));
    ASSERT_TRUE(waitFor([&] { return shim.count("created") == shim.count("released"); }, 20000));
    // The worker went on this thread, after anything its run had posted
    // here: what it delivered late has been handed on by now.
    spin(0);
    EXPECT_TRUE(rig.faces.empty());
    EXPECT_FALSE(rig.tracker.faceFound());
    EXPECT_FALSE(rig.tracker.ready());

    // A new worker starts as usual.
    ASSERT_TRUE(rig.enableAndWait());
}
