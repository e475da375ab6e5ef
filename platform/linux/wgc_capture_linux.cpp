// Window capture on X11.
//
// The captured window's top-level (the window itself, or the frame the window
// manager reparented it into) is redirected automatically, which gives it a
// picture of its own that the server keeps up to date whether the window is
// covered or off the screen, while it still shows on the screen as usual. The
// picture is named as a pixmap and read into memory; Damage on the top-level
// says when it was redrawn. A named pixmap does not follow resizes, so it is
// named again after every size change and map. The client's offset inside
// the top-level gives the content rectangle.
#include "platform/linux/wgc_capture_linux.h"

#include "platform/capture_logic.h"
#include "platform/linux/capture_pointer_x11.h"
#include "platform/linux/capture_x11.h"
#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_shm_image.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace korvel::platform::linux_layer {

namespace {

using capture::Rect;

// Everything one running capture owns. Made by start() on the owner's
// thread, then used only by the capture thread until stop() joins it.
struct WindowSession {
    Display* display = nullptr;
    x11cap::Extensions ext;
    Window root = 0;
    Window client = 0;   // the target window
    Window top = 0;      // its top-level: itself or its frame
    Damage damage = 0;
    Pixmap pixmap = 0;
    int pixmap_w = 0;
    int pixmap_h = 0;
    int depth = 0;
    bool mapped = false;
    int top_x = 0;       // the picture's top-left corner on the screen
    int top_y = 0;
    int top_w = 0;
    int top_h = 0;
    int top_bw = 0;
    bool geometry_ok = false;
    int client_dx = 0;   // the client's corner inside the picture
    int client_dy = 0;
    int client_w = 0;
    int client_h = 0;

    CaptureCallbacks callbacks;
    bool client_only = false;
    bool cursor = false;

    std::unique_ptr<ShmImage> image;
    std::unique_ptr<X11Pointer> pointer;
    capture::PointerOverlay overlay;
    bool have_picture = false;

    ~WindowSession()
    {
        image.reset();
        if (display && x_connection_broken(display)) {
            close_x_display(display); // its server took everything with it
        } else if (display) {
            XErrorTrap trap(display);
            if (pixmap)
                XFreePixmap(display, pixmap);
            if (damage)
                XDamageDestroy(display, damage);
            trap.failed();
            // Closing the connection also ends the redirection.
            close_x_display(display);
        }
    }

    void free_pixmap()
    {
        if (pixmap) {
            XFreePixmap(display, pixmap);
            pixmap = 0;
        }
        pixmap_w = pixmap_h = 0;
        have_picture = false;
        overlay.forget();
    }

    // Follows the client to its current top-level: 0 when done, -1 when the
    // client is gone, else the X error code of the redirection.
    int retarget()
    {
        Window const t = x11cap::top_level_of(display, client);
        if (!t)
            return -1;
        if (t == top)
            return 0;
        XErrorTrap trap(display);
        free_pixmap();
        if (damage) {
            XDamageDestroy(display, damage);
            damage = 0;
        }
        if (top && top != client)
            XSelectInput(display, top, NoEventMask);
        trap.failed(); // the old top-level may be gone already
        top = t;
        XCompositeRedirectWindow(display, top, CompositeRedirectAutomatic);
        if (top != client)
            XSelectInput(display, top, StructureNotifyMask);
        damage = XDamageCreate(display, top, XDamageReportNonEmpty);
        if (trap.failed())
            return trap.last_error() > 0 ? trap.last_error() : 1;
        return 0;
    }

    void read_geometry()
    {
        geometry_ok = false;
        mapped = false;
        XErrorTrap trap(display);
        XWindowAttributes ta {}, ca {};
        if (!XGetWindowAttributes(display, top, &ta))
            return;
        mapped = ta.map_state == IsViewable;
        top_x = ta.x;
        top_y = ta.y;
        top_w = ta.width;
        top_h = ta.height;
        top_bw = ta.border_width;
        depth = ta.depth;
        if (client == top) {
            client_dx = client_dy = top_bw;
            client_w = ta.width;
            client_h = ta.height;
            geometry_ok = true;
            return;
        }
        Window child = 0;
        int dx = 0, dy = 0;
        if (XGetWindowAttributes(display, client, &ca) &&
            XTranslateCoordinates(display, client, top, 0, 0, &dx, &dy, &child) && !trap.failed()) {
            client_dx = dx + top_bw;
            client_dy = dy + top_bw;
            client_w = ca.width;
            client_h = ca.height;
            geometry_ok = true;
            mapped = mapped && ca.map_state == IsViewable;
        }
    }

    void name_pixmap()
    {
        free_pixmap();
        if (!mapped)
            return; // an unmapped window has no picture to name
        XErrorTrap trap(display);
        Pixmap p = XCompositeNameWindowPixmap(display, top);
        Window groot = 0;
        int gx = 0, gy = 0;
        unsigned gw = 0, gh = 0, gbw = 0, gdepth = 0;
        bool const ok = p && XGetGeometry(display, p, &groot, &gx, &gy, &gw, &gh, &gbw, &gdepth) && !trap.failed();
        if (!ok) {
            if (p)
                XFreePixmap(display, p);
            trap.failed();
            return;
        }
        pixmap = p;
        pixmap_w = int(gw);
        pixmap_h = int(gh);
        depth = int(gdepth);
    }

    bool read_picture()
    {
        if (!pixmap)
            return false;
        if (!image->read(pixmap, depth, 0, 0, pixmap_w, pixmap_h))
            return false;
        have_picture = true;
        overlay.forget();
        return true;
    }

    // Whether the window was redrawn after the last redraw seen and before
    // the server read its picture: the server sends that redraw's notice
    // before the read's reply, so it is queued by now, and the picture is
    // newer than the redraw its time was taken from. The notice stays queued
    // for the next round (the picture may hold only part of that redraw).
    bool redrawn_during_read() const { return x11cap::redraw_queued(display, ext.damage_event, top); }

    void draw_pointer()
    {
        if (!cursor || !have_picture)
            return;
        pointer->draw(overlay, image->data(), image->stride(), image->width(), image->height(), top_x, top_y);
    }

    // Hands the picture on with the time of what it shows (never earlier
    // than the last one handed on).
    void deliver(std::int64_t time_us)
    {
        if (!have_picture || !callbacks.frame)
            return;
        Rect r = capture::window_content_rect(image->width(), image->height(), client_only, geometry_ok, 0, 0,
                                              client_dx, client_dy, client_w, client_h);
        r = capture::clip_to_picture(r, image->width(), image->height());
        if (r.empty())
            return;
        delivered_us = std::max(time_us, delivered_us + 1);
        callbacks.frame(x11cap::memory_frame(*image, r, delivered_us));
    }
    std::int64_t delivered_us = 0;
};

class WgcCaptureLinux final : public CaptureSource {
public:
    ~WgcCaptureLinux() override { stop(); }

    std::string name() const override { return "wgc"; }

    std::vector<CaptureTarget> enumerate_targets() override { return x11cap::window_targets(); }

    bool start(CaptureTarget const& target, CaptureCallbacks callbacks, CaptureOptions const& options) override
    {
        stop();
        last_error_.clear();
        if (capture::wgc_test_fail(std::getenv(capture::kTestFailVariable)))
            return fail(capture::kTestFailStep);
        if (target.kind != 0)
            return fail("target is not a window");
        Window const id = x11cap::target_window(target.id);
        if (!id)
            return fail("window handle");
        if (!wake_.valid())
            return fail("eventfd");

        auto s = std::make_unique<WindowSession>();
        s->display = x11cap::open_display();
        if (!s->display)
            return fail("X display");
        s->ext = x11cap::query_extensions(s->display);
        if (!s->ext.composite)
            return fail("Composite extension");
        if (!s->ext.damage)
            return fail("Damage extension");
        if (!s->ext.fixes)
            return fail("XFixes extension");
        s->root = DefaultRootWindow(s->display);
        s->client = id;
        {
            // Listen first, so that a window destroyed right after the check
            // still reports it.
            XErrorTrap trap(s->display);
            XSelectInput(s->display, s->client, StructureNotifyMask);
            XWindowAttributes attrs {};
            bool const exists = XGetWindowAttributes(s->display, s->client, &attrs) && !trap.failed();
            if (!exists || attrs.c_class == InputOnly || s->client == s->root)
                return fail("window handle");
        }
        int const redirected = s->retarget();
        if (redirected < 0)
            return fail("window handle");
        if (redirected > 0)
            return fail("XCompositeRedirectWindow", true, static_cast<unsigned long>(redirected));
        s->read_geometry();
        s->name_pixmap();
        s->image = std::make_unique<ShmImage>(s->display);
        s->pointer = std::make_unique<X11Pointer>(s->display);
        if (x_connection_broken(s->display))
            return fail("X display"); // lost while starting
        s->callbacks = std::move(callbacks);
        s->client_only = options.client_only;
        s->cursor = options.capture_cursor; // fixed for the capture, like the system's window capture

        wake_.clear();
        running_.store(true);
        session_ = std::move(s);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() override
    {
        if (x11cap::end_capture_thread(running_, wake_, thread_))
            session_.reset();
    }

    std::string last_error() const override { return last_error_; }

private:
    bool fail(char const* step, bool has_code = false, unsigned long code = 0)
    {
        last_error_ = capture::step_error(step, has_code, code);
        return false;
    }

    void run()
    {
        capture();
        // Xlib keeps a connection whose server was lost locked for the thread
        // that met the loss: when that was this one, let it go here.
        if (x_connection_broken(session_->display))
            session_.reset();
    }

    void capture()
    {
        WindowSession& s = *session_;
        x11cap::Monitor const monitor =
            x11cap::monitor_at(s.display, s.ext.randr, s.top_x + s.top_w / 2, s.top_y + s.top_h / 2);
        std::int64_t const min_interval = capture::min_picture_interval_us(monitor.refresh_hz);
        std::int64_t last_picture = 0;
        bool dirty = true;
        bool rename = false;
        bool geometry = false;
        bool retarget = false;
        std::int64_t changed_us = 0; // the last redraw or change of shape seen
        while (running_.load()) {
            bool damaged = false;
            bool reshaped = false;
            while (XPending(s.display)) {
                XEvent ev;
                XNextEvent(s.display, &ev);
                if (ev.type == s.ext.damage_event + XDamageNotify) {
                    if (reinterpret_cast<XDamageNotifyEvent&>(ev).drawable == s.top)
                        damaged = true;
                    continue;
                }
                switch (ev.type) {
                case ConfigureNotify: {
                    XConfigureEvent const& c = ev.xconfigure;
                    if (c.window == s.top) {
                        if (c.width != s.top_w || c.height != s.top_h || c.border_width != s.top_bw)
                            rename = true;
                        geometry = true;
                    } else if (c.window == s.client) {
                        geometry = true;
                    }
                    break;
                }
                case MapNotify:
                    if (ev.xmap.window == s.top || ev.xmap.window == s.client)
                        rename = geometry = true;
                    break;
                case UnmapNotify:
                    if (ev.xunmap.window == s.top || ev.xunmap.window == s.client)
                        geometry = true;
                    break;
                case ReparentNotify:
                    if (ev.xreparent.window == s.client)
                        retarget = true;
                    break;
                case DestroyNotify:
                    if (ev.xdestroywindow.window == s.client) {
                        end_closed(s);
                        return;
                    }
                    if (ev.xdestroywindow.window == s.top)
                        retarget = true;
                    break;
                default:
                    break;
                }
            }
            if (!running_.load())
                return;
            if (retarget) {
                retarget = false;
                if (s.retarget() == 0)
                    rename = geometry = true;
            }
            if (geometry || rename) {
                bool const was_mapped = s.mapped;
                s.read_geometry();
                if (rename || s.mapped != was_mapped || !s.pixmap)
                    s.name_pixmap();
                geometry = rename = false;
                dirty = true;
                reshaped = true;
            }
            if (damaged && s.damage)
                XDamageSubtract(s.display, s.damage, None, None);
            dirty = dirty || damaged;
            std::int64_t const now = x11cap::now_us();
            if (damaged || reshaped)
                changed_us = now;
            bool const pointer_moved = s.cursor && s.pointer->poll(now);
            std::int64_t const next_picture = last_picture + min_interval;
            if (dirty && now < next_picture) {
                // Redraws within one refresh make one picture.
            } else if (dirty) {
                dirty = false;
                last_picture = now;
                // The picture shows the window as it was after its last
                // redraw, which may have come up to a refresh before:
                // redraws within one refresh wait for the next picture. One
                // that came while it was read is in it: the picture then
                // takes the time of the read.
                std::int64_t const shown = std::clamp(changed_us, now - min_interval, now);
                bool read = s.mapped && s.read_picture();
                if (!read && s.mapped) {
                    // The picture went stale (a resize raced the read): name it again.
                    s.name_pixmap();
                    read = s.read_picture();
                }
                if (read) {
                    s.draw_pointer();
                    s.deliver(s.redrawn_during_read() ? x11cap::now_us() : shown);
                }
            } else if (pointer_moved && s.have_picture && s.mapped) {
                s.overlay.restore(s.image->data(), s.image->stride(), s.image->width(), s.image->height());
                s.draw_pointer();
                s.deliver(now);
            }
            std::int64_t wait = 500000;
            std::int64_t const after = x11cap::now_us();
            if (s.cursor)
                wait = std::clamp<std::int64_t>(s.pointer->next_poll_us() - after, 0, wait);
            if (dirty)
                wait = std::clamp<std::int64_t>(next_picture - after, 0, wait);
            x11cap::Wait const w = x11cap::wait_for_events(s.display, wake_.fd(), wait);
            if (w == x11cap::Wait::Broken) {
                // The X server is lost, and the window with it.
                if (running_.load())
                    end_closed(s);
                return;
            }
        }
    }

    // The window is gone for good: say so once, deliver nothing more (the
    // thread ends after this).
    static void end_closed(WindowSession& s)
    {
        if (s.callbacks.closed)
            s.callbacks.closed(capture::kWindowClosed);
    }

    std::string last_error_;
    std::unique_ptr<WindowSession> session_;
    std::thread thread_;
    std::atomic<bool> running_ {false};
    x11cap::Wakeup wake_;
};

} // namespace

std::unique_ptr<CaptureSource> make_wgc_capture() { return std::make_unique<WgcCaptureLinux>(); }

} // namespace korvel::platform::linux_layer
