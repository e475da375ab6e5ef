#include "capture/gpuconvert_gles.h"
#include "tests/capture/gpuconvert_engine_under_test.h"

namespace gpuconvtest {

namespace {

class GlesUnderTest : public EngineUnderTest {
public:
    bool convert(gpuconv::SourcePicture const& src, gpuconv::Params const& params, gpuconv::Planes const& planes,
                 gpuconv::LogSink const& log) override
    {
        return engine_.convert(src, params, planes, log);
    }
    std::string lastError() const override { return engine_.lastError(); }
    void reset() override { engine_.reset(); }
    gpuconv::EngineCounts counts() const override { return gpuconv::EngineInspector::counts(engine_); }

private:
    gpuconv::GlesEngine engine_;
};

} // namespace

std::unique_ptr<EngineUnderTest> makeEngine() { return std::make_unique<GlesUnderTest>(); }

} // namespace gpuconvtest
