#include "platform/linux/firewall_linux.h"

#include "platform/firewall.h"
#include "platform/process_logic.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace korvel::platform::linux_layer {

namespace {

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline)
{
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for the child to end within ms; true with its status when it did.
bool wait_child(pid_t pid, int ms, int* status)
{
    auto const deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pid_t const r = waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // already reaped or not ours: nothing to wait for
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void kill_group(pid_t pid)
{
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
}

bool is_absolute(std::string const& path) { return !path.empty() && path[0] == '/'; }

int run_and_wait(std::string const& program, std::string const& arguments, int limit_ms)
{
    ProgramRun run = run_collecting(program, split_arguments(arguments), limit_ms);
    if (!run.started)
        return -1;
    return run.timed_out ? 259 : run.exit_code; // 259: still running when we stopped waiting (as on Windows)
}

std::string query(char const* arguments)
{
    std::string const program = netsh_program();
    if (program.empty())
        return {};
    ProgramRun run = run_collecting(program, split_arguments(arguments), kNetshTimeLimitMs);
    if (!run.started || run.timed_out)
        return {};
    return run.output;
}

} // namespace

ProgramRun run_collecting(std::string const& program, std::vector<std::string> const& arguments, int limit_ms,
                          int linger_ms)
{
    ProgramRun run;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that a time-out also ends whatever it started.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto const& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int const rc = is_absolute(program) ? posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ) : EINVAL;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return run;
    }
    run.started = true;

    auto const deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    char buffer[8192];
    for (;;) {
        int const wait = ms_left(deadline);
        if (wait == 0) {
            run.timed_out = true;
            break;
        }
        pollfd pfd {fds[0], POLLIN, 0};
        int const n = poll(&pfd, 1, wait);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            continue; // the deadline is checked above
        ssize_t const got = read(fds[0], buffer, sizeof(buffer));
        if (got > 0) {
            run.output.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break; // end of output (or a read error)
    }
    close(fds[0]);

    int status = 0;
    if (run.timed_out) {
        kill_group(pid);
        waitpid(pid, &status, 0);
        return run;
    }
    if (!wait_child(pid, linger_ms, &status)) {
        kill_group(pid);
        waitpid(pid, &status, 0);
        return run;
    }
    if (WIFEXITED(status))
        run.exit_code = WEXITSTATUS(status);
    return run;
}

std::string netsh_program()
{
    char const* program = std::getenv("KORVEL_TEST_NETSH");
    if (!program || !is_absolute(program))
        return {};
    return program;
}

} // namespace korvel::platform::linux_layer

namespace korvel::platform {

std::string firewall_inbound_rules() { return linux_layer::query("advfirewall firewall show rule name=all dir=in verbose"); }

std::string firewall_private_profile_state() { return linux_layer::query("advfirewall show privateprofile state"); }

int run_elevated(std::string const& program, std::string const& arguments)
{
    std::string const file = program == "netsh" ? linux_layer::netsh_program() : program;
    if (file.empty() || file[0] != '/')
        return -1; // only the configured netsh or a full path, never a name looked up on the search path
    return linux_layer::run_and_wait(file, arguments, 60000);
}

} // namespace korvel::platform
