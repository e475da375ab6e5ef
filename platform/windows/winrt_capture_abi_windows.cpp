// Interface ids of window capture and the parameterised-id rule.
#include "platform/windows/winrt_capture_abi_windows.h"

#include <roapi.h>
#include <winstring.h>

#include <cstdio>
#include <cwchar>

namespace korvel::platform::windows::winrt {

namespace {

constexpr std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

} // namespace

std::array<std::uint8_t, 20> sha1(std::string const& bytes)
{
    std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::string msg = bytes;
    std::uint64_t const bits = std::uint64_t(bytes.size()) * 8;
    msg.push_back(char(0x80));
    while (msg.size() % 64 != 56)
        msg.push_back('\0');
    for (int i = 7; i >= 0; --i)
        msg.push_back(char((bits >> (i * 8)) & 0xFF));
    for (std::size_t block = 0; block < msg.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            auto const* p = reinterpret_cast<unsigned char const*>(msg.data() + block + i * 4);
            w[i] = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
        }
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            std::uint32_t const t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<std::uint8_t, 20> out {};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = std::uint8_t(h[i] >> (24 - j * 8));
    return out;
}

GUID parameterized_iid(std::string const& signature)
{
    // The Windows Runtime's namespace for parameterised ids,
    // 11f47ad5-7b73-42c0-abae-878b1e16adee, in network byte order.
    static unsigned char const kNamespace[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                                 0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};
    std::string data(reinterpret_cast<char const*>(kNamespace), sizeof kNamespace);
    data += signature;
    auto const hash = sha1(data);
    GUID id {};
    id.Data1 = std::uint32_t(hash[0]) << 24 | std::uint32_t(hash[1]) << 16 | std::uint32_t(hash[2]) << 8 | hash[3];
    id.Data2 = std::uint16_t(hash[4] << 8 | hash[5]);
    id.Data3 = std::uint16_t(((hash[6] & 0x0F) | 0x50) << 8 | hash[7]);
    id.Data4[0] = std::uint8_t((hash[8] & 0x3F) | 0x80);
    for (int i = 1; i < 8; ++i)
        id.Data4[i] = hash[8 + i];
    return id;
}

std::string guid_text(GUID const& id)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

char const* const kFramePoolHandlerSignature =
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};"
    "rc(Windows.Graphics.Capture.Direct3D11CaptureFramePool;{24eb6d22-1975-422e-82e7-780dbd8ddf24});"
    "cinterface(IInspectable))";
char const* const kItemHandlerSignature =
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};"
    "rc(Windows.Graphics.Capture.GraphicsCaptureItem;{79c3f95b-31f7-4ec2-a464-632ef5d30760});"
    "cinterface(IInspectable))";

GUID const IID_GraphicsCaptureSessionStatics = {
    0x2224a540, 0x5974, 0x49aa, {0xb2, 0x32, 0x08, 0x82, 0x53, 0x6f, 0x4c, 0xb5}};
GUID const IID_GraphicsCaptureItemInterop = {
    0x3628e81b, 0x3cac, 0x4c60, {0xb7, 0xf4, 0x23, 0xce, 0x0e, 0x0c, 0x33, 0x56}};
GUID const IID_GraphicsCaptureItem = {0x79c3f95b, 0x31f7, 0x4ec2, {0xa4, 0x64, 0x63, 0x2e, 0xf5, 0xd3, 0x07, 0x60}};
GUID const IID_Direct3D11CaptureFramePoolStatics2 = {
    0x589b103f, 0x6bbc, 0x5df5, {0xa9, 0x91, 0x02, 0xe2, 0x8b, 0x3b, 0x66, 0xd5}};
GUID const IID_Direct3D11CaptureFramePool = {
    0x24eb6d22, 0x1975, 0x422e, {0x82, 0xe7, 0x78, 0x0d, 0xbd, 0x8d, 0xdf, 0x24}};
GUID const IID_Direct3D11CaptureFrame = {
    0xfa50c623, 0x38da, 0x4b32, {0xac, 0xf3, 0xfa, 0x97, 0x34, 0xad, 0x80, 0x0e}};
GUID const IID_GraphicsCaptureSession = {
    0x814e42a9, 0xf70f, 0x4ad7, {0x93, 0x9b, 0xfd, 0xdc, 0xc6, 0xeb, 0x88, 0x0d}};
GUID const IID_GraphicsCaptureSession2 = {
    0x2c39ae40, 0x7d2e, 0x5044, {0x80, 0x4e, 0x8b, 0x67, 0x99, 0xd4, 0xcf, 0x9e}};
GUID const IID_GraphicsCaptureSession3 = {
    0xf2cdd966, 0x22ae, 0x5ea1, {0x95, 0x96, 0x3a, 0x28, 0x93, 0x44, 0xc3, 0xbe}};
GUID const IID_Closable = {0x30d5a829, 0x7fa4, 0x4026, {0x83, 0xbb, 0xd7, 0x5b, 0xae, 0x4e, 0xa9, 0x9e}};
GUID const IID_Direct3DDxgiInterfaceAccess = {
    0xa9b3d012, 0x3df2, 0x4ee3, {0xb8, 0xd1, 0x86, 0x95, 0xf4, 0x57, 0xd3, 0xc1}};
GUID const IID_AgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
GUID const IID_FramePoolHandler = {0x51a947f7, 0x79cf, 0x5a3e, {0xa3, 0xa5, 0x12, 0x89, 0xcf, 0xa6, 0xdf, 0xe8}};
GUID const IID_ItemHandler = {0xe9c610c0, 0xa68c, 0x5bd9, {0x80, 0x21, 0x85, 0x89, 0x34, 0x6e, 0xee, 0xe2}};

CreateDeviceFromDxgi find_create_device_from_dxgi()
{
    HMODULE const d3d11 = GetModuleHandleW(L"d3d11.dll");
    HMODULE const module = d3d11 ? d3d11 : LoadLibraryW(L"d3d11.dll");
    if (!module)
        return nullptr;
    return reinterpret_cast<CreateDeviceFromDxgi>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateDirect3D11DeviceFromDXGIDevice")));
}

HRESULT activation_factory(wchar_t const* class_name, REFIID riid, void** factory)
{
    *factory = nullptr;
    HSTRING name = nullptr;
    HRESULT hr = WindowsCreateString(class_name, static_cast<UINT32>(std::wcslen(class_name)), &name);
    if (FAILED(hr))
        return hr;
    hr = RoGetActivationFactory(name, riid, factory);
    WindowsDeleteString(name);
    return hr;
}

} // namespace korvel::platform::windows::winrt
