// Process rules shared by both window systems: launching a program, finding
// running programs by path and the identity check before killing one.
//
// A run of a program is identified by its process id, its start time (ms since
// 1970 UTC) and its full image path, so a process id that the system has
// reused for another program is never taken for the game.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::platform {

// ---------------------------------------------------------------------------
// Launch

// Error texts of WindowSystem::launch (at most 47 characters).
constexpr char const* kLaunchEmptyTarget = "empty target";
constexpr char const* kLaunchExeNotFound = "exe not found";
// "CreateProcess error %lu" and "ShellExecuteEx error %lu" with the system's code.
std::string launch_error_text(char const* operation, unsigned long code);
inline std::string create_process_error(unsigned long code) { return launch_error_text("CreateProcess", code); }
inline std::string shell_execute_error(unsigned long code) { return launch_error_text("ShellExecuteEx", code); }

// The working directory of a program start: the requested one when not
// empty; else the part of the target before its last '\\' or '/'; else empty
// (the child keeps the current directory).
std::string launch_working_directory(std::string_view target, std::string_view requested);

// The Windows command line of a program start: the target in double quotes,
// then, when there are arguments, one space and the arguments unchanged.
std::string launch_command_line(std::string_view target, std::string_view arguments);

// The arguments text split the way a Windows program's C runtime splits its
// command line (for systems that start programs with an argument vector):
// white space (space, tab) separates arguments outside double quotes; 2n
// backslashes before a double quote give n backslashes and the quote opens or
// closes quoting; 2n+1 backslashes before a double quote give n backslashes
// and a literal quote; inside quotes "" gives a literal quote; other
// backslashes are literal; "" alone is an empty argument.
std::vector<std::string> split_arguments(std::string_view arguments);

// The system's side of WindowSystem::launch. On failure the start and the
// open leave the system's error code in *code.
struct LaunchSteps {
    std::function<bool(std::string const& path)> file_exists;
    std::function<bool(WindowSystem::LaunchRequest const& request, unsigned* pid, unsigned long* code)> start_program;
    std::function<bool(std::string const& target, unsigned long* code)> open_target;
};

// WindowSystem::launch on top of those steps: *pid is 0 unless a program was
// started; a refused request or a failed step returns false with its error
// text in *error (either may be null).
bool run_launch(WindowSystem::LaunchRequest const& request, LaunchSteps const& steps, unsigned* pid,
                std::string* error);

// ---------------------------------------------------------------------------
// find_processes

// The request list of find_processes, prepared once: every path lower-cased
// (ASCII; callers that lower-case more widely may pass lower-cased paths) with
// its file name (after the last '\\' or '/').
class ProcessPathMatcher {
public:
    explicit ProcessPathMatcher(std::vector<std::string> const& paths);

    bool empty() const { return paths_.empty(); }
    // Whether a process with this executable file name can match at all (its
    // lower-cased name equals one of the requested file names).
    bool wants_file_name(std::string_view exe_name) const;
    // The first request index whose lower-cased path equals the process's
    // lower-cased full image path; nothing for an empty image path. A bare
    // file name in the request therefore matches nothing.
    std::optional<std::size_t> match(std::string_view image_path) const;

private:
    std::vector<std::string> paths_;
    std::vector<std::string> names_;
};

// ---------------------------------------------------------------------------
// terminate_process

// Whether a pid may be acted on at all: not 0 and not this program's own.
inline bool foreign_pid(std::uint32_t pid, std::uint32_t own_pid) { return pid != 0 && pid != own_pid; }

// Whether a running process is still the run the caller named: the start
// times are equal and the paths are equal without regard to (ASCII) case;
// an empty path never matches.
bool same_program_run(std::int64_t wanted_start_ms, std::string_view wanted_path, std::int64_t start_ms,
                      std::string_view image_path);

} // namespace korvel::platform
