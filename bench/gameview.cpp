// What the live game view costs per 1920x1080 frame at 60 frames per second:
// the capture thread's hand-over (the copy into a picture slot) and the
// render thread's synchronisation (the texture update of the newest slot).
// Needs an X display (OpenGL scene graph); prints milliseconds per frame
// beside the 60 fps frame budget.
//
//   gameview [seconds]
#include "capture/gameview.h"
#include "platform/backend_registry.h"
#include "platform/platform.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A window source that draws nothing: it hands one 1920x1080 picture to the
// view 60 times a second and times each hand-over.
class PacedSource : public korvel::CaptureSource {
public:
    ~PacedSource() override { stop(); }
    std::string name() const override { return "wgc"; }
    std::vector<korvel::CaptureTarget> enumerate_targets() override { return {}; }
    bool start(korvel::CaptureTarget const&, korvel::CaptureCallbacks callbacks,
               korvel::CaptureOptions const&) override
    {
        stop();
        callbacks_ = std::move(callbacks);
        run_ = true;
        thread_ = std::thread([this] { loop(); });
        return true;
    }
    void stop() override
    {
        run_ = false;
        if (thread_.joinable())
            thread_.join();
    }

    static inline std::atomic<long long> busyNs{0};
    static inline std::atomic<int> frames{0};

private:
    void loop()
    {
        std::vector<unsigned char> picture(std::size_t(1920) * 1080 * 4);
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<unsigned char>(i * 7);
        korvel::VideoFrame f;
        f.storage = korvel::kFrameStorageMemory;
        f.format = korvel::kFrameFormatBgra8;
        f.data = picture.data();
        f.stride = 1920 * 4;
        f.data_width = f.width = 1920;
        f.data_height = f.height = 1080;
        auto next = Clock::now();
        while (run_) {
            auto const t0 = Clock::now();
            callbacks_.frame(f);
            busyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
            ++frames;
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    }

    korvel::CaptureCallbacks callbacks_;
    std::atomic<bool> run_{false};
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv)
{
    int const seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    korvel::BackendRegistry registry;
    registry.add_capture("wgc", [] { return std::make_unique<PacedSource>(); });
    GameView::setRegistry(&registry);

    QQuickWindow window;
    window.resize(1280, 720);
    GameView view(window.contentItem());
    view.setSize(QSizeF(1280, 720));
    view.setTargetId(QStringLiteral("1"));
    view.setActive(true);

    std::atomic<long long> syncNs{0};
    std::atomic<int> syncs{0};
    Clock::time_point syncStart;
    QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window,
                     [&] { syncStart = Clock::now(); }, Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::afterSynchronizing, &window,
        [&] {
            syncNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - syncStart).count();
            ++syncs;
        },
        Qt::DirectConnection);
    window.show();

    QTimer::singleShot(seconds * 1000, &app, [&] {
        int const fps = view.fps();
        view.setActive(false);
        int const f = PacedSource::frames.load();
        int const s = syncs.load();
        std::printf("gameview: 1920x1080 BGRA at 60 fps, %d s, %d frames handed over, %d render syncs, view fps %d\n",
                    seconds, f, s, fps);
        std::printf("  capture thread (copy into a slot): %.2f ms per frame\n",
                    f ? PacedSource::busyNs.load() / 1e6 / f : 0.0);
        std::printf("  render thread (sync with texture update): %.2f ms per frame\n", s ? syncNs.load() / 1e6 / s : 0.0);
        std::printf("  reference: frame budget at 60 fps 16.67 ms\n");
        app.quit();
    });
    return app.exec();
}
