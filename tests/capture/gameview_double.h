// A "wgc" capture double for the game view tests: it delivers chosen pictures
// in memory on its own thread, can report the window closed or refuse to
// start, and counts starts and stops in a hub the test reads.
#pragma once

#include "platform/backend_registry.h"
#include "platform/platform.h"

#include <QImage>
#include <QRect>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace gameviewtest {

// A picture as the source hands it over: SDR pictures are QImage::Format_ARGB32
// (BGRA bytes), HDR ones QImage::Format_RGBA16FPx4. content empty = whole picture.
struct Picture {
    QImage image;
    QRect content;
    float white = 0.0f;
};

class CaptureDouble;

struct DoubleHub {
    std::atomic<int> made{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> refuse{false};

    int aliveCount();
    // The doubles alive now, oldest first.
    std::vector<CaptureDouble*> doubles();
    // Delivers the picture through every double alive (none is deleted
    // meanwhile), from any thread.
    void deliverAll(Picture const& picture);

    std::mutex mutex; // guards alive
    std::vector<CaptureDouble*> alive;
};

class CaptureDouble : public korvel::CaptureSource {
public:
    explicit CaptureDouble(std::shared_ptr<DoubleHub> hub);
    ~CaptureDouble() override;

    std::string name() const override { return "wgc"; }
    std::vector<korvel::CaptureTarget> enumerate_targets() override { return {}; }
    bool start(korvel::CaptureTarget const& target, korvel::CaptureCallbacks callbacks,
               korvel::CaptureOptions const& options) override;
    void stop() override;

    // Hands the picture to the frame callback on the double's thread and
    // waits until the call is over.
    void deliver(Picture const& picture);
    // Reports the window closed on the double's thread (waits as well).
    void close();
    bool running();
    std::string targetId();

private:
    void post(std::function<void()> job);
    void loop();

    std::shared_ptr<DoubleHub> hub_;
    std::mutex callbackMutex_; // held through every callback and by stop()
    korvel::CaptureCallbacks callbacks_;
    korvel::CaptureTarget target_;
    bool running_ = false;

    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::deque<std::function<void()>> queue_;
    std::uint64_t posted_ = 0;
    std::uint64_t finished_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

// Registers the double under "wgc" in the registry.
void registerDouble(korvel::BackendRegistry& registry, std::shared_ptr<DoubleHub> hub);

} // namespace gameviewtest
