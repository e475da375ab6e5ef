// Launching, finding, closing and killing a test program.
#include "winsys_test_support.h"

#include "platform/linux/proc_info.h"

#include <filesystem>
#include <fstream>

using namespace winsys_test;
namespace fs = std::filesystem;
using korvel::WindowSystem;

namespace {

class Processes : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (unsigned pid : started)
            if (pid)
                kill(static_cast<pid_t>(pid), SIGKILL);
    }

    // Whether a process still runs (not gone, not a zombie).
    static bool alive(unsigned pid)
    {
        auto const st = korvel::platform::linux_layer::proc_stat(pid);
        return st && st->state != 'Z' && st->state != 'X';
    }

    // The listed window of a process, waiting for it to appear.
    korvel::CaptureTarget window_of(unsigned pid)
    {
        korvel::CaptureTarget found;
        x.wait([&] {
            for (auto const& t : ws->enumerate_windows())
                if (t.pid == pid) {
                    found = t;
                    return true;
                }
            return false;
        });
        return found;
    }

    unsigned launch_game(std::string const& args)
    {
        WindowSystem::LaunchRequest r;
        r.program = true;
        r.target = testgame_path();
        r.arguments = args;
        unsigned pid = 0;
        std::string error;
        EXPECT_TRUE(ws->launch(r, &pid, &error)) << error;
        started.push_back(pid);
        return pid;
    }

    std::unique_ptr<WindowSystem> ws = korvel::platform::linux_layer::make_window_system();
    TestDisplay x;
    std::vector<unsigned> started;
};

fs::path temp_dir(char const* what)
{
    fs::path p = fs::temp_directory_path() / ("korvel-winsys-" + std::to_string(getpid()) + "-" + what);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

} // namespace

TEST_F(Processes, LaunchErrors)
{
    WindowSystem::LaunchRequest r;
    unsigned pid = 77;
    std::string error = "old";
    EXPECT_FALSE(ws->launch(r, &pid, &error));
    EXPECT_EQ(pid, 0u);
    EXPECT_EQ(error, "empty target");

    r.program = true;
    r.target = "/nonexistent/korvel/game";
    pid = 77;
    EXPECT_FALSE(ws->launch(r, &pid, &error));
    EXPECT_EQ(pid, 0u);
    EXPECT_EQ(error, "exe not found");

    // A file that cannot be run.
    fs::path const dir = temp_dir("noexec");
    std::ofstream(dir / "data.txt") << "not a program";
    r.target = (dir / "data.txt").string();
    EXPECT_FALSE(ws->launch(r, &pid, &error));
    EXPECT_EQ(error.rfind("CreateProcess error ", 0), 0u) << error;
    EXPECT_EQ(pid, 0u);
    fs::remove_all(dir);

    // Without outputs.
    EXPECT_FALSE(ws->launch(WindowSystem::LaunchRequest {}, nullptr, nullptr));
}

TEST_F(Processes, LaunchFindCloseTerminate)
{
    // Arguments are split the way a Windows program splits its command line:
    // a quoted title stays one argument; nothing is run through a shell.
    unsigned const pid = launch_game("--class PlainWindow --title \"Launched game; $(echo nope)\"");
    ASSERT_NE(pid, 0u);
    korvel::CaptureTarget const t = window_of(pid);
    ASSERT_FALSE(t.id.empty());
    EXPECT_EQ(t.title, "Launched game; $(echo nope)");
    // Started in the program's own folder.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec),
              fs::path(testgame_path()).parent_path());

    // Found by its full path in any letter case; a bare file name matches nothing.
    std::string upper = testgame_path();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto const matches = ws->find_processes({"/nonexistent/game", "korvel_testgame", upper});
    std::vector<korvel::ProcessMatch> mine;
    for (auto const& m : matches)
        if (m.pid == pid)
            mine.push_back(m);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].index, 2u);
    EXPECT_EQ(mine[0].start_time, t.start_time);
    EXPECT_NE(mine[0].start_time, 0);
    EXPECT_TRUE(ws->find_processes({}).empty());

    // Asked politely, it closes.
    EXPECT_EQ(ws->close_process_windows(pid), 1);
    EXPECT_TRUE(x.wait([&] { return !alive(pid); }));
    EXPECT_EQ(ws->close_process_windows(0), 0);
    EXPECT_EQ(ws->close_process_windows(static_cast<unsigned>(getpid())), 0);
}

TEST_F(Processes, TwoInstancesInOrder)
{
    unsigned const a = launch_game("--class PlainWindow --title First");
    unsigned const b = launch_game("--class PlainWindow --title Second");
    ASSERT_TRUE(a && b);
    window_of(a);
    window_of(b);
    auto const matches = ws->find_processes({testgame_path()});
    std::vector<unsigned> pids;
    for (auto const& m : matches)
        if (m.pid == a || m.pid == b)
            pids.push_back(m.pid);
    EXPECT_EQ(pids, (std::vector<unsigned> {std::min(a, b), std::max(a, b)}));
}

TEST_F(Processes, TerminateOnlyTheSameRun)
{
    unsigned const pid = launch_game("--class PlainWindow --title \"To be killed\" --keep-on-delete");
    ASSERT_NE(pid, 0u);
    korvel::CaptureTarget const t = window_of(pid);
    ASSERT_NE(t.start_time, 0);

    EXPECT_FALSE(ws->terminate_process(pid, t.start_time + 1, t.path)); // one millisecond off
    EXPECT_FALSE(ws->terminate_process(pid, t.start_time - 1, t.path));
    EXPECT_FALSE(ws->terminate_process(pid, t.start_time, "/usr/bin/other"));
    EXPECT_FALSE(ws->terminate_process(pid, t.start_time, ""));
    EXPECT_FALSE(ws->terminate_process(0, t.start_time, t.path));
    EXPECT_FALSE(ws->terminate_process(static_cast<unsigned>(getpid()), korvel::platform::linux_layer::proc_start_ms(getpid()),
                                       korvel::platform::linux_layer::proc_image_path(getpid())));
    pump_for(200);
    EXPECT_TRUE(alive(pid));

    // Closing does not end it (it ignores the request) ...
    EXPECT_EQ(ws->close_process_windows(pid), 1);
    pump_for(300);
    EXPECT_TRUE(alive(pid));
    // ... killing the same run does, the path compared without regard to case.
    std::string upper = t.path;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(ws->terminate_process(pid, t.start_time, upper));
    EXPECT_TRUE(x.wait([&] { return !alive(pid); }));
    // Gone: nothing to kill.
    EXPECT_FALSE(ws->terminate_process(pid, t.start_time, t.path));
}

TEST_F(Processes, CloseIgnoresHiddenOwnedAndImpoliteWindows)
{
    TestGame hidden({"--class", "PlainWindow", "--title", "Hidden", "--unmapped"});
    ASSERT_TRUE(hidden.window());
    EXPECT_EQ(ws->close_process_windows(static_cast<unsigned>(hidden.pid())), 0);
    EXPECT_TRUE(alive(static_cast<unsigned>(hidden.pid())));

    TestGame main({"--class", "PlainWindow", "--title", "Main", "--keep-on-delete"});
    ASSERT_TRUE(main.window());
    TestGame impolite({"--class", "PlainWindow", "--title", "No delete protocol", "--no-delete-protocol"});
    ASSERT_TRUE(impolite.window());
    ASSERT_TRUE(x.wait([&] { return x.in_client_list(main.window()) && x.in_client_list(impolite.window()); }));
    EXPECT_EQ(ws->close_process_windows(static_cast<unsigned>(impolite.pid())), 0);
    EXPECT_EQ(ws->close_process_windows(static_cast<unsigned>(main.pid())), 1);
}

TEST_F(Processes, ShellTargetsGoToTheOpenerAsOneArgument)
{
    // A stand-in for the desktop's opener that records its arguments.
    fs::path const dir = temp_dir("opener");
    fs::path const record = dir / "args";
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
               << "'\nexit ${KORVEL_TEST_OPENER_EXIT:-0}\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    std::string const old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);

    WindowSystem::LaunchRequest r;
    r.program = false;
    r.target = "korvel-test://run/42?x=1 2;$(touch /tmp/korvel-pwned)";
    r.arguments = "--ignored";
    unsigned pid = 5;
    std::string error;
    EXPECT_TRUE(ws->launch(r, &pid, &error)) << error;
    EXPECT_EQ(pid, 0u);
    std::ifstream in(record);
    std::string line;
    std::vector<std::string> args;
    while (std::getline(in, line))
        args.push_back(line);
    EXPECT_EQ(args, std::vector<std::string> {r.target});
    EXPECT_FALSE(fs::exists("/tmp/korvel-pwned"));

    setenv("KORVEL_TEST_OPENER_EXIT", "4", 1);
    EXPECT_FALSE(ws->launch(r, &pid, &error));
    EXPECT_EQ(error, "ShellExecuteEx error 4");
    unsetenv("KORVEL_TEST_OPENER_EXIT");

    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(dir);
}
