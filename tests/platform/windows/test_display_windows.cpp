#include "platform/windows/display_windows.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

using namespace korvel::platform;
using namespace korvel::platform::windows;

namespace {

void* const kMonitor = reinterpret_cast<void*>(std::uintptr_t {0x1001});
void* const kOtherMonitor = reinterpret_cast<void*>(std::uintptr_t {0x1002});

struct FakePath {
    std::optional<std::wstring> source; // nullopt: the name read fails
    std::optional<std::uint32_t> white; // nullopt: the level read fails
};

// A made-up machine: adapters with outputs, and the display paths.
struct FakeProbe final : DisplayProbe {
    bool monitor_ok = true;
    std::optional<std::uint32_t> hz = 60;
    bool factory_ok = true;
    // Per adapter, per output: nullopt = an output without the newer description.
    std::vector<std::vector<std::optional<OutputDescription>>> adapters;
    std::optional<std::vector<FakePath>> paths; // nullopt: the query fails
    int white_reads = 0;
    std::vector<std::pair<unsigned, unsigned>> described;

    bool monitor_of(void*, void** monitor, std::wstring* device) override
    {
        if (!monitor_ok)
            return false;
        *monitor = kMonitor;
        *device = L"\\\\.\\DISPLAY2";
        return true;
    }
    bool refresh_rate(std::wstring const& device, std::uint32_t* out) override
    {
        EXPECT_EQ(device, L"\\\\.\\DISPLAY2");
        if (!hz)
            return false;
        *out = *hz;
        return true;
    }
    bool open_adapters() override { return factory_ok; }
    bool has_adapter(unsigned a) override { return a < adapters.size(); }
    Output output(unsigned a, unsigned o, OutputDescription* out) override
    {
        if (o >= adapters[a].size())
            return Output::Missing;
        if (!adapters[a][o])
            return Output::Undescribed;
        described.emplace_back(a, o);
        *out = *adapters[a][o];
        return Output::Described;
    }
    bool active_paths(std::size_t* count) override
    {
        if (!paths)
            return false;
        *count = paths->size();
        return true;
    }
    bool path_source_name(std::size_t p, std::wstring* name) override
    {
        if (!(*paths)[p].source)
            return false;
        *name = *(*paths)[p].source;
        return true;
    }
    bool path_sdr_white_level(std::size_t p, std::uint32_t* level) override
    {
        ++white_reads;
        if (!(*paths)[p].white)
            return false;
        *level = *(*paths)[p].white;
        return true;
    }
};

OutputDescription hdr_output(void* monitor, float peak = 1000)
{
    return {monitor, kHdrColorSpace, peak};
}

OutputDescription sdr_output(void* monitor, float peak = 270)
{
    return {monitor, 0, peak}; // full-range sRGB
}

} // namespace

TEST(WindowsDisplay, StandardRangeDisplay)
{
    FakeProbe probe;
    probe.adapters = {{sdr_output(kOtherMonitor), sdr_output(kMonitor, 300)}};
    probe.paths = std::vector<FakePath> {{L"\\\\.\\DISPLAY2", 1000}};
    auto info = display_info_from(probe, nullptr);
    EXPECT_FALSE(info.hdr);
    EXPECT_EQ(info.sdr_white_nits, 0.0f);
    EXPECT_EQ(info.peak_nits, 300.0f);
    EXPECT_EQ(info.refresh_hz, 60u);
    EXPECT_EQ(probe.white_reads, 0);
}

TEST(WindowsDisplay, WhiteLevelOfHdrDisplays)
{
    struct Case {
        char const* what;
        std::optional<std::vector<FakePath>> paths;
        float white;
    };
    std::wstring const mine = L"\\\\.\\DISPLAY2";
    Case const cases[] = {
        {"level 1000", std::vector<FakePath> {{mine, 1000}}, 80},
        {"level 2500", std::vector<FakePath> {{mine, 2500}}, 200},
        {"level 3000", std::vector<FakePath> {{mine, 3000}}, 240},
        {"level 0", std::vector<FakePath> {{mine, 0}}, 200},
        {"level unreadable", std::vector<FakePath> {{mine, std::nullopt}}, 200},
        {"query fails", std::nullopt, 200},
        {"no path of this display", std::vector<FakePath> {{L"\\\\.\\DISPLAY1", 1000}}, 200},
        {"first matching path counts",
         std::vector<FakePath> {{std::nullopt, 4000}, {L"\\\\.\\DISPLAY1", 5000}, {mine, 1500}, {mine, 9000}}, 120},
    };
    for (auto const& c : cases) {
        FakeProbe probe;
        probe.adapters = {{hdr_output(kMonitor, 600)}};
        probe.paths = c.paths;
        auto info = display_info_from(probe, nullptr);
        EXPECT_TRUE(info.hdr) << c.what;
        EXPECT_FLOAT_EQ(info.sdr_white_nits, c.white) << c.what;
        EXPECT_EQ(info.peak_nits, 600.0f) << c.what;
    }
}

TEST(WindowsDisplay, OutputSearch)
{
    // The first described output of an adapter that shows the monitor ends
    // that adapter's search; an SDR match lets the next adapter be asked.
    FakeProbe probe;
    probe.adapters = {
        {std::nullopt, sdr_output(kMonitor, 250), hdr_output(kMonitor, 999)},
        {hdr_output(kOtherMonitor, 111), hdr_output(kMonitor, 800)},
        {hdr_output(kMonitor, 1200)},
    };
    probe.paths = std::vector<FakePath> {{L"\\\\.\\DISPLAY2", 1000}};
    auto info = display_info_from(probe, nullptr);
    EXPECT_TRUE(info.hdr);
    EXPECT_EQ(info.peak_nits, 800.0f);
    EXPECT_FLOAT_EQ(info.sdr_white_nits, 80.0f);
    std::vector<std::pair<unsigned, unsigned>> const expected {{0, 1}, {1, 0}, {1, 1}};
    EXPECT_EQ(probe.described, expected);
}

TEST(WindowsDisplay, PartialFailures)
{
    {
        FakeProbe probe; // monitor unknown: everything zero
        probe.monitor_ok = false;
        probe.adapters = {{hdr_output(kMonitor)}};
        auto info = display_info_from(probe, nullptr);
        EXPECT_FALSE(info.hdr);
        EXPECT_EQ(info.refresh_hz, 0u);
        EXPECT_EQ(info.peak_nits, 0.0f);
    }
    {
        FakeProbe probe; // no adapter output reports the monitor
        probe.adapters = {{hdr_output(kOtherMonitor)}, {}};
        auto info = display_info_from(probe, nullptr);
        EXPECT_FALSE(info.hdr);
        EXPECT_EQ(info.sdr_white_nits, 0.0f);
        EXPECT_EQ(info.peak_nits, 0.0f);
        EXPECT_EQ(info.refresh_hz, 60u);
    }
    {
        FakeProbe probe; // no DXGI factory, no display mode
        probe.factory_ok = false;
        probe.hz = std::nullopt;
        probe.adapters = {{hdr_output(kMonitor)}};
        auto info = display_info_from(probe, nullptr);
        EXPECT_FALSE(info.hdr);
        EXPECT_EQ(info.refresh_hz, 0u);
    }
}

TEST(WindowsDisplay, RealWindow)
{
    HWND window = CreateWindowExW(0, L"STATIC", L"display test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 320, 200,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    auto info = display_info_for_window(window);
    // No HDR on this machine's screens. The test display is Xvfb, whose mode
    // has no timings, so Wine knows no rate for it: 0, not a made-up value.
    EXPECT_FALSE(info.hdr);
    EXPECT_EQ(info.sdr_white_nits, 0.0f);
    EXPECT_EQ(info.refresh_hz, 0u);
    EXPECT_GE(info.peak_nits, 0.0f);
    DestroyWindow(window);

    auto none = display_info_for_window(nullptr);
    EXPECT_FALSE(none.hdr);
    EXPECT_EQ(none.refresh_hz, 0u);
    EXPECT_EQ(none.peak_nits, 0.0f);
}
