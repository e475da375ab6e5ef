// The key chords a friend's input must never complete on this PC: the
// system's own (the Windows key, Alt+Tab, Ctrl+Alt+Delete, …) and the
// program's global hotkeys, which an injected key triggers like a typed one.
// Both play modes of the keyboard-and-mouse mapper run the keys they want
// held through this filter before pressing anything.
//
// Keys are named by their web KeyboardEvent codes ("KeyR", "AltLeft"), the
// modifiers by korvel::HotkeyModifier bits.
#pragma once

#include "platform/platform.h"

#include <set>
#include <string>
#include <vector>

namespace korvel::link {

// One of the program's hotkeys: its modifier bits and its letter ('A'-'Z').
struct ReservedHotkey {
    int modifiers = 0;
    char key = 0;
};

// A key held back: what it would have completed and its code, shown as
// "label (code)".
struct HeldBack {
    std::string label;
    std::string code;
    bool operator==(HeldBack const& other) const { return label == other.label && code == other.code; }
};

// "ControlLeft", "ControlRight", "ShiftLeft", "ShiftRight", "AltLeft" and
// "AltRight".
bool is_modifier_code(std::string const& code);

// The modifier bits that the codes of `codes` hold down.
int modifiers_of(std::set<std::string> const& codes);

// Removes from `wanted` every code that, with the modifiers in `wanted` and
// the modifiers `held` (those down on the PC beside the friend's), would
// complete a reserved chord, and returns them in the order of the rules:
// the Windows and menu keys always; with Alt Tab, F4, Enter, Escape and
// Space; with Ctrl Escape; with Ctrl and Alt Delete, Backspace and F1 to
// F12; then each hotkey whose modifiers are all down. A code is removed
// once, by the first rule that names it. The modifier codes always pass.
std::vector<HeldBack> hold_back_reserved(std::set<std::string>& wanted, int held,
                                         std::vector<ReservedHotkey> const& hotkeys);

// The entries as "label (code)", joined with ", ".
std::string describe(std::vector<HeldBack> const& entries);

// The code of the keyboard key that an injector key presses ("KeyA",
// "Digit0", "ShiftLeft", "ArrowUp", "F1", …); empty for NoKey and the mouse
// buttons.
std::string key_code_of(Key key);

} // namespace korvel::link
