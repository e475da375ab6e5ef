#include "platform/linux/capture_x11.h"

#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_shm_image.h"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace korvel::platform::linux_layer::x11cap {

std::int64_t now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Wakeup::Wakeup()
    : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

Wakeup::~Wakeup()
{
    if (fd_ >= 0)
        close(fd_);
}

void Wakeup::signal()
{
    if (fd_ < 0)
        return;
    std::uint64_t one = 1;
    ssize_t r = write(fd_, &one, sizeof one);
    (void)r;
}

void Wakeup::clear()
{
    if (fd_ < 0)
        return;
    std::uint64_t value = 0;
    ssize_t r = read(fd_, &value, sizeof value);
    (void)r;
}

namespace {

struct RedrawOf {
    int damage_event;
    Drawable drawable;
};

Bool is_redraw_of(Display*, XEvent* ev, XPointer arg)
{
    auto const* want = reinterpret_cast<RedrawOf const*>(arg);
    return ev->type == want->damage_event + XDamageNotify
        && reinterpret_cast<XDamageNotifyEvent const*>(ev)->drawable == want->drawable;
}

} // namespace

bool redraw_queued(Display* display, int damage_event, Drawable drawable)
{
    RedrawOf want {damage_event, drawable};
    XEvent ev;
    if (!XCheckIfEvent(display, &ev, is_redraw_of, reinterpret_cast<XPointer>(&want)))
        return false;
    XPutBackEvent(display, &ev);
    return true;
}

Wait wait_for_events(Display* display, int wake_fd, std::int64_t timeout_us)
{
    XFlush(display);
    if (x_connection_broken(display))
        return Wait::Broken;
    if (XEventsQueued(display, QueuedAlready) > 0)
        return Wait::Events;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int const n = wake_fd >= 0 ? 2 : 1;
    int const timeout_ms = timeout_us <= 0 ? 0 : int((timeout_us + 999) / 1000);
    int r;
    do {
        r = poll(fds, nfds_t(n), timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return Wait::Broken;
    if (n == 2 && (fds[1].revents & POLLIN))
        return Wait::Woken;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        // Reading lets Xlib meet the end of the connection itself, so that
        // it shows as broken when the server is gone.
        XEventsQueued(display, QueuedAfterReading);
        return Wait::Broken;
    }
    if (fds[0].revents & POLLIN) {
        // Reads what arrived, so that XPending sees it.
        XEventsQueued(display, QueuedAfterReading);
        return x_connection_broken(display) ? Wait::Broken : Wait::Events;
    }
    return Wait::Timeout;
}

Extensions query_extensions(Display* display)
{
    Extensions ext;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XCompositeQueryExtension(display, &event_base, &error_base)) {
        major = 0;
        minor = 4;
        XCompositeQueryVersion(display, &major, &minor);
        ext.composite = major > 0 || minor >= 2;
    }
    if (XDamageQueryExtension(display, &event_base, &error_base)) {
        major = 1;
        minor = 1;
        ext.damage = XDamageQueryVersion(display, &major, &minor) != 0;
        ext.damage_event = event_base;
    }
    if (XFixesQueryExtension(display, &event_base, &error_base)) {
        major = 5;
        minor = 0;
        XFixesQueryVersion(display, &major, &minor);
        ext.fixes = major >= 2;
        ext.fixes_event = event_base;
    }
    if (XRenderQueryExtension(display, &event_base, &error_base)) {
        major = 0;
        minor = 11;
        ext.render = XRenderQueryVersion(display, &major, &minor) != 0;
    }
    if (XRRQueryExtension(display, &event_base, &error_base)) {
        ext.randr = true;
        ext.randr_event = event_base;
    }
    if (XShapeQueryExtension(display, &event_base, &error_base)) {
        ext.shape = true;
        ext.shape_event = event_base;
    }
    return ext;
}

Window top_level_of(Display* display, Window window)
{
    if (!window)
        return 0;
    XErrorTrap trap(display);
    Window current = window;
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Status const ok = XQueryTree(display, current, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        if (!ok || trap.failed())
            return 0;
        if (current == root)
            return 0; // the root itself is no top-level
        if (parent == root)
            return current;
        current = parent;
    }
    return 0;
}

Display* open_display() { return open_x_display(); }

std::vector<CaptureTarget> window_targets()
{
    auto ws = korvel::platform::make_window_system();
    return ws ? ws->enumerate_windows() : std::vector<CaptureTarget> {};
}

Window target_window(std::string const& id)
{
    std::uint64_t const value = capture::parse_target_id(id);
    return value == 0 || value > 0x1fffffff ? Window(0) : Window(value);
}

bool end_capture_thread(std::atomic<bool>& running, Wakeup& wake, std::thread& thread)
{
    running.store(false);
    wake.signal();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            return false;
        thread.join();
    }
    return true;
}

VideoFrame memory_frame(ShmImage const& image, capture::Rect const& r, std::int64_t time_us)
{
    VideoFrame frame;
    frame.x = r.x;
    frame.y = r.y;
    frame.width = r.w;
    frame.height = r.h;
    frame.format = kFrameFormatBgra8;
    frame.sdr_white_nits = 0.0f;
    frame.time_us = time_us;
    frame.storage = kFrameStorageMemory;
    frame.data = image.data();
    frame.stride = image.stride();
    frame.data_width = image.width();
    frame.data_height = image.height();
    return frame;
}

} // namespace korvel::platform::linux_layer::x11cap
