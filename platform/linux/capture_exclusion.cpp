#include "platform/linux/capture_exclusion.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace korvel::platform::linux_layer {

namespace {

std::mutex g_mutex;
std::vector<std::uint32_t>& table()
{
    static std::vector<std::uint32_t> windows;
    return windows;
}
std::atomic<std::uint64_t> g_generation {0};

} // namespace

void set_capture_excluded(std::uint32_t window, bool excluded)
{
    if (window == 0)
        return;
    std::lock_guard lock(g_mutex);
    auto& t = table();
    auto it = std::find(t.begin(), t.end(), window);
    if (excluded && it == t.end()) {
        t.push_back(window);
        ++g_generation;
    } else if (!excluded && it != t.end()) {
        t.erase(it);
        ++g_generation;
    }
}

bool is_capture_excluded(std::uint32_t window)
{
    std::lock_guard lock(g_mutex);
    auto const& t = table();
    return std::find(t.begin(), t.end(), window) != t.end();
}

std::vector<std::uint32_t> capture_excluded_windows()
{
    std::lock_guard lock(g_mutex);
    return table();
}

std::uint64_t capture_exclusion_generation() { return g_generation.load(); }

} // namespace korvel::platform::linux_layer
