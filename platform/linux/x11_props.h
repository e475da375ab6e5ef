// Small X11 helpers of the window system: window properties, EWMH requests to
// the window manager, geometry and the work area. Every reader tolerates a
// window that has gone away (it then reports "cannot be read").
#pragma once

#include "platform/linux/x11_hub.h"
#include "platform/platform.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::platform::linux_layer {

// WM_STATE values (ICCCM).
constexpr long kWithdrawnState = 0;
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

// Property readers; each returns nothing / empty when the property is
// missing, of another format, or the window is gone.
std::optional<unsigned long> get_cardinal(Display* d, Window w, Atom property);
std::vector<unsigned long> get_cardinals(Display* d, Window w, Atom property);
std::vector<Window> get_windows(Display* d, Window w, Atom property);
std::vector<Atom> get_atoms(Display* d, Window w, Atom property);
std::optional<Window> get_window(Display* d, Window w, Atom property);

// The title: _NET_WM_NAME (UTF-8), else WM_NAME converted to UTF-8.
std::string window_title(Display* d, XAtoms const& atoms, Window w);
// The class part of WM_CLASS (the instance part when the class is empty).
std::string window_class(Display* d, Window w);
// WM_STATE's state, or nothing when the window has none.
std::optional<long> wm_state(Display* d, XAtoms const& atoms, Window w);
// WM_TRANSIENT_FOR, 0 when unset.
Window transient_for(Display* d, Window w);
// WM_CLIENT_MACHINE as text; empty when unset.
std::string client_machine(Display* d, Window w);
// The process id of the client that created the window, as the X server
// itself knows it (X Resource extension 1.2); for windows of programs that
// set no _NET_WM_PID. 0 when the server cannot tell: no extension, or a
// client that did not connect through a local socket.
std::uint32_t server_client_pid(Display* d, Window w);

bool window_exists(Display* d, Window w);
bool has_atom(std::vector<Atom> const& atoms, Atom a);

// The window's ancestor that is a child of the root (the window manager's
// frame for a managed window, the window itself otherwise); 0 when gone.
Window top_level_of(Display* d, Window root, Window w);

// Whether an EWMH window manager runs (_NET_SUPPORTING_WM_CHECK).
bool ewmh_wm_running(Display* d, Window root, XAtoms const& atoms);

// The window's client area in root coordinates; nothing when unreadable.
std::optional<ScreenRect> client_rect(Display* d, Window root, Window w);
// The window manager's frame extents (left, right, top, bottom), 0 when none.
struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
};
FrameExtents frame_extents(Display* d, XAtoms const& atoms, Window w);
// The outer rectangle: client area grown by the frame extents.
std::optional<ScreenRect> outer_rect(Display* d, Window root, XAtoms const& atoms, Window w);

// The desktop state of a window.
struct DesktopInfo {
    bool read = false;          // both the window's and the current desktop could be read
    bool other_desktop = false; // it sits on another virtual desktop (not "all desktops")
};
DesktopInfo desktop_info(Display* d, Window root, XAtoms const& atoms, Window w);

// Minimised: _NET_WM_STATE_HIDDEN, or WM_STATE iconic on the current desktop.
bool window_minimized(Display* d, Window root, XAtoms const& atoms, Window w);
bool window_maximized(Display* d, XAtoms const& atoms, Window w);
bool window_override_redirect(Display* d, Window w);
bool window_viewable(Display* d, Window w);

// A client message to the root window, as EWMH requests are sent.
void send_root_message(Display* d, Window root, Window w, Atom type, long l0, long l1 = 0, long l2 = 0,
                       long l3 = 0, long l4 = 0);
// Adds or removes one or two _NET_WM_STATE atoms: a request to the window
// manager for a managed window, a direct change of the property otherwise
// (the window manager reads it when the window is mapped).
void change_net_wm_state(Display* d, Window root, XAtoms const& atoms, Window w, bool add, Atom a, Atom b = 0);
// Whether the window manager manages the window (it has a WM_STATE).
bool window_managed(Display* d, XAtoms const& atoms, Window w);

// The monitors' rectangles (RandR), or the whole screen when unknown.
std::vector<ScreenRect> monitor_rects(Display* d, Window root);
// The work area of the current desktop (_NET_WORKAREA), intersected with the
// monitor nearest to `near`; the nearest monitor when there is no work area.
ScreenRect work_area_near(Display* d, Window root, XAtoms const& atoms, ScreenRect const& near);
// The whole screen (root window) rectangle.
ScreenRect screen_rect(Display* d, Window root);

// Waits, asking the server every few milliseconds, until `done` holds or
// `timeout_ms` passes; returns the last result of `done`.
bool wait_until(Display* d, int timeout_ms, std::function<bool()> const& done);

} // namespace korvel::platform::linux_layer
