// X requests of the session tests, kept apart from the test code (Xlib's
// macros clash with GoogleTest's names).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace sessiontest {

namespace {

template <typename Fn>
bool withDisplay(Fn fn)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    fn(dpy);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

} // namespace

bool iconify(unsigned long window)
{
    return withDisplay([window](Display* dpy) { XIconifyWindow(dpy, Window(window), DefaultScreen(dpy)); });
}

bool restore(unsigned long window)
{
    return withDisplay([window](Display* dpy) { XMapRaised(dpy, Window(window)); });
}

} // namespace sessiontest
