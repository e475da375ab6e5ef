#include "link/reservedchords.h"

#include <algorithm>
#include <iterator>

namespace korvel::link {

namespace {

// Rows of the system's chords, in their order of removal: the modifiers
// the row needs and the code it removes.
struct ChordRow {
    int modifiers;
    char const* code;
    char const* label;
};

constexpr ChordRow kSystemChords[] = {
    {0, "MetaLeft", "Win key"},
    {0, "MetaRight", "Win key"},
    {0, "ContextMenu", "menu key"},
    {HotkeyAlt, "Tab", "Alt+Tab"},
    {HotkeyAlt, "F4", "Alt+F4"},
    {HotkeyAlt, "Enter", "Alt+Enter"},
    {HotkeyAlt, "Escape", "Alt+Esc"},
    {HotkeyAlt, "Space", "Alt+Space"},
    {HotkeyControl, "Escape", "Ctrl+Esc / Ctrl+Shift+Esc"},
    {HotkeyControl | HotkeyAlt, "Delete", "Ctrl+Alt+Delete"},
    {HotkeyControl | HotkeyAlt, "Backspace", "Ctrl+Alt+Backspace"},
    {HotkeyControl | HotkeyAlt, "F1", "Ctrl+Alt+F1"},
    {HotkeyControl | HotkeyAlt, "F2", "Ctrl+Alt+F2"},
    {HotkeyControl | HotkeyAlt, "F3", "Ctrl+Alt+F3"},
    {HotkeyControl | HotkeyAlt, "F4", "Ctrl+Alt+F4"},
    {HotkeyControl | HotkeyAlt, "F5", "Ctrl+Alt+F5"},
    {HotkeyControl | HotkeyAlt, "F6", "Ctrl+Alt+F6"},
    {HotkeyControl | HotkeyAlt, "F7", "Ctrl+Alt+F7"},
    {HotkeyControl | HotkeyAlt, "F8", "Ctrl+Alt+F8"},
    {HotkeyControl | HotkeyAlt, "F9", "Ctrl+Alt+F9"},
    {HotkeyControl | HotkeyAlt, "F10", "Ctrl+Alt+F10"},
    {HotkeyControl | HotkeyAlt, "F11", "Ctrl+Alt+F11"},
    {HotkeyControl | HotkeyAlt, "F12", "Ctrl+Alt+F12"},
};

struct ModifierCode {
    char const* code;
    int bit;
};

constexpr ModifierCode kModifierCodes[] = {
    {"ControlLeft", HotkeyControl}, {"ControlRight", HotkeyControl}, {"ShiftLeft", HotkeyShift},
    {"ShiftRight", HotkeyShift},    {"AltLeft", HotkeyAlt},          {"AltRight", HotkeyAlt},
};

std::string hotkey_label(ReservedHotkey const& hotkey)
{
    std::string label = "KORVEL hotkey ";
    if (hotkey.modifiers & HotkeyControl)
        label += "Ctrl+";
    if (hotkey.modifiers & HotkeyShift)
        label += "Shift+";
    if (hotkey.modifiers & HotkeyAlt)
        label += "Alt+";
    label += hotkey.key;
    return label;
}

bool has_all(int held, int needed) { return (held & needed) == needed; }

} // namespace

bool is_modifier_code(std::string const& code)
{
    return std::any_of(std::begin(kModifierCodes), std::end(kModifierCodes),
                       [&](ModifierCode const& m) { return code == m.code; });
}

int modifiers_of(std::set<std::string> const& codes)
{
    int bits = 0;
    for (ModifierCode const& m : kModifierCodes)
        if (codes.count(m.code))
            bits |= m.bit;
    return bits;
}

std::vector<HeldBack> hold_back_reserved(std::set<std::string>& wanted, int held,
                                         std::vector<ReservedHotkey> const& hotkeys)
{
    int const down = (modifiers_of(wanted) | held) & (HotkeyControl | HotkeyShift | HotkeyAlt);
    std::vector<HeldBack> out;
    for (ChordRow const& row : kSystemChords) {
        if (!has_all(down, row.modifiers))
            continue;
        if (wanted.erase(row.code))
            out.push_back({row.label, row.code});
    }
    for (ReservedHotkey const& hotkey : hotkeys) {
        // A hotkey without modifiers would be a plain letter: none is.
        if (hotkey.modifiers == 0 || hotkey.key < 'A' || hotkey.key > 'Z' || !has_all(down, hotkey.modifiers))
            continue;
        std::string const code = std::string("Key") + hotkey.key;
        if (wanted.erase(code))
            out.push_back({hotkey_label(hotkey), code});
    }
    return out;
}

std::string describe(std::vector<HeldBack> const& entries)
{
    std::string text;
    for (HeldBack const& e : entries) {
        if (!text.empty())
            text += ", ";
        text += e.label + " (" + e.code + ")";
    }
    return text;
}

std::string key_code_of(Key key)
{
    int const v = static_cast<int>(key);
    if (v >= static_cast<int>(Key::A) && v <= static_cast<int>(Key::Z))
        return std::string("Key") + char('A' + v - static_cast<int>(Key::A));
    if (v >= static_cast<int>(Key::D0) && v <= static_cast<int>(Key::D9))
        return std::string("Digit") + char('0' + v - static_cast<int>(Key::D0));
    if (v >= static_cast<int>(Key::F1) && v <= static_cast<int>(Key::F12))
        return "F" + std::to_string(v - static_cast<int>(Key::F1) + 1);
    switch (key) {
    case Key::Space: return "Space";
    case Key::Enter: return "Enter";
    case Key::Escape: return "Escape";
    case Key::Tab: return "Tab";
    case Key::Backspace: return "Backspace";
    case Key::Shift: return "ShiftLeft";
    case Key::Ctrl: return "ControlLeft";
    case Key::Alt: return "AltLeft";
    case Key::Up: return "ArrowUp";
    case Key::Down: return "ArrowDown";
    case Key::Left: return "ArrowLeft";
    case Key::Right: return "ArrowRight";
    default: return {};
    }
}

} // namespace korvel::link
