// System monitor of the Windows build: processor times, memory status, the
// graphics engines' performance counter and the network interface table.
#pragma once

#include "platform/platform.h"
#include "platform/system_monitor_logic.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <pdh.h>

#include <cstdint>

namespace korvel::platform {

namespace windows {

// The counters' load summed over the instances whose status is valid or new
// data; a negative sum gives 0, a sum above 100 gives 100.
double sum_gpu_utilization(PDH_FMT_COUNTERVALUE_ITEM_W const* items, DWORD count);

// Whether an interface's byte counts go into the network rates: not the
// software loopback, operationally up and a hardware interface.
bool counted_interface(MIB_IF_ROW2 const& row);

} // namespace windows

class WindowsSystemMonitor final : public SystemMonitor {
public:
    WindowsSystemMonitor();
    ~WindowsSystemMonitor() override;
    WindowsSystemMonitor(WindowsSystemMonitor const&) = delete;
    WindowsSystemMonitor& operator=(WindowsSystemMonitor const&) = delete;

    SystemSample sample() override;

    // False when the graphics counter could not be set up (gpu_percent then
    // stays -1 for the object's life).
    bool has_gpu_counter() const { return gpu_counter_ != nullptr; }

private:
    double read_gpu();

    PDH_HQUERY query_ = nullptr;
    PDH_HCOUNTER gpu_counter_ = nullptr;
    SystemRates rates_;
};

} // namespace korvel::platform
