// What only the Direct3D 11 engine has: devices.
#include "tests/capture/gpuconvert_cases.h"
#include "tests/capture/gpuconvert_d3d11_under_test.h"

#include <gtest/gtest.h>

using namespace gpuconvtest;

namespace {

// A texture of another device sets everything up again, and converts.
TEST(GpuConvertD3d11, AnotherDeviceRebuildsEverything)
{
    gpuconv::D3d11Engine engine;
    ID3D11Device* first = makeDevice();
    ID3D11Device* second = makeDevice();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Picture const pic = rampBgra(64, 32);
    PictureTexture onFirst;
    PictureTexture onSecond;
    gpuconv::Params const p = request(0, 0, 64, 32, 64, 32);
    Output expected(64, 32);
    ASSERT_TRUE(gpuconv::reference::convert(pic.view, p, expected.planes()));
    Output a(64, 32);
    ASSERT_TRUE(engine.convert(onFirst.put(first, pic.view), p, a.planes())) << engine.lastError();
    Output b(64, 32);
    ASSERT_TRUE(engine.convert(onSecond.put(second, pic.view), p, b.planes())) << engine.lastError();
    gpuconv::EngineCounts const c = gpuconv::EngineInspector::counts(engine);
    EXPECT_EQ(c.setups, 2);
    EXPECT_EQ(c.sourceViews, 2);
    EXPECT_EQ(c.targetBuilds[gpuconv::kTargetSdr], 2);
    EXPECT_EQ(c.targetBuilds[gpuconv::kTargetUv], 2);
    EXPECT_LE(compare(expected, b).most, 1) << compare(expected, b).where;
    // Back on the first device: set up again once more.
    ASSERT_TRUE(engine.convert(onFirst.put(first, pic.view), p, a.planes())) << engine.lastError();
    EXPECT_EQ(gpuconv::EngineInspector::counts(engine).setups, 3);
    engine.reset();
    first->Release();
    second->Release();
}

} // namespace
