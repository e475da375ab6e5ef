// The window system of the Linux layer (X11 with an EWMH window manager).
//
// Windows are X client windows: CaptureTarget::id is the client window's id in
// lower-case hexadecimal, and the overlay operations take the X window id of
// a top-level window (QWindow::winId()) cast to void*.
//
// Event delivery. The window watch, the parked windows, the hotkeys and the
// raw-input listener need X events. They arrive on one process-wide X
// connection that belongs to the thread that first used the window system's
// event features (in the application: the GUI thread, where the window system
// is made and used). Their callbacks run only inside dispatch_pending() on
// that thread. The application drives it like this, on the GUI thread, once
// at start-up:
//
//     int fd = korvel::platform::linux_layer::event_fd();
//     if (fd >= 0) {
//         auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, parent);
//         QObject::connect(notifier, &QSocketNotifier::activated, [] {
//             korvel::platform::linux_layer::dispatch_pending();
//         });
//     }
//
// With Qt's default event dispatcher (GLib) on the main thread this happens
// by itself as well: the layer adds the same descriptor to GLib's default main
// context. Calling dispatch_pending() more often than needed does no harm.
// Programs without an event loop (tests) poll event_fd() and call
// dispatch_pending() themselves.
#pragma once

#include "platform/platform.h"

#include <memory>

namespace korvel::platform::linux_layer {

std::unique_ptr<WindowSystem> make_window_system();

// A descriptor that becomes readable whenever X events wait for
// dispatch_pending(). Makes the event connection on the calling thread, which
// becomes the only thread on which callbacks run. -1 when no X display can be
// opened.
int event_fd();

// Handles every waiting X event and runs the resulting callbacks (watch state
// and closed callbacks, hotkey actions, the raw-input listener) on the calling
// thread. Does nothing on any other thread than the event connection's.
void dispatch_pending();

} // namespace korvel::platform::linux_layer
