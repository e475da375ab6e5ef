// Translation of the injectable keys and of browser keyboard codes into
// Windows virtual-key codes. Both keyboard-and-mouse injectors (SendInput on
// Windows, XTest on Linux) resolve keys through these functions, so they agree
// on what every key and code means.
#pragma once

#include "platform.h"

#include <cstddef>
#include <string>

namespace korvel::platform {

struct VirtualKey {
    int vk = 0;            // Windows virtual-key code
    bool extended = false; // sent with the extended-key flag
};

enum class MouseButtonId : std::uint8_t { NoButton = 0, Left = 1, Right = 2, Middle = 3 };

// Keys 1-60: the keyboard key they press. False for NoKey, the mouse buttons
// and values outside the table.
bool keyboard_key(Key key, VirtualKey* out);

// Keys 61-63: the mouse button they press; NoButton for every other value.
MouseButtonId mouse_button(Key key);

// A key named by the code text browsers report for a keyboard event
// ("KeyQ", "Digit4", "Numpad7", "F13", "ArrowUp", ...). False when the code
// names no injectable key.
bool resolve_key_code(std::string const& code, VirtualKey* out);

// The codes with fixed names ("Space", "NumpadEnter", ...), in lookup order.
struct NamedKeyCode {
    char const* code;
    int vk;
    bool extended;
};
NamedKeyCode const* named_key_codes(std::size_t* count);

// The part of a keyboard-and-mouse injector that is the same on every system:
// which press a key or a key code stands for. The system's side presses one
// keyboard key or mouse button.
class KeyPressInjector : public KeyboardMouse {
public:
    bool key(Key key, bool down) final
    {
        VirtualKey vk;
        if (keyboard_key(key, &vk))
            return press(vk, down);
        MouseButtonId const button = mouse_button(key);
        return button != MouseButtonId::NoButton && press_button(button, down);
    }

    bool key_code(std::string const& code, bool down) final
    {
        VirtualKey vk;
        if (!resolve_key_code(code, &vk))
            return false;
        return press(vk, down);
    }

protected:
    virtual bool press(VirtualKey const& vk, bool down) = 0;
    // Never called with NoButton.
    virtual bool press_button(MouseButtonId button, bool down) = 0;
};

} // namespace korvel::platform
