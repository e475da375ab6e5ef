// The frame generator's private state, shared by its implementation and its
// inspector.
#pragma once

#include "facecam/framegen.h"
#include "facecam/framegen_blend.h"
#include "facecam/framegen_runner.h"

#include <QString>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace framegen {

// One request: the caller's token, the earlier frame and the later one.
struct Request {
    quint64 token = 0;
    QVideoFrame a;
    QVideoFrame b;
};

} // namespace framegen

struct FrameGen::Impl {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<framegen::Request> pending; // guarded by mutex
    bool stop = false;                        // guarded by mutex
    // Written on the owning thread, read by request on any thread.
    std::atomic<bool> running {false};
    std::atomic<quint64> generated {0};
    std::atomic<quint64> dropped {0};
    std::atomic<double> totalMs {0.0};
    std::atomic<quint64> timed {0};

    // The GPU instance and its runners; the runner exists while running.
    std::unique_ptr<framegen::Backend> backend = framegen::makeBlendBackend();
    std::unique_ptr<framegen::Runner> runner;
    // The number of the current run, counted up by each start (owning
    // thread).
    quint64 run = 0;
    // Where the model is looked for; empty: modelDir().
    QString modelFolder;

    // The worker's alone while running; kept between runs.
    SwsContext* inScaler = nullptr;
    SwsContext* outScaler = nullptr;
    std::vector<std::uint8_t> rgbA;
    std::vector<std::uint8_t> rgbB;
    std::vector<std::uint8_t> rgbOut;

    QString folder() const { return modelFolder.isEmpty() ? modelDir() : modelFolder; }
    void work(FrameGen* owner, quint64 runNumber);
    // The output frame for the picture in rgbOut, in the form of `b`; invalid
    // when it cannot be written.
    QVideoFrame makeOutput(QVideoFrameFormat const& b, int width, int height);
};
