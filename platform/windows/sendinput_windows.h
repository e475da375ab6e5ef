// Keyboard and mouse injection through SendInput ("sendinput").
#pragma once

#include "platform/key_codes.h"
#include "platform/platform.h"

#include <windows.h>

#include <memory>

namespace korvel::platform::windows {

std::unique_ptr<VirtualInput> make_sendinput();

// The keyboard event the injector sends for a virtual key: the key's scan
// code (from the system's virtual-key to scan-code mapping) with the
// scan-code flag, the key-up flag for a release and the extended-key flag
// where the key has it. False when the system maps the key to no scan code.
bool keyboard_event(VirtualKey const& key, bool down, INPUT* out);

} // namespace korvel::platform::windows
