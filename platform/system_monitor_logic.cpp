#include "system_monitor_logic.h"

#include <algorithm>

namespace korvel::platform {

SystemSample SystemRates::update(std::uint64_t now_ms, SystemReading const& r)
{
    SystemSample s;
    s.cpu_percent = s.gpu_percent = s.mem_used_gib = s.mem_total_gib = s.net_down_mbps = s.net_up_mbps = -1;
    bool const have_previous = last_tick_ != 0;
    double const elapsed = have_previous && now_ms > last_tick_ ? (now_ms - last_tick_) / 1000.0 : 0.0;

    if (r.cpu_ok) {
        // Counters that went backwards (a reset) give no value for this call.
        if (have_previous && r.cpu_total >= prev_total_ && r.cpu_idle >= prev_idle_) {
            std::uint64_t const total = r.cpu_total - prev_total_;
            std::uint64_t const idle = r.cpu_idle - prev_idle_;
            if (total != 0) {
                double const busy = idle >= total ? 0.0 : static_cast<double>(total - idle);
                s.cpu_percent = std::min(100.0, busy * 100.0 / static_cast<double>(total));
            }
        }
        prev_idle_ = r.cpu_idle;
        prev_total_ = r.cpu_total;
    }

    if (r.mem_ok) {
        constexpr double gib = 1024.0 * 1024.0 * 1024.0;
        std::uint64_t const used = r.mem_total_bytes > r.mem_available_bytes ? r.mem_total_bytes - r.mem_available_bytes : 0;
        s.mem_used_gib = static_cast<double>(used) / gib;
        s.mem_total_gib = static_cast<double>(r.mem_total_bytes) / gib;
    }

    if (r.gpu_percent >= 0) // NaN and -1 stay unmeasured
        s.gpu_percent = std::min(100.0, r.gpu_percent);

    if (r.net_ok) {
        if (have_previous && elapsed > 0 && r.net_received >= prev_received_ && r.net_sent >= prev_sent_) {
            s.net_down_mbps = static_cast<double>(r.net_received - prev_received_) * 8.0 / 1000000.0 / elapsed;
            s.net_up_mbps = static_cast<double>(r.net_sent - prev_sent_) * 8.0 / 1000000.0 / elapsed;
        }
        prev_received_ = r.net_received;
        prev_sent_ = r.net_sent;
    }

    last_tick_ = now_ms;
    return s;
}

} // namespace korvel::platform
