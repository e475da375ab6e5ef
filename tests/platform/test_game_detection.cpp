#include "platform/game_detection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace korvel::platform;

namespace {

// Facts of a made-up window; records which facts detection asked for.
struct FakeFacts final : GameFacts {
    std::string cls;
    bool opens = true;
    std::string path;
    std::vector<std::string> modules;
    std::string parent;
    std::function<char const*(std::string_view)> system; // the system's own install folders
    std::vector<std::string> asked;
    int closes = 0;

    std::string window_class() override
    {
        asked.push_back("class");
        return cls;
    }
    bool open_process() override
    {
        asked.push_back("open");
        return opens;
    }
    std::string image_path() override
    {
        asked.push_back("path");
        return path;
    }
    char const* system_install_folder(std::string_view image_path) override
    {
        asked.push_back("system");
        return system ? system(image_path) : nullptr;
    }
    std::vector<std::string> module_names() override
    {
        asked.push_back("modules");
        return modules;
    }
    void close_process() override
    {
        asked.push_back("close");
        ++closes;
    }
    std::string parent_exe() override
    {
        asked.push_back("parent");
        return parent;
    }
};

} // namespace

TEST(GameDetection, TablesHaveTheirSizesAndAreLowerCase)
{
    EXPECT_EQ(never_game_exes().size(), 28u);
    EXPECT_EQ(engine_class_rules().size(), 8u);
    EXPECT_EQ(install_folder_rules().size(), 12u);
    EXPECT_EQ(module_rules().size(), 13u);
    EXPECT_EQ(launcher_parent_rules().size(), 10u);
    auto const lower = [](char const* s) {
        for (; *s; ++s)
            if (*s >= 'A' && *s <= 'Z')
                return false;
        return true;
    };
    for (char const* e : never_game_exes())
        EXPECT_TRUE(lower(e)) << e;
    for (auto table : {engine_class_rules(), install_folder_rules(), module_rules(), launcher_parent_rules(),
                       linux_install_folder_rules()})
        for (auto const& r : table)
            EXPECT_TRUE(lower(r.text)) << r.text;
    for (auto const& r : install_folder_rules()) {
        std::string const t = r.text;
        EXPECT_EQ(t.front(), '\\') << t;
        EXPECT_EQ(t.back(), '\\') << t;
    }
    EXPECT_EQ(linux_install_folder_rules().size(), 4u);
    for (auto const& r : linux_install_folder_rules()) {
        std::string const t = r.text;
        EXPECT_TRUE(t.front() == '\\' || t.rfind("~\\", 0) == 0) << t;
        EXPECT_EQ(t.back(), '\\') << t;
    }
}

TEST(GameDetection, Steps)
{
    struct Case {
        char const* what;
        char const* exe;
        FakeFacts facts;
        bool game;
        char const* hint;
        std::vector<std::string> asked;
    };
    auto facts = [](std::string cls, bool opens, std::string path, std::vector<std::string> modules,
                    std::string parent) {
        FakeFacts f;
        f.cls = std::move(cls);
        f.opens = opens;
        f.path = std::move(path);
        f.modules = std::move(modules);
        f.parent = std::move(parent);
        return f;
    };
    auto with_system = [](FakeFacts f) {
        f.system = [](std::string_view path) { return match_linux_install_folder(path, "/home/u"); };
        return f;
    };
    std::vector<Case> cases = {
        {"never-game, whatever else", "Chrome.EXE",
         facts("UnityWndClass", true, "C:\\steamapps\\common\\x.exe", {"steam_api64.dll"}, "steam.exe"), false, "",
         {}},
        {"engine class in any case, before the process is opened", "game.exe",
         facts("UNITYWNDCLASS", true, "", {}, ""), true, "Unity", {"class"}},
        {"engine class first row wins", "game.exe", facts("x unrealwindow sdl_app", true, "", {}, ""), true, "Unreal",
         {"class"}},
        {"test window class", "korvel-testgame", facts("KorvelFakeGame", true, "", {}, ""), true, "KORVEL test",
         {"class"}},
        {"process cannot be opened", "game.exe", facts("Foo", false, "C:\\Steam\\steamapps\\common\\g\\g.exe", {}, ""),
         false, "", {"class", "open"}},
        {"install folder", "g.exe",
         facts("Foo", true, "D:\\SteamLibrary\\SteamApps\\Common\\G\\g.exe", {"steam_api64.dll"}, ""), true, "Steam",
         {"class", "open", "path", "close"}},
        {"install folder order: first row wins", "g.exe",
         facts("Foo", true, "C:\\Riot Games\\Epic Games\\g.exe", {}, ""), true, "Epic",
         {"class", "open", "path", "close"}},
        {"fragment needs its backslashes", "g.exe", facts("Foo", true, "C:\\my epic games\\g.exe", {}, ""), false, "",
         {"class", "open", "path", "system", "modules", "close", "parent"}},
        {"first module in module order wins", "g.exe",
         facts("Foo", true, "C:\\Games\\g.exe", {"kernel32.dll", "EasyAntiCheat_x64.dll", "steam_api64.dll"}, ""),
         true, "anti-cheat", {"class", "open", "path", "system", "modules", "close"}},
        {"a module matching two rows takes the first row", "g.exe",
         facts("Foo", true, "", {"gameoverlayrenderer_steam_api.dll"}, ""), true, "Steam",
         {"class", "open", "path", "modules", "close"}},
        {"limited rights: modules unreadable, parent still found", "g.exe",
         facts("Foo", true, "C:\\Games\\g.exe", {}, "EpicGamesLauncher.exe"), true, "Epic",
         {"class", "open", "path", "system", "modules", "close", "parent"}},
        {"parent compared exactly", "g.exe", facts("Foo", true, "", {}, "steam.exe.bak"), false, "",
         {"class", "open", "path", "modules", "close", "parent"}},
        {"Battle.net parent", "g.exe", facts("Foo", true, "", {}, "Battle.net.exe"), true, "Battle.net",
         {"class", "open", "path", "modules", "close", "parent"}},
        {"nothing matches", "notes.exe", facts("Notepad++", true, "C:\\Tools\\notes.exe", {"ntdll.dll"}, "explorer.exe"),
         false, "", {"class", "open", "path", "system", "modules", "close", "parent"}},
        {"empty exe is no never-game", "", facts("GLFW30", true, "", {}, ""), true, "GLFW", {"class"}},
        {"the system's install folders after the portable table", "g",
         with_system(facts("Foo", true, "\\usr\\games\\g", {"steam_api.so"}, "steam")), true, "Debian",
         {"class", "open", "path", "system", "close"}},
        {"the portable table before the system's", "g",
         with_system(facts("Foo", true, "\\home\\u\\Games\\steamapps\\common\\G\\g", {}, "")), true, "Steam",
         {"class", "open", "path", "close"}},
        {"no system folder: on to the modules", "g",
         with_system(facts("Foo", true, "\\opt\\g\\g", {"steam_api.so"}, "")), true, "Steam",
         {"class", "open", "path", "system", "modules", "close"}},
    };
    for (auto& c : cases) {
        GameMatch const m = detect_game(c.exe, c.facts);
        EXPECT_EQ(m.game, c.game) << c.what;
        EXPECT_STREQ(m.hint, c.hint) << c.what;
        EXPECT_EQ(c.facts.asked, c.asked) << c.what;
        // A process that was opened is closed exactly once.
        bool const opened = std::find(c.asked.begin(), c.asked.end(), "open") != c.asked.end() && c.facts.opens;
        EXPECT_EQ(c.facts.closes, opened ? 1 : 0) << c.what;
    }
}

TEST(GameDetection, EveryNeverGameInAnyCase)
{
    for (char const* exe : never_game_exes()) {
        std::string upper = exe;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        FakeFacts f;
        f.cls = "UnityWndClass";
        f.path = "C:\\Program Files\\Epic Games\\x.exe";
        f.parent = "steam.exe";
        EXPECT_FALSE(detect_game(upper, f).game) << upper;
        EXPECT_TRUE(f.asked.empty()) << upper;
    }
}

TEST(GameDetection, SingleSteps)
{
    EXPECT_STREQ(match_engine_class("Valve001"), "Source");
    EXPECT_STREQ(match_engine_class("RGSS Player"), "RPG Maker");
    EXPECT_EQ(match_engine_class(""), nullptr);
    EXPECT_STREQ(match_install_folder("C:\\XboxGames\\Halo\\Content\\h.exe"), "Xbox");
    EXPECT_STREQ(match_install_folder("c:\\program files\\amazon games\\library\\g\\g.exe"), "Amazon");
    EXPECT_EQ(match_install_folder(""), nullptr);
    EXPECT_STREQ(match_module("UnityPlayer.dll"), "Unity");
    EXPECT_STREQ(match_module("discord_game_sdk.dll"), "Discord SDK");
    EXPECT_EQ(match_module("UnityPlayer.so"), nullptr);
    EXPECT_STREQ(match_launcher_parent("GameLaunchHelper.exe"), "Xbox");
    EXPECT_EQ(match_launcher_parent(""), nullptr);

    korvel::CaptureTarget t;
    t.hint = "stale";
    apply_game_match({true, "Steam"}, t);
    EXPECT_TRUE(t.game);
    EXPECT_EQ(t.hint, "Steam");
    apply_game_match({}, t);
    EXPECT_FALSE(t.game);
    EXPECT_EQ(t.hint, "");
}

TEST(GameDetection, LinuxHelpers)
{
    EXPECT_EQ(with_backslashes("/home/u/.local/share/Steam/steamapps/common/G/g"),
              "\\home\\u\\.local\\share\\Steam\\steamapps\\common\\G\\g");
    EXPECT_STREQ(match_install_folder(with_backslashes("/home/u/.steam/steamapps/common/G/g")), "Steam");
    EXPECT_STREQ(match_install_folder(with_backslashes("/home/u/.local/share/Steam/steamapps/common/G/g")), "Steam");
    EXPECT_STREQ(match_install_folder(with_backslashes("/mnt/games/SteamLibrary/steamapps/common/G/g.x86_64")),
                 "Steam");

    std::string const maps =
        "55d0c0a00000-55d0c0a02000 r--p 00000000 08:01 1234   /usr/games/mygame\n"
        "55d0c0a02000-55d0c0a04000 r-xp 00002000 08:01 1234   /usr/games/mygame\n"
        "55d0c1000000-55d0c1021000 rw-p 00000000 00:00 0      [heap]\n"
        "7f0000000000-7f0000001000 r--p 00000000 08:01 99     /opt/g/libsteam_api.so\n"
        "7f0000100000-7f0000101000 r--p 00000000 08:01 98     /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0.2600.5\n"
        "7f0000200000-7f0000201000 r--p 00000000 08:01 97     /tmp/my lib.so (deleted)\n"
        "7f0000300000-7f0000301000 rw-p 00000000 00:00 0 \n"
        "7ffd00000000-7ffd00001000 r-xp 00000000 00:00 0      [vdso]\n";
    std::vector<std::string> const expected = {"mygame", "libsteam_api.so", "libSDL2-2.0.so.0.2600.5", "my lib.so"};
    EXPECT_EQ(module_names_from_proc_maps(maps), expected);
    EXPECT_STREQ(match_modules(module_names_from_proc_maps(maps)), "Steam");
    EXPECT_TRUE(module_names_from_proc_maps("").empty());
}

TEST(GameDetection, LinuxInstallFolders)
{
    struct Case {
        char const* path; // as the Linux layer reads it, '/' separators
        char const* home;
        char const* hint; // null: no match
    };
    Case const cases[] = {
        {"/usr/games/supertux2", "/home/u", "Debian"},
        {"/USR/Games/X", "/home/u", "Debian"},
        {"/usr/lib/games/frozen-bubble/fb", "/home/u", "Debian"},
        {"/usr/local/games/g", "/home/u", nullptr},
        {"/usr/gamesx/g", "/home/u", nullptr},
        {"/opt/usr/games/g", "/home/u", nullptr}, // a folder of the system, not a name inside another
        {"/home/u/Games/Heroic/Some Game/game.x86_64", "/home/u", "Heroic"},
        {"/home/u/Games/Heroic/Some Game/game.x86_64", "/home/u/", "Heroic"},
        {"/home/u/Games/some-game/run", "/home/u", "Lutris"},
        {"/home/u/Games2/g", "/home/u", nullptr},
        {"/home/other/Games/g", "/home/u", nullptr},
        {"/home/u/Games/g", "", nullptr},          // no home known
        {"/home/u/Games/g", "relative", nullptr},  // not a folder
        {"/usr/games/g", "", "Debian"},            // the system's folders need no home
        {"", "/home/u", nullptr},
    };
    for (auto const& c : cases) {
        char const* hint = match_linux_install_folder(with_backslashes(c.path), c.home);
        if (c.hint)
            EXPECT_STREQ(hint, c.hint) << c.path << " / " << c.home;
        else
            EXPECT_EQ(hint, nullptr) << c.path << " / " << c.home;
    }
}
