#include "platform/system_monitor_logic.h"

#include <gtest/gtest.h>

using namespace korvel::platform;

namespace {

SystemReading reading(std::uint64_t idle, std::uint64_t total, std::uint64_t rx, std::uint64_t tx)
{
    SystemReading r;
    r.cpu_ok = true;
    r.cpu_idle = idle;
    r.cpu_total = total;
    r.mem_ok = true;
    r.mem_total_bytes = 16ull << 30;
    r.mem_available_bytes = 4ull << 30;
    r.net_ok = true;
    r.net_received = rx;
    r.net_sent = tx;
    return r;
}

} // namespace

TEST(SystemRates, FirstSampleHasMemoryOnly)
{
    SystemRates rates;
    auto s = rates.update(1000, reading(100, 200, 5000, 6000));
    EXPECT_EQ(s.cpu_percent, -1);
    EXPECT_EQ(s.net_down_mbps, -1);
    EXPECT_EQ(s.net_up_mbps, -1);
    EXPECT_EQ(s.gpu_percent, -1);
    EXPECT_DOUBLE_EQ(s.mem_total_gib, 16.0);
    EXPECT_DOUBLE_EQ(s.mem_used_gib, 12.0);
}

TEST(SystemRates, Sequence)
{
    struct Step {
        std::uint64_t now;
        std::uint64_t idle, total, rx, tx;
        double cpu, down, up;
    };
    Step const steps[] = {
        {1000, 100, 200, 0, 0, -1, -1, -1},
        // 1 s later: 100 of 400 ticks idle -> 75 %; 1,000,000 bytes down = 8 Mbit/s
        {2000, 200, 600, 1000000, 250000, 75, 8, 2},
        // same millisecond: no network rate; processor unchanged -> -1
        {2000, 200, 600, 1000000, 250000, -1, -1, -1},
        // a counter went backwards: -1 for both network values, then restart
        {3000, 300, 700, 10, 10, 0, -1, -1},
        {3500, 300, 800, 62510, 10, 100, 1, 0},
        // processor totals going backwards give no value
        {4500, 100, 100, 62510, 10, -1, 0, 0},
    };
    SystemRates rates;
    int i = 0;
    for (auto const& st : steps) {
        auto s = rates.update(st.now, reading(st.idle, st.total, st.rx, st.tx));
        EXPECT_DOUBLE_EQ(s.cpu_percent, st.cpu) << "step " << i;
        EXPECT_DOUBLE_EQ(s.net_down_mbps, st.down) << "step " << i;
        EXPECT_DOUBLE_EQ(s.net_up_mbps, st.up) << "step " << i;
        ++i;
    }
}

TEST(SystemRates, CpuIsCappedAndGpuPassesThrough)
{
    SystemRates rates;
    rates.update(1000, reading(100, 200, 0, 0));
    auto r = reading(50, 300, 0, 0); // idle went backwards by a rounding of the system's times
    r.gpu_percent = 250;
    auto s = rates.update(2000, r);
    EXPECT_EQ(s.cpu_percent, -1);
    EXPECT_EQ(s.gpu_percent, 100);

    SystemRates capped;
    capped.update(1000, reading(100, 200, 0, 0));
    auto s2 = capped.update(2000, reading(100, 300, 0, 0));
    EXPECT_DOUBLE_EQ(s2.cpu_percent, 100);
}

TEST(SystemRates, MissingReadingsStayUnmeasured)
{
    SystemRates rates;
    SystemReading none;
    auto s = rates.update(1000, none);
    EXPECT_EQ(s.mem_used_gib, -1);
    EXPECT_EQ(s.mem_total_gib, -1);
    EXPECT_EQ(s.cpu_percent, -1);
}
