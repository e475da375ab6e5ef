// The firewall queries (platform/firewall.h) on Windows: their building blocks.
#pragma once

#include <windows.h>

#include <string>

namespace korvel::platform::windows {

// The system's netsh: the system folder followed by "\netsh.exe", or
// "C:\Windows\System32\netsh.exe" when the system folder can't be read.
std::wstring netsh_path();

struct ProgramRun {
    bool started = false;   // the program could be started
    bool timed_out = false; // its output did not end within the limit: it was ended
    DWORD exit_code = 0;    // when it ended by itself
    bool exited = false;
    std::string output;     // what it printed on standard output and error, as bytes
};

// Runs a program by its full path (no search) without a window and without
// standard input, reading what it prints until it closes its output. When
// that takes longer than limit_ms the program is ended and timed_out set; a
// program still running linger_ms after its output ended is ended too. Only
// the pipe's write end is handed to the program, so concurrent runs never
// hold each other's pipes open.
ProgramRun run_collecting(std::wstring const& program, std::string const& arguments, int limit_ms,
                          int linger_ms = 2000);

// Bytes in a code page (the console's OEM code page by default) as UTF-8.
std::string code_page_to_utf8(std::string const& bytes, UINT code_page = CP_OEMCP);

// The file run_elevated starts for a program name: the system's netsh for
// exactly "netsh", the program itself when it is a full path (drive or
// network path), and nothing (false) for a bare or relative name.
bool elevated_file(std::string const& program, std::wstring* file);

} // namespace korvel::platform::windows
