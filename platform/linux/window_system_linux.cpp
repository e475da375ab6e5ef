#include "platform/linux/window_system_linux.h"

#include "platform/game_detection.h"
#include "platform/linux/proc_info.h"
#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_hub.h"
#include "platform/linux/x11_input.h"
#include "platform/linux/x11_overlay.h"
#include "platform/linux/x11_props.h"
#include "platform/process_logic.h"
#include "platform/window_logic.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace korvel::platform::linux_layer {

namespace {

Window to_window(void* handle) { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(handle)); }

std::uint32_t own_pid() { return static_cast<std::uint32_t>(getpid()); }

std::string local_host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// A window id of a target as an X window: the whole id must parse in base 16
// and name an existing window.
Window resolve(XConnection& c, CaptureTarget const& target)
{
    auto const value = parse_window_id(target.id);
    if (!value || *value > 0xFFFFFFFFull)
        return 0;
    Window const w = static_cast<Window>(*value);
    return window_exists(c.display(), w) ? w : 0;
}

// The window's owning process as the window reports it (or, for a program
// that sets no _NET_WM_PID, as the X server knows it), and whether that
// process runs on this machine (so that /proc describes it).
struct WindowProcess {
    std::uint32_t pid = 0;
    bool local = false;
};

WindowProcess window_process(XConnection& c, Window w, std::string const& host)
{
    WindowProcess p;
    auto const pid = get_cardinal(c.display(), w, c.atoms().net_wm_pid);
    if (pid && *pid <= 0xFFFFFFFFul)
        p.pid = static_cast<std::uint32_t>(*pid);
    else
        p.pid = server_client_pid(c.display(), w);
    std::string const machine = client_machine(c.display(), w);
    p.local = p.pid != 0 && (machine.empty() || machine == host);
    return p;
}

// The client windows to consider: the window manager's client list, or the
// root's mapped children (top first) when no window manager keeps one.
std::vector<Window> client_windows(XConnection& c)
{
    Display* d = c.display();
    if (ewmh_wm_running(d, c.root(), c.atoms()))
        return get_windows(d, c.root(), c.atoms().net_client_list);
    std::vector<Window> out;
    XErrorTrap trap(d);
    Window r = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, c.root(), &r, &parent, &children, &count) && children) {
        for (unsigned int i = count; i-- > 0;) {
            XWindowAttributes attrs {};
            if (XGetWindowAttributes(d, children[i], &attrs) && !attrs.override_redirect && attrs.c_class == InputOutput)
                out.push_back(children[i]);
        }
        XFree(children);
    }
    trap.failed();
    return out;
}

// Shown by its program: for a window of the window manager's client list
// (which holds only windows their programs asked to show) anything but the
// withdrawn state; the window manager may not give a window of another
// desktop a WM_STATE before it was first on screen. Without a window manager:
// mapped.
bool window_visible(XConnection& c, Window w)
{
    auto const state = wm_state(c.display(), c.atoms(), w);
    if (state)
        return *state == kNormalState || *state == kIconicState;
    if (ewmh_wm_running(c.display(), c.root(), c.atoms()))
        return true;
    return window_viewable(c.display(), w);
}

// The user's home folder: HOME, else the password database's entry.
std::string home_folder()
{
    if (char const* home = std::getenv("HOME"); home && *home)
        return home;
    if (passwd const* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

// The facts game detection reads, over a window and its process in /proc.
class ProcGameFacts final : public GameFacts {
public:
    ProcGameFacts(std::string window_class, WindowProcess process)
        : class_(std::move(window_class))
        , process_(process)
    {
    }
    std::string window_class() override { return class_; }
    bool open_process() override
    {
        if (!process_.local)
            return false;
        stat_ = proc_stat(process_.pid);
        return stat_.has_value();
    }
    std::string image_path() override { return with_backslashes(proc_image_path(process_.pid)); }
    char const* system_install_folder(std::string_view image_path) override
    {
        return match_linux_install_folder(image_path, home_folder());
    }
    std::vector<std::string> module_names() override { return proc_module_names(process_.pid); }
    std::string parent_exe() override
    {
        if (!stat_ || stat_->ppid == 0)
            return {};
        return proc_exe_name(stat_->ppid);
    }

private:
    std::string class_;
    WindowProcess process_;
    std::optional<ProcStat> stat_;
};

std::vector<CaptureTarget> list_windows(bool other)
{
    std::vector<CaptureTarget> out;
    XConnection c;
    if (!c)
        return out;
    Display* d = c.display();
    XAtoms const& a = c.atoms();
    std::string const host = local_host_name();
    for (Window w : client_windows(c)) {
        WindowFacts facts;
        facts.visible = window_visible(c, w);
        facts.has_owner = transient_for(d, w) != 0;
        auto const types = get_atoms(d, w, a.net_wm_window_type);
        facts.tool_window = has_atom(types, a.net_wm_window_type_utility) || has_atom(types, a.net_wm_window_type_dock);
        facts.shell_window = has_atom(types, a.net_wm_window_type_desktop);
        std::string title = window_title(d, a, w);
        facts.title_length = title.size();
        DesktopInfo const desk = desktop_info(d, c.root(), a, w);
        facts.cloak_read = desk.read;
        facts.cloak = desk.other_desktop ? kCloakedByShell : 0;
        facts.class_name = window_class(d, w);
        WindowProcess const process = window_process(c, w, host);
        facts.own_process = process.local && process.pid == own_pid();
        if (!window_listed(facts, other))
            continue;

        CaptureTarget t;
        t.kind = 0;
        t.id = format_window_id(w);
        t.title = std::move(title);
        t.pid = process.pid;
        if (process.local) {
            std::string const path = proc_image_path(process.pid);
            if (!path.empty()) {
                t.path = path;
                t.exe = file_name_of(path, "/");
            }
            t.start_time = proc_start_ms(process.pid);
        }
        ProcGameFacts detection(facts.class_name, process);
        apply_game_match(detect_game(t.exe, detection), t);
        out.push_back(std::move(t));
    }
    return out;
}

// ---------------------------------------------------------------------------
// The window watch

constexpr long kClientEvents = StructureNotifyMask | PropertyChangeMask;
constexpr long kFrameEvents = StructureNotifyMask;
constexpr long kRootEvents = PropertyChangeMask;

class LinuxWatch final : public WindowWatch {
public:
    LinuxWatch(XHub* hub, Window window, WindowWatchCallbacks callbacks)
        : hub_(hub)
        , client_(window)
        , callbacks_(std::move(callbacks))
    {
        Display* d = hub_->display();
        hub_->want_events(hub_->root(), kRootEvents);
        hub_->want_events(client_, kClientEvents);
        follow_frame();
        last_foreground_ = get_window(d, hub_->root(), hub_->atoms().net_active_window).value_or(0);
        handler_ = hub_->add_handler([this](XEvent& e) { on_event(e); });
        lost_handler_ = hub_->add_lost_handler([this] { close(); });
    }

    ~LinuxWatch() override
    {
        hub_->remove_handler(handler_);
        hub_->remove_lost_handler(lost_handler_);
        hub_->unwant_events(client_, kClientEvents);
        if (frame_ && frame_ != client_)
            hub_->unwant_events(frame_, kFrameEvents);
        hub_->unwant_events(hub_->root(), kRootEvents);
    }

    WindowState state() const override
    {
        XConnection c;
        if (!c)
            return {};
        return compute_state(c);
    }

    void place_overlay(void* window, ScreenRect const& rect, bool topmost) override
    {
        overlay_place(to_window(window), client_, rect, topmost);
    }

private:
    WindowState compute_state(XConnection& c) const
    {
        Display* d = c.display();
        WindowState s;
        if (auto const rect = client_rect(d, c.root(), client_))
            s.client = *rect;
        s.minimized = window_minimized(d, c.root(), c.atoms(), client_);
        s.cloaked = desktop_info(d, c.root(), c.atoms(), client_).other_desktop;
        Window const root = c.root();
        auto const owner_of = [d, root](std::uint64_t w) -> std::uint64_t {
            Window const owner = transient_for(d, static_cast<Window>(w));
            return owner == root ? 0 : owner;
        };
        std::uint64_t const top = root_owner(last_foreground_, owner_of);
        s.foreground = state_foreground(s.cloaked, last_foreground_, top, client_);
        return s;
    }

    void follow_frame()
    {
        Window const frame = top_level_of(hub_->display(), hub_->root(), client_);
        if (frame == frame_)
            return;
        if (frame_ && frame_ != client_)
            hub_->unwant_events(frame_, kFrameEvents);
        frame_ = frame;
        if (frame_ && frame_ != client_)
            hub_->want_events(frame_, kFrameEvents);
    }

    void on_event(XEvent& e)
    {
        if (closed_)
            return;
        XAtoms const& a = hub_->atoms();
        WatchEvent kind = WatchEvent::Other;
        bool concerns = false;
        switch (e.type) {
        case PropertyNotify:
            if (e.xproperty.window == hub_->root()) {
                if (e.xproperty.atom == a.net_active_window) {
                    last_foreground_ =
                        get_window(hub_->display(), hub_->root(), a.net_active_window).value_or(0);
                    kind = WatchEvent::Foreground;
                } else if (e.xproperty.atom == a.net_current_desktop) {
                    concerns = true; // a desktop switch hides or shows the window
                } else {
                    return;
                }
            } else if (e.xproperty.window == client_) {
                Atom const p = e.xproperty.atom;
                if (p != a.wm_state && p != a.net_wm_state && p != a.net_wm_desktop)
                    return;
                concerns = true;
            } else {
                return;
            }
            break;
        case DestroyNotify:
            if (e.xdestroywindow.window != client_)
                return;
            kind = WatchEvent::Destroy;
            concerns = true;
            break;
        case ConfigureNotify:
            if (e.xconfigure.window != client_ && e.xconfigure.window != frame_)
                return;
            concerns = true;
            break;
        case MapNotify:
        case UnmapNotify:
            if (e.xany.window != client_ && e.xany.window != frame_)
                return;
            concerns = true;
            break;
        case ReparentNotify:
            if (e.xreparent.window != client_)
                return;
            follow_frame();
            concerns = true;
            break;
        default: return;
        }

        bool const exists = kind == WatchEvent::Destroy || window_exists(hub_->display(), client_);
        // A callback may destroy this watch (against the rules, but safely):
        // nothing of it is touched after a callback returns.
        XHub* const hub = hub_;
        switch (watch_action(closed_, kind, concerns, exists, static_cast<bool>(callbacks_.state_changed))) {
        case WatchAction::Ignore: break;
        case WatchAction::Report: {
            XConnection c;
            WindowState const s = compute_state(c);
            auto const callback = callbacks_.state_changed;
            callback(s);
            break;
        }
        case WatchAction::Close:
            close();
            break;
        }
        hub->after_requests();
    }

    // At most once: the window is gone (or its server is).
    void close()
    {
        if (closed_)
            return;
        closed_ = true;
        if (callbacks_.closed) {
            auto const callback = callbacks_.closed;
            callback();
        }
    }

    XHub* hub_;
    Window client_;
    Window frame_ = 0;
    WindowWatchCallbacks callbacks_;
    Window last_foreground_ = 0;
    bool closed_ = false;
    int handler_ = 0;
    int lost_handler_ = 0;
};

// ---------------------------------------------------------------------------
// Pointer confinement: four barriers around the client area, kept on the
// event connection (barriers end with the connection that made them).

struct Confinement {
    std::vector<PointerBarrier> barriers;
};

Confinement& confinement()
{
    static Confinement c;
    return c;
}

void release_confinement(XHub* hub)
{
    auto& c = confinement();
    XErrorTrap trap(hub->display());
    for (PointerBarrier b : c.barriers)
        XFixesDestroyPointerBarrier(hub->display(), b);
    trap.failed();
    c.barriers.clear();
}

// ---------------------------------------------------------------------------
// Processes

void reap_later(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool spawn(char const* file, std::vector<std::string> const& args, std::string const& directory, bool search_path,
           pid_t* pid, int* error)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attrs;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attrs);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // Nothing of ours leaks into the program: no descriptors beyond the three
    // standard ones, default signal handling, its own session.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attrs, &none);
    posix_spawnattr_setsigdefault(&attrs, &all);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    int const r = search_path ? posix_spawnp(pid, file, &actions, &attrs, argv.data(), environ)
                              : posix_spawn(pid, file, &actions, &attrs, argv.data(), environ);
    posix_spawnattr_destroy(&attrs);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
        *error = r;
        return false;
    }
    return true;
}

// Opens the target with the desktop's opener; the target is one argument of
// it, never part of a command line. On failure *code is the spawn error or
// the opener's exit code.
bool open_with_desktop(std::string const& target, unsigned long* code)
{
    pid_t child = 0;
    int spawn_code = 0;
    if (!spawn("xdg-open", {"xdg-open", target}, {}, true, &child, &spawn_code)) {
        *code = static_cast<unsigned long>(spawn_code);
        return false;
    }
    // The opener hands the target over and ends; wait for that (as the
    // system's open call does), but not for ever.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        int status = 0;
        pid_t const r = waitpid(child, &status, WNOHANG);
        if (r == child) {
            int const exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            *code = static_cast<unsigned long>(exit_code);
            return exit_code == 0;
        }
        if (r < 0 && errno != EINTR)
            return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            reap_later(child);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int pidfd_open_compat(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int pidfd_kill(int pidfd)
{
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
#else
    (void)pidfd;
    errno = ENOSYS;
    return -1;
#endif
}

// ---------------------------------------------------------------------------

class LinuxWindowSystem final : public WindowSystem {
public:
    std::vector<CaptureTarget> enumerate_windows() override { return list_windows(false); }
    std::vector<CaptureTarget> windows_on_other_desktops() override { return list_windows(true); }

    std::unique_ptr<WindowWatch> watch(CaptureTarget const& target, WindowWatchCallbacks callbacks) override
    {
        auto const value = parse_window_id(target.id);
        if (!value || *value > 0xFFFFFFFFull)
            return nullptr;
        XHub* hub = XHub::instance();
        if (!hub || !hub->on_home_thread())
            return nullptr;
        Window const w = static_cast<Window>(*value);
        if (!window_exists(hub->display(), w))
            return nullptr;
        auto watch = std::make_unique<LinuxWatch>(hub, w, std::move(callbacks));
        // The window may have gone between the check and the selection.
        if (!window_exists(hub->display(), w))
            return nullptr;
        hub->after_requests();
        return watch;
    }

    void prepare_overlay(void* window, bool exclude) override { overlay_prepare(to_window(window), exclude); }
    void exclude_from_capture(void* window, bool exclude) override
    {
        overlay_exclude_from_capture(to_window(window), exclude);
    }

    bool register_hotkey(int id, int modifiers, char key, std::function<void()> action) override
    {
        return register_x_hotkey(id, modifiers, key, std::move(action));
    }
    void unregister_hotkey(int id) override { unregister_x_hotkey(id); }

    bool focus_window(CaptureTarget const& target) override
    {
        XConnection c;
        if (!c)
            return false;
        Window const w = resolve(c, target);
        if (!w)
            return false;
        Display* d = c.display();
        if (ewmh_wm_running(d, c.root(), c.atoms())) {
            // A window on another desktop: go to that desktop first, as
            // bringing a window forward does on Windows (window managers
            // may refuse to activate a window of another desktop).
            auto const desktop = get_cardinal(d, w, c.atoms().net_wm_desktop);
            auto const shown = get_cardinal(d, c.root(), c.atoms().net_current_desktop);
            if (desktop && shown && (*desktop & 0xFFFFFFFFul) != 0xFFFFFFFFul && *desktop != *shown) {
                send_root_message(d, c.root(), c.root(), c.atoms().net_current_desktop, static_cast<long>(*desktop),
                                  CurrentTime);
                wait_until(d, 1000, [&] {
                    return get_cardinal(d, c.root(), c.atoms().net_current_desktop).value_or(*shown) == *desktop;
                });
            }
            // Activation also restores a minimised window. The window manager
            // announces the active window and the window's new state in two
            // steps: done means both, so a caller never sees the window
            // active but still minimised.
            Window const current = get_window(d, c.root(), c.atoms().net_active_window).value_or(0);
            send_root_message(d, c.root(), w, c.atoms().net_active_window, 2, CurrentTime,
                              static_cast<long>(current));
            return wait_until(d, 1000, [&] {
                return get_window(d, c.root(), c.atoms().net_active_window).value_or(0) == w
                    && !window_minimized(d, c.root(), c.atoms(), w);
            });
        }
        XErrorTrap trap(d);
        XMapRaised(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        trap.failed();
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        return focus == w;
    }

    long long ms_since_physical_input() override { return x_ms_since_physical_input(); }

    bool set_raw_input_listener(std::function<void(RawInputEvent const&)> listener) override
    {
        return set_x_raw_listener(std::move(listener));
    }

    void clip_cursor(CaptureTarget const* target) override
    {
        XHub* hub = target ? XHub::instance() : XHub::existing();
        if (!hub || !hub->on_home_thread())
            return;
        if (!target) {
            release_confinement(hub);
            hub->after_requests();
            return;
        }
        XConnection c;
        Window const w = resolve(c, *target);
        if (!w || !hub->has_xfixes_barriers())
            return;
        auto const rect = client_rect(hub->display(), hub->root(), w);
        if (!rect || rect->w <= 0 || rect->h <= 0)
            return;
        release_confinement(hub);
        Display* d = hub->display();
        int const x1 = rect->x, y1 = rect->y, x2 = rect->x + rect->w, y2 = rect->y + rect->h;
        XErrorTrap trap(d);
        auto& barriers = confinement().barriers;
        // Four lines through the sides, each blocking both directions. They
        // run across the whole screen (a negative end makes a ray): the
        // server tests where a move crosses a barrier segment imprecisely
        // for long moves, and a pointer inside never reaches the parts
        // outside the box anyway.
        constexpr int kRay = -1, kFar = 32767;
        barriers.push_back(XFixesCreatePointerBarrier(d, hub->root(), x1, kRay, x1, kFar, 0, 0, nullptr));
        barriers.push_back(XFixesCreatePointerBarrier(d, hub->root(), x2, kRay, x2, kFar, 0, 0, nullptr));
        barriers.push_back(XFixesCreatePointerBarrier(d, hub->root(), kRay, y1, kFar, y1, 0, 0, nullptr));
        barriers.push_back(XFixesCreatePointerBarrier(d, hub->root(), kRay, y2, kFar, y2, 0, 0, nullptr));
        // Like a clip rectangle, the pointer moves inside at once.
        Window r = 0, child = 0;
        int px = 0, py = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (XQueryPointer(d, hub->root(), &r, &child, &px, &py, &wx, &wy, &mask)
            && (px < x1 || px >= x2 || py < y1 || py >= y2)) {
            int const nx = std::clamp(px, x1, x2 - 1);
            int const ny = std::clamp(py, y1, y2 - 1);
            XWarpPointer(d, None, hub->root(), 0, 0, 0, 0, nx, ny);
        }
        trap.failed();
        hub->after_requests();
    }

    bool window_client_size(CaptureTarget const& target, int* width, int* height) override
    {
        XConnection c;
        if (!c)
            return false;
        Window const w = resolve(c, target);
        if (!w)
            return false;
        auto const rect = client_rect(c.display(), c.root(), w);
        if (!rect)
            return false;
        if (width)
            *width = rect->w;
        if (height)
            *height = rect->h;
        return true;
    }

    bool resize_window(CaptureTarget const& target, int width, int height, int* out_width, int* out_height) override
    {
        if (out_width)
            *out_width = 0;
        if (out_height)
            *out_height = 0;
        XConnection c;
        if (!c)
            return false;
        Window const w = resolve(c, target);
        if (!w || !window_side_ok(width) || !window_side_ok(height))
            return false;
        Display* d = c.display();
        restore(c, w);
        FrameExtents const e = frame_extents(d, c.atoms(), w);
        int const outer_w = width + static_cast<int>(e.left + e.right);
        int const outer_h = height + static_cast<int>(e.top + e.bottom);
        ScreenRect const near = outer_rect(d, c.root(), c.atoms(), w).value_or(ScreenRect {0, 0, outer_w, outer_h});
        ScreenRect const work = work_area_near(d, c.root(), c.atoms(), near);
        int x = 0, y = 0;
        centre_in_work_area(work, outer_w, outer_h, &x, &y);
        request_frame_geometry(c, w, x, y, width, height);
        wait_until(d, 1000, [&] {
            auto const r = client_rect(d, c.root(), w);
            return r && r->w == width && r->h == height;
        });
        auto const reached = client_rect(d, c.root(), w);
        if (!reached)
            return false;
        if (out_width)
            *out_width = reached->w;
        if (out_height)
            *out_height = reached->h;
        return reached->w == width && reached->h == height;
    }

    bool window_placement(CaptureTarget const& target, WindowPlacement* out) override
    {
        XConnection c;
        if (!c || !out)
            return false;
        Window const w = resolve(c, target);
        if (!w)
            return false;
        Display* d = c.display();
        if (window_minimized(d, c.root(), c.atoms(), w))
            return false;
        auto const outer = outer_rect(d, c.root(), c.atoms(), w);
        if (!outer)
            return false;
        out->x = outer->x;
        out->y = outer->y;
        out->width = outer->w;
        out->height = outer->h;
        out->maximized = window_maximized(d, c.atoms(), w);
        return window_side_ok(outer->w) && window_side_ok(outer->h);
    }

    bool set_window_placement(CaptureTarget const& target, WindowPlacement const& p) override
    {
        XConnection c;
        if (!c)
            return false;
        Window const w = resolve(c, target);
        if (!w || !window_side_ok(p.width) || !window_side_ok(p.height))
            return false;
        Display* d = c.display();
        ScreenRect const wanted {p.x, p.y, p.width, p.height};
        bool on_monitor = false;
        for (auto const& m : monitor_rects(d, c.root()))
            on_monitor = on_monitor || rects_intersect(m, wanted);
        if (!on_monitor)
            return false;
        restore(c, w);
        FrameExtents const e = frame_extents(d, c.atoms(), w);
        if (p.maximized) {
            ScreenRect const seed = maximize_seed_rect(p.x, p.y, p.width, p.height);
            request_frame_geometry(c, w, seed.x, seed.y, seed.w, seed.h);
            wait_until(d, 1000, [&] {
                auto const r = client_rect(d, c.root(), w);
                return r && r->w == seed.w && r->h == seed.h;
            });
            change_net_wm_state(d, c.root(), c.atoms(), w, true, c.atoms().net_wm_state_maximized_vert,
                                c.atoms().net_wm_state_maximized_horz);
            return wait_until(d, 1000, [&] { return window_maximized(d, c.atoms(), w); });
        }
        auto const placed = [&] {
            auto const r = outer_rect(d, c.root(), c.atoms(), w);
            return r && r->x == p.x && r->y == p.y && r->w == p.width && r->h == p.height;
        };
        // The frame may still change after a restore (a maximised window has
        // thinner borders): ask again with the frame as it is then.
        for (int attempt = 0; attempt < 2; ++attempt) {
            FrameExtents const frame = attempt == 0 ? e : frame_extents(d, c.atoms(), w);
            int const client_w = p.width - static_cast<int>(frame.left + frame.right);
            int const client_h = p.height - static_cast<int>(frame.top + frame.bottom);
            if (client_w <= 0 || client_h <= 0)
                return false;
            request_frame_geometry(c, w, p.x, p.y, client_w, client_h);
            if (wait_until(d, attempt == 0 ? 500 : 1000, placed))
                return true;
        }
        return false;
    }

    void set_overlay_input_region(void* window, std::vector<ScreenRect> const* rects) override
    {
        overlay_input_region(to_window(window), rects);
    }
    void stack_below(void* window, void* other) override { overlay_stack_below(to_window(window), to_window(other)); }
    void set_layer(void* window, bool topmost, void* anchor, bool above) override
    {
        overlay_set_layer(to_window(window), topmost, to_window(anchor), above);
    }
    void park_on_minimize(void* window) override { overlay_park_on_minimize(to_window(window)); }
    void unpark(void* window) override { overlay_unpark(to_window(window)); }
    void place_offscreen(void* window, int width, int height) override
    {
        overlay_place_offscreen(to_window(window), width, height);
    }

    bool launch(LaunchRequest const& request, unsigned* pid, std::string* error) override
    {
        LaunchSteps steps;
        steps.file_exists = [](std::string const& path) {
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0;
        };
        steps.start_program = [](LaunchRequest const& r, unsigned* started, unsigned long* code) {
            std::vector<std::string> args = {r.target};
            for (auto& a : split_arguments(r.arguments))
                args.push_back(std::move(a));
            std::string const directory = launch_working_directory(r.target, r.working_directory);
            pid_t child = 0;
            int spawn_code = 0;
            if (!spawn(r.target.c_str(), args, directory, false, &child, &spawn_code)) {
                *code = static_cast<unsigned long>(spawn_code);
                return false;
            }
            reap_later(child);
            *started = static_cast<unsigned>(child);
            return true;
        };
        steps.open_target = [](std::string const& target, unsigned long* code) { return open_with_desktop(target, code); };
        return run_launch(request, steps, pid, error);
    }

    std::vector<ProcessMatch> find_processes(std::vector<std::string> const& paths) override
    {
        std::vector<ProcessMatch> out;
        if (paths.empty())
            return out;
        ProcessPathMatcher const matcher(paths);
        for (std::uint32_t pid : list_pids()) {
            if (!foreign_pid(pid, own_pid()))
                continue;
            std::string const image = proc_image_path(pid);
            if (image.empty() || !matcher.wants_file_name(file_name_of(image, "/")))
                continue;
            auto const index = matcher.match(image);
            if (!index)
                continue;
            out.push_back(ProcessMatch {pid, proc_start_ms(pid), static_cast<std::uint64_t>(*index)});
        }
        return out;
    }

    int close_process_windows(unsigned pid) override
    {
        if (!foreign_pid(pid, own_pid()))
            return 0;
        XConnection c;
        if (!c)
            return 0;
        Display* d = c.display();
        std::string const host = local_host_name();
        int count = 0;
        for (Window w : client_windows(c)) {
            WindowProcess const process = window_process(c, w, host);
            if (!process.local || process.pid != pid || !window_visible(c, w) || transient_for(d, w) != 0)
                continue;
            Atom* protocols = nullptr;
            int n = 0;
            bool polite = false;
            {
                XErrorTrap trap(d);
                if (XGetWMProtocols(d, w, &protocols, &n) && protocols) {
                    for (int i = 0; i < n; ++i)
                        polite = polite || protocols[i] == c.atoms().wm_delete_window;
                    XFree(protocols);
                }
                trap.failed();
            }
            if (!polite)
                continue; // it cannot be asked to close
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = w;
            event.xclient.message_type = c.atoms().wm_protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(c.atoms().wm_delete_window);
            event.xclient.data.l[1] = CurrentTime;
            XErrorTrap trap(d);
            Status const sent = XSendEvent(d, w, False, NoEventMask, &event);
            if (!trap.failed() && sent)
                ++count;
        }
        XFlush(d);
        return count;
    }

    bool terminate_process(unsigned pid, long long start_ms, std::string const& path) override
    {
        if (!foreign_pid(pid, own_pid()) || path.empty())
            return false;
        // Hold the process first, so the checks and the kill concern the same
        // process even if its id were reused meanwhile.
        int const fd = pidfd_open_compat(static_cast<pid_t>(pid));
        if (fd < 0 && errno != ENOSYS)
            return false;
        bool const same = same_program_run(start_ms, path, proc_start_ms(pid), proc_image_path(pid));
        bool killed = false;
        if (same)
            killed = fd >= 0 ? pidfd_kill(fd) == 0 : ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
        if (fd >= 0)
            close(fd);
        return killed;
    }

private:
    // Brings a minimised or maximised window back to its normal state.
    static void restore(XConnection& c, Window w)
    {
        Display* d = c.display();
        bool changed = false;
        if (window_minimized(d, c.root(), c.atoms(), w)) {
            XErrorTrap trap(d);
            XMapWindow(d, w); // a map request of an iconic window restores it
            trap.failed();
            changed = true;
        }
        if (window_maximized(d, c.atoms(), w)) {
            change_net_wm_state(d, c.root(), c.atoms(), w, false, c.atoms().net_wm_state_maximized_vert,
                                c.atoms().net_wm_state_maximized_horz);
            changed = true;
        }
        if (changed)
            wait_until(d, 1000, [&] {
                return !window_minimized(d, c.root(), c.atoms(), w) && !window_maximized(d, c.atoms(), w);
            });
    }

    // Asks for the frame's top-left at (x, y) and a client area of w x h.
    static void request_frame_geometry(XConnection& c, Window window, int x, int y, int w, int h)
    {
        Display* d = c.display();
        if (ewmh_wm_running(d, c.root(), c.atoms()) && window_managed(d, c.atoms(), window)) {
            long const north_west = 1;
            long const flags = north_west | (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11) | (2L << 12);
            send_root_message(d, c.root(), window, c.atoms().net_moveresize_window, flags, x, y, w, h);
            return;
        }
        XErrorTrap trap(d);
        XMoveResizeWindow(d, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
        trap.failed();
    }
};

} // namespace

std::unique_ptr<WindowSystem> make_window_system()
{
    // Made on the main thread, the window system takes that thread for its
    // event connection at once.
    if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid())
        XHub::instance();
    return std::make_unique<LinuxWindowSystem>();
}

int event_fd()
{
    XHub* hub = XHub::instance();
    if (!hub || !hub->on_home_thread())
        return -1;
    return hub->wake_fd();
}

void dispatch_pending()
{
    if (XHub* hub = XHub::existing())
        hub->dispatch_pending();
}

} // namespace korvel::platform::linux_layer
