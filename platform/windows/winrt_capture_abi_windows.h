// The few Windows Runtime interfaces of window capture, declared from their
// documented interface ids and method orders (the cross compiler's headers
// have none of them), and the rule that gives a parameterised interface its
// id.
#pragma once

#include <windows.h>
#include <inspectable.h>
#include <eventtoken.h>

#include <array>
#include <cstdint>
#include <string>

struct IDXGIDevice;

namespace korvel::platform::windows::winrt {

struct SizeInt32 {
    std::int32_t Width;
    std::int32_t Height;
};

struct TimeSpan {
    std::int64_t Duration; // 100-nanosecond units
};

// SHA-1 of a byte string.
std::array<std::uint8_t, 20> sha1(std::string const& bytes);
// The id of a parameterised interface from its type signature (a version 5
// name-based id in the Windows Runtime's namespace).
GUID parameterized_iid(std::string const& signature);
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case.
std::string guid_text(GUID const& id);

// The signatures of the two event handlers window capture registers.
extern char const* const kFramePoolHandlerSignature;
extern char const* const kItemHandlerSignature;

// Interface ids.
extern GUID const IID_GraphicsCaptureSessionStatics;
extern GUID const IID_GraphicsCaptureItemInterop;
extern GUID const IID_GraphicsCaptureItem;
extern GUID const IID_Direct3D11CaptureFramePoolStatics2;
extern GUID const IID_Direct3D11CaptureFramePool;
extern GUID const IID_Direct3D11CaptureFrame;
extern GUID const IID_GraphicsCaptureSession;
extern GUID const IID_GraphicsCaptureSession2;
extern GUID const IID_GraphicsCaptureSession3;
extern GUID const IID_Closable;
extern GUID const IID_Direct3DDxgiInterfaceAccess;
extern GUID const IID_AgileObject;
extern GUID const IID_FramePoolHandler; // TypedEventHandler<Direct3D11CaptureFramePool, Object>
extern GUID const IID_ItemHandler;      // TypedEventHandler<GraphicsCaptureItem, Object>

constexpr wchar_t const* kSessionClass = L"Windows.Graphics.Capture.GraphicsCaptureSession";
constexpr wchar_t const* kItemClass = L"Windows.Graphics.Capture.GraphicsCaptureItem";
constexpr wchar_t const* kFramePoolClass = L"Windows.Graphics.Capture.Direct3D11CaptureFramePool";

// Both typed handlers share this layout: IUnknown, then Invoke.
struct ITypedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* sender, IInspectable* args) = 0;
};

struct IClosable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct IGraphicsCaptureSessionStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE IsSupported(boolean* result) = 0;
};

struct IGraphicsCaptureItem : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Closed(ITypedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) = 0;
};

// A classic COM interface (not inspectable).
struct IGraphicsCaptureItemInterop : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID riid, void** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID riid, void** result) = 0;
};

struct IDirect3D11CaptureFrame : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Surface(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) = 0;
};

struct IGraphicsCaptureSession : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;
};

struct IGraphicsCaptureSession2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) = 0;
};

struct IGraphicsCaptureSession3 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsBorderRequired(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBorderRequired(boolean value) = 0;
};

struct IDirect3D11CaptureFramePool : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Recreate(IInspectable* device, std::int32_t pixel_format,
                                               std::int32_t buffers, SizeInt32 size) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameArrived(ITypedEventHandler* handler,
                                                       EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item,
                                                           IGraphicsCaptureSession** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IInspectable** value) = 0;
};

struct IDirect3D11CaptureFramePoolStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateFreeThreaded(IInspectable* device, std::int32_t pixel_format,
                                                         std::int32_t buffers, SizeInt32 size,
                                                         IDirect3D11CaptureFramePool** result) = 0;
};

// A classic COM interface on the Windows Runtime's Direct3D surfaces.
struct IDirect3DDxgiInterfaceAccess : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID riid, void** result) = 0;
};

// d3d11.dll's maker of a Windows Runtime Direct3D device; looked up at run
// time, since older systems (and Wine) do not export it.
using CreateDeviceFromDxgi = HRESULT(WINAPI*)(IDXGIDevice* device, IInspectable** result);
CreateDeviceFromDxgi find_create_device_from_dxgi();

// The activation factory of a runtime class with the given interface.
HRESULT activation_factory(wchar_t const* class_name, REFIID riid, void** factory);

} // namespace korvel::platform::windows::winrt
