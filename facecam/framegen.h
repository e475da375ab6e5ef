// FrameGen: a picture half way between two consecutive video frames, for the
// phone screen's stream, computed on a worker thread of its own.
//
// The caller hands over a pair of frames with a token of its own and never
// waits: the generator keeps one pending request, and a request that arrives
// while another waits replaces it (the replaced one counts as dropped). The
// result comes back as ready(token, frame) on the thread that owns the
// FrameGen, in the order of the requests served.
//
// Frames in are RGBX 8888 or YUV 4:2:0 (planar); both are turned into packed
// RGB, handed to the interpolation runner (see framegen_runner.h) with the
// time step 0.5, and the result is given the pixel format, colour space and
// colour range of the later frame. Pictures are processed at even sizes of
// at least 32 x 32.
//
// The network's model lives beside the program in "models/rife-v4.6"
// ("flownet.param" and "flownet.bin"); without both files the generator is
// not available. This build's runner is the blend stand-in, which
// cross-fades the two frames instead of estimating motion.
//
// Threads: start, stop and the destructor belong to the owning thread;
// request and takeStats may be called from any thread. Every run (a start
// to its stop) has a number: a result of an earlier run that arrives late is
// dropped, counted neither as generated nor as dropped.
#pragma once

#include <QObject>
#include <QString>
#include <QVideoFrame>

#include <cstdint>
#include <memory>
#include <vector>

struct SwsContext;
class FrameGenInspector;

class FrameGen : public QObject {
    Q_OBJECT

public:
    explicit FrameGen(QObject* parent = nullptr);
    // Stops a running generation first.
    ~FrameGen() override;

    // Frame generation is part of every build.
    static bool compiled() { return true; }
    // Both model files exist; the GPU is not looked for.
    bool available() const;
    bool running() const;

    // Switches generation on (GPU instance, runner, model, worker thread);
    // true when it is on afterwards. Each failure is logged.
    bool start();
    // Switches generation off; returns once the worker thread has ended. A
    // pending request is discarded (not counted as dropped).
    void stop();
    // Asks for the picture half way between `a` (earlier) and `b` (later);
    // returns at once. Ignored while not running.
    void request(quint64 token, QVideoFrame const& a, QVideoFrame const& b);
    // The pictures delivered, the requests dropped and the mean time of the
    // requests that reached the output stage, all since the last call (0 ms
    // when none did); the counters start again from 0.
    void takeStats(quint64* generated, quint64* dropped, double* avgMs);

signals:
    void ready(qulonglong token, QVideoFrame mid);

private:
    friend class FrameGenInspector;
    struct Impl;
    // On the owning thread: emits a result of run `run`, unless that run is
    // over.
    void deliver(quint64 run, quint64 token, QVideoFrame const& frame);

    std::unique_ptr<Impl> d;
};

// The model folder: the program's folder followed by "/models/rife-v4.6".
QString modelDir();

// Turns an RGBX 8888 or YUV 4:2:0 frame into packed RGB (rows back to back,
// stride width x 3) at its size rounded down to even numbers, which it
// writes to `width` and `height`. YUV is read with the frame's colour space
// (BT.601 when not given) and range (video range unless full), through
// `scaler`, kept for the next call. False for another pixel format, an
// invalid frame or one that cannot be mapped for reading.
bool frameToRgb(QVideoFrame const& frame, SwsContext*& scaler, std::vector<std::uint8_t>& rgb, int* width,
                int* height);
