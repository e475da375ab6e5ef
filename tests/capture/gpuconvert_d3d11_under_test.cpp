// The Direct3D 11 engine under test: pictures go into textures of one mip
// level on a device of the test's own.
#include "tests/capture/gpuconvert_d3d11_under_test.h"
#include "tests/capture/gpuconvert_engine_under_test.h"

namespace gpuconvtest {

ID3D11Device* makeDevice()
{
    ID3D11Device* device = nullptr;
    D3D_FEATURE_LEVEL const levels[] = {D3D_FEATURE_LEVEL_11_0};
    HRESULT const hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 1, D3D11_SDK_VERSION,
                                         &device, nullptr, nullptr);
    return SUCCEEDED(hr) ? device : nullptr;
}

PictureTexture::~PictureTexture() { drop(); }

void PictureTexture::drop()
{
    if (texture_)
        texture_->Release();
    texture_ = nullptr;
}

ID3D11Texture2D* PictureTexture::put(ID3D11Device* device, gpuconv::SourcePicture const& src)
{
    DXGI_FORMAT const format
        = src.format == gpuconv::kSourceRgba16f ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
    if (!texture_ || device != device_ || width_ != src.width || height_ != src.height || format_ != format) {
        drop();
        D3D11_TEXTURE2D_DESC td = {};
        td.Width = UINT(src.width);
        td.Height = UINT(src.height);
        td.MipLevels = 1;
        td.ArraySize = 1;
        td.Format = format;
        td.SampleDesc.Count = 1;
        td.Usage = D3D11_USAGE_DEFAULT;
        td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (FAILED(device->CreateTexture2D(&td, nullptr, &texture_)))
            return nullptr;
        device_ = device;
        width_ = src.width;
        height_ = src.height;
        format_ = format;
    }
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    context->UpdateSubresource(texture_, 0, nullptr, src.data, UINT(src.stride), 0);
    context->Release();
    return texture_;
}

namespace {

class D3d11UnderTest : public EngineUnderTest {
public:
    D3d11UnderTest()
        : device_(makeDevice())
    {
    }
    ~D3d11UnderTest() override
    {
        engine_.reset();
        if (device_)
            device_->Release();
    }
    bool convert(gpuconv::SourcePicture const& src, gpuconv::Params const& params, gpuconv::Planes const& planes,
                 gpuconv::LogSink const& log) override
    {
        if (!device_) {
            error_ = "no Direct3D 11 device";
            return false;
        }
        // A picture without data stands for no texture.
        ID3D11Texture2D* texture = src.data ? picture_.put(device_, src) : nullptr;
        bool const ok = engine_.convert(texture, params, planes, log);
        error_ = engine_.lastError();
        return ok;
    }
    std::string lastError() const override { return error_; }
    void reset() override { engine_.reset(); }
    gpuconv::EngineCounts counts() const override { return gpuconv::EngineInspector::counts(engine_); }

private:
    gpuconv::D3d11Engine engine_;
    ID3D11Device* device_ = nullptr;
    PictureTexture picture_;
    std::string error_;
};

} // namespace

std::unique_ptr<EngineUnderTest> makeEngine() { return std::make_unique<D3d11UnderTest>(); }

} // namespace gpuconvtest
