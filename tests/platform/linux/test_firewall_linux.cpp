#include "platform/firewall.h"
#include "platform/firewall_listing.h"
#include "platform/linux/firewall_linux.h"
#include "tree_paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace korvel::platform;
using korvel::platform::linux_layer::run_collecting;

namespace {

std::string fixture_path(char const* name) { return korveltest::treePath(KORVEL_TEST_FIXTURES) + "/netsh/" + name; }

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class FakeNetsh : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("KORVEL_TEST_NETSH", korveltest::treePath(KORVEL_FAKE_NETSH).c_str(), 1);
        setenv("FAKE_NETSH_RULES", fixture_path("rules_mixed.txt").c_str(), 1);
        setenv("FAKE_NETSH_PROFILE", fixture_path("profile_private_on.txt").c_str(), 1);
        unsetenv("FAKE_NETSH_MODE");
        unsetenv("FAKE_NETSH_EXIT");
    }
    void TearDown() override
    {
        for (char const* name : {"KORVEL_TEST_NETSH", "FAKE_NETSH_RULES", "FAKE_NETSH_PROFILE", "FAKE_NETSH_MODE",
                                 "FAKE_NETSH_EXIT"})
            unsetenv(name);
    }
};

bool process_gone(std::string const& output)
{
    auto const at = output.find("pid ");
    if (at == std::string::npos)
        return false;
    int const pid = std::atoi(output.c_str() + at + 4);
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

TEST_F(FakeNetsh, QueriesReturnWhatNetshPrinted)
{
    std::string const rules = firewall_inbound_rules();
    EXPECT_EQ(rules, read_file(fixture_path("rules_mixed.txt")));
    EXPECT_EQ(parse_netsh_rules(rules).size(), 5u);

    bool on = false;
    EXPECT_TRUE(parse_profile_state(firewall_private_profile_state(), &on));
    EXPECT_TRUE(on);
    setenv("FAKE_NETSH_PROFILE", fixture_path("profile_private_off.txt").c_str(), 1);
    EXPECT_TRUE(parse_profile_state(firewall_private_profile_state(), &on));
    EXPECT_FALSE(on);
}

TEST_F(FakeNetsh, WithoutAProgramTheQueriesAreEmpty)
{
    unsetenv("KORVEL_TEST_NETSH");
    EXPECT_EQ(firewall_inbound_rules(), "");
    EXPECT_EQ(firewall_private_profile_state(), "");
    // Never a name looked up on the search path.
    setenv("KORVEL_TEST_NETSH", "korvel_fake_netsh", 1);
    EXPECT_EQ(firewall_inbound_rules(), "");
    setenv("KORVEL_TEST_NETSH", "/nonexistent/netsh", 1);
    EXPECT_EQ(firewall_inbound_rules(), "");
}

TEST_F(FakeNetsh, AHungNetshIsKilledAtTheLimitAndTheQueryFails)
{
    setenv("FAKE_NETSH_MODE", "hang", 1);
    auto const run = run_collecting(korveltest::treePath(KORVEL_FAKE_NETSH), {"advfirewall", "show", "privateprofile", "state"}, 300);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timed_out);
    EXPECT_EQ(run.exit_code, -1);
    EXPECT_NE(run.output.find("partial"), std::string::npos);
    EXPECT_TRUE(process_gone(run.output)) << run.output;
}

TEST_F(FakeNetsh, AProgramThatOutlivesItsOutputIsEndedAfterTheGrace)
{
    setenv("FAKE_NETSH_MODE", "linger", 1);
    auto const run = run_collecting(korveltest::treePath(KORVEL_FAKE_NETSH), {"advfirewall", "show", "privateprofile", "state"}, 20000, 200);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.output, read_file(fixture_path("profile_private_on.txt")));
    EXPECT_EQ(run.exit_code, -1);
}

TEST_F(FakeNetsh, ArgumentsArriveAsSplitAndExitCodesComeBack)
{
    setenv("FAKE_NETSH_MODE", "echo", 1);
    setenv("FAKE_NETSH_EXIT", "3", 1);
    auto const run = run_collecting(korveltest::treePath(KORVEL_FAKE_NETSH), {"name=KORVEL Deck", "$HOME;x"}, 20000);
    EXPECT_EQ(run.output, "name=KORVEL Deck\n$HOME;x\n");
    EXPECT_EQ(run.exit_code, 3);

    unsetenv("FAKE_NETSH_MODE");
    setenv("FAKE_NETSH_EXIT", "0", 1);
    EXPECT_EQ(run_elevated("netsh", "advfirewall firewall add rule name=\"KORVEL Deck\" dir=in action=allow"), 0);
    setenv("FAKE_NETSH_EXIT", "1", 1);
    EXPECT_EQ(run_elevated("netsh", "advfirewall firewall add rule"), 1);
    // Only "netsh" itself or a full path; a bare name is never searched for.
    EXPECT_EQ(run_elevated("NETSH", "x"), -1);
    EXPECT_EQ(run_elevated("netsh.exe", "x"), -1);
    EXPECT_EQ(run_elevated("korvel_fake_netsh", "x"), -1);
    EXPECT_EQ(run_elevated("/nonexistent/program", "x"), -1);
    EXPECT_EQ(run_elevated(korveltest::treePath(KORVEL_FAKE_NETSH), "x"), 1);
}

TEST(ProgramRun, ProgramsThatCannotStart)
{
    EXPECT_FALSE(run_collecting("/nonexistent/program", {}, 1000).started);
    EXPECT_FALSE(run_collecting("relative/program", {}, 1000).started);
    EXPECT_FALSE(run_collecting("", {}, 1000).started);
}
