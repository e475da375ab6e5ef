// Display information of the Windows build. The decision logic runs on a
// DisplayProbe, so it can be exercised with made-up displays; the system
// probe reads the monitor, DXGI outputs and the display configuration.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvel::platform::windows {

// DXGI colour space of HDR10 output: full-range RGB, ST 2084, BT.2020.
constexpr int kHdrColorSpace = 12;

struct OutputDescription {
    void* monitor = nullptr; // the monitor handle the output shows
    int color_space = 0;
    float max_luminance = 0;
};

class DisplayProbe {
public:
    enum class Output { Missing, Undescribed, Described };

    virtual ~DisplayProbe() = default;
    // The monitor nearest to the window and its device name.
    virtual bool monitor_of(void* window, void** monitor, std::wstring* device) = 0;
    virtual bool refresh_rate(std::wstring const& device, std::uint32_t* hz) = 0;
    // Prepares the adapter enumeration; false when it is unavailable.
    virtual bool open_adapters() = 0;
    virtual bool has_adapter(unsigned adapter) = 0;
    // Missing when the adapter has no output of that index; Undescribed when
    // the output offers no newer description.
    virtual Output output(unsigned adapter, unsigned output, OutputDescription* out) = 0;
    // Reads the active display paths; false when the query fails.
    virtual bool active_paths(std::size_t* count) = 0;
    virtual bool path_source_name(std::size_t path, std::wstring* name) = 0;
    virtual bool path_sdr_white_level(std::size_t path, std::uint32_t* level) = 0;
};

DisplayInfo display_info_from(DisplayProbe& probe, void* window);

} // namespace korvel::platform::windows
