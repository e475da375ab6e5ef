// The Linux window system's X connections and its event delivery.
//
// One process-wide connection (the hub) carries everything that needs X
// events: the window watches, the parked windows, the hotkey grabs and the
// raw-input selection. It belongs to one thread, its home thread: the thread
// that first asked for it (in the application, the GUI thread). Its events are
// handled and every callback of the window system is called only inside
// dispatch_pending() on that thread, never on another one.
//
// The hub offers a wake descriptor (event_fd(), see window_system_linux.h):
// a small helper thread watches the X socket without reading it and makes the
// descriptor readable whenever X events wait; the hub does the same when its
// own requests have pulled events into Xlib's queue. When the home thread is
// the process's main thread the hub also adds the descriptor to GLib's default
// main context, so a Qt application with its default (GLib) event dispatcher
// gets the events delivered without further wiring.
//
// Operations that need no events use the hub's connection on its home thread
// and a private short-lived connection on any other thread (XConnection).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace korvel::platform::linux_layer {

// The atoms the window system uses, interned once per connection.
struct XAtoms {
    Atom net_client_list;
    Atom net_client_list_stacking;
    Atom net_active_window;
    Atom net_current_desktop;
    Atom net_number_of_desktops;
    Atom net_wm_desktop;
    Atom net_wm_pid;
    Atom net_wm_name;
    Atom utf8_string;
    Atom net_wm_window_type;
    Atom net_wm_window_type_utility;
    Atom net_wm_window_type_dock;
    Atom net_wm_window_type_desktop;
    Atom net_wm_state;
    Atom net_wm_state_above;
    Atom net_wm_state_hidden;
    Atom net_wm_state_skip_taskbar;
    Atom net_wm_state_skip_pager;
    Atom net_wm_state_maximized_vert;
    Atom net_wm_state_maximized_horz;
    Atom net_workarea;
    Atom net_frame_extents;
    Atom net_restack_window;
    Atom net_moveresize_window;
    Atom net_supporting_wm_check;
    Atom net_close_window;
    Atom wm_state;
    Atom wm_change_state;
    Atom wm_protocols;
    Atom wm_delete_window;
    Atom xtest_device;
};

bool intern_atoms(Display* display, XAtoms* atoms);

class XHub {
public:
    // The hub, made on first use on the calling thread (which becomes its home
    // thread); null when no X display can be opened.
    static XHub* instance();
    // The hub when it exists already, without making it.
    static XHub* existing();

    Display* display() const { return display_; }
    Window root() const { return root_; }
    XAtoms const& atoms() const { return atoms_; }
    bool on_home_thread() const { return std::this_thread::get_id() == home_; }

    // Extensions found on the server.
    bool has_shape() const { return has_shape_; }
    bool has_xinput2() const { return xi_opcode_ >= 0; }
    int xi_opcode() const { return xi_opcode_; }
    bool has_xfixes_barriers() const { return has_barriers_; }
    bool has_sync() const { return has_sync_; }

    // The wake descriptor and the dispatch; see window_system_linux.h.
    int wake_fd() const { return wake_fd_; }
    void dispatch_pending();

    // Called after requests on the hub's connection: when Xlib has queued
    // events meanwhile, makes the wake descriptor readable so the next
    // dispatch handles them.
    void after_requests();

    // Event handlers, called in registration order for every event during
    // dispatch_pending(). A handler may add or remove handlers (also itself).
    using Handler = std::function<void(XEvent&)>;
    int add_handler(Handler handler);
    void remove_handler(int id);

    // Called once, during dispatch_pending(), when the hub's server is found
    // lost: no event will come any more. Same rules as the event handlers.
    int add_lost_handler(std::function<void()> handler);
    void remove_lost_handler(int id);

    // Event selection on a window, counted per mask bit so that several users
    // can want the same events on one window.
    void want_events(Window window, long mask);
    void unwant_events(Window window, long mask);

    ~XHub();

private:
    XHub() = default;
    bool open();
    void wake();
    void waker_loop();
    void attach_glib_source();
    void report_lost();

    Display* display_ = nullptr;
    Window root_ = 0;
    XAtoms atoms_ {};
    std::thread::id home_;
    bool has_shape_ = false;
    bool has_barriers_ = false;
    bool has_sync_ = false;
    int xi_opcode_ = -1;

    int wake_fd_ = -1;       // eventfd, readable while events may wait
    int stop_fd_ = -1;       // eventfd that ends the waker thread
    int resume_fd_ = -1;     // eventfd the dispatch writes after draining
    std::thread waker_;

    bool dispatching_ = false;
    bool lost_reported_ = false;
    int next_handler_ = 1;
    std::map<int, Handler> handlers_;
    std::map<int, std::function<void()>> lost_handlers_;
    std::map<Window, std::map<long, int>> selections_; // window -> mask bit -> users
};

// A connection for one operation: the hub's on its home thread, otherwise a
// private connection opened for the lifetime of this object.
class XConnection {
public:
    XConnection();
    ~XConnection();
    XConnection(XConnection const&) = delete;
    XConnection& operator=(XConnection const&) = delete;

    explicit operator bool() const { return display_ != nullptr; }
    Display* display() const { return display_; }
    Window root() const { return root_; }
    XAtoms const& atoms() const { return atoms_; }
    // True when this is the hub's connection (events are delivered on it).
    bool is_hub() const { return hub_ != nullptr; }
    XHub* hub() const { return hub_; }

private:
    Display* display_ = nullptr;
    Window root_ = 0;
    XAtoms atoms_ {};
    XHub* hub_ = nullptr;
    bool own_ = false;
};

} // namespace korvel::platform::linux_layer
