// Test doubles for the capture tests: an X client of its own (own connection,
// own event thread, like a separate program) that draws a known pattern and
// redraws it on every Expose, and a sink that keeps what a capture source
// delivers; the sources by name and the display check.
#pragma once

#include "platform/backend_registry.h"
#include "platform/platform.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace capture_test {

inline std::string hex_id(unsigned long id)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lx", id);
    return text;
}

// 0xRRGGBB at (x, y) of the pattern `seed`.
inline std::uint32_t pattern(int x, int y, int seed)
{
    std::uint32_t const r = std::uint32_t(x * 3 + seed * 40) & 0xff;
    std::uint32_t const g = std::uint32_t(y * 5 + seed * 7) & 0xff;
    std::uint32_t const b = std::uint32_t(x + y * 2 + seed * 91) & 0xff;
    return (r << 16) | (g << 8) | b;
}

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
};

class TestWindow {
public:
    struct Options {
        int x = 100;
        int y = 100;
        int w = 320;
        int h = 240;
        bool override_redirect = false; // false: managed (decorated by the window manager)
        int seed = 1;
        std::uint32_t solid = 0xffffffff; // a solid colour instead of the pattern when not 0xffffffff
    };

    explicit TestWindow(Options o)
        : opt_(o)
        , seed_(o.seed)
        , solid_(o.solid)
    {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_)
            return;
        // A new connection may get the resource ids of one that just closed;
        // skip ids so that no window of this process reuses an earlier one's
        // (the window manager may still know the old window by that id).
        static std::atomic<int> windows {0};
        Window root = DefaultRootWindow(dpy_);
        for (int i = windows++ * 4; i > 0; --i)
            XFreePixmap(dpy_, XCreatePixmap(dpy_, root, 1, 1, unsigned(DefaultDepth(dpy_, DefaultScreen(dpy_)))));
        XSetWindowAttributes a {};
        a.override_redirect = o.override_redirect ? True : False;
        a.background_pixmap = None;
        a.event_mask = ExposureMask | StructureNotifyMask;
        win_ = XCreateWindow(dpy_, root, o.x, o.y, unsigned(o.w), unsigned(o.h), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixmap | CWEventMask, &a);
        if (!o.override_redirect) {
            XSizeHints hints {};
            hints.flags = USPosition | USSize;
            hints.x = o.x;
            hints.y = o.y;
            hints.width = o.w;
            hints.height = o.h;
            XSetWMNormalHints(dpy_, win_, &hints);
            XStoreName(dpy_, win_, "capture test window");
        }
        gc_ = XCreateGC(dpy_, win_, 0, nullptr);
        w_ = o.w;
        h_ = o.h;
        XMapRaised(dpy_, win_);
        XFlush(dpy_);
        thread_ = std::thread([this] { run(); });
    }

    ~TestWindow()
    {
        quit_ = true;
        if (thread_.joinable())
            thread_.join();
        if (dpy_) {
            if (win_ && !destroyed_)
                XDestroyWindow(dpy_, win_);
            XFreeGC(dpy_, gc_);
            XCloseDisplay(dpy_);
        }
    }

    bool ok() const { return dpy_ && win_; }
    Window id() const { return win_; }
    std::string id_hex() const { return hex_id(win_); }
    int seed() const { return seed_; }

    // Waits until the window is mapped and drawn at least `draws` times.
    bool wait_drawn(int draws = 1, int timeout_ms = 10000)
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return mapped_ && draws_ >= draws; });
    }
    int draws()
    {
        std::lock_guard lock(m_);
        return draws_;
    }

    void set_seed(int seed)
    {
        std::lock_guard lock(m_);
        seed_ = seed;
        solid_ = 0xffffffff;
        draw_locked();
    }
    void set_solid(std::uint32_t rgb)
    {
        std::lock_guard lock(m_);
        solid_ = rgb;
        draw_locked();
    }
    void resize(int w, int h)
    {
        std::lock_guard lock(m_);
        XResizeWindow(dpy_, win_, unsigned(w), unsigned(h));
        XFlush(dpy_);
    }
    void move(int x, int y)
    {
        std::lock_guard lock(m_);
        XMoveWindow(dpy_, win_, x, y);
        XFlush(dpy_);
    }
    void raise()
    {
        std::lock_guard lock(m_);
        XRaiseWindow(dpy_, win_);
        XFlush(dpy_);
    }
    void destroy()
    {
        std::lock_guard lock(m_);
        if (destroyed_)
            return;
        XDestroyWindow(dpy_, win_);
        XSync(dpy_, False);
        destroyed_ = true;
    }
    // Size of the drawn picture the window had at its last draw.
    void size(int* w, int* h)
    {
        std::lock_guard lock(m_);
        *w = w_;
        *h = h_;
    }

    // The client area on the screen, read from the server.
    ScreenRect client_on_screen()
    {
        std::lock_guard lock(m_);
        ScreenRect r;
        Window child = 0;
        XWindowAttributes attrs {};
        XSync(dpy_, False);
        if (!XGetWindowAttributes(dpy_, win_, &attrs))
            return r;
        XTranslateCoordinates(dpy_, win_, DefaultRootWindow(dpy_), 0, 0, &r.x, &r.y, &child);
        r.w = attrs.width;
        r.h = attrs.height;
        return r;
    }
    // The client's offset inside its top-level (its frame when managed).
    ScreenRect offset_in_top_level()
    {
        std::lock_guard lock(m_);
        ScreenRect r;
        Window root = 0, parent = 0, *children = nullptr, top = win_;
        unsigned n = 0;
        for (;;) {
            if (!XQueryTree(dpy_, top, &root, &parent, &children, &n))
                return r;
            if (children)
                XFree(children);
            if (parent == root)
                break;
            top = parent;
        }
        Window child = 0;
        XTranslateCoordinates(dpy_, win_, top, 0, 0, &r.x, &r.y, &child);
        XWindowAttributes attrs {};
        XGetWindowAttributes(dpy_, win_, &attrs);
        r.w = attrs.width;
        r.h = attrs.height;
        XGetWindowAttributes(dpy_, top, &attrs);
        r.x += attrs.border_width;
        r.y += attrs.border_width;
        return r;
    }
    bool reparented()
    {
        std::lock_guard lock(m_);
        return reparented_;
    }
    // Waits until the window manager has put the window into a frame.
    bool wait_reparented(int timeout_ms = 10000)
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return reparented_; });
    }
    // Waits until the window is unmapped (minimised by the window manager).
    bool wait_unmapped(int timeout_ms = 10000)
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !mapped_; });
    }

    // The colour the window shows at (x, y) of its client area.
    std::uint32_t expected(int x, int y)
    {
        std::lock_guard lock(m_);
        return solid_ != 0xffffffff ? solid_ : pattern(x, y, seed_);
    }

private:
    void draw_locked()
    {
        if (destroyed_ || w_ <= 0 || h_ <= 0)
            return;
        if (solid_ != 0xffffffff) {
            XSetForeground(dpy_, gc_, solid_);
            XFillRectangle(dpy_, win_, gc_, 0, 0, unsigned(w_), unsigned(h_));
        } else {
            Visual* visual = DefaultVisual(dpy_, DefaultScreen(dpy_));
            int const depth = DefaultDepth(dpy_, DefaultScreen(dpy_));
            pixels_.resize(std::size_t(w_) * h_);
            for (int y = 0; y < h_; ++y)
                for (int x = 0; x < w_; ++x)
                    pixels_[std::size_t(y) * w_ + x] = pattern(x, y, seed_);
            XImage* img = XCreateImage(dpy_, visual, unsigned(depth), ZPixmap, 0,
                                       reinterpret_cast<char*>(pixels_.data()), unsigned(w_), unsigned(h_), 32, 0);
            XPutImage(dpy_, win_, gc_, img, 0, 0, 0, 0, unsigned(w_), unsigned(h_));
            img->data = nullptr;
            XDestroyImage(img);
        }
        XSync(dpy_, False);
        ++draws_;
        cv_.notify_all();
    }

    void run()
    {
        while (!quit_) {
            pollfd p {ConnectionNumber(dpy_), POLLIN, 0};
            poll(&p, 1, 10);
            std::lock_guard lock(m_);
            while (XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                switch (ev.type) {
                case Expose:
                    if (ev.xexpose.count == 0)
                        draw_locked();
                    break;
                case ConfigureNotify:
                    if (ev.xconfigure.width != w_ || ev.xconfigure.height != h_) {
                        w_ = ev.xconfigure.width;
                        h_ = ev.xconfigure.height;
                        draw_locked();
                    }
                    break;
                case MapNotify:
                    mapped_ = true;
                    cv_.notify_all();
                    break;
                case UnmapNotify:
                    mapped_ = false;
                    cv_.notify_all();
                    break;
                case ReparentNotify:
                    reparented_ = ev.xreparent.parent != DefaultRootWindow(dpy_);
                    cv_.notify_all();
                    break;
                default:
                    break;
                }
            }
        }
    }

    Options opt_;
    Display* dpy_ = nullptr;
    Window win_ = 0;
    GC gc_ {};
    int seed_;
    std::uint32_t solid_;
    int w_ = 0, h_ = 0;
    bool mapped_ = false;
    bool reparented_ = false;
    bool destroyed_ = false;
    int draws_ = 0;
    std::vector<std::uint32_t> pixels_;
    std::atomic<bool> quit_ {false};
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
};

// Whether an X display can be opened (asked once).
inline bool have_display()
{
    static bool const ok = [] {
        Display* d = XOpenDisplay(nullptr);
        if (d)
            XCloseDisplay(d);
        return d != nullptr;
    }();
    return ok;
}

// The platform's capture source registered under `name` ("dxgidup", "wgc").
inline std::unique_ptr<korvel::CaptureSource> make_source(char const* name)
{
    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    return registry.make_capture(name);
}

// The test window as a capture target.
inline korvel::CaptureTarget target_of(TestWindow const& w)
{
    korvel::CaptureTarget t;
    t.id = w.id_hex();
    return t;
}

// One delivered frame: its record (pointers cleared) and a copy of its
// content rectangle as 0xAARRGGBB.
struct Captured {
    korvel::VideoFrame frame;
    std::vector<std::uint32_t> pixels; // width x height of the content rectangle
    std::thread::id thread;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * frame.width + x]; }
};

class FrameSink {
public:
    korvel::CaptureCallbacks callbacks()
    {
        korvel::CaptureCallbacks cb;
        cb.frame = [this](korvel::VideoFrame const& f) { on_frame(f); };
        cb.closed = [this](std::string const& reason) {
            std::lock_guard lock(m_);
            closed_.push_back(reason);
            if (after_stop_)
                ++late_;
            cv_.notify_all();
        };
        return cb;
    }

    // Waits until `pred` holds for the frames kept so far.
    bool wait(std::function<bool(std::vector<Captured> const&)> pred, int timeout_ms = 10000)
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pred(frames_); });
    }
    bool wait_count(std::size_t n, int timeout_ms = 10000)
    {
        return wait([n](auto const& f) { return f.size() >= n; }, timeout_ms);
    }
    bool wait_closed(int timeout_ms = 10000)
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !closed_.empty(); });
    }
    std::vector<Captured> frames()
    {
        std::lock_guard lock(m_);
        return frames_;
    }
    std::size_t count()
    {
        std::lock_guard lock(m_);
        return frames_.size();
    }
    Captured last()
    {
        std::lock_guard lock(m_);
        return frames_.empty() ? Captured {} : frames_.back();
    }
    std::vector<std::string> closed()
    {
        std::lock_guard lock(m_);
        return closed_;
    }
    void clear()
    {
        std::lock_guard lock(m_);
        frames_.clear();
    }
    // From now on every callback counts as late (the source was stopped).
    void mark_stopped()
    {
        std::lock_guard lock(m_);
        after_stop_ = true;
    }
    int late()
    {
        std::lock_guard lock(m_);
        return late_;
    }
    // Keep only the newest frames (long captures).
    std::size_t keep = 400;

private:
    void on_frame(korvel::VideoFrame const& f)
    {
        Captured c;
        c.frame = f;
        c.frame.data = nullptr;
        c.thread = std::this_thread::get_id();
        if (f.storage == korvel::kFrameStorageMemory && f.data && f.width > 0 && f.height > 0 &&
            f.x + f.width <= f.data_width && f.y + f.height <= f.data_height) {
            c.pixels.resize(std::size_t(f.width) * f.height);
            for (int y = 0; y < f.height; ++y) {
                std::uint8_t const* row = f.data + std::size_t(f.y + y) * f.stride + std::size_t(f.x) * 4;
                for (int x = 0; x < f.width; ++x) {
                    std::uint8_t const* p = row + x * 4;
                    c.pixels[std::size_t(y) * f.width + x] =
                        (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
                }
            }
        }
        std::lock_guard lock(m_);
        if (after_stop_)
            ++late_;
        frames_.push_back(std::move(c));
        if (frames_.size() > keep)
            frames_.erase(frames_.begin());
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Captured> frames_;
    std::vector<std::string> closed_;
    bool after_stop_ = false;
    int late_ = 0;
};

// Counts the pixels of a frame that differ from what the window shows.
inline int mismatches(Captured const& c, TestWindow& w, int max_report = 0)
{
    int bad = 0;
    for (int y = 0; y < c.frame.height; ++y)
        for (int x = 0; x < c.frame.width; ++x)
            if (c.at(x, y) != (0xff000000u | w.expected(x, y))) {
                if (bad < max_report)
                    std::fprintf(stderr, "  (%d,%d) got %08x want %08x\n", x, y, c.at(x, y),
                                 0xff000000u | w.expected(x, y));
                ++bad;
            }
    return bad;
}

} // namespace capture_test
