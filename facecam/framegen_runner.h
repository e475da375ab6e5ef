// What the frame generator needs of an interpolation network: the GPU
// instance it runs on and a runner that computes a picture between two
// others.
//
// Pictures exchanged with a runner are packed 8-bit RGB, three bytes per pixel
// in the order R, G, B, rows back to back (row stride width x 3).
//
// The shipped backend is the blend stand-in (framegen_blend.h). A RIFE
// runner on ncnn can take its place behind these interfaces without changes
// to FrameGen.
#pragma once

#include <QString>

#include <memory>
#include <string>

namespace framegen {

struct RgbPicture {
    unsigned char const* data = nullptr;
    int width = 0;
    int height = 0;
};

struct RgbTarget {
    unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
};

// How a runner is set up: the GPU it uses, test-time augmentation (spatial
// and temporal), the mode for pictures above 1080p, its CPU threads and the
// model generation (version 2 or version 4 of the network).
struct RunnerOptions {
    int gpu = 0;
    bool tta = false;
    bool ttaTemporal = false;
    bool uhd = false;
    int cpuThreads = 1;
    bool modelV2 = false;
    bool modelV4 = true;
};

class Runner {
public:
    virtual ~Runner() = default;

    // How the start line names this runner ("rife-v4.6").
    virtual QString name() const = 0;
    // Loads the network from the model folder; 0 on success.
    virtual int load(std::wstring const& modelFolder) = 0;
    // Writes into `out` (already of the inputs' width and height) the picture
    // at time step `t` between `a` (0) and `b` (1); 0 on success. Called from
    // one thread at a time.
    virtual int process(RgbPicture a, RgbPicture b, float t, RgbTarget out) const = 0;
};

// The GPU instance and the runners built on it. All calls come from the
// thread that owns the frame generator.
class Backend {
public:
    virtual ~Backend() = default;

    // Sets up the GPU instance; 0 on success. After a failure gpuCount() is 0.
    virtual int createGpuInstance() = 0;
    virtual int gpuCount() const = 0;
    // The device name of GPU `index` (empty when there is none).
    virtual QString gpuName(int index) const = 0;
    virtual void destroyGpuInstance() = 0;

    virtual std::unique_ptr<Runner> makeRunner(RunnerOptions const& options) = 0;
};

} // namespace framegen
