// A stand-in game for the capture tests: one managed X window whose client
// area shows a 4x4 grid of known colours (a small block in the top-left
// corner blinks on every frame, so the window redraws at a steady rate), and
// an endless sine tone played through PulseAudio.
//
//   korvel_capture_test_game [--size 640x360] [--fps 60] [--freq 440] [--title T]
//
// It prints "ready <window id in hex>" once its window is mapped and drawn,
// and runs until it is killed (or its parent dies).
#include "capture_test_game.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using capture_game::kCells;

void playTone(double freq)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = 48000;
    spec.channels = 2;
    pa_buffer_attr attr {};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(48000 * 2 * sizeof(float) / 20); // 50 ms
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "korvel capture test game", PA_STREAM_PLAYBACK, nullptr, "game", &spec,
                                 nullptr, &attr, &error);
    if (!s) {
        std::fprintf(stderr, "game: no sound: %s\n", pa_strerror(error));
        return;
    }
    std::vector<float> buffer(480 * 2);
    double phase = 0;
    double const step = 2 * M_PI * freq / 48000.0;
    for (;;) {
        for (int i = 0; i < 480; ++i) {
            float const v = float(0.3 * std::sin(phase));
            phase += step;
            buffer[std::size_t(i) * 2] = v;
            buffer[std::size_t(i) * 2 + 1] = v;
        }
        if (pa_simple_write(s, buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "game: sound: %s\n", pa_strerror(error));
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int width = 640;
    int height = 360;
    int fps = 60;
    double freq = 440;
    std::string title = "KORVEL Capture Test Game";
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        else if (arg == "--fps" && i + 1 < argc)
            fps = std::atoi(argv[++i]);
        else if (arg == "--freq" && i + 1 < argc)
            freq = std::atof(argv[++i]);
        else if (arg == "--title" && i + 1 < argc)
            title = argv[++i];
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "game: no display\n");
        return 1;
    }
    int const screen = DefaultScreen(dpy);
    Window const root = RootWindow(dpy, screen);
    XSetWindowAttributes a {};
    a.background_pixel = BlackPixel(dpy, screen);
    a.event_mask = ExposureMask | StructureNotifyMask;
    Window const win = XCreateWindow(dpy, root, 200, 150, unsigned(width), unsigned(height), 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XStoreName(dpy, win, title.c_str());
    XClassHint hint {const_cast<char*>("korvel_capture_test_game"), const_cast<char*>("KorvelCaptureTestGame")};
    XSetClassHint(dpy, win, &hint);
    long const pid = long(getpid());
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(&pid), 1);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    XTextProperty machine {};
    char* hosts[1] = {host};
    if (XStringListToTextProperty(hosts, 1, &machine)) {
        XSetWMClientMachine(dpy, win, &machine);
        XFree(machine.value);
    }
    XSizeHints size {};
    size.flags = PMinSize | PMaxSize;
    size.min_width = size.max_width = width;
    size.min_height = size.max_height = height;
    XSetWMNormalHints(dpy, win, &size);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    XMapWindow(dpy, win);

    auto drawAll = [&] {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                XSetForeground(dpy, gc, kCells[r * 4 + c]);
                int const x0 = c * width / 4;
                int const y0 = r * height / 4;
                XFillRectangle(dpy, win, gc, x0, y0, unsigned((c + 1) * width / 4 - x0),
                               unsigned((r + 1) * height / 4 - y0));
            }
        }
    };

    bool ready = false;
    bool blink = false;
    if (freq > 0)
        std::thread(playTone, freq).detach();
    auto next = std::chrono::steady_clock::now();
    int const fd = ConnectionNumber(dpy);
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == Expose && ev.xexpose.count == 0) {
                drawAll();
                XFlush(dpy);
                if (!ready) {
                    ready = true;
                    std::printf("ready 0x%lx\n", static_cast<unsigned long>(win));
                    std::fflush(stdout);
                }
            }
        }
        auto const now = std::chrono::steady_clock::now();
        if (now >= next) {
            if (ready) {
                blink = !blink;
                XSetForeground(dpy, gc, blink ? 0xffffff : 0x000000);
                XFillRectangle(dpy, win, gc, 0, 0, 8, 8);
                XFlush(dpy);
            }
            next += std::chrono::microseconds(1000000 / (fps > 0 ? fps : 60));
            if (next < now)
                next = now;
        }
        auto const wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
        pollfd p {fd, POLLIN, 0};
        poll(&p, 1, int(std::max<long long>(0, wait.count())));
    }
}
