#include "platform/linux/input_linux.h"

#include "platform/key_codes.h"
#include "platform/linux/x11_errors.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <linux/input-event-codes.h>
#include <mutex>

namespace korvel::platform::linux_layer {

namespace {

constexpr int kWheelUnit = 120;

Display* open_display()
{
    Display* display = open_x_display();
    if (!display)
        return nullptr;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        close_x_display(display);
        return nullptr;
    }
    return display;
}

class XTestKeyboardMouse final : public KeyPressInjector {
public:
    explicit XTestKeyboardMouse(Display* display)
        : display_(display)
    {
    }
    ~XTestKeyboardMouse() override { close_x_display(display_); }

    bool mouse_move(int dx, int dy) override
    {
        if (dx == 0 && dy == 0)
            return true;
        std::lock_guard lock(mutex_);
        if (x_connection_broken(display_))
            return false;
        bool const ok = XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime) != 0;
        return sent(ok);
    }

    bool mouse_wheel(int delta) override
    {
        if (delta == 0)
            return true;
        std::lock_guard lock(mutex_);
        if (x_connection_broken(display_))
            return false;
        // X has whole wheel clicks only (button 4 away from the user, 5
        // towards): finer deltas add up until they make one.
        wheel_rest_ += delta;
        int const notches = wheel_rest_ / kWheelUnit;
        wheel_rest_ -= notches * kWheelUnit;
        unsigned const button = notches > 0 ? 4 : 5;
        bool ok = true;
        for (int i = 0; i < std::abs(notches); ++i) {
            ok = XTestFakeButtonEvent(display_, button, True, CurrentTime) != 0 && ok;
            ok = XTestFakeButtonEvent(display_, button, False, CurrentTime) != 0 && ok;
        }
        return sent(ok);
    }

    int held_modifiers() const override
    {
        std::lock_guard lock(mutex_);
        if (x_connection_broken(display_))
            return 0;
        // The keys down in the server, physical and XTest's alike; each
        // modifier by both its keys on the current layout.
        char keys[32] = {};
        XQueryKeymap(display_, keys);
        auto down = [&](KeySym sym) {
            unsigned const code = XKeysymToKeycode(display_, sym);
            return code != 0 && code < 256 && (keys[code / 8] & (1 << (code % 8))) != 0;
        };
        int held = 0;
        if (down(XK_Control_L) || down(XK_Control_R))
            held |= HotkeyControl;
        if (down(XK_Shift_L) || down(XK_Shift_R))
            held |= HotkeyShift;
        if (down(XK_Alt_L) || down(XK_Alt_R))
            held |= HotkeyAlt;
        return held;
    }

private:
    bool press_button(MouseButtonId id, bool down) override
    {
        unsigned button = 0;
        switch (id) {
        case MouseButtonId::Left: button = 1; break;
        case MouseButtonId::Middle: button = 2; break;
        case MouseButtonId::Right: button = 3; break;
        case MouseButtonId::NoButton: return false;
        }
        std::lock_guard lock(mutex_);
        if (x_connection_broken(display_))
            return false;
        bool const ok = XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime) != 0;
        return sent(ok);
    }

    bool press(VirtualKey const& vk, bool down) override
    {
        unsigned long const sym = keysym_for_virtual_key(vk.vk, vk.extended);
        if (sym == 0)
            return false;
        std::lock_guard lock(mutex_);
        if (x_connection_broken(display_))
            return false;
        unsigned code = XKeysymToKeycode(display_, static_cast<KeySym>(sym));
        if (code == 0) {
            // Not on the current layout: press the physical key by its code.
            unsigned const evdev = evdev_key_for_virtual_key(vk.vk, vk.extended);
            int min_code = 0, max_code = 0;
            XDisplayKeycodes(display_, &min_code, &max_code);
            if (evdev != 0 && static_cast<int>(evdev + 8) >= min_code && static_cast<int>(evdev + 8) <= max_code)
                code = evdev + 8;
        }
        if (code == 0)
            return false;
        bool const ok = XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime) != 0;
        return sent(ok);
    }

    // Sends what was queued. An event reached the server only when the
    // connection still stands afterwards (a lost server shows when writing).
    bool sent(bool queued)
    {
        XFlush(display_);
        return queued && !x_connection_broken(display_);
    }

    Display* display_;
    mutable std::mutex mutex_;
    int wheel_rest_ = 0;
};

class XTestInput final : public VirtualInput {
public:
    std::string name() const override { return "sendinput"; }

    bool available() const override
    {
        Display* display = open_display();
        if (!display)
            return false;
        close_x_display(display);
        return true;
    }

    std::unique_ptr<VirtualGamepad> plug_gamepad() override { return nullptr; }

    std::unique_ptr<KeyboardMouse> keyboard_mouse() override
    {
        Display* display = open_display();
        if (!display)
            return nullptr;
        return std::make_unique<XTestKeyboardMouse>(display);
    }
};

} // namespace

unsigned long keysym_for_virtual_key(int vk, bool extended)
{
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + static_cast<unsigned long>(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + static_cast<unsigned long>(vk - '0');
    if (vk >= 96 && vk <= 105)
        return XK_KP_0 + static_cast<unsigned long>(vk - 96);
    if (vk >= 112 && vk <= 135)
        return XK_F1 + static_cast<unsigned long>(vk - 112);
    switch (vk) {
    case 8: return XK_BackSpace;
    case 9: return XK_Tab;
    case 13: return extended ? XK_KP_Enter : XK_Return;
    case 19: return XK_Pause;
    case 20: return XK_Caps_Lock;
    case 27: return XK_Escape;
    case 32: return XK_space;
    // The navigation keys: the extended form is the dedicated key, the plain
    // form the one on the numeric keypad (as on Windows).
    case 33: return extended ? XK_Prior : XK_KP_Prior;
    case 34: return extended ? XK_Next : XK_KP_Next;
    case 35: return extended ? XK_End : XK_KP_End;
    case 36: return extended ? XK_Home : XK_KP_Home;
    case 37: return extended ? XK_Left : XK_KP_Left;
    case 38: return extended ? XK_Up : XK_KP_Up;
    case 39: return extended ? XK_Right : XK_KP_Right;
    case 40: return extended ? XK_Down : XK_KP_Down;
    case 45: return extended ? XK_Insert : XK_KP_Insert;
    case 46: return extended ? XK_Delete : XK_KP_Delete;
    case 106: return XK_KP_Multiply;
    case 107: return XK_KP_Add;
    case 109: return XK_KP_Subtract;
    case 110: return XK_KP_Decimal;
    case 111: return XK_KP_Divide;
    case 144: return XK_Num_Lock;
    case 145: return XK_Scroll_Lock;
    case 160: return XK_Shift_L;
    case 161: return XK_Shift_R;
    case 162: return XK_Control_L;
    case 163: return XK_Control_R;
    case 164: return XK_Alt_L;
    case 165: return XK_Alt_R;
    case 186: return XK_semicolon;
    case 187: return XK_equal;
    case 188: return XK_comma;
    case 189: return XK_minus;
    case 190: return XK_period;
    case 191: return XK_slash;
    case 192: return XK_grave;
    case 219: return XK_bracketleft;
    case 220: return XK_backslash;
    case 221: return XK_bracketright;
    case 222: return XK_apostrophe;
    default: return 0;
    }
}

unsigned evdev_key_for_virtual_key(int vk, bool extended)
{
    static constexpr unsigned short kLetters[26] = {
        KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
        KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
    };
    static constexpr unsigned short kDigits[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4,
                                                   KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
    static constexpr unsigned short kPad[10] = {KEY_KP0, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4,
                                                KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9};
    static constexpr unsigned short kFunction[24] = {
        KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,  KEY_F8,  KEY_F9,  KEY_F10, KEY_F11, KEY_F12,
        KEY_F13, KEY_F14, KEY_F15, KEY_F16, KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24,
    };
    if (vk >= 'A' && vk <= 'Z')
        return kLetters[vk - 'A'];
    if (vk >= '0' && vk <= '9')
        return kDigits[vk - '0'];
    if (vk >= 96 && vk <= 105)
        return kPad[vk - 96];
    if (vk >= 112 && vk <= 135)
        return kFunction[vk - 112];
    switch (vk) {
    case 8: return KEY_BACKSPACE;
    case 9: return KEY_TAB;
    case 13: return extended ? KEY_KPENTER : KEY_ENTER;
    case 19: return KEY_PAUSE;
    case 20: return KEY_CAPSLOCK;
    case 27: return KEY_ESC;
    case 32: return KEY_SPACE;
    case 33: return extended ? KEY_PAGEUP : KEY_KP9;
    case 34: return extended ? KEY_PAGEDOWN : KEY_KP3;
    case 35: return extended ? KEY_END : KEY_KP1;
    case 36: return extended ? KEY_HOME : KEY_KP7;
    case 37: return extended ? KEY_LEFT : KEY_KP4;
    case 38: return extended ? KEY_UP : KEY_KP8;
    case 39: return extended ? KEY_RIGHT : KEY_KP6;
    case 40: return extended ? KEY_DOWN : KEY_KP2;
    case 45: return extended ? KEY_INSERT : KEY_KP0;
    case 46: return extended ? KEY_DELETE : KEY_KPDOT;
    case 106: return KEY_KPASTERISK;
    case 107: return KEY_KPPLUS;
    case 109: return KEY_KPMINUS;
    case 110: return KEY_KPDOT;
    case 111: return KEY_KPSLASH;
    case 144: return KEY_NUMLOCK;
    case 145: return KEY_SCROLLLOCK;
    case 160: return KEY_LEFTSHIFT;
    case 161: return KEY_RIGHTSHIFT;
    case 162: return KEY_LEFTCTRL;
    case 163: return KEY_RIGHTCTRL;
    case 164: return KEY_LEFTALT;
    case 165: return KEY_RIGHTALT;
    case 186: return KEY_SEMICOLON;
    case 187: return KEY_EQUAL;
    case 188: return KEY_COMMA;
    case 189: return KEY_MINUS;
    case 190: return KEY_DOT;
    case 191: return KEY_SLASH;
    case 192: return KEY_GRAVE;
    case 219: return KEY_LEFTBRACE;
    case 220: return KEY_BACKSLASH;
    case 221: return KEY_RIGHTBRACE;
    case 222: return KEY_APOSTROPHE;
    default: return 0;
    }
}

std::unique_ptr<VirtualInput> make_xtest_input() { return std::make_unique<XTestInput>(); }

} // namespace korvel::platform::linux_layer
