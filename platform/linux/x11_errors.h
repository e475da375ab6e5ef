// Xlib reports protocol errors through one process-wide handler whose default
// ends the process. The Linux layer talks to windows that may vanish at any
// moment, so it installs a handler that records errors per thread instead.
// Code that wants to know whether its requests failed wraps them in an
// XErrorTrap and calls XSync before asking.
//
// A lost server (an I/O error) ends the process by default as well, from
// whichever thread noticed it. Every connection of the layer is opened with
// open_x_display, which keeps it alive instead: the connection is marked
// broken, every later request on it fails, and its owner ends what runs on it
// with its own error. Xlib keeps such a connection locked for the thread that
// met the loss: only that thread may make Xlib calls on it afterwards (any
// other would wait for ever), so code that shares a connection between
// threads checks x_connection_broken before its calls and tears down on the
// thread that found the loss.
#pragma once

#include <X11/Xlib.h>

namespace korvel::platform::linux_layer {

// Installs the recording handler once per process; safe from any thread.
void ensure_x_error_handler();

// Opens a connection of the layer to the display `name` (null: $DISPLAY) with
// the layer's handlers in place; null when no server answers.
Display* open_x_display(char const* name = nullptr);
// Closes a connection made by open_x_display (null: nothing). On a broken
// connection from a thread other than the one that met the loss, it only
// frees the socket.
void close_x_display(Display* display);
// Whether the server of a connection made by open_x_display was lost.
bool x_connection_broken(Display* display);

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(XErrorTrap const&) = delete;
    XErrorTrap& operator=(XErrorTrap const&) = delete;

    // Syncs with the server and tells whether an error arrived since the trap
    // was made (or since the last call).
    bool failed();
    // The error code of the last error, 0 when none.
    int last_error() const;

private:
    Display* display_;
    int saved_;
};

} // namespace korvel::platform::linux_layer
