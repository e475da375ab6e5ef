// The test bed itself: a program that dies without its destructors (a
// crash, an abort, a stop from outside) leaves no namespace behind, and the
// veth pair goes with it.
#include "netbed.h"

#include "wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvel::test;

namespace {

struct Death {
    char const* name;
    int signal; // the signal that ends the program
};

void PrintTo(Death const& death, std::ostream* out)
{
    *out << death.name;
}

class NetBedDeath : public ::testing::TestWithParam<Death> {};

volatile int* volatile nowhere = nullptr;

// In a child: a bed up, its two names written to `out`, then the death.
[[noreturn]] void bringUpAndDie(int out, int signal)
{
    NetBed bed;
    std::string error;
    std::string line = bed.up(&error) ? bed.peerNamespace() + " " + bed.ourLink() + "\n" : "error " + error + "\n";
    if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        _exit(3);
    close(out);
    if (signal == SIGABRT)
        std::abort();
    if (signal == SIGSEGV)
        *nowhere = 1;
    for (;;)
        pause(); // stopped from outside
}

TEST_P(NetBedDeath, LeavesNoNamespaceOrVethBehind)
{
    ASSERT_EQ(privateNetworkError(), "");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        bringUpAndDie(fds[1], GetParam().signal);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    if (GetParam().signal == SIGTERM && !line.empty())
        kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(line.rfind("error", 0), std::string::npos) << line;
    std::size_t const space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << "the child wrote no names";
    std::string const ns = line.substr(0, space), link = line.substr(space + 1);

    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Without a sanitizer's runtime (which ends a program that faults with a
    // report of its own), the program ends by its signal, as it would have.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << "status " << status;
#endif
    bool const named = access(("/run/netns/" + ns).c_str(), F_OK) == 0;
    EXPECT_FALSE(named) << ns << " was left behind";
    // The child shared our namespace, so its end of the pair is here: it
    // goes once the peer's namespace has ended.
    EXPECT_TRUE(pollUntil([&] { return !runCommand("ip link show dev " + link, nullptr); }, 5000))
        << link << " was left behind";
    if (named)
        runCommand("ip netns del " + ns, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Deaths, NetBedDeath,
                         ::testing::Values(Death{"Abort", SIGABRT}, Death{"Fault", SIGSEGV}, Death{"Stopped", SIGTERM}),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
