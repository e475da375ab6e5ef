#include "platform/linux/proc_info.h"

#include "platform/game_detection.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace korvel::platform::linux_layer {

std::optional<std::string> read_text_file(std::string const& path, std::size_t max_bytes)
{
    int const fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[8192];
    for (;;) {
        ssize_t const n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() >= max_bytes)
            break;
    }
    close(fd);
    return out;
}

std::string proc_image_path(std::uint32_t pid, std::string const& proc_root)
{
    if (pid == 0)
        return {};
    std::string const link = proc_root + "/" + std::to_string(pid) + "/exe";
    std::string path(PATH_MAX, '\0');
    ssize_t const n = readlink(link.c_str(), path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size())
        return {};
    path.resize(static_cast<std::size_t>(n));
    return std::string(without_deleted_mark(path));
}

std::optional<ProcStat> proc_stat(std::uint32_t pid, std::string const& proc_root)
{
    if (pid == 0)
        return std::nullopt;
    auto const text = read_text_file(proc_root + "/" + std::to_string(pid) + "/stat", 4096);
    if (!text)
        return std::nullopt;
    ProcStat st;
    if (!parse_proc_stat(*text, &st))
        return std::nullopt;
    return st;
}

namespace {

std::int64_t boot_seconds()
{
    static std::once_flag once;
    static std::int64_t value = -1;
    std::call_once(once, [] {
        auto const text = read_text_file("/proc/stat");
        std::int64_t seconds = 0;
        if (text && parse_boot_time(*text, &seconds))
            value = seconds;
    });
    return value;
}

} // namespace

std::int64_t proc_start_ms(std::uint32_t pid)
{
    auto const st = proc_stat(pid);
    std::int64_t const boot = boot_seconds();
    if (!st || boot < 0)
        return 0;
    return korvel::platform::proc_start_ms(boot, st->start_ticks, sysconf(_SC_CLK_TCK));
}

std::vector<std::string> proc_module_names(std::uint32_t pid)
{
    if (pid == 0)
        return {};
    auto const maps = read_text_file("/proc/" + std::to_string(pid) + "/maps", 1 << 24);
    if (!maps)
        return {};
    return module_names_from_proc_maps(*maps);
}

std::string proc_image_name(std::uint32_t pid, std::string const& proc_root)
{
    return file_name_of(proc_image_path(pid, proc_root), "/");
}

std::string proc_exe_name(std::uint32_t pid)
{
    std::string const name = proc_image_name(pid);
    if (!name.empty())
        return name;
    auto const st = proc_stat(pid);
    return st ? st->comm : std::string();
}

std::vector<std::uint32_t> list_pids(std::string const& proc_root)
{
    std::vector<std::uint32_t> pids;
    DIR* dir = opendir(proc_root.c_str());
    if (!dir)
        return pids;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        unsigned long const v = std::strtoul(entry->d_name, &end, 10);
        if (end && *end == '\0' && entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && v <= UINT32_MAX)
            pids.push_back(static_cast<std::uint32_t>(v));
    }
    closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::vector<ProcessEntry> read_process_table(std::string const& proc_root)
{
    std::vector<ProcessEntry> out;
    for (std::uint32_t pid : list_pids(proc_root)) {
        auto const st = proc_stat(pid, proc_root);
        if (!st)
            continue; // gone meanwhile, or unreadable
        ProcessEntry e;
        e.pid = pid;
        e.parent = st->ppid;
        e.start = st->start_ticks;
        out.push_back(e);
    }
    return out;
}

} // namespace korvel::platform::linux_layer
