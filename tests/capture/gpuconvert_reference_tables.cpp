// The conversion's plan and its CPU reference: the codes the passes must give.
#include "capture/gpuconvert_reference.h"
#include "tests/capture/gpuconvert_cases.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gpuconvtest;

namespace {

struct SolidCase {
    char const* name;
    int r, g, b;
    int luma, cb, cr;
};

TEST(GpuConvertReference, SolidColoursGiveTheirCodes)
{
    SolidCase const cases[] = {
        {"white", 255, 255, 255, 235, 128, 128},
        {"black", 0, 0, 0, 16, 128, 128},
        {"grey", 128, 128, 128, 126, 128, 128},
        {"dark grey", 40, 40, 40, 50, 128, 128},
        {"red", 255, 0, 0, 63, 102, 240},
    };
    for (SolidCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Picture const pic = solidBgra(8, 4, c.r, c.g, c.b);
        Output out(8, 4);
        ASSERT_TRUE(gpuconv::reference::convert(pic.view, request(0, 0, 8, 4, 8, 4), out.planes()));
        EXPECT_EQ(out.lumaAt(3, 2), c.luma);
        EXPECT_EQ(out.cbAt(1, 1), c.cb);
        EXPECT_EQ(out.crAt(1, 1), c.cr);
        // The still is the picture, made opaque.
        std::uint8_t const* px = out.bgra.data() + (2 * 8 + 3) * 4;
        EXPECT_EQ(px[0], c.b);
        EXPECT_EQ(px[1], c.g);
        EXPECT_EQ(px[2], c.r);
        EXPECT_EQ(px[3], 255);
    }
}

TEST(GpuConvertReference, RedCodesBeforeRounding)
{
    EXPECT_NEAR(gpuconv::lumaOf(1, 0, 0), 62.56, 0.01);
    EXPECT_NEAR(gpuconv::cbOf(1, 0, 0), 102.33, 0.01);
    EXPECT_NEAR(gpuconv::crOf(1, 0, 0), 240.0, 0.01);
}

struct HdrCase {
    char const* name;
    float sdrWhite;
    float ofWhite; // the texel as a share of SDR white
    float linear;  // after the tone map, before encoding
    int code;      // after pass A
};

TEST(GpuConvertReference, HdrToneMap)
{
    HdrCase const cases[] = {
        {"SDR white at 240 nits", 240.0f, 1.0f, 0.975f, 252},
        {"0.9 of SDR white", 240.0f, 0.9f, 0.9f, 243},
        {"SDR white at 80 nits", 80.0f, 1.0f, 0.975f, 252},
        {"4x SDR white", 240.0f, 4.0f, 0.9992f, 255},
        {"black", 240.0f, 0.0f, 0.0f, 0},
        {"negative (out of gamut)", 240.0f, -0.5f, 0.0f, 0},
    };
    for (HdrCase const& c : cases) {
        SCOPED_TRACE(c.name);
        float const scRgb = c.ofWhite * c.sdrWhite / 80.0f;
        float const scaled = std::max(scRgb * gpuconv::sdrScaleFor(c.sdrWhite), 0.0f);
        EXPECT_NEAR(gpuconv::knee(scaled), c.linear, 0.0005f);
        Picture const pic = solidHalf(4, 4, scRgb);
        gpuconv::Plan plan;
        ASSERT_TRUE(gpuconv::makePlan(request(0, 0, 4, 4, 4, 4, true, c.sdrWhite), 4, 4, &plan));
        gpuconv::Image8 const sdr = gpuconv::reference::passA(pic.view, plan.passA, 4, 4);
        EXPECT_EQ(sdr.pixel(1, 1)[0], c.code);
        EXPECT_EQ(sdr.pixel(1, 1)[1], c.code);
        EXPECT_EQ(sdr.pixel(1, 1)[2], c.code);
    }
}

TEST(GpuConvertReference, KneeAndSrgbCurve)
{
    EXPECT_FLOAT_EQ(gpuconv::knee(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(gpuconv::knee(0.95f), 0.95f);
    EXPECT_LT(gpuconv::knee(100.0f), 1.0f);
    EXPECT_FLOAT_EQ(gpuconv::toSrgb(0.0f), 0.0f);
    EXPECT_NEAR(gpuconv::toSrgb(0.002f), 0.02584f, 1e-5);
    EXPECT_NEAR(gpuconv::toSrgb(1.0f), 1.0f, 1e-6);
    EXPECT_NEAR(gpuconv::toSrgb(0.5f), 0.7354f, 1e-4);
}

TEST(GpuConvertReference, SdrScale)
{
    struct {
        float white;
        float scale;
    } const cases[] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {-5.0f, 1.0f}, {1.5f, 80.0f / 1.5f}, {80.0f, 1.0f}, {240.0f, 1.0f / 3.0f}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.white);
        EXPECT_FLOAT_EQ(gpuconv::sdrScaleFor(c.white), c.scale);
        gpuconv::Plan plan;
        ASSERT_TRUE(gpuconv::makePlan(request(0, 0, 4, 4, 4, 4, true, c.white), 4, 4, &plan));
        EXPECT_FLOAT_EQ(plan.passA.sdrScale, c.scale);
        EXPECT_FLOAT_EQ(plan.passB.sdrScale, c.scale);
    }
}

struct PlanCase {
    char const* name;
    gpuconv::Params params;
    int texW, texH;
    bool ok;
    int evenW, evenH;
    bool shrinking;
};

TEST(GpuConvertReference, Plans)
{
    PlanCase const cases[] = {
        {"odd area enlarged", request(0, 0, 1919, 1081, 1920, 1080), 1919, 1081, true, 1918, 1080, false},
        {"shrink", request(0, 0, 2560, 1440, 1280, 720), 2560, 1440, true, 2560, 1440, true},
        {"equal sizes shrink", request(0, 0, 1920, 1080, 1920, 1080), 1920, 1080, true, 1920, 1080, true},
        {"one side larger", request(0, 0, 1920, 1080, 1280, 1200), 1920, 1080, true, 1920, 1080, false},
        {"area side below 2", request(0, 0, 1, 1080, 1920, 1080), 1920, 1080, false, 0, 0, true},
        {"output side below 2", request(0, 0, 64, 64, 64, 1), 64, 64, false, 0, 0, true},
    };
    for (PlanCase const& c : cases) {
        SCOPED_TRACE(c.name);
        gpuconv::Plan plan;
        ASSERT_EQ(gpuconv::makePlan(c.params, c.texW, c.texH, &plan), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(plan.evenW, c.evenW);
        EXPECT_EQ(plan.evenH, c.evenH);
        EXPECT_EQ(plan.shrinking, c.shrinking);
        EXPECT_EQ(plan.passB.bicubic, c.shrinking ? 0.0f : 1.0f);
        EXPECT_EQ(plan.passA.bicubic, 0.0f);
        EXPECT_EQ(plan.passA.sharpness, 0.0f);
        EXPECT_EQ(plan.passB.hdr, 0.0f);
        EXPECT_FLOAT_EQ(plan.passB.texSize[0], float(c.evenW));
        EXPECT_FLOAT_EQ(plan.passB.dstSize[1], float(c.params.outHeight));
    }
    // The area's rectangle in normalised coordinates, odd columns dropped.
    gpuconv::Plan plan;
    ASSERT_TRUE(gpuconv::makePlan(request(100, 50, 201, 101, 200, 100), 400, 200, &plan));
    EXPECT_FLOAT_EQ(plan.passA.srcRect[0], 0.25f);
    EXPECT_FLOAT_EQ(plan.passA.srcRect[1], 0.25f);
    EXPECT_FLOAT_EQ(plan.passA.srcRect[2], 300.0f / 400.0f);
    EXPECT_FLOAT_EQ(plan.passA.srcRect[3], 150.0f / 200.0f);
}

TEST(GpuConvertReference, CatmullRomWeights)
{
    struct {
        float f;
        std::array<float, 4> w;
    } const cases[] = {{0.0f, {0, 1, 0, 0}}, {0.5f, {-0.0625f, 0.5625f, 0.5625f, -0.0625f}}, {1.0f, {0, 0, 1, 0}}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.f);
        std::array<float, 4> const w = gpuconv::catmullWeights(c.f);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(w[std::size_t(i)], c.w[std::size_t(i)], 1e-6);
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-6);
    }
}

// Enlarging by a whole factor without sharpening reproduces the source pixels
// at their centres (f = 0 there): a 2x enlargement puts each source pixel's
// centre between output pixels, a 3x one on an output pixel.
TEST(GpuConvertReference, WholeFactorEnlargementKeepsCentres)
{
    Picture const pic = blocksBgra(32, 16);
    Output out(96, 48);
    ASSERT_TRUE(gpuconv::reference::convert(pic.view, request(0, 0, 32, 16, 96, 48, false, 0.0f, 0.0f), out.planes(false, true)));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            std::uint8_t const* s = pic.bytes.data() + (y * 32 + x) * 4;
            std::uint8_t const* o = out.bgra.data() + ((3 * y + 1) * 96 + 3 * x + 1) * 4;
            ASSERT_LE(std::abs(int(s[0]) - int(o[0])), 1) << x << "," << y;
            ASSERT_LE(std::abs(int(s[2]) - int(o[2])), 1) << x << "," << y;
        }
    }
}

struct SharpenCase {
    char const* name;
    std::function<Picture()> picture;
    float sharpness;
    bool changes; // against the same enlargement without sharpening
};

TEST(GpuConvertReference, Sharpening)
{
    SharpenCase const cases[] = {
        {"sharpness 0 on edges", [] { return blocksBgra(40, 24); }, 0.0f, false},
        {"a flat area", [] { return solidBgra(40, 24, 90, 140, 200); }, 1.0f, false},
        {"sharpness 1 on edges", [] { return blocksBgra(40, 24); }, 1.0f, true},
        {"sharpness 0.5 on edges", [] { return blocksBgra(40, 24); }, 0.5f, true},
    };
    for (SharpenCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Picture const pic = c.picture();
        Output plain(64, 40);
        Output sharp(64, 40);
        // Sharpness below 0.001 is no sharpening: the reference without it.
        ASSERT_TRUE(gpuconv::reference::convert(pic.view, request(0, 0, 40, 24, 64, 40, false, 0, 0.0f), plain.planes()));
        ASSERT_TRUE(gpuconv::reference::convert(pic.view, request(0, 0, 40, 24, 64, 40, false, 0, c.sharpness), sharp.planes()));
        EXPECT_EQ(compare(plain, sharp).most > 0, c.changes) << compare(plain, sharp).where;
    }
    // A flat area comes out as it went in.
    Picture const flat = solidBgra(40, 24, 90, 140, 200);
    Output out(64, 40);
    ASSERT_TRUE(gpuconv::reference::convert(flat.view, request(0, 0, 40, 24, 64, 40, false, 0, 1.0f), out.planes()));
    EXPECT_EQ(out.bgra[(20 * 64 + 30) * 4 + 1], 140);
}

// Shrinking reads the mip chain: 2560x1440 to 1280x720 reads level 1, each
// pixel the mean of its 2x2 block; equal sizes read level 0 unchanged.
TEST(GpuConvertReference, MipPath)
{
    Picture const pic = makeBgra(2560, 1440, [](int x, int y, std::uint8_t* px) {
        px[0] = std::uint8_t((x % 2) * 100);
        px[1] = std::uint8_t((y % 2) * 200);
        px[2] = std::uint8_t((x / 7) % 256);
        px[3] = 255;
    });
    Output half(1280, 720);
    ASSERT_TRUE(gpuconv::reference::convert(pic.view, request(0, 0, 2560, 1440, 1280, 720), half.planes(false, true)));
    std::uint8_t const* px = half.bgra.data() + (100 * 1280 + 300) * 4;
    EXPECT_EQ(px[0], 50);
    EXPECT_EQ(px[1], 100);
    EXPECT_EQ(px[2], 85);

    Picture const ramp = rampBgra(1920, 1080);
    Output same(1920, 1080);
    ASSERT_TRUE(gpuconv::reference::convert(ramp.view, request(0, 0, 1920, 1080, 1920, 1080), same.planes(false, true)));
    for (int y = 0; y < 1080; y += 7)
        for (int x = 0; x < 1920; x += 5)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(same.bgra[(std::size_t(y) * 1920 + x) * 4 + c], ramp.bytes[(std::size_t(y) * 1920 + x) * 4 + c]);

    gpuconv::Image8 level0;
    level0.width = 5;
    level0.height = 3;
    level0.bgra.assign(5 * 3 * 4, 255);
    std::vector<gpuconv::Image8> const chain = gpuconv::reference::mipChain(level0);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1].width, 2);
    EXPECT_EQ(chain[1].height, 1);
    EXPECT_EQ(chain[2].width, 1);
    EXPECT_EQ(chain[2].height, 1);
}

TEST(GpuConvertReference, NothingToConvert)
{
    Picture const pic = solidBgra(8, 8, 1, 2, 3);
    Output out(8, 8);
    EXPECT_FALSE(gpuconv::reference::convert(pic.view, request(0, 0, 1, 8, 8, 8), out.planes()));
    EXPECT_FALSE(gpuconv::reference::convert(pic.view, request(0, 0, 8, 8, 8, 1), out.planes()));
    gpuconv::SourcePicture none = pic.view;
    none.data = nullptr;
    EXPECT_FALSE(gpuconv::reference::convert(none, request(0, 0, 8, 8, 8, 8), out.planes()));
    EXPECT_STREQ(gpuconv::nothingToConvertText(), "nothing to convert");
}

TEST(GpuConvertReference, HalfFloats)
{
    float const values[] = {0.0f, 1.0f, -2.5f, 0.9755859375f, 3.0f, 65504.0f, 6.1035156e-5f, 5.9604645e-8f};
    for (float v : values)
        EXPECT_FLOAT_EQ(gpuconv::halfToFloat(gpuconv::floatToHalf(v)), v) << v;
    EXPECT_EQ(gpuconv::floatToHalf(1.0f), 0x3c00);
    EXPECT_EQ(gpuconv::floatToHalf(1e6f), 0x7c00);
}

struct ProbeCase {
    char const* name;
    int w, h;
    char const* text;
};

// Probes outside the picture are written "(none)", never read.
TEST(GpuConvertReference, DebugProbes)
{
    ProbeCase const cases[] = {
        {"wide", 400, 100, " bg (280,30,0) grey (70,50,0) white (200,50,0) 4x (330,50,0)"},
        {"330 wide", 330, 10, " bg (230,3,0) grey (70,5,0) white (200,5,0) 4x (none)"},
        {"narrow", 64, 2, " bg (44,0,0) grey (none) white (none) 4x (none)"},
    };
    for (ProbeCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const text = gpuconv::probeText(c.w, c.h, [&](int x, int y) {
            EXPECT_LT(x, c.w);
            EXPECT_LT(y, c.h);
            return std::array<int, 3> {x, y, 0};
        });
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(gpuconv::passAHeader(11, 87, 1.0f / 3.0f, 1.0f), "gpu debug pass A (sdr): mips 11 fmt 87 sdrScale 0.333333 hdr 1");
}

} // namespace
