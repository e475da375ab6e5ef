#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "platform/windows/platform_windows.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cstring>
#include <string>
#include <vector>

using korvel::platform::windows::narrow;
using korvel::platform::windows::widen;

namespace {

std::wstring registry_string(std::wstring const& key, wchar_t const* value)
{
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return L"<missing>";
    std::wstring out(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr, out.data(), &bytes)
        != ERROR_SUCCESS)
        return L"<unreadable>";
    out.resize(wcsnlen(out.c_str(), out.size()));
    return out;
}

} // namespace

TEST(PlatformWindows, Name) { EXPECT_STREQ(korvel::platform::name(), "windows"); }

TEST(PlatformWindows, WidenAndNarrow)
{
    struct Case {
        std::string utf8;
        std::wstring utf16;
    };
    Case const cases[] = {
        {"", L""},
        {"KORVEL", L"KORVEL"},
        {"Caf\xc3\xa9 \xe2\x82\xac", L"Caf\u00e9 \u20ac"},
        {"\xf0\x9f\x8e\xae", L"\U0001F3AE"}, // a surrogate pair
        {std::string("ab\0cd", 5), L"ab"},   // stops at the first zero byte
        {std::string("\0x", 2), L""},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(widen(c.utf8), c.utf16) << c.utf8;
        if (c.utf8.find('\0') == std::string::npos) {
            EXPECT_EQ(narrow(c.utf16), c.utf8);
        }
    }
    // Invalid UTF-8 is replaced, not rejected.
    std::wstring const bad = widen("a\xff" "b");
    ASSERT_EQ(bad.size(), 3u);
    EXPECT_EQ(bad[0], L'a');
    EXPECT_EQ(bad[1], L'\xfffd');
    EXPECT_EQ(bad[2], L'b');
}

TEST(PlatformWindows, AppIdentityIsRegistered)
{
    std::string const id = "KorvelTests.Identity\xc3\xa9";
    std::wstring const key = L"Software\\Classes\\AppUserModelId\\KorvelTests.Identity\u00e9";
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());

    korvel::platform::set_app_identity(id, "KORVEL \xe2\x82\xac", "C:\\icons\\notification-icon.png");
    EXPECT_EQ(registry_string(key, L"DisplayName"), L"KORVEL \u20ac");
    EXPECT_EQ(registry_string(key, L"IconUri"), L"C:\\icons\\notification-icon.png");
    // Where the system keeps the model id readable, it is ours now.
    PWSTR current = nullptr;
    if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&current)) && current) {
        EXPECT_STREQ(current, L"KorvelTests.Identity\u00e9");
        CoTaskMemFree(current);
    }

    // Registering again overwrites the values.
    korvel::platform::set_app_identity(id, "Other", "");
    EXPECT_EQ(registry_string(key, L"DisplayName"), L"Other");
    EXPECT_EQ(registry_string(key, L"IconUri"), L"");
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

namespace {

std::vector<std::wstring> g_model_ids;

HRESULT WINAPI record_model_id(PCWSTR id)
{
    g_model_ids.emplace_back(id);
    return S_OK;
}

} // namespace

TEST(PlatformWindows, AppIdentityWithoutKeyStillSetsModelId)
{
    std::wstring const key = L"Software\\Classes\\AppUserModelId\\KorvelTests.NoKey";
    std::wstring const volatile_path = L"Software\\KorvelTests.Volatile";
    RegDeleteTreeW(HKEY_CURRENT_USER, volatile_path.c_str());
    // Below a volatile key no lasting key can be created.
    HKEY volatile_root = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, volatile_path.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &volatile_root, nullptr),
              ERROR_SUCCESS);
    g_model_ids.clear();
    korvel::platform::windows::register_app_identity(volatile_root, &record_model_id, "KorvelTests.NoKey", "KORVEL",
                                                      "icon.png");
    HKEY created = nullptr;
    LSTATUS const opened = RegOpenKeyExW(volatile_root, key.c_str(), 0, KEY_READ, &created);
    if (opened == ERROR_SUCCESS)
        RegCloseKey(created);
    RegCloseKey(volatile_root);
    RegDeleteTreeW(HKEY_CURRENT_USER, volatile_path.c_str());
    EXPECT_NE(opened, ERROR_SUCCESS);
    ASSERT_EQ(g_model_ids.size(), 1u);
    EXPECT_EQ(g_model_ids[0], L"KorvelTests.NoKey");

    // With a writable root the same call writes both values.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    g_model_ids.clear();
    korvel::platform::windows::register_app_identity(HKEY_CURRENT_USER, &record_model_id, "KorvelTests.NoKey",
                                                      "KORVEL", "icon.png");
    ASSERT_EQ(g_model_ids.size(), 1u);
    EXPECT_EQ(registry_string(key, L"DisplayName"), L"KORVEL");
    EXPECT_EQ(registry_string(key, L"IconUri"), L"icon.png");
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

TEST(PlatformWindows, RegistersOnlyExistingBackends)
{
    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    EXPECT_TRUE(registry.encoder_names().empty());
    // No Windows Graphics Capture on this system: only the screen-area capture.
    EXPECT_EQ(registry.capture_names(), (std::vector<std::string>{"dxgidup"}));
    for (auto const& name : registry.capture_names())
        EXPECT_NE(registry.make_capture(name), nullptr) << name;
    for (auto const& name : registry.input_names())
        EXPECT_NE(registry.make_input(name), nullptr) << name;
    EXPECT_EQ(registry.make_capture("WGC"), nullptr);
    // Both virtual inputs are there whether or not the gamepad bus is.
    EXPECT_EQ(registry.input_names(), (std::vector<std::string>{"sendinput", "vigem"}));
    auto vigem = registry.make_input("vigem");
    ASSERT_NE(vigem, nullptr);
    EXPECT_EQ(vigem->name(), "vigem");
    EXPECT_EQ(registry.make_input("sendinput")->name(), "sendinput");
}
