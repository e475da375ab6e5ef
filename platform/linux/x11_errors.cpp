#include "platform/linux/x11_errors.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace korvel::platform::linux_layer {

namespace {

thread_local int t_error_code = 0;
thread_local int t_error_count = 0;

int record_error(Display*, XErrorEvent* event)
{
    t_error_code = event ? event->error_code : -1;
    ++t_error_count;
    return 0;
}

struct Connection {
    std::atomic<bool> broken {false};
    std::thread::id finder; // the thread that met the loss (under g_connections_mutex)
};

// The layer's connections. Xlib calls the handlers below on the thread that
// met the error, never while this lock is held (no Xlib call is made under it).
std::mutex g_connections_mutex;
std::unordered_map<Display*, std::unique_ptr<Connection>>& connections()
{
    static std::unordered_map<Display*, std::unique_ptr<Connection>> table;
    return table;
}
XIOErrorHandler g_foreign_io_handler = nullptr; // the handler in place before ours, for other connections

bool is_layer_connection(Display* display)
{
    std::lock_guard lock(g_connections_mutex);
    return connections().count(display) != 0;
}

// Xlib calls this first when a connection's server is lost; when it returns,
// it calls the connection's exit handler, whose default ends the process.
int on_io_error(Display* display)
{
    if (is_layer_connection(display))
        return 0; // its exit handler marks it broken
    XIOErrorHandler foreign = nullptr;
    {
        std::lock_guard lock(g_connections_mutex);
        foreign = g_foreign_io_handler;
    }
    return foreign ? foreign(display) : 0;
}

// Instead of ending the process: Xlib fails every later request on the
// connection, and its owner sees it broken. Xlib returns here with the
// connection still locked for this thread (it never gives that lock back),
// so from now on only this thread may touch it.
void on_io_error_exit(Display*, void* data)
{
    auto* connection = static_cast<Connection*>(data);
    {
        std::lock_guard lock(g_connections_mutex);
        connection->finder = std::this_thread::get_id();
    }
    connection->broken.store(true);
}

// Puts the layer's handlers (back) in place: a toolkit opening its own
// connection later may have replaced them with its own.
void install_handlers()
{
    XSetErrorHandler(record_error);
    XIOErrorHandler const previous = XSetIOErrorHandler(on_io_error);
    if (previous != on_io_error) {
        std::lock_guard lock(g_connections_mutex);
        g_foreign_io_handler = previous;
    }
}

} // namespace

void ensure_x_error_handler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        install_handlers();
    });
}

Display* open_x_display(char const* name)
{
    ensure_x_error_handler();
    install_handlers();
    Display* display = XOpenDisplay(name);
    if (!display)
        return nullptr;
    auto connection = std::make_unique<Connection>();
    XSetIOErrorExitHandler(display, on_io_error_exit, connection.get());
    std::lock_guard lock(g_connections_mutex);
    connections()[display] = std::move(connection);
    return display;
}

void close_x_display(Display* display)
{
    if (!display)
        return;
    Connection* mine = nullptr;
    bool locked_elsewhere = false;
    {
        std::lock_guard lock(g_connections_mutex);
        auto it = connections().find(display);
        mine = it != connections().end() ? it->second.get() : nullptr;
        locked_elsewhere = mine && mine->broken.load() && mine->finder != std::this_thread::get_id();
    }
    if (locked_elsewhere) {
        // Any Xlib call would wait for ever on the thread that met the loss:
        // free the socket and leave the rest of the dead connection be.
        close(ConnectionNumber(display));
    } else {
        // Still registered while it closes: closing syncs, and may be what
        // finds the server gone.
        XCloseDisplay(display);
    }
    std::lock_guard lock(g_connections_mutex);
    auto it = connections().find(display);
    // Another thread may already have a new connection at the same address.
    if (it != connections().end() && it->second.get() == mine)
        connections().erase(it);
}

bool x_connection_broken(Display* display)
{
    std::lock_guard lock(g_connections_mutex);
    auto it = connections().find(display);
    return it != connections().end() && it->second->broken.load();
}

XErrorTrap::XErrorTrap(Display* display)
    : display_(display)
    , saved_(t_error_count)
{
    ensure_x_error_handler();
    if (display_)
        XSync(display_, False);
    saved_ = t_error_count;
    t_error_code = 0;
}

XErrorTrap::~XErrorTrap() = default;

bool XErrorTrap::failed()
{
    if (display_)
        XSync(display_, False);
    bool const any = t_error_count != saved_;
    saved_ = t_error_count;
    return any;
}

int XErrorTrap::last_error() const { return t_error_code; }

} // namespace korvel::platform::linux_layer
