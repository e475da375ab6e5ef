// Desktop duplication of the monitor that shows one window.
#include "platform/windows/dxgidup_capture_windows.h"

#include "platform/windows/fullscreen_triangle_hlsl.h"
#include "platform/windows/platform_windows.h"
#include "platform/windows/window_system_windows.h"

#include <d3dcompiler.h>
#include <dxgi1_2.h>
#include <dxgi1_5.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel::platform::windows {

namespace cap = korvel::platform::capture;

namespace {

} // namespace

// One triangle covering the viewport, made from the vertex index alone; the
// viewport shows texture coordinates 0 to 1, so it maps the pointer picture
// once. The sRGB decode is a blend of its two branches by a comparison mask.
char const* const kPointerShaderSource = R"(
cbuffer PointerConstants : register(b0)
{
    float hdrScale;
    float hdr;
    float2 spare;
};
Texture2D shape : register(t0);
SamplerState pointSampler : register(s0);
)" KORVEL_HLSL_FULLSCREEN_TRIANGLE R"(
float4 PS(VsOut i) : SV_Target
{
    float4 c = shape.Sample(pointSampler, i.uv);
    float3 rgb = c.rgb;
    if (hdr > 0.5)
    {
        float3 low = rgb / 12.92;
        float3 high = pow((rgb + 0.055) / 1.055, 2.4);
        float3 below = rgb < 0.04045;
        rgb = lerp(high, low, below) * hdrScale;
    }
    return float4(rgb * c.a, c.a);
}
)";

ID3DBlob* compile_pointer_shader(char const* entry, char const* profile, std::string* errors)
{
    ID3DBlob* code = nullptr;
    ID3DBlob* messages = nullptr;
    HRESULT const hr = D3DCompile(kPointerShaderSource, std::strlen(kPointerShaderSource), "korvel_cursor", nullptr,
                                  nullptr, entry, profile, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
    if (FAILED(hr))
        release_com(code);
    if (errors) {
        errors->clear();
        if (messages)
            errors->assign(static_cast<char const*>(messages->GetBufferPointer()), messages->GetBufferSize());
        else if (FAILED(hr))
            *errors = "D3DCompile failed";
    }
    release_com(messages);
    return code;
}

// ---------------------------------------------------------------------------
// PointerPass

void PointerPass::attach(ID3D11Device* device, ID3D11DeviceContext* context)
{
    release();
    device_ = device;
    context_ = context;
    if (device_)
        device_->AddRef();
    if (context_)
        context_->AddRef();
}

void PointerPass::release()
{
    release_com(target_);
    target_frame_ = nullptr;
    release_com(backup_);
    backup_format_ = DXGI_FORMAT_UNKNOWN;
    release_com(shape_view_);
    release_com(shape_);
    shape_w_ = shape_h_ = 0;
    release_com(vs_);
    release_com(ps_);
    release_com(blend_);
    release_com(sampler_);
    release_com(constants_);
    pipeline_ready_ = false;
    release_com(context_);
    release_com(device_);
    drawn_ = false;
}

void PointerPass::frame_replaced()
{
    release_com(target_);
    target_frame_ = nullptr;
    drawn_ = false;
}

bool PointerPass::build_pipeline()
{
    if (pipeline_failed_)
        return false;
    if (pipeline_ready_)
        return true;
    if (!device_)
        return false;
    auto failed = [this] {
        release_com(vs_);
        release_com(ps_);
        release_com(blend_);
        release_com(sampler_);
        release_com(constants_);
        pipeline_failed_ = true;
        return false;
    };
    ID3DBlob* vs = compile_pointer_shader("VS", "vs_5_0", nullptr);
    ID3DBlob* ps = compile_pointer_shader("PS", "ps_5_0", nullptr);
    bool ok = vs && ps
              && SUCCEEDED(device_->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr, &vs_))
              && SUCCEEDED(device_->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr, &ps_));
    release_com(vs);
    release_com(ps);
    if (!ok)
        return failed();

    D3D11_BLEND_DESC blend {};
    blend.RenderTarget[0].BlendEnable = TRUE;
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
    blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    D3D11_SAMPLER_DESC sampler {};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sampler.MinLOD = 0;
    sampler.MaxLOD = 0;
    D3D11_BUFFER_DESC buffer {};
    buffer.ByteWidth = 16;
    buffer.Usage = D3D11_USAGE_DEFAULT;
    buffer.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    if (FAILED(device_->CreateBlendState(&blend, &blend_)) || FAILED(device_->CreateSamplerState(&sampler, &sampler_))
        || FAILED(device_->CreateBuffer(&buffer, nullptr, &constants_)))
        return failed();
    pipeline_ready_ = true;
    return true;
}

bool PointerPass::set_shape(cap::PointerImage const& image)
{
    if (!device_ || !context_ || image.empty())
        return false;
    if (!shape_ || shape_w_ != image.width || shape_h_ != image.height) {
        release_com(shape_view_);
        release_com(shape_);
        shape_w_ = shape_h_ = 0;
        D3D11_TEXTURE2D_DESC desc {};
        desc.Width = UINT(image.width);
        desc.Height = UINT(image.height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (FAILED(device_->CreateTexture2D(&desc, nullptr, &shape_))
            || FAILED(device_->CreateShaderResourceView(shape_, nullptr, &shape_view_))) {
            release_com(shape_view_);
            release_com(shape_);
            return false;
        }
        shape_w_ = image.width;
        shape_h_ = image.height;
        // The backup has the shape's size.
        release_com(backup_);
        backup_format_ = DXGI_FORMAT_UNKNOWN;
        drawn_ = false;
    }
    context_->UpdateSubresource(shape_, 0, nullptr, image.bgra.data(), UINT(image.width * 4), 0);
    return true;
}

bool PointerPass::draw(ID3D11Texture2D* frame, int width, int height, bool hdr, float white_nits, int px, int py)
{
    if (!frame || !shape_view_ || !build_pipeline())
        return false;
    D3D11_TEXTURE2D_DESC frame_desc {};
    frame->GetDesc(&frame_desc);
    if (!backup_ || backup_format_ != frame_desc.Format) {
        release_com(backup_);
        D3D11_TEXTURE2D_DESC desc {};
        desc.Width = UINT(shape_w_);
        desc.Height = UINT(shape_h_);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = frame_desc.Format;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        if (FAILED(device_->CreateTexture2D(&desc, nullptr, &backup_)))
            return false;
        backup_format_ = frame_desc.Format;
        drawn_ = false;
    }
    cap::Rect const r = cap::pointer_rect(px, py, shape_w_, shape_h_, width, height);
    if (r.empty())
        return false;
    if (!target_ || target_frame_ != frame) {
        release_com(target_);
        if (FAILED(device_->CreateRenderTargetView(frame, nullptr, &target_)))
            return false;
        target_frame_ = frame;
    }
    D3D11_BOX box {UINT(r.x), UINT(r.y), 0, UINT(r.x + r.w), UINT(r.y + r.h), 1};
    context_->CopySubresourceRegion(backup_, 0, 0, 0, 0, frame, 0, &box);
    backup_rect_ = r;
    drawn_ = true;

    float const constants[4] = {cap::hdr_white_scale(white_nits), hdr ? 1.0f : 0.0f, 0.0f, 0.0f};
    context_->UpdateSubresource(constants_, 0, nullptr, constants, 0, 0);

    float const no_factor[4] = {0, 0, 0, 0};
    context_->OMSetRenderTargets(1, &target_, nullptr);
    context_->OMSetBlendState(blend_, no_factor, 0xFFFFFFFFu);
    D3D11_VIEWPORT viewport {float(px), float(py), float(shape_w_), float(shape_h_), 0.0f, 1.0f};
    context_->RSSetViewports(1, &viewport);
    context_->RSSetState(nullptr);
    context_->IASetInputLayout(nullptr);
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context_->VSSetShader(vs_, nullptr, 0);
    context_->PSSetShader(ps_, nullptr, 0);
    context_->PSSetConstantBuffers(0, 1, &constants_);
    context_->PSSetShaderResources(0, 1, &shape_view_);
    context_->PSSetSamplers(0, 1, &sampler_);
    context_->Draw(3, 0);

    ID3D11RenderTargetView* no_target = nullptr;
    ID3D11ShaderResourceView* no_view = nullptr;
    context_->OMSetRenderTargets(1, &no_target, nullptr);
    context_->PSSetShaderResources(0, 1, &no_view);
    context_->OMSetBlendState(nullptr, no_factor, 0xFFFFFFFFu);
    return true;
}

bool PointerPass::restore(ID3D11Texture2D* frame)
{
    if (!drawn_ || !backup_ || !frame || !context_)
        return false;
    D3D11_BOX box {0, 0, 0, UINT(backup_rect_.w), UINT(backup_rect_.h), 1};
    context_->CopySubresourceRegion(frame, 0, UINT(backup_rect_.x), UINT(backup_rect_.y), 0, backup_, 0, &box);
    drawn_ = false;
    return true;
}

// ---------------------------------------------------------------------------
// The capture thread's duplication

namespace {

std::int64_t steady_now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class SystemDuplication final : public DuplicationSystem {
public:
    HMONITOR monitor_of(HWND window) override { return MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST); }
    bool duplicate(ID3D11Device* device, HMONITOR monitor, IDXGIOutputDuplication** duplication,
                   RECT* desktop) override;
};

bool SystemDuplication::duplicate(ID3D11Device* device, HMONITOR monitor, IDXGIOutputDuplication** duplication,
                                  RECT* desktop)
{
    *duplication = nullptr;
    IDXGIDevice* dxgi = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIOutput* output = nullptr;
    if (SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi)))
        && SUCCEEDED(dxgi->GetAdapter(&adapter))) {
        for (UINT i = 0;; ++i) {
            IDXGIOutput* candidate = nullptr;
            if (adapter->EnumOutputs(i, &candidate) != S_OK)
                break;
            DXGI_OUTPUT_DESC desc {};
            if (SUCCEEDED(candidate->GetDesc(&desc)) && desc.Monitor == monitor) {
                output = candidate;
                *desktop = desc.DesktopCoordinates;
                break;
            }
            candidate->Release();
        }
    }
    release_com(adapter);
    release_com(dxgi);
    if (!output)
        return false; // a monitor of another adapter is not found

    IDXGIOutput5* output5 = nullptr;
    if (SUCCEEDED(output->QueryInterface(__uuidof(IDXGIOutput5), reinterpret_cast<void**>(&output5)))) {
        DXGI_FORMAT const formats[] = {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM};
        for (int attempt = 0; attempt < 3 && !*duplication; ++attempt) {
            if (FAILED(output5->DuplicateOutput1(device, 0, 2, formats, duplication))) {
                *duplication = nullptr;
                Sleep(100);
            }
        }
        output5->Release();
    }
    if (!*duplication) {
        IDXGIOutput1* output1 = nullptr;
        if (SUCCEEDED(output->QueryInterface(__uuidof(IDXGIOutput1), reinterpret_cast<void**>(&output1)))) {
            if (FAILED(output1->DuplicateOutput(device, duplication)))
                *duplication = nullptr;
            output1->Release();
        }
    }
    output->Release();
    return *duplication != nullptr;
}

class DxgiDriver final : public cap::DuplicationDriver {
public:
    DxgiDriver(DuplicationSystem& system, HWND window, CaptureCallbacks const& callbacks,
               ID3D11Device* caller_device, std::atomic<bool> const& pointer_wanted)
        : system_(&system)
        , window_(window)
        , callbacks_(callbacks)
        , caller_device_(caller_device)
        , pointer_wanted_(pointer_wanted)
    {
    }
    ~DxgiDriver() override { release(); }

    bool open() override;

    bool is_open() const override { return duplication_ != nullptr; }
    Pass next(std::int64_t wait_us) override;
    void deliver(std::int64_t time_us) override;
    void release() override;
    bool reopen() override { return open(); }
    void sleep_us(std::int64_t us) override { Sleep(DWORD(us / 1000)); }
    std::int64_t now_us() override { return steady_now_us(); }

private:
    void release_frame_copy()
    {
        pointer_.frame_replaced();
        release_com(frame_copy_);
        frame_format_ = DXGI_FORMAT_UNKNOWN;
    }
    bool copy_picture(IDXGIResource* resource);
    void draw_pointer();
    int output_width() const { return int(output_.right - output_.left); }
    int output_height() const { return int(output_.bottom - output_.top); }

    DuplicationSystem* system_;
    HWND window_;
    CaptureCallbacks const& callbacks_;
    ID3D11Device* caller_device_;
    std::atomic<bool> const& pointer_wanted_;

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    IDXGIOutputDuplication* duplication_ = nullptr;
    ID3D11Texture2D* frame_copy_ = nullptr;
    DXGI_FORMAT frame_format_ = DXGI_FORMAT_UNKNOWN;
    HMONITOR monitor_ = nullptr;
    RECT output_ {};
    bool hdr_ = false;
    float white_level_ = 0.0f;

    std::vector<std::uint8_t> shape_buffer_;
    cap::PointerShapeInfo shape_info_;
    bool shape_changed_ = false;
    bool pointer_visible_ = false;
    int pointer_x_ = 0;
    int pointer_y_ = 0;
    bool pointer_was_wanted_ = false;
    PointerPass pointer_;
};

bool DxgiDriver::open()
{
    HMONITOR const monitor = system_->monitor_of(window_);
    if (!monitor)
        return false;
    if (!device_) {
        if (caller_device_) {
            device_ = caller_device_;
            device_->AddRef();
        } else if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                            D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                                            &device_, nullptr, nullptr))) {
            device_ = nullptr;
            return false;
        }
    }
    release_com(context_);
    device_->GetImmediateContext(&context_);
    release_com(duplication_);
    if (!system_->duplicate(device_, monitor, &duplication_, &output_)) {
        release_com(duplication_);
        return false;
    }
    monitor_ = monitor;
    hdr_ = false;
    white_level_ = display_info_for_window(window_).sdr_white_nits;
    release_frame_copy();
    shape_info_.width = shape_info_.height = 0;
    pointer_visible_ = false;
    return true;
}

void DxgiDriver::release()
{
    pointer_.release();
    release_com(duplication_);
    release_frame_copy();
    release_com(context_);
    release_com(device_);
}

bool DxgiDriver::copy_picture(IDXGIResource* resource)
{
    ID3D11Texture2D* texture = nullptr;
    if (FAILED(resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture))))
        return false;
    D3D11_TEXTURE2D_DESC desc {};
    texture->GetDesc(&desc);
    if (!frame_copy_ || frame_format_ != desc.Format) {
        release_frame_copy();
        D3D11_TEXTURE2D_DESC copy = desc;
        copy.Usage = D3D11_USAGE_DEFAULT;
        copy.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        copy.CPUAccessFlags = 0;
        copy.MiscFlags = 0;
        if (FAILED(device_->CreateTexture2D(&copy, nullptr, &frame_copy_))) {
            frame_copy_ = nullptr;
            texture->Release();
            return false;
        }
        frame_format_ = desc.Format;
    }
    hdr_ = desc.Format == DXGI_FORMAT_R16G16B16A16_FLOAT;
    context_->CopyResource(frame_copy_, texture);
    texture->Release();
    pointer_.forget();
    return true;
}

void DxgiDriver::draw_pointer()
{
    if (!pointer_wanted_.load() || !pointer_visible_ || !frame_copy_)
        return;
    if (pointer_.failed())
        return;
    if (!pointer_.attached())
        pointer_.attach(device_, context_);
    if (shape_changed_ || !pointer_.has_shape()) {
        cap::PointerImage image;
        if (!cap::pointer_shape_to_bgra(shape_info_, shape_buffer_.data(), shape_buffer_.size(), &image))
            return;
        if (!pointer_.set_shape(image))
            return;
        shape_changed_ = false;
    }
    pointer_.draw(frame_copy_, output_width(), output_height(), hdr_, white_level_, pointer_x_, pointer_y_);
}

cap::DuplicationDriver::Pass DxgiDriver::next(std::int64_t wait_us)
{
    // A window moved to another monitor: duplicate the monitor it is on now.
    if (system_->monitor_of(window_) != monitor_)
        return Pass::Failed;

    bool const wanted = pointer_wanted_.load();
    bool const wanted_changed = wanted != pointer_was_wanted_;
    pointer_was_wanted_ = wanted;
    if (wanted_changed && frame_copy_ && (pointer_.drawn() || (wanted && pointer_visible_))) {
        // The pointer was turned off while drawn (or on while visible): the
        // picture and the repeats after it follow at once.
        pointer_.restore(frame_copy_);
        draw_pointer();
        return Pass::Picture;
    }

    DXGI_OUTDUPL_FRAME_INFO info {};
    IDXGIResource* resource = nullptr;
    HRESULT const hr = duplication_->AcquireNextFrame(UINT(std::max<std::int64_t>(wait_us / 1000, 0)), &info,
                                                      &resource);
    if (hr == DXGI_ERROR_WAIT_TIMEOUT)
        return Pass::Timeout;
    if (FAILED(hr))
        return Pass::Failed;

    if (info.PointerShapeBufferSize > 0) {
        shape_buffer_.resize(info.PointerShapeBufferSize);
        UINT required = 0;
        DXGI_OUTDUPL_POINTER_SHAPE_INFO shape {};
        if (SUCCEEDED(duplication_->GetFramePointerShape(UINT(shape_buffer_.size()), shape_buffer_.data(),
                                                         &required, &shape))) {
            shape_info_.type = shape.Type;
            shape_info_.width = shape.Width;
            shape_info_.height = shape.Height;
            shape_info_.pitch = shape.Pitch;
            shape_info_.hot_x = shape.HotSpot.x;
            shape_info_.hot_y = shape.HotSpot.y;
            shape_changed_ = true;
        }
    }
    bool pointer_changed = false;
    if (info.LastMouseUpdateTime.QuadPart != 0) {
        bool const visible = info.PointerPosition.Visible != FALSE;
        int const x = int(info.PointerPosition.Position.x);
        int const y = int(info.PointerPosition.Position.y);
        pointer_changed = visible != pointer_visible_ || x != pointer_x_ || y != pointer_y_;
        pointer_visible_ = visible;
        pointer_x_ = x;
        pointer_y_ = y;
    }

    if (info.LastPresentTime.QuadPart != 0) {
        bool const copied = resource && copy_picture(resource);
        release_com(resource);
        duplication_->ReleaseFrame();
        if (!copied)
            return Pass::Failed;
        draw_pointer();
        return Pass::Picture;
    }
    release_com(resource);
    duplication_->ReleaseFrame();
    if (wanted && frame_copy_ && (pointer_changed || shape_changed_)) {
        pointer_.restore(frame_copy_);
        draw_pointer();
        return Pass::Picture;
    }
    return Pass::Nothing;
}

void DxgiDriver::deliver(std::int64_t time_us)
{
    if (!frame_copy_ || IsIconic(window_) || !callbacks_.frame)
        return;
    RECT client {};
    POINT corner {0, 0};
    if (!GetClientRect(window_, &client) || !ClientToScreen(window_, &corner))
        return;
    cap::Rect const output {int(output_.left), int(output_.top), output_width(), output_height()};
    cap::Rect r;
    if (!cap::deliverable(cap::client_on_output(corner.x, corner.y, client.right - client.left,
                                                client.bottom - client.top, output),
                          &r))
        return;
    VideoFrame frame;
    frame.x = r.x;
    frame.y = r.y;
    frame.width = r.w;
    frame.height = r.h;
    frame.format = hdr_ ? kFrameFormatRgba16f : kFrameFormatBgra8;
    frame.sdr_white_nits = white_level_;
    frame.time_us = time_us;
    frame.storage = kFrameStorageTexture;
    frame.texture = frame_copy_;
    callbacks_.frame(frame);
}

class DxgiDupCapture final : public CaptureSource {
public:
    explicit DxgiDupCapture(std::shared_ptr<DuplicationSystem> system)
        : system_(std::move(system))
    {
    }
    ~DxgiDupCapture() override { stop(); }

    std::string name() const override { return "dxgidup"; }

    std::vector<CaptureTarget> enumerate_targets() override
    {
        auto system = make_window_system();
        return system ? system->enumerate_windows() : std::vector<CaptureTarget> {};
    }

    bool start(CaptureTarget const& target, CaptureCallbacks callbacks, CaptureOptions const& options) override
    {
        stop();
        if (target.kind != 0)
            return false;
        auto const window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(cap::parse_target_id(target.id)));
        if (!window || !IsWindow(window))
            return false;
        window_ = window;
        callbacks_ = std::move(callbacks);
        repeat_us_ = options.repeat_us;
        device_ = options.device;
        pointer_wanted_.store(options.capture_cursor);

        bool const started = cap::start_duplication_thread(
            thread_, running_, repeat_us_,
            [this] { return std::make_unique<DxgiDriver>(*system_, window_, callbacks_, device_, pointer_wanted_); },
            callbacks_.closed);
        if (started)
            return true;
        stop();
        return false;
    }

    void stop() override
    {
        running_.store(false);
        if (thread_.joinable())
            thread_.join();
    }

    void set_capture_cursor(bool on) override { pointer_wanted_.store(on); }

private:
    std::shared_ptr<DuplicationSystem> system_;
    HWND window_ = nullptr;
    CaptureCallbacks callbacks_;
    std::int64_t repeat_us_ = 0;
    ID3D11Device* device_ = nullptr;
    std::atomic<bool> running_ {false};
    std::thread thread_;
    std::atomic<bool> pointer_wanted_ {false};
};

} // namespace

std::unique_ptr<CaptureSource> make_dxgidup_capture(std::shared_ptr<DuplicationSystem> system)
{
    if (!system)
        system = std::make_shared<SystemDuplication>();
    return std::make_unique<DxgiDupCapture>(std::move(system));
}

} // namespace korvel::platform::windows
