// Helpers of the window-system tests: the test game as a child process, a
// test X connection of our own for queries and injected input, and pumping
// the window system's event delivery until a condition holds.
#pragma once

// GoogleTest before the X headers, whose macros (None, Bool, ...) it does not survive.
#include <gtest/gtest.h>

#include "platform/linux/window_system_linux.h"
#include "platform/linux/x11_errors.h"
#include "platform/platform.h"
#include "tree_paths.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace winsys_test {

inline std::string testgame_path() { return korveltest::treePath(KORVEL_TESTGAME); }

// Runs the window system's event delivery until `done` holds or the time is
// up (generous: the window manager answers asynchronously).
inline bool pump_until(std::function<bool()> const& done, int timeout_ms = 10000)
{
    int const fd = korvel::platform::linux_layer::event_fd();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        korvel::platform::linux_layer::dispatch_pending();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pollfd p {fd, POLLIN, 0};
        poll(&p, fd >= 0 ? 1 : 0, 20);
    }
}

// Pumps for a while, for "nothing more happens" checks.
inline void pump_for(int ms)
{
    pump_until([] { return false; }, ms);
}

// A test X connection of our own.
class TestDisplay {
public:
    TestDisplay()
    {
        // Errors about windows that went away are expected here: the layer's
        // recording handler takes them instead of ending the test.
        korvel::platform::linux_layer::ensure_x_error_handler();
        d_ = XOpenDisplay(nullptr);
    }
    ~TestDisplay()
    {
        if (d_)
            XCloseDisplay(d_);
    }
    Display* get() const { return d_; }
    Window root() const { return DefaultRootWindow(d_); }
    Atom atom(char const* name) const { return XInternAtom(d_, name, False); }

    std::vector<unsigned long> cardinals(Window w, char const* property, Atom type = AnyPropertyType) const
    {
        std::vector<unsigned long> out;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, w, atom(property), 0, 4096, False, type, &actual, &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            auto const* v = reinterpret_cast<unsigned long const*>(data);
            out.assign(v, v + count);
        }
        if (data)
            XFree(data);
        return out;
    }
    bool has_state(Window w, char const* state) const
    {
        for (unsigned long a : cardinals(w, "_NET_WM_STATE"))
            if (a == atom(state))
                return true;
        return false;
    }
    Window active() const
    {
        auto const v = cardinals(root(), "_NET_ACTIVE_WINDOW");
        return v.empty() ? 0 : static_cast<Window>(v[0]);
    }
    std::vector<Window> client_list() const
    {
        auto const v = cardinals(root(), "_NET_CLIENT_LIST");
        return std::vector<Window>(v.begin(), v.end());
    }
    bool in_client_list(Window w) const
    {
        auto const list = client_list();
        return std::find(list.begin(), list.end(), w) != list.end();
    }
    // The root's children, bottom to top.
    std::vector<Window> stacking() const
    {
        std::vector<Window> out;
        Window r = 0, p = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(d_, root(), &r, &p, &children, &n) && children) {
            out.assign(children, children + n);
            XFree(children);
        }
        return out;
    }
    Window top_level(Window w) const
    {
        Window current = w;
        for (int i = 0; i < 32; ++i) {
            Window r = 0, parent = 0;
            Window* children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(d_, current, &r, &parent, &children, &n))
                return 0;
            if (children)
                XFree(children);
            if (parent == r)
                return current;
            current = parent;
        }
        return current;
    }
    int stack_index(Window w) const
    {
        auto const order = stacking();
        Window const top = top_level(w);
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == top)
                return static_cast<int>(i);
        return -1;
    }
    // The stacking order, bottom to top, with the named windows marked.
    std::string describe_stack(std::vector<std::pair<Window, char const*>> const& named) const
    {
        std::string out;
        for (Window top : stacking()) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%lx", top);
            out += buffer;
            for (auto const& [w, name] : named)
                if (top_level(w) == top)
                    out += std::string("(") + name + ")";
            out += ' ';
        }
        return out;
    }
    // Client area in root coordinates.
    bool client_rect(Window w, int* x, int* y, int* width, int* height) const
    {
        Window r = 0, child = 0;
        int gx = 0, gy = 0;
        unsigned int gw = 0, gh = 0, border = 0, depth = 0;
        if (!XGetGeometry(d_, w, &r, &gx, &gy, &gw, &gh, &border, &depth))
            return false;
        if (!XTranslateCoordinates(d_, w, root(), 0, 0, x, y, &child))
            return false;
        *width = static_cast<int>(gw);
        *height = static_cast<int>(gh);
        return true;
    }
    bool viewable(Window w) const
    {
        XWindowAttributes a {};
        return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
    }
    bool override_redirect(Window w) const
    {
        XWindowAttributes a {};
        return XGetWindowAttributes(d_, w, &a) && a.override_redirect;
    }
    // EWMH requests, as a pager would send them.
    void message(Window w, char const* type, long l0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0)
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = l0;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(d_);
    }
    void activate(Window w) { message(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0); }
    void switch_desktop(long n) { message(root(), "_NET_CURRENT_DESKTOP", n, CurrentTime); }
    long current_desktop() const
    {
        auto const v = cardinals(root(), "_NET_CURRENT_DESKTOP");
        return v.empty() ? -1 : static_cast<long>(v[0]);
    }
    void iconify(Window w)
    {
        XIconifyWindow(d_, w, DefaultScreen(d_));
        XFlush(d_);
    }
    // Minimises a window and waits until the window manager has answered:
    // changed the window's WM_STATE or _NET_WM_STATE (or the program that
    // parks it has). Now and then the window manager leaves a request
    // unanswered (under load a window stayed shown, its state untouched, for
    // 20 s, while the next request was answered at once): with no answer
    // within `answer_ms` the request goes again, as a user clicks again.
    // False when no try was answered.
    bool iconify_answered(Window w, int tries = 4, int answer_ms = 3000)
    {
        XSelectInput(d_, w, PropertyChangeMask);
        Atom const wm_state = atom("WM_STATE");
        Atom const net_wm_state = atom("_NET_WM_STATE");
        for (int i = 0; i < tries; ++i) {
            iconify(w);
            bool const answered = wait([&] {
                bool seen = false;
                XEvent e;
                while (XCheckTypedWindowEvent(d_, w, PropertyNotify, &e))
                    seen = seen || e.xproperty.atom == wm_state || e.xproperty.atom == net_wm_state;
                return seen;
            }, answer_ms);
            if (answered) {
                XSelectInput(d_, w, NoEventMask);
                return true;
            }
        }
        XSelectInput(d_, w, NoEventMask);
        return false;
    }

    // Injected input through XTEST.
    void key(KeySym sym, bool down)
    {
        KeyCode const code = XKeysymToKeycode(d_, sym);
        XTestFakeKeyEvent(d_, code, down ? True : False, CurrentTime);
        XFlush(d_);
    }
    void tap(KeySym sym)
    {
        key(sym, true);
        key(sym, false);
    }
    void button(unsigned int b, bool down)
    {
        XTestFakeButtonEvent(d_, b, down ? True : False, CurrentTime);
        XFlush(d_);
    }
    void move_by(int dx, int dy)
    {
        XTestFakeRelativeMotionEvent(d_, dx, dy, CurrentTime);
        XFlush(d_);
    }
    void move_to(int x, int y)
    {
        XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, CurrentTime);
        XFlush(d_);
    }
    void pointer(int* x, int* y) const
    {
        Window r = 0, c = 0;
        int wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(d_, root(), &r, &c, x, y, &wx, &wy, &mask);
    }

    // A plain top-level window of this test process.
    Window create_window(int x, int y, int w, int h, char const* title, bool override_redirect = false)
    {
        XSetWindowAttributes attrs {};
        attrs.override_redirect = override_redirect ? True : False;
        attrs.background_pixel = 0x808080;
        Window const win = XCreateWindow(d_, root(), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                         CopyFromParent, InputOutput, CopyFromParent,
                                         CWOverrideRedirect | CWBackPixel, &attrs);
        XStoreName(d_, win, title);
        long const pid = getpid();
        XChangeProperty(d_, win, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(&pid), 1);
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = USPosition | PPosition;
        hints->x = x;
        hints->y = y;
        XSetWMNormalHints(d_, win, hints);
        XFree(hints);
        XFlush(d_);
        return win;
    }
    // Maps a window and waits until it is viewable (managed when it is not
    // override-redirect).
    bool map_and_wait(Window w)
    {
        XMapWindow(d_, w);
        XFlush(d_);
        bool const managed = !override_redirect(w);
        return wait([&] { return viewable(w) && (!managed || in_client_list(w)); });
    }
    // Waits (syncing with the server) until `done` holds.
    bool wait(std::function<bool()> const& done, int timeout_ms = 10000)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            XSync(d_, False);
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    Display* d_ = nullptr;
};

// One run of the test game (or of another program with the test game as
// its child), with the window ids it announced.
class TestGame {
public:
    explicit TestGame(std::vector<std::string> args, std::string program = testgame_path(),
                      std::vector<std::string> extra_env = {}, std::size_t windows = 1)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawnattr_t attrs;
        posix_spawnattr_init(&attrs);
        posix_spawnattr_setpgroup(&attrs, 0);
        posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
        std::vector<std::string> argv_text = {program};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e)
            env_text.push_back(*e);
        env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> envp;
        for (auto& e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, &attrs, argv.data(), envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attrs);
        close(fds[1]);
        out_ = fds[0];
        read_windows(windows);
    }
    ~TestGame() { stop(); }
    TestGame(TestGame const&) = delete;
    TestGame& operator=(TestGame const&) = delete;

    pid_t pid() const { return pid_; }
    Window window(std::size_t i = 0) const { return i < windows_.size() ? windows_[i] : 0; }
    std::string id(std::size_t i = 0) const
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%lx", window(i));
        return buffer;
    }
    bool running() const { return pid_ > 0 && !exited_; }

    // Waits for the process to end by itself; its exit code, or -1.
    int wait_exit(int timeout_ms = 10000)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (pid_ > 0 && !exited_) {
            int status = 0;
            pid_t const r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return code_;
    }

    void stop()
    {
        if (pid_ > 0 && !exited_) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            exited_ = true;
        }
        if (out_ >= 0) {
            close(out_);
            out_ = -1;
        }
    }

private:
    void read_windows(std::size_t count)
    {
        std::string buffer;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (windows_.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p {out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char chunk[256];
            ssize_t const n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                std::string const line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                if (line.rfind("ready ", 0) == 0)
                    windows_.push_back(static_cast<Window>(std::strtoul(line.c_str() + 6, nullptr, 16)));
            }
        }
    }

    pid_t pid_ = 0;
    int out_ = -1;
    bool exited_ = false;
    int code_ = -1;
    std::vector<Window> windows_;
};

// The target of a window in a listing, or null.
inline korvel::CaptureTarget const* find_target(std::vector<korvel::CaptureTarget> const& list, Window w)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lx", w);
    for (auto const& t : list)
        if (t.id == buffer)
            return &t;
    return nullptr;
}

inline korvel::CaptureTarget target_of(Window w)
{
    korvel::CaptureTarget t;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lx", w);
    t.id = buffer;
    return t;
}

} // namespace winsys_test
