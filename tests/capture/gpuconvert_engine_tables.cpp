// The platform's conversion engine against the CPU reference, and its rules
// for what it makes again and what it keeps.
#include "tests/capture/gpuconvert_cases.h"
#include "tests/capture/gpuconvert_engine_under_test.h"

#include <gtest/gtest.h>

using namespace gpuconvtest;

namespace {

// Every pass's codes near the reference's (within the case's tolerance).
TEST(GpuConvertEngine, MatchesTheReference)
{
    std::unique_ptr<EngineUnderTest> engine = makeEngine();
    for (Case const& c : comparisonCases()) {
        SCOPED_TRACE(c.name);
        Picture const pic = c.picture();
        Output expected(c.params.outWidth, c.params.outHeight);
        Output got(c.params.outWidth, c.params.outHeight);
        ASSERT_TRUE(gpuconv::reference::convert(pic.view, c.params, expected.planes()));
        ASSERT_TRUE(engine->convert(pic.view, c.params, got.planes())) << engine->lastError();
        Difference const d = compare(expected, got);
        EXPECT_LE(d.most, c.tolerance) << d.where;
    }
}

struct CodeCase {
    char const* name;
    std::function<Picture()> picture;
    gpuconv::Params params;
    int luma, cb, cr;
};

TEST(GpuConvertEngine, Codes)
{
    CodeCase const cases[] = {
        {"white", [] { return solidBgra(32, 16, 255, 255, 255); }, request(0, 0, 32, 16, 32, 16), 235, 128, 128},
        {"black", [] { return solidBgra(32, 16, 0, 0, 0); }, request(0, 0, 32, 16, 32, 16), 16, 128, 128},
        {"grey", [] { return solidBgra(32, 16, 77, 77, 77); }, request(0, 0, 32, 16, 32, 16), 82, 128, 128},
        {"red", [] { return solidBgra(32, 16, 255, 0, 0); }, request(0, 0, 32, 16, 32, 16), 63, 102, 240},
        // HDR white 252 and 0.9 of it 243 after pass A: a grey, luma
        // 16 + 219 * code / 255.
        {"HDR at SDR white", [] { return solidHalf(32, 16, 3.0f); }, request(0, 0, 32, 16, 32, 16, true, 240.0f), 232, 128, 128},
        {"HDR at 0.9 of it", [] { return solidHalf(32, 16, 2.7f); }, request(0, 0, 32, 16, 32, 16, true, 240.0f), 225, 128, 128},
    };
    std::unique_ptr<EngineUnderTest> engine = makeEngine();
    for (CodeCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Picture const pic = c.picture();
        Output out(c.params.outWidth, c.params.outHeight);
        ASSERT_TRUE(engine->convert(pic.view, c.params, out.planes())) << engine->lastError();
        EXPECT_NEAR(out.lumaAt(5, 5), c.luma, 1);
        EXPECT_NEAR(out.cbAt(3, 3), c.cb, 1);
        EXPECT_NEAR(out.crAt(3, 3), c.cr, 1);
    }
    // The still of an HDR picture at SDR white shows 252.
    Picture const hdr = solidHalf(32, 16, 3.0f);
    Output out(32, 16);
    ASSERT_TRUE(engine->convert(hdr.view, request(0, 0, 32, 16, 32, 16, true, 240.0f), out.planes(false, true)));
    EXPECT_EQ(out.bgra[(4 * 32 + 4) * 4 + 1], 252);
    EXPECT_EQ(out.bgra[(4 * 32 + 4) * 4 + 3], 255);
}

// The area is cut out: row 0 is the picture's top row, column 0 its left.
TEST(GpuConvertEngine, CutsTheAreaTopDown)
{
    Picture const pic = makeBgra(64, 48, [](int x, int y, std::uint8_t* px) {
        px[0] = 0;
        px[1] = std::uint8_t(y * 5);
        px[2] = std::uint8_t(x * 3);
        px[3] = 255;
    });
    std::unique_ptr<EngineUnderTest> engine = makeEngine();
    Output out(20, 10);
    ASSERT_TRUE(engine->convert(pic.view, request(10, 30, 20, 10, 20, 10), out.planes(false, true))) << engine->lastError();
    EXPECT_EQ(out.bgra[2], 30);     // red of (10, 30)
    EXPECT_EQ(out.bgra[1], 150);    // green of (10, 30)
    std::uint8_t const* last = out.bgra.data() + (9 * 20 + 19) * 4;
    EXPECT_EQ(last[2], 29 * 3);
    EXPECT_EQ(last[1], 39 * 5);
}

TEST(GpuConvertEngine, ImageOnlyKeepsTheFrameTargetsUndrawn)
{
    std::unique_ptr<EngineUnderTest> engine = makeEngine();
    Picture const pic = rampBgra(64, 32);
    Output out(64, 32);
    ASSERT_TRUE(engine->convert(pic.view, request(0, 0, 64, 32, 64, 32), out.planes()));
    gpuconv::EngineCounts const before = engine->counts();
    EXPECT_EQ(before.lumaPasses, 1);
    Output still(64, 32);
    ASSERT_TRUE(engine->convert(pic.view, request(0, 0, 64, 32, 64, 32), still.planes(false, true)));
    gpuconv::EngineCounts const after = engine->counts();
    EXPECT_EQ(after.lumaPasses, before.lumaPasses);
    EXPECT_EQ(after.chromaPasses, before.chromaPasses);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(after.targetBuilds[t], before.targetBuilds[t]) << t;
    EXPECT_EQ(still.y[0], 0xcd); // the luma plane was not written
    EXPECT_EQ(compare(out, still, false, true).most, 0);
}

struct ReuseStep {
    char const* name;
    std::function<Picture()> picture;
    gpuconv::Params params;
    int sourceViews;      // made so far
    int sdrBuilds;
    int outBuilds;
};

// What a call makes again: the source by size and format, each target by its
// size, format and mips.
TEST(GpuConvertEngine, ReusesWhatStays)
{
    ReuseStep const steps[] = {
        {"first", [] { return rampBgra(128, 64); }, request(0, 0, 128, 64, 64, 32), 1, 1, 1},
        {"same texture and format", [] { return rampBgra(128, 64); }, request(0, 0, 128, 64, 64, 32), 1, 1, 1},
        {"another area of it", [] { return rampBgra(128, 64); }, request(2, 2, 100, 50, 64, 32), 1, 2, 1},
        {"other format", [] { return solidHalf(128, 64, 1.0f); }, request(0, 0, 128, 64, 64, 32, true, 80.0f), 2, 3, 1},
        {"enlarging now (no mips)", [] { return solidHalf(128, 64, 1.0f); }, request(0, 0, 128, 64, 256, 128, true, 80.0f), 2, 4, 2},
        {"back to the first", [] { return rampBgra(128, 64); }, request(0, 0, 128, 64, 64, 32), 3, 5, 3},
    };
    std::unique_ptr<EngineUnderTest> engine = makeEngine();
    for (ReuseStep const& s : steps) {
        SCOPED_TRACE(s.name);
        Picture const pic = s.picture();
        Output out(s.params.outWidth, s.params.outHeight);
        Output expected(s.params.outWidth, s.params.outHeight);
        ASSERT_TRUE(engine->convert(pic.view, s.params, out.planes())) << engine->lastError();
        ASSERT_TRUE(gpuconv::reference::convert(pic.view, s.params, expected.planes()));
        EXPECT_LE(compare(expected, out).most, 2) << compare(expected, out).where;
        gpuconv::EngineCounts const c = engine->counts();
        EXPECT_EQ(c.setups, 1);
        EXPECT_EQ(c.sourceViews, s.sourceViews);
        EXPECT_EQ(c.targetBuilds[gpuconv::kTargetSdr], s.sdrBuilds);
        EXPECT_EQ(c.targetBuilds[gpuconv::kTargetOut], s.outBuilds);
    }
}

struct FailureCase {
    char const* name;
    gpuconv::Params params;
    bool noData;
    char const* text;
};

TEST(GpuConvertEngine, Failures)
{
    FailureCase const cases[] = {
        {"area side below 2", request(0, 0, 1, 16, 16, 16), false, "nothing to convert"},
        {"output side below 2", request(0, 0, 16, 16, 16, 0), false, "nothing to convert"},
        {"no picture", request(0, 0, 16, 16, 16, 16), true, "nothing to convert"},
        {"area outside the picture", request(8, 0, 16, 16, 16, 16), false, "area outside the picture"},
    };
    std::unique_ptr<EngineUnderTest> engine = makeEngine();
    Picture const pic = solidBgra(16, 16, 10, 20, 30);
    for (FailureCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // A success first: an early failure must not leave its text.
        Output ok(16, 16);
        ASSERT_TRUE(engine->convert(pic.view, request(0, 0, 16, 16, 16, 16), ok.planes()));
        gpuconv::SourcePicture src = pic.view;
        if (c.noData)
            src.data = nullptr;
        Output out(16, 16);
        EXPECT_FALSE(engine->convert(src, c.params, out.planes()));
        EXPECT_EQ(engine->lastError(), c.text);
    }
    // After reset everything is set up again, and it still converts.
    engine->reset();
    Output again(16, 16);
    ASSERT_TRUE(engine->convert(pic.view, request(0, 0, 16, 16, 16, 16), again.planes()));
    EXPECT_EQ(engine->counts().setups, 1);
    EXPECT_EQ(engine->counts().sourceViews, 1);
}

} // namespace
