// The game view's Direct3D 11 slots on a device of the test's own: slot
// choice, slot textures made anew only on a size or format change, the
// content rectangle's copy read back, dropped frames and the references held.
#include "capture/gameview_d3d11.h"
#include "platform/platform.h"
#include "tests/capture/gpuconvert_d3d11_under_test.h"

#include <d3d11_4.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using gameview::D3d11Slots;
using gameview::Handed;

// Bit patterns only: the copy is exact, so any value shows a misplaced row
// or column. Half floats stay below the exponent of infinities and NaNs.
std::vector<std::uint8_t> pattern(int w, int h, bool hdr)
{
    int const bpp = hdr ? 8 : 4;
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * std::size_t(bpp));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * std::size_t(bpp);
            if (hdr) {
                for (int c = 0; c < 4; ++c) {
                    auto const v = std::uint16_t((x * 7 + y * 131 + c * 29) & 0x3fff);
                    std::memcpy(p + 2 * c, &v, 2);
                }
            } else {
                p[0] = std::uint8_t(x);
                p[1] = std::uint8_t(y);
                p[2] = std::uint8_t(x ^ (y << 3));
                p[3] = 255;
            }
        }
    return px;
}

// A captured frame's texture (as the capture source delivers it) holding
// the pattern.
class FrameTexture {
public:
    FrameTexture(ID3D11Device* device, int w, int h, bool hdr) : w_(w), h_(h), hdr_(hdr), pixels_(pattern(w, h, hdr))
    {
        gpuconv::SourcePicture picture;
        picture.format = hdr ? gpuconv::kSourceRgba16f : gpuconv::kSourceBgra8;
        picture.width = w;
        picture.height = h;
        picture.data = pixels_.data();
        picture.stride = w * (hdr ? 8 : 4);
        texture_ = holder_.put(device, picture);
    }
    FrameTexture(FrameTexture const&) = delete;
    FrameTexture& operator=(FrameTexture const&) = delete;

    korvel::VideoFrame frame(int x, int y, int w, int h) const
    {
        korvel::VideoFrame f;
        f.x = x;
        f.y = y;
        f.width = w;
        f.height = h;
        f.format = hdr_ ? korvel::kFrameFormatRgba16f : korvel::kFrameFormatBgra8;
        f.storage = korvel::kFrameStorageTexture;
        f.texture = texture_;
        f.sdr_white_nits = hdr_ ? 240.0f : 0.0f;
        return f;
    }
    korvel::VideoFrame whole() const { return frame(0, 0, w_, h_); }
    ID3D11Texture2D* texture() const { return texture_; }
    std::vector<std::uint8_t> const& pixels() const { return pixels_; }
    int width() const { return w_; }

private:
    int w_;
    int h_;
    bool hdr_;
    std::vector<std::uint8_t> pixels_;
    gpuconvtest::PictureTexture holder_;
    ID3D11Texture2D* texture_ = nullptr;
};

// The slot texture's rows, through a staging copy; empty on failure.
std::vector<std::uint8_t> readBack(ID3D11Device* device, ID3D11Texture2D* texture)
{
    D3D11_TEXTURE2D_DESC td = {};
    texture->GetDesc(&td);
    td.Usage = D3D11_USAGE_STAGING;
    td.BindFlags = 0;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(device->CreateTexture2D(&td, nullptr, &staging)))
        return {};
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    context->CopyResource(staging, texture);
    std::vector<std::uint8_t> out;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        std::size_t const row = td.Width * (td.Format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8u : 4u);
        out.resize(row * td.Height);
        for (UINT y = 0; y < td.Height; ++y)
            std::memcpy(out.data() + y * row, static_cast<std::uint8_t const*>(mapped.pData) + y * mapped.RowPitch,
                        row);
        context->Unmap(staging, 0);
    }
    context->Release();
    staging->Release();
    return out;
}

ULONG references(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

class GameViewD3d11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = gpuconvtest::makeDevice();
        ASSERT_NE(device_, nullptr) << "no Direct3D 11 device";
    }
    void TearDown() override
    {
        if (device_)
            device_->Release();
    }
    ID3D11Device* device_ = nullptr;
};

struct RegionCase {
    char const* name;
    int texW, texH;
    bool hdr;
    int x, y, w, h;
};

TEST_F(GameViewD3d11, TheContentRectangleIsCopiedIntoASlotOfTheFramesFormat)
{
    RegionCase const cases[] = {
        {"whole BGRA8", 64, 48, false, 0, 0, 64, 48},
        {"inner BGRA8", 64, 48, false, 5, 7, 20, 10},
        {"bottom right BGRA8", 64, 48, false, 44, 38, 20, 10},
        {"one pixel BGRA8", 64, 48, false, 63, 47, 1, 1},
        {"whole FP16", 40, 30, true, 0, 0, 40, 30},
        {"inner FP16", 40, 30, true, 3, 2, 17, 9},
    };
    for (RegionCase const& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTexture const source(device_, c.texW, c.texH, c.hdr);
        ASSERT_NE(source.texture(), nullptr);
        D3d11Slots slots;
        ASSERT_TRUE(slots.attach(device_));
        Handed handed;
        ASSERT_TRUE(slots.take(source.frame(c.x, c.y, c.w, c.h), &handed));
        EXPECT_EQ(handed.slot, 0);
        EXPECT_EQ(handed.width, c.w);
        EXPECT_EQ(handed.height, c.h);
        EXPECT_EQ(handed.hdr, c.hdr);
        EXPECT_TRUE(handed.sizeChanged);
        EXPECT_EQ(slots.latest(), 0);

        gameview::D3d11Slot const& slot = slots.slot(0);
        ASSERT_NE(slot.texture, nullptr);
        EXPECT_EQ(slot.generation, 1u);
        D3D11_TEXTURE2D_DESC td = {};
        slot.texture->GetDesc(&td);
        EXPECT_EQ(int(td.Width), c.w);
        EXPECT_EQ(int(td.Height), c.h);
        EXPECT_EQ(td.MipLevels, 1u);
        EXPECT_EQ(td.ArraySize, 1u);
        EXPECT_EQ(td.Format, c.hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM);
        EXPECT_EQ(td.SampleDesc.Count, 1u);
        EXPECT_EQ(td.Usage, D3D11_USAGE_DEFAULT);
        EXPECT_EQ(td.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE));
        EXPECT_EQ(td.CPUAccessFlags, 0u);
        EXPECT_EQ(td.MiscFlags, 0u);
        // The scene graph samples it through a view of the texture's own format.
        D3D11_SHADER_RESOURCE_VIEW_DESC vd = {};
        vd.Format = td.Format;
        vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        vd.Texture2D.MipLevels = 1;
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(slot.texture, &vd, &view)));
        if (view)
            view->Release();

        std::vector<std::uint8_t> const got = readBack(device_, slot.texture);
        int const bpp = c.hdr ? 8 : 4;
        ASSERT_EQ(got.size(), std::size_t(c.w) * std::size_t(c.h) * std::size_t(bpp));
        int wrongRows = 0;
        int firstWrong = -1;
        for (int y = 0; y < c.h; ++y) {
            std::uint8_t const* want = source.pixels().data()
                + (std::size_t(c.y + y) * std::size_t(source.width()) + std::size_t(c.x)) * std::size_t(bpp);
            if (std::memcmp(got.data() + std::size_t(y) * std::size_t(c.w) * std::size_t(bpp), want,
                            std::size_t(c.w) * std::size_t(bpp))
                != 0) {
                ++wrongRows;
                if (firstWrong < 0)
                    firstWrong = y;
            }
        }
        EXPECT_EQ(wrongRows, 0) << "first wrong row " << firstWrong;
    }
}

// A script of frames (F) and render passes (D): each frame's slot is the
// first that is neither the newest picture nor the one being drawn.
TEST_F(GameViewD3d11, EachFrameGoesIntoASlotNeitherNewestNorDrawn)
{
    struct Script {
        char const* steps;
        std::vector<int> slots; // one per F
    };
    Script const scripts[] = {
        {"FFF", {0, 1, 0}},
        {"FDFF", {0, 1, 2}},
        {"FDFDFF", {0, 1, 0, 2}},
        {"FDFDFDF", {0, 1, 0, 1}},
        {"DFDDFF", {0, 1, 2}},
    };
    FrameTexture const source(device_, 32, 16, false);
    ASSERT_NE(source.texture(), nullptr);
    for (Script const& s : scripts) {
        SCOPED_TRACE(s.steps);
        D3d11Slots slots;
        ASSERT_TRUE(slots.attach(device_));
        std::vector<int> got;
        ID3D11Texture2D* made[gameview::kSlotCount] = {};
        for (char const* step = s.steps; *step; ++step) {
            if (*step == 'D') {
                EXPECT_EQ(slots.beginDraw(), slots.latest());
                continue;
            }
            int const latest = slots.latest();
            int const rendering = slots.rendering();
            Handed handed;
            ASSERT_TRUE(slots.take(source.whole(), &handed));
            EXPECT_NE(handed.slot, latest);
            EXPECT_NE(handed.slot, rendering);
            EXPECT_EQ(slots.latest(), handed.slot);
            EXPECT_EQ(slots.rendering(), rendering) << "a frame never moves the slot being drawn";
            EXPECT_EQ(handed.sizeChanged, latest == -1);
            got.push_back(handed.slot);
            // Same size and format: a slot's texture is made once and reused.
            gameview::D3d11Slot const& slot = slots.slot(handed.slot);
            if (made[handed.slot]) {
                EXPECT_EQ(slot.texture, made[handed.slot]);
            }
            made[handed.slot] = slot.texture;
            EXPECT_EQ(slot.generation, 1u);
        }
        EXPECT_EQ(got, s.slots);
    }
}

// Two frames of A fill slots 0 and 1; the third frame (B) reuses slot 0.
TEST_F(GameViewD3d11, OnlyTheWrittenSlotIsMadeAnewOnASizeOrFormatChange)
{
    struct Change {
        char const* name;
        int w, h;
        bool hdr;
        bool remade;
        bool sizeChanged;
    };
    Change const changes[] = {
        {"same", 48, 32, false, false, false},
        {"wider", 64, 32, false, true, true},
        {"lower", 48, 20, false, true, true},
        {"format only", 48, 32, true, true, false},
    };
    FrameTexture const a(device_, 48, 32, false);
    ASSERT_NE(a.texture(), nullptr);
    for (Change const& c : changes) {
        SCOPED_TRACE(c.name);
        FrameTexture const b(device_, c.w, c.h, c.hdr);
        ASSERT_NE(b.texture(), nullptr);
        D3d11Slots slots;
        ASSERT_TRUE(slots.attach(device_));
        Handed handed;
        ASSERT_TRUE(slots.take(a.whole(), &handed));
        ASSERT_TRUE(slots.take(a.whole(), &handed));
        ASSERT_EQ(handed.slot, 1);
        ID3D11Texture2D* const slot1 = slots.slot(1).texture;
        ASSERT_TRUE(slots.take(b.whole(), &handed));
        ASSERT_EQ(handed.slot, 0);
        EXPECT_EQ(handed.sizeChanged, c.sizeChanged);
        EXPECT_EQ(slots.slot(0).generation, c.remade ? 2u : 1u);
        EXPECT_EQ(slots.slot(0).width, c.w);
        EXPECT_EQ(slots.slot(0).height, c.h);
        EXPECT_EQ(slots.slot(0).hdr, c.hdr);
        EXPECT_EQ(slots.slot(1).texture, slot1);
        EXPECT_EQ(slots.slot(1).generation, 1u);
        EXPECT_EQ(slots.slot(2).texture, nullptr);
        D3D11_TEXTURE2D_DESC td = {};
        slots.slot(0).texture->GetDesc(&td);
        EXPECT_EQ(int(td.Width), c.w);
        EXPECT_EQ(td.Format, c.hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM);
        // The copy is right in the remade texture too.
        std::vector<std::uint8_t> const got = readBack(device_, slots.slot(0).texture);
        EXPECT_EQ(got, b.pixels());
    }
}

TEST_F(GameViewD3d11, FramesThatCannotBeCopiedAreDropped)
{
    ID3D11Device* other = gpuconvtest::makeDevice();
    ASSERT_NE(other, nullptr);
    FrameTexture const mine(device_, 32, 16, false);
    FrameTexture const theirs(other, 32, 16, false);
    ASSERT_NE(mine.texture(), nullptr);
    ASSERT_NE(theirs.texture(), nullptr);
    struct Drop {
        char const* name;
        korvel::VideoFrame frame;
    };
    auto edited = [&](auto edit) {
        korvel::VideoFrame f = mine.whole();
        edit(f);
        return f;
    };
    std::uint8_t memory[32 * 16 * 4] = {};
    Drop const drops[] = {
        {"a picture in memory", edited([&](korvel::VideoFrame& f) {
             f.storage = korvel::kFrameStorageMemory;
             f.data = memory;
             f.stride = 32 * 4;
             f.data_width = 32;
             f.data_height = 16;
         })},
        {"no texture", edited([](korvel::VideoFrame& f) { f.texture = nullptr; })},
        {"empty rectangle", edited([](korvel::VideoFrame& f) { f.width = 0; })},
        {"right of the texture", edited([](korvel::VideoFrame& f) { f.x = 1; })},
        {"below the texture", edited([](korvel::VideoFrame& f) { f.y = 4; })},
        {"left of the texture", edited([](korvel::VideoFrame& f) { f.x = -1; f.width = 8; })},
        {"texture of another device", theirs.whole()},
    };
    for (Drop const& d : drops) {
        SCOPED_TRACE(d.name);
        D3d11Slots slots;
        ASSERT_TRUE(slots.attach(device_));
        Handed handed;
        ASSERT_TRUE(slots.take(mine.frame(0, 0, 16, 8), &handed));
        EXPECT_FALSE(slots.take(d.frame, &handed));
        EXPECT_EQ(slots.latest(), 0);
        EXPECT_EQ(slots.slot(0).width, 16);
        EXPECT_EQ(slots.slot(1).texture, nullptr);
        EXPECT_EQ(slots.slot(1).generation, 0u);
    }
    {
        SCOPED_TRACE("no device");
        D3d11Slots slots;
        Handed handed;
        EXPECT_FALSE(slots.take(mine.whole(), &handed));
        EXPECT_EQ(slots.latest(), -1);
    }
    other->Release();
}

TEST_F(GameViewD3d11, TheDeviceIsHeldProtectedAndLetGoWithTheSlots)
{
    FrameTexture const source(device_, 32, 16, false);
    ASSERT_NE(source.texture(), nullptr);
    ULONG const deviceRefs = references(device_);
    ULONG const frameRefs = references(source.texture());
    {
        D3d11Slots slots;
        EXPECT_FALSE(slots.attach(nullptr));
        EXPECT_EQ(slots.device(), nullptr);
        ASSERT_TRUE(slots.attach(device_));
        EXPECT_EQ(slots.device(), device_);
        ASSERT_NE(slots.context(), nullptr);
        ID3D11Multithread* multithread = nullptr;
        ASSERT_TRUE(SUCCEEDED(slots.context()->QueryInterface(__uuidof(ID3D11Multithread),
                                                              reinterpret_cast<void**>(&multithread))));
        EXPECT_TRUE(multithread->GetMultithreadProtected());
        multithread->Release();
        EXPECT_TRUE(slots.multithreadProtected());

        Handed handed;
        ASSERT_TRUE(slots.take(source.whole(), &handed));
        slots.beginDraw();
        ASSERT_TRUE(slots.take(source.whole(), &handed));
        EXPECT_EQ(references(source.texture()), frameRefs) << "the frame's texture is only lent";

        // The scene graph invalidated: nothing held, no picture, and a frame
        // meanwhile is dropped.
        slots.detach();
        EXPECT_EQ(slots.device(), nullptr);
        EXPECT_EQ(slots.context(), nullptr);
        EXPECT_EQ(slots.latest(), -1);
        EXPECT_EQ(slots.rendering(), -1);
        for (int i = 0; i < gameview::kSlotCount; ++i)
            EXPECT_EQ(slots.slot(i).texture, nullptr) << i;
        EXPECT_FALSE(slots.take(source.whole(), &handed));
        EXPECT_EQ(references(device_), deviceRefs);

        // A device again: the next frame makes its slot texture anew.
        ASSERT_TRUE(slots.attach(device_));
        ASSERT_TRUE(slots.take(source.whole(), &handed));
        EXPECT_EQ(handed.slot, 0);
        EXPECT_TRUE(handed.sizeChanged);
        EXPECT_EQ(slots.slot(0).generation, 2u);
    }
    EXPECT_EQ(references(device_), deviceRefs);
    EXPECT_EQ(references(source.texture()), frameRefs);
}

} // namespace
