#include "platform/window_logic.h"

#include <gtest/gtest.h>

#include <map>

using namespace korvel::platform;
using korvel::ScreenRect;

namespace {

WindowFacts listable()
{
    WindowFacts f;
    f.visible = true;
    f.title_length = 5;
    f.cloak_read = true;
    f.cloak = 0;
    f.class_name = "GameClass";
    return f;
}

} // namespace

TEST(WindowLogic, ListingStepsInOrder)
{
    struct Case {
        char const* what;
        void (*change)(WindowFacts&);
        ListStep current;
        ListStep other;
    };
    Case const cases[] = {
        {"plain window", [](WindowFacts&) {}, ListStep::Listed, ListStep::Cloaked},
        {"invisible", [](WindowFacts& f) { f.visible = false; }, ListStep::Invisible, ListStep::Invisible},
        {"owned", [](WindowFacts& f) { f.has_owner = true; }, ListStep::Owned, ListStep::Owned},
        {"tool window", [](WindowFacts& f) { f.tool_window = true; }, ListStep::ToolWindow, ListStep::ToolWindow},
        {"no title", [](WindowFacts& f) { f.title_length = 0; }, ListStep::NoTitle, ListStep::NoTitle},
        {"cloak unreadable", [](WindowFacts& f) { f.cloak_read = false; f.cloak = 2; }, ListStep::Listed,
         ListStep::Cloaked},
        {"on another desktop", [](WindowFacts& f) { f.cloak = kCloakedByShell; }, ListStep::Cloaked,
         ListStep::Listed},
        {"cloaked by its app", [](WindowFacts& f) { f.cloak = kCloakedByApp; }, ListStep::Cloaked,
         ListStep::Cloaked},
        {"cloaked by app and shell", [](WindowFacts& f) { f.cloak = kCloakedByApp | kCloakedByShell; },
         ListStep::Cloaked, ListStep::Cloaked},
        {"other cloak bit", [](WindowFacts& f) { f.cloak = 0x4; }, ListStep::Cloaked, ListStep::Cloaked},
        {"Progman", [](WindowFacts& f) { f.class_name = "Progman"; }, ListStep::ShellClass, ListStep::Cloaked},
        {"WorkerW", [](WindowFacts& f) { f.class_name = "WorkerW"; }, ListStep::ShellClass, ListStep::Cloaked},
        {"taskbar", [](WindowFacts& f) { f.class_name = "Shell_TrayWnd"; }, ListStep::ShellClass,
         ListStep::Cloaked},
        {"second taskbar", [](WindowFacts& f) { f.class_name = "Shell_SecondaryTrayWnd"; }, ListStep::ShellClass,
         ListStep::Cloaked},
        {"class compared case-sensitively", [](WindowFacts& f) { f.class_name = "progman"; }, ListStep::Listed,
         ListStep::Cloaked},
        {"desktop by type", [](WindowFacts& f) { f.shell_window = true; }, ListStep::ShellClass, ListStep::Cloaked},
        {"own process", [](WindowFacts& f) { f.own_process = true; }, ListStep::OwnProcess, ListStep::Cloaked},
        {"own process on another desktop", [](WindowFacts& f) { f.own_process = true; f.cloak = 2; },
         ListStep::Cloaked, ListStep::OwnProcess},
        {"owned tool window: owner first", [](WindowFacts& f) { f.has_owner = true; f.tool_window = true; },
         ListStep::Owned, ListStep::Owned},
        {"invisible wins over everything", [](WindowFacts& f) { f.visible = false; f.own_process = true;
                                                                 f.title_length = 0; },
         ListStep::Invisible, ListStep::Invisible},
    };
    for (auto const& c : cases) {
        WindowFacts f = listable();
        c.change(f);
        EXPECT_EQ(list_step(f, false), c.current) << c.what;
        EXPECT_EQ(list_step(f, true), c.other) << c.what << " (other desktops)";
        EXPECT_EQ(window_listed(f, false), c.current == ListStep::Listed) << c.what;
    }
}

TEST(WindowLogic, IdsFormatAndParse)
{
    EXPECT_EQ(format_window_id(0x1A2B), "1a2b");
    EXPECT_EQ(format_window_id(0x400007), "400007");
    EXPECT_EQ(format_window_id(0xFFFFFFFFFFFFFFFFull), "ffffffffffffffff");

    struct Case {
        char const* id;
        std::optional<std::uint64_t> whole;
    };
    Case const cases[] = {
        {"1a2b", 0x1A2B},
        {"0x1a2b", 0x1A2B},
        {"1A2B", 0x1A2B},
        {"  1a2b", 0x1A2B},
        {"1a2bz", std::nullopt},
        {"1a2b ", std::nullopt},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"zz", std::nullopt},
        {"0x", std::nullopt},
        {"10000000000000000", std::nullopt}, // out of range
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_window_id(c.id), c.whole) << '"' << c.id << '"';
    // An embedded zero byte ends the text the conversion sees.
    EXPECT_EQ(parse_window_id(std::string_view("1a\0b", 4)), std::nullopt);
    // Round trip.
    for (std::uint64_t h : {1ull, 0x1a2bull, 0x3c00001ull, 0xdeadbeefcafeull})
        EXPECT_EQ(parse_window_id(format_window_id(h)), h);
}

TEST(WindowLogic, FiletimeToUnixMs)
{
    struct Case {
        std::uint64_t filetime;
        std::int64_t ms;
    };
    Case const cases[] = {
        {116444736000000000ull, 0},               // 1970-01-01 00:00:00
        {116444736010000000ull, 1000},            // one second later
        {116444736000009999ull, 0},               // below a millisecond: truncated
        {116444736000010000ull, 1},
        {133485408000000000ull, 1704067200000},   // 2024-01-01 00:00:00 UTC
        {0ull, -11644473600000},                  // 1601 itself
    };
    for (auto const& c : cases)
        EXPECT_EQ(filetime_to_unix_ms(c.filetime), c.ms) << c.filetime;
}

TEST(WindowLogic, ProcStat)
{
    ProcStat st;
    // The name may hold spaces and parentheses.
    std::string const text = "4242 (my (odd) game) S 17 4242 4242 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 "
                             "123456 1000000 200 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0\n";
    ASSERT_TRUE(parse_proc_stat(text, &st));
    EXPECT_EQ(st.pid, 4242u);
    EXPECT_EQ(st.comm, "my (odd) game");
    EXPECT_EQ(st.state, 'S');
    EXPECT_EQ(st.ppid, 17u);
    EXPECT_EQ(st.start_ticks, 123456u);

    char const* const bad[] = {
        "",
        "4242 game S 17",                   // no parentheses
        "4242 (game) S 17 1 2 3",           // too few fields
        "x (game) S 17 4242 4242 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 123 1 2",
        "4242 (game) S -1 4242 4242 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 123 1 2",
    };
    for (char const* b : bad)
        EXPECT_FALSE(parse_proc_stat(b, &st)) << b;

    std::int64_t boot = 0;
    EXPECT_TRUE(parse_boot_time("cpu  1 2 3\nintr 5\nctxt 9\nbtime 1700000000\nprocesses 12\n", &boot));
    EXPECT_EQ(boot, 1700000000);
    EXPECT_FALSE(parse_boot_time("cpu 1 2 3\n", &boot));
    EXPECT_FALSE(parse_boot_time("btime x\n", &boot));

    EXPECT_EQ(proc_start_ms(1700000000, 0, 100), 1700000000000);
    EXPECT_EQ(proc_start_ms(1700000000, 250, 100), 1700000002500);
    EXPECT_EQ(proc_start_ms(1700000000, 1, 300), 1700000000003); // 3.33 ms truncated
    EXPECT_EQ(proc_start_ms(0, 18446744073709551615ull, 100), 0); // out of range: no wrap-around
    EXPECT_EQ(proc_start_ms(1700000000, 250, 0), 0);
}

TEST(WindowLogic, WatchDispatch)
{
    using E = WatchEvent;
    using A = WatchAction;
    struct Case {
        char const* what;
        bool closed;
        E event;
        bool concerns;
        bool exists;
        bool callback;
        A action;
    };
    Case const cases[] = {
        {"move of the window", false, E::Other, true, true, true, A::Report},
        {"move without a state callback", false, E::Other, true, true, false, A::Ignore},
        {"child object or other window", false, E::Other, false, true, true, A::Ignore},
        {"destroy of the window", false, E::Destroy, true, true, true, A::Close},
        {"destroy while it still seems to exist", false, E::Destroy, true, true, false, A::Close},
        {"destroy of another window", false, E::Destroy, false, false, true, A::Ignore},
        {"foreground change between other programs", false, E::Foreground, false, true, true, A::Report},
        {"foreground change after a silent death", false, E::Foreground, false, false, true, A::Close},
        {"event for a vanished window", false, E::Other, true, false, true, A::Close},
        {"closed: destroy again", true, E::Destroy, true, false, true, A::Ignore},
        {"closed: foreground", true, E::Foreground, false, false, true, A::Ignore},
        {"closed: move", true, E::Other, true, true, true, A::Ignore},
    };
    for (auto const& c : cases)
        EXPECT_EQ(watch_action(c.closed, c.event, c.concerns, c.exists, c.callback), c.action) << c.what;
}

TEST(WindowLogic, RootOwnerAndForeground)
{
    // 5 is owned by 4, which is owned by 1 (the game); 9 loops onto itself via 8.
    std::map<std::uint64_t, std::uint64_t> const owner = {{5, 4}, {4, 1}, {8, 9}, {9, 8}};
    auto const next = [&](std::uint64_t w) -> std::uint64_t {
        auto it = owner.find(w);
        return it == owner.end() ? 0 : it->second;
    };
    EXPECT_EQ(root_owner(5, next), 1u);
    EXPECT_EQ(root_owner(1, next), 1u);
    EXPECT_EQ(root_owner(0, next), 0u);
    auto const looped = root_owner(8, next, 10);
    EXPECT_TRUE(looped == 8 || looped == 9);

    EXPECT_TRUE(state_foreground(false, 5, root_owner(5, next), 1));   // dialog of the game
    EXPECT_TRUE(state_foreground(false, 1, 1, 1));                     // the game itself
    EXPECT_FALSE(state_foreground(true, 1, 1, 1));                     // cloaked
    EXPECT_FALSE(state_foreground(false, 0, 0, 1));                    // nothing known
    EXPECT_FALSE(state_foreground(false, 7, 7, 1));                    // another program
}

TEST(WindowLogic, OverlayGeometry)
{
    EXPECT_EQ(offscreen_x(0, 1920), 1984);
    EXPECT_EQ(offscreen_x(-1280, 3200), 1984);

    struct Case {
        ScreenRect rect;
        RegionBox box;
    };
    Case const cases[] = {
        {{10, 20, 30, 40}, {10, 20, 40, 60, false}},
        {{0, 0, 0, 40}, {0, 0, 0, 40, true}},
        {{0, 0, 40, 0}, {0, 0, 40, 0, true}},
        {{50, 50, -20, -10}, {30, 40, 50, 50, false}},
        {{2147483647, 0, 10, 10}, {2147483647, 0, 2147483657, 10, false}},
    };
    for (auto const& c : cases) {
        RegionBox const b = region_box(c.rect);
        EXPECT_EQ(b.left, c.box.left);
        EXPECT_EQ(b.top, c.box.top);
        EXPECT_EQ(b.right, c.box.right);
        EXPECT_EQ(b.bottom, c.box.bottom);
        EXPECT_EQ(b.empty, c.box.empty);
    }
}

TEST(WindowLogic, ResizeAndPlacementRules)
{
    EXPECT_FALSE(window_side_ok(15));
    EXPECT_FALSE(window_side_ok(0));
    EXPECT_FALSE(window_side_ok(-100));
    EXPECT_TRUE(window_side_ok(16));

    struct Case {
        ScreenRect work;
        int w, h;
        int x, y;
    };
    Case const cases[] = {
        {{0, 0, 1920, 1040}, 1296, 759, 312, 140},  // centred, halves rounded down
        {{0, 0, 1920, 1040}, 1921, 2000, 0, 0},     // larger than the work area: top-left
        {{100, 28, 1820, 1052}, 1820, 1052, 100, 28},
        {{-1920, 0, 1920, 1080}, 1280, 720, -1600, 180},
        {{0, 0, 1920, 1040}, 1919, 1039, 0, 0},     // one pixel of room: half rounds to 0
    };
    for (auto const& c : cases) {
        int x = -1, y = -1;
        centre_in_work_area(c.work, c.w, c.h, &x, &y);
        EXPECT_EQ(x, c.x) << c.w;
        EXPECT_EQ(y, c.y) << c.h;
    }

    ScreenRect const seed = maximize_seed_rect(1920, 0, 1921, 1081);
    EXPECT_EQ(seed.x, 1920 + 960 - 320);
    EXPECT_EQ(seed.y, 540 - 180);
    EXPECT_EQ(seed.w, 640);
    EXPECT_EQ(seed.h, 360);

    ScreenRect const screen {0, 0, 1920, 1080};
    EXPECT_TRUE(rects_intersect(screen, {1919, 1079, 10, 10}));
    EXPECT_FALSE(rects_intersect(screen, {1920, 0, 10, 10}));
    EXPECT_FALSE(rects_intersect(screen, {-10, -10, 10, 10}));
    EXPECT_FALSE(rects_intersect(screen, {100, 100, 0, 10}));
    EXPECT_FALSE(rects_intersect(screen, {5000, 5000, 800, 600}));
}

TEST(WindowLogic, TextHelpers)
{
    EXPECT_EQ(ascii_lower("Game.EXE"), "game.exe");
    EXPECT_EQ(ascii_lower("\xC3\x84pfel"), "\xC3\x84pfel"); // non-ASCII bytes untouched
    EXPECT_EQ(file_name_of("C:\\Games\\x\\Game.exe", "\\"), "Game.exe");
    EXPECT_EQ(file_name_of("Game.exe", "\\"), "Game.exe");
    EXPECT_EQ(file_name_of("/usr/bin/game", "/"), "game");
    EXPECT_EQ(file_name_of("C:/a\\b/c.exe", "\\/"), "c.exe");
    EXPECT_EQ(file_name_of("C:\\dir\\", "\\"), "");

    EXPECT_EQ(file_name_of("/usr/bin/paplay", "\\/"), "paplay");

    // The kernel's mark of a replaced or removed image.
    EXPECT_EQ(without_deleted_mark("/usr/games/g (deleted)"), "/usr/games/g");
    EXPECT_EQ(without_deleted_mark("/usr/games/g"), "/usr/games/g");
    EXPECT_EQ(without_deleted_mark("/a (deleted) b"), "/a (deleted) b");
    EXPECT_EQ(without_deleted_mark(" (deleted)"), " (deleted)");
}
