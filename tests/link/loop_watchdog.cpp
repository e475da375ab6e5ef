#include "loop_watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvel::linktest {

namespace {

void say(std::string const& text)
{
    // Straight to the descriptor: the main thread may hold stdio's locks.
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t const n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

std::string readText(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string exeOf(std::string const& pid)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + pid + "/exe", error).string();
}

// The pipes and sockets `pid` holds, "fd:pipe:[inode]" each: who holds the
// other end of a pipe a thread reads.
std::string pipesOf(std::string const& pid)
{
    std::string out;
    std::error_code error;
    for (auto const& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd", error)) {
        std::error_code linkError;
        std::string const target = std::filesystem::read_symlink(fd.path(), linkError).string();
        if (target.rfind("pipe:", 0) == 0 || target.rfind("socket:", 0) == 0)
            out += " " + fd.path().filename().string() + ":" + target;
    }
    return out;
}

// gdb attached to `pid` writes every thread's stack to standard error (the
// watch's own thread waits in waitpid meanwhile).
void writeStacks(std::string const& pid)
{
    std::vector<std::string> args = {"gdb", "-nx", "-batch", "-p", pid,
                                     "-iex", "set debuginfod enabled off",
                                     "-ex", "set pagination off",
                                     "-ex", "info threads",
                                     "-ex", "thread apply all bt"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    int const error = posix_spawnp(&child, "gdb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        say("loop watchdog: gdb could not be started (" + std::to_string(error) + "), no stacks\n");
        return;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        say("loop watchdog: gdb ended with status " + std::to_string(status) + "\n");
}

// The process's children (a host often waits for one): what each runs and
// where it waits; one that runs this program still was forked and never
// started its own, and its stacks are written too.
void writeChildren()
{
    std::string const self = std::to_string(::getpid());
    std::string const ownExe = exeOf(self);
    std::vector<std::string> forkedOnly;
    say("loop watchdog: this process holds" + pipesOf(self) + "\n");
    std::error_code error;
    for (auto const& task : std::filesystem::directory_iterator("/proc/" + self + "/task", error)) {
        std::istringstream children(readText(task.path().string() + "/children"));
        std::string pid;
        while (children >> pid) {
            std::string command = readText("/proc/" + pid + "/cmdline");
            std::replace(command.begin(), command.end(), '\0', ' ');
            std::string const stat = readText("/proc/" + pid + "/stat");
            std::size_t const close = stat.rfind(')');
            std::string const state = close == std::string::npos ? "?" : stat.substr(close + 2, 1);
            std::string const exe = exeOf(pid);
            say("loop watchdog: child " + pid + " of thread " + task.path().filename().string() + ", state "
                + state + ", waiting in " + readText("/proc/" + pid + "/wchan") + ", " + exe + ": " + command
                + "\n");
            say("loop watchdog: child " + pid + " holds" + pipesOf(pid) + "\n");
            if (!exe.empty() && exe == ownExe)
                forkedOnly.push_back(pid);
        }
    }
    for (std::string const& pid : forkedOnly) {
        say("loop watchdog: the stacks of child " + pid + ":\n");
        writeStacks(pid);
    }
}

} // namespace

LoopWatchdog::LoopWatchdog(std::chrono::seconds limit)
    : m_limit(limit)
{
    m_beat.setInterval(250);
    QObject::connect(&m_beat, &QTimer::timeout, [this] { m_turns.fetch_add(1, std::memory_order_relaxed); });
    m_beat.start();
    m_thread = std::thread([this] { watch(); });
}

LoopWatchdog::~LoopWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void LoopWatchdog::watch()
{
    using Clock = std::chrono::steady_clock;
    std::uint64_t seen = m_turns.load(std::memory_order_relaxed);
    Clock::time_point turned = Clock::now();
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) {
        std::uint64_t const now = m_turns.load(std::memory_order_relaxed);
        if (now != seen) {
            seen = now;
            turned = Clock::now();
            continue;
        }
        auto const stood = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - turned);
        if (stood >= m_limit)
            fire(stood);
    }
}

void LoopWatchdog::fire(std::chrono::seconds stood)
{
    std::string test = "(between tests)";
    if (::testing::TestInfo const* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "." + info->name();
    say("\nloop watchdog: the main thread's event loop has not turned for " + std::to_string(stood.count())
        + " s in " + test + "; the stacks of every thread:\n");
    writeStacks(std::to_string(::getpid()));
    writeChildren();
    say("loop watchdog: " + test + " aborted\n");
    std::fflush(stdout);
    std::abort();
}

} // namespace korvel::linktest
