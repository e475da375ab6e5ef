// System monitor of the Linux layer: /proc and /sys under an injectable root,
// so tests can feed it a fake tree.
#pragma once

#include "platform/platform.h"
#include "platform/system_monitor_logic.h"

#include <cstdint>
#include <functional>
#include <string>

namespace korvel::platform::linux_layer {

// Raw readers (exposed for tests). Each returns false when its file is
// missing or unreadable.
bool read_cpu_times(std::string const& root, std::uint64_t* idle, std::uint64_t* total);
bool read_memory(std::string const& root, std::uint64_t* total_bytes, std::uint64_t* available_bytes);
// Sums the byte counters of every interface that is up, is not the loopback
// and is backed by a device (virtual interfaces have no "device" link).
bool read_network(std::string const& root, std::uint64_t* received, std::uint64_t* sent);

class LinuxSystemMonitor final : public SystemMonitor {
public:
    // root: prefix for /proc and /sys ("" is the real system). clock: a
    // monotonic millisecond tick; the default is CLOCK_MONOTONIC.
    explicit LinuxSystemMonitor(std::string root = {}, std::function<std::uint64_t()> clock = {});
    SystemSample sample() override;

private:
    std::string root_;
    std::function<std::uint64_t()> clock_;
    SystemRates rates_;
};

} // namespace korvel::platform::linux_layer
