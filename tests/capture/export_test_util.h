// Helpers of the capture-to-file tests: log capture, event-loop waits, an
// in-memory overlay value store, and test doubles of the platform layer (a
// window system that only records what it is asked, and capture sources
// that deliver synthetic pictures in memory from a thread of their own).
#pragma once

#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "tests/support/null_window_system.h"

#include "wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ExportCapture;
class QProcess;

namespace exporttest {

// Every message logged by the process since the last clear().
struct Log {
    static void install();
    static void clear();
    static int count(QString const& needle);
    static QString find(QString const& needle);
    static QStringList all();
};

// Runs the event loop until `done` or the time is up.
inline bool waitFor(std::function<bool()> const& done, int timeoutMs = 30000)
{
    return korvel::test::waitFor(done, timeoutMs);
}

// Runs the event loop for a while (for what must not happen).
using korvel::test::spin;

// Runs a program and returns what it wrote to its standard output.
QByteArray runProgram(QStringList const& command);
// ffprobe's streams, chapters and format of a file.
QJsonObject probe(QString const& path);
// The quadrant picture as scRGB half floats (R, G, B, A) for an SDR white of
// `sdrWhite` nits: quadrant 0 is SDR white, the others kQuadrant's colours.
std::vector<std::uint8_t> hdrQuadrantPicture(int w, int h, float sdrWhite);

// The video frame of a file at `seconds`, decoded with the ffmpeg program.
QImage decodeFrame(QString const& path, double seconds);
// Audio stream `index` (0 = "Game + Mic", 1 = "Game", 2 = "Mic") of a file,
// mono, 48 kHz.
std::vector<float> decodeAudio(QString const& path, int index);
// The amplitude of a sine of `freq` Hz (within 0.4 %) in the samples
// (Goertzel), as the median over quarter seconds when there are several.
double toneAmplitude(std::vector<float> const& samples, double freq, std::size_t from = 0);

// The overlay value store of the controller, in memory: reads and writes
// by key, with the synchronous change report.
struct ValueStore {
    QHash<QString, QVariant> values;
    QStringList writes;
    std::function<void(QString const&)> changed;

    QVariant read(QString const& key, QVariant const& fallback) const { return values.value(key, fallback); }
    void write(QString const& key, QVariant const& value)
    {
        values.insert(key, value);
        writes << key;
        if (changed)
            changed(key);
    }
};

// The colour of quadrant q (0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right) of the synthetic pictures, as 0xRRGGBB.
constexpr std::uint32_t kQuadrant[4] = {0xd02020, 0x20c020, 0x2040e0, 0xe0e020};

// A BGRA picture of w x h in four coloured quadrants.
std::vector<std::uint8_t> quadrantPicture(int w, int h);

// What a fake capture source is told and does; shared by every source made
// under one backend name.
struct FakeControl {
    std::atomic<int> made {0};
    std::atomic<int> starts {0};
    std::atomic<int> stops {0};
    std::atomic<int> frames {0};
    std::atomic<bool> startOk {true};
    std::atomic<int> fps {60};
    std::atomic<int> width {640};
    std::atomic<int> height {360};
    std::atomic<int> format {korvel::kFrameFormatBgra8};
    // The SDR white of HDR (RGBA16F) pictures, whose first quadrant is SDR
    // white and the others kQuadrant's colours at SDR brightness.
    std::atomic<float> sdrWhite {240.0f};
    std::atomic<bool> cursor {false};
    std::atomic<bool> paused {false}; // no frames while set
    std::string error = "fake start failure";
    std::mutex mutex;
    std::vector<std::string> targets;
    korvel::CaptureOptions options;
    std::atomic<int> running {0};
};

class FakeSource : public korvel::CaptureSource {
public:
    FakeSource(std::string name, std::shared_ptr<FakeControl> control);
    ~FakeSource() override;
    std::string name() const override { return name_; }
    std::vector<korvel::CaptureTarget> enumerate_targets() override { return {}; }
    bool start(korvel::CaptureTarget const& target, korvel::CaptureCallbacks callbacks,
               korvel::CaptureOptions const& options) override;
    void stop() override;
    void set_capture_cursor(bool on) override { control_->cursor = on; }
    std::string last_error() const override { return lastError_; }

private:
    void loop(korvel::CaptureCallbacks callbacks);

    std::string name_;
    std::shared_ptr<FakeControl> control_;
    std::thread thread_;
    std::atomic<bool> stop_ {false};
    std::string lastError_;
};

// A registry with fake "dxgidup" and "wgc" sources (each only when its
// control is given).
std::unique_ptr<korvel::BackendRegistry> fakeRegistry(std::shared_ptr<FakeControl> dxgidup,
                                                      std::shared_ptr<FakeControl> wgc);

// The watch of a FakeWindowSystem: its state is what the test sets.
struct FakeWatchState {
    korvel::WindowState state;
    korvel::WindowWatchCallbacks callbacks;
    bool alive = false;
};

class FakeWatch : public korvel::WindowWatch {
public:
    explicit FakeWatch(std::shared_ptr<FakeWatchState> s)
        : s_(std::move(s))
    {
        s_->alive = true;
    }
    ~FakeWatch() override { s_->alive = false; }
    korvel::WindowState state() const override { return s_->state; }
    void place_overlay(void*, korvel::ScreenRect const&, bool) override {}

private:
    std::shared_ptr<FakeWatchState> s_;
};

// A window system that lists `windows`, watches any of them with the state
// in `watched`, records the off-screen placements and does nothing else.
class FakeWindowSystem : public korvel::test::NullWindowSystem {
public:
    struct Placement {
        void* window = nullptr;
        int width = 0;
        int height = 0;
    };
    std::vector<Placement> placements;
    std::vector<korvel::CaptureTarget> windows;
    std::shared_ptr<FakeWatchState> watched = std::make_shared<FakeWatchState>();

    std::vector<korvel::CaptureTarget> enumerate_windows() override { return windows; }
    std::unique_ptr<korvel::WindowWatch> watch(korvel::CaptureTarget const&, korvel::WindowWatchCallbacks callbacks) override
    {
        watched->callbacks = std::move(callbacks);
        return std::make_unique<FakeWatch>(watched);
    }
    // Reports the watched window's state as the platform's watch does.
    void report(korvel::WindowState const& state)
    {
        watched->state = state;
        if (watched->alive && watched->callbacks.state_changed)
            watched->callbacks.state_changed(state);
    }
    bool register_hotkey(int, int, char, std::function<void()>) override { return true; }
    void place_offscreen(void* window, int width, int height) override
    {
        placements.push_back({window, width, height});
    }
};

// The attached game of a test: what the attached-game callback answers.
struct FakeGame {
    bool attached = true;
    bool minimized = false;
    unsigned pid = 4242;
    int width = 640;
    int height = 360;
    std::string id = "1a2b";

    bool answer(unsigned* p, int* w, int* h, std::string* i) const
    {
        if (!attached)
            return false;
        *p = pid;
        *w = width;
        *h = height;
        *i = id;
        return width > 0 && !minimized;
    }
};

// Starts the stand-in game `program` with `args` on `game` and waits for the
// line "ready 0x<window id>" it prints once its window is drawn. Gives the
// window id (hexadecimal, as capture targets name it), or "" when the game
// did not start or never said it was ready.
std::string startStandInGame(QProcess& game, QString const& program, QStringList const& args);

// Records with `capture` for `ms` milliseconds (with `midway` called halfway,
// when given), and on until a picture has reached the encoder, and gives the
// saved file, or nothing after a test failure that says why (no recording
// started, no picture, or none saved).
QString recordFor(ExportCapture* capture, int ms, std::function<void()> const& midway = {});

// Asks `capture` for an Instant Replay save until one is saved: a buffer that
// holds no key frame yet answers "The replay buffer is still empty." (at once
// or soon), which a busy machine gives for a while after the buffer started.
// Gives the saved file, or nothing after a test failure that names the other
// failure, or the time that ran out.
QString saveReplayWhenReady(ExportCapture* capture, int timeoutMs = 20000);

} // namespace exporttest
