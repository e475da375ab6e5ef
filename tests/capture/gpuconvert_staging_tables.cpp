// The staging read-back of captured textures (Direct3D 11): a region of a
// BGRA texture reads back as the texture's own pixels, the staging texture
// is kept while the size stays, and a region outside the texture is refused.
#include "capture/gpuconvert_staging.h"

#include "tests/capture/gpuconvert_cases.h"
#include "tests/capture/gpuconvert_d3d11_under_test.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace gpuconvtest;

namespace {

// The pixels of the picture's region that the mapping does not hold.
int mismatches(Picture const& pic, int x, int y, int w, int h, gpuconv::StagingReadback::Mapped const& m)
{
    int bad = 0;
    for (int row = 0; row < h; ++row) {
        std::uint8_t const* want = pic.bytes.data() + (std::size_t(y + row) * pic.view.width + std::size_t(x)) * 4;
        std::uint8_t const* got = m.data + std::size_t(row) * std::size_t(m.stride);
        for (int col = 0; col < w; ++col)
            bad += std::memcmp(want + col * 4, got + col * 4, 4) != 0 ? 1 : 0;
    }
    return bad;
}

TEST(StagingReadback, RegionsReadBackAsTheTexturesPixels)
{
    ID3D11Device* device = makeDevice();
    ASSERT_NE(device, nullptr);
    Picture const pic = blocksBgra(200, 120);
    PictureTexture texture;
    ID3D11Texture2D* const tex = texture.put(device, pic.view);
    ASSERT_NE(tex, nullptr);
    struct Case {
        char const* name;
        int x, y, w, h;
        int builds; // staging textures made so far
    } const cases[] = {
        {"whole", 0, 0, 200, 120, 1},
        {"region", 37, 21, 100, 60, 2},
        {"same size elsewhere", 90, 50, 100, 60, 2},
        {"one pixel", 199, 119, 1, 1, 3},
    };
    gpuconv::StagingReadback readback;
    for (Case const& c : cases) {
        gpuconv::StagingReadback::Mapped m;
        ASSERT_TRUE(readback.map(tex, c.x, c.y, c.w, c.h, &m)) << c.name << ": " << readback.lastError();
        EXPECT_EQ(m.width, c.w) << c.name;
        EXPECT_EQ(m.height, c.h) << c.name;
        EXPECT_GE(m.stride, c.w * 4) << c.name;
        EXPECT_EQ(mismatches(pic, c.x, c.y, c.w, c.h, m), 0) << c.name;
        readback.unmap();
        EXPECT_EQ(readback.builds(), c.builds) << c.name;
    }
    struct Bad {
        char const* name;
        int x, y, w, h;
    } const refused[] = {
        {"beyond the right edge", 150, 0, 100, 10},
        {"beyond the bottom", 0, 100, 10, 30},
        {"negative corner", -1, 0, 10, 10},
        {"empty", 0, 0, 0, 10},
    };
    for (Bad const& b : refused) {
        gpuconv::StagingReadback::Mapped m;
        EXPECT_FALSE(readback.map(tex, b.x, b.y, b.w, b.h, &m)) << b.name;
        EXPECT_EQ(m.data, nullptr) << b.name;
    }
    readback.reset();
    device->Release();
}

} // namespace
