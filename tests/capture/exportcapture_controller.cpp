// The capture-to-file path and the capture crop inside the controller: how
// the controller builds and exposes them, and how it wires them to itself
// and to each other.
#include "app/appcontroller.h"
#include "capture/capturecrop.h"
#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"

#include "export_test_util.h"

#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

using exporttest::FakeControl;
using exporttest::Log;
using exporttest::waitFor;

struct ControllerRig {
    QTemporaryDir dir;
    std::shared_ptr<FakeControl> dup = std::make_shared<FakeControl>();
    std::shared_ptr<FakeControl> wgc = std::make_shared<FakeControl>();
    std::unique_ptr<korvel::BackendRegistry> registry = exporttest::fakeRegistry(dup, wgc);
    exporttest::FakeWindowSystem* ws = nullptr;
    std::unique_ptr<AppController> app;

    ControllerRig()
    {
        {
            QSettings s;
            s.clear();
            s.setValue(QStringLiteral("capture/folder"), dir.path());
        }
        auto windowSystem = std::make_unique<exporttest::FakeWindowSystem>();
        ws = windowSystem.get();
        korvel::CaptureTarget game;
        game.id = "1a2b";
        game.title = "Hollow Peak";
        game.exe = "peak.exe";
        game.pid = 4242;
        game.game = true;
        ws->windows.push_back(game);
        ws->watched->state.client = korvel::ScreenRect {100, 50, 1280, 720};
        app = std::make_unique<AppController>(std::move(windowSystem));
        app->initCapture(registry.get());
        Log::clear();
    }
    ~ControllerRig()
    {
        app.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    bool attach()
    {
        app->refreshWindows();
        return app->attach(QStringLiteral("1a2b"));
    }
    ExportCapture* capture() const { return app->exportCapture(); }
    CaptureCrop* crop() const { return app->captureCrop(); }
};

TEST(ExportController, BuildsAndExposesBoth)
{
    ControllerRig rig;
    ASSERT_NE(rig.capture(), nullptr);
    ASSERT_NE(rig.crop(), nullptr);
    EXPECT_EQ(rig.app->property("capture").value<QObject*>(), rig.capture());
    EXPECT_EQ(rig.app->property("crop").value<QObject*>(), rig.crop());
    EXPECT_EQ(rig.capture()->parent(), nullptr);
    EXPECT_EQ(rig.crop()->parent(), nullptr);
    // The capture owns the main recorder.
    EXPECT_EQ(DasminRecorder::instance(), rig.capture()->recorder());
    EXPECT_EQ(rig.app->metaObject()->property(rig.app->metaObject()->indexOfProperty("capture")).isConstant(), true);
}

TEST(ExportController, AttachedGameReachesTheCapture)
{
    ControllerRig rig;
    QString error;
    EXPECT_FALSE(rig.capture()->ensureCapture(&error, false, false));
    EXPECT_EQ(error, QStringLiteral("Attach to a game first."));
    ASSERT_TRUE(rig.attach());
    rig.capture()->refreshPlan();
    EXPECT_EQ(rig.capture()->plannedSize(), QSize(1280, 720));
    ASSERT_TRUE(rig.capture()->ensureCapture(&error, false, false)) << error.toStdString();
    EXPECT_EQ(rig.dup->targets.back(), "1a2b");
    // A minimised game is no game for the capture.
    korvel::WindowState minimised = rig.ws->watched->state;
    minimised.minimized = true;
    rig.ws->report(minimised);
    rig.capture()->releaseCaptureIfIdle();
    EXPECT_FALSE(rig.capture()->ensureCapture(&error, false, false));
}

TEST(ExportController, CropRequestReachesTheCapture)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.attach());
    // The crop learns the game's size from the watch.
    rig.ws->report(rig.ws->watched->state);
    EXPECT_EQ(rig.crop()->gameSize(), QSize(1280, 720));

    rig.crop()->setEnabled(true);
    QRectF const applied = rig.capture()->crop();
    EXPECT_DOUBLE_EQ(applied.x(), 0.125);
    EXPECT_DOUBLE_EQ(applied.width(), 0.75);
    rig.capture()->refreshPlan();
    EXPECT_EQ(rig.capture()->plannedSize(), QSize(960, 540));

    // A value written by someone else (a game preset) is reloaded and
    // applied.
    rig.app->setOverlayValue(QStringLiteral("crop_rect"), QStringLiteral("0.00000,0.00000,0.50000,0.50000"));
    EXPECT_DOUBLE_EQ(rig.capture()->crop().width(), 0.5);
    EXPECT_EQ(QSettings().value("overlay/crop_rect").toString(), QStringLiteral("0.00000,0.00000,0.50000,0.50000"));
    rig.app->setOverlayValue(QStringLiteral("crop_on"), false);
    EXPECT_DOUBLE_EQ(rig.capture()->crop().width(), 1.0);
}

TEST(ExportController, StoredCropIsAppliedAtStart)
{
    {
        QSettings s;
        s.clear();
        s.setValue(QStringLiteral("overlay/crop_on"), true);
        s.setValue(QStringLiteral("overlay/crop_rect"), QStringLiteral("0.25,0.25,0.5,0.5"));
    }
    auto registry = exporttest::fakeRegistry(std::make_shared<FakeControl>(), nullptr);
    AppController app(std::make_unique<exporttest::FakeWindowSystem>());
    app.initCapture(registry.get());
    QRectF const r = app.exportCapture()->crop();
    EXPECT_DOUBLE_EQ(r.x(), 0.25);
    EXPECT_DOUBLE_EQ(r.width(), 0.5);
}

TEST(ExportController, TheTwoEditorsExcludeEachOther)
{
    ControllerRig rig;
    // No game: the crop editor stays closed.
    rig.crop()->setEditing(true);
    EXPECT_FALSE(rig.crop()->editing());

    ASSERT_TRUE(rig.attach());
    rig.app->setEditingOverlay(true);
    ASSERT_TRUE(rig.app->editingOverlay());
    QSignalSpy overlayEditing(rig.app.get(), &AppController::editingOverlayChanged);
    rig.crop()->setEditing(true);
    EXPECT_TRUE(rig.crop()->editing());
    EXPECT_FALSE(rig.app->editingOverlay());
    EXPECT_EQ(overlayEditing.count(), 1);

    // Opening the layout editor closes the crop editor.
    rig.app->setEditingOverlay(true);
    EXPECT_FALSE(rig.crop()->editing());
    rig.app->setEditingOverlay(false);

    // Detaching closes it too.
    rig.crop()->setEditing(true);
    ASSERT_TRUE(rig.crop()->editing());
    rig.app->detach();
    EXPECT_FALSE(rig.crop()->editing());
}

TEST(ExportController, CaptureWindowIsRegistered)
{
    qputenv("KORVEL_CAPTURE_WINDOW", "1");
    ControllerRig rig;
    QQuickWindow window;
    QObject notAWindow;
    rig.app->registerExport(&notAWindow); // ignored
    ASSERT_TRUE(rig.attach());
    QString error;
    EXPECT_FALSE(rig.capture()->ensureCapture(&error, true, false));
    EXPECT_EQ(error, QStringLiteral("Capture isn't ready yet."));
    rig.app->registerExport(&window);
    EXPECT_TRUE(rig.capture()->ensureCapture(&error, true, false)) << error.toStdString();
    EXPECT_EQ(rig.wgc->running.load(), 1);
    qunsetenv("KORVEL_CAPTURE_WINDOW");
}

TEST(ExportController, TrayMessagesOfTheCapture)
{
    ControllerRig rig;
    rig.app->setupTray(QIcon());
    ExportCapture* c = rig.capture();
    struct Case {
        std::function<void()> emitIt;
        char const* logged;
    };
    Case const cases[] = {
        {[c] { emit c->markerAdded(125); }, "tray: message \"at 2:05\""},
        {[c] { emit c->markerAdded(59); }, "tray: message \"at 0:59\""},
        {[c] { emit c->markerAdded(600); }, "tray: message \"at 10:00\""},
        {[c] { emit c->recordingSaved(QStringLiteral("/v/KORVEL 2025-03-14 21-07-05.mp4")); },
         "tray: message \"KORVEL 2025-03-14 21-07-05.mp4\""},
        {[c] { emit c->screenshotSaved(QStringLiteral("/v/KORVEL Shot x.png")); }, "tray: message \"KORVEL Shot x.png\""},
        {[c] { emit c->failed(QStringLiteral("Attach to a game first.")); },
         "tray: message \"Attach to a game first.\""},
        {[c] { emit c->notice(QStringLiteral("Screen capture was interrupted (display mode changed?).")); },
         "tray: message \"Screen capture was interrupted (display mode changed?).\""},
    };
    for (Case const& k : cases) {
        Log::clear();
        k.emitIt();
        EXPECT_EQ(Log::count(QString::fromUtf8(k.logged)), 1) << k.logged << "\n"
                                                               << Log::all().join('\n').toStdString();
    }
}

TEST(ExportController, ShutdownStopsARunningRecording)
{
    ControllerRig rig;
    ASSERT_TRUE(rig.attach());
    rig.capture()->setFps(30);
    rig.capture()->toggleRecording();
    ASSERT_TRUE(rig.capture()->recorder()->isRecording());
    ASSERT_TRUE(waitFor([&] { return rig.dup->frames.load() > 10; }, 10000));
    rig.app.reset(); // the capture stops before anything it uses goes
    EXPECT_EQ(rig.dup->running.load(), 0);
}

} // namespace
