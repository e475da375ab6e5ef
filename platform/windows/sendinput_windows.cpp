#include "platform/windows/sendinput_windows.h"

namespace korvel::platform::windows {

namespace {

bool send_one(INPUT& input) { return SendInput(1, &input, sizeof(INPUT)) == 1; }

INPUT mouse_event(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0)
{
    INPUT input {};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.mouseData = data;
    input.mi.dwFlags = flags;
    return input;
}

class KeyboardMouseWin final : public KeyPressInjector {
public:
    bool mouse_move(int dx, int dy) override
    {
        if (dx == 0 && dy == 0)
            return true;
        // Relative: the system's pointer speed and acceleration apply.
        INPUT input = mouse_event(MOUSEEVENTF_MOVE, dx, dy);
        return send_one(input);
    }

    bool mouse_wheel(int delta) override
    {
        if (delta == 0)
            return true;
        INPUT input = mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(delta));
        return send_one(input);
    }

    int held_modifiers() const override
    {
        // The high bit: down now, on the physical keyboard or injected.
        auto down = [](int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; };
        int held = 0;
        if (down(VK_LCONTROL) || down(VK_RCONTROL))
            held |= HotkeyControl;
        if (down(VK_LSHIFT) || down(VK_RSHIFT))
            held |= HotkeyShift;
        if (down(VK_LMENU) || down(VK_RMENU))
            held |= HotkeyAlt;
        return held;
    }

private:
    bool press_button(MouseButtonId button, bool down) override
    {
        DWORD flags = 0;
        switch (button) {
        case MouseButtonId::Left: flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
        case MouseButtonId::Right: flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
        case MouseButtonId::Middle: flags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
        case MouseButtonId::NoButton: return false;
        }
        INPUT input = mouse_event(flags);
        return send_one(input);
    }

    bool press(VirtualKey const& vk, bool down) override
    {
        INPUT input;
        if (!keyboard_event(vk, down, &input))
            return false;
        return send_one(input);
    }
};

class SendInputBackend final : public VirtualInput {
public:
    std::string name() const override { return "sendinput"; }
    bool available() const override { return true; }
    std::unique_ptr<VirtualGamepad> plug_gamepad() override { return nullptr; }
    std::unique_ptr<KeyboardMouse> keyboard_mouse() override { return std::make_unique<KeyboardMouseWin>(); }
};

} // namespace

bool keyboard_event(VirtualKey const& key, bool down, INPUT* out)
{
    UINT const scan = MapVirtualKeyW(static_cast<UINT>(key.vk), MAPVK_VK_TO_VSC);
    if (scan == 0)
        return false; // a scan code of 0 would press nothing
    INPUT input {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(key.vk);
    input.ki.wScan = static_cast<WORD>(scan);
    input.ki.dwFlags = KEYEVENTF_SCANCODE | (down ? 0 : KEYEVENTF_KEYUP) | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0);
    *out = input;
    return true;
}

std::unique_ptr<VirtualInput> make_sendinput() { return std::make_unique<SendInputBackend>(); }

} // namespace korvel::platform::windows
