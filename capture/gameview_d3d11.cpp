#include "capture/gameview_d3d11.h"

#include "platform/platform.h"

#include "platform/windows/com_release.h"

#include <windows.h>

#include <d3d11.h>
#include <d3d11_4.h>

namespace gameview {

using korvel::release_com;

D3d11Slots::~D3d11Slots() { detach(); }

bool D3d11Slots::attach(ID3D11Device* device)
{
    if (device_)
        return true;
    if (!device)
        return false;
    device->AddRef();
    device_ = device;
    device_->GetImmediateContext(&context_);
    if (!context_) {
        release_com(device_);
        return false;
    }
    protected_ = false;
    ID3D11Multithread* multithread = nullptr;
    if (SUCCEEDED(context_->QueryInterface(__uuidof(ID3D11Multithread), reinterpret_cast<void**>(&multithread)))
        && multithread) {
        multithread->SetMultithreadProtected(TRUE);
        protected_ = multithread->GetMultithreadProtected() != FALSE;
        multithread->Release();
    }
    return true;
}

void D3d11Slots::releaseTextures()
{
    for (D3d11Slot& slot : slots_)
        release_com(slot.texture);
}

void D3d11Slots::detach()
{
    releaseTextures();
    latest_ = rendering_ = -1;
    release_com(context_);
    release_com(device_);
    protected_ = false;
}

bool D3d11Slots::take(korvel::VideoFrame const& frame, Handed* handed)
{
    if (!device_ || frame.storage != korvel::kFrameStorageTexture || !korvel::frame_usable(frame))
        return false;
    // A copy works only between textures of one device, and only from a box
    // inside the source texture: anything else is dropped, not copied.
    ID3D11Device* owner = nullptr;
    frame.texture->GetDevice(&owner);
    bool const sameDevice = owner == device_;
    release_com(owner);
    if (!sameDevice)
        return false;
    D3D11_TEXTURE2D_DESC source = {};
    frame.texture->GetDesc(&source);
    if (frame.x < 0 || frame.y < 0 || std::int64_t(frame.x) + frame.width > std::int64_t(source.Width)
        || std::int64_t(frame.y) + frame.height > std::int64_t(source.Height))
        return false;

    int const index = freeSlot(latest_, rendering_);
    D3d11Slot& slot = slots_[index];
    int const w = frame.width;
    int const h = frame.height;
    bool const hdr = frame.format == korvel::kFrameFormatRgba16f;
    if (!slot.texture || slot.width != w || slot.height != h || slot.hdr != hdr) {
        release_com(slot.texture);
        D3D11_TEXTURE2D_DESC td = {};
        td.Width = UINT(w);
        td.Height = UINT(h);
        td.MipLevels = 1;
        td.ArraySize = 1;
        td.Format = hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
        td.SampleDesc.Count = 1;
        td.Usage = D3D11_USAGE_DEFAULT;
        td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (FAILED(device_->CreateTexture2D(&td, nullptr, &slot.texture)) || !slot.texture) {
            slot.texture = nullptr;
            return false;
        }
        slot.width = w;
        slot.height = h;
        slot.hdr = hdr;
        ++slot.generation;
    }
    D3D11_BOX box = {};
    box.left = UINT(frame.x);
    box.top = UINT(frame.y);
    box.front = 0;
    box.right = UINT(frame.x + w);
    box.bottom = UINT(frame.y + h);
    box.back = 1;
    context_->CopySubresourceRegion(slot.texture, 0, 0, 0, 0, frame.texture, 0, &box);

    handed->slot = index;
    handed->width = w;
    handed->height = h;
    handed->hdr = hdr;
    handed->sizeChanged = latest_ == -1 || slots_[latest_].width != w || slots_[latest_].height != h;
    latest_ = index;
    return true;
}

int D3d11Slots::beginDraw()
{
    rendering_ = latest_;
    return rendering_;
}

} // namespace gameview
