// The virtual gamepad of the Linux layer: an Xbox 360 style controller made
// through uinput. Registered as "vigem", the name callers ask for on every
// platform. Where /dev/uinput cannot be opened the backend behaves exactly as
// the Windows one without its bus driver: available() is false (with one
// message on the standard error stream) and no pad can be plugged.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvel::platform::linux_layer {

// One input event a report turns into (type, code, value as in
// linux/input.h).
struct PadEvent {
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
};

// The events that bring the virtual device to a report: every button, the
// d-pad as a hat, sticks (Y turned to the evdev direction, down positive) and
// triggers, then a synchronisation event.
std::vector<PadEvent> pad_events(GamepadState const& state);

// A force-feedback magnitude (0-65535) as a motor strength 0-255.
unsigned char rumble_strength(std::uint16_t magnitude);

// device: the uinput node (tests pass another path).
std::unique_ptr<VirtualInput> make_uinput_pad(std::string device = "/dev/uinput");

} // namespace korvel::platform::linux_layer
