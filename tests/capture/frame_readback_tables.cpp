// The pixels of a captured frame for the CPU conversions: a memory frame's
// content rectangle read in place, a misplaced rectangle or another format
// refused, and on Windows a texture frame's rectangle read back as the
// texture's own pixels.
#include "capture/frame_readback.h"

#include "tests/capture/gpuconvert_cases.h"
#ifdef _WIN32
#include "tests/capture/gpuconvert_d3d11_under_test.h"
#endif

#include <gtest/gtest.h>

#include <cstring>

using namespace gpuconvtest;

namespace {

// The pixels of the picture's region that the read does not hold.
int mismatches(Picture const& pic, int x, int y, gpuconv::FrameReadback::Pixels const& px)
{
    int bad = 0;
    for (int row = 0; row < px.height; ++row) {
        std::uint8_t const* want = pic.bytes.data() + (std::size_t(y + row) * pic.view.width + std::size_t(x)) * 4;
        std::uint8_t const* got = px.data + std::size_t(row) * std::size_t(px.stride);
        for (int col = 0; col < px.width; ++col)
            bad += std::memcmp(want + col * 4, got + col * 4, 4) != 0 ? 1 : 0;
    }
    return bad;
}

korvel::VideoFrame memoryFrame(Picture const& pic, int x, int y, int w, int h)
{
    korvel::VideoFrame f;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    f.format = korvel::kFrameFormatBgra8;
    f.storage = korvel::kFrameStorageMemory;
    f.data = pic.bytes.data();
    f.stride = pic.view.stride;
    f.data_width = pic.view.width;
    f.data_height = pic.view.height;
    return f;
}

struct Region {
    char const* name;
    int x, y, w, h;
};

Region const kRegions[] = {
    {"whole", 0, 0, 200, 120},
    {"client area", 8, 31, 184, 81},
    {"one pixel", 199, 119, 1, 1},
};

Region const kRefused[] = {
    {"beyond the right edge", 150, 0, 100, 10},
    {"beyond the bottom", 0, 100, 10, 30},
    {"negative corner", -1, 0, 10, 10},
    {"empty", 0, 0, 0, 10},
};

TEST(FrameReadback, MemoryFramesReadInPlace)
{
    Picture const pic = blocksBgra(200, 120);
    gpuconv::FrameReadback reader;
    for (Region const& r : kRegions) {
        korvel::VideoFrame const f = memoryFrame(pic, r.x, r.y, r.w, r.h);
        ASSERT_TRUE(gpuconv::FrameReadback::readable(f)) << r.name;
        gpuconv::FrameReadback::Pixels px;
        ASSERT_TRUE(reader.read(f, &px)) << r.name << ": " << reader.lastError();
        EXPECT_EQ(px.width, r.w) << r.name;
        EXPECT_EQ(px.height, r.h) << r.name;
        EXPECT_EQ(px.stride, pic.view.stride) << r.name;
        EXPECT_EQ(mismatches(pic, r.x, r.y, px), 0) << r.name;
    }
    for (Region const& r : kRefused) {
        gpuconv::FrameReadback::Pixels px;
        EXPECT_FALSE(reader.read(memoryFrame(pic, r.x, r.y, r.w, r.h), &px)) << r.name;
        EXPECT_EQ(px.data, nullptr) << r.name;
        EXPECT_FALSE(reader.lastError().empty()) << r.name;
    }
}

TEST(FrameReadback, RefusesWhatItCannotRead)
{
    Picture const pic = blocksBgra(64, 32);
    korvel::VideoFrame hdr = memoryFrame(pic, 0, 0, 32, 32);
    hdr.format = korvel::kFrameFormatRgba16f;
    korvel::VideoFrame noData = memoryFrame(pic, 0, 0, 64, 32);
    noData.data = nullptr;
    korvel::VideoFrame unknown = memoryFrame(pic, 0, 0, 64, 32);
    unknown.storage = 7;
    korvel::VideoFrame noTexture = memoryFrame(pic, 0, 0, 64, 32);
    noTexture.storage = korvel::kFrameStorageTexture;
    struct Case {
        char const* name;
        korvel::VideoFrame frame;
    } const cases[] = {{"HDR picture", hdr}, {"no data", noData}, {"unknown storage", unknown}, {"no texture", noTexture}};
    gpuconv::FrameReadback reader;
    for (Case const& c : cases) {
        gpuconv::FrameReadback::Pixels px;
        EXPECT_FALSE(reader.read(c.frame, &px)) << c.name;
        EXPECT_EQ(px.data, nullptr) << c.name;
    }
    EXPECT_FALSE(gpuconv::FrameReadback::readable(noData));
    EXPECT_FALSE(gpuconv::FrameReadback::readable(unknown));
    EXPECT_FALSE(gpuconv::FrameReadback::readable(noTexture));
}

#ifdef _WIN32
TEST(FrameReadback, TextureFramesReadBackAsTheTexturesPixels)
{
    ID3D11Device* device = makeDevice();
    ASSERT_NE(device, nullptr);
    Picture const pic = blocksBgra(200, 120);
    PictureTexture texture;
    ID3D11Texture2D* const tex = texture.put(device, pic.view);
    ASSERT_NE(tex, nullptr);
    gpuconv::FrameReadback reader;
    auto textureFrame = [&](int x, int y, int w, int h) {
        korvel::VideoFrame f;
        f.x = x;
        f.y = y;
        f.width = w;
        f.height = h;
        f.format = korvel::kFrameFormatBgra8;
        f.storage = korvel::kFrameStorageTexture;
        f.texture = tex;
        return f;
    };
    for (Region const& r : kRegions) {
        korvel::VideoFrame const f = textureFrame(r.x, r.y, r.w, r.h);
        ASSERT_TRUE(gpuconv::FrameReadback::readable(f)) << r.name;
        gpuconv::FrameReadback::Pixels px;
        ASSERT_TRUE(reader.read(f, &px)) << r.name << ": " << reader.lastError();
        EXPECT_EQ(px.width, r.w) << r.name;
        EXPECT_EQ(px.height, r.h) << r.name;
        EXPECT_EQ(mismatches(pic, r.x, r.y, px), 0) << r.name;
        reader.release();
    }
    for (Region const& r : kRefused) {
        gpuconv::FrameReadback::Pixels px;
        EXPECT_FALSE(reader.read(textureFrame(r.x, r.y, r.w, r.h), &px)) << r.name;
        EXPECT_EQ(px.data, nullptr) << r.name;
    }
    reader.reset();
    device->Release();
}
#else
TEST(FrameReadback, TexturesAreNotReadableInThisBuild)
{
    korvel::VideoFrame f;
    f.width = 16;
    f.height = 16;
    f.format = korvel::kFrameFormatBgra8;
    f.storage = korvel::kFrameStorageTexture;
    f.texture = reinterpret_cast<ID3D11Texture2D*>(0x1000);
    EXPECT_FALSE(gpuconv::FrameReadback::readable(f));
    gpuconv::FrameReadback reader;
    gpuconv::FrameReadback::Pixels px;
    EXPECT_FALSE(reader.read(f, &px));
    EXPECT_EQ(px.data, nullptr);
}
#endif

} // namespace
