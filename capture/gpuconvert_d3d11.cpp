#include "capture/gpuconvert_d3d11.h"

#include "platform/windows/com_release.h"
#include "platform/windows/fullscreen_triangle_hlsl.h"

#include <windows.h>

#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstring>

namespace gpuconv {

// Written in the part of HLSL that every compiler the product meets takes
// (Wine's among them): level-0 reads as Sample on one-level textures, no
// functions of our own (the nine Catmull-Rom reads spelled out), no ?:,
// sqrt as pow(x, 0.5), selections as lerp with comparison masks.
char const kShaders[] = R"(
cbuffer P : register(b0)
{
    float4 srcRect;
    float2 texSize;
    float2 dstSize;
    float sdrScale;
    float hdr;
    float bicubic;
    float sharpness;
};
Texture2D<float4> src : register(t0);
SamplerState smpLinear : register(s0);
)" KORVEL_HLSL_FULLSCREEN_TRIANGLE R"(
float4 PS_Sdr(VsOut i) : SV_Target
{
    float2 uv = lerp(srcRect.xy, srcRect.zw, i.uv);
    float3 c = src.Sample(smpLinear, uv).rgb;
    if (hdr > 0.5)
    {
        c = max(c * sdrScale, 0.0);
        float3 o = max(c - 0.95, 0.0);
        float3 kneed = 0.95 + 0.05 * o / (o + 0.05);
        float3 above = c >= 0.95;
        c = lerp(c, kneed, above);
        c = saturate(c);
        float3 hi = 1.055 * pow(max(c, 0.0), 1.0 / 2.4) - 0.055;
        float3 lo = 12.92 * c;
        float3 below = c < 0.0031308;
        c = lerp(hi, lo, below);
    }
    return float4(c, 1.0);
}

float4 PS_Resize(VsOut i) : SV_Target
{
    float3 result;
    if (bicubic < 0.5)
    {
        result = src.Sample(smpLinear, i.uv).rgb;
    }
    else
    {
        float2 pos = i.uv * texSize;
        float2 tc = floor(pos - 0.5) + 0.5;
        float2 f = pos - tc;
        float2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
        float2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
        float2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
        float2 w3 = f * f * (-0.5 + 0.5 * f);
        float2 w12 = w1 + w2;
        float2 t0 = (tc - 1.0) / texSize;
        float2 t12 = (tc + w2 / w12) / texSize;
        float2 t3 = (tc + 2.0) / texSize;
        float3 c = src.Sample(smpLinear, float2(t0.x, t0.y)).rgb * (w0.x * w0.y);
        c += src.Sample(smpLinear, float2(t12.x, t0.y)).rgb * (w12.x * w0.y);
        c += src.Sample(smpLinear, float2(t3.x, t0.y)).rgb * (w3.x * w0.y);
        c += src.Sample(smpLinear, float2(t0.x, t12.y)).rgb * (w0.x * w12.y);
        c += src.Sample(smpLinear, float2(t12.x, t12.y)).rgb * (w12.x * w12.y);
        c += src.Sample(smpLinear, float2(t3.x, t12.y)).rgb * (w3.x * w12.y);
        c += src.Sample(smpLinear, float2(t0.x, t3.y)).rgb * (w0.x * w3.y);
        c += src.Sample(smpLinear, float2(t12.x, t3.y)).rgb * (w12.x * w3.y);
        c += src.Sample(smpLinear, float2(t3.x, t3.y)).rgb * (w3.x * w3.y);
        c = saturate(c);
        float2 px = 1.0 / texSize;
        float3 n = src.Sample(smpLinear, i.uv - float2(0.0, px.y)).rgb;
        float3 s = src.Sample(smpLinear, i.uv + float2(0.0, px.y)).rgb;
        float3 e = src.Sample(smpLinear, i.uv + float2(px.x, 0.0)).rgb;
        float3 w = src.Sample(smpLinear, i.uv - float2(px.x, 0.0)).rgb;
        float3 lo = min(c, min(min(n, s), min(e, w)));
        float3 hi = max(c, max(max(n, s), max(e, w)));
        float3 amount = pow(saturate(min(lo, 1.0 - hi) / max(hi, 0.0001)), 0.5);
        float3 weight = amount * (-1.0 / lerp(10.0, 5.0, sharpness));
        if (sharpness < 0.001)
        {
            weight = float3(0.0, 0.0, 0.0);
        }
        result = saturate((c + (n + s + e + w) * weight) / (1.0 + 4.0 * weight));
    }
    return float4(result, 1.0);
}

float PS_Y(VsOut i) : SV_Target
{
    float3 c = src.Sample(smpLinear, i.uv).rgb;
    float y = dot(c, float3(0.2126, 0.7152, 0.0722));
    return (16.0 + 219.0 * y) / 255.0;
}

float2 PS_UV(VsOut i) : SV_Target
{
    float3 c = src.Sample(smpLinear, i.uv).rgb;
    float u = dot(c, float3(-0.1146, -0.3854, 0.5));
    float v = dot(c, float3(0.5, -0.4542, -0.0458));
    return float2((128.0 + 224.0 * u) / 255.0, (128.0 + 224.0 * v) / 255.0);
}
)";

namespace {

using korvel::release_com;

struct Target {
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* rtv = nullptr;
    ID3D11ShaderResourceView* srv = nullptr;
    ID3D11Texture2D* staging = nullptr;
    int width = 0;
    int height = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    bool mips = false;

    void clear()
    {
        release_com(staging);
        release_com(srv);
        release_com(rtv);
        release_com(texture);
        width = height = 0;
        format = DXGI_FORMAT_UNKNOWN;
        mips = false;
    }
};

} // namespace

struct D3d11Engine::Impl : EngineState {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* psSdr = nullptr;
    ID3D11PixelShader* psResize = nullptr;
    ID3D11PixelShader* psY = nullptr;
    ID3D11PixelShader* psUV = nullptr;
    ID3D11SamplerState* sampler = nullptr;
    ID3D11Buffer* cb = nullptr;
    Target targets[4];
    ID3D11ShaderResourceView* srcView = nullptr;
    ID3D11Texture2D* srcTexture = nullptr; // identity only, no reference
    DXGI_FORMAT srcFormat = DXGI_FORMAT_UNKNOWN;
    ID3D11Device* failedDevice = nullptr; // the device whose set-up failed (held)

    ~Impl()
    {
        clear();
        release_com(failedDevice);
    }

    void clear()
    {
        for (Target& t : targets)
            t.clear();
        release_com(srcView);
        srcTexture = nullptr;
        srcFormat = DXGI_FORMAT_UNKNOWN;
        release_com(cb);
        release_com(sampler);
        release_com(psUV);
        release_com(psY);
        release_com(psResize);
        release_com(psSdr);
        release_com(vs);
        release_com(context);
        release_com(device);
    }

    ID3DBlob* compile(char const* entry, char const* profile)
    {
        ID3DBlob* code = nullptr;
        ID3DBlob* messages = nullptr;
        HRESULT const hr = D3DCompile(kShaders, std::strlen(kShaders), "korvel_convert", nullptr, nullptr, entry,
                                      profile, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
        if (FAILED(hr) || !code) {
            std::string message;
            if (messages)
                message.assign(static_cast<char const*>(messages->GetBufferPointer()), messages->GetBufferSize());
            while (!message.empty() && (message.back() == '\0' || message.back() == '\n' || message.back() == '\r'))
                message.pop_back();
            lastError = std::string("shader ") + entry + ": " + (message.empty() ? "compile failed" : message);
            release_com(code);
        }
        release_com(messages);
        return code;
    }

    bool pixelShader(char const* entry, ID3D11PixelShader** out)
    {
        ID3DBlob* code = compile(entry, "ps_5_0");
        if (!code)
            return false;
        HRESULT const hr = device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, out);
        code->Release();
        return SUCCEEDED(hr);
    }

    // The set-up for `dev`: everything made again; false leaves no device.
    bool init(ID3D11Device* dev)
    {
        counts.setups += 1;
        clear();
        lastError.clear();
        device = dev;
        device->AddRef();
        device->GetImmediateContext(&context);
        bool ok = false;
        if (ID3DBlob* code = compile("VS", "vs_5_0")) {
            ok = SUCCEEDED(device->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &vs));
            code->Release();
        }
        ok = ok && pixelShader("PS_Sdr", &psSdr) && pixelShader("PS_Resize", &psResize) && pixelShader("PS_Y", &psY)
            && pixelShader("PS_UV", &psUV);
        if (ok) {
            D3D11_SAMPLER_DESC sd = {};
            sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
            sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
            sd.MipLODBias = 0.0f;
            sd.MaxAnisotropy = 1;
            sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
            sd.MinLOD = 0.0f;
            sd.MaxLOD = D3D11_FLOAT32_MAX;
            ok = SUCCEEDED(device->CreateSamplerState(&sd, &sampler));
        }
        if (ok) {
            D3D11_BUFFER_DESC bd = {};
            bd.ByteWidth = sizeof(CbParams);
            bd.Usage = D3D11_USAGE_DYNAMIC;
            bd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
            bd.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
            ok = SUCCEEDED(device->CreateBuffer(&bd, nullptr, &cb));
        }
        if (!ok) {
            if (lastError.empty())
                lastError = "couldn't create the GPU pipeline";
            clear();
        }
        return ok;
    }

    bool ensureTarget(int index, int w, int h, DXGI_FORMAT format, bool mips, bool staging)
    {
        Target& t = targets[index];
        if (t.texture && t.width == w && t.height == h && t.format == format && t.mips == mips
            && (!staging || t.staging))
            return true;
        t.clear();
        counts.targetBuilds[index] += 1;
        D3D11_TEXTURE2D_DESC td = {};
        td.Width = UINT(w);
        td.Height = UINT(h);
        td.MipLevels = mips ? 0 : 1;
        td.ArraySize = 1;
        td.Format = format;
        td.SampleDesc.Count = 1;
        td.Usage = D3D11_USAGE_DEFAULT;
        td.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        td.MiscFlags = mips ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0;
        bool ok = SUCCEEDED(device->CreateTexture2D(&td, nullptr, &t.texture))
            && SUCCEEDED(device->CreateRenderTargetView(t.texture, nullptr, &t.rtv))
            && SUCCEEDED(device->CreateShaderResourceView(t.texture, nullptr, &t.srv));
        if (ok && staging) {
            D3D11_TEXTURE2D_DESC sd = td;
            sd.MipLevels = 1;
            sd.Usage = D3D11_USAGE_STAGING;
            sd.BindFlags = 0;
            sd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
            sd.MiscFlags = 0;
            ok = SUCCEEDED(device->CreateTexture2D(&sd, nullptr, &t.staging));
        }
        if (!ok) {
            t.clear();
            return false;
        }
        t.width = w;
        t.height = h;
        t.format = format;
        t.mips = mips;
        return true;
    }

    void draw(ID3D11PixelShader* ps, ID3D11ShaderResourceView* input, Target const& target, CbParams const& values)
    {
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (SUCCEEDED(context->Map(cb, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) {
            std::memcpy(mapped.pData, &values, sizeof values);
            context->Unmap(cb, 0);
        }
        context->OMSetRenderTargets(1, &target.rtv, nullptr);
        D3D11_VIEWPORT vp = {0.0f, 0.0f, float(target.width), float(target.height), 0.0f, 1.0f};
        context->RSSetViewports(1, &vp);
        context->IASetInputLayout(nullptr);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(vs, nullptr, 0);
        context->PSSetShader(ps, nullptr, 0);
        context->PSSetConstantBuffers(0, 1, &cb);
        context->PSSetShaderResources(0, 1, &input);
        context->PSSetSamplers(0, 1, &sampler);
        context->Draw(3, 0);
        ID3D11ShaderResourceView* noView = nullptr;
        ID3D11RenderTargetView* noTarget = nullptr;
        context->PSSetShaderResources(0, 1, &noView);
        context->OMSetRenderTargets(1, &noTarget, nullptr);
    }

    // Copies the target into its staging copy and `rows` rows of `bytes`
    // bytes each into dst.
    bool readBack(Target const& t, int rows, int bytes, std::uint8_t* dst, int stride)
    {
        if (!t.staging)
            return false;
        context->CopyResource(t.staging, t.texture);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (FAILED(context->Map(t.staging, 0, D3D11_MAP_READ, 0, &mapped)))
            return false;
        for (int y = 0; y < rows; ++y)
            std::memcpy(dst + std::size_t(y) * std::size_t(stride),
                        static_cast<std::uint8_t const*>(mapped.pData) + std::size_t(y) * mapped.RowPitch,
                        std::size_t(bytes));
        context->Unmap(t.staging, 0);
        return true;
    }

    // The probe text of a B8G8R8A8 picture mapped at `data` (w x h).
    static std::string probesOf(std::uint8_t const* data, UINT pitch, int w, int h)
    {
        return probeText(w, h, [&](int x, int y) {
            std::uint8_t const* px = data + std::size_t(y) * pitch + std::size_t(x) * 4;
            return std::array<int, 3> {px[2], px[1], px[0]};
        });
    }

    void dumpPassA(Plan const& plan, LogSink const& log)
    {
        Target const& sdr = targets[kTargetSdr];
        D3D11_TEXTURE2D_DESC td = {};
        sdr.texture->GetDesc(&td);
        UINT const mipCount = td.MipLevels;
        td.MipLevels = 1;
        td.Usage = D3D11_USAGE_STAGING;
        td.BindFlags = 0;
        td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        td.MiscFlags = 0;
        ID3D11Texture2D* copy = nullptr;
        if (FAILED(device->CreateTexture2D(&td, nullptr, &copy)))
            return;
        context->CopySubresourceRegion(copy, 0, 0, 0, 0, sdr.texture, 0, nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (SUCCEEDED(context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped))) {
            if (log)
                log(passAHeader(int(mipCount), int(td.Format), plan.passA.sdrScale, plan.passA.hdr)
                    + probesOf(static_cast<std::uint8_t const*>(mapped.pData), mapped.RowPitch, plan.evenW, plan.evenH));
            context->Unmap(copy, 0);
        }
        copy->Release();
    }

    void dumpPassB(Params const& p, LogSink const& log)
    {
        Target const& out = targets[kTargetOut];
        if (!out.staging)
            return;
        context->CopyResource(out.staging, out.texture);
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (SUCCEEDED(context->Map(out.staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            if (log)
                log("gpu debug pass B (out):"
                    + probesOf(static_cast<std::uint8_t const*>(mapped.pData), mapped.RowPitch, p.outWidth, p.outHeight));
            context->Unmap(out.staging, 0);
        }
    }

    bool convert(ID3D11Texture2D* texture, Params const& p, Planes const& planes, LogSink const& log);
};

bool D3d11Engine::Impl::convert(ID3D11Texture2D* texture, Params const& p, Planes const& planes, LogSink const& log)
{
    if (!texture || p.width < 2 || p.height < 2 || p.outWidth < 2 || p.outHeight < 2)
        return fail(nothingToConvertText());

    ID3D11Device* dev = nullptr;
    texture->GetDevice(&dev);
    if (!dev)
        return fail(nothingToConvertText());
    if (dev == failedDevice) {
        dev->Release();
        return false; // the set-up failed for this device: lastError says why
    }
    if (dev != device) {
        if (!init(dev)) {
            release_com(failedDevice);
            failedDevice = dev; // keeps the reference taken by GetDevice
            return false;
        }
    }
    dev->Release();

    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    int const texW = int(desc.Width);
    int const texH = int(desc.Height);
    if (p.x < 0 || p.y < 0 || p.x + p.width > texW || p.y + p.height > texH)
        return fail("area outside the picture");
    if (texture == srcTexture && desc.Format == srcFormat && srcView) {
        // the view stays
    } else {
        release_com(srcView);
        srcTexture = nullptr;
        if (FAILED(device->CreateShaderResourceView(texture, nullptr, &srcView)))
            return fail("source texture isn't shader-readable");
        srcTexture = texture;
        srcFormat = desc.Format;
        counts.sourceViews += 1;
    }

    Plan plan;
    if (!makePlan(p, texW, texH, &plan))
        return fail(nothingToConvertText());

    bool const dbg = debugEnabled();
    bool const outStaging = planes.bgra || dbg;
    if (!ensureTarget(kTargetSdr, plan.evenW, plan.evenH, DXGI_FORMAT_B8G8R8A8_UNORM, plan.shrinking, false)
        || !ensureTarget(kTargetOut, p.outWidth, p.outHeight, DXGI_FORMAT_B8G8R8A8_UNORM, false, outStaging)
        || !ensureTarget(kTargetY, p.outWidth, p.outHeight, DXGI_FORMAT_R8_UNORM, false, true)
        || !ensureTarget(kTargetUv, p.outWidth / 2, p.outHeight / 2, DXGI_FORMAT_R8G8_UNORM, false, true))
        return fail("couldn't create GPU targets");
    Target& sdr = targets[kTargetSdr];
    Target& out = targets[kTargetOut];

    draw(psSdr, srcView, sdr, plan.passA);
    bool const dump = dbg && claimDebugDump();
    if (dump)
        dumpPassA(plan, log);

    if (plan.shrinking) {
        context->GenerateMips(sdr.srv);
        counts.mipGenerations += 1;
    } else {
        counts.bicubicPasses += 1;
    }
    draw(psResize, sdr.srv, out, plan.passB);
    if (dump)
        dumpPassB(p, log);

    if (planes.y || planes.uv) {
        draw(psY, out.srv, targets[kTargetY], plan.passB);
        draw(psUV, out.srv, targets[kTargetUv], plan.passB);
        counts.lumaPasses += 1;
        counts.chromaPasses += 1;
        if (planes.y && !readBack(targets[kTargetY], p.outHeight, p.outWidth, planes.y, planes.yStride))
            return fail("GPU readback failed");
        if (planes.uv && !readBack(targets[kTargetUv], p.outHeight / 2, p.outWidth, planes.uv, planes.uvStride))
            return fail("GPU readback failed");
    }
    if (planes.bgra) {
        if (!readBack(out, p.outHeight, p.outWidth * 4, planes.bgra, planes.bgraStride))
            return fail("GPU readback failed");
    }
    return true;
}

// ---------------------------------------------------------------------------

D3d11Engine::D3d11Engine()
    : EngineBase(std::make_unique<Impl>())
{
}

D3d11Engine::Impl& D3d11Engine::impl() const { return static_cast<Impl&>(*state_); }

bool D3d11Engine::convert(ID3D11Texture2D* texture, Params const& params, Planes const& planes, LogSink const& log)
{
    return impl().convert(texture, params, planes, log);
}

void D3d11Engine::reset() { state_ = std::make_unique<Impl>(); }

} // namespace gpuconv
