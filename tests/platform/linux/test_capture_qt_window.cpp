// A Qt window of ours placed off the screen, as the hidden capture window and
// the 9:16 window are: frameless, a tool window, bypassing the window
// manager. It keeps rendering while the window capture redirects it, and the
// capture sees each of its repaints.
#include <gtest/gtest.h>

#include "platform/backend_registry.h"
#include "platform/platform.h"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>

namespace {

class SceneWindow : public QRasterWindow {
public:
    QColor colour {10, 120, 230};
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), height()), colour);
        ++paints;
    }
};

bool pump_until(std::function<bool()> const& done, int timeout_ms = 10000)
{
    auto const until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
    }
    return done();
}

} // namespace

TEST(CaptureQtWindow, OffScreenSceneWindowIsCapturedAndFollowsRepaints)
{
    if (!std::getenv("DISPLAY"))
        FAIL() << "no X display";
    static int argc = 1;
    static char name[] = "capture_qt_window";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);

    SceneWindow window;
    window.setFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::X11BypassWindowManagerHint);
    window.resize(270, 480);
    window.setPosition(1920 + 64, 0); // beyond the right edge of the screen
    window.create();
    window.show();
    ASSERT_TRUE(pump_until([&] { return window.paints > 0; }));

    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    auto source = registry.make_capture("wgc");
    ASSERT_TRUE(source);

    std::mutex m;
    std::uint32_t last = 0;
    int frames = 0, width = 0, height = 0;
    korvel::CaptureCallbacks callbacks;
    callbacks.frame = [&](korvel::VideoFrame const& f) {
        if (f.storage != korvel::kFrameStorageMemory || !f.data)
            return;
        std::uint8_t const* p = f.data + std::size_t(f.y + f.height / 2) * f.stride + std::size_t(f.x + f.width / 2) * 4;
        std::lock_guard lock(m);
        last = (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
        width = f.width;
        height = f.height;
        ++frames;
    };
    auto showing = [&](QColor c) {
        return [&, c] {
            std::lock_guard lock(m);
            return frames > 0 && last == (c.rgb() & 0xffffff);
        };
    };

    korvel::CaptureTarget target;
    char id[32];
    std::snprintf(id, sizeof id, "%llx", static_cast<unsigned long long>(window.winId()));
    target.id = id;
    korvel::CaptureOptions options;
    options.client_only = true;
    ASSERT_TRUE(source->start(target, callbacks, options)) << source->last_error();
    ASSERT_TRUE(pump_until(showing(window.colour)));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(width, int(270 * window.devicePixelRatio()));
        EXPECT_EQ(height, int(480 * window.devicePixelRatio()));
    }

    for (QColor c : {QColor(200, 40, 90), QColor(0, 255, 64)}) {
        window.colour = c;
        window.update();
        ASSERT_TRUE(pump_until(showing(c))) << "the capture did not see the repaint to " << c.name().toStdString();
    }
    source->stop();
}
