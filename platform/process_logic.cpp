#include "platform/process_logic.h"

#include "platform/window_logic.h"

#include <cstdio>

namespace korvel::platform {

std::string launch_error_text(char const* operation, unsigned long code)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s error %lu", operation ? operation : "", code);
    return buffer;
}

bool run_launch(WindowSystem::LaunchRequest const& request, LaunchSteps const& steps, unsigned* pid,
                std::string* error)
{
    if (pid)
        *pid = 0;
    auto const fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    if (request.target.empty())
        return fail(kLaunchEmptyTarget);
    unsigned long code = 0;
    if (request.program) {
        if (!steps.file_exists(request.target))
            return fail(kLaunchExeNotFound);
        unsigned started = 0;
        if (!steps.start_program(request, &started, &code))
            return fail(create_process_error(code));
        if (pid)
            *pid = started;
        return true;
    }
    if (!steps.open_target(request.target, &code))
        return fail(shell_execute_error(code));
    return true;
}

std::string launch_working_directory(std::string_view target, std::string_view requested)
{
    if (!requested.empty())
        return std::string(requested);
    auto const pos = target.find_last_of("\\/");
    if (pos == std::string_view::npos)
        return {};
    return std::string(target.substr(0, pos));
}

std::string launch_command_line(std::string_view target, std::string_view arguments)
{
    std::string line;
    line.reserve(target.size() + arguments.size() + 3);
    line += '"';
    line += target;
    line += '"';
    if (!arguments.empty()) {
        line += ' ';
        line += arguments;
    }
    return line;
}

std::vector<std::string> split_arguments(std::string_view text)
{
    std::vector<std::string> out;
    std::string current;
    bool in_argument = false; // an argument has started (even an empty quoted one)
    bool quoted = false;
    std::size_t i = 0;
    while (i < text.size()) {
        char const c = text[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (in_argument) {
                out.push_back(current);
                current.clear();
                in_argument = false;
            }
            ++i;
            continue;
        }
        in_argument = true;
        if (c == '\\') {
            std::size_t slashes = 0;
            while (i < text.size() && text[i] == '\\') {
                ++slashes;
                ++i;
            }
            if (i < text.size() && text[i] == '"') {
                current.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    current += '"';
                    ++i;
                }
                // An even count leaves the quote to the quote rule below.
            } else {
                current.append(slashes, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                current += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    if (in_argument)
        out.push_back(current);
    return out;
}

ProcessPathMatcher::ProcessPathMatcher(std::vector<std::string> const& paths)
{
    paths_.reserve(paths.size());
    names_.reserve(paths.size());
    for (auto const& path : paths) {
        paths_.push_back(ascii_lower(path));
        names_.push_back(file_name_of(paths_.back(), "\\/"));
    }
}

bool ProcessPathMatcher::wants_file_name(std::string_view exe_name) const
{
    if (exe_name.empty())
        return false;
    std::string const lower = ascii_lower(exe_name);
    for (auto const& name : names_) {
        if (name == lower)
            return true;
    }
    return false;
}

std::optional<std::size_t> ProcessPathMatcher::match(std::string_view image_path) const
{
    if (image_path.empty())
        return std::nullopt;
    std::string const lower = ascii_lower(image_path);
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        if (paths_[i] == lower)
            return i;
    }
    return std::nullopt;
}

bool same_program_run(std::int64_t wanted_start_ms, std::string_view wanted_path, std::int64_t start_ms,
                      std::string_view image_path)
{
    if (wanted_path.empty() || image_path.empty())
        return false;
    return start_ms == wanted_start_ms && ascii_lower(wanted_path) == ascii_lower(image_path);
}

} // namespace korvel::platform
