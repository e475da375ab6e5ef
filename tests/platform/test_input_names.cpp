#include "platform/input_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvel::platform;
using korvel::RawInputEvent;

TEST(InputNames, HotkeyModifiersAndKeys)
{
    struct Case {
        int modifiers;
        unsigned flags;
    };
    Case const cases[] = {
        {0, 0x4000},
        {korvel::HotkeyControl, 0x4002},
        {korvel::HotkeyShift, 0x4004},
        {korvel::HotkeyAlt, 0x4001},
        {3, 0x4006},         // Ctrl+Shift
        {7, 0x4007},
        {8, 0x4000},         // not a modifier bit: the key alone
        {0x7fffff8, 0x4000},
    };
    for (auto const& c : cases)
        EXPECT_EQ(windows_hotkey_flags(c.modifiers), c.flags) << c.modifiers;
    EXPECT_EQ(hotkey_virtual_key('r'), 'R');
    EXPECT_EQ(hotkey_virtual_key('R'), 'R');
    EXPECT_EQ(hotkey_virtual_key('5'), '5');
    EXPECT_EQ(hotkey_virtual_key('z'), 90);
}

TEST(InputNames, KeyTable)
{
    struct Case {
        int vk;
        char const* name;
    };
    Case const named[] = {
        {9, "Tab"}, {13, "Enter"}, {16, "Shift"}, {17, "Ctrl"}, {27, "Esc"}, {32, "Space"},
        {49, "1"},  {50, "2"},     {51, "3"},     {52, "4"},    {65, "A"},   {67, "C"},
        {68, "D"},  {69, "E"},     {70, "F"},     {81, "Q"},    {82, "R"},   {83, "S"},  {87, "W"},
    };
    int count = 0;
    for (auto const& c : named)
        EXPECT_STREQ(raw_key_name(c.vk), c.name) << c.vk;
    for (int vk = 0; vk < 256; ++vk)
        count += raw_key_name(vk) != nullptr;
    EXPECT_EQ(count, 19);
    // F1, B, 5, left Shift (the raw report says 16), Alt: no events.
    for (int vk : {112, 66, 53, 160, 18})
        EXPECT_EQ(raw_key_name(vk), nullptr) << vk;

    RawInputEvent e;
    ASSERT_TRUE(raw_key_event('W', 0, &e));
    EXPECT_EQ(e.kind, RawInputEvent::KeyKind);
    EXPECT_STREQ(e.name, "W");
    EXPECT_TRUE(e.down);
    ASSERT_TRUE(raw_key_event('W', kRawKeyBreak, &e));
    EXPECT_FALSE(e.down);
    EXPECT_EQ(e.dx, 0);
    EXPECT_FALSE(raw_key_event(112, 0, &e));
    // The name is the table's own static text.
    EXPECT_EQ(raw_key_name('W'), raw_key_name('W'));
}

TEST(InputNames, MouseReports)
{
    struct Expect {
        int kind;
        std::string name;
        bool down;
        int dx, dy;
    };
    struct Case {
        char const* what;
        RawMouseReport report;
        std::vector<Expect> events;
    };
    Case const cases[] = {
        {"move, left press and wheel up, in that order", {0, 0x0001 | kRawMouseWheel, 120, 5, -3},
         {{3, "", false, 5, -3}, {1, "LMB", true, 0, 0}, {2, "", false, 0, 1}}},
        {"wheel down", {0, kRawMouseWheel, -120, 0, 0}, {{2, "", false, 0, -1}}},
        {"wheel with zero delta counts as down", {0, kRawMouseWheel, 0, 0, 0}, {{2, "", false, 0, -1}}},
        {"absolute positions give no move", {kRawMouseMoveAbsolute, 0x0002, 0, 30000, 20000},
         {{1, "LMB", false, 0, 0}}},
        {"no movement, no event", {0, 0, 0, 0, 0}, {}},
        {"every button row in order", {0, 0x0200 | 0x0040 | 0x0020 | 0x0004 | 0x0001, 0, 0, 1},
         {{3, "", false, 0, 1}, {1, "LMB", true, 0, 0}, {1, "RMB", true, 0, 0}, {1, "MMB", false, 0, 0},
          {1, "M4", true, 0, 0}, {1, "M5", false, 0, 0}}},
        {"down and up of one button in one report: down", {0, 0x0001 | 0x0002, 0, 0, 0}, {{1, "LMB", true, 0, 0}}},
        {"horizontal wheel flag alone: nothing", {0, 0x0800, 120, 0, 0}, {}},
    };
    for (auto const& c : cases) {
        RawInputEvent out[kMaxRawMouseEvents];
        int const n = raw_mouse_events(c.report, out);
        ASSERT_EQ(n, static_cast<int>(c.events.size())) << c.what;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].kind, c.events[i].kind) << c.what << " #" << i;
            EXPECT_EQ(std::string(out[i].name), c.events[i].name) << c.what << " #" << i;
            EXPECT_EQ(out[i].down, c.events[i].down) << c.what << " #" << i;
            EXPECT_EQ(out[i].dx, c.events[i].dx) << c.what << " #" << i;
            EXPECT_EQ(out[i].dy, c.events[i].dy) << c.what << " #" << i;
        }
    }
    // The most a report can give.
    RawInputEvent out[kMaxRawMouseEvents];
    EXPECT_EQ(raw_mouse_events({0, 0x0155 | kRawMouseWheel, 1, 1, 1}, out), 7);
}
