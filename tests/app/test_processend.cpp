// The program's last step: the process ends with the code it is given, with
// what it wrote to standard output flushed, and without running the
// exit-time teardown (the handlers and global destructors that an ordinary
// exit runs, among them Qt Multimedia's PulseAudio engine).
#include "app/processend.h"

#include "child_process.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Ending {
    char const* name;
    int code;
};

constexpr Ending kEndings[] = {
    {"success", 0},
    {"failure", 1},
    {"a test program's failed tests", 3},
    {"the highest code", 255},
};

// Runs `endProcess(code)` in a child whose standard output is a pipe (so it
// is buffered, not flushed line by line) after writing a text without a line
// end and registering an exit-time handler that writes another one. Returns
// what the child wrote and its wait status.
std::string endInChild(int code, int* status)
{
    return korveltest::runInChild(
        [code] {
            std::atexit([] {
                std::fputs(" | exit-time teardown", stdout);
                std::fflush(stdout);
            });
            std::fputs("written before the end", stdout);
            korvel::startup::endProcess(code);
        },
        status);
}

} // namespace

TEST(ProcessEnd, EndsWithTheCodeAfterFlushingAndWithoutTheExitTimeTeardown)
{
    for (Ending const& e : kEndings) {
        SCOPED_TRACE(e.name);
        int status = -1;
        std::string const out = endInChild(e.code, &status);
        EXPECT_EQ(out, "written before the end");
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), e.code);
    }
}
#endif
