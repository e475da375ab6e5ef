// Global hotkey modifiers and the raw keyboard and mouse tables shared by
// both window systems.
//
// Raw input arrives as reports in the Windows raw-input form (a virtual-key
// code with a break flag for keys; move, button and wheel flags for the
// mouse). The Windows window system passes the system's reports through; the
// Linux layer translates its XInput2 events into the same form first, so that
// both deliver the same RawInputEvent records with the same static names.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <span>

namespace korvel::platform {

// ---------------------------------------------------------------------------
// Hotkeys

// RegisterHotKey's modifier flags for the bits of korvel::HotkeyModifier
// (other bits are ignored), with MOD_NOREPEAT:
// Ctrl -> 0x2, Shift -> 0x4, Alt -> 0x1, always | 0x4000.
constexpr unsigned kWinModAlt = 0x0001;
constexpr unsigned kWinModControl = 0x0002;
constexpr unsigned kWinModShift = 0x0004;
constexpr unsigned kWinModNoRepeat = 0x4000;
unsigned windows_hotkey_flags(int modifiers);

// The virtual-key code of a hotkey character: the character upper-cased
// (letters and digits are their own virtual-key codes). 'r' -> 'R' (82).
int hotkey_virtual_key(char key);

// ---------------------------------------------------------------------------
// Raw keyboard

// Virtual-key codes of the raw keyboard report.
constexpr int kVkTab = 9;
constexpr int kVkReturn = 13;
constexpr int kVkShift = 16;   // either Shift (the raw report does not tell them apart)
constexpr int kVkControl = 17; // either Ctrl
constexpr int kVkEscape = 27;
constexpr int kVkSpace = 32;

// The raw keyboard report's break flag (key released).
constexpr unsigned kRawKeyBreak = 0x1;

// The name of a key that produces raw events, null for every other key.
// Only 19 keys have names: 9 "Tab", 13 "Enter", 16 "Shift",
// 17 "Ctrl", 27 "Esc", 32 "Space", 49-52 "1"-"4",
// 65 "A", 67 "C", 68 "D", 69 "E", 70 "F", 81 "Q", 82 "R", 83 "S", 87 "W".
char const* raw_key_name(int virtual_key);

// The event of one keyboard report: kind 0 with the key's name, down unless
// the break flag is set. False (nothing to deliver) for keys without a name.
bool raw_key_event(int virtual_key, unsigned report_flags, RawInputEvent* out);

// ---------------------------------------------------------------------------
// Raw mouse

// Flags of the raw mouse report.
constexpr std::uint16_t kRawMouseMoveAbsolute = 0x0001; // in RawMouseReport::flags
constexpr std::uint16_t kRawMouseWheel = 0x0400;        // in RawMouseReport::button_flags

// The button rows, examined in this order: down flag, up flag, name.
struct RawMouseButton {
    std::uint16_t down_flag;
    std::uint16_t up_flag;
    char const* name;
};
// 0x0001/0x0002 "LMB", 0x0004/0x0008 "RMB", 0x0010/0x0020 "MMB",
// 0x0040/0x0080 "M4", 0x0100/0x0200 "M5".
std::span<RawMouseButton const> raw_mouse_buttons();

// One raw mouse report.
struct RawMouseReport {
    std::uint16_t flags = 0;        // kRawMouseMoveAbsolute when x and y are absolute
    std::uint16_t button_flags = 0; // button down/up flags and kRawMouseWheel
    std::int16_t wheel_delta = 0;   // signed wheel amount when kRawMouseWheel is set
    std::int32_t x = 0;             // movement in mouse counts (or absolute position)
    std::int32_t y = 0;
};

// The most events one report gives: a move, five buttons and a wheel notch.
constexpr int kMaxRawMouseEvents = 7;

// The events of one mouse report, in order: a relative move (kind 3, when the
// report is not absolute and x or y is not 0); one button event (kind 1) per
// button row whose down or up flag is set, in row order, down = the down flag;
// a wheel event (kind 2, dy +1 when the delta is above 0, else -1) when the
// wheel flag is set. Returns how many were written to `out`.
int raw_mouse_events(RawMouseReport const& report, RawInputEvent (&out)[kMaxRawMouseEvents]);

} // namespace korvel::platform
