// Runs a program's last steps in a forked child, for tests of how the process
// ends: what the child wrote to its standard output (a pipe, so buffered) and
// how it ended.
#pragma once

#if !defined(_WIN32)
#include <cstdio>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace korveltest {

// `body` runs in the child with standard output on the pipe and must end the
// process itself. Returns what the child wrote; `*status` gets its wait status.
template <typename Body>
std::string runInChild(Body body, int* status)
{
    *status = -1;
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    std::fflush(nullptr);
    pid_t const pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        body();
        std::_Exit(127); // the body was to end the process
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (;;) {
        ssize_t const n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, std::size_t(n));
    }
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, status, 0);
    return out;
}

} // namespace korveltest
#endif
