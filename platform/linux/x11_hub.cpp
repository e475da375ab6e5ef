#include "platform/linux/x11_hub.h"

#include "platform/linux/x11_errors.h"

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/sync.h>

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace korvel::platform::linux_layer {

bool intern_atoms(Display* display, XAtoms* atoms)
{
    char const* names[] = {
        "_NET_CLIENT_LIST",
        "_NET_CLIENT_LIST_STACKING",
        "_NET_ACTIVE_WINDOW",
        "_NET_CURRENT_DESKTOP",
        "_NET_NUMBER_OF_DESKTOPS",
        "_NET_WM_DESKTOP",
        "_NET_WM_PID",
        "_NET_WM_NAME",
        "UTF8_STRING",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_UTILITY",
        "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_TYPE_DESKTOP",
        "_NET_WM_STATE",
        "_NET_WM_STATE_ABOVE",
        "_NET_WM_STATE_HIDDEN",
        "_NET_WM_STATE_SKIP_TASKBAR",
        "_NET_WM_STATE_SKIP_PAGER",
        "_NET_WM_STATE_MAXIMIZED_VERT",
        "_NET_WM_STATE_MAXIMIZED_HORZ",
        "_NET_WORKAREA",
        "_NET_FRAME_EXTENTS",
        "_NET_RESTACK_WINDOW",
        "_NET_MOVERESIZE_WINDOW",
        "_NET_SUPPORTING_WM_CHECK",
        "_NET_CLOSE_WINDOW",
        "WM_STATE",
        "WM_CHANGE_STATE",
        "WM_PROTOCOLS",
        "WM_DELETE_WINDOW",
        "XTEST Device",
    };
    constexpr int kCount = sizeof names / sizeof names[0];
    static_assert(kCount * sizeof(Atom) == sizeof(XAtoms));
    Atom values[kCount] = {};
    if (!XInternAtoms(display, const_cast<char**>(names), kCount, False, values))
        return false;
    Atom* out = reinterpret_cast<Atom*>(atoms);
    for (int i = 0; i < kCount; ++i)
        out[i] = values[i];
    return true;
}

namespace {

std::mutex g_hub_mutex;
XHub* g_hub = nullptr;

bool is_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

void drain(int fd)
{
    std::uint64_t value = 0;
    while (read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
    }
}

void signal_fd(int fd)
{
    std::uint64_t const one = 1;
    ssize_t r;
    do {
        r = write(fd, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
}

gboolean glib_dispatch(gint, GIOCondition, gpointer)
{
    if (XHub* hub = XHub::existing(); hub && hub->on_home_thread())
        hub->dispatch_pending();
    return G_SOURCE_CONTINUE;
}

} // namespace

XHub* XHub::existing()
{
    std::lock_guard lock(g_hub_mutex);
    return g_hub;
}

XHub* XHub::instance()
{
    std::lock_guard lock(g_hub_mutex);
    if (g_hub)
        return g_hub;
    auto* hub = new XHub();
    if (!hub->open()) {
        delete hub;
        return nullptr;
    }
    // The hub lives until the process ends, like the window system's other
    // process-wide state.
    g_hub = hub;
    return g_hub;
}

bool XHub::open()
{
    display_ = open_x_display();
    if (!display_)
        return false;
    root_ = DefaultRootWindow(display_);
    home_ = std::this_thread::get_id();
    if (!intern_atoms(display_, &atoms_)) {
        close_x_display(display_);
        display_ = nullptr;
        return false;
    }

    int event_base = 0, error_base = 0;
    has_shape_ = XShapeQueryExtension(display_, &event_base, &error_base);
    int fixes_major = 5, fixes_minor = 0;
    if (XFixesQueryExtension(display_, &event_base, &error_base)
        && XFixesQueryVersion(display_, &fixes_major, &fixes_minor))
        has_barriers_ = fixes_major >= 5;
    int opcode = 0;
    if (XQueryExtension(display_, "XInputExtension", &opcode, &event_base, &error_base)) {
        int major = 2, minor = 2;
        if (XIQueryVersion(display_, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 0)))
            xi_opcode_ = opcode;
    }
    int sync_major = 0, sync_minor = 0;
    if (XSyncQueryExtension(display_, &event_base, &error_base))
        has_sync_ = XSyncInitialize(display_, &sync_major, &sync_minor);

    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stop_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    resume_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0 || stop_fd_ < 0 || resume_fd_ < 0)
        return false;
    waker_ = std::thread([this] { waker_loop(); });
    if (is_main_thread())
        attach_glib_source();
    XFlush(display_);
    return true;
}

XHub::~XHub()
{
    if (waker_.joinable()) {
        signal_fd(stop_fd_);
        waker_.join();
    }
    for (int fd : {wake_fd_, stop_fd_, resume_fd_})
        if (fd >= 0)
            close(fd);
    close_x_display(display_);
}

void XHub::attach_glib_source()
{
    // The default main context is the one Qt's GLib dispatcher runs on the
    // main thread.
    g_unix_fd_add(wake_fd_, G_IO_IN, glib_dispatch, nullptr);
}

void XHub::waker_loop()
{
    int const xfd = ConnectionNumber(display_);
    for (;;) {
        pollfd fds[2] = {{xfd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!fds[0].revents)
            continue;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // The server is gone: one last wake lets the home thread find the
            // connection broken; there is nothing more to watch.
            wake();
            return;
        }
        // Events wait on the socket: wake the home thread and let it read
        // them before looking at the socket again.
        wake();
        pollfd wait[2] = {{resume_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        while (poll(wait, 2, -1) < 0 && errno == EINTR) {
        }
        if (wait[1].revents)
            return;
        drain(resume_fd_);
    }
}

void XHub::wake() { signal_fd(wake_fd_); }

void XHub::after_requests()
{
    if (display_ && XQLength(display_) > 0)
        wake();
}

void XHub::dispatch_pending()
{
    if (!display_ || !on_home_thread())
        return;
    if (dispatching_) {
        // A callback asked again; the running dispatch picks up what came.
        return;
    }
    if (x_connection_broken(display_)) {
        drain(wake_fd_); // nothing will come any more
        report_lost();
        return;
    }
    dispatching_ = true;
    drain(wake_fd_);
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        bool const cookie = event.type == GenericEvent && XGetEventData(display_, &event.xcookie);
        std::vector<int> ids;
        ids.reserve(handlers_.size());
        for (auto const& entry : handlers_)
            ids.push_back(entry.first);
        for (int id : ids) {
            auto it = handlers_.find(id);
            if (it == handlers_.end())
                continue;
            Handler const handler = it->second; // a handler may remove itself while it runs
            handler(event);
        }
        if (cookie)
            XFreeEventData(display_, &event.xcookie);
    }
    dispatching_ = false;
    if (x_connection_broken(display_)) {
        report_lost();
        return; // the waker has ended
    }
    signal_fd(resume_fd_);
}

void XHub::report_lost()
{
    if (lost_reported_)
        return;
    lost_reported_ = true;
    dispatching_ = true;
    std::vector<int> ids;
    for (auto const& entry : lost_handlers_)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto it = lost_handlers_.find(id);
        if (it == lost_handlers_.end())
            continue;
        auto const handler = it->second; // a handler may remove itself while it runs
        handler();
    }
    dispatching_ = false;
}

int XHub::add_handler(Handler handler)
{
    int const id = next_handler_++;
    handlers_.emplace(id, std::move(handler));
    return id;
}

void XHub::remove_handler(int id) { handlers_.erase(id); }

int XHub::add_lost_handler(std::function<void()> handler)
{
    int const id = next_handler_++;
    lost_handlers_.emplace(id, std::move(handler));
    return id;
}

void XHub::remove_lost_handler(int id) { lost_handlers_.erase(id); }

namespace {

long union_mask(std::map<long, int> const& bits)
{
    long mask = 0;
    for (auto const& [bit, users] : bits)
        if (users > 0)
            mask |= bit;
    return mask;
}

} // namespace

void XHub::want_events(Window window, long mask)
{
    if (!window)
        return;
    auto& bits = selections_[window];
    for (long bit = 1; bit != 0 && bit <= mask; bit <<= 1)
        if (mask & bit)
            ++bits[bit];
    XErrorTrap trap(display_);
    XSelectInput(display_, window, union_mask(bits));
    if (trap.failed()) {
        // The window is gone; forget it.
        selections_.erase(window);
    }
    after_requests();
}

void XHub::unwant_events(Window window, long mask)
{
    auto it = selections_.find(window);
    if (it == selections_.end())
        return;
    auto& bits = it->second;
    for (long bit = 1; bit != 0 && bit <= mask; bit <<= 1) {
        if (!(mask & bit))
            continue;
        auto b = bits.find(bit);
        if (b != bits.end() && --b->second <= 0)
            bits.erase(b);
    }
    long const remaining = union_mask(bits);
    if (bits.empty())
        selections_.erase(it);
    XErrorTrap trap(display_);
    XSelectInput(display_, window, remaining);
    trap.failed();
    after_requests();
}

// ---------------------------------------------------------------------------

XConnection::XConnection()
{
    if (XHub* hub = XHub::existing(); hub && hub->on_home_thread()) {
        hub_ = hub;
        display_ = hub->display();
        root_ = hub->root();
        atoms_ = hub->atoms();
        return;
    }
    display_ = open_x_display();
    if (!display_)
        return;
    own_ = true;
    root_ = DefaultRootWindow(display_);
    if (!intern_atoms(display_, &atoms_)) {
        close_x_display(display_);
        display_ = nullptr;
        own_ = false;
    }
}

XConnection::~XConnection()
{
    if (own_ && display_) {
        XSync(display_, False);
        close_x_display(display_);
    } else if (hub_) {
        XFlush(display_);
        hub_->after_requests();
    }
}

} // namespace korvel::platform::linux_layer
