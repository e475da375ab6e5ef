// Helpers shared by the Windows implementation's sources.
#pragma once

#include <windows.h>

#include <string>

namespace korvel {
class BackendRegistry;
}

namespace korvel::platform::windows {

// The steps of korvel::platform::register_backends with the answer of
// wgc_supported() given: "wgc" only when it is supported, then "dxgidup",
// "sendinput" and "vigem".
void register_backends_with(BackendRegistry& registry, bool wgc_supported);

// Releases a COM reference and clears the pointer (nothing when null).
template <typename T>
void release_com(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// UTF-16 form of a UTF-8 text, up to its first zero byte. Invalid sequences
// become replacement characters; an empty text gives an empty string.
std::wstring widen(std::string const& text);

// UTF-8 form of a UTF-16 text, up to its first zero character.
std::string narrow(std::wstring const& text);
std::string narrow(wchar_t const* text, int length = -1);

// The steps of korvel::platform::set_app_identity on a chosen registry root
// and model-id setter: sets the model id, then writes "DisplayName" and
// "IconUri" under root\Software\Classes\AppUserModelId\<id> when that key
// can be created or opened.
using ModelIdSetter = HRESULT(WINAPI*)(PCWSTR);
void register_app_identity(HKEY root, ModelIdSetter set_model_id, std::string const& id,
                           std::string const& display_name, std::string const& icon_path);

} // namespace korvel::platform::windows
