#include "platform/key_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using korvel::Key;
using namespace korvel::platform;

namespace {

struct Resolved {
    bool ok;
    int vk;
    bool extended;
};

Resolved resolve(std::string const& code)
{
    VirtualKey key;
    bool const ok = resolve_key_code(code, &key);
    return {ok, ok ? key.vk : 0, ok ? key.extended : false};
}

} // namespace

TEST(KeyCodes, FormsAndTheirEdges)
{
    struct Case {
        char const* code;
        bool ok;
        int vk;
        bool extended;
    };
    Case const cases[] = {
        {"KeyQ", true, 'Q', false},   {"KeyA", true, 65, false},      {"KeyZ", true, 90, false},
        {"Keyq", false, 0, false},    {"KeyQQ", false, 0, false},     {"Key", false, 0, false},
        {"Digit0", true, 48, false},  {"Digit9", true, 57, false},    {"DigitX", false, 0, false},
        {"Numpad7", true, 103, false}, {"Numpad0", true, 96, false},  {"NumpadEnter", true, 13, true},
        {"F1", true, 112, false},     {"F12", true, 123, false},      {"F13", true, 124, false},
        {"F24", true, 135, false},    {"F0", false, 0, false},        {"F25", false, 0, false},
        {"F1a", true, 112, false},    {"F99999999999999", false, 0, false}, {"F", false, 0, false},
        {"Fx", false, 0, false},      {"", false, 0, false},          {"Q", false, 0, false},
        {"space", false, 0, false},   {"Space", true, 32, false},     {"ArrowUp", true, 38, true},
        {"ControlRight", true, 163, true}, {"ControlLeft", true, 162, false}, {"Pause", true, 19, false},
        {"MetaLeft", false, 0, false},
    };
    for (auto const& c : cases) {
        auto const r = resolve(c.code);
        EXPECT_EQ(r.ok, c.ok) << c.code;
        EXPECT_EQ(r.vk, c.vk) << c.code;
        EXPECT_EQ(r.extended, c.extended) << c.code;
    }
}

TEST(KeyCodes, NamedTableHasEveryEntryOnce)
{
    struct Case {
        char const* code;
        int vk;
        bool extended;
    };
    Case const expected[] = {
        {"Space", 32, false},          {"Enter", 13, false},         {"NumpadEnter", 13, true},
        {"Escape", 27, false},         {"Tab", 9, false},            {"Backspace", 8, false},
        {"CapsLock", 20, false},       {"ShiftLeft", 160, false},    {"ShiftRight", 161, false},
        {"ControlLeft", 162, false},   {"ControlRight", 163, true},  {"AltLeft", 164, false},
        {"AltRight", 165, true},       {"ArrowUp", 38, true},        {"ArrowDown", 40, true},
        {"ArrowLeft", 37, true},       {"ArrowRight", 39, true},     {"Insert", 45, true},
        {"Delete", 46, true},          {"Home", 36, true},           {"End", 35, true},
        {"PageUp", 33, true},          {"PageDown", 34, true},       {"Minus", 189, false},
        {"Equal", 187, false},         {"BracketLeft", 219, false},  {"BracketRight", 221, false},
        {"Backslash", 220, false},     {"Semicolon", 186, false},    {"Quote", 222, false},
        {"Backquote", 192, false},     {"Comma", 188, false},        {"Period", 190, false},
        {"Slash", 191, false},         {"NumpadAdd", 107, false},    {"NumpadSubtract", 109, false},
        {"NumpadMultiply", 106, false}, {"NumpadDivide", 111, true}, {"NumpadDecimal", 110, false},
        {"NumLock", 144, true},        {"ScrollLock", 145, false},   {"Pause", 19, false},
    };
    std::size_t count = 0;
    NamedKeyCode const* table = named_key_codes(&count);
    ASSERT_EQ(count, 42u);
    std::set<std::string> codes;
    for (std::size_t i = 0; i < count; ++i)
        codes.insert(table[i].code);
    EXPECT_EQ(codes.size(), 42u);
    for (auto const& e : expected) {
        auto const r = resolve(e.code);
        EXPECT_TRUE(r.ok) << e.code;
        EXPECT_EQ(r.vk, e.vk) << e.code;
        EXPECT_EQ(r.extended, e.extended) << e.code;
    }
}

TEST(KeyCodes, InjectableKeys)
{
    VirtualKey vk;
    EXPECT_FALSE(keyboard_key(Key::NoKey, &vk));
    EXPECT_FALSE(keyboard_key(static_cast<Key>(64), &vk));
    EXPECT_FALSE(keyboard_key(static_cast<Key>(255), &vk));
    EXPECT_FALSE(keyboard_key(Key::MouseLeft, &vk));
    ASSERT_TRUE(keyboard_key(Key::Up, &vk));
    EXPECT_EQ(vk.vk, 38);
    EXPECT_TRUE(vk.extended);
    ASSERT_TRUE(keyboard_key(Key::Shift, &vk));
    EXPECT_EQ(vk.vk, 160);
    EXPECT_FALSE(vk.extended);
    for (int v = 1; v <= 60; ++v) {
        EXPECT_TRUE(keyboard_key(static_cast<Key>(v), &vk)) << v;
        EXPECT_EQ(mouse_button(static_cast<Key>(v)), MouseButtonId::NoButton) << v;
    }
    EXPECT_EQ(mouse_button(Key::MouseLeft), MouseButtonId::Left);
    EXPECT_EQ(mouse_button(Key::MouseRight), MouseButtonId::Right);
    EXPECT_EQ(mouse_button(Key::MouseMiddle), MouseButtonId::Middle);
    EXPECT_EQ(mouse_button(static_cast<Key>(64)), MouseButtonId::NoButton);
}
