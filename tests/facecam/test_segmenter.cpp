// The segmenter element: its properties, the frames it passes on, starting
// and failing to start its worker, and the cover maker's use from C++.
#include "facecam/dasminsegmenter.h"
#include "facecam/dasminsegmenter_inspector.h"

#include "log_capture.h"
#include "segmenter_test_support.h"
#include "wait.h"
#include "tree_paths.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace korvel::test;

namespace {

QString const kUnavailable = QStringLiteral("AI background removal unavailable (libonnxruntime.so.1 or model missing)");

} // namespace

TEST(Segmenter, StartsWithTheDocumentedValues)
{
    DasminSegmenter segmenter;
    EXPECT_FALSE(segmenter.enabled());
    EXPECT_FALSE(segmenter.ready());
    EXPECT_TRUE(segmenter.error().isEmpty());
    EXPECT_EQ(segmenter.frameWidth(), 0);
    EXPECT_EQ(segmenter.frameHeight(), 0);
    EXPECT_EQ(segmenter.inferenceMs(), 0);
    EXPECT_DOUBLE_EQ(segmenter.smoothing(), 0.6);
    ASSERT_NE(segmenter.inputSink(), nullptr);
    EXPECT_EQ(segmenter.inputSink()->parent(), &segmenter);
    EXPECT_EQ(segmenter.forwardSink(), nullptr);
    EXPECT_EQ(segmenter.maskSink(), nullptr);
    EXPECT_TRUE(DasminSegmenter::runtimePath().endsWith(QStringLiteral("/libonnxruntime.so.1")));
    EXPECT_TRUE(DasminSegmenter::modelPath().endsWith(QStringLiteral("/models/selfie_segmentation.onnx")));
}

TEST(Segmenter, SmoothingIsClampedAndChangesOnlyWhenItDiffers)
{
    DasminSegmenter segmenter;
    QSignalSpy changed(&segmenter, &DasminSegmenter::smoothingChanged);
    struct Step {
        double set;
        double reads;
        int emitted;
    };
    std::vector<Step> const steps {
        {0.6, 0.6, 0},
        {0.6 + 1e-15, 0.6, 0}, // the same under fuzzy comparison
        {2.0, 0.95, 1},
        {0.95, 0.95, 1},
        {-1.0, 0.0, 2},
        {0.3, 0.3, 3},
        {std::numeric_limits<double>::quiet_NaN(), 0.0, 4},
    };
    for (Step const& s : steps) {
        segmenter.setSmoothing(s.set);
        EXPECT_DOUBLE_EQ(segmenter.smoothing(), s.reads) << "set " << s.set;
        EXPECT_EQ(changed.count(), s.emitted) << "set " << s.set;
    }
}

TEST(Segmenter, SinksAreHeldWeaklyAndSignalOnlyOnChange)
{
    DasminSegmenter segmenter;
    QSignalSpy forwardChanged(&segmenter, &DasminSegmenter::forwardSinkChanged);
    QSignalSpy maskChanged(&segmenter, &DasminSegmenter::maskSinkChanged);
    segmenter.setForwardSink(nullptr);
    segmenter.setMaskSink(nullptr);
    EXPECT_EQ(forwardChanged.count(), 0);
    EXPECT_EQ(maskChanged.count(), 0);
    {
        QVideoSink forward;
        QVideoSink mask;
        segmenter.setForwardSink(&forward);
        segmenter.setForwardSink(&forward);
        segmenter.setMaskSink(&mask);
        segmenter.setMaskSink(&mask);
        EXPECT_EQ(forwardChanged.count(), 1);
        EXPECT_EQ(maskChanged.count(), 1);
        EXPECT_EQ(segmenter.forwardSink(), &forward);
    }
    // Gone sinks read as none, and frames go nowhere without harm.
    EXPECT_EQ(segmenter.forwardSink(), nullptr);
    EXPECT_EQ(segmenter.maskSink(), nullptr);
    segmenter.feed(uniformFrame(8, 8, Qt::red));
    segmenter.setForwardSink(nullptr); // none while the current one is gone: nothing
    EXPECT_EQ(forwardChanged.count(), 1);
}

// Every valid frame reaches the forward sink at once, the same frame,
// whether the segmenter is enabled or not; the size of the last one is kept.
TEST(Segmenter, ForwardsEveryFrameAtOnceAndKeepsItsSize)
{
    SegmenterRig rig(DasminSegmenter::runtimePath(), testModel("segmentation"), 0.0);
    FrameCatcher forward;
    rig.segmenter.setForwardSink(&forward.sink);
    QSignalSpy sizeChanged(&rig.segmenter, &DasminSegmenter::frameSizeChanged);

    QVideoFrame const first = uniformFrame(64, 48, Qt::red);
    rig.segmenter.inputSink()->setVideoFrame(first);
    ASSERT_EQ(forward.frames.size(), 1);
    EXPECT_EQ(forward.frames.last(), first);
    EXPECT_EQ(rig.segmenter.frameWidth(), 64);
    EXPECT_EQ(rig.segmenter.frameHeight(), 48);
    EXPECT_EQ(sizeChanged.count(), 1);
    QVideoFrame const second = uniformFrame(64, 48, Qt::green);
    rig.segmenter.feed(second);
    ASSERT_EQ(forward.frames.size(), 2);
    EXPECT_EQ(forward.frames.last(), second);
    EXPECT_EQ(sizeChanged.count(), 1); // same size: no signal

    // An invalid frame goes nowhere and changes nothing.
    rig.segmenter.feed(QVideoFrame());
    EXPECT_EQ(forward.frames.size(), 2);
    EXPECT_EQ(rig.segmenter.frameWidth(), 64);

    ASSERT_TRUE(rig.enableAndWait());
    QVideoFrame const wide = uniformFrame(96, 32, Qt::blue);
    rig.segmenter.feed(wide);
    // Forwarded before any analysis.
    ASSERT_EQ(forward.frames.size(), 3);
    EXPECT_EQ(forward.frames.last(), wide);
    EXPECT_EQ(sizeChanged.count(), 2);
    EXPECT_EQ(rig.segmenter.frameWidth(), 96);
    EXPECT_EQ(rig.segmenter.frameHeight(), 32);
    ASSERT_TRUE(waitFor([&] { return !rig.masks.masks.isEmpty(); }, 20000));
    EXPECT_EQ(forward.frames.size(), 3); // masks do not go forward
}

TEST(Segmenter, FrameBeforeReadyIsOnlyForwarded)
{
    RuntimeShim shim;
    ASSERT_TRUE(shim.loaded());
    SegmenterRig rig(RuntimeShim::path(), testModel("segmentation"), 0.0);
    FrameCatcher forward;
    rig.segmenter.setForwardSink(&forward.sink);
    rig.segmenter.setEnabled(true);
    // The worker's report is queued to this thread, which has not run yet.
    ASSERT_FALSE(rig.segmenter.ready());
    rig.segmenter.feed(uniformFrame(32, 32, QColor(200, 0, 0)));
    EXPECT_EQ(forward.frames.size(), 1);
    ASSERT_TRUE(waitFor([&] { return rig.segmenter.ready(); }, 20000));
    spin(300);
    EXPECT_EQ(shim.count("runs_started"), 0);
    EXPECT_TRUE(rig.masks.masks.isEmpty());
    // The next frame is analysed.
    ASSERT_TRUE(rig.feedAndWaitMask(uniformFrame(32, 32, QColor(200, 0, 0))));
    EXPECT_EQ(rig.masks.masks.size(), 1);
}

// Files missing at enabling: the unavailable text as a warning, no worker,
// and never a mask.
TEST(Segmenter, MissingFilesAtEnablingGiveTheUnavailableText)
{
    QTemporaryDir dir;
    struct Case {
        char const* name;
        QString runtime;
        QString model;
    };
    std::vector<Case> const cases {
        {"model missing", DasminSegmenter::runtimePath(), dir.filePath(QStringLiteral("models/selfie_segmentation.onnx"))},
        {"runtime missing", dir.filePath(QStringLiteral("libonnxruntime.so.1")), testModel("segmentation")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log({.passWarnings = false, .withCategory = true});
        SegmenterRig rig(c.runtime, c.model, 0.0);
        EXPECT_FALSE(rig.segmenter.available());
        QSignalSpy errorChanged(&rig.segmenter, &DasminSegmenter::errorChanged);
        rig.segmenter.setEnabled(true);
        EXPECT_TRUE(rig.segmenter.enabled());
        EXPECT_EQ(rig.segmenter.error(), kUnavailable);
        EXPECT_EQ(errorChanged.count(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("dasmin.segmenter: ") + kUnavailable)) << log.lines().join('\n').toStdString();
        EXPECT_FALSE(DasminSegmenterInspector(rig.segmenter).hasWorker());
        for (int i = 0; i < 3; ++i)
            rig.segmenter.feed(uniformFrame(32, 32, QColor(200, 0, 0)));
        spin(200);
        EXPECT_FALSE(rig.segmenter.ready());
        EXPECT_TRUE(rig.masks.masks.isEmpty());
    }
}

// A runtime or model that cannot be loaded, or a model that does not take or
// give what the segmenter reads: the reason as the error and a warning;
// never ready, and the worker stays until disabled.
TEST(Segmenter, LoadFailuresAreReportedAndNeverReady)
{
    struct Case {
        char const* name;
        QString runtime;
        QString model;
        QString error; // empty: the runtime's own message
    };
    std::vector<Case> const cases {
        {"without OrtGetApiBase", korveltest::qTreePath(KORVEL_RUNTIME_WITHOUT_BASE), testModel("segmentation"),
         QStringLiteral("OrtGetApiBase not found")},
        {"too old", korveltest::qTreePath(KORVEL_RUNTIME_TOO_OLD), testModel("segmentation"),
         QStringLiteral("libonnxruntime.so.1 too old (need API 30)")},
        {"corrupt model", DasminSegmenter::runtimePath(), testModel("corrupt"), QString()},
        {"an output of 128 x 128", DasminSegmenter::runtimePath(), testModel("segmentation_128"),
         QStringLiteral("segmentation_128.onnx does not fit: output \"alphas\" holds 16384 values ([1, 1, 128, 128]), "
                        "not 65536")},
        {"an output of integers", DasminSegmenter::runtimePath(), testModel("segmentation_int64"),
         QStringLiteral("segmentation_int64.onnx does not fit: output \"alphas\" is int64, not float32")},
        {"a face detector in its place", DasminSegmenter::runtimePath(), testModel("blazeface"),
         QStringLiteral("blazeface.onnx does not fit: input \"pixel_values\" missing")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log({.passWarnings = false, .withCategory = true});
        SegmenterRig rig(c.runtime, c.model, 0.0);
        QSignalSpy readyChanged(&rig.segmenter, &DasminSegmenter::readyChanged);
        rig.segmenter.setEnabled(true);
        ASSERT_TRUE(waitFor([&] { return !rig.segmenter.error().isEmpty(); }, 20000));
        if (!c.error.isEmpty()) {
            EXPECT_EQ(rig.segmenter.error(), c.error);
        } else {
            EXPECT_NE(rig.segmenter.error(), kUnavailable);
            EXPECT_FALSE(rig.segmenter.error().contains(QStringLiteral("too old")));
        }
        EXPECT_TRUE(log.contains(QStringLiteral("dasmin.segmenter: ") + rig.segmenter.error()))
            << log.lines().join('\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("dasmin.segmenter: ONNX Runtime loaded, model ready")));
        rig.segmenter.feed(uniformFrame(32, 32, QColor(200, 0, 0)));
        // Once its thread has ended the worker has nothing more to report;
        // what it reported before is handed on.
        ASSERT_TRUE(waitFor([&] { return DasminSegmenterInspector(rig.segmenter).workerEnded(); }, 20000));
        spin(0);
        EXPECT_FALSE(rig.segmenter.ready());
        EXPECT_EQ(readyChanged.count(), 0);
        EXPECT_TRUE(rig.masks.masks.isEmpty());
        EXPECT_TRUE(DasminSegmenterInspector(rig.segmenter).hasWorker());
        QString const reported = rig.segmenter.error();
        rig.segmenter.setEnabled(false);
        EXPECT_FALSE(DasminSegmenterInspector(rig.segmenter).hasWorker());
        EXPECT_EQ(rig.segmenter.error(), reported); // kept after disabling
    }
}

TEST(Segmenter, ReadyIsLoggedAndClearsAnEarlierError)
{
    QTemporaryDir dir;
    LogCapture log({.passWarnings = false, .withCategory = true});
    SegmenterRig rig(DasminSegmenter::runtimePath(), dir.filePath(QStringLiteral("none.onnx")), 0.0);
    rig.segmenter.setEnabled(true);
    EXPECT_EQ(rig.segmenter.error(), kUnavailable);
    rig.segmenter.setEnabled(false);
    DasminSegmenterInspector(rig.segmenter).setModelPath(testModel("segmentation"));
    ASSERT_TRUE(rig.enableAndWait());
    EXPECT_TRUE(rig.segmenter.error().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("dasmin.segmenter: ONNX Runtime loaded, model ready")));
}

// The cover maker's person cut-out: its own segmenter, parented to it, one
// picture fed once ready, one mask that covers the picture.
TEST(Segmenter, CoverMakersUseGivesOneMaskForThePicture)
{
    QObject cutout;
    auto* segmenter = new DasminSegmenter(&cutout);
    DasminSegmenterInspector(*segmenter).setModelPath(testModel("segmentation"));
    ASSERT_TRUE(segmenter->available());
    MaskCatcher masks;
    segmenter->setMaskSink(&masks.sink);
    segmenter->setSmoothing(0);
    bool fed = false;
    QString failure;
    QObject::connect(segmenter, &DasminSegmenter::errorChanged, &cutout,
                     [&] { failure = segmenter->error(); });
    // A 32-bit ARGB picture at most 1080 high: the person (red 230) on the
    // left half, the background (red 80) on the right.
    QImage picture(1440, 1080, QImage::Format_ARGB32);
    picture.fill(QColor(80, 40, 40));
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width() / 2; ++x)
            line[x] = qRgb(230, 40, 40);
    }
    QObject::connect(segmenter, &DasminSegmenter::readyChanged, &cutout, [&] {
        if (!segmenter->ready() || fed)
            return;
        fed = true;
        QVideoFrame frame(QVideoFrameFormat(picture.size(), QVideoFrameFormat::Format_BGRA8888));
        ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), picture.constScanLine(y), picture.width() * 4);
        frame.unmap();
        segmenter->feed(frame);
    });
    segmenter->setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return !masks.masks.isEmpty() || !failure.isEmpty(); }, 20000));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    spin(200);
    ASSERT_EQ(masks.masks.size(), 1);
    QVideoFrame const mask = masks.masks.first();
    EXPECT_EQ(mask.width(), 256);
    EXPECT_EQ(mask.height(), 256);
    EXPECT_EQ(mask.pixelFormat(), QVideoFrameFormat::Format_RGBA8888);
    QImage const image = mask.toImage();
    ASSERT_FALSE(image.isNull());
    QImage const scaled = image.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(qRed(scaled.pixel(10, 10)), 255);
    EXPECT_EQ(qRed(scaled.pixel(10, 1070)), 255);
    EXPECT_EQ(qRed(scaled.pixel(1430, 10)), 0);
    EXPECT_EQ(qRed(scaled.pixel(1430, 1070)), 0);
    QString where;
    EXPECT_TRUE(maskAreaIs(mask, 0, 256, 0, 127, 255, &where)) << where.toStdString();
    EXPECT_TRUE(maskAreaIs(mask, 0, 256, 129, 256, 0, &where)) << where.toStdString();
    // Destroyed with its parent, worker and all.
}
