// Screen-area capture of the Linux layer, registered as "dxgidup": what the
// screen shows under a window's client area, composed from the top-level
// windows so that the windows in the capture-exclusion table are left out,
// with the mouse pointer drawn in when asked, the last picture repeated on a
// still screen, reopened after a screen change, and ended with "desktop
// duplication lost" when it keeps failing. Frames are BGRA of storage kind 2.
#pragma once

#include "platform/platform.h"

#include <memory>

namespace korvel::platform::linux_layer {

std::unique_ptr<CaptureSource> make_dxgidup_capture();

} // namespace korvel::platform::linux_layer
