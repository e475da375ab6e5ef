#include "capture/gpuconvert_staging.h"

#include <windows.h>

#include <d3d11.h>

#include <cstdio>

namespace gpuconv {

StagingReadback::~StagingReadback() { reset(); }

bool StagingReadback::fail(char const* what, long hr)
{
    char text[160];
    if (hr)
        std::snprintf(text, sizeof text, "%s (0x%08lx)", what, static_cast<unsigned long>(hr));
    else
        std::snprintf(text, sizeof text, "%s", what);
    error_ = text;
    return false;
}

void StagingReadback::unmap()
{
    if (!mappedOn_)
        return;
    mappedOn_->Unmap(staging_, 0);
    mappedOn_->Release();
    mappedOn_ = nullptr;
}

void StagingReadback::reset()
{
    unmap();
    if (staging_)
        staging_->Release();
    staging_ = nullptr;
    if (device_)
        device_->Release();
    device_ = nullptr;
    width_ = 0;
    height_ = 0;
}

bool StagingReadback::map(ID3D11Texture2D* texture, int x, int y, int width, int height, Mapped* out)
{
    unmap();
    if (!texture || !out || width <= 0 || height <= 0 || x < 0 || y < 0)
        return fail("no picture");
    D3D11_TEXTURE2D_DESC source {};
    texture->GetDesc(&source);
    if (UINT(x) + UINT(width) > source.Width || UINT(y) + UINT(height) > source.Height)
        return fail("region outside the texture");
    if (source.Format != DXGI_FORMAT_B8G8R8A8_UNORM)
        return fail("not a BGRA texture");

    ID3D11Device* device = nullptr;
    texture->GetDevice(&device);
    if (!device)
        return fail("texture without a device");
    if (device != device_ || width != width_ || height != height_) {
        reset();
        D3D11_TEXTURE2D_DESC desc {};
        desc.Width = UINT(width);
        desc.Height = UINT(height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.SampleDesc.Quality = 0;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        desc.MiscFlags = 0;
        HRESULT const hr = device->CreateTexture2D(&desc, nullptr, &staging_);
        if (FAILED(hr)) {
            staging_ = nullptr;
            device->Release();
            return fail("staging texture", hr);
        }
        device_ = device; // keeps the reference
        width_ = width;
        height_ = height;
        ++builds_;
    } else {
        device->Release();
    }

    ID3D11DeviceContext* context = nullptr;
    device_->GetImmediateContext(&context);
    if (!context)
        return fail("no immediate context");
    D3D11_BOX box {};
    box.left = UINT(x);
    box.top = UINT(y);
    box.front = 0;
    box.right = UINT(x + width);
    box.bottom = UINT(y + height);
    box.back = 1;
    context->CopySubresourceRegion(staging_, 0, 0, 0, 0, texture, 0, &box);
    D3D11_MAPPED_SUBRESOURCE mapped {};
    HRESULT const hr = context->Map(staging_, 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr)) {
        context->Release();
        return fail("map", hr);
    }
    mappedOn_ = context;
    out->data = static_cast<std::uint8_t const*>(mapped.pData);
    out->stride = int(mapped.RowPitch);
    out->width = width;
    out->height = height;
    error_.clear();
    return true;
}

} // namespace gpuconv
