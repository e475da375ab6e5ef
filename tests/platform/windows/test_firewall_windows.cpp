#include "platform/firewall.h"
#include "platform/firewall_listing.h"
#include "platform/windows/firewall_windows.h"
#include "windows_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace korvel::platform;
using korvel_test::windows_path;

namespace {

std::string fixture_path(char const* name) { return std::string(KORVEL_TEST_FIXTURES) + "/netsh/" + name; }

std::string read_file(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ascii(std::wstring const& w) { return korvel_test::narrow_ascii(w); }

class FakeNetshWin : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEnvironmentVariableA("FAKE_NETSH_RULES", ascii(windows_path(fixture_path("rules_mixed.txt").c_str())).c_str());
        SetEnvironmentVariableA("FAKE_NETSH_PROFILE",
                                ascii(windows_path(fixture_path("profile_private_off.txt").c_str())).c_str());
        SetEnvironmentVariableA("FAKE_NETSH_MODE", nullptr);
        SetEnvironmentVariableA("FAKE_NETSH_EXIT", nullptr);
    }
    void TearDown() override
    {
        for (char const* name : {"FAKE_NETSH_RULES", "FAKE_NETSH_PROFILE", "FAKE_NETSH_MODE", "FAKE_NETSH_EXIT"})
            SetEnvironmentVariableA(name, nullptr);
    }
    std::wstring const fake_ = windows_path(KORVEL_FAKE_NETSH);
};

} // namespace

TEST(NetshWin, SystemNetshByFullPath)
{
    wchar_t folder[MAX_PATH];
    UINT const n = GetSystemDirectoryW(folder, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(windows::netsh_path(), std::wstring(folder, n) + L"\\netsh.exe");

    std::wstring file;
    ASSERT_TRUE(windows::elevated_file("netsh", &file));
    EXPECT_EQ(file, windows::netsh_path());
    // Any other name only as a full path; bare names would be searched for.
    EXPECT_FALSE(windows::elevated_file("NETSH", &file));
    EXPECT_FALSE(windows::elevated_file("netsh.exe", &file));
    EXPECT_FALSE(windows::elevated_file("tools\\netsh.exe", &file));
    EXPECT_FALSE(windows::elevated_file("", &file));
    EXPECT_TRUE(windows::elevated_file("C:\\Windows\\System32\\cmd.exe", &file));
    EXPECT_EQ(file, L"C:\\Windows\\System32\\cmd.exe");
    EXPECT_TRUE(windows::elevated_file("\\\\server\\share\\tool.exe", &file));
    EXPECT_EQ(run_elevated("NETSH", "advfirewall"), -1);
    EXPECT_EQ(run_elevated("no-such-program", ""), -1);
}

TEST(NetshWin, OemOutputBecomesUtf8)
{
    // "Règle Würfel" in code page 850.
    EXPECT_EQ(windows::code_page_to_utf8("R\x8agle W\x81rfel", 850), "R\xC3\xA8gle W\xC3\xBCrfel");
    EXPECT_EQ(windows::code_page_to_utf8("plain", 437), "plain");
    EXPECT_EQ(windows::code_page_to_utf8("", 850), "");
}

TEST_F(FakeNetshWin, OutputIsCollected)
{
    auto const run = windows::run_collecting(fake_, "advfirewall firewall show rule name=all dir=in verbose", 20000);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.output, read_file(fixture_path("rules_mixed.txt")));
    EXPECT_EQ(parse_netsh_rules(run.output).size(), 5u);

    auto const profile = windows::run_collecting(fake_, "advfirewall show privateprofile state", 20000);
    bool on = true;
    EXPECT_TRUE(parse_profile_state(profile.output, &on))
        << "started " << profile.started << ", timed out " << profile.timed_out << ", exited " << profile.exited
        << " with " << profile.exit_code << ", output: \"" << profile.output << "\"";
    EXPECT_FALSE(on);

    SetEnvironmentVariableA("FAKE_NETSH_MODE", "echo");
    SetEnvironmentVariableA("FAKE_NETSH_EXIT", "4");
    auto const echo = windows::run_collecting(fake_, "add rule name=\"KORVEL Deck\"", 20000);
    EXPECT_EQ(echo.output, "add\nrule\nname=KORVEL Deck\n");
    EXPECT_EQ(echo.exit_code, 4u);
}

TEST_F(FakeNetshWin, AHungNetshIsEndedAtTheLimit)
{
    SetEnvironmentVariableA("FAKE_NETSH_MODE", "hang");
    auto const run = windows::run_collecting(fake_, "advfirewall show privateprofile state", 500);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timed_out);
    EXPECT_FALSE(run.exited);
    auto const at = run.output.find("pid ");
    ASSERT_NE(at, std::string::npos) << run.output;
    DWORD const pid = static_cast<DWORD>(std::atoi(run.output.c_str() + at + 4));
    HANDLE const process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process) {
        EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
        CloseHandle(process);
    }
}

TEST_F(FakeNetshWin, AProgramThatKeepsRunningIsEndedAfterItsOutput)
{
    // Wine gives every console program a console host that inherits the
    // output pipe and keeps it open while the program runs, so the stand-in
    // without a console is the one that shows the output's end here.
    SetEnvironmentVariableA("FAKE_NETSH_MODE", "linger");
    auto const run = windows::run_collecting(windows_path(KORVEL_FAKE_NETSH_WINDOWLESS),
                                             "advfirewall show privateprofile state", 20000, 300);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out);
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(run.output, read_file(fixture_path("profile_private_off.txt")));
}

TEST(NetshWin, ProgramsThatCannotStart)
{
    EXPECT_FALSE(windows::run_collecting(L"C:\\nonexistent\\netsh.exe", "x", 1000).started);
    // The system's netsh answers (Wine's prints little) within its limit.
    auto const begin = GetTickCount64();
    firewall_private_profile_state();
    EXPECT_LT(GetTickCount64() - begin, 30000u);
}

TEST_F(FakeNetshWin, ElevatedRunReturnsTheExitCode)
{
    SetEnvironmentVariableA("FAKE_NETSH_EXIT", "7");
    std::string const path = ascii(fake_);
    int const code = run_elevated(path, "advfirewall firewall add rule name=\"KORVEL Deck\"");
    EXPECT_EQ(code, 7);
}
