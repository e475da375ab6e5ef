// Window capture through Windows Graphics Capture ("wgc"): one top-level
// window's own picture as Direct3D 11 textures, even while other windows
// cover it.
#pragma once

#include "platform/platform.h"
#include "platform/windows/winrt_capture_abi_windows.h"

#include <atomic>
#include <functional>
#include <memory>

namespace korvel::platform::windows {

// True when the system offers Windows Graphics Capture.
bool wgc_supported();
std::unique_ptr<CaptureSource> make_wgc_capture();

// An event handler the system may call on any thread: one typed handler
// interface (named by its id) together with IAgileObject.
class Handler final : public winrt::ITypedEventHandler {
public:
    using Callback = std::function<void(IInspectable* sender, IInspectable* args)>;
    // Starts with one reference, owned by the caller.
    Handler(GUID const& id, Callback callback);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Invoke(IInspectable* sender, IInspectable* args) override;

private:
    ~Handler() = default;

    std::atomic<ULONG> references_ {1};
    GUID id_;
    Callback callback_;
};

} // namespace korvel::platform::windows
