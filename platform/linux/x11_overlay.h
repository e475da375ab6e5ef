// Overlay window control of the Linux window system: input regions, stacking
// (the topmost band is the window manager's "above" layer), capture exclusion,
// parking on minimise and off-screen placement.
//
// The window manager keeps managed windows partly on screen, so a window that
// must sit fully off-screen (a parked window, the hidden capture windows) is
// taken from the window manager: it is withdrawn, made override-redirect and
// mapped again beyond the right edge of the screen, where it stays mapped and
// drawn. A parked window is handed back to the window manager at its saved
// place when it is unparked or gets the input focus.
#pragma once

#include "platform/platform.h"

#include <X11/Xlib.h>

#include <vector>

namespace korvel::platform::linux_layer {

void overlay_prepare(Window window, bool exclude_from_capture);
void overlay_exclude_from_capture(Window window, bool exclude);
void overlay_input_region(Window window, std::vector<ScreenRect> const* rects);
void overlay_stack_below(Window window, Window other);
void overlay_set_layer(Window window, bool topmost, Window anchor, bool above);
// Moves and sizes the overlay to rect (screen coordinates of its client
// area) and puts it into the topmost band or directly above `game`.
void overlay_place(Window window, Window game, ScreenRect const& rect, bool topmost);
void overlay_park_on_minimize(Window window);
void overlay_unpark(Window window);
void overlay_place_offscreen(Window window, int width, int height);

// For tests and diagnostics: whether the window is registered / parked.
bool overlay_park_registered(Window window);
bool overlay_parked(Window window);

} // namespace korvel::platform::linux_layer
