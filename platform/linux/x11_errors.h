// Xlib reports protocol errors through one process-wide handler whose default
// ends the process. The Linux layer talks to windows that may vanish at any
// moment, so it installs (once) a handler that records errors per thread
// instead. Code that wants to know whether its requests failed wraps them in
// an XErrorTrap and calls XSync before asking.
#pragma once

#include <X11/Xlib.h>

namespace korvel::platform::linux_layer {

// Installs the recording handler once per process; safe from any thread.
void ensure_x_error_handler();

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
