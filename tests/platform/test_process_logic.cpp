#include "platform/process_logic.h"

#include <gtest/gtest.h>

using namespace korvel::platform;

TEST(ProcessLogic, LaunchTexts)
{
    EXPECT_EQ(create_process_error(2), "CreateProcess error 2");
    EXPECT_EQ(shell_execute_error(1155), "ShellExecuteEx error 1155");
    EXPECT_LE(create_process_error(4294967295ul).size(), 47u);
    EXPECT_LE(shell_execute_error(4294967295ul).size(), 47u);

    struct Dir {
        char const* target;
        char const* requested;
        char const* dir;
    };
    Dir const dirs[] = {
        {"C:\\Games\\G\\g.exe", "", "C:\\Games\\G"},
        {"C:\\Games\\G\\g.exe", "D:\\Saves", "D:\\Saves"},
        {"C:/Games/G/g.exe", "", "C:/Games/G"},
        {"/usr/games/g", "", "/usr/games"},
        {"g.exe", "", ""},
        {"C:\\a/b\\g.exe", "", "C:\\a/b"},
    };
    for (auto const& d : dirs)
        EXPECT_EQ(launch_working_directory(d.target, d.requested), d.dir) << d.target;

    EXPECT_EQ(launch_command_line("C:\\G\\g.exe", ""), "\"C:\\G\\g.exe\"");
    EXPECT_EQ(launch_command_line("C:\\G\\g.exe", "-windowed -w 1280"), "\"C:\\G\\g.exe\" -windowed -w 1280");
}

TEST(ProcessLogic, SplitArguments)
{
    struct Case {
        char const* text;
        std::vector<std::string> args;
    };
    Case const cases[] = {
        {"", {}},
        {"   ", {}},
        {"-windowed -w 1280", {"-windowed", "-w", "1280"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"C:\\Program Files\\x\" y", {"C:\\Program Files\\x", "y"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\\\\\\\"x", {"\\\"x"}},        // 3 backslashes + quote: one backslash, literal quote
        {"\\\\\"x y\"", {"\\x y"}},       // 2 backslashes + quote: one backslash, quoting
        {"a\\\\b", {"a\\\\b"}},           // backslashes without a quote are literal
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"; rm -rf / $(x) `y` | z", {";", "rm", "-rf", "/", "$(x)", "`y`", "|", "z"}}, // nothing special
        {"\"unterminated arg", {"unterminated arg"}},
        // The elevated netsh commands are split by the same rules.
        {"advfirewall show privateprofile state", {"advfirewall", "show", "privateprofile", "state"}},
        {"name=\"KORVEL Deck\" dir=in program=\"C:\\Program Files\\KORVEL\\korvel.exe\"",
         {"name=KORVEL Deck", "dir=in", "program=C:\\Program Files\\KORVEL\\korvel.exe"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"C:\\dir\\ x", {"C:\\dir\\", "x"}},
        // A quoted folder that ends in a backslash: the doubled backslash
        // before the closing quote is one backslash, and the quote closes.
        {"program=\"C:\\Games\\\\\" dir=in", {"program=C:\\Games\\", "dir=in"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(split_arguments(c.text), c.args) << c.text;
}

TEST(ProcessLogic, PathMatcher)
{
    ProcessPathMatcher const m({"C:\\Games\\Game.exe", "game.exe", "D:\\Other\\GAME.EXE", "C:\\Games\\game.exe"});
    EXPECT_FALSE(m.empty());
    EXPECT_TRUE(m.wants_file_name("GAME.exe"));
    EXPECT_FALSE(m.wants_file_name("other.exe"));
    EXPECT_FALSE(m.wants_file_name(""));
    EXPECT_EQ(m.match("c:\\games\\GAME.EXE"), std::optional<std::size_t>(0)); // first of two equal requests
    EXPECT_EQ(m.match("D:\\other\\game.exe"), std::optional<std::size_t>(2));
    EXPECT_EQ(m.match("game.exe"), std::optional<std::size_t>(1)); // only an image path of exactly that text
    EXPECT_EQ(m.match("E:\\game.exe"), std::nullopt);
    EXPECT_EQ(m.match(""), std::nullopt);
    EXPECT_TRUE(ProcessPathMatcher({}).empty());

    ProcessPathMatcher const posix({"/usr/games/testgame"});
    EXPECT_TRUE(posix.wants_file_name("testgame"));
    EXPECT_EQ(posix.match("/usr/games/testgame"), std::optional<std::size_t>(0));
}

TEST(ProcessLogic, SameRun)
{
    EXPECT_TRUE(same_program_run(1000, "C:\\G\\g.exe", 1000, "c:\\g\\G.EXE"));
    EXPECT_FALSE(same_program_run(1000, "C:\\G\\g.exe", 1001, "C:\\G\\g.exe")); // one millisecond off
    EXPECT_FALSE(same_program_run(1000, "C:\\G\\g.exe", 1000, "C:\\G\\other.exe"));
    EXPECT_FALSE(same_program_run(1000, "", 1000, ""));
    EXPECT_FALSE(same_program_run(0, "C:\\G\\g.exe", 0, ""));
    EXPECT_TRUE(foreign_pid(42, 7));
    EXPECT_FALSE(foreign_pid(0, 7));
    EXPECT_FALSE(foreign_pid(7, 7));
}
