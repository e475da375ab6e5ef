// A stand-in game for the capture tests: one managed X window whose client
// area shows a 4x4 grid of known colours (a small block in the top-left
// corner blinks on every frame, so the window redraws at a steady rate), and
// an endless sine tone played through PulseAudio.
//
//   korvel_capture_test_game [--size 640x360] [--fps 60] [--freq 440] [--title T] [--flash MS]
//                            [--flash-length MS] [--still] [--resizable]
//                            [--surround] [--silent] [--timebar] [--timebar-at ROW] [--log-input]
//                            [--fullscreen]
//
// With --fullscreen the window asks the window manager for the whole screen
// before it is mapped, without a frame, as full-screen games do (give it the
// screen's size).
//
// With --surround the tone plays on a 7.1 stream, from behind the player
// only (its rear left and rear right channels); the others stay silent.
//
// With --flash the game plays silence instead of the tone, with a short click
// every MS milliseconds, and turns its whole client area white for
// 100 ms (--flash-length) at the moment each click is heard: the sound server says how long
// the written sound takes to reach the speaker, so the picture follows the
// sound as the player perceives it. Its sound and drawing threads then ask
// for real-time scheduling (where allowed), so that a busy machine does not
// make the stand-in itself late.
//
// With --silent it plays a stream of digital silence (the sound server
// sees a game that plays, and hears nothing); with --freq 0 it opens no
// sound stream at all.
//
// With --timebar every frame carries the game's own wall clock: the low 32
// bits of the milliseconds since 1970, most significant first, as 32 cells
// (white 1, black 0) of width / 32 pixels across the top min(height, 48)
// rows, in place of the blinking block; --timebar-at puts the bar's first
// row at ROW instead (so that a bar of another program at the top leaves it
// readable).
//
// With --still nothing blinks: the picture stays as it is, as a paused game's
// or a menu's does, and the window is drawn only when exposed.
//
// It prints "ready <window id in hex>" once its window is mapped and drawn,
// "press <button> <x> <y>" for every mouse press it gets (in its client
// area's pixels), and runs until it is killed (or its parent dies).
//
// With --log-input it also prints what else of the keyboard and mouse it
// gets: "key <keysym> down|up <modifier state>" (the keysym's X name, the
// event's modifier mask in hex), "release <button>", "motion <dx> <dy>" (the
// pointer's move since the last one, in screen pixels) and "wheel <delta>"
// (120 a notch, positive away from the user).
#include "capture_test_game.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using capture_game::kCells;

constexpr int kRate = 48000;

// The surround stream's channels, in this order.
constexpr pa_channel_position_t kSurround[] = {
    PA_CHANNEL_POSITION_FRONT_LEFT, PA_CHANNEL_POSITION_FRONT_RIGHT, PA_CHANNEL_POSITION_FRONT_CENTER,
    PA_CHANNEL_POSITION_LFE,        PA_CHANNEL_POSITION_REAR_LEFT,   PA_CHANNEL_POSITION_REAR_RIGHT,
    PA_CHANNEL_POSITION_SIDE_LEFT,  PA_CHANNEL_POSITION_SIDE_RIGHT,
};
constexpr int kSurroundChannels = int(sizeof kSurround / sizeof kSurround[0]);

pa_simple* openPlayback(std::uint32_t tlengthUs, bool surround = false)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = kRate;
    spec.channels = surround ? kSurroundChannels : 2;
    pa_channel_map map {};
    map.channels = spec.channels;
    for (int c = 0; surround && c < kSurroundChannels; ++c)
        map.map[c] = kSurround[c];
    pa_buffer_attr attr {};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = std::uint32_t(pa_usec_to_bytes(tlengthUs, &spec));
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "korvel capture test game", PA_STREAM_PLAYBACK, nullptr, "game", &spec,
                                 surround ? &map : nullptr, &attr, &error);
    if (!s)
        std::fprintf(stderr, "game: no sound: %s\n", pa_strerror(error));
    return s;
}

std::int64_t steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Times (steady clock, microseconds) at which a click is heard, from the
// sound thread to the drawing loop, which a byte on `wakeFd` wakes.
struct FlashQueue {
    std::mutex mutex;
    std::deque<std::int64_t> times;
    int wakeFd = -1;

    void post(std::int64_t at)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            times.push_back(at);
        }
        char const byte = 1;
        (void)!write(wakeFd, &byte, 1);
    }
    // The next flash time, or 0.
    std::int64_t next()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times.empty() ? 0 : times.front();
    }
    void pop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!times.empty())
            times.pop_front();
    }
};

constexpr int kClickFrames = kRate / 100; // 10 ms of 1 kHz at 0.8
constexpr int kBlockFrames = kRate / 200; // written 5 ms at a time

// Silence with a click every `intervalMs`, the first one second in. After
// writing the block that holds a click's first sample, the stream's latency
// (from the last sample written to the speaker) tells when that sample is
// heard; the drawing loop flashes then.
void realTime()
{
    sched_param p {};
    p.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p); // refused without the right: then as it is
}

void playClicks(int intervalMs, FlashQueue* flashes)
{
    realTime();
    pa_simple* s = openPlayback(30000);
    if (!s)
        return;
    std::int64_t const period = std::int64_t(intervalMs) * kRate / 1000;
    std::int64_t nextClick = kRate;
    std::int64_t written = 0;
    std::vector<float> buffer(std::size_t(kBlockFrames) * 2);
    int error = 0;
    for (;;) {
        std::int64_t const clickStart = nextClick;
        bool startsHere = false;
        for (int i = 0; i < kBlockFrames; ++i) {
            std::int64_t const at = written + i;
            float v = 0.0f;
            if (at >= clickStart && at < clickStart + kClickFrames)
                v = float(0.8 * std::sin(2 * M_PI * 1000.0 * double(at - clickStart) / kRate));
            startsHere = startsHere || at == clickStart;
            buffer[std::size_t(i) * 2] = v;
            buffer[std::size_t(i) * 2 + 1] = v;
        }
        if (pa_simple_write(s, buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
            std::fprintf(stderr, "game: sound: %s\n", pa_strerror(error));
            pa_simple_free(s);
            return;
        }
        written += kBlockFrames;
        if (startsHere) {
            pa_usec_t const latency = pa_simple_get_latency(s, &error);
            std::int64_t const after = (written - clickStart) * 1000000 / kRate;
            flashes->post(steadyUs() + std::int64_t(latency) - after);
        }
        if (written >= clickStart + kClickFrames)
            nextClick = clickStart + period;
    }
}

void playTone(double freq, bool surround, bool silent)
{
    pa_simple* s = openPlayback(50000, surround);
    if (!s)
        return;
    int error = 0;
    std::size_t const channels = surround ? kSurroundChannels : 2;
    std::vector<bool> on(channels, !surround);
    if (surround)
        on[4] = on[5] = true; // rear left and rear right
    std::vector<float> buffer(480 * channels, 0.0f);
    double phase = 0;
    double const step = 2 * M_PI * freq / 48000.0;
    for (;;) {
        for (int i = 0; i < 480; ++i) {
            float const v = silent ? 0.0f : float(0.3 * std::sin(phase));
            phase += step;
            for (std::size_t c = 0; c < channels; ++c)
                buffer[std::size_t(i) * channels + c] = on[c] ? v : 0.0f;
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
    int flashMs = 0;
    int flashLengthMs = 100;
    bool still = false;
    bool surround = false;
    bool resizable = false;
    bool silent = false;
    bool timebar = false;
    int timebarRow = 0;
    bool logInput = false;
    bool fullscreen = false;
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
        else if (arg == "--flash" && i + 1 < argc)
            flashMs = std::atoi(argv[++i]);
        else if (arg == "--flash-length" && i + 1 < argc)
            flashLengthMs = std::atoi(argv[++i]);
        else if (arg == "--still")
            still = true;
        else if (arg == "--surround")
            surround = true;
        else if (arg == "--resizable")
            resizable = true;
        else if (arg == "--silent")
            silent = true;
        else if (arg == "--timebar")
            timebar = true;
        else if (arg == "--timebar-at" && i + 1 < argc)
            timebarRow = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--log-input")
            logInput = true;
        else if (arg == "--fullscreen")
            fullscreen = true;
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
    a.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask;
    if (logInput)
        a.event_mask |= KeyPressMask | KeyReleaseMask | ButtonReleaseMask | PointerMotionMask;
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
    if (!resizable) {
        XSizeHints size {};
        size.flags = PMinSize | PMaxSize;
        size.min_width = size.max_width = width;
        size.min_height = size.max_height = height;
        XSetWMNormalHints(dpy, win, &size);
    }
    if (fullscreen) {
        Atom const state = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(&state), 1);
    }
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

    auto drawScene = [&](bool white) {
        if (white) {
            XSetForeground(dpy, gc, 0xffffff);
            XFillRectangle(dpy, win, gc, 0, 0, unsigned(width), unsigned(height));
        } else {
            drawAll();
        }
        XFlush(dpy);
    };

    FlashQueue flashes;
    int wake[2] = {-1, -1};
    if (flashMs > 0) {
        if (pipe(wake) != 0) {
            std::fprintf(stderr, "game: no pipe\n");
            return 1;
        }
        flashes.wakeFd = wake[1];
        realTime();
        std::thread(playClicks, flashMs, &flashes).detach();
    } else if (freq > 0) {
        std::thread(playTone, freq, surround, silent).detach();
    }

    bool ready = false;
    bool blink = false;
    std::int64_t flashUntil = 0; // the picture is white until then
    // Where the pointer was last seen, for the motion lines.
    int pointerX = 0, pointerY = 0;
    bool havePointer = false;
    if (logInput) {
        Window rootBack = 0, child = 0;
        int wx = 0, wy = 0;
        unsigned mask = 0;
        havePointer = XQueryPointer(dpy, root, &rootBack, &child, &pointerX, &pointerY, &wx, &wy, &mask) != 0;
    }

    std::int64_t const frameUs = 1000000 / (fps > 0 ? fps : 60);
    std::int64_t next = steadyUs();
    int const fd = ConnectionNumber(dpy);
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == Expose && ev.xexpose.count == 0) {
                drawScene(flashUntil > 0);
                if (!ready) {
                    ready = true;
                    std::printf("ready 0x%lx\n", static_cast<unsigned long>(win));
                    std::fflush(stdout);
                }
            } else if (ev.type == ConfigureNotify && resizable
                       && (ev.xconfigure.width != width || ev.xconfigure.height != height)) {
                // Resized: the grid follows the window.
                width = ev.xconfigure.width;
                height = ev.xconfigure.height;
                drawScene(flashUntil > 0);
            } else if (ev.type == ButtonPress) {
                std::printf("press %u %d %d\n", ev.xbutton.button, ev.xbutton.x, ev.xbutton.y);
                if (logInput && (ev.xbutton.button == 4 || ev.xbutton.button == 5))
                    std::printf("wheel %d\n", ev.xbutton.button == 4 ? 120 : -120);
                std::fflush(stdout);
            } else if (ev.type == ButtonRelease) {
                std::printf("release %u\n", ev.xbutton.button);
                std::fflush(stdout);
            } else if (ev.type == KeyPress || ev.type == KeyRelease) {
                char const* name = XKeysymToString(XLookupKeysym(&ev.xkey, 0));
                std::printf("key %s %s 0x%x\n", name ? name : "?", ev.type == KeyPress ? "down" : "up",
                            ev.xkey.state);
                std::fflush(stdout);
            } else if (ev.type == MotionNotify) {
                if (havePointer)
                    std::printf("motion %d %d\n", ev.xmotion.x_root - pointerX, ev.xmotion.y_root - pointerY);
                std::fflush(stdout);
                pointerX = ev.xmotion.x_root;
                pointerY = ev.xmotion.y_root;
                havePointer = true;
            }
        }
        std::int64_t now = steadyUs();
        if (std::int64_t const flashAt = flashes.next(); flashAt > 0 && now >= flashAt) {
            flashes.pop();
            if (ready) {
                drawScene(true);
                flashUntil = flashAt + std::int64_t(flashLengthMs) * 1000;
            }
        }
        if (flashUntil > 0 && now >= flashUntil) {
            flashUntil = 0;
            drawScene(false);
        }
        if (now >= next) {
            if (ready && flashUntil == 0 && timebar) {
                std::uint32_t const bits = std::uint32_t(
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
                int const cell = width / 32;
                int const top = std::min(timebarRow, std::max(0, height - 1));
                unsigned const rows = unsigned(std::min(height - top, 48));
                for (int i = 0; i < 32; ++i) {
                    XSetForeground(dpy, gc, (bits >> (31 - i)) & 1 ? 0xffffff : 0x000000);
                    XFillRectangle(dpy, win, gc, i * cell, top, unsigned(cell), rows);
                }
                XFlush(dpy);
            } else if (ready && flashUntil == 0 && !still) {
                blink = !blink;
                XSetForeground(dpy, gc, blink ? 0xffffff : 0x000000);
                XFillRectangle(dpy, win, gc, 0, 0, 8, 8);
                XFlush(dpy);
            }
            next += frameUs;
            if (next < now)
                next = now;
        }
        now = steadyUs();
        std::int64_t until = next;
        if (std::int64_t const flashAt = flashes.next(); flashAt > 0)
            until = std::min(until, flashAt);
        if (flashUntil > 0)
            until = std::min(until, flashUntil);
        std::int64_t const waitUs = std::max<std::int64_t>(0, until - now);
        timespec const timeout {time_t(waitUs / 1000000), long(waitUs % 1000000) * 1000};
        pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (ppoll(p, wake[0] >= 0 ? 2 : 1, &timeout, nullptr) > 0 && (p[1].revents & POLLIN)) {
            char drain[64];
            (void)!read(wake[0], drain, sizeof drain);
        }
    }
}
