// Windows Graphics Capture of one window, through the raw runtime interfaces.
#include "platform/windows/wgc_capture_windows.h"

#include "platform/capture_logic.h"
#include "platform/windows/platform_windows.h"
#include "platform/windows/window_system_windows.h"

#include <windows.h>
#include <d3d11.h>
#include <dwmapi.h>
#include <dxgi.h>
#include <roapi.h>

#include <iterator>
#include <mutex>
#include <string>

namespace korvel::platform::windows {

namespace cap = korvel::platform::capture;
using namespace winrt;

namespace {

// A variable of the process environment (read from the system's block, so
// an empty value is told apart from an absent variable); false when absent.
bool environment_value(wchar_t const* name, std::string* value)
{
    SetLastError(ERROR_SUCCESS);
    wchar_t buffer[64];
    DWORD const n = GetEnvironmentVariableW(name, buffer, DWORD(std::size(buffer)));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return false;
    std::string text;
    if (n < std::size(buffer))
        for (DWORD i = 0; i < n; ++i)
            text.push_back(buffer[i] < 128 ? char(buffer[i]) : '?');
    else
        text.push_back('?'); // too long to be a count
    value->swap(text);
    return true;
}

void close_object(IUnknown* object)
{
    if (!object)
        return;
    IClosable* closable = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_Closable, reinterpret_cast<void**>(&closable))) && closable) {
        closable->Close();
        closable->Release();
    }
}

struct State {
    std::mutex lock;
    bool running = false;
    std::function<void(VideoFrame const&)> frame;
    std::function<void(std::string const&)> closed;
    IInspectable* device = nullptr;
    IDirect3D11CaptureFramePool* pool = nullptr;
    SizeInt32 pool_size {0, 0};
    HWND window = nullptr;
    bool client_only = true;
    std::int32_t pixel_format = std::int32_t(cap::kDxgiFormatBgra8);
    float white_level = 0.0f;
    std::int32_t buffers = cap::kDefaultBuffers;

    ~State()
    {
        release_com(pool);
        release_com(device);
    }
};

// The content rectangle of a picture of the window, cropped to its client
// area when asked.
cap::Rect content_rect(HWND window, bool client_only, SizeInt32 content)
{
    RECT bounds {};
    RECT client {};
    POINT corner {0, 0};
    bool bounds_ok = false;
    if (client_only) {
        bounds_ok = SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof bounds))
                    && GetClientRect(window, &client) && ClientToScreen(window, &corner);
    }
    return cap::window_content_rect(content.Width, content.Height, client_only, bounds_ok, bounds.left, bounds.top,
                                    corner.x, corner.y, client.right - client.left, client.bottom - client.top);
}

void on_frame_arrived(State* raw, std::weak_ptr<State> const& weak)
{
    std::shared_ptr<State> const state = weak.lock();
    if (!state || state.get() != raw)
        return;
    std::lock_guard guard(state->lock);
    if (!state->running || !state->pool)
        return;
    IDirect3D11CaptureFrame* frame = nullptr;
    if (FAILED(state->pool->TryGetNextFrame(&frame)) || !frame)
        return;
    SizeInt32 size {0, 0};
    frame->get_ContentSize(&size);
    IInspectable* surface = nullptr;
    IDirect3DDxgiInterfaceAccess* access = nullptr;
    ID3D11Texture2D* texture = nullptr;
    if (SUCCEEDED(frame->get_Surface(&surface)) && surface
        && SUCCEEDED(surface->QueryInterface(IID_Direct3DDxgiInterfaceAccess, reinterpret_cast<void**>(&access)))
        && access)
        access->GetInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture));

    if (texture && size.Width > 0 && size.Height > 0 && state->frame) {
        // The first frame after a resize can report a size its texture does
        // not have yet: no consumer reads outside the texture.
        D3D11_TEXTURE2D_DESC desc {};
        texture->GetDesc(&desc);
        cap::Rect const r = cap::clip_to_picture(content_rect(state->window, state->client_only, size),
                                                 int(desc.Width), int(desc.Height));
        if (!r.empty()) {
            TimeSpan when {0};
            frame->get_SystemRelativeTime(&when);
            VideoFrame out;
            out.x = r.x;
            out.y = r.y;
            out.width = r.w;
            out.height = r.h;
            out.format = state->pixel_format == std::int32_t(cap::kDxgiFormatBgra8) ? kFrameFormatBgra8
                                                                                  : kFrameFormatRgba16f;
            out.sdr_white_nits = state->white_level;
            out.time_us = when.Duration / 10;
            out.storage = kFrameStorageTexture;
            out.texture = texture;
            state->frame(out);
        }
    }
    release_com(texture);
    release_com(access);
    release_com(surface);
    close_object(frame);
    frame->Release();

    if (size.Width > 0 && size.Height > 0
        && (size.Width != state->pool_size.Width || size.Height != state->pool_size.Height)) {
        // Recorded first: a failed recreation is tried again only when the
        // size changes once more.
        state->pool_size = size;
        state->pool->Recreate(state->device, state->pixel_format, state->buffers, size);
    }
}

void on_closed(State* raw, std::weak_ptr<State> const& weak)
{
    std::shared_ptr<State> const state = weak.lock();
    if (!state || state.get() != raw)
        return;
    std::lock_guard guard(state->lock);
    if (state->running && state->closed)
        state->closed(cap::kWindowClosed);
}

class WgcCapture final : public CaptureSource {
public:
    ~WgcCapture() override { stop(); }

    std::string name() const override { return "wgc"; }

    std::vector<CaptureTarget> enumerate_targets() override
    {
        auto system = make_window_system();
        return system ? system->enumerate_windows() : std::vector<CaptureTarget> {};
    }

    bool start(CaptureTarget const& target, CaptureCallbacks callbacks, CaptureOptions const& options) override;
    void stop() override;
    std::string last_error() const override { return last_error_; }

private:
    bool fail(char const* step) { return fail(step, false, 0); }
    bool fail(char const* step, HRESULT code) { return fail(step, true, static_cast<unsigned long>(code)); }
    bool fail(char const* step, bool has_code, unsigned long code)
    {
        std::string text = cap::step_error(step, has_code, code);
        if (state_)
            stop();
        last_error_ = std::move(text);
        return false;
    }

    std::string last_error_;
    std::shared_ptr<State> state_;
    IGraphicsCaptureItem* item_ = nullptr;
    IGraphicsCaptureSession* session_ = nullptr;
    EventRegistrationToken frame_token_ {};
    EventRegistrationToken closed_token_ {};
    bool frame_registered_ = false;
    bool closed_registered_ = false;
};

bool WgcCapture::start(CaptureTarget const& target, CaptureCallbacks callbacks, CaptureOptions const& options)
{
    stop();
    last_error_.clear();
    std::string value;
    if (environment_value(L"KORVEL_TEST_WGC_FAIL", &value))
        return fail(cap::kTestFailStep);
    if (target.kind != 0)
        return fail("target is not a window");
    auto const window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(cap::parse_target_id(target.id)));
    if (!window || !IsWindow(window))
        return fail("window handle");
    RoInitialize(RO_INIT_MULTITHREADED);

    state_ = std::make_shared<State>();
    State& state = *state_;
    state.frame = std::move(callbacks.frame);
    state.closed = std::move(callbacks.closed);
    state.window = window;
    state.client_only = options.client_only;
    cap::WindowCaptureFormat const format =
        cap::window_capture_format(options.allow_hdr, options.allow_hdr ? display_info_for_window(window)
                                                                        : DisplayInfo {});
    state.pixel_format = std::int32_t(format.dxgi_format);
    state.white_level = format.white_nits;

    // Device.
    ID3D11Device* device = options.device;
    HRESULT hr = S_OK;
    if (device) {
        device->AddRef();
    } else {
        D3D_FEATURE_LEVEL const levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
        hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels,
                               2, D3D11_SDK_VERSION, &device, nullptr, nullptr);
        if (FAILED(hr))
            return fail("D3D11 device for capture", hr);
    }
    IDXGIDevice* dxgi = nullptr;
    hr = device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi));
    device->Release();
    if (FAILED(hr))
        return fail("D3D11 device for capture", hr);
    CreateDeviceFromDxgi const create = find_create_device_from_dxgi();
    hr = create ? create(dxgi, &state.device) : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    dxgi->Release();
    if (FAILED(hr) || !state.device)
        return fail("D3D11 device for capture", FAILED(hr) ? hr : E_POINTER);

    // Item.
    IGraphicsCaptureItemInterop* interop = nullptr;
    hr = activation_factory(kItemClass, IID_GraphicsCaptureItemInterop, reinterpret_cast<void**>(&interop));
    if (FAILED(hr) || !interop)
        return fail("Windows Graphics Capture (GraphicsCaptureItem)", FAILED(hr) ? hr : E_POINTER);
    hr = interop->CreateForWindow(window, IID_GraphicsCaptureItem, reinterpret_cast<void**>(&item_));
    interop->Release();
    if (FAILED(hr) || !item_)
        return fail("CreateForWindow", FAILED(hr) ? hr : E_POINTER);
    SizeInt32 size {0, 0};
    item_->get_Size(&size);

    // Pool.
    IDirect3D11CaptureFramePoolStatics2* statics = nullptr;
    hr = activation_factory(kFramePoolClass, IID_Direct3D11CaptureFramePoolStatics2,
                            reinterpret_cast<void**>(&statics));
    if (FAILED(hr) || !statics)
        return fail("Windows Graphics Capture (FramePool)", FAILED(hr) ? hr : E_POINTER);
    std::string buffers;
    state.buffers = cap::wgc_buffer_count(environment_value(L"KORVEL_WGC_BUFFERS", &buffers) ? buffers.c_str()
                                                                                          : nullptr);
    hr = statics->CreateFreeThreaded(state.device, state.pixel_format, state.buffers, size, &state.pool);
    statics->Release();
    if (FAILED(hr) || !state.pool)
        return fail("CreateFreeThreaded", FAILED(hr) ? hr : E_POINTER);
    state.pool_size = size;

    // Session.
    hr = state.pool->CreateCaptureSession(item_, &session_);
    if (FAILED(hr) || !session_)
        return fail("CreateCaptureSession", FAILED(hr) ? hr : E_POINTER);
    IGraphicsCaptureSession2* session2 = nullptr;
    if (SUCCEEDED(session_->QueryInterface(IID_GraphicsCaptureSession2, reinterpret_cast<void**>(&session2)))
        && session2) {
        session2->put_IsCursorCaptureEnabled(options.capture_cursor);
        session2->Release();
    }
    IGraphicsCaptureSession3* session3 = nullptr;
    if (SUCCEEDED(session_->QueryInterface(IID_GraphicsCaptureSession3, reinterpret_cast<void**>(&session3)))
        && session3) {
        session3->put_IsBorderRequired(false);
        session3->Release();
    }

    // Handlers: they hold only weak references to the state.
    std::weak_ptr<State> const weak = state_;
    State* const raw = state_.get();
    auto* frame_handler =
        new Handler(IID_FramePoolHandler, [raw, weak](IInspectable*, IInspectable*) { on_frame_arrived(raw, weak); });
    hr = state.pool->add_FrameArrived(frame_handler, &frame_token_);
    frame_handler->Release();
    if (FAILED(hr))
        return fail("add_FrameArrived", hr);
    frame_registered_ = true;
    auto* closed_handler =
        new Handler(IID_ItemHandler, [raw, weak](IInspectable*, IInspectable*) { on_closed(raw, weak); });
    closed_registered_ = SUCCEEDED(item_->add_Closed(closed_handler, &closed_token_));
    closed_handler->Release();

    {
        std::lock_guard guard(state.lock);
        state.running = true;
    }
    hr = session_->StartCapture();
    if (FAILED(hr))
        return fail("StartCapture", hr);
    return true;
}

void WgcCapture::stop()
{
    if (!state_)
        return;
    {
        std::lock_guard guard(state_->lock);
        state_->running = false;
    }
    if (frame_registered_ && state_->pool)
        state_->pool->remove_FrameArrived(frame_token_);
    if (closed_registered_ && item_)
        item_->remove_Closed(closed_token_);
    frame_registered_ = closed_registered_ = false;
    close_object(session_);
    close_object(state_->pool);
    release_com(session_);
    release_com(item_);
    state_.reset();
}

} // namespace

Handler::Handler(GUID const& id, Callback callback)
    : id_(id)
    , callback_(std::move(callback))
{
}

HRESULT STDMETHODCALLTYPE Handler::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, id_) || IsEqualGUID(riid, IID_AgileObject)) {
        *object = static_cast<ITypedEventHandler*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE Handler::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE Handler::Release()
{
    ULONG const left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE Handler::Invoke(IInspectable* sender, IInspectable* args)
{
    if (callback_)
        callback_(sender, args);
    return S_OK;
}

bool wgc_supported()
{
    RoInitialize(RO_INIT_MULTITHREADED);
    IGraphicsCaptureSessionStatics* statics = nullptr;
    if (FAILED(activation_factory(kSessionClass, IID_GraphicsCaptureSessionStatics,
                                  reinterpret_cast<void**>(&statics)))
        || !statics)
        return false;
    boolean supported = 0;
    HRESULT const hr = statics->IsSupported(&supported);
    statics->Release();
    return SUCCEEDED(hr) && supported;
}

std::unique_ptr<CaptureSource> make_wgc_capture() { return std::make_unique<WgcCapture>(); }

} // namespace korvel::platform::windows
