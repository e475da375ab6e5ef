// What the conversion engines share: the record of the work an engine did
// (read by the tests through EngineInspector), the last error, and the log
// sink of the debug dumps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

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

// What an engine's state keeps for its callers beside its device objects:
// the text of the last failure and the counts.
struct EngineState {
    virtual ~EngineState() = default;
    // Keeps `text` as the last error; false, for `return fail(...)`.
    bool fail(std::string text)
    {
        lastError = std::move(text);
        return false;
    }
    std::string lastError;
    EngineCounts counts;
};

// What the engines' classes share: their state behind a pointer (the
// engine's own EngineState, made again by its reset()), the last error and
// the counts. An engine is neither copied nor moved.
class EngineBase {
public:
    EngineBase(EngineBase const&) = delete;
    EngineBase& operator=(EngineBase const&) = delete;

    std::string lastError() const { return state_->lastError; }

protected:
    explicit EngineBase(std::unique_ptr<EngineState> state)
        : state_(std::move(state))
    {
    }
    ~EngineBase() = default;

    std::unique_ptr<EngineState> state_;

private:
    friend struct EngineInspector;
    EngineCounts const& counts() const { return state_->counts; }
};

} // namespace gpuconv
