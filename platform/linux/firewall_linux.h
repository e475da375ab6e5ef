// Firewall queries of the Linux layer. There is no netsh here: the queries
// run the program named by the test hook KORVEL_TEST_NETSH (a full path to a
// program that answers like netsh) and return its output; without the hook
// they return empty text, as a Windows system whose netsh can't be run does.
// run_elevated("netsh", ...) runs the same program (there is no elevation
// prompt here); any other program must be given by its full path.
#pragma once

#include <string>
#include <vector>

namespace korvel::platform::linux_layer {

struct ProgramRun {
    bool started = false;   // the program could be started
    bool timed_out = false; // its output did not end within the limit: it was killed
    int exit_code = -1;     // when it ended by itself; -1 otherwise
    std::string output;     // standard output and standard error, as printed
};

// Runs a program (never through a shell) with no standard input, collecting
// what it prints until it closes its output. When that takes longer than
// limit_ms the program's whole process group is killed and timed_out set.
// A program that keeps running after closing its output is given linger_ms
// more and then killed.
ProgramRun run_collecting(std::string const& program, std::vector<std::string> const& arguments, int limit_ms,
                          int linger_ms = 2000);

// The program standing in for netsh ("" when none is set).
std::string netsh_program();

} // namespace korvel::platform::linux_layer
