// The live game view's slots on Direct3D 11 (Windows), in plain C++: the
// scene graph's device and immediate context, three slot textures of the
// frame's format, and the GPU copy of each frame's content rectangle into a
// free slot. The caller serialises every call (the view's mutex); the
// scene-graph textures built over the slot textures are the Qt side's.
#pragma once

#include "capture/gameview_slots.h"

#include <cstdint>

struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11Texture2D;

namespace korvel {
struct VideoFrame;
}

namespace gameview {

struct D3d11Slot {
    ID3D11Texture2D* texture = nullptr; // one reference, owned
    int width = 0;
    int height = 0;
    bool hdr = false;                   // R16G16B16A16_FLOAT, else B8G8R8A8_UNORM
    std::uint32_t generation = 0;       // incremented each time texture is made anew
};

// What a frame handed over became.
struct Handed {
    int slot = -1;
    int width = 0;
    int height = 0;
    bool hdr = false;
    bool sizeChanged = false; // no picture before, or the newest had another size
};

class D3d11Slots {
public:
    D3d11Slots() = default;
    ~D3d11Slots(); // the slot textures, then the context, then the device
    D3d11Slots(D3d11Slots const&) = delete;
    D3d11Slots& operator=(D3d11Slots const&) = delete;

    // Takes a reference on the device and its immediate context and switches
    // the context's multithread protection on: the capture thread copies on
    // the context the render thread draws with. False (nothing held) for no
    // device; a device already held is kept.
    bool attach(ID3D11Device* device);
    // Releases the slot textures, the context and the device; no picture.
    void detach();
    ID3D11Device* device() const { return device_; }
    ID3D11DeviceContext* context() const { return context_; }
    bool multithreadProtected() const { return protected_; }

    // Capture thread: copies the frame's content rectangle into a free slot,
    // making the slot's texture anew when its size or format differs, and
    // makes it the newest picture. False when the frame was dropped: no
    // device, not a texture of this device, a content rectangle outside the
    // texture, or a slot texture that could not be made.
    bool take(korvel::VideoFrame const& frame, Handed* handed);

    // Render thread: the newest picture becomes the one drawn; its index, or
    // -1 when there is none.
    int beginDraw();

    D3d11Slot const& slot(int index) const { return slots_[index]; }
    int latest() const { return latest_; }
    int rendering() const { return rendering_; }

private:
    void releaseTextures();

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    bool protected_ = false;
    D3d11Slot slots_[kSlotCount];
    int latest_ = -1;
    int rendering_ = -1;
};

} // namespace gameview
