#include "platform/linux/system_monitor_linux.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace korvel::platform::linux_layer {

namespace {

std::uint64_t monotonic_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Never 0, which the rate logic reads as "no previous tick".
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000) + 1;
}

std::string read_first_line(std::string const& path)
{
    std::ifstream in(path);
    std::string line;
    if (in)
        std::getline(in, line);
    return line;
}

bool exists(std::string const& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

bool read_cpu_times(std::string const& root, std::uint64_t* idle, std::uint64_t* total)
{
    std::ifstream in(root + "/proc/stat");
    std::string line;
    while (in && std::getline(in, line)) {
        if (line.rfind("cpu ", 0) != 0)
            continue;
        std::istringstream fields(line.substr(4));
        // user nice system idle iowait irq softirq steal (guest time is already
        // inside user and nice, so it is not added again).
        std::uint64_t v[8] = {};
        int n = 0;
        while (n < 8 && (fields >> v[n]))
            ++n;
        if (n < 4)
            return false;
        std::uint64_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += v[i];
        *idle = v[3] + (n > 4 ? v[4] : 0);
        *total = sum;
        return true;
    }
    return false;
}

bool read_memory(std::string const& root, std::uint64_t* total_bytes, std::uint64_t* available_bytes)
{
    std::ifstream in(root + "/proc/meminfo");
    std::string line;
    bool have_total = false, have_available = false;
    std::uint64_t free_kb = 0, buffers_kb = 0, cached_kb = 0;
    bool have_free = false;
    while (in && std::getline(in, line)) {
        char key[64] = {};
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "%63[^:]: %llu", key, &kb) != 2)
            continue;
        if (!std::strcmp(key, "MemTotal")) {
            *total_bytes = kb * 1024ull;
            have_total = true;
        } else if (!std::strcmp(key, "MemAvailable")) {
            *available_bytes = kb * 1024ull;
            have_available = true;
        } else if (!std::strcmp(key, "MemFree")) {
            free_kb = kb;
            have_free = true;
        } else if (!std::strcmp(key, "Buffers")) {
            buffers_kb = kb;
        } else if (!std::strcmp(key, "Cached")) {
            cached_kb = kb;
        }
    }
    if (have_total && !have_available && have_free) {
        // Kernels before 3.14 have no MemAvailable.
        *available_bytes = (free_kb + buffers_kb + cached_kb) * 1024ull;
        have_available = true;
    }
    return have_total && have_available;
}

bool read_network(std::string const& root, std::uint64_t* received, std::uint64_t* sent)
{
    std::ifstream in(root + "/proc/net/dev");
    if (!in)
        return false;
    std::string line;
    std::uint64_t rx_sum = 0, tx_sum = 0;
    bool any_line = false;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue; // the two header lines
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        std::istringstream fields(line.substr(colon + 1));
        std::uint64_t v[16] = {};
        int n = 0;
        while (n < 16 && (fields >> v[n]))
            ++n;
        if (n < 9)
            continue;
        any_line = true;
        if (name == "lo" || name.empty() || name.find('/') != std::string::npos)
            continue;
        std::string const sys = root + "/sys/class/net/" + name;
        if (read_first_line(sys + "/operstate") != "up")
            continue;
        if (!exists(sys + "/device"))
            continue; // bridges, veths, tunnels: not hardware
        rx_sum += v[0];
        tx_sum += v[8];
    }
    (void)any_line;
    *received = rx_sum;
    *sent = tx_sum;
    return true;
}

LinuxSystemMonitor::LinuxSystemMonitor(std::string root, std::function<std::uint64_t()> clock)
    : root_(std::move(root))
    , clock_(clock ? std::move(clock) : std::function<std::uint64_t()>(monotonic_ms))
{
}

SystemSample LinuxSystemMonitor::sample()
{
    SystemReading r;
    r.cpu_ok = read_cpu_times(root_, &r.cpu_idle, &r.cpu_total);
    r.mem_ok = read_memory(root_, &r.mem_total_bytes, &r.mem_available_bytes);
    r.net_ok = read_network(root_, &r.net_received, &r.net_sent);
    r.gpu_percent = -1; // no portable GPU load counter
    return rates_.update(clock_(), r);
}

} // namespace korvel::platform::linux_layer

namespace korvel::platform {

std::unique_ptr<SystemMonitor> make_system_monitor()
{
    return std::make_unique<linux_layer::LinuxSystemMonitor>();
}

} // namespace korvel::platform
