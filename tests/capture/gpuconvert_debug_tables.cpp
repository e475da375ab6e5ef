// The debug dumps of the conversion (KORVEL_GPU_DEBUG), in a program of their
// own: whether they are on is read once per process.
#include "tests/capture/gpuconvert_cases.h"
#include "tests/capture/gpuconvert_engine_under_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using namespace gpuconvtest;

namespace {

TEST(GpuConvertDebug, DumpsTheFirstThreeConversions)
{
#ifdef _WIN32
    _putenv_s("KORVEL_GPU_DEBUG", "1");
#else
    setenv("KORVEL_GPU_DEBUG", "1", 1);
#endif
    ASSERT_TRUE(gpuconv::debugEnabled());
    std::unique_ptr<EngineUnderTest> engine = makeEngine();
    std::vector<std::string> lines;
    gpuconv::LogSink const log = [&](std::string const& line) { lines.push_back(line); };
    // White on the left half, grey beyond: probes on known colours.
    Picture const pic = makeBgra(400, 100, [](int x, int, std::uint8_t* px) {
        std::uint8_t const v = x < 100 ? 128 : (x < 300 ? 255 : 64);
        px[0] = px[1] = px[2] = v;
        px[3] = 255;
    });
    for (int i = 0; i < 4; ++i) {
        Output out(400, 100);
        ASSERT_TRUE(engine->convert(pic.view, request(0, 0, 400, 100, 400, 100), out.planes(true, false), log));
    }
    ASSERT_EQ(lines.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[std::size_t(2 * i)],
                  "gpu debug pass A (sdr): mips 9 fmt 87 sdrScale 1 hdr 0 bg (255,255,255) grey (128,128,128) white "
                  "(255,255,255) 4x (64,64,64)");
        EXPECT_EQ(lines[std::size_t(2 * i + 1)],
                  "gpu debug pass B (out): bg (255,255,255) grey (128,128,128) white (255,255,255) 4x (64,64,64)");
    }
    // A picture narrower than the probes: those outside it are not read.
    lines.clear();
    std::unique_ptr<EngineUnderTest> other = makeEngine();
    Output small(64, 16);
    Picture const narrow = solidBgra(64, 16, 255, 255, 255);
    ASSERT_TRUE(other->convert(narrow.view, request(0, 0, 64, 16, 64, 16), small.planes(), log));
    EXPECT_TRUE(lines.empty()); // only the first three conversions of the process
}

} // namespace
