// The rate arithmetic of the system monitor, shared by both platform builds.
// The OS layers read raw counters; SystemRates turns two consecutive readings
// into a SystemSample.
#pragma once

#include "platform.h"

#include <cstdint>

namespace korvel::platform {

struct SystemReading {
    bool cpu_ok = false;
    std::uint64_t cpu_idle = 0;  // idle time, summed over all processors
    std::uint64_t cpu_total = 0; // all time (idle included), same unit

    bool mem_ok = false;
    std::uint64_t mem_total_bytes = 0;
    std::uint64_t mem_available_bytes = 0;

    double gpu_percent = -1; // already summed (negative sums made 0 by the reader); -1 when not measured

    bool net_ok = false;
    std::uint64_t net_received = 0; // bytes, summed over the counted interfaces
    std::uint64_t net_sent = 0;
};

class SystemRates {
public:
    // now_ms: a monotonic millisecond tick; 0 is treated as "no previous tick".
    SystemSample update(std::uint64_t now_ms, SystemReading const& reading);

private:
    std::uint64_t last_tick_ = 0;
    std::uint64_t prev_idle_ = 0;
    std::uint64_t prev_total_ = 0;
    std::uint64_t prev_received_ = 0;
    std::uint64_t prev_sent_ = 0;
};

} // namespace korvel::platform
