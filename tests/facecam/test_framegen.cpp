// The frame generator: switching on and off with what it needs (model files,
// a Vulkan device, a model that loads), requests served, replaced and
// refused, the pictures it makes, its statistics, and results that outlive
// their run. On this build's backend (the Vulkan loader with Mesa's software
// device) and on a test backend whose runner the test holds back.
#include "framegen_test_support.h"

#include "facecam/framegen_inspector.h"

#include "log_capture.h"
#include "qt_print.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

using framegentest::ModelFolder;
using framegentest::RunnerLog;
using framegentest::TestBackend;
using framegentest::otherFrame;
using framegentest::rgbxFrame;
using framegentest::sample;
using framegentest::yuvFrame;
using korvel::test::LogCapture;
using korvel::test::waitFor;

namespace {

// A frame generator over a model folder of its own, collecting its results.
struct Gen {
    ModelFolder models;
    FrameGen gen;
    FrameGenInspector look {gen};
    std::vector<std::pair<quint64, QVideoFrame>> ready;
    // What takeStats reported, summed.
    quint64 generated = 0;
    quint64 dropped = 0;

    explicit Gen(QByteArray const& param = QByteArrayLiteral("7767517\n3 3\n"), bool bin = true)
        : models(param, bin)
    {
        look.setModelFolder(models.path());
        QObject::connect(&gen, &FrameGen::ready, [this](qulonglong token, QVideoFrame const& frame) {
            ready.emplace_back(token, frame);
        });
    }
    void collect()
    {
        quint64 g = 0;
        quint64 d = 0;
        double ms = 0;
        gen.takeStats(&g, &d, &ms);
        generated += g;
        dropped += d;
    }
    std::vector<quint64> tokens() const
    {
        std::vector<quint64> out;
        for (auto const& r : ready)
            out.push_back(r.first);
        return out;
    }
    // Requests one picture and waits until it is delivered (the frame) or
    // dropped (nullopt).
    std::optional<QVideoFrame> serve(quint64 token, QVideoFrame const& a, QVideoFrame const& b)
    {
        std::size_t const before = ready.size();
        quint64 const droppedBefore = dropped;
        gen.request(token, a, b);
        bool const done = waitFor(
            [&] {
                collect();
                return ready.size() > before || dropped > droppedBefore;
            },
            10000);
        if (!done || ready.size() == before)
            return std::nullopt;
        EXPECT_EQ(ready.back().first, token);
        return ready.back().second;
    }
};

// The same with the test backend.
struct TestGen : Gen {
    std::shared_ptr<RunnerLog> log = std::make_shared<RunnerLog>();
    TestGen() { look.setBackend(std::make_unique<TestBackend>(log)); }

    // Requests a 32 x 32 picture of the token's value and keeps the worker
    // inside the runner with it.
    bool holdWorkerWith(quint64 token)
    {
        log->closeGate();
        int const entered = log->count(&RunnerLog::entered);
        request(token);
        return log->waitEntered(entered + 1);
    }
    void request(quint64 token)
    {
        int const v = int(token % 256);
        gen.request(token, rgbxFrame(32, 32, v, v, v), rgbxFrame(32, 32, v, v, v));
    }
    // A thread that lets the held worker go once a stop is under way.
    std::thread releaseOnStop()
    {
        return std::thread([look = look, log = log] {
            while (!look.stopRequested())
                std::this_thread::yield();
            log->openGate();
        });
    }
};

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Sets or removes an environment variable for the scope.
class EnvScope {
public:
    explicit EnvScope(char const* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~EnvScope()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    void set(QByteArray const& value) { qputenv(name_, value); }
    void unset() { qunsetenv(name_); }

private:
    char const* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

// ---------------------------------------------------------------------------
// Switching on and off

TEST(FrameGenStart, LooksForTheModelBesideTheProgram)
{
    EXPECT_EQ(modelDir(), QCoreApplication::applicationDirPath() + QStringLiteral("/models/rife-v4.6"));
    EXPECT_TRUE(FrameGen::compiled());
    ASSERT_FALSE(QFileInfo::exists(modelDir())) << "the test program's folder holds no model";
    FrameGen gen;
    EXPECT_FALSE(gen.available());
    LogCapture log;
    EXPECT_FALSE(gen.start());
    EXPECT_EQ(log.lines(), QStringList {"framegen: not available (model files missing next to the exe)"});
}

TEST(FrameGenStart, AvailableWithBothModelFiles)
{
    struct Case {
        char const* what;
        QByteArray param;
        bool bin;
        bool available;
    } const cases[] = {
        {"both", QByteArrayLiteral("7767517\n"), true, true},
        {"both, without the magic", QByteArrayLiteral("nothing"), true, true},
        {"flownet.param only", QByteArrayLiteral("7767517\n"), false, false},
        {"flownet.bin only", QByteArray(), true, false},
        {"neither", QByteArray(), false, false},
    };
    for (auto const& c : cases) {
        Gen g(c.param, c.bin);
        EXPECT_EQ(g.gen.available(), c.available) << c.what;
        EXPECT_FALSE(g.gen.running()) << c.what;
    }
}

TEST(FrameGenStart, OnTheVulkanDeviceOnceAndOffAgain)
{
    Gen g;
    LogCapture log;
    ASSERT_TRUE(g.gen.start());
    EXPECT_TRUE(g.gen.running());
    EXPECT_TRUE(g.look.workerThread());
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("framegen: on (blend stand-in \u00b7 llvmpipe (")))
        << log.lines().first().toStdString();
    EXPECT_TRUE(log.lines().first().endsWith(QLatin1Char(')')));

    int const threads = threadCount();
    EXPECT_TRUE(g.gen.start());
    EXPECT_TRUE(g.gen.running());
    EXPECT_EQ(threadCount(), threads) << "one worker thread";
    EXPECT_EQ(log.lines().size(), 1) << "the second start does nothing";

    g.gen.stop();
    EXPECT_FALSE(g.gen.running());
    EXPECT_FALSE(g.look.workerThread());
    EXPECT_EQ(log.lines().mid(1), QStringList {"framegen: off"});
    EXPECT_EQ(threadCount(), threads - 1);

    log.clear();
    g.gen.stop();
    EXPECT_TRUE(log.lines().isEmpty()) << "stop while off";

    // On again, with a fresh GPU instance.
    EXPECT_TRUE(g.gen.start());
    EXPECT_EQ(log.countWith(QStringLiteral("framegen: on (blend stand-in")), 1);
}

TEST(FrameGenStart, StopWhileOffDoesNothing)
{
    Gen g;
    LogCapture log;
    g.gen.stop();
    EXPECT_FALSE(g.gen.running());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(FrameGenStart, RefusesWithoutItsModel)
{
    struct Case {
        char const* what;
        QByteArray param;
        bool bin;
        QString line; // %1: the model folder
    } const cases[] = {
        {"flownet.param without flownet.bin", QByteArrayLiteral("7767517\n"), false,
         QStringLiteral("framegen: not available (model files missing next to the exe)")},
        {"flownet.param without the magic", QByteArrayLiteral("7767518\n"), true,
         QStringLiteral("framegen: model load failed (%1)")},
    };
    for (auto const& c : cases) {
        Gen g(c.param, c.bin);
        LogCapture log;
        EXPECT_FALSE(g.gen.start()) << c.what;
        EXPECT_FALSE(g.gen.running()) << c.what;
        EXPECT_FALSE(g.look.workerThread()) << c.what;
        EXPECT_EQ(log.lines(), QStringList {QString(c.line).replace(QStringLiteral("%1"), g.models.path())}) << c.what;

        g.gen.request(1, rgbxFrame(64, 64, 1, 2, 3), rgbxFrame(64, 64, 1, 2, 3));
        korvel::test::spin(50);
        g.collect();
        EXPECT_TRUE(g.ready.empty()) << c.what;
        EXPECT_EQ(g.dropped, 0u) << c.what;
    }
}

TEST(FrameGenStart, NoVulkanDriverMeansNoGpu)
{
    Gen g;
    {
        // The loader finds no driver: the instance cannot be created.
        EnvScope icd("VK_ICD_FILENAMES");
        EnvScope drivers("VK_DRIVER_FILES");
        icd.set(QFile::encodeName(g.models.path() + QStringLiteral("/missing_icd.json")));
        drivers.unset();
        LogCapture log;
        EXPECT_FALSE(g.gen.start());
        EXPECT_FALSE(g.gen.running());
        EXPECT_FALSE(g.look.workerThread());
        EXPECT_EQ(log.lines(), QStringList {"framegen: no Vulkan GPU"});
    }
    // With the driver back the same generator starts.
    LogCapture log;
    EXPECT_TRUE(g.gen.start());
    EXPECT_EQ(log.countWith(QStringLiteral("framegen: on (blend stand-in \u00b7 llvmpipe")), 1);
}

TEST(FrameGenStart, DestroyedWhileOnStopsFirst)
{
    std::thread opener;
    {
        LogCapture lines;
        auto g = std::make_unique<TestGen>();
        std::shared_ptr<RunnerLog> const log = g->log;
        ASSERT_TRUE(g->gen.start());
        // A picture is being made when the generator goes: the worker is
        // let finish only once the stop is under way.
        ASSERT_TRUE(g->holdWorkerWith(7));
        opener = g->releaseOnStop();
        g.reset();
        EXPECT_EQ(log->count(&RunnerLog::finished), 1) << "the worker ended before the destructor returned";
        EXPECT_EQ(log->count(&RunnerLog::runnersDestroyed), 1);
        EXPECT_EQ(log->count(&RunnerLog::instancesDestroyed), 1);
        EXPECT_EQ(lines.linesWith(QStringLiteral("framegen: ")),
                  (QStringList {QStringLiteral("framegen: on (test runner \u00b7 test GPU)"),
                                QStringLiteral("framegen: off")}));
    }
    opener.join();
    QCoreApplication::processEvents();
}

TEST(FrameGenStart, GpuInstanceAndRunnerLiveWhileOn)
{
    struct Case {
        char const* what;
        int gpus;
        int loadResult;
        bool starts;
        int runnersMade;
        char const* line;
    } const cases[] = {
        {"a device and a model", 1, 0, true, 1, "framegen: on (test runner \u00b7 test GPU)"},
        {"no device", 0, 0, false, 0, "framegen: no Vulkan GPU"},
        {"a model that does not load", 1, -1, false, 1, "framegen: model load failed (%1)"},
    };
    for (auto const& c : cases) {
        TestGen g;
        g.log->gpus = c.gpus;
        g.log->loadResult = c.loadResult;
        LogCapture log;
        EXPECT_EQ(g.gen.start(), c.starts) << c.what;
        EXPECT_EQ(g.gen.start(), c.starts) << c.what << ", again";
        int const starts = c.starts ? 1 : 2;
        EXPECT_EQ(g.log->count(&RunnerLog::instancesCreated), starts) << c.what;
        EXPECT_EQ(g.log->count(&RunnerLog::runnersMade), c.runnersMade * starts) << c.what;
        QString const line = QString::fromUtf8(c.line).replace(QStringLiteral("%1"), g.models.path());
        EXPECT_EQ(log.count(line), starts) << c.what;
        if (!c.starts) {
            // A failed start leaves nothing behind.
            EXPECT_EQ(g.log->count(&RunnerLog::instancesDestroyed), 2) << c.what;
            EXPECT_EQ(g.log->count(&RunnerLog::runnersDestroyed), c.runnersMade * 2) << c.what;
            continue;
        }
        EXPECT_EQ(g.log->count(&RunnerLog::instancesDestroyed), 0) << c.what;
        g.gen.stop();
        EXPECT_EQ(g.log->count(&RunnerLog::instancesDestroyed), 1) << c.what;
        EXPECT_EQ(g.log->count(&RunnerLog::runnersDestroyed), 1) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Requests and pictures

TEST(FrameGenRequests, IgnoredWhileOff)
{
    Gen g;
    g.gen.request(1, rgbxFrame(64, 64, 10, 10, 10), rgbxFrame(64, 64, 20, 20, 20));
    ASSERT_TRUE(g.gen.start());
    g.gen.stop();
    g.gen.request(2, rgbxFrame(64, 64, 10, 10, 10), rgbxFrame(64, 64, 20, 20, 20));
    korvel::test::spin(50);
    quint64 generated = 9;
    quint64 dropped = 9;
    double ms = 9;
    g.gen.takeStats(&generated, &dropped, &ms);
    EXPECT_EQ(generated, 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(ms, 0.0);
    EXPECT_TRUE(g.ready.empty());
}

TEST(FrameGenRequests, SizesAndPixelFormats)
{
    using PF = QVideoFrameFormat;
    struct Case {
        char const* what;
        QVideoFrame a, b;
        bool served;
        QSize size;
        PF::PixelFormat format;
    } const cases[] = {
        {"RGBX 1281 x 721", rgbxFrame(1281, 721, 9, 9, 9), rgbxFrame(1281, 721, 9, 9, 9), true, {1280, 720},
         PF::Format_RGBX8888},
        {"RGBX 33 x 33", rgbxFrame(33, 33, 9, 9, 9), rgbxFrame(33, 33, 9, 9, 9), true, {32, 32}, PF::Format_RGBX8888},
        {"RGBX 31 x 31", rgbxFrame(31, 31, 9, 9, 9), rgbxFrame(31, 31, 9, 9, 9), false, {}, PF::Format_Invalid},
        {"RGBX 64 x 31", rgbxFrame(64, 31, 9, 9, 9), rgbxFrame(64, 31, 9, 9, 9), false, {}, PF::Format_Invalid},
        {"YUV 1281 x 721", yuvFrame(1281, 721, 90, 128, 128), yuvFrame(1281, 721, 90, 128, 128), true, {1280, 720},
         PF::Format_YUV420P},
        {"YUV 33 x 33", yuvFrame(33, 33, 90, 128, 128), yuvFrame(33, 33, 90, 128, 128), true, {32, 32},
         PF::Format_YUV420P},
        {"A RGBX, B YUV", rgbxFrame(64, 48, 9, 9, 9), yuvFrame(64, 48, 90, 128, 128), true, {64, 48},
         PF::Format_YUV420P},
        {"A YUV, B RGBX", yuvFrame(64, 48, 90, 128, 128), rgbxFrame(64, 48, 9, 9, 9), true, {64, 48},
         PF::Format_RGBX8888},
        {"A NV12", otherFrame(PF::Format_NV12, 64, 48), yuvFrame(64, 48, 90, 128, 128), false, {}, PF::Format_Invalid},
        {"B NV12", yuvFrame(64, 48, 90, 128, 128), otherFrame(PF::Format_NV12, 64, 48), false, {}, PF::Format_Invalid},
        {"A BGRA", otherFrame(PF::Format_BGRA8888, 64, 48), rgbxFrame(64, 48, 9, 9, 9), false, {}, PF::Format_Invalid},
        {"B BGRA", rgbxFrame(64, 48, 9, 9, 9), otherFrame(PF::Format_BGRA8888, 64, 48), false, {}, PF::Format_Invalid},
        {"sizes differ", rgbxFrame(64, 48, 9, 9, 9), rgbxFrame(64, 64, 9, 9, 9), false, {}, PF::Format_Invalid},
        {"sizes differ before rounding only", rgbxFrame(65, 49, 9, 9, 9), rgbxFrame(64, 48, 9, 9, 9), true, {64, 48},
         PF::Format_RGBX8888},
        {"an empty frame", QVideoFrame(), rgbxFrame(64, 48, 9, 9, 9), false, {}, PF::Format_Invalid},
    };
    Gen g;
    ASSERT_TRUE(g.gen.start());
    quint64 token = 100;
    for (auto const& c : cases) {
        ASSERT_TRUE(c.a.isValid() || QByteArray(c.what) == "an empty frame") << c.what;
        quint64 const droppedBefore = g.dropped;
        std::optional<QVideoFrame> const out = g.serve(++token, c.a, c.b);
        EXPECT_EQ(out.has_value(), c.served) << c.what;
        EXPECT_EQ(g.dropped - droppedBefore, c.served ? 0u : 1u) << c.what;
        if (!out)
            continue;
        EXPECT_EQ(out->size(), c.size) << c.what;
        EXPECT_EQ(out->pixelFormat(), c.format) << c.what;
        EXPECT_EQ(out->startTime(), -1) << c.what;
    }
}

TEST(FrameGenRequests, TheResultTakesTheLaterFramesColourSpaceAndRange)
{
    using PF = QVideoFrameFormat;
    struct Case {
        PF::ColorSpace space;
        PF::ColorRange range;
    } const cases[] = {
        {PF::ColorSpace_BT601, PF::ColorRange_Video},
        {PF::ColorSpace_BT709, PF::ColorRange_Full},
        {PF::ColorSpace_BT2020, PF::ColorRange_Video},
        {PF::ColorSpace_Undefined, PF::ColorRange_Unknown},
    };
    Gen g;
    ASSERT_TRUE(g.gen.start());
    quint64 token = 0;
    for (auto const& c : cases) {
        for (bool const rgbxA : {true, false}) {
            QVideoFrame const a = rgbxA ? rgbxFrame(64, 48, 9, 9, 9)
                                        : yuvFrame(64, 48, 90, 128, 128, PF::ColorSpace_BT601, PF::ColorRange_Video);
            QVideoFrame const b = yuvFrame(64, 48, 90, 128, 128, c.space, c.range);
            std::optional<QVideoFrame> const out = g.serve(++token, a, b);
            ASSERT_TRUE(out.has_value()) << c.space << " " << c.range;
            EXPECT_EQ(out->pixelFormat(), PF::Format_YUV420P);
            EXPECT_EQ(out->surfaceFormat().colorSpace(), c.space);
            EXPECT_EQ(out->surfaceFormat().colorRange(), c.range);
        }
    }
}

TEST(FrameGenRequests, RgbxPicturesAreAveraged)
{
    Gen g;
    ASSERT_TRUE(g.gen.start());
    // R: 10 and 21; G: 0 and 255; B: 255 and 0; the X bytes are ignored.
    std::optional<QVideoFrame> const out =
        g.serve(1, rgbxFrame(66, 40, 10, 0, 255, 0), rgbxFrame(66, 40, 21, 255, 0, 7));
    ASSERT_TRUE(out.has_value());
    for (auto [x, y] :
         {std::pair {0, 0}, std::pair {65, 0}, std::pair {0, 39}, std::pair {65, 39}, std::pair {33, 17}}) {
        EXPECT_EQ(sample(*out, 0, x, y, 0), 16) << x << "," << y;
        EXPECT_EQ(sample(*out, 0, x, y, 1), 128) << x << "," << y;
        EXPECT_EQ(sample(*out, 0, x, y, 2), 128) << x << "," << y;
        EXPECT_EQ(sample(*out, 0, x, y, 3), 255) << x << "," << y;
    }
}

TEST(FrameGenRequests, YuvPicturesAreAveragedThroughRgb)
{
    using PF = QVideoFrameFormat;
    struct Case {
        char const* what;
        PF::ColorSpace space;
        PF::ColorRange range;
        int a[3], b[3];
    } const cases[] = {
        {"BT.601 video range", PF::ColorSpace_BT601, PF::ColorRange_Video, {120, 110, 140}, {160, 140, 120}},
        {"BT.709 video range", PF::ColorSpace_BT709, PF::ColorRange_Video, {120, 110, 140}, {160, 140, 120}},
        {"BT.709 full range", PF::ColorSpace_BT709, PF::ColorRange_Full, {120, 110, 140}, {160, 140, 120}},
        {"undefined", PF::ColorSpace_Undefined, PF::ColorRange_Unknown, {60, 128, 128}, {200, 128, 128}},
        // Full range keeps what lies outside video range: near black and
        // near white stay there.
        {"full range, near black", PF::ColorSpace_BT601, PF::ColorRange_Full, {2, 128, 128}, {6, 128, 128}},
        {"full range, near white", PF::ColorSpace_BT709, PF::ColorRange_Full, {250, 128, 128}, {254, 128, 128}},
    };
    Gen g;
    ASSERT_TRUE(g.gen.start());
    quint64 token = 0;
    for (auto const& c : cases) {
        std::optional<QVideoFrame> const out =
            g.serve(++token, yuvFrame(64, 48, c.a[0], c.a[1], c.a[2], c.space, c.range),
                    yuvFrame(64, 48, c.b[0], c.b[1], c.b[2], c.space, c.range));
        ASSERT_TRUE(out.has_value()) << c.what;
        for (int plane = 0; plane < 3; ++plane) {
            int const expected = (c.a[plane] + c.b[plane]) / 2;
            int const w = plane == 0 ? 64 : 32;
            int const h = plane == 0 ? 48 : 24;
            for (auto [x, y] : {std::pair {0, 0}, std::pair {w - 1, h - 1}, std::pair {w / 2, h / 3}})
                EXPECT_NEAR(sample(*out, plane, x, y), expected, 2) << c.what << ", plane " << plane;
        }
    }
}

TEST(FrameGenRequests, StatisticsAreTakenAndReset)
{
    Gen g;
    ASSERT_TRUE(g.gen.start());
    quint64 generated = 9;
    quint64 dropped = 9;
    double ms = 9;
    g.gen.takeStats(&generated, &dropped, &ms);
    EXPECT_EQ(generated, 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(ms, 0.0) << "nothing generated: 0 ms";

    g.gen.request(1, rgbxFrame(64, 48, 1, 1, 1), rgbxFrame(64, 48, 3, 3, 3));
    ASSERT_TRUE(waitFor([&] { return g.ready.size() == 1; }, 10000));
    // Too small: dropped when served, or replaced by the next one; either
    // way one drop.
    g.gen.request(2, rgbxFrame(30, 30, 1, 1, 1), rgbxFrame(30, 30, 3, 3, 3));
    g.gen.request(3, rgbxFrame(64, 48, 1, 1, 1), rgbxFrame(64, 48, 3, 3, 3));
    ASSERT_TRUE(waitFor([&] { return g.ready.size() == 2; }, 10000));
    EXPECT_EQ(g.tokens(), (std::vector<quint64> {1, 3}));
    g.gen.takeStats(&generated, &dropped, &ms);
    EXPECT_EQ(generated, 2u);
    EXPECT_EQ(dropped, 1u);
    EXPECT_GT(ms, 0.0);
    EXPECT_LT(ms, 10000.0);

    g.gen.takeStats(&generated, &dropped, &ms);
    EXPECT_EQ(generated, 0u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(ms, 0.0) << "taken again at once";
}

// ---------------------------------------------------------------------------
// The request slot and results that outlive their run

TEST(FrameGenQueue, ANewRequestReplacesTheWaitingOne)
{
    TestGen g;
    ASSERT_TRUE(g.gen.start());
    ASSERT_TRUE(g.holdWorkerWith(1)) << "the worker is busy with the first";
    // Two requests before the worker takes the next one.
    g.request(2);
    g.request(3);
    g.log->openGate();
    ASSERT_TRUE(g.log->waitFinished(2));
    ASSERT_TRUE(waitFor([&] { return g.ready.size() == 2; }, 10000));
    g.gen.stop(); // every result is posted by now
    QCoreApplication::processEvents();
    EXPECT_EQ(g.tokens(), (std::vector<quint64> {1, 3}));
    EXPECT_EQ(sample(g.ready.back().second, 0, 0, 0), 3) << "the picture of the second request";
    g.collect();
    EXPECT_EQ(g.generated, 2u);
    EXPECT_EQ(g.dropped, 1u);
}

TEST(FrameGenQueue, StopDiscardsThePendingRequestAndTheResultInFlight)
{
    TestGen g;
    ASSERT_TRUE(g.gen.start());
    ASSERT_TRUE(g.holdWorkerWith(1));
    g.request(2);
    // The first picture is finished while stop() waits for the worker, so
    // its result is posted before stop() returns.
    std::thread opener = g.releaseOnStop();
    g.gen.stop();
    opener.join();
    EXPECT_EQ(g.log->count(&RunnerLog::finished), 1) << "the pending request was not served";
    QCoreApplication::processEvents();
    EXPECT_TRUE(g.ready.empty()) << "nothing is delivered after stop()";
    g.collect();
    EXPECT_EQ(g.generated, 0u);
    EXPECT_EQ(g.dropped, 0u);
}

TEST(FrameGenQueue, AResultOfAnEarlierRunIsNotDelivered)
{
    TestGen g;
    ASSERT_TRUE(g.gen.start());
    g.gen.request(1, rgbxFrame(32, 32, 1, 1, 1), rgbxFrame(32, 32, 1, 1, 1));
    ASSERT_TRUE(g.log->waitFinished(1));
    // The result is posted (stop waits for the worker) but not delivered yet
    // when the next run starts.
    g.gen.stop();
    ASSERT_TRUE(g.gen.start());
    g.gen.request(2, rgbxFrame(32, 32, 2, 2, 2), rgbxFrame(32, 32, 2, 2, 2));
    ASSERT_TRUE(waitFor([&] { return !g.ready.empty(); }, 10000));
    g.gen.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(g.tokens(), (std::vector<quint64> {2}));
    g.collect();
    EXPECT_EQ(g.generated, 1u);
    EXPECT_EQ(g.dropped, 0u);
}

TEST(FrameGenQueue, ARunnerFailureIsADrop)
{
    TestGen g;
    g.log->result = -5;
    ASSERT_TRUE(g.gen.start());
    EXPECT_FALSE(g.serve(1, rgbxFrame(32, 32, 1, 1, 1), rgbxFrame(32, 32, 1, 1, 1)).has_value());
    EXPECT_EQ(g.dropped, 1u);
    // The loop goes on with the next request.
    g.log->result = 0;
    EXPECT_TRUE(g.serve(2, rgbxFrame(32, 32, 1, 1, 1), rgbxFrame(32, 32, 1, 1, 1)).has_value());
    EXPECT_EQ(g.generated, 1u);
}

TEST(FrameGenQueue, RequestsFromOtherThreadsWhileSwitchingOnAndOff)
{
    TestGen g;
    std::atomic<bool> done {false};
    std::atomic<quint64> sent {0};
    QVideoFrame const a = rgbxFrame(32, 32, 1, 1, 1);
    QVideoFrame const b = rgbxFrame(32, 32, 2, 2, 2);
    // The callers pause between requests: a caller that never does lets the
    // thread sanitizer hand its bookkeeping slot over to it from a finished
    // worker, and then a result event of that worker, deleted by this thread
    // after the worker ended, is reported against the caller with no stack
    // to tell it from Qt's own hand-off of posted events.
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&, t] {
            quint64 token = quint64(t) << 32;
            while (!done.load()) {
                g.gen.request(++token, a, b);
                sent.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(g.gen.start());
        // Results are delivered while on (those still queued at the stop are
        // not).
        std::size_t const delivered = g.ready.size();
        ASSERT_TRUE(waitFor([&] { return g.ready.size() >= delivered + 2; }, 10000));
        g.gen.stop();
    }
    done.store(true);
    for (auto& t : callers)
        t.join();
    QCoreApplication::processEvents();
    g.collect();
    EXPECT_GE(g.generated, 10u);
    EXPECT_LE(g.generated + g.dropped, sent.load());
    EXPECT_LE(g.generated, quint64(g.log->count(&RunnerLog::finished)));
    EXPECT_EQ(g.generated, g.ready.size());
}
