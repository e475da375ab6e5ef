#include "platform/windows/system_monitor_windows.h"

#include <pdhmsg.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace korvel::platform;

TEST(WindowsSystemMonitor, FirstSampleHasMemoryOnlyThenRates)
{
    auto monitor = make_system_monitor();
    ASSERT_NE(monitor, nullptr);
    auto* windows_monitor = dynamic_cast<WindowsSystemMonitor*>(monitor.get());
    ASSERT_NE(windows_monitor, nullptr);

    SystemSample const first = monitor->sample();
    EXPECT_EQ(first.cpu_percent, -1);
    EXPECT_EQ(first.net_down_mbps, -1);
    EXPECT_EQ(first.net_up_mbps, -1);
    EXPECT_GT(first.mem_total_gib, 0);
    EXPECT_GE(first.mem_used_gib, 0);
    EXPECT_LE(first.mem_used_gib, first.mem_total_gib);
    if (!windows_monitor->has_gpu_counter())
        EXPECT_EQ(first.gpu_percent, -1);
    else
        EXPECT_TRUE(first.gpu_percent == -1 || (first.gpu_percent >= 0 && first.gpu_percent <= 100));

    // Wait until the clock and the processor times have moved on.
    SystemSample later;
    for (int i = 0; i < 200; ++i) {
        Sleep(20);
        later = monitor->sample();
        if (later.cpu_percent != -1 && later.net_down_mbps != -1)
            break;
    }
    EXPECT_GE(later.cpu_percent, 0);
    EXPECT_LE(later.cpu_percent, 100);
    EXPECT_GE(later.net_down_mbps, 0);
    EXPECT_GE(later.net_up_mbps, 0);
    EXPECT_GT(later.mem_total_gib, 0);
}

TEST(WindowsSystemMonitor, GpuSum)
{
    auto item = [](double value, DWORD status) {
        PDH_FMT_COUNTERVALUE_ITEM_W it {};
        it.FmtValue.CStatus = status;
        it.FmtValue.doubleValue = value;
        return it;
    };
    struct Case {
        std::vector<PDH_FMT_COUNTERVALUE_ITEM_W> items;
        double expected;
    };
    Case const cases[] = {
        {{}, 0}, // no instances
        {{item(12.5, PDH_CSTATUS_VALID_DATA), item(7.5, PDH_CSTATUS_NEW_DATA)}, 20},
        {{item(60, PDH_CSTATUS_VALID_DATA), item(70, PDH_CSTATUS_VALID_DATA)}, 100},
        {{item(-5, PDH_CSTATUS_VALID_DATA)}, 0},
        // instances with another status are not counted
        {{item(30, PDH_CSTATUS_VALID_DATA), item(50, PDH_CSTATUS_INVALID_DATA), item(50, PDH_CSTATUS_NO_INSTANCE)}, 30},
        {{item(std::numeric_limits<double>::quiet_NaN(), PDH_CSTATUS_VALID_DATA)}, 0},
    };
    for (auto const& c : cases)
        EXPECT_DOUBLE_EQ(windows::sum_gpu_utilization(c.items.data(), static_cast<DWORD>(c.items.size())), c.expected);
}

TEST(WindowsSystemMonitor, CountedInterfaces)
{
    auto row = [](IFTYPE type, IF_OPER_STATUS status, bool hardware) {
        MIB_IF_ROW2 r {};
        r.Type = type;
        r.OperStatus = status;
        r.InterfaceAndOperStatusFlags.HardwareInterface = hardware;
        return r;
    };
    EXPECT_TRUE(windows::counted_interface(row(IF_TYPE_ETHERNET_CSMACD, IfOperStatusUp, true)));
    EXPECT_TRUE(windows::counted_interface(row(IF_TYPE_IEEE80211, IfOperStatusUp, true)));
    EXPECT_FALSE(windows::counted_interface(row(IF_TYPE_SOFTWARE_LOOPBACK, IfOperStatusUp, true)));
    EXPECT_FALSE(windows::counted_interface(row(IF_TYPE_ETHERNET_CSMACD, IfOperStatusDown, true)));
    EXPECT_FALSE(windows::counted_interface(row(IF_TYPE_ETHERNET_CSMACD, IfOperStatusUp, false))); // virtual adapter
}
