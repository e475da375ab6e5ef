// The conversion on Direct3D 11 (Windows): the five conversion shaders
// (kShaders, compiled at run time) on the captured texture's own device, its
// immediate context driven from the calling thread. An engine belongs to one
// device: a texture of another device sets everything up again for that one;
// a set-up that failed for a device is not tried again for it until reset().
//
// The one-mip rule: the shaders read level 0 with plain Sample calls, which
// is level 0 exactly only on textures of one mip level. Both capture
// backends deliver such textures; the targets read that way (`out`, and
// `sdr` when enlarging) have one level too.
#pragma once

#include "capture/gpuconvert_engine.h"
#include "capture/gpuconvert_reference.h"

#include <memory>
#include <string>

struct ID3D11Texture2D;

namespace gpuconv {

// The HLSL source of the five shaders.
extern char const kShaders[];

class D3d11Engine : public EngineBase {
public:
    D3d11Engine();

    // Converts the area of `texture` into the planes given (any may be null).
    bool convert(ID3D11Texture2D* texture, Params const& params, Planes const& planes, LogSink const& log = {});
    void reset();

private:
    struct Impl;
    Impl& impl() const;
};

} // namespace gpuconv
