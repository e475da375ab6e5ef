// Direct3D 11 test helpers: a device of the test's own and a texture holding
// a test picture.
#pragma once

#include "capture/gpuconvert_d3d11.h"
#include "capture/gpuconvert_reference.h"
#include "tests/capture/gpuconvert_engine_under_test.h"

#include <windows.h>

#include <d3d11.h>

namespace gpuconvtest {

// A hardware device (under Wine: Direct3D on Mesa), or null.
ID3D11Device* makeDevice();

// A texture of one mip level holding the picture, kept while the device,
// size and format stay (as a capture source keeps its textures).
class PictureTexture {
public:
    PictureTexture() = default;
    ~PictureTexture();
    PictureTexture(PictureTexture const&) = delete;
    PictureTexture& operator=(PictureTexture const&) = delete;
    ID3D11Texture2D* put(ID3D11Device* device, gpuconv::SourcePicture const& src);

private:
    void drop();
    ID3D11Texture2D* texture_ = nullptr;
    ID3D11Device* device_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    DXGI_FORMAT format_ = DXGI_FORMAT_UNKNOWN;
};

} // namespace gpuconvtest
