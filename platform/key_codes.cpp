#include "key_codes.h"

namespace korvel::platform {

namespace {

constexpr NamedKeyCode kNamedCodes[] = {
    {"Space", 32, false},         {"Enter", 13, false},          {"NumpadEnter", 13, true},
    {"Escape", 27, false},        {"Tab", 9, false},             {"Backspace", 8, false},
    {"CapsLock", 20, false},      {"ShiftLeft", 160, false},     {"ShiftRight", 161, false},
    {"ControlLeft", 162, false},  {"ControlRight", 163, true},   {"AltLeft", 164, false},
    {"AltRight", 165, true},      {"ArrowUp", 38, true},         {"ArrowDown", 40, true},
    {"ArrowLeft", 37, true},      {"ArrowRight", 39, true},      {"Insert", 45, true},
    {"Delete", 46, true},         {"Home", 36, true},            {"End", 35, true},
    {"PageUp", 33, true},         {"PageDown", 34, true},        {"Minus", 189, false},
    {"Equal", 187, false},        {"BracketLeft", 219, false},   {"BracketRight", 221, false},
    {"Backslash", 220, false},    {"Semicolon", 186, false},     {"Quote", 222, false},
    {"Backquote", 192, false},    {"Comma", 188, false},         {"Period", 190, false},
    {"Slash", 191, false},        {"NumpadAdd", 107, false},     {"NumpadSubtract", 109, false},
    {"NumpadMultiply", 106, false}, {"NumpadDivide", 111, true}, {"NumpadDecimal", 110, false},
    {"NumLock", 144, true},       {"ScrollLock", 145, false},    {"Pause", 19, false},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

NamedKeyCode const* named_key_codes(std::size_t* count)
{
    if (count)
        *count = sizeof(kNamedCodes) / sizeof(kNamedCodes[0]);
    return kNamedCodes;
}

bool keyboard_key(Key key, VirtualKey* out)
{
    auto const v = static_cast<int>(key);
    if (v < 1 || v > 60)
        return false;
    out->vk = key_virtual_code(key);
    out->extended = key_is_extended(key);
    return out->vk != 0;
}

MouseButtonId mouse_button(Key key)
{
    switch (key) {
    case Key::MouseLeft: return MouseButtonId::Left;
    case Key::MouseRight: return MouseButtonId::Right;
    case Key::MouseMiddle: return MouseButtonId::Middle;
    default: return MouseButtonId::NoButton;
    }
}

bool resolve_key_code(std::string const& code, VirtualKey* out)
{
    std::size_t const n = code.size();
    if (n == 4 && code.compare(0, 3, "Key") == 0 && code[3] >= 'A' && code[3] <= 'Z') {
        *out = {code[3], false};
        return true;
    }
    if (n == 6 && code.compare(0, 5, "Digit") == 0 && is_digit(code[5])) {
        *out = {code[5], false};
        return true;
    }
    if (n == 7 && code.compare(0, 6, "Numpad") == 0 && is_digit(code[6])) {
        *out = {96 + (code[6] - '0'), false};
        return true;
    }
    if (n >= 2 && code[0] == 'F' && is_digit(code[1])) {
        // Leading digits only; anything past two digits is out of range anyway,
        // so stop counting there instead of overflowing.
        int number = 0;
        for (std::size_t i = 1; i < n && is_digit(code[i]); ++i) {
            number = number * 10 + (code[i] - '0');
            if (number > 99)
                break;
        }
        if (number < 1 || number > 24)
            return false;
        *out = {111 + number, false};
        return true;
    }
    for (auto const& entry : kNamedCodes) {
        if (code == entry.code) {
            *out = {entry.vk, entry.extended};
            return true;
        }
    }
    return false;
}

} // namespace korvel::platform
