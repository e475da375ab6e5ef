// The process-wide table of windows kept out of screen capture.
//
// The window system adds and removes windows (overlay windows asked to be
// excluded, the status bar, the REC/LIVE badge, the crop frame); the
// screen-area capture leaves every window in the table out of its pictures.
// Ids are X window ids of top-level windows as the program created them.
#pragma once

#include <cstdint>
#include <vector>

namespace korvel::platform::linux_layer {

void set_capture_excluded(std::uint32_t window, bool excluded);
bool is_capture_excluded(std::uint32_t window);
std::vector<std::uint32_t> capture_excluded_windows();
// A counter that changes whenever the table changes (cheap "did it change" check).
std::uint64_t capture_exclusion_generation();

} // namespace korvel::platform::linux_layer
