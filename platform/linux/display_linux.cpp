// Display information of the Linux layer, from XRandR: the refresh rate of
// the monitor nearest to the window's centre. X has no HDR output here, so
// hdr is always false.
#include "platform/display_logic.h"
#include "platform/platform.h"

#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>

namespace korvel::platform {

DisplayInfo display_info_for_window(void* window)
{
    DisplayInfo info;
    auto const win = static_cast<Window>(reinterpret_cast<std::uintptr_t>(window));
    if (win == 0)
        return info;
    Display* dpy = linux_layer::open_x_display();
    if (!dpy)
        return info;
    linux_layer::XErrorTrap trap(dpy);
    int event_base = 0, error_base = 0;
    XWindowAttributes attrs {};
    if (XGetWindowAttributes(dpy, win, &attrs)) {
        Window child = 0;
        int wx = 0, wy = 0;
        XTranslateCoordinates(dpy, win, attrs.root, 0, 0, &wx, &wy, &child);
        bool const randr = XRRQueryExtension(dpy, &event_base, &error_base);
        info.refresh_hz = linux_layer::monitor_at(dpy, randr, wx + attrs.width / 2, wy + attrs.height / 2).refresh_hz;
    }
    trap.failed();
    linux_layer::close_x_display(dpy);
    return info;
}

} // namespace korvel::platform
