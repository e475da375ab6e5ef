#include "platform/windows/system_monitor_windows.h"

#include <pdhmsg.h>

#include <algorithm>
#include <vector>

namespace korvel::platform {

namespace windows {

namespace {

constexpr wchar_t kGpuCounterPath[] = L"\\GPU Engine(*engtype_3D)\\Utilization Percentage";

std::uint64_t filetime_value(FILETIME const& ft)
{
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

bool read_network(std::uint64_t* received, std::uint64_t* sent)
{
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR || !table)
        return false;
    std::uint64_t rx = 0, tx = 0;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        MIB_IF_ROW2 const& row = table->Table[i];
        if (!counted_interface(row))
            continue;
        rx += row.InOctets;
        tx += row.OutOctets;
    }
    FreeMibTable(table);
    *received = rx;
    *sent = tx;
    return true;
}

} // namespace

double sum_gpu_utilization(PDH_FMT_COUNTERVALUE_ITEM_W const* items, DWORD count)
{
    double sum = 0;
    for (DWORD i = 0; i < count; ++i) {
        DWORD const status = items[i].FmtValue.CStatus;
        if (status == PDH_CSTATUS_VALID_DATA || status == PDH_CSTATUS_NEW_DATA)
            sum += items[i].FmtValue.doubleValue;
    }
    if (!(sum > 0))
        return 0;
    return std::min(100.0, sum);
}

bool counted_interface(MIB_IF_ROW2 const& row)
{
    return row.Type != IF_TYPE_SOFTWARE_LOOPBACK && row.OperStatus == IfOperStatusUp
        && row.InterfaceAndOperStatusFlags.HardwareInterface;
}

} // namespace windows

WindowsSystemMonitor::WindowsSystemMonitor()
{
    if (PdhOpenQueryW(nullptr, 0, &query_) != ERROR_SUCCESS) {
        query_ = nullptr;
        return;
    }
    // The English path works whatever the display language.
    if (PdhAddEnglishCounterW(query_, windows::kGpuCounterPath, 0, &gpu_counter_) != ERROR_SUCCESS) {
        gpu_counter_ = nullptr;
        return;
    }
    // A first collection, so the first sample already has a rate.
    PdhCollectQueryData(query_);
}

WindowsSystemMonitor::~WindowsSystemMonitor()
{
    if (query_)
        PdhCloseQuery(query_);
}

double WindowsSystemMonitor::read_gpu()
{
    if (!gpu_counter_ || PdhCollectQueryData(query_) != ERROR_SUCCESS)
        return -1;
    DWORD size = 0, count = 0;
    if (PdhGetFormattedCounterArrayW(gpu_counter_, PDH_FMT_DOUBLE, &size, &count, nullptr)
        != static_cast<PDH_STATUS>(PDH_MORE_DATA))
        return -1;
    std::vector<unsigned char> buffer(std::max<DWORD>(size, sizeof(PDH_FMT_COUNTERVALUE_ITEM_W)));
    auto* items = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W*>(buffer.data());
    if (PdhGetFormattedCounterArrayW(gpu_counter_, PDH_FMT_DOUBLE, &size, &count, items) != ERROR_SUCCESS)
        return -1;
    return windows::sum_gpu_utilization(items, count);
}

SystemSample WindowsSystemMonitor::sample()
{
    std::uint64_t const now = GetTickCount64();
    SystemReading r;

    FILETIME idle {}, kernel {}, user {};
    if (GetSystemTimes(&idle, &kernel, &user)) {
        r.cpu_ok = true;
        r.cpu_idle = windows::filetime_value(idle);
        // Kernel time includes the idle time.
        r.cpu_total = windows::filetime_value(kernel) + windows::filetime_value(user);
    }

    MEMORYSTATUSEX memory {};
    memory.dwLength = sizeof(memory);
    if (GlobalMemoryStatusEx(&memory)) {
        r.mem_ok = true;
        r.mem_total_bytes = memory.ullTotalPhys;
        r.mem_available_bytes = memory.ullAvailPhys;
    }

    r.gpu_percent = read_gpu();
    r.net_ok = windows::read_network(&r.net_received, &r.net_sent);
    return rates_.update(now, r);
}

std::unique_ptr<SystemMonitor> make_system_monitor() { return std::make_unique<WindowsSystemMonitor>(); }

} // namespace korvel::platform
