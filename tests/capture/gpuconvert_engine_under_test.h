// The engine a test program checks (OpenGL ES natively, Direct3D 11 under
// Wine), behind one face so that the same tables run on both.
#pragma once

#include "capture/gpuconvert_engine.h"
#include "capture/gpuconvert_reference.h"

#include <memory>
#include <string>

namespace gpuconv {
// Reads an engine's counts, which the engine keeps to itself.
struct EngineInspector {
    static EngineCounts counts(EngineBase const& engine) { return engine.counts(); }
};
} // namespace gpuconv

namespace gpuconvtest {

class EngineUnderTest {
public:
    virtual ~EngineUnderTest() = default;
    // Converts the picture (made a texture of the engine's own kind first).
    virtual bool convert(gpuconv::SourcePicture const& src, gpuconv::Params const& params, gpuconv::Planes const& planes,
                         gpuconv::LogSink const& log = {})
        = 0;
    virtual std::string lastError() const = 0;
    virtual void reset() = 0;
    virtual gpuconv::EngineCounts counts() const = 0;
};

// The platform's engine.
std::unique_ptr<EngineUnderTest> makeEngine();

} // namespace gpuconvtest
