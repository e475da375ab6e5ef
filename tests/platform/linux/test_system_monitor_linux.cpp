#include "platform/linux/system_monitor_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using korvel::platform::linux_layer::LinuxSystemMonitor;

namespace {

// A fake /proc and /sys tree in a temporary folder.
class FakeRoot {
public:
    FakeRoot()
    {
        char tmpl[] = "/tmp/korvel-proc-XXXXXX";
        root_ = mkdtemp(tmpl);
        fs::create_directories(root_ / "proc/net");
    }
    ~FakeRoot() { fs::remove_all(root_); }

    std::string path() const { return root_.string(); }

    void write(std::string const& rel, std::string const& text)
    {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel) << text;
    }

    void cpu(unsigned long long user, unsigned long long system, unsigned long long idle, unsigned long long iowait)
    {
        write("proc/stat", "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " + std::to_string(idle)
                  + " " + std::to_string(iowait) + " 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8 0 0\nintr 1 2 3\n");
    }

    void memory(unsigned long long total_kb, unsigned long long available_kb)
    {
        write("proc/meminfo", "MemTotal:       " + std::to_string(total_kb) + " kB\nMemFree:         1000 kB\n"
                  "MemAvailable:   " + std::to_string(available_kb) + " kB\nBuffers:  10 kB\n");
    }

    void iface(std::string const& name, std::string const& state, bool hardware)
    {
        write("sys/class/net/" + name + "/operstate", state + "\n");
        if (hardware)
            fs::create_directories(root_ / ("sys/class/net/" + name + "/device"));
    }

    void traffic(unsigned long long eth_rx, unsigned long long eth_tx, unsigned long long lo_bytes,
                 unsigned long long veth_bytes)
    {
        auto row = [](std::string const& n, unsigned long long rx, unsigned long long tx) {
            return n + ": " + std::to_string(rx) + " 10 0 0 0 0 0 0 " + std::to_string(tx) + " 10 0 0 0 0 0 0\n";
        };
        write("proc/net/dev",
              "Inter-|   Receive                                                |  Transmit\n"
              " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
                  + row("    lo", lo_bytes, lo_bytes) + row("  eth0", eth_rx, eth_tx) + row("veth1", veth_bytes, veth_bytes)
                  + row("  wlan0", 0, 0));
    }

private:
    fs::path root_;
};

} // namespace

TEST(LinuxSystemMonitor, RatesFromAFakeProc)
{
    FakeRoot root;
    root.memory(8 * 1024 * 1024, 2 * 1024 * 1024); // 8 GiB, 2 GiB available
    root.iface("eth0", "up", true);
    root.iface("veth1", "up", false);
    root.iface("wlan0", "down", true);
    root.cpu(100, 100, 700, 100);
    root.traffic(1000, 2000, 555555, 777777);

    std::uint64_t now = 10000;
    LinuxSystemMonitor monitor(root.path(), [&] { return now; });

    auto first = monitor.sample();
    EXPECT_EQ(first.cpu_percent, -1);
    EXPECT_EQ(first.net_down_mbps, -1);
    EXPECT_EQ(first.net_up_mbps, -1);
    EXPECT_EQ(first.gpu_percent, -1);
    EXPECT_DOUBLE_EQ(first.mem_total_gib, 8.0);
    EXPECT_DOUBLE_EQ(first.mem_used_gib, 6.0);

    // 2 s later: 400 more ticks, 100 of them idle or waiting -> 75 %;
    // eth0 got 500,000 bytes in and 250,000 out (2 and 1 Mbit/s); traffic on
    // the loopback and on a virtual interface is not counted.
    now += 2000;
    root.cpu(250, 250, 780, 120);
    root.traffic(501000, 252000, 999999999, 888888888);
    auto second = monitor.sample();
    EXPECT_DOUBLE_EQ(second.cpu_percent, 75.0);
    EXPECT_DOUBLE_EQ(second.net_down_mbps, 2.0);
    EXPECT_DOUBLE_EQ(second.net_up_mbps, 1.0);

    // An interface reset makes the counters go backwards: -1 for this call.
    now += 1000;
    root.traffic(10, 10, 0, 0);
    auto third = monitor.sample();
    EXPECT_EQ(third.net_down_mbps, -1);
    EXPECT_EQ(third.net_up_mbps, -1);
    EXPECT_EQ(third.cpu_percent, -1); // processor times did not move

    now += 1000;
    root.traffic(125010, 10, 0, 0);
    auto fourth = monitor.sample();
    EXPECT_DOUBLE_EQ(fourth.net_down_mbps, 1.0);
    EXPECT_DOUBLE_EQ(fourth.net_up_mbps, 0.0);
}

TEST(LinuxSystemMonitor, MissingFilesGiveMinusOne)
{
    FakeRoot root;
    std::uint64_t now = 5;
    LinuxSystemMonitor monitor(root.path(), [&] { return now; });
    monitor.sample();
    now += 1000;
    auto s = monitor.sample();
    EXPECT_EQ(s.cpu_percent, -1);
    EXPECT_EQ(s.mem_used_gib, -1);
    EXPECT_EQ(s.mem_total_gib, -1);
    EXPECT_EQ(s.net_down_mbps, -1);
}

TEST(LinuxSystemMonitor, RealSystemGivesPlausibleValues)
{
    auto monitor = korvel::platform::make_system_monitor();
    auto first = monitor->sample();
    EXPECT_GT(first.mem_total_gib, 0.1);
    EXPECT_GE(first.mem_used_gib, 0.0);
    EXPECT_LE(first.mem_used_gib, first.mem_total_gib);
}
