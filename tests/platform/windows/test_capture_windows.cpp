// The window capture ("wgc") and screen-area capture ("dxgidup") of the
// Windows build: their registration, the runtime interface ids, the start
// failures this system allows to reach, and the pointer drawing on the GPU.
#include "platform/windows/dxgidup_capture_windows.h"
#include "platform/windows/platform_windows.h"
#include "platform/windows/wgc_capture_windows.h"
#include "platform/windows/winrt_capture_abi_windows.h"
#include "windows_test_support.h"

#include "platform/backend_registry.h"
#include "platform/capture_logic.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using korvel_test::target_of;
using korvel_test::TestWindow;
namespace cap = korvel::platform::capture;
namespace win = korvel::platform::windows;

// Sets (or with null removes) a variable of the process environment for one
// test.
class ScopedEnvironment {
public:
    ScopedEnvironment(wchar_t const* name, wchar_t const* value)
        : name_(name)
    {
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }

private:
    wchar_t const* name_;
};

// A hardware Direct3D 11 device and its immediate context.
struct Device {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    Device()
    {
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                          D3D11_SDK_VERSION, &device, nullptr, &context);
    }
    ~Device()
    {
        if (context)
            context->Release();
        if (device)
            device->Release();
    }
};

TEST(CaptureRegistration, WgcOnlyWhenSupportedDxgidupAlways)
{
    struct Case {
        bool supported;
        std::vector<std::string> names;
    };
    for (Case const& c : {Case {true, {"dxgidup", "wgc"}}, Case {false, {"dxgidup"}}}) {
        korvel::BackendRegistry registry;
        win::register_backends_with(registry, c.supported);
        EXPECT_EQ(registry.capture_names(), c.names) << c.supported;
        for (auto const& name : c.names) {
            auto source = registry.make_capture(name);
            ASSERT_NE(source, nullptr) << name;
            EXPECT_EQ(source->name(), name);
        }
        EXPECT_EQ(registry.make_capture("WGC"), nullptr);
        EXPECT_EQ(registry.input_names(), (std::vector<std::string> {"sendinput", "vigem"}));
        EXPECT_TRUE(registry.encoder_names().empty());
    }
    // This system has no Windows Graphics Capture.
    EXPECT_FALSE(win::wgc_supported());
}

TEST(WinrtIds, ParameterisedIdsFollowTheSignatureHash)
{
    struct Case {
        char const* signature;
        char const* id;
    };
    Case const cases[] = {
        {win::winrt::kFramePoolHandlerSignature, "51a947f7-79cf-5a3e-a3a5-1289cfa6dfe8"},
        {win::winrt::kItemHandlerSignature, "e9c610c0-a68c-5bd9-8021-8589346eeee2"},
        // IVector<String>, whose id is documented.
        {"pinterface({913337e9-11a1-4345-a3a2-4e7f956e222d};string)", "98b9acc1-4b56-532e-ac73-03d5291cca90"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(win::winrt::guid_text(win::winrt::parameterized_iid(c.signature)), c.id) << c.signature;
    // The ids the handlers answer to are the computed ones.
    EXPECT_TRUE(IsEqualGUID(win::winrt::IID_FramePoolHandler,
                            win::winrt::parameterized_iid(win::winrt::kFramePoolHandlerSignature)));
    EXPECT_TRUE(
        IsEqualGUID(win::winrt::IID_ItemHandler, win::winrt::parameterized_iid(win::winrt::kItemHandlerSignature)));
    // SHA-1 over more than one block.
    auto const digest = win::winrt::sha1(std::string(1000, 'a'));
    std::string hex;
    for (auto b : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    EXPECT_EQ(hex, "291e9a6c66994949b57ba5e650361e98fc36b1ba");
}

TEST(WgcCapture, StartFailuresNameTheirStep)
{
    TestWindow window;
    window.show();
    HWND const real = window.handle();
    TestWindow gone;
    HWND const destroyed = gone.handle();
    gone.destroy();

    struct Case {
        char const* what;
        bool test_switch;
        int kind;
        std::string id;
        std::string error;
    };
    std::string const device_error = "D3D11 device for capture failed (0x8007007F)";
    Case const cases[] = {
        {"switch set to the empty text", true, 0, korvel_test::id_of(real), "test switch KORVEL_TEST_WGC_FAIL failed"},
        {"kind 1", false, 1, korvel_test::id_of(real), "target is not a window failed"},
        {"id 0", false, 0, "0", "window handle failed"},
        {"no such window", false, 0, korvel_test::id_of(destroyed), "window handle failed"},
        {"trailing text", false, 0, korvel_test::id_of(real) + "zz", device_error},
        {"a real window", false, 0, korvel_test::id_of(real), device_error},
    };
    auto capture = win::make_wgc_capture();
    EXPECT_EQ(capture->name(), "wgc");
    EXPECT_EQ(capture->last_error(), "");
    for (Case const& c : cases) {
        std::unique_ptr<ScopedEnvironment> env;
        if (c.test_switch)
            env = std::make_unique<ScopedEnvironment>(L"KORVEL_TEST_WGC_FAIL", L"");
        int calls = 0;
        korvel::CaptureTarget target;
        target.kind = c.kind;
        target.id = c.id;
        korvel::CaptureCallbacks callbacks;
        callbacks.frame = [&](korvel::VideoFrame const&) { ++calls; };
        callbacks.closed = [&](std::string const&) { ++calls; };
        korvel::CaptureOptions options;
        options.client_only = true;
        options.allow_hdr = true;
        options.capture_cursor = true;
        EXPECT_FALSE(capture->start(target, callbacks, options)) << c.what;
        // Each start replaces the text of the one before.
        EXPECT_EQ(capture->last_error(), c.error) << c.what;
        korvel_test::pump(50);
        EXPECT_EQ(calls, 0) << c.what;
    }
    capture->stop(); // idle: nothing to stop
    capture->stop();
    EXPECT_EQ(capture->last_error(), device_error);
}

TEST(WgcCapture, HandlerAnswersItsInterfacesAndFreesItselfOnLastRelease)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> const alive = token;
    int invoked = 0;
    auto* handler = new win::Handler(win::winrt::IID_FramePoolHandler,
                                     [token, &invoked](IInspectable*, IInspectable*) { ++invoked; });
    token.reset();

    for (GUID const& id : {IID_IUnknown, win::winrt::IID_FramePoolHandler, win::winrt::IID_AgileObject}) {
        void* object = nullptr;
        EXPECT_EQ(handler->QueryInterface(id, &object), S_OK);
        EXPECT_EQ(object, static_cast<IUnknown*>(handler));
        static_cast<IUnknown*>(object)->Release();
    }
    GUID const inspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
    for (GUID const& id : {win::winrt::IID_ItemHandler, inspectable, IID_IMarshal, IID_IDispatch}) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(handler->QueryInterface(id, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(handler->Invoke(nullptr, nullptr), S_OK);
    EXPECT_EQ(invoked, 1);

    EXPECT_EQ(handler->AddRef(), 2u);
    EXPECT_EQ(handler->Release(), 1u);
    EXPECT_FALSE(alive.expired());
    EXPECT_EQ(handler->Release(), 0u);
    EXPECT_TRUE(alive.expired()); // the callback went with the object
}

TEST(DxgiDupCapture, StartsThatCannotDuplicateFailQuietly)
{
    TestWindow window;
    window.show();
    TestWindow gone;
    HWND const destroyed = gone.handle();
    gone.destroy();

    auto capture = win::make_dxgidup_capture();
    EXPECT_EQ(capture->name(), "dxgidup");
    int calls = 0;
    auto callbacks = [&] {
        korvel::CaptureCallbacks c;
        c.frame = [&](korvel::VideoFrame const&) { ++calls; };
        c.closed = [&](std::string const&) { ++calls; };
        return c;
    };
    korvel::CaptureOptions options;
    options.capture_cursor = true;
    options.repeat_us = 40000;

    korvel::CaptureTarget kind1 = target_of(window.handle());
    kind1.kind = 1;
    korvel::CaptureTarget zero;
    zero.id = "0";
    for (auto const& target : {kind1, zero, target_of(destroyed)}) {
        auto const begin = std::chrono::steady_clock::now();
        EXPECT_FALSE(capture->start(target, callbacks(), options)) << target.id;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100)) << target.id;
    }

    // This system offers no duplication: the open fails after its three
    // requests (300 ms of pauses) and the device creation, long before
    // start's 5 s wait. The bound leaves room for a loaded machine.
    Device warm; // the Direct3D runtime stays loaded
    auto const begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(capture->start(target_of(window.handle()), callbacks(), options));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    capture->set_capture_cursor(false);
    capture->stop();
    korvel_test::pump(50);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(capture->last_error(), "");
}

TEST(PointerShader, CompilesForBothStages)
{
    for (auto const& [entry, profile] : {std::pair {"VS", "vs_5_0"}, std::pair {"PS", "ps_5_0"}}) {
        std::string errors;
        ID3DBlob* code = win::compile_pointer_shader(entry, profile, &errors);
        ASSERT_NE(code, nullptr) << entry << ": " << errors;
        EXPECT_GT(code->GetBufferSize(), 0u);
        code->Release();
    }
}

// ---------------------------------------------------------------------------
// The pointer pass on real textures

float half_to_float(std::uint16_t h)
{
    int const sign = h >> 15;
    int const exponent = (h >> 10) & 0x1F;
    int const mantissa = h & 0x3FF;
    float v;
    if (exponent == 0)
        v = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        v = mantissa ? NAN : INFINITY;
    else
        v = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return sign ? -v : v;
}

// Exact for the quarter steps the fixture uses.
std::uint16_t float_to_half(float f)
{
    if (f == 0.0f)
        return 0;
    int exponent = 0;
    float const m = std::frexp(f, &exponent); // f = m * 2^exponent, m in [0.5, 1)
    int const biased = exponent - 1 + 15;
    int const mantissa = int(std::lround((m * 2.0f - 1.0f) * 1024.0f));
    return std::uint16_t(biased << 10 | mantissa);
}

constexpr int kSurface = 64;

// A frame copy of kSurface x kSurface pixels with a known picture.
ID3D11Texture2D* make_frame(Device& d, DXGI_FORMAT format, std::vector<std::uint8_t>* pixels, int* pixel_size)
{
    *pixel_size = format == DXGI_FORMAT_B8G8R8A8_UNORM ? 4 : 8;
    pixels->assign(std::size_t(kSurface) * kSurface * *pixel_size, 0);
    for (int y = 0; y < kSurface; ++y)
        for (int x = 0; x < kSurface; ++x) {
            std::uint8_t* p = pixels->data() + (std::size_t(y) * kSurface + x) * *pixel_size;
            if (*pixel_size == 4) {
                p[0] = std::uint8_t(x * 4);
                p[1] = std::uint8_t(y * 4);
                p[2] = 128;
                p[3] = 255;
            } else {
                std::uint16_t const rgba[4] = {float_to_half((x % 4) * 0.25f), float_to_half((y % 4) * 0.75f),
                                               float_to_half(0.5f), float_to_half(1.0f)};
                std::memcpy(p, rgba, 8);
            }
        }
    D3D11_TEXTURE2D_DESC desc {};
    desc.Width = desc.Height = kSurface;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    D3D11_SUBRESOURCE_DATA init {pixels->data(), UINT(kSurface * *pixel_size), 0};
    ID3D11Texture2D* texture = nullptr;
    d.device->CreateTexture2D(&desc, &init, &texture);
    return texture;
}

std::vector<std::uint8_t> read_back(Device& d, ID3D11Texture2D* texture, int pixel_size)
{
    D3D11_TEXTURE2D_DESC desc {};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    std::vector<std::uint8_t> out;
    if (FAILED(d.device->CreateTexture2D(&desc, nullptr, &staging)))
        return out;
    d.context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped {};
    if (SUCCEEDED(d.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        out.resize(std::size_t(kSurface) * kSurface * pixel_size);
        for (int y = 0; y < kSurface; ++y)
            std::memcpy(out.data() + std::size_t(y) * kSurface * pixel_size,
                        static_cast<std::uint8_t const*>(mapped.pData) + std::size_t(y) * mapped.RowPitch,
                        std::size_t(kSurface) * pixel_size);
        d.context->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

// Pointer shapes as the duplication reports them, 32 x 32 pixels.
struct Shape {
    char const* name;
    cap::PointerShapeInfo info;
    std::vector<std::uint8_t> data;
};

std::vector<Shape> shapes()
{
    std::vector<Shape> out;
    {
        Shape s {"monochrome", {cap::kPointerMonochrome, 32, 64, 4, 0, 0}, std::vector<std::uint8_t>(4 * 64, 0)};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                int const bit = 7 - x % 8;
                if ((x + y) % 3 == 0)
                    s.data[std::size_t(y) * 4 + x / 8] |= std::uint8_t(1 << bit); // AND
                if ((x / 2 + y) % 2 == 0)
                    s.data[std::size_t(y + 32) * 4 + x / 8] |= std::uint8_t(1 << bit); // XOR
            }
        out.push_back(std::move(s));
    }
    {
        Shape s {"colour", {cap::kPointerColor, 32, 32, 128, 0, 0}, std::vector<std::uint8_t>(128 * 32)};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                std::uint8_t* p = s.data.data() + std::size_t(y) * 128 + x * 4;
                p[0] = std::uint8_t(x * 8);
                p[1] = std::uint8_t(y * 8);
                p[2] = 200;
                p[3] = std::uint8_t((x * 8 + y * 3) & 0xFF);
            }
        out.push_back(std::move(s));
    }
    {
        Shape s {"masked colour", {cap::kPointerMaskedColor, 32, 32, 128, 0, 0}, std::vector<std::uint8_t>(128 * 32)};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                std::uint8_t* p = s.data.data() + std::size_t(y) * 128 + x * 4;
                bool const black = (x + y) % 5 == 0;
                p[0] = black ? 0 : std::uint8_t(255 - x * 8);
                p[1] = black ? 0 : 40;
                p[2] = black ? 0 : std::uint8_t(y * 8);
                p[3] = (x / 4 + y / 4) % 2 ? 0xFF : 0x00;
            }
        out.push_back(std::move(s));
    }
    return out;
}

TEST(PointerPass, DrawsRestoresAndClipsOnTheGpu)
{
    Device d;
    ASSERT_NE(d.device, nullptr);
    struct Place {
        int x, y;
    };
    struct Format {
        DXGI_FORMAT format;
        bool hdr;
        float white;
    };
    for (Format const& f : {Format {DXGI_FORMAT_B8G8R8A8_UNORM, false, 0.0f},
                            Format {DXGI_FORMAT_R16G16B16A16_FLOAT, true, 240.0f}})
        for (Shape const& shape : shapes())
            for (Place const& at : {Place {10, 12}, Place {-7, 50}, Place {45, -9}}) {
                SCOPED_TRACE(std::string(shape.name) + (f.hdr ? " on RGBA16F" : " on BGRA8") + " at "
                             + std::to_string(at.x) + "," + std::to_string(at.y));
                std::vector<std::uint8_t> before;
                int pixel_size = 0;
                ID3D11Texture2D* frame = make_frame(d, f.format, &before, &pixel_size);
                ASSERT_NE(frame, nullptr);
                cap::PointerImage image;
                ASSERT_TRUE(cap::pointer_shape_to_bgra(shape.info, shape.data.data(), shape.data.size(), &image));

                win::PointerPass pass;
                pass.attach(d.device, d.context);
                ASSERT_TRUE(pass.set_shape(image));
                ASSERT_TRUE(pass.draw(frame, kSurface, kSurface, f.hdr, f.white, at.x, at.y));
                cap::Rect const on = cap::pointer_rect(at.x, at.y, image.width, image.height, kSurface, kSurface);
                std::vector<std::uint8_t> const after = read_back(d, frame, pixel_size);
                ASSERT_EQ(after.size(), before.size());

                float const scale = cap::hdr_white_scale(f.white);
                int wrong = 0;
                for (int y = 0; y < kSurface && wrong < 5; ++y)
                    for (int x = 0; x < kSurface && wrong < 5; ++x) {
                        std::size_t const at_pixel = (std::size_t(y) * kSurface + x) * pixel_size;
                        bool const inside = x >= on.x && x < on.x + on.w && y >= on.y && y < on.y + on.h;
                        if (!inside) {
                            if (std::memcmp(&after[at_pixel], &before[at_pixel], pixel_size) != 0) {
                                ++wrong;
                                ADD_FAILURE() << "pixel " << x << "," << y << " outside the pointer changed";
                            }
                            continue;
                        }
                        std::uint8_t const* texel =
                            image.bgra.data() + (std::size_t(y - at.y) * image.width + (x - at.x)) * 4;
                        cap::PixelF const p = cap::pointer_shader_pixel(texel, f.hdr, scale);
                        float dst[4];
                        float got[4];
                        if (pixel_size == 4) {
                            // B, G, R, A bytes.
                            float const order[4] = {before[at_pixel + 2] / 255.0f, before[at_pixel + 1] / 255.0f,
                                                    before[at_pixel] / 255.0f, before[at_pixel + 3] / 255.0f};
                            std::memcpy(dst, order, sizeof dst);
                            float const seen[4] = {after[at_pixel + 2] / 255.0f, after[at_pixel + 1] / 255.0f,
                                                   after[at_pixel] / 255.0f, after[at_pixel + 3] / 255.0f};
                            std::memcpy(got, seen, sizeof got);
                        } else {
                            std::uint16_t h[4];
                            std::memcpy(h, &before[at_pixel], 8);
                            for (int i = 0; i < 4; ++i)
                                dst[i] = half_to_float(h[i]);
                            std::memcpy(h, &after[at_pixel], 8);
                            for (int i = 0; i < 4; ++i)
                                got[i] = half_to_float(h[i]);
                        }
                        float const src[4] = {p.r, p.g, p.b, p.a};
                        for (int i = 0; i < 4; ++i) {
                            float const expected = src[i] + dst[i] * (1.0f - p.a);
                            float const tolerance = (1.0f / 255.0f) * std::max(1.0f, std::fabs(expected)) + 0.001f;
                            if (std::fabs(got[i] - expected) > tolerance) {
                                ++wrong;
                                ADD_FAILURE() << "pixel " << x << "," << y << " channel " << i << ": " << got[i]
                                              << " instead of " << expected;
                                break;
                            }
                        }
                    }

                EXPECT_TRUE(pass.drawn());
                EXPECT_TRUE(pass.restore(frame));
                EXPECT_FALSE(pass.drawn());
                EXPECT_EQ(read_back(d, frame, pixel_size), before);
                EXPECT_FALSE(pass.restore(frame)); // nothing drawn any more
                frame->Release();
            }
}

TEST(PointerPass, PointerOffThePictureDrawsNothing)
{
    Device d;
    ASSERT_NE(d.device, nullptr);
    std::vector<std::uint8_t> before;
    int pixel_size = 0;
    ID3D11Texture2D* frame = make_frame(d, DXGI_FORMAT_B8G8R8A8_UNORM, &before, &pixel_size);
    ASSERT_NE(frame, nullptr);
    Shape const shape = shapes()[1];
    cap::PointerImage image;
    ASSERT_TRUE(cap::pointer_shape_to_bgra(shape.info, shape.data.data(), shape.data.size(), &image));
    win::PointerPass pass;
    // Nothing to draw with before a device and a shape are given.
    EXPECT_FALSE(pass.set_shape(image));
    EXPECT_FALSE(pass.draw(frame, kSurface, kSurface, false, 0.0f, 0, 0));
    pass.attach(d.device, d.context);
    EXPECT_FALSE(pass.draw(frame, kSurface, kSurface, false, 0.0f, 0, 0));
    ASSERT_TRUE(pass.set_shape(image));
    for (auto [x, y] : {std::pair {-32, 0}, std::pair {kSurface, 5}, std::pair {3, kSurface}, std::pair {0, -40}})
        EXPECT_FALSE(pass.draw(frame, kSurface, kSurface, false, 0.0f, x, y)) << x << "," << y;
    EXPECT_FALSE(pass.drawn());
    EXPECT_EQ(read_back(d, frame, pixel_size), before);
    frame->Release();
}

} // namespace

// ---------------------------------------------------------------------------
// The screen-area capture over a made-up screen: monitors that the test
// switches and a duplication that hands out what the test scripts.

namespace {

struct ScreenEvent {
    bool present = false; // a new desktop picture
    bool mouse = false;   // a pointer update
    bool visible = false;
    int x = 0;
    int y = 0;
    bool shape = false;
};

struct FakeScreen {
    std::mutex lock;
    HMONITOR monitor = reinterpret_cast<HMONITOR>(0x11);
    std::vector<HMONITOR> duplicated;
    std::vector<ScreenEvent> script;
    IDXGIResource* desktop = nullptr;
    std::vector<std::uint8_t> shape; // 16 x 16 opaque white colour pointer
    bool lost = false;               // every acquire fails as on the secure desktop

    void push(ScreenEvent e)
    {
        std::lock_guard guard(lock);
        script.push_back(e);
    }
};

class FakeDuplication final : public IDXGIOutputDuplication {
public:
    explicit FakeDuplication(FakeScreen* screen)
        : screen_(screen)
    {
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, __uuidof(IDXGIOutputDuplication))) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG const left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, void const*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, IUnknown const*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void**) override { return E_NOTIMPL; }
    void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* desc) override { *desc = {}; }
    HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeout_ms, DXGI_OUTDUPL_FRAME_INFO* info,
                                               IDXGIResource** resource) override
    {
        *info = {};
        *resource = nullptr;
        ScreenEvent e;
        {
            std::lock_guard guard(screen_->lock);
            if (screen_->lost)
                return DXGI_ERROR_ACCESS_LOST;
            if (screen_->script.empty()) {
                e.present = false;
                timeout_ms = std::min<UINT>(timeout_ms, 5);
            } else {
                e = screen_->script.front();
                screen_->script.erase(screen_->script.begin());
                timeout_ms = UINT(-1);
            }
        }
        if (timeout_ms != UINT(-1)) {
            Sleep(timeout_ms);
            return DXGI_ERROR_WAIT_TIMEOUT;
        }
        info->LastPresentTime.QuadPart = e.present ? 1 : 0;
        info->LastMouseUpdateTime.QuadPart = e.mouse ? 1 : 0;
        info->PointerPosition.Visible = e.visible;
        info->PointerPosition.Position = {e.x, e.y};
        info->PointerShapeBufferSize = e.shape ? UINT(screen_->shape.size()) : 0;
        screen_->desktop->AddRef();
        *resource = screen_->desktop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT, RECT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT, DXGI_OUTDUPL_MOVE_RECT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT size, void* buffer, UINT* required,
                                                   DXGI_OUTDUPL_POINTER_SHAPE_INFO* info) override
    {
        *required = UINT(screen_->shape.size());
        if (size < screen_->shape.size())
            return DXGI_ERROR_MORE_DATA;
        std::memcpy(buffer, screen_->shape.data(), screen_->shape.size());
        *info = {};
        info->Type = DXGI_OUTDUPL_POINTER_SHAPE_TYPE_COLOR;
        info->Width = 16;
        info->Height = 16;
        info->Pitch = 64;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MapDesktopSurface(DXGI_MAPPED_RECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnMapDesktopSurface() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReleaseFrame() override { return S_OK; }

private:
    ~FakeDuplication() = default;
    std::atomic<ULONG> references_ {1};
    FakeScreen* screen_;
};

class FakeSystem final : public win::DuplicationSystem {
public:
    explicit FakeSystem(FakeScreen* screen)
        : screen_(screen)
    {
    }
    HMONITOR monitor_of(HWND) override
    {
        std::lock_guard guard(screen_->lock);
        return screen_->monitor;
    }
    bool duplicate(ID3D11Device*, HMONITOR monitor, IDXGIOutputDuplication** duplication, RECT* desktop) override
    {
        {
            std::lock_guard guard(screen_->lock);
            screen_->duplicated.push_back(monitor);
        }
        *desktop = {0, 0, kSurface, kSurface};
        *duplication = new FakeDuplication(screen_);
        return true;
    }

private:
    FakeScreen* screen_;
};

// What the frame callback saw: the rectangle and one pixel of the picture.
struct Seen {
    korvel::VideoFrame frame;
    std::uint8_t bgra[8] {}; // or four halves on a 16-bit float screen
};

struct ScreenRig {
    Device d;
    FakeScreen screen;
    std::mutex lock;
    std::vector<Seen> seen;
    int closed = 0;
    std::string closed_reason;
    ID3D11Texture2D* desktop = nullptr;
    ID3D11Texture2D* probe = nullptr; // 1 x 1 staging texture
    int pixel_size = 0;
    static constexpr int kProbeX = 24;
    static constexpr int kProbeY = 24;

    explicit ScreenRig(DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM)
    {
        std::vector<std::uint8_t> pixels;
        desktop = make_frame(d, format, &pixels, &pixel_size);
        if (desktop)
            desktop->QueryInterface(__uuidof(IDXGIResource), reinterpret_cast<void**>(&screen.desktop));
        screen.shape.assign(16 * 16 * 4, 255);
        D3D11_TEXTURE2D_DESC desc {};
        desc.Width = desc.Height = 1;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        if (d.device)
            d.device->CreateTexture2D(&desc, nullptr, &probe);
    }
    ~ScreenRig()
    {
        if (probe)
            probe->Release();
        if (screen.desktop)
            screen.desktop->Release();
        if (desktop)
            desktop->Release();
    }

    // Runs on the capture thread, the only user of the device meanwhile.
    korvel::CaptureCallbacks callbacks()
    {
        korvel::CaptureCallbacks c;
        c.frame = [this](korvel::VideoFrame const& frame) {
            Seen s;
            s.frame = frame;
            D3D11_BOX box {kProbeX, kProbeY, 0, kProbeX + 1, kProbeY + 1, 1};
            d.context->CopySubresourceRegion(probe, 0, 0, 0, 0, frame.texture, 0, &box);
            D3D11_MAPPED_SUBRESOURCE mapped {};
            if (SUCCEEDED(d.context->Map(probe, 0, D3D11_MAP_READ, 0, &mapped))) {
                std::memcpy(s.bgra, mapped.pData, std::size_t(pixel_size));
                d.context->Unmap(probe, 0);
            }
            std::lock_guard guard(lock);
            seen.push_back(s);
        };
        c.closed = [this](std::string const& reason) {
            std::lock_guard guard(lock);
            ++closed;
            closed_reason = reason;
        };
        return c;
    }
    std::size_t frames()
    {
        std::lock_guard guard(lock);
        return seen.size();
    }
    Seen last()
    {
        std::lock_guard guard(lock);
        return seen.back();
    }
    // A capture of the window on this screen, started; null when it did not start.
    std::unique_ptr<korvel::CaptureSource> start(HWND window, bool cursor = false, std::int64_t repeat_us = 0)
    {
        auto capture = win::make_dxgidup_capture(std::make_shared<FakeSystem>(&screen));
        korvel::CaptureOptions options;
        options.device = d.device;
        options.capture_cursor = cursor;
        options.repeat_us = repeat_us;
        if (!capture->start(target_of(window), callbacks(), options))
            return nullptr;
        return capture;
    }
    bool wait_frames(std::size_t n)
    {
        return korvel_test::wait_for([&] { return frames() >= n; }, 5000);
    }
};

bool is_white(Seen const& s) { return s.bgra[0] == 255 && s.bgra[1] == 255 && s.bgra[2] == 255; }
bool is_desktop(Seen const& s)
{
    // The picture make_frame gives at the probe pixel.
    return s.bgra[0] == ScreenRig::kProbeX * 4 && s.bgra[1] == ScreenRig::kProbeY * 4 && s.bgra[2] == 128;
}

} // namespace

TEST(DxgiDupCapture, DeliversTheClientAreaAndTakesThePointerOutAtOnce)
{
    ScreenRig rig;
    ASSERT_NE(rig.d.device, nullptr);
    ASSERT_NE(rig.screen.desktop, nullptr);
    TestWindow window(L"duplicated", WS_POPUP, 0, nullptr, 8, 6, 47, 40);
    window.show();
    POINT corner {0, 0};
    ClientToScreen(window.handle(), &corner);

    auto capture = rig.start(window.handle(), true);
    ASSERT_NE(capture, nullptr);

    // A new picture with the pointer over the probe pixel.
    rig.screen.push({true, true, true, 20, 20, true});
    ASSERT_TRUE(rig.wait_frames(1));
    Seen const first = rig.last();
    EXPECT_TRUE(is_white(first)) << int(first.bgra[0]) << "," << int(first.bgra[1]) << "," << int(first.bgra[2]);
    cap::Rect expected;
    ASSERT_TRUE(cap::deliverable(cap::client_on_output(corner.x, corner.y, 47, 40, {0, 0, kSurface, kSurface}),
                                 &expected));
    EXPECT_EQ((cap::Rect {first.frame.x, first.frame.y, first.frame.width, first.frame.height}), expected);
    EXPECT_EQ(first.frame.width % 2, 0);
    EXPECT_EQ(first.frame.format, korvel::kFrameFormatBgra8);
    EXPECT_EQ(first.frame.storage, korvel::kFrameStorageTexture);

    // Turned off while drawn: the next picture is clean with nothing new on
    // the screen.
    capture->set_capture_cursor(false);
    ASSERT_TRUE(rig.wait_frames(2));
    EXPECT_TRUE(is_desktop(rig.last()));
    // Pointer moves are not drawn while it is off.
    rig.screen.push({false, true, true, 22, 22, false});
    korvel_test::pump(200);
    EXPECT_EQ(rig.frames(), 2u);
    // And back on: drawn again at once.
    capture->set_capture_cursor(true);
    ASSERT_TRUE(rig.wait_frames(3));
    EXPECT_TRUE(is_white(rig.last()));
    capture->stop();
    EXPECT_EQ(rig.closed, 0);
}

TEST(DxgiDupCapture, FollowsTheWindowToAnotherMonitor)
{
    ScreenRig rig;
    ASSERT_NE(rig.d.device, nullptr);
    TestWindow window(L"moving", WS_POPUP, 0, nullptr, 8, 6, 40, 40);
    window.show();
    auto capture = rig.start(window.handle());
    ASSERT_NE(capture, nullptr);
    {
        std::lock_guard guard(rig.screen.lock);
        EXPECT_EQ(rig.screen.duplicated, (std::vector<HMONITOR> {reinterpret_cast<HMONITOR>(0x11)}));
        rig.screen.monitor = reinterpret_cast<HMONITOR>(0x22);
    }
    EXPECT_TRUE(korvel_test::wait_for(
        [&] {
            std::lock_guard guard(rig.screen.lock);
            return rig.screen.duplicated.size() == 2;
        },
        3000));
    // Pictures come from the new monitor's duplication.
    rig.screen.push({true, false, false, 0, 0, false});
    EXPECT_TRUE(rig.wait_frames(1));
    capture->stop();
    std::lock_guard guard(rig.screen.lock);
    EXPECT_EQ(rig.screen.duplicated.back(), reinterpret_cast<HMONITOR>(0x22));
    EXPECT_EQ(rig.screen.duplicated.size(), 2u); // no reopen while it stays there
    EXPECT_EQ(rig.closed, 0);
}

TEST(DxgiDupCapture, RepeatsAStillScreenWithNewTimes)
{
    ScreenRig rig;
    ASSERT_NE(rig.d.device, nullptr);
    TestWindow window(L"still", WS_POPUP, 0, nullptr, 8, 6, 40, 40);
    window.show();
    auto capture = rig.start(window.handle(), false, 40000);
    ASSERT_NE(capture, nullptr);
    rig.screen.push({true, false, false, 0, 0, false});
    ASSERT_TRUE(rig.wait_frames(5));
    capture->stop();
    std::lock_guard guard(rig.lock);
    for (std::size_t i = 1; i < rig.seen.size(); ++i) {
        std::int64_t const gap = rig.seen[i].frame.time_us - rig.seen[i - 1].frame.time_us;
        EXPECT_GE(gap, 40000) << i;
        // A loaded machine may be late: under Wine beside other tests on two
        // processors one repeat came 356 ms after the one before. A capture
        // that stopped repeating would leave seconds.
        EXPECT_LT(gap, 40000 + cap::kAcquireTimeoutUs + 1000000) << i;
        EXPECT_EQ(rig.seen[i].frame.texture, rig.seen[0].frame.texture);
    }
}

TEST(DxgiDupCapture, MinimisedWindowGetsNothing)
{
    ScreenRig rig;
    ASSERT_NE(rig.d.device, nullptr);
    TestWindow window(L"minimised", WS_OVERLAPPEDWINDOW, 0, nullptr, 8, 6, 60, 60);
    window.show(SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(window.handle()));
    auto capture = rig.start(window.handle(), false, 20000);
    ASSERT_NE(capture, nullptr);
    rig.screen.push({true, false, false, 0, 0, false});
    EXPECT_TRUE(korvel_test::wait_for(
        [&] {
            std::lock_guard guard(rig.screen.lock);
            return rig.screen.script.empty();
        },
        3000));
    korvel_test::pump(200);
    capture->stop();
    EXPECT_EQ(rig.frames(), 0u);
}

TEST(DxgiDupCapture, GivesUpAfterFiftyFailuresInARow)
{
    ScreenRig rig;
    ASSERT_NE(rig.d.device, nullptr);
    TestWindow window(L"secure desktop", WS_POPUP, 0, nullptr, 8, 6, 40, 40);
    window.show();
    auto capture = rig.start(window.handle());
    ASSERT_NE(capture, nullptr);
    {
        std::lock_guard guard(rig.screen.lock);
        rig.screen.lost = true;
    }
    auto const begin = std::chrono::steady_clock::now();
    // Each reopen makes its duplication again, which under Wine on a busy
    // machine has taken up to 0.7 s besides the pause: fifty of them are
    // given two minutes.
    EXPECT_TRUE(korvel_test::wait_for(
        [&] {
            std::lock_guard guard(rig.lock);
            return rig.closed > 0;
        },
        120000));
    // Each failure costs a 100 ms pause before its reopen.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(5000));
    korvel_test::pump(200);
    capture->stop();
    std::lock_guard guard(rig.lock);
    EXPECT_EQ(rig.closed, 1);
    EXPECT_EQ(rig.closed_reason, "desktop duplication lost");
    std::lock_guard screen_guard(rig.screen.lock);
    EXPECT_EQ(rig.screen.duplicated.size(), 51u); // the first open and fifty reopens
}

TEST(DxgiDupCapture, HdrScreenGivesFloatPicturesWithTheLinearPointer)
{
    ScreenRig rig(DXGI_FORMAT_R16G16B16A16_FLOAT);
    ASSERT_NE(rig.d.device, nullptr);
    ASSERT_NE(rig.screen.desktop, nullptr);
    // An opaque mid-grey pointer: its sRGB value differs from its linear one.
    for (std::size_t i = 0; i < rig.screen.shape.size(); ++i)
        rig.screen.shape[i] = i % 4 == 3 ? 255 : 128;
    TestWindow window(L"hdr", WS_POPUP, 0, nullptr, 8, 6, 40, 40);
    window.show();
    auto capture = rig.start(window.handle(), true);
    ASSERT_NE(capture, nullptr);
    rig.screen.push({true, true, true, 20, 20, true});
    ASSERT_TRUE(rig.wait_frames(1));
    capture->stop();
    Seen const seen = rig.last();
    EXPECT_EQ(seen.frame.format, korvel::kFrameFormatRgba16f);
    EXPECT_EQ(seen.frame.sdr_white_nits, korvel::platform::display_info_for_window(window.handle()).sdr_white_nits);
    // The pointer in linear light at the white scale.
    float const expected = cap::srgb_to_linear(128 / 255.0f) * cap::hdr_white_scale(seen.frame.sdr_white_nits);
    std::uint16_t h[4];
    std::memcpy(h, seen.bgra, 8);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(half_to_float(h[i]), expected, 0.004) << i;
    EXPECT_NEAR(half_to_float(h[3]), 1.0f, 0.001);
}
