#include "platform/linux/x11_props.h"

#include "platform/linux/x11_errors.h"
#include "platform/window_logic.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <climits>
#include <thread>

namespace korvel::platform::linux_layer {

namespace {

// Reads a property of format 32 (or 8 for texts) into a buffer.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    ~Property()
    {
        if (data)
            XFree(data);
    }
};

bool read_property(Display* d, Window w, Atom property, Atom type, long max_longs, Property* out)
{
    if (!d || !w || property == None)
        return false;
    XErrorTrap trap(d);
    unsigned long after = 0;
    int const r = XGetWindowProperty(d, w, property, 0, max_longs, False, type, &out->type, &out->format,
                                     &out->count, &after, &out->data);
    bool const failed = trap.failed();
    if (failed || r != Success || out->type == None)
        return false;
    return true;
}

std::vector<unsigned long> longs_of(Property const& p)
{
    std::vector<unsigned long> out;
    if (p.format != 32 || !p.data)
        return out;
    auto const* values = reinterpret_cast<unsigned long const*>(p.data);
    out.assign(values, values + p.count);
    return out;
}

} // namespace

std::optional<unsigned long> get_cardinal(Display* d, Window w, Atom property)
{
    auto const values = get_cardinals(d, w, property);
    if (values.empty())
        return std::nullopt;
    return values.front();
}

std::vector<unsigned long> get_cardinals(Display* d, Window w, Atom property)
{
    Property p;
    if (!read_property(d, w, property, XA_CARDINAL, 4096, &p))
        return {};
    return longs_of(p);
}

std::vector<Window> get_windows(Display* d, Window w, Atom property)
{
    Property p;
    if (!read_property(d, w, property, XA_WINDOW, 1 << 16, &p))
        return {};
    auto const values = longs_of(p);
    return std::vector<Window>(values.begin(), values.end());
}

std::optional<Window> get_window(Display* d, Window w, Atom property)
{
    auto const values = get_windows(d, w, property);
    if (values.empty())
        return std::nullopt;
    return values.front();
}

std::vector<Atom> get_atoms(Display* d, Window w, Atom property)
{
    Property p;
    if (!read_property(d, w, property, XA_ATOM, 1024, &p))
        return {};
    auto const values = longs_of(p);
    return std::vector<Atom>(values.begin(), values.end());
}

bool has_atom(std::vector<Atom> const& atoms, Atom a)
{
    for (Atom x : atoms)
        if (x == a)
            return true;
    return false;
}

std::string window_title(Display* d, XAtoms const& atoms, Window w)
{
    {
        Property p;
        if (read_property(d, w, atoms.net_wm_name, atoms.utf8_string, 1 << 14, &p) && p.format == 8 && p.data
            && p.count > 0)
            return std::string(reinterpret_cast<char const*>(p.data), p.count);
    }
    XErrorTrap trap(d);
    XTextProperty text {};
    std::string title;
    if (XGetWMName(d, w, &text) && text.value && text.nitems > 0) {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && list && count > 0 && list[0])
            title = list[0];
        else if (text.encoding == XA_STRING && text.format == 8) {
            // Latin-1 to UTF-8.
            for (unsigned long i = 0; i < text.nitems; ++i) {
                unsigned char const c = text.value[i];
                if (c < 0x80) {
                    title += static_cast<char>(c);
                } else {
                    title += static_cast<char>(0xC0 | (c >> 6));
                    title += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
        }
        if (list)
            XFreeStringList(list);
    }
    if (text.value)
        XFree(text.value);
    trap.failed();
    return title;
}

std::string window_class(Display* d, Window w)
{
    XErrorTrap trap(d);
    XClassHint hint {};
    std::string out;
    if (XGetClassHint(d, w, &hint)) {
        if (hint.res_class && *hint.res_class)
            out = hint.res_class;
        else if (hint.res_name)
            out = hint.res_name;
    }
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    trap.failed();
    return out;
}

std::optional<long> wm_state(Display* d, XAtoms const& atoms, Window w)
{
    Property p;
    if (!read_property(d, w, atoms.wm_state, atoms.wm_state, 2, &p))
        return std::nullopt;
    auto const values = longs_of(p);
    if (values.empty())
        return std::nullopt;
    return static_cast<long>(values.front());
}

Window transient_for(Display* d, Window w)
{
    XErrorTrap trap(d);
    Window owner = 0;
    if (!XGetTransientForHint(d, w, &owner))
        owner = 0;
    if (trap.failed())
        return 0;
    return owner;
}

std::string client_machine(Display* d, Window w)
{
    XErrorTrap trap(d);
    XTextProperty text {};
    std::string out;
    if (XGetWMClientMachine(d, w, &text) && text.value && text.format == 8)
        out.assign(reinterpret_cast<char const*>(text.value), text.nitems);
    if (text.value)
        XFree(text.value);
    trap.failed();
    return out;
}

std::uint32_t server_client_pid(Display* d, Window w)
{
    if (!d || !w)
        return 0;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XResQueryExtension(d, &event_base, &error_base) || !XResQueryVersion(d, &major, &minor)
        || major < 1 || (major == 1 && minor < 2))
        return 0;
    XErrorTrap trap(d);
    XResClientIdSpec spec {};
    spec.client = w; // the server finds the client that owns this resource
    spec.mask = XRES_CLIENT_ID_PID_MASK;
    long count = 0;
    XResClientIdValue* ids = nullptr;
    std::uint32_t pid = 0;
    if (XResQueryClientIds(d, 1, &spec, &count, &ids) == Success && ids) {
        for (long i = 0; i < count; ++i) {
            if (XResGetClientIdType(&ids[i]) != XRES_CLIENT_ID_PID)
                continue;
            pid_t const value = XResGetClientPid(&ids[i]);
            if (value > 0)
                pid = static_cast<std::uint32_t>(value);
            break;
        }
    }
    if (ids)
        XResClientIdsDestroy(count, ids);
    if (trap.failed())
        return 0;
    return pid;
}

bool window_exists(Display* d, Window w)
{
    if (!d || !w)
        return false;
    XErrorTrap trap(d);
    XWindowAttributes attrs;
    Status const ok = XGetWindowAttributes(d, w, &attrs);
    return !trap.failed() && ok;
}

bool window_override_redirect(Display* d, Window w)
{
    XErrorTrap trap(d);
    XWindowAttributes attrs {};
    Status const ok = XGetWindowAttributes(d, w, &attrs);
    return !trap.failed() && ok && attrs.override_redirect;
}

bool window_viewable(Display* d, Window w)
{
    XErrorTrap trap(d);
    XWindowAttributes attrs {};
    Status const ok = XGetWindowAttributes(d, w, &attrs);
    return !trap.failed() && ok && attrs.map_state == IsViewable;
}

Window top_level_of(Display* d, Window root, Window w)
{
    XErrorTrap trap(d);
    Window current = w;
    for (int depth = 0; depth < 64 && current; ++depth) {
        Window r = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, current, &r, &parent, &children, &count)) {
            current = 0;
            break;
        }
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        current = parent;
    }
    if (trap.failed())
        return 0;
    return current;
}

bool ewmh_wm_running(Display* d, Window root, XAtoms const& atoms)
{
    auto const check = get_window(d, root, atoms.net_supporting_wm_check);
    if (!check || !*check)
        return false;
    auto const self = get_window(d, *check, atoms.net_supporting_wm_check);
    return self && *self == *check;
}

std::optional<ScreenRect> client_rect(Display* d, Window root, Window w)
{
    XErrorTrap trap(d);
    Window r = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, w, &r, &x, &y, &width, &height, &border, &depth)) {
        trap.failed();
        return std::nullopt;
    }
    int rx = 0, ry = 0;
    if (!XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child)) {
        trap.failed();
        return std::nullopt;
    }
    if (trap.failed())
        return std::nullopt;
    return ScreenRect {rx, ry, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

FrameExtents frame_extents(Display* d, XAtoms const& atoms, Window w)
{
    FrameExtents e;
    auto const v = get_cardinals(d, w, atoms.net_frame_extents);
    if (v.size() >= 4) {
        e.left = static_cast<long>(v[0]);
        e.right = static_cast<long>(v[1]);
        e.top = static_cast<long>(v[2]);
        e.bottom = static_cast<long>(v[3]);
    }
    return e;
}

std::optional<ScreenRect> outer_rect(Display* d, Window root, XAtoms const& atoms, Window w)
{
    auto const client = client_rect(d, root, w);
    if (!client)
        return std::nullopt;
    FrameExtents const e = frame_extents(d, atoms, w);
    return ScreenRect {static_cast<std::int32_t>(client->x - e.left), static_cast<std::int32_t>(client->y - e.top),
                       static_cast<std::int32_t>(client->w + e.left + e.right),
                       static_cast<std::int32_t>(client->h + e.top + e.bottom)};
}

DesktopInfo desktop_info(Display* d, Window root, XAtoms const& atoms, Window w)
{
    DesktopInfo info;
    auto const desktop = get_cardinal(d, w, atoms.net_wm_desktop);
    auto const current = get_cardinal(d, root, atoms.net_current_desktop);
    if (!desktop || !current)
        return info;
    info.read = true;
    info.other_desktop = (*desktop & 0xFFFFFFFFul) != 0xFFFFFFFFul && *desktop != *current;
    return info;
}

bool window_minimized(Display* d, Window root, XAtoms const& atoms, Window w)
{
    if (has_atom(get_atoms(d, w, atoms.net_wm_state), atoms.net_wm_state_hidden))
        return true;
    auto const state = wm_state(d, atoms, w);
    if (!state || *state != kIconicState)
        return false;
    // A window manager may keep windows of other desktops iconic as well.
    return !desktop_info(d, root, atoms, w).other_desktop;
}

bool window_maximized(Display* d, XAtoms const& atoms, Window w)
{
    auto const state = get_atoms(d, w, atoms.net_wm_state);
    return has_atom(state, atoms.net_wm_state_maximized_vert) && has_atom(state, atoms.net_wm_state_maximized_horz);
}

bool window_managed(Display* d, XAtoms const& atoms, Window w)
{
    auto const state = wm_state(d, atoms, w);
    return state && *state != kWithdrawnState;
}

void send_root_message(Display* d, Window root, Window w, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.serial = 0;
    event.xclient.send_event = True;
    event.xclient.display = d;
    event.xclient.window = w;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void change_net_wm_state(Display* d, Window root, XAtoms const& atoms, Window w, bool add, Atom a, Atom b)
{
    if (window_managed(d, atoms, w) && ewmh_wm_running(d, root, atoms)) {
        // Source indication 2: a pager-like tool acting for the user.
        send_root_message(d, root, w, atoms.net_wm_state, add ? 1 : 0, static_cast<long>(a), static_cast<long>(b), 2);
        return;
    }
    std::vector<Atom> state = get_atoms(d, w, atoms.net_wm_state);
    for (Atom x : {a, b}) {
        if (!x)
            continue;
        bool const present = has_atom(state, x);
        if (add && !present)
            state.push_back(x);
        else if (!add && present)
            std::erase(state, x);
    }
    std::vector<long> values(state.begin(), state.end());
    XErrorTrap trap(d);
    XChangeProperty(d, w, atoms.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(values.data()), static_cast<int>(values.size()));
    trap.failed();
}

ScreenRect screen_rect(Display* d, Window root)
{
    XWindowAttributes attrs {};
    if (!XGetWindowAttributes(d, root, &attrs))
        return ScreenRect {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    return ScreenRect {attrs.x, attrs.y, attrs.width, attrs.height};
}

std::vector<ScreenRect> monitor_rects(Display* d, Window root)
{
    std::vector<ScreenRect> out;
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(d, &event_base, &error_base)) {
        int major = 0, minor = 0;
        if (XRRQueryVersion(d, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
            int count = 0;
            XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count);
            for (int i = 0; monitors && i < count; ++i)
                out.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
            if (monitors)
                XRRFreeMonitors(monitors);
        }
    }
    if (out.empty())
        out.push_back(screen_rect(d, root));
    return out;
}

namespace {

long long distance_sq(ScreenRect const& a, ScreenRect const& b)
{
    // Distance between the centre of b and the rectangle a (0 inside).
    long long const cx = static_cast<long long>(b.x) + b.w / 2;
    long long const cy = static_cast<long long>(b.y) + b.h / 2;
    long long dx = 0, dy = 0;
    if (cx < a.x)
        dx = a.x - cx;
    else if (cx >= static_cast<long long>(a.x) + a.w)
        dx = cx - (static_cast<long long>(a.x) + a.w - 1);
    if (cy < a.y)
        dy = a.y - cy;
    else if (cy >= static_cast<long long>(a.y) + a.h)
        dy = cy - (static_cast<long long>(a.y) + a.h - 1);
    return dx * dx + dy * dy;
}

} // namespace

ScreenRect work_area_near(Display* d, Window root, XAtoms const& atoms, ScreenRect const& near)
{
    auto const monitors = monitor_rects(d, root);
    ScreenRect monitor = monitors.front();
    long long best = LLONG_MAX;
    for (auto const& m : monitors) {
        long long const dist = distance_sq(m, near);
        if (dist < best) {
            best = dist;
            monitor = m;
        }
    }
    auto const areas = get_cardinals(d, root, atoms.net_workarea);
    auto const current = get_cardinal(d, root, atoms.net_current_desktop).value_or(0);
    std::size_t const index = static_cast<std::size_t>(current) * 4;
    if (areas.size() < index + 4)
        return monitor;
    ScreenRect const work {static_cast<std::int32_t>(static_cast<long>(areas[index])),
                           static_cast<std::int32_t>(static_cast<long>(areas[index + 1])),
                           static_cast<std::int32_t>(areas[index + 2]), static_cast<std::int32_t>(areas[index + 3])};
    // _NET_WORKAREA spans all monitors; keep the nearest monitor's part.
    std::int64_t const left = std::max<std::int64_t>(work.x, monitor.x);
    std::int64_t const top = std::max<std::int64_t>(work.y, monitor.y);
    std::int64_t const right = std::min<std::int64_t>(std::int64_t(work.x) + work.w, std::int64_t(monitor.x) + monitor.w);
    std::int64_t const bottom = std::min<std::int64_t>(std::int64_t(work.y) + work.h, std::int64_t(monitor.y) + monitor.h);
    if (right <= left || bottom <= top)
        return monitor;
    return ScreenRect {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                       static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
}

bool wait_until(Display* d, int timeout_ms, std::function<bool()> const& done)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        XSync(d, False);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace korvel::platform::linux_layer
