// A controller with a working capture-to-file path for the controller tests:
// the window system double of call_window_system.h, a game attached at
// 640x360 and fake capture sources that deliver pictures, so recordings,
// screenshots, markers and replays really happen.
#pragma once

#include "app/appcontroller.h"
#include "capture/exportcapture.h"

#include "call_window_system.h"
#include "export_test_util.h"
#include "support.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <functional>
#include <memory>

struct CaptureRig {
    QTemporaryDir folder;
    std::shared_ptr<exporttest::FakeControl> screen = std::make_shared<exporttest::FakeControl>();
    std::unique_ptr<korvel::BackendRegistry> registry = exporttest::fakeRegistry(screen, nullptr);
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::unique_ptr<AppController> controller;

    // `moreSettings` writes the test's own settings before the controller
    // is made; `moreBackends` adds the test's own backends to the registry.
    explicit CaptureRig(std::function<void()> const& moreSettings = {},
                        std::function<void(korvel::BackendRegistry&)> const& moreBackends = {})
    {
        if (moreBackends)
            moreBackends(*registry);
        clearSettings();
        {
            QSettings s;
            s.setValue(QStringLiteral("capture/folder"), folder.path());
            // No sound server in these tests.
            s.setValue(QStringLiteral("capture/game_audio"), false);
            s.setValue(QStringLiteral("capture/mic_audio"), false);
        }
        if (moreSettings)
            moreSettings();
        log->windows = {korvel::CaptureTarget{0, "1a", "Hollow Peak", "peak.exe", "/games/peak.exe", 42, 0, true, ""},
                        korvel::CaptureTarget{0, "2b", "Kart Rally", "kart.exe", "/games/kart.exe", 43, 0, true, ""}};
        log->state.client = korvel::ScreenRect{0, 0, 640, 360};
        log->state.foreground = true;
        controller = std::make_unique<AppController>(std::make_unique<CallWindowSystem>(log));
        controller->initCapture(registry.get());
    }
    ~CaptureRig()
    {
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
        clearSettings();
    }
    CaptureRig(CaptureRig const&) = delete;
    CaptureRig& operator=(CaptureRig const&) = delete;

    ExportCapture* capture() const { return controller->exportCapture(); }
    bool attach(QString const& id = QStringLiteral("1a"))
    {
        controller->refreshWindows();
        return controller->attach(id);
    }
    // Waits until the fake screen source has delivered `count` frames more.
    bool framesArrive(int count = 10)
    {
        int const from = screen->frames.load();
        return exporttest::waitFor([&] { return screen->frames.load() >= from + count; }, 10000);
    }
};
