// Free entry points of the Windows build.
#include "platform/windows/platform_windows.h"
#include "platform/windows/dxgidup_capture_windows.h"
#include "platform/windows/sendinput_windows.h"
#include "platform/windows/vigem_windows.h"
#include "platform/windows/wgc_capture_windows.h"
#include "platform/windows/window_system_windows.h"

#include "platform/backend_registry.h"
#include "platform/platform.h"

#include <windows.h>
#include <shobjidl.h>

namespace korvel::platform {

namespace windows {

std::wstring widen(std::string const& text)
{
    int const length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length < 2)
        return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), length) != length)
        return {};
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

std::string narrow(wchar_t const* text, int length)
{
    if (!text)
        return {};
    if (length < 0)
        length = static_cast<int>(wcslen(text));
    else
        length = static_cast<int>(wcsnlen(text, static_cast<std::size_t>(length)));
    if (length == 0)
        return {};
    int const bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string narrow(std::wstring const& text) { return narrow(text.c_str(), static_cast<int>(text.size())); }

void register_app_identity(HKEY root, ModelIdSetter set_model_id, std::string const& id,
                           std::string const& display_name, std::string const& icon_path)
{
    std::wstring const wid = widen(id);
    // The model id is set whatever happens to the registry steps.
    if (set_model_id)
        set_model_id(wid.c_str());

    std::wstring const path = L"Software\\Classes\\AppUserModelId\\" + wid;
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                        nullptr)
        != ERROR_SUCCESS)
        return;
    auto put = [key](wchar_t const* value_name, std::wstring const& value) {
        RegSetValueExW(key, value_name, 0, REG_SZ, reinterpret_cast<BYTE const*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    put(L"DisplayName", widen(display_name));
    put(L"IconUri", widen(icon_path));
    RegCloseKey(key);
}

void register_backends_with(BackendRegistry& registry, bool wgc_supported)
{
    // Without Windows Graphics Capture "wgc" is not registered at all, so
    // callers see it as unavailable.
    if (wgc_supported)
        registry.add_capture("wgc", [] { return make_wgc_capture(); });
    registry.add_capture("dxgidup", [] { return make_dxgidup_capture(); });
    // Whether the virtual gamepad bus is there is the backend's own
    // available() answer, not a reason to leave "vigem" out.
    registry.add_input("sendinput", [] { return make_sendinput(); });
    registry.add_input("vigem", [] { return make_vigem(); });
}

} // namespace windows

char const* name() { return "windows"; }

void register_backends(BackendRegistry& registry) { windows::register_backends_with(registry, windows::wgc_supported()); }

std::unique_ptr<WindowSystem> make_window_system() { return windows::make_window_system(); }

void set_app_identity(std::string const& id, std::string const& display_name, std::string const& icon_path)
{
    windows::register_app_identity(HKEY_CURRENT_USER, &SetCurrentProcessExplicitAppUserModelID, id, display_name,
                                   icon_path);
}

// A Windows program always runs on a desktop of the user's session.
std::string graphical_session_problem() { return std::string(); }

} // namespace korvel::platform
