// The rig of the capture-to-file and 9:16 capture tests: capture to file
// (ExportCapture) on test doubles of the platform layer (the capture
// sources, the window system, the attached game), the 9:16 capture
// (VerticalCapture) beside it on request, and fresh settings whose capture
// folder is a temporary one.
#pragma once

#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"

#include "export_test_util.h"

#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <memory>

namespace exporttest {

struct RigOptions {
    bool dxgidup = true;       // the desktop-duplication source is registered
    bool wgc = true;           // the window-capture source is registered
    bool window = true;        // a capture window is set: on the 9:16 capture when there is one
    bool windowSystem = true;  // capture to file is given the window system
    bool vertical = false;     // the 9:16 capture is made
    std::function<void(QSettings&)> settings; // writes the settings read at start
};

RigOptions withSettings(std::function<void(QSettings&)> settings);
// The default options without the parts named ("dxgidup", "wgc", "window",
// "windowSystem").
RigOptions without(std::initializer_list<char const*> parts);

struct Rig {
    QTemporaryDir dir;
    std::shared_ptr<FakeControl> dup = std::make_shared<FakeControl>();
    std::shared_ptr<FakeControl> wgc = std::make_shared<FakeControl>();
    std::unique_ptr<korvel::BackendRegistry> registry;
    FakeWindowSystem ws;
    FakeGame game;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<ExportCapture> capture;
    std::unique_ptr<VerticalCapture> vertical;

    explicit Rig(RigOptions const& o = {});
    ~Rig();
    Rig(Rig const&) = delete;
    Rig& operator=(Rig const&) = delete;

    // Capture sources running now.
    int running() const { return dup->running.load() + wgc->running.load(); }
    // The window id the source was last started on (empty when never).
    QString lastTarget(FakeControl& c);
};

} // namespace exporttest
