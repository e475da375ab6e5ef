// Process facts from /proc: the process table, image paths and names.
#include "platform/linux/proc_info.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace korvel::platform;
using namespace korvel::platform::linux_layer;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "korvel-proc-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (made)
            path_ = made;
    }
    ~TempDir()
    {
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove_all(path_, ec);
        }
    }
    fs::path const& path() const { return path_; }

private:
    fs::path path_;
};

void write_file(fs::path const& path, std::string const& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string stat_line(unsigned pid, std::string const& comm, unsigned ppid, unsigned long long start)
{
    std::string line = std::to_string(pid) + " (" + comm + ") S " + std::to_string(ppid);
    for (int field = 5; field < 22; ++field)
        line += " 0";
    return line + " " + std::to_string(start) + " 0 0\n";
}

} // namespace

TEST(ProcInfo, ReadsThisProcessAndItsParent)
{
    auto const table = read_process_table();
    bool found = false;
    for (auto const& e : table) {
        if (e.pid == static_cast<std::uint32_t>(getpid())) {
            found = true;
            EXPECT_EQ(e.parent, static_cast<std::uint32_t>(getppid()));
            EXPECT_GT(e.start, 0u);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(proc_image_name(static_cast<std::uint32_t>(getpid())), "korvel_platform_linux_tests");
    EXPECT_EQ(proc_exe_name(static_cast<std::uint32_t>(getpid())), "korvel_platform_linux_tests");
    EXPECT_EQ(proc_image_name(0), "");
    EXPECT_TRUE(read_process_table("/nonexistent").empty());
}

// A tree shaped like /proc: names with blanks and parentheses, an entry that
// is no process, a broken stat file, and an image that was replaced.
TEST(ProcInfo, ReadsATreeShapedLikeProc)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    write_file(dir.path() / "42" / "stat", stat_line(42, "My Game (x64)", 1, 123456));
    write_file(dir.path() / "43" / "stat", stat_line(43, "helper", 42, 123460));
    write_file(dir.path() / "44" / "stat", "44 (broken\n");
    write_file(dir.path() / "self" / "stat", stat_line(7, "self", 1, 1));
    fs::create_symlink("/usr/games/my game (deleted)", dir.path() / "42" / "exe");
    fs::create_symlink("/opt/helper", dir.path() / "43" / "exe");

    std::string const root = dir.path().string();
    auto const table = read_process_table(root);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].pid, 42u);
    EXPECT_EQ(table[0].parent, 1u);
    EXPECT_EQ(table[0].start, 123456u);
    EXPECT_EQ(table[1].pid, 43u);
    EXPECT_EQ(table[1].parent, 42u);
    EXPECT_EQ(table[1].start, 123460u);

    EXPECT_EQ(proc_image_path(42, root), "/usr/games/my game");
    EXPECT_EQ(proc_image_name(42, root), "my game");
    EXPECT_EQ(proc_image_name(43, root), "helper");
    EXPECT_EQ(proc_image_name(44, root), "");
    auto const st = proc_stat(42, root);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->comm, "My Game (x64)");
}

// A game whose executable was replaced while it runs (an update installed
// meanwhile): the kernel marks its image link " (deleted)", and every name
// and path read from it leaves the mark out.
TEST(ProcInfo, ImageReplacedWhileRunning)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    fs::path const game = dir.path() / "korvel-replaced-game";
    fs::copy_file("/bin/sleep", game);
    fs::permissions(game, fs::perms::owner_all);

    std::string const program = game.string();
    char const* argv[] = {program.c_str(), "30", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    auto const upid = static_cast<std::uint32_t>(pid);
    // Wait until the child runs the copied program (not the test's image).
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (proc_image_path(upid) != program && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(proc_image_path(upid), program);
    fs::remove(game);

    char link[4096] = {};
    ssize_t const n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), link, sizeof link - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(link, static_cast<std::size_t>(n)), program + " (deleted)"); // what the kernel shows

    EXPECT_EQ(proc_image_path(upid), program);
    EXPECT_EQ(proc_image_name(upid), "korvel-replaced-game");
    EXPECT_EQ(proc_exe_name(upid), "korvel-replaced-game");

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
