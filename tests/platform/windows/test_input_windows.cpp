// SendInput injection (an injected key must reach a window) and the ViGEm
// backend without its bus driver, as under Wine.
#include "platform/backend_registry.h"
#include "platform/key_codes.h"
#include "platform/platform.h"
#include "platform/windows/sendinput_windows.h"
#include "platform/windows/vigem_windows.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

using namespace korvel;
using namespace korvel::platform;
using korvel_test::pump;
using korvel_test::wait_for;

namespace {

struct Seen {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};
std::vector<Seen> g_seen;

LRESULT CALLBACK record_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MOUSEWHEEL:
        g_seen.push_back({message, wparam, lparam});
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

class InputWindow {
public:
    InputWindow()
    {
        static bool const registered = [] {
            WNDCLASSEXW wc {};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = record_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
            wc.lpszClassName = L"KorvelInputTestWindow";
            return RegisterClassExW(&wc) != 0;
        }();
        (void)registered;
        window_ = CreateWindowExW(0, L"KorvelInputTestWindow", L"korvel input test", WS_OVERLAPPEDWINDOW, 300, 200,
                                  400, 300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(window_, SW_SHOWNORMAL);
        SetForegroundWindow(window_);
        SetFocus(window_);
        pump(200);
        RECT r {};
        GetWindowRect(window_, &r);
        SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        pump(100);
        g_seen.clear();
    }
    ~InputWindow() { DestroyWindow(window_); }
    HWND handle() const { return window_; }

private:
    HWND window_ = nullptr;
};

bool seen(UINT message, WPARAM wparam)
{
    for (auto const& s : g_seen) {
        if (s.message == message && s.wparam == wparam)
            return true;
    }
    return false;
}

} // namespace

TEST(SendInput, KeyboardEventsCarryTheScanCode)
{
    INPUT input;
    ASSERT_TRUE(windows::keyboard_event({'Q', false}, true, &input));
    EXPECT_EQ(input.type, static_cast<DWORD>(INPUT_KEYBOARD));
    EXPECT_EQ(input.ki.wVk, 'Q');
    EXPECT_EQ(input.ki.wScan, MapVirtualKeyW('Q', MAPVK_VK_TO_VSC));
    EXPECT_NE(input.ki.wScan, 0);
    EXPECT_EQ(input.ki.dwFlags, static_cast<DWORD>(KEYEVENTF_SCANCODE));

    VirtualKey up;
    ASSERT_TRUE(keyboard_key(Key::Up, &up));
    ASSERT_TRUE(windows::keyboard_event(up, true, &input));
    EXPECT_EQ(input.ki.wScan, MapVirtualKeyW(38, MAPVK_VK_TO_VSC));
    EXPECT_EQ(input.ki.dwFlags, static_cast<DWORD>(KEYEVENTF_SCANCODE | KEYEVENTF_EXTENDEDKEY));

    VirtualKey shift;
    ASSERT_TRUE(keyboard_key(Key::Shift, &shift));
    ASSERT_TRUE(windows::keyboard_event(shift, false, &input));
    EXPECT_EQ(input.ki.wVk, 160);
    EXPECT_EQ(input.ki.wScan, MapVirtualKeyW(160, MAPVK_VK_TO_VSC));
    EXPECT_EQ(input.ki.dwFlags, static_cast<DWORD>(KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP));

    VirtualKey enter;
    ASSERT_TRUE(resolve_key_code("NumpadEnter", &enter));
    ASSERT_TRUE(windows::keyboard_event(enter, true, &input));
    EXPECT_EQ(input.ki.wVk, 13);
    EXPECT_TRUE(input.ki.dwFlags & KEYEVENTF_EXTENDEDKEY);
}

TEST(SendInput, AnInjectedKeyAndClickReachTheWindow)
{
    auto backend = windows::make_sendinput();
    EXPECT_EQ(backend->name(), "sendinput");
    EXPECT_TRUE(backend->available());
    EXPECT_EQ(backend->plug_gamepad(), nullptr);
    auto input = backend->keyboard_mouse();
    ASSERT_TRUE(input);
    InputWindow window;

    ASSERT_TRUE(input->key(Key::Q, true));
    ASSERT_TRUE(input->key(Key::Q, false));
    ASSERT_TRUE(wait_for([] { return seen(WM_KEYDOWN, 'Q') && seen(WM_KEYUP, 'Q'); }, 10000));

    g_seen.clear();
    ASSERT_TRUE(input->key_code("Digit4", true));
    ASSERT_TRUE(input->key_code("Digit4", false));
    ASSERT_TRUE(wait_for([] { return seen(WM_KEYDOWN, '4'); }, 10000));

    g_seen.clear();
    ASSERT_TRUE(input->key(Key::MouseLeft, true));
    ASSERT_TRUE(input->key(Key::MouseLeft, false));
    ASSERT_TRUE(wait_for([] {
        bool down = false, up = false;
        for (auto const& s : g_seen) {
            down = down || s.message == WM_LBUTTONDOWN;
            up = up || s.message == WM_LBUTTONUP;
        }
        return down && up;
    }, 10000));

    // Nothing to inject: true without an event; no key: false.
    EXPECT_TRUE(input->mouse_move(0, 0));
    EXPECT_TRUE(input->mouse_wheel(0));
    EXPECT_FALSE(input->key(Key::NoKey, true));
    EXPECT_FALSE(input->key(static_cast<Key>(64), true));
    EXPECT_FALSE(input->key_code("Keyq", true));
    EXPECT_FALSE(input->key_code("F25", true));
    EXPECT_TRUE(input->mouse_move(3, -2));
}

TEST(SendInput, HeldModifiersFollowTheKeyboard)
{
    auto input = windows::make_sendinput()->keyboard_mouse();
    ASSERT_TRUE(input);
    InputWindow window;
    EXPECT_EQ(input->held_modifiers(), 0);

    // Each modifier by either of its keys, as the system's keyboard holds it.
    struct {
        char const* code;
        int bit;
    } const cases[] = {
        {"ControlLeft", HotkeyControl}, {"ControlRight", HotkeyControl}, {"ShiftLeft", HotkeyShift},
        {"ShiftRight", HotkeyShift},    {"AltLeft", HotkeyAlt},          {"AltRight", HotkeyAlt},
    };
    for (auto const& c : cases) {
        ASSERT_TRUE(input->key_code(c.code, true)) << c.code;
        EXPECT_TRUE(wait_for([&] { return input->held_modifiers() == c.bit; }, 10000)) << c.code;
        ASSERT_TRUE(input->key_code(c.code, false)) << c.code;
        EXPECT_TRUE(wait_for([&] { return input->held_modifiers() == 0; }, 10000)) << c.code;
    }

    ASSERT_TRUE(input->key(Key::Ctrl, true));
    ASSERT_TRUE(input->key(Key::Shift, true));
    EXPECT_TRUE(wait_for([&] { return input->held_modifiers() == (HotkeyControl | HotkeyShift); }, 10000));
    ASSERT_TRUE(input->key(Key::Q, true));
    EXPECT_EQ(input->held_modifiers(), HotkeyControl | HotkeyShift);
    ASSERT_TRUE(input->key(Key::Q, false));
    ASSERT_TRUE(input->key(Key::Shift, false));
    ASSERT_TRUE(input->key(Key::Ctrl, false));
    EXPECT_TRUE(wait_for([&] { return input->held_modifiers() == 0; }, 10000));
}

TEST(Vigem, WithoutTheBusDriverNothingCanBePlugged)
{
    auto backend = windows::make_vigem();
    EXPECT_EQ(backend->name(), "vigem");
    EXPECT_EQ(backend->keyboard_mouse(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend->available());
    std::string const first = testing::internal::GetCapturedStderr();
    // The library is beside the test program; only the bus is missing.
    EXPECT_NE(first.find("vigem: bus not available (0xE0000001)"), std::string::npos) << first;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend->available());
    EXPECT_EQ(backend->plug_gamepad(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A new backend object tries once more.
    auto again = windows::make_vigem();
    testing::internal::CaptureStderr();
    EXPECT_EQ(again->plug_gamepad(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("bus not available"), std::string::npos);
}

TEST(Vigem, AMissingLibraryMakesTheBackendUnavailable)
{
    auto backend = windows::make_vigem_from(L"C:\\nonexistent\\ViGEmClient.dll");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend->available());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be loaded"), std::string::npos);
    EXPECT_EQ(backend->plug_gamepad(), nullptr);
    std::wstring const path = windows::vigem_library_path();
    ASSERT_GT(path.size(), 16u);
    EXPECT_EQ(path.substr(path.size() - 16), L"\\ViGEmClient.dll");
}
