// Window capture of the Linux layer, registered as "wgc": one X window's own
// picture through the Composite extension (so it is captured also when other
// windows cover it, or when it lies off the screen), a new picture whenever
// the window is redrawn (Damage), read into memory (MIT-SHM where available)
// and delivered as BGRA frames of storage kind 2.
#pragma once

#include "platform/platform.h"

#include <memory>

namespace korvel::platform::linux_layer {

std::unique_ptr<CaptureSource> make_wgc_capture();

} // namespace korvel::platform::linux_layer
