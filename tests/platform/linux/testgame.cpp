// A small X11 program that opens one window for the window-system tests: by
// default a game-like window whose class the game detection knows
// ("KorvelFakeGame"), or an ordinary, owned, utility or dock window.
//
//   korvel_testgame [--class NAME] [--title TEXT] [--type normal|utility|dock|desktop]
//                   [--transient-for HEX] [--size WxH] [--pos X,Y] [--min-size WxH]
//                   [--no-pid] [--desktop N] [--keep-on-delete] [--no-delete-protocol]
//                   [--unmapped] [--windows N] [--undecorated]
//
// When its window is mapped (or managed) it prints "ready <hex id>" (one line per window
// with --windows) on standard output, and "press <button> <x> <y>" for every mouse press
// a window gets (in that window's pixels). WM_DELETE_WINDOW ends it with exit code 0
// unless --keep-on-delete is given. SIGTERM ends it with exit code 0.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_term(int) { g_stop = 1; }

bool parse_pair(char const* text, char sep, int* a, int* b)
{
    char* end = nullptr;
    long const x = std::strtol(text, &end, 10);
    if (!end || *end != sep)
        return false;
    long const y = std::strtol(end + 1, &end, 10);
    if (!end || *end)
        return false;
    *a = static_cast<int>(x);
    *b = static_cast<int>(y);
    return true;
}

void usage()
{
    std::fprintf(stderr, "usage: korvel_testgame [--class NAME] [--title TEXT] [--type T] [--transient-for HEX]"
                         " [--size WxH] [--pos X,Y] [--min-size WxH] [--no-pid] [--desktop N]"
                         " [--keep-on-delete] [--no-delete-protocol] [--unmapped] [--windows N]"
                         " [--undecorated]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    std::string cls = "KorvelFakeGame";
    std::string title = "KORVEL test game";
    std::string type = "normal";
    unsigned long transient_for = 0;
    int w = 320, h = 240, x = 100, y = 100;
    int min_w = 0, min_h = 0;
    bool set_pid = true;
    bool keep_on_delete = false;
    bool delete_protocol = true;
    bool mapped = true;
    long desktop = -1;
    int windows = 1;
    bool undecorated = false;

    for (int i = 1; i < argc; ++i) {
        std::string const a = argv[i];
        auto value = [&]() -> char const* {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--class")
            cls = value();
        else if (a == "--title")
            title = value();
        else if (a == "--type")
            type = value();
        else if (a == "--transient-for")
            transient_for = std::strtoul(value(), nullptr, 16);
        else if (a == "--size") {
            if (!parse_pair(value(), 'x', &w, &h))
                usage();
        } else if (a == "--pos") {
            if (!parse_pair(value(), ',', &x, &y))
                usage();
        } else if (a == "--min-size") {
            if (!parse_pair(value(), 'x', &min_w, &min_h))
                usage();
        } else if (a == "--no-pid")
            set_pid = false;
        else if (a == "--desktop")
            desktop = std::strtol(value(), nullptr, 10);
        else if (a == "--keep-on-delete")
            keep_on_delete = true;
        else if (a == "--no-delete-protocol")
            delete_protocol = false;
        else if (a == "--unmapped")
            mapped = false;
        else if (a == "--undecorated")
            undecorated = true;
        else if (a == "--windows")
            windows = std::max(1, std::atoi(value()));
        else
            usage();
    }

    std::signal(SIGTERM, on_term);
    std::signal(SIGINT, on_term);

    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "korvel_testgame: cannot open display\n");
        return 1;
    }
    int const screen = DefaultScreen(dpy);
    Window const root = RootWindow(dpy, screen);
    Atom const wm_protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom const wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    Atom const net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom const utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom const net_wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom const net_wm_type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    Atom const net_wm_desktop = XInternAtom(dpy, "_NET_WM_DESKTOP", False);

    std::vector<Window> created;
    for (int n = 0; n < windows; ++n) {
        XSetWindowAttributes attrs {};
        attrs.background_pixel = 0x3060a0 + 0x101010 * n;
        attrs.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask | ButtonPressMask;
        Window const win = XCreateWindow(dpy, root, x + 20 * n, y + 20 * n, w, h, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWBackPixel | CWEventMask, &attrs);

        XClassHint class_hint;
        std::string instance = cls;
        for (char& c : instance)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        class_hint.res_name = instance.data();
        class_hint.res_class = cls.data();
        XSetClassHint(dpy, win, &class_hint);

        if (!title.empty()) {
            XStoreName(dpy, win, title.c_str());
            XChangeProperty(dpy, win, net_wm_name, utf8, 8, PropModeReplace,
                            reinterpret_cast<unsigned char const*>(title.data()), static_cast<int>(title.size()));
        }
        if (set_pid) {
            long const pid = getpid();
            XChangeProperty(dpy, win, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char const*>(&pid), 1);
        }
        char hostname[256] = {};
        gethostname(hostname, sizeof hostname - 1);
        XTextProperty machine;
        char* host_list[] = {hostname};
        if (XStringListToTextProperty(host_list, 1, &machine)) {
            XSetWMClientMachine(dpy, win, &machine);
            XFree(machine.value);
        }
        if (type != "normal") {
            std::string const name = "_NET_WM_WINDOW_TYPE_" + [&] {
                std::string upper = type;
                for (char& c : upper)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return upper;
            }();
            Atom const t = XInternAtom(dpy, name.c_str(), False);
            XChangeProperty(dpy, win, net_wm_type, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char const*>(&t), 1);
        }
        if (transient_for)
            XSetTransientForHint(dpy, win, transient_for);
        if (desktop >= 0)
            XChangeProperty(dpy, win, net_wm_desktop, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char const*>(&desktop), 1);
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = USPosition | PPosition;
        hints->x = x;
        hints->y = y;
        if (min_w > 0 && min_h > 0) {
            hints->flags |= PMinSize;
            hints->min_width = min_w;
            hints->min_height = min_h;
        }
        XSetWMNormalHints(dpy, win, hints);
        XFree(hints);
        if (undecorated) {
            // Motif hints: decorations given, none wanted.
            long const motif[5] = {2, 0, 0, 0, 0};
            Atom const motif_hints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
            XChangeProperty(dpy, win, motif_hints, motif_hints, 32, PropModeReplace,
                            reinterpret_cast<unsigned char const*>(motif), 5);
        }
        if (delete_protocol) {
            Atom protocols[] = {wm_delete};
            XSetWMProtocols(dpy, win, protocols, 1);
        }
        if (mapped)
            XMapWindow(dpy, win);
        created.push_back(win);
    }
    XFlush(dpy);

    // Announce each window once it is mapped (or at once when it stays unmapped).
    std::vector<bool> announced(created.size(), false);
    auto announce = [&](std::size_t i) {
        if (!announced[i]) {
            announced[i] = true;
            std::printf("ready %lx\n", created[i]);
            std::fflush(stdout);
        }
    };
    if (!mapped)
        for (std::size_t i = 0; i < created.size(); ++i)
            announce(i);

    int const fd = ConnectionNumber(dpy);
    while (!g_stop) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify || ev.type == ReparentNotify) {
                // Mapped, or taken by the window manager (which keeps a window
                // of another desktop unmapped).
                for (std::size_t i = 0; i < created.size(); ++i)
                    if (created[i] == ev.xany.window)
                        announce(i);
            } else if (ev.type == ButtonPress) {
                std::printf("press %u %d %d\n", ev.xbutton.button, ev.xbutton.x, ev.xbutton.y);
                std::fflush(stdout);
            } else if (ev.type == ClientMessage && ev.xclient.message_type == wm_protocols
                       && static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) {
                if (!keep_on_delete) {
                    XCloseDisplay(dpy);
                    return 0;
                }
            }
        }
        pollfd p {fd, POLLIN, 0};
        poll(&p, 1, 200);
    }
    XCloseDisplay(dpy);
    return 0;
}
