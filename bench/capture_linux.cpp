// What capturing costs on Linux: a 1920x1080 window redrawn 60 times a second
// is captured by the window capture ("wgc") and by the screen-area capture
// ("dxgidup"), one after the other. Prints the frames delivered per second,
// the CPU time per frame of the capture thread and of the X server (beyond
// what the drawing alone costs it), and the time from a redraw to its frame.
// The screen-area capture is measured once more with a full-size transparent
// window over the game (as the overlay and the crop frame lie over it).
//
//   capture_linux [seconds per source, default 5]
// Needs an X server ($DISPLAY); run it inside scripts/test-session.sh.
#include "platform/backend_registry.h"
#include "platform/platform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;

double thread_cpu_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::int64_t now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The X server's process: the owner of the listening socket of $DISPLAY.
// 0 when it cannot be found (another machine, no permission).
pid_t x_server_pid()
{
    char const* display = std::getenv("DISPLAY");
    if (!display || display[0] != ':')
        return 0;
    std::string number(display + 1);
    number = number.substr(0, number.find('.'));
    std::string const path = "/tmp/.X11-unix/X" + number;
    std::ifstream unix_sockets("/proc/net/unix");
    std::string line;
    std::vector<std::string> inodes;
    while (std::getline(unix_sockets, line)) {
        if (line.size() < path.size() || line.compare(line.size() - path.size(), path.size(), path) != 0)
            continue;
        std::istringstream fields(line);
        std::string f;
        std::vector<std::string> cols;
        while (fields >> f)
            cols.push_back(f);
        if (cols.size() >= 7)
            inodes.push_back("socket:[" + cols[6] + "]");
    }
    if (inodes.empty())
        return 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    pid_t found = 0;
    while (dirent* e = readdir(proc)) {
        pid_t const pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::string const fd_dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR* fds = opendir(fd_dir.c_str());
        if (!fds)
            continue;
        while (dirent* fe = readdir(fds)) {
            char target[64] = {};
            std::string const link = fd_dir + "/" + fe->d_name;
            ssize_t const n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            for (auto const& inode : inodes)
                if (inode == target)
                    found = pid;
            if (found)
                break;
        }
        closedir(fds);
        if (found)
            break;
    }
    closedir(proc);
    return found;
}

// CPU time the process has used, in milliseconds.
double process_cpu_ms(pid_t pid)
{
    if (pid <= 0)
        return -1;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto const close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// The "game": a full-screen window that redraws itself kFps times a second
// from a connection of its own.
class Game {
public:
    Game()
    {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_)
            return;
        XSetWindowAttributes a {};
        a.override_redirect = True;
        a.background_pixel = 0;
        win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        gc_ = XCreateGC(dpy_, win_, 0, nullptr);
        back_ = XCreatePixmap(dpy_, win_, kWidth, kHeight, unsigned(DefaultDepth(dpy_, DefaultScreen(dpy_))));
        XMapRaised(dpy_, win_);
        XSync(dpy_, False);
    }
    ~Game()
    {
        stop();
        if (dpy_) {
            XFreeGC(dpy_, gc_);
            XFreePixmap(dpy_, back_);
            XDestroyWindow(dpy_, win_);
            XCloseDisplay(dpy_);
        }
    }
    bool ok() const { return dpy_ && win_; }
    Window id() const { return win_; }

    void start()
    {
        quit_ = false;
        thread_ = std::thread([this] { run(); });
    }
    void stop()
    {
        quit_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::int64_t last_draw_us() const { return last_draw_.load(); }
    int draws() const { return draws_.load(); }

private:
    void run()
    {
        auto next = std::chrono::steady_clock::now();
        int frame = 0;
        while (!quit_) {
            // A new picture each frame, drawn off the window and presented
            // in one copy, as a game's swap chain does: the whole window in a
            // new colour and a moving block.
            unsigned long const colour = (unsigned long)((frame * 0x030507) & 0xffffff);
            XSetForeground(dpy_, gc_, colour);
            XFillRectangle(dpy_, back_, gc_, 0, 0, kWidth, kHeight);
            XSetForeground(dpy_, gc_, 0xffffff);
            XFillRectangle(dpy_, back_, gc_, (frame * 13) % (kWidth - 200), 400, 200, 200);
            XCopyArea(dpy_, back_, win_, gc_, 0, 0, kWidth, kHeight, 0, 0);
            XSync(dpy_, False);
            last_draw_.store(now_us());
            ++draws_;
            ++frame;
            next += std::chrono::microseconds(1000000 / kFps);
            std::this_thread::sleep_until(next);
        }
    }

    Display* dpy_ = nullptr;
    Window win_ = 0;
    Pixmap back_ = 0;
    GC gc_ {};
    std::thread thread_;
    std::atomic<bool> quit_ {false};
    std::atomic<std::int64_t> last_draw_ {0};
    std::atomic<int> draws_ {0};
};

// A window of the game's size over it in 32-bit ARGB, transparent but for
// one translucent card, as the overlay lies over a game.
class TransparentCover {
public:
    TransparentCover()
    {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_)
            return;
        XVisualInfo info {};
        if (!XMatchVisualInfo(dpy_, DefaultScreen(dpy_), 32, TrueColor, &info))
            return;
        Window const root = DefaultRootWindow(dpy_);
        colormap_ = XCreateColormap(dpy_, root, info.visual, AllocNone);
        XSetWindowAttributes a {};
        a.override_redirect = True;
        a.background_pixel = 0;
        a.border_pixel = 0;
        a.colormap = colormap_;
        win_ = XCreateWindow(dpy_, root, 0, 0, kWidth, kHeight, 0, 32, InputOutput, info.visual,
                             CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &a);
        XMapRaised(dpy_, win_);
        GC gc = XCreateGC(dpy_, win_, 0, nullptr);
        XSetForeground(dpy_, gc, 0x80800080); // magenta at half alpha, premultiplied
        XFillRectangle(dpy_, win_, gc, kWidth / 2 - 100, kHeight / 2 - 50, 200, 100);
        XFreeGC(dpy_, gc);
        XSync(dpy_, False);
    }
    ~TransparentCover()
    {
        if (dpy_) {
            if (win_)
                XDestroyWindow(dpy_, win_);
            if (colormap_)
                XFreeColormap(dpy_, colormap_);
            XCloseDisplay(dpy_);
        }
    }
    bool ok() const { return win_ != 0; }

private:
    Display* dpy_ = nullptr;
    Window win_ = 0;
    Colormap colormap_ = 0;
};

struct Result {
    bool ok = false;
    double fps = 0;
    double thread_ms_per_frame = 0;
    double server_ms_per_frame = -1;
    double latency_ms = 0;
    int width = 0, height = 0;
};

Result measure(korvel::BackendRegistry const& registry, char const* name, Game& game, double seconds,
               double server_baseline_ms_per_s, pid_t server)
{
    Result r;
    auto source = registry.make_capture(name);
    if (!source)
        return r;
    std::mutex m;
    int frames = 0;
    double first_cpu = -1, last_cpu = 0;
    double latency_sum = 0;
    int latency_n = 0;
    bool counting = false;
    korvel::CaptureCallbacks cb;
    cb.frame = [&](korvel::VideoFrame const& f) {
        double const cpu = thread_cpu_ms();
        std::int64_t const drawn = game.last_draw_us();
        std::lock_guard lock(m);
        if (!counting)
            return;
        if (first_cpu < 0)
            first_cpu = cpu;
        last_cpu = cpu;
        ++frames;
        r.width = f.width;
        r.height = f.height;
        if (drawn > 0) {
            latency_sum += double(now_us() - drawn) / 1000.0;
            ++latency_n;
        }
    };
    korvel::CaptureTarget target;
    char id[32];
    std::snprintf(id, sizeof id, "%lx", (unsigned long)game.id());
    target.id = id;
    korvel::CaptureOptions options;
    options.client_only = true;
    options.repeat_us = std::string(name) == "dxgidup" ? 40000 : 0;
    if (!source->start(target, cb, options)) {
        std::fprintf(stderr, "%s: start failed: %s\n", name, source->last_error().c_str());
        return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // settle
    double const server_before = process_cpu_ms(server);
    {
        std::lock_guard lock(m);
        counting = true;
    }
    auto const t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    {
        std::lock_guard lock(m);
        counting = false;
    }
    double const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double const server_after = process_cpu_ms(server);
    source->stop();

    r.ok = frames > 1;
    r.fps = frames / elapsed;
    r.thread_ms_per_frame = frames > 1 ? (last_cpu - first_cpu) / (frames - 1) : 0;
    if (server_before >= 0 && server_after >= 0 && frames > 0)
        r.server_ms_per_frame = ((server_after - server_before) - server_baseline_ms_per_s * elapsed) / frames;
    r.latency_ms = latency_n ? latency_sum / latency_n : 0;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    double const seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "capture_linux: no X display (run it inside scripts/test-session.sh)\n");
        return 1;
    }
    Game game;
    if (!game.ok()) {
        std::fprintf(stderr, "capture_linux: cannot open the X display\n");
        return 1;
    }
    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    pid_t const server = x_server_pid();

    // What the drawing alone costs the X server.
    game.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double const base_before = process_cpu_ms(server);
    int const draws_before = game.draws();
    auto const t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double const base_elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double const base_after = process_cpu_ms(server);
    double const baseline = server > 0 ? (base_after - base_before) / base_elapsed : 0;
    double const draw_rate = (game.draws() - draws_before) / base_elapsed;

    std::printf("Capturing a %dx%d window redrawn at %d fps (measured %.1f draws/s), %.1f s per source\n", kWidth,
                kHeight, kFps, draw_rate, seconds);
    if (server > 0)
        std::printf("X server (pid %d) spends %.2f ms/s on the drawing alone\n", int(server), baseline);
    else
        std::printf("X server process not found: its share is not measured\n");
    std::printf("%-8s %10s %12s %22s %22s %14s\n", "source", "frame", "frames/s", "capture thread ms/frame",
                "X server ms/frame", "latency ms");
    auto print = [&](char const* label, Result const& r) {
        if (!r.ok) {
            std::printf("%-8s failed\n", label);
            return;
        }
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", r.width, r.height);
        char server_text[32] = "n/a";
        if (r.server_ms_per_frame >= 0 || server > 0)
            std::snprintf(server_text, sizeof server_text, "%.2f", r.server_ms_per_frame);
        std::printf("%-8s %10s %12.1f %22.2f %22s %14.2f\n", label, size, r.fps, r.thread_ms_per_frame, server_text,
                    r.latency_ms);
    };
    for (char const* name : {"wgc", "dxgidup"})
        print(name, measure(registry, name, game, seconds, baseline, server));
    {
        TransparentCover cover;
        if (cover.ok()) {
            std::printf("with a full-size transparent window over the game (the overlay's case):\n");
            print("dxgidup", measure(registry, "dxgidup", game, seconds, baseline, server));
        } else {
            std::printf("no 32-bit visual: the transparent window over the game is not measured\n");
        }
    }
    game.stop();
    return 0;
}
