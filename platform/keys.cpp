// Key names and the frame check shared by every consumer of the contracts.
#include "platform.h"

#include <cstring>

namespace korvel {

namespace {

constexpr char const* kKeyNames[kKeyCount] = {
    "",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "Space", "Enter", "Escape", "Tab", "Backspace", "Shift", "Ctrl", "Alt",
    "Up", "Down", "Left", "Right",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Mouse left", "Mouse right", "Mouse middle",
};

} // namespace

char const* key_name(Key key)
{
    auto const index = static_cast<unsigned>(key);
    return index < kKeyCount ? kKeyNames[index] : "";
}

Key key_from_name(std::string const& name)
{
    for (int i = 1; i < kKeyCount; ++i) {
        if (name == kKeyNames[i])
            return static_cast<Key>(i);
    }
    return Key::NoKey;
}

int key_virtual_code(Key key)
{
    auto const v = static_cast<int>(key);
    if (v >= 1 && v <= 26)
        return v + 64;
    if (v >= 27 && v <= 36)
        return v + 21;
    if (v >= 49 && v <= 60)
        return v + 63;
    switch (key) {
    case Key::Space: return 32;
    case Key::Enter: return 13;
    case Key::Escape: return 27;
    case Key::Tab: return 9;
    case Key::Backspace: return 8;
    case Key::Shift: return 160;
    case Key::Ctrl: return 162;
    case Key::Alt: return 164;
    case Key::Up: return 38;
    case Key::Down: return 40;
    case Key::Left: return 37;
    case Key::Right: return 39;
    default: return 0;
    }
}

bool key_is_extended(Key key)
{
    return key == Key::Up || key == Key::Down || key == Key::Left || key == Key::Right;
}

bool frame_usable(VideoFrame const& frame)
{
    if (frame.width <= 0 || frame.height <= 0)
        return false;
    if (frame.storage == kFrameStorageTexture)
        return frame.texture != nullptr;
    if (frame.storage == kFrameStorageMemory) {
        if (!frame.data || frame.stride <= 0)
            return false;
        int const bpp = frame.format == kFrameFormatRgba16f ? 8 : 4;
        return frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= frame.data_width
            && frame.y + frame.height <= frame.data_height && frame.stride >= frame.data_width * bpp;
    }
    return false;
}

} // namespace korvel
