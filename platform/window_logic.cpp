#include "platform/window_logic.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace korvel::platform {

bool is_shell_window_class(std::string_view class_name)
{
    static constexpr std::string_view kShellClasses[] = {"Progman", "WorkerW", "Shell_TrayWnd",
                                                         "Shell_SecondaryTrayWnd"};
    return std::find(std::begin(kShellClasses), std::end(kShellClasses), class_name) != std::end(kShellClasses);
}

bool cloak_fits(bool other_desktops, bool cloak_read, std::uint32_t cloak)
{
    if (!other_desktops)
        return !(cloak_read && cloak != 0);
    return cloak_read && (cloak & kCloakedByShell) != 0 && (cloak & kCloakedByApp) == 0;
}

ListStep list_step(WindowFacts const& facts, bool other_desktops)
{
    if (!facts.visible)
        return ListStep::Invisible;
    if (facts.has_owner)
        return ListStep::Owned;
    if (facts.tool_window)
        return ListStep::ToolWindow;
    if (facts.title_length == 0)
        return ListStep::NoTitle;
    if (!cloak_fits(other_desktops, facts.cloak_read, facts.cloak))
        return ListStep::Cloaked;
    if (facts.shell_window || is_shell_window_class(facts.class_name))
        return ListStep::ShellClass;
    if (facts.own_process)
        return ListStep::OwnProcess;
    return ListStep::Listed;
}

// ---------------------------------------------------------------------------

std::string format_window_id(std::uint64_t handle)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(handle));
    return buffer;
}

std::optional<std::uint64_t> parse_window_id(std::string_view id)
{
    if (id.empty())
        return std::nullopt;
    std::string const text(id); // zero-terminated copy; an embedded zero stops the parse early
    char* end = nullptr;
    errno = 0;
    unsigned long long const value = std::strtoull(text.c_str(), &end, 16);
    if (errno == ERANGE || end == text.c_str() || end != text.c_str() + text.size() || value == 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// ---------------------------------------------------------------------------

std::int64_t filetime_to_unix_ms(std::uint64_t filetime)
{
    return static_cast<std::int64_t>(filetime / 10000) - kFiletimeEpochOffsetMs;
}

namespace {

bool parse_u64(std::string_view field, std::uint64_t* out)
{
    if (field.empty())
        return false;
    std::uint64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            return false;
        auto const digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

} // namespace

bool parse_proc_stat(std::string_view text, ProcStat* out)
{
    if (!out)
        return false;
    auto const open = text.find('(');
    auto const close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    std::uint64_t pid = 0;
    std::string_view pid_text = text.substr(0, open);
    while (!pid_text.empty() && pid_text.back() == ' ')
        pid_text.remove_suffix(1);
    if (!parse_u64(pid_text, &pid) || pid > UINT32_MAX)
        return false;

    // Fields after the name, counting from 3 (state) as the proc(5) page does.
    std::vector<std::string_view> fields;
    std::string_view rest = text.substr(close + 1);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\n'))
            ++pos;
        std::size_t const start = pos;
        while (pos < rest.size() && rest[pos] != ' ' && rest[pos] != '\n')
            ++pos;
        if (pos > start)
            fields.push_back(rest.substr(start, pos - start));
    }
    // fields[0] is field 3 (state), fields[1] field 4 (ppid), fields[19] field 22 (starttime).
    if (fields.size() < 20 || fields[0].size() != 1)
        return false;
    std::uint64_t ppid = 0;
    std::uint64_t start = 0;
    if (!parse_u64(fields[1], &ppid) || ppid > UINT32_MAX || !parse_u64(fields[19], &start))
        return false;
    out->pid = static_cast<std::uint32_t>(pid);
    out->comm = std::string(text.substr(open + 1, close - open - 1));
    out->state = fields[0][0];
    out->ppid = static_cast<std::uint32_t>(ppid);
    out->start_ticks = start;
    return true;
}

std::string_view without_deleted_mark(std::string_view path)
{
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted)
        path.remove_suffix(kDeleted.size());
    return path;
}

bool parse_boot_time(std::string_view proc_stat, std::int64_t* boot_seconds)
{
    std::size_t pos = 0;
    while (pos < proc_stat.size()) {
        auto end = proc_stat.find('\n', pos);
        if (end == std::string_view::npos)
            end = proc_stat.size();
        std::string_view const line = proc_stat.substr(pos, end - pos);
        if (line.size() > 6 && line.substr(0, 6) == "btime ") {
            std::string_view value = line.substr(6);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
                value.remove_suffix(1);
            std::uint64_t v = 0;
            if (!parse_u64(value, &v) || v > static_cast<std::uint64_t>(INT64_MAX / 1000))
                return false;
            if (boot_seconds)
                *boot_seconds = static_cast<std::int64_t>(v);
            return true;
        }
        pos = end + 1;
    }
    return false;
}

std::int64_t proc_start_ms(std::int64_t boot_seconds, std::uint64_t start_ticks, long ticks_per_second)
{
    if (ticks_per_second <= 0)
        return 0;
    // Whole seconds and the remainder apart, so large tick counts cannot overflow.
    auto const hz = static_cast<std::uint64_t>(ticks_per_second);
    auto const seconds = start_ticks / hz;
    auto const rest_ms = (start_ticks % hz) * 1000 / hz;
    constexpr std::int64_t kMaxSeconds = INT64_MAX / 1000 - 1;
    if (boot_seconds < 0 || boot_seconds > kMaxSeconds
        || seconds > static_cast<std::uint64_t>(kMaxSeconds - boot_seconds))
        return 0; // not a real start time
    return boot_seconds * 1000 + static_cast<std::int64_t>(seconds * 1000 + rest_ms);
}

// ---------------------------------------------------------------------------

WatchAction watch_action(bool closed, WatchEvent event, bool concerns_watched, bool window_exists,
                         bool has_state_callback)
{
    if (closed)
        return WatchAction::Ignore;
    if (event != WatchEvent::Foreground) {
        if (!concerns_watched)
            return WatchAction::Ignore;
        if (event == WatchEvent::Destroy)
            return WatchAction::Close;
    }
    if (!window_exists)
        return WatchAction::Close;
    return has_state_callback ? WatchAction::Report : WatchAction::Ignore;
}

std::uint64_t root_owner(std::uint64_t window, std::function<std::uint64_t(std::uint64_t)> const& next, int limit)
{
    std::uint64_t current = window;
    for (int i = 0; current != 0 && i < limit; ++i) {
        std::uint64_t const up = next ? next(current) : 0;
        if (up == 0 || up == current)
            break;
        current = up;
    }
    return current;
}

bool state_foreground(bool cloaked, std::uint64_t last_foreground, std::uint64_t root_owner_of_last,
                      std::uint64_t watched)
{
    if (cloaked || last_foreground == 0 || watched == 0)
        return false;
    return root_owner_of_last == watched;
}

// ---------------------------------------------------------------------------

int offscreen_x(int virtual_left, int virtual_width) { return virtual_left + virtual_width + kOffscreenMargin; }

RegionBox region_box(ScreenRect const& rect)
{
    RegionBox box;
    std::int64_t const x1 = rect.x;
    std::int64_t const y1 = rect.y;
    std::int64_t const x2 = x1 + rect.w;
    std::int64_t const y2 = y1 + rect.h;
    box.left = std::min(x1, x2);
    box.right = std::max(x1, x2);
    box.top = std::min(y1, y2);
    box.bottom = std::max(y1, y2);
    box.empty = box.left == box.right || box.top == box.bottom;
    return box;
}

void centre_in_work_area(ScreenRect const& work, int outer_w, int outer_h, int* x, int* y)
{
    auto const half = [](std::int64_t free_space) -> std::int64_t {
        return free_space > 0 ? free_space / 2 : 0;
    };
    if (x)
        *x = static_cast<int>(work.x + half(static_cast<std::int64_t>(work.w) - outer_w));
    if (y)
        *y = static_cast<int>(work.y + half(static_cast<std::int64_t>(work.h) - outer_h));
}

ScreenRect maximize_seed_rect(int x, int y, int width, int height)
{
    ScreenRect r;
    r.x = x + width / 2 - 320;
    r.y = y + height / 2 - 180;
    r.w = 640;
    r.h = 360;
    return r;
}

bool rects_intersect(ScreenRect const& a, ScreenRect const& b)
{
    if (a.w <= 0 || a.h <= 0 || b.w <= 0 || b.h <= 0)
        return false;
    std::int64_t const left = std::max<std::int64_t>(a.x, b.x);
    std::int64_t const right = std::min<std::int64_t>(std::int64_t(a.x) + a.w, std::int64_t(b.x) + b.w);
    std::int64_t const top = std::max<std::int64_t>(a.y, b.y);
    std::int64_t const bottom = std::min<std::int64_t>(std::int64_t(a.y) + a.h, std::int64_t(b.y) + b.h);
    return left < right && top < bottom;
}

} // namespace korvel::platform
