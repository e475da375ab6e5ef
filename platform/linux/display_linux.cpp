// Display information of the Linux layer, from XRandR. X has no HDR output
// here, so hdr is always false.
#include "platform/display_logic.h"
#include "platform/platform.h"

#include "platform/linux/x11_errors.h"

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
    if (XRRQueryExtension(dpy, &event_base, &error_base) && XGetWindowAttributes(dpy, win, &attrs)) {
        Window root = attrs.root, child = 0;
        int wx = 0, wy = 0;
        XTranslateCoordinates(dpy, win, root, 0, 0, &wx, &wy, &child);
        long const cx = wx + attrs.width / 2;
        long const cy = wy + attrs.height / 2;
        if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root)) {
            // The monitor nearest to the window: the CRTC holding its centre,
            // else the one with the closest centre.
            XRRCrtcInfo* best = nullptr;
            long best_distance = -1;
            for (int i = 0; i < res->ncrtc; ++i) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[i]);
                if (!crtc)
                    continue;
                if (crtc->mode == None || crtc->width == 0 || crtc->height == 0) {
                    XRRFreeCrtcInfo(crtc);
                    continue;
                }
                long dx = 0, dy = 0;
                if (cx < crtc->x)
                    dx = crtc->x - cx;
                else if (cx >= crtc->x + static_cast<long>(crtc->width))
                    dx = cx - (crtc->x + static_cast<long>(crtc->width) - 1);
                if (cy < crtc->y)
                    dy = crtc->y - cy;
                else if (cy >= crtc->y + static_cast<long>(crtc->height))
                    dy = cy - (crtc->y + static_cast<long>(crtc->height) - 1);
                long const distance = dx * dx + dy * dy;
                if (best_distance < 0 || distance < best_distance) {
                    if (best)
                        XRRFreeCrtcInfo(best);
                    best = crtc;
                    best_distance = distance;
                } else {
                    XRRFreeCrtcInfo(crtc);
                }
            }
            if (best) {
                for (int m = 0; m < res->nmode; ++m) {
                    XRRModeInfo const& mode = res->modes[m];
                    if (mode.id != best->mode)
                        continue;
                    info.refresh_hz = refresh_from_timings(mode.dotClock, mode.hTotal, mode.vTotal,
                                                           (mode.modeFlags & RR_Interlace) != 0,
                                                           (mode.modeFlags & RR_DoubleScan) != 0);
                    break;
                }
                XRRFreeCrtcInfo(best);
            }
            XRRFreeScreenResources(res);
        }
    }
    trap.failed();
    linux_layer::close_x_display(dpy);
    return info;
}

} // namespace korvel::platform
