// The window system of the Linux layer (X11 with an EWMH window manager).
#pragma once

#include "platform/platform.h"

#include <memory>

namespace korvel::platform::linux_layer {

std::unique_ptr<WindowSystem> make_window_system();

} // namespace korvel::platform::linux_layer
