// Overlay window control of the Linux window system: input regions,
// stacking, capture exclusion, parking on minimise and off-screen placement.
//
// The window manager keeps managed windows partly on screen, frames them,
// focuses them and decides their stacking itself (openbox takes "above that
// window" as "on top"). So windows that must be placed exactly are taken from
// it: they are withdrawn, made override-redirect and mapped again where they
// were. prepare_overlay does this for the overlay windows, which the window
// system then stacks directly (the topmost band being kept above every
// managed window); place_offscreen for the hidden capture windows, which stay
// mapped and drawn beyond the right edge of the screen; parking for a
// minimised window, which is handed back to the window manager at its saved
// place when it is unparked or gets the input focus.
#pragma once

#include "platform/platform.h"

#include <X11/Xlib.h>

#include <vector>

namespace korvel::platform::linux_layer {

void overlay_prepare(Window window, bool exclude_from_capture);
void overlay_exclude_from_capture(Window window, bool exclude);
void overlay_input_region(Window window, std::vector<ScreenRect> const* rects);
// Whether the window lets every click through (the toolkit's "transparent
// for input", which on X is an empty input shape). While it does, the input
// region above keeps the window's input shape empty and limits only where it
// is drawn, so a whole-window region never makes a transparent window take
// clicks again. Setting it true empties the input shape at once; setting it
// false leaves the input shape to the next input region.
void overlay_input_transparent(Window window, bool transparent);
// Whether a compositing manager runs on the default screen (the
// _NET_WM_CM_S<screen> selection has an owner); without one, transparent
// windows show black where they are transparent.
bool compositing_manager_running();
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
