#include "platform/input_names.h"

namespace korvel::platform {

unsigned windows_hotkey_flags(int modifiers)
{
    unsigned flags = kWinModNoRepeat;
    if (modifiers & HotkeyControl)
        flags |= kWinModControl;
    if (modifiers & HotkeyShift)
        flags |= kWinModShift;
    if (modifiers & HotkeyAlt)
        flags |= kWinModAlt;
    return flags;
}

int hotkey_virtual_key(char key)
{
    auto const c = static_cast<unsigned char>(key);
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 'A';
    return c;
}

char const* raw_key_name(int virtual_key)
{
    switch (virtual_key) {
    case kVkTab: return "Tab";
    case kVkReturn: return "Enter";
    case kVkShift: return "Shift";
    case kVkControl: return "Ctrl";
    case kVkEscape: return "Esc";
    case kVkSpace: return "Space";
    case '1': return "1";
    case '2': return "2";
    case '3': return "3";
    case '4': return "4";
    case 'A': return "A";
    case 'C': return "C";
    case 'D': return "D";
    case 'E': return "E";
    case 'F': return "F";
    case 'Q': return "Q";
    case 'R': return "R";
    case 'S': return "S";
    case 'W': return "W";
    default: return nullptr;
    }
}

bool raw_key_event(int virtual_key, unsigned report_flags, RawInputEvent* out)
{
    char const* name = raw_key_name(virtual_key);
    if (!name || !out)
        return false;
    *out = RawInputEvent {};
    out->kind = RawInputEvent::KeyKind;
    out->name = name;
    out->down = (report_flags & kRawKeyBreak) == 0;
    return true;
}

namespace {

constexpr RawMouseButton kButtons[] = {
    {0x0001, 0x0002, "LMB"}, {0x0004, 0x0008, "RMB"}, {0x0010, 0x0020, "MMB"},
    {0x0040, 0x0080, "M4"},  {0x0100, 0x0200, "M5"},
};

} // namespace

std::span<RawMouseButton const> raw_mouse_buttons() { return kButtons; }

int raw_mouse_events(RawMouseReport const& report, RawInputEvent (&out)[kMaxRawMouseEvents])
{
    int count = 0;
    if ((report.flags & kRawMouseMoveAbsolute) == 0 && (report.x != 0 || report.y != 0)) {
        RawInputEvent& e = out[count++];
        e = RawInputEvent {};
        e.kind = RawInputEvent::MouseMove;
        e.dx = report.x;
        e.dy = report.y;
    }
    for (auto const& row : kButtons) {
        bool const down = (report.button_flags & row.down_flag) != 0;
        bool const up = (report.button_flags & row.up_flag) != 0;
        if (!down && !up)
            continue;
        RawInputEvent& e = out[count++];
        e = RawInputEvent {};
        e.kind = RawInputEvent::MouseButton;
        e.name = row.name;
        e.down = down;
    }
    if (report.button_flags & kRawMouseWheel) {
        RawInputEvent& e = out[count++];
        e = RawInputEvent {};
        e.kind = RawInputEvent::MouseWheel;
        e.dy = report.wheel_delta > 0 ? 1 : -1;
    }
    return count;
}

} // namespace korvel::platform
