#include "display_logic.h"

namespace korvel::platform {

float sdr_white_nits_from_level(bool read_ok, std::uint32_t level)
{
    if (!read_ok || level == 0)
        return kDefaultSdrWhiteNits;
    float const nits = static_cast<float>(level) * 80.0f / 1000.0f;
    return nits > 0.0f ? nits : kDefaultSdrWhiteNits;
}

std::uint32_t refresh_from_timings(std::uint64_t pixel_clock_hz, std::uint32_t h_total, std::uint32_t v_total,
                                   bool interlaced, bool double_scan)
{
    if (pixel_clock_hz == 0 || h_total == 0 || v_total == 0)
        return 0;
    double lines = static_cast<double>(v_total);
    if (double_scan)
        lines *= 2.0;
    if (interlaced)
        lines /= 2.0;
    double const hz = static_cast<double>(pixel_clock_hz) / (static_cast<double>(h_total) * lines);
    return static_cast<std::uint32_t>(hz + 0.5);
}

} // namespace korvel::platform
