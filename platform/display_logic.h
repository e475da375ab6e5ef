// Display arithmetic shared by both platform builds.
#pragma once

#include <cstdint>

namespace korvel::platform {

// White level assumed for SDR content on an HDR display when the system's
// value cannot be read.
constexpr float kDefaultSdrWhiteNits = 200.0f;

// The system reports the SDR white level in thousandths of 80 nits. `read_ok`
// false, a value of 0 or a result that is not above 0 give the default level.
float sdr_white_nits_from_level(bool read_ok, std::uint32_t level);

// Refresh rate of a display mode from its pixel clock and total size, rounded
// to the nearest hertz; 0 when any of them is 0.
std::uint32_t refresh_from_timings(std::uint64_t pixel_clock_hz, std::uint32_t h_total, std::uint32_t v_total,
                                   bool interlaced = false, bool double_scan = false);

} // namespace korvel::platform
