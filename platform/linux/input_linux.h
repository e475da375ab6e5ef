// Keyboard and mouse injection of the Linux layer, through the XTest
// extension of the X server. Registered as "sendinput": the friends link's
// mapper asks for that name on every platform.
//
// Keys are resolved like the Windows injector does (platform/key_codes.h) to
// a Windows virtual key, which is turned into an X keysym and then, through
// the server's keyboard mapping, into the key code of the physical key (the
// counterpart of the virtual-key to scan-code mapping on Windows).
#pragma once

#include "platform/platform.h"

#include <memory>

namespace korvel::platform::linux_layer {

// The X keysym that stands for a Windows virtual key (extended: the key's
// extended form, e.g. Enter of the numeric keypad); 0 when there is none.
unsigned long keysym_for_virtual_key(int vk, bool extended);

// The Linux input-event code of the physical key of a Windows virtual key
// (0 when none). X key codes of evdev-based servers are these plus 8; used
// for keys that the server's keyboard mapping does not name (F13 to F24 on a
// usual layout).
unsigned evdev_key_for_virtual_key(int vk, bool extended);

// The "sendinput" backend: available while the X display can be opened and
// has XTest; each keyboard_mouse() opens its own display connection.
std::unique_ptr<VirtualInput> make_xtest_input();

} // namespace korvel::platform::linux_layer
