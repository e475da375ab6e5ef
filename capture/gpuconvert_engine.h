// What the conversion engines share: the record of the work an engine did
// (read by the tests through EngineInspector) and the log sink of the debug
// dumps.
#pragma once

#include <functional>
#include <string>

namespace gpuconv {

// Counts of what an engine created and drew since it was made or reset.
struct EngineCounts {
    int setups = 0;            // set-ups run (device or context, shaders, sampler, buffer)
    int sourceViews = 0;       // source views (textures) made
    int targetBuilds[4] = {};  // builds of `sdr`, `out`, `y`, `uv`
    int mipGenerations = 0;    // mip chains generated for pass B
    int bicubicPasses = 0;     // pass B draws that enlarged
    int lumaPasses = 0;        // pass Y draws
    int chromaPasses = 0;      // pass UV draws
};

enum TargetIndex { kTargetSdr = 0, kTargetOut = 1, kTargetY = 2, kTargetUv = 3 };

// Receives the info lines of the debug dumps.
using LogSink = std::function<void(std::string const&)>;

// Tests read an engine's counts through this.
struct EngineInspector;

} // namespace gpuconv
