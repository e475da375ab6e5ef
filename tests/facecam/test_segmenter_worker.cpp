// The segmenter's masks: values, smoothing over time, the newest frame only,
// outputs that are not a mask, and stopping its worker (also in the middle of
// a long run) with everything it created released.
#include "facecam/dasminsegmenter.h"
#include "facecam/dasminsegmenter_inspector.h"

#include "log_capture.h"
#include "segmenter_test_support.h"
#include "wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

using namespace korvel::test;

namespace {

// Red values whose stand-in output is 1.3, -0.2, 0.5 and 1.0.
QColor const kOver(230, 10, 10);
QColor const kUnder(80, 10, 10);
QColor const kHalf(150, 10, 10);
QColor const kOne(200, 10, 10);
// How long a test holds a run it wants to last.
constexpr int kHeldMs = 5;

} // namespace

// With the default smoothing and an output of 1 in a place, the first three
// masks after enabling read 255 * (1 - 0.6^n) there.
TEST(SegmenterMasks, DefaultSmoothingApproachesTheOutput)
{
    SegmenterRig rig(DasminSegmenter::runtimePath(), testModel("segmentation"), 0.6);
    QSignalSpy inference(&rig.segmenter, &DasminSegmenter::inferenceMsChanged);
    ASSERT_TRUE(rig.enableAndWait());
    std::vector<int> values;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.feedAndWaitMask(uniformFrame(320, 240, kOne)));
        values.push_back(maskValue(rig.masks.masks.last(), 100, 100));
        EXPECT_TRUE(maskAreaIs(rig.masks.masks.last(), 0, 256, 0, 256, values.back()));
    }
    EXPECT_EQ(values, (std::vector<int> {102, 163, 200}));
    EXPECT_GE(rig.segmenter.inferenceMs(), 0);
}

// With smoothing 0 each mask is its own frame's output, clamped to 0..1.
TEST(SegmenterMasks, NoSmoothingGivesEachFramesOwnOutput)
{
    SegmenterRig rig(DasminSegmenter::runtimePath(), testModel("segmentation"), 0.0);
    ASSERT_TRUE(rig.enableAndWait());
    struct Case {
        QColor color;
        int mask;
    };
    for (Case const c : {Case {kOver, 255}, Case {kUnder, 0}, Case {kHalf, 128}, Case {kOne, 255}, Case {kHalf, 128}}) {
        SCOPED_TRACE(c.color.red());
        ASSERT_TRUE(rig.feedAndWaitMask(uniformFrame(64, 64, c.color)));
        QVideoFrame const mask = rig.masks.masks.last();
        EXPECT_EQ(mask.width(), 256);
        EXPECT_EQ(mask.height(), 256);
        EXPECT_EQ(mask.pixelFormat(), QVideoFrameFormat::Format_RGBA8888);
        QString where;
        EXPECT_TRUE(maskAreaIs(mask, 0, 256, 0, 256, c.mask, &where)) << where.toStdString();
    }
}

// The whole frame is squeezed into the 256 x 256 mask, row 0 at the top,
// not mirrored.
TEST(SegmenterMasks, WideFrameFillsTheWholeMask)
{
    SegmenterRig rig(DasminSegmenter::runtimePath(), testModel("segmentation"), 0.0);
    ASSERT_TRUE(rig.enableAndWait());
    ASSERT_TRUE(rig.feedAndWaitMask(quarterFrame(1280, 720, QColor(255, 0, 0), QColor(0, 0, 0))));
    EXPECT_EQ(rig.segmenter.frameWidth(), 1280);
    EXPECT_EQ(rig.segmenter.frameHeight(), 720);
    QVideoFrame const mask = rig.masks.masks.last();
    ASSERT_EQ(mask.width(), 256);
    ASSERT_EQ(mask.height(), 256);
    QString where;
    EXPECT_TRUE(maskAreaIs(mask, 0, 128, 0, 128, 255, &where)) << where.toStdString();
    EXPECT_TRUE(maskAreaIs(mask, 0, 128, 128, 256, 0, &where)) << where.toStdString();
    EXPECT_TRUE(maskAreaIs(mask, 128, 256, 0, 256, 0, &where)) << where.toStdString();
}

// A new smoothing reaches the running worker: the next mask uses it.
TEST(SegmenterMasks, SmoothingChangesWithoutARestart)
{
    SegmenterRig rig(DasminSegmenter::runtimePath(), testModel("segmentation"), 0.0);
    ASSERT_TRUE(rig.enableAndWait());
    ASSERT_TRUE(rig.feedAndWaitMask(uniformFrame(32, 32, kOne)));
    EXPECT_EQ(maskValue(rig.masks.masks.last(), 0, 0), 255);
    rig.segmenter.setSmoothing(2);
    EXPECT_DOUBLE_EQ(rig.segmenter.smoothing(), 0.95);
    // Output 0 now moves the mask only by 5 %: 255 * 0.95.
    ASSERT_TRUE(rig.feedAndWaitMask(uniformFrame(32, 32, kUnder)));
    EXPECT_EQ(maskValue(rig.masks.masks.last(), 0, 0), 242);
    EXPECT_TRUE(rig.segmenter.ready());
}

// Frames that arrive during a run replace each other: after it, only the
// newest is analysed. The runtime holds each run at its start: the first
// while the frames come, the second a few milliseconds, so that its time
// reads above zero.
TEST(SegmenterMasks, OnlyTheNewestFrameWaitingIsAnalysed)
{
    RuntimeShim shim;
    ASSERT_TRUE(shim.loaded());
    SegmenterRig rig(RuntimeShim::path(), testModel("segmentation"), 0.0);
    ASSERT_TRUE(rig.enableAndWait());
    shim.holdRuns(true);
    rig.segmenter.feed(uniformFrame(64, 64, kOne));
    ASSERT_TRUE(waitFor([&] { return shim.count("runs_started") == 1; }, 20000));
    rig.segmenter.feed(uniformFrame(64, 64, kOver));
    rig.segmenter.feed(uniformFrame(64, 64, kUnder));
    rig.segmenter.feed(uniformFrame(64, 64, kHalf));
    ASSERT_EQ(shim.count("runs_ended"), 0);
    shim.letRunsGo(1);
    ASSERT_TRUE(waitFor([&] { return shim.count("runs_started") == 2; }, 20000));
    QThread::msleep(kHeldMs);
    shim.holdRuns(false);
    ASSERT_TRUE(waitFor([&] { return rig.masks.masks.size() == 2; }, 20000));
    ASSERT_TRUE(waitFor([&] { return shim.count("runs_ended") == 2; }, 20000));
    spin(300);
    EXPECT_EQ(shim.count("runs_started"), 2);
    ASSERT_EQ(rig.masks.masks.size(), 2);
    EXPECT_EQ(maskValue(rig.masks.masks[0], 0, 0), 255);
    EXPECT_EQ(maskValue(rig.masks.masks[1], 0, 0), 128);
    // The held run's time is the mask's.
    EXPECT_GE(rig.segmenter.inferenceMs(), kHeldMs);
}

// Disabling and enabling again makes a new worker: ready goes false then
// true, the smoothing starts again from an empty mask, and each worker
// releases everything it created.
TEST(SegmenterMasks, DisableAndEnableStartsAfreshAndReleasesEverything)
{
    RuntimeShim shim;
    ASSERT_TRUE(shim.loaded());
    SegmenterRig rig(RuntimeShim::path(), testModel("segmentation"), 0.6);
    std::vector<bool> readiness;
    QObject::connect(&rig.segmenter, &DasminSegmenter::readyChanged, &rig.segmenter,
                     [&] { readiness.push_back(rig.segmenter.ready()); });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(rig.enableAndWait());
        EXPECT_GT(shim.count("created"), shim.count("released"));
        std::vector<int> values;
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(rig.feedAndWaitMask(uniformFrame(32, 32, kOne)));
            values.push_back(maskValue(rig.masks.masks.last(), 7, 7));
        }
        EXPECT_EQ(values, (std::vector<int> {102, 163}));
        rig.segmenter.setEnabled(false);
        EXPECT_FALSE(rig.segmenter.ready());
        EXPECT_FALSE(DasminSegmenterInspector(rig.segmenter).hasWorker());
        EXPECT_EQ(shim.count("created"), shim.count("released"));
        EXPECT_TRUE(rig.segmenter.error().isEmpty());
    }
    EXPECT_EQ(readiness, (std::vector<bool> {true, false, true, false}));
    // The sink keeps the last mask.
    EXPECT_EQ(maskValue(rig.masks.sink.videoFrame(), 0, 0), 163);
}

// A run that does not end within the stop's wait: disabling waits 4 s at
// most (here the wait is cut to a fraction of a second, and disabling
// returns after it) with a warning, the worker is left to finish its run, its
// late mask is dropped, and it releases what it created once the run has
// ended. The runtime holds the run at its start until the test lets it go.
TEST(SegmenterMasks, StopDuringALongRunLeavesTheWorkerToFinish)
{
    RuntimeShim shim;
    ASSERT_TRUE(shim.loaded());
    LogCapture log({.passWarnings = false, .withCategory = true});
    SegmenterRig rig(RuntimeShim::path(), testModel("segmentation"), 0.0);
    EXPECT_EQ(DasminSegmenterInspector(rig.segmenter).stopWaitMs(), 4000);
    int const waitMs = 400;
    DasminSegmenterInspector(rig.segmenter).setStopWaitMs(waitMs);
    ASSERT_TRUE(rig.enableAndWait());
    shim.holdRuns(true);
    rig.segmenter.feed(uniformFrame(64, 64, kOne));
    ASSERT_TRUE(waitFor([&] { return shim.count("runs_started") == 1; }, 20000));

    QElapsedTimer timer;
    timer.start();
    rig.segmenter.setEnabled(false);
    qint64 const stopMs = timer.elapsed();
    ASSERT_EQ(shim.count("runs_ended"), 0) << "the stand-in's run ended within the stop's wait";
    EXPECT_GE(stopMs, waitMs - 100);
    EXPECT_LT(stopMs, waitMs + 2000);
    EXPECT_TRUE(log.contains(
        QStringLiteral("dasmin.segmenter: segmenter worker did not stop in time, leaving it to finish")))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(rig.segmenter.ready());
    EXPECT_FALSE(DasminSegmenterInspector(rig.segmenter).hasWorker());
    EXPECT_GT(shim.count("created"), shim.count("released"));

    // The run ends, its mask is dropped, and the worker releases everything
    // on its own.
    shim.holdRuns(false);
    ASSERT_TRUE(waitFor([&] { return shim.count("runs_ended") == 1; }, 20000));
    ASSERT_TRUE(waitFor([&] { return shim.count("created") == shim.count("released"); }, 20000));
    EXPECT_GT(shim.last("env_release"), shim.last("run_end"));
    // The worker went on this thread, after anything its run had posted
    // here: what it delivered late has been handed on by now.
    spin(0);
    EXPECT_TRUE(rig.masks.masks.isEmpty());
    EXPECT_EQ(rig.segmenter.inferenceMs(), 0);

    // A new worker starts as usual meanwhile.
    ASSERT_TRUE(rig.enableAndWait());
    EXPECT_TRUE(rig.segmenter.error().isEmpty());
}
