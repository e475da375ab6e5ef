// Screen-area capture on X11.
//
// The picture of the game's client area is composed from the top-level
// windows instead of being read off the screen, because the screen holds the
// windows that must never reach a recording (the REC badge, the status bar,
// the crop frame: the process-wide capture-exclusion table).
//
// On open the root's subwindows are redirected automatically (per connection;
// it ends when the connection closes), so every top-level has a complete
// picture of its own even where other windows cover it, while the screen
// shows as usual. Each new picture is composed into an off-screen pixmap of
// the area's size:
//   1. the root's background (_XROOTPMAP_ID when a wallpaper is set, else
//      black) as the ground under windows that are left out;
//   2. the root's own pixels where no top-level lies;
//   3. every mapped InputOutput top-level that meets the area, bottom to top
//      as XQueryTree lists them, clipped by its bounding region (so shaped
//      windows are right), except the excluded ones. A window is excluded
//      when it or a window inside it (a client in its window manager frame)
//      is in the table.
// The pixmap is read into memory with MIT-SHM. Damage on every top-level
// says when the area changed (each has a picture of its own, so a window
// under an excluded one counts although the screen does not change there);
// structure events on the root say when windows move, stack, map or change,
// a property change when the wallpaper changes; XRandR says when the screen
// changed, which reopens the capture. Several redraws within one refresh of
// the screen make one picture.
#include "platform/linux/dxgidup_capture_linux.h"

#include "platform/capture_logic.h"
#include "platform/linux/capture_exclusion.h"
#include "platform/linux/capture_pointer_x11.h"
#include "platform/linux/capture_x11.h"
#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_shm_image.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>

#include <poll.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvel::platform::linux_layer {

namespace {

using capture::Rect;

bool intersects(Rect const& a, Rect const& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// What the composition needs of one top-level, kept up to date from the
// root's structure events.
struct TopLevel {
    bool known = false;
    bool viewable = false;
    bool input_only = false;
    int x = 0, y = 0, w = 0, h = 0, bw = 0;
    Visual* visual = nullptr;
    Damage damage = 0;
};

class ScreenDriver final : public capture::DuplicationDriver {
public:
    ScreenDriver(Window game, CaptureCallbacks const& callbacks, std::atomic<bool> const& pointer_wanted,
                 int wake_fd)
        : game_(game)
        , callbacks_(callbacks)
        , pointer_wanted_(pointer_wanted)
        , wake_fd_(wake_fd)
    {
    }
    ~ScreenDriver() override { release(); }

    bool open() override
    {
        release();
        display_ = x11cap::open_display();
        if (!display_)
            return false;
        ext_ = x11cap::query_extensions(display_);
        if (!ext_.composite || !ext_.damage || !ext_.fixes || !ext_.render) {
            release();
            return false;
        }
        root_ = DefaultRootWindow(display_);
        int const screen = DefaultScreen(display_);
        root_format_ = XRenderFindVisualFormat(display_, DefaultVisual(display_, screen));
        // The picture is composed in 32-bit ARGB when the server has that
        // depth: every layer is opaque there, so the read needs no pass to
        // set the alpha bytes. Else in the root's own depth.
        dest_depth_ = DefaultDepth(display_, screen);
        dest_format_ = root_format_;
        opaque_ = false;
        int depth_count = 0;
        if (int* depths = XListDepths(display_, screen, &depth_count)) {
            XRenderPictFormat* argb = XRenderFindStandardFormat(display_, PictStandardARGB32);
            for (int i = 0; i < depth_count; ++i)
                if (depths[i] == 32 && argb) {
                    dest_depth_ = 32;
                    dest_format_ = argb;
                    opaque_ = true;
                }
            XFree(depths);
        }
        if (!root_format_ || !dest_format_ || (dest_depth_ != 24 && dest_depth_ != 32)) {
            release();
            return false;
        }
        {
            XErrorTrap trap(display_);
            XSelectInput(display_, game_, StructureNotifyMask);
            XWindowAttributes attrs {};
            if (!XGetWindowAttributes(display_, game_, &attrs) || trap.failed() || attrs.c_class == InputOnly) {
                release();
                return false;
            }
        }
        XErrorTrap trap(display_);
        // Already redirected by a compositing manager: its redirection serves as well.
        XCompositeRedirectSubwindows(display_, root_, CompositeRedirectAutomatic);
        trap.failed();
        XSelectInput(display_, root_, SubstructureNotifyMask | PropertyChangeMask);
        if (ext_.randr)
            XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
        XRenderPictureAttributes pa {};
        pa.subwindow_mode = ClipByChildren;
        root_picture_ = XRenderCreatePicture(display_, root_, root_format_, CPSubwindowMode, &pa);
        rootpmap_atom_ = XInternAtom(display_, "_XROOTPMAP_ID", False);
        if (trap.failed()) {
            release();
            return false;
        }
        image_ = std::make_unique<ShmImage>(display_);
        pointer_ = std::make_unique<X11Pointer>(display_);
        read_game();
        if (game_gone_) {
            release();
            return false;
        }
        // The output is the monitor the window is on now; it stays until the next open.
        x11cap::Monitor const m =
            x11cap::monitor_at(display_, ext_.randr, client_.x + client_.w / 2, client_.y + client_.h / 2);
        output_ = {m.x, m.y, m.w, m.h};
        min_interval_us_ = capture::min_picture_interval_us(m.refresh_hz);
        read_game();
        read_background();
        refresh_excluded();
        dirty_ = true;
        return true;
    }

    bool is_open() const override { return display_ != nullptr; }
    bool reopen() override { return open(); }

    void release() override
    {
        image_.reset();
        pointer_.reset();
        if (display_) {
            // Closing the connection frees its pictures, pixmaps, damage
            // objects and regions, and ends its redirection.
            close_x_display(display_);
            display_ = nullptr;
        }
        tops_.clear();
        excluded_.clear();
        root_picture_ = 0;
        bg_picture_ = 0;
        dest_pixmap_ = 0;
        dest_picture_ = 0;
        dest_w_ = dest_h_ = 0;
        have_picture_ = false;
        overlay_.forget();
        game_gone_ = false;
        screen_changed_ = false;
    }

    void sleep_us(std::int64_t us) override
    {
        // Ends early when the owner stops the capture.
        pollfd p {wake_fd_, POLLIN, 0};
        poll(&p, 1, int(us / 1000));
    }

    std::int64_t now_us() override { return x11cap::now_us(); }

    Pass next(std::int64_t wait_us) override
    {
        std::int64_t const deadline = now_us() + wait_us;
        for (;;) {
            if (!process_events() || screen_changed_)
                return failed(); // reopen: the screen's layout changed
            if (capture_exclusion_generation() != excluded_generation_) {
                refresh_excluded();
                dirty_ = true;
            }
            if (game_dirty_)
                read_game();
            bool const wanted = pointer_wanted_.load();
            bool pointer_changed = wanted != pointer_was_wanted_;
            pointer_was_wanted_ = wanted;
            if (wanted && pointer_->poll(now_us()))
                pointer_changed = true;
            std::int64_t const now = now_us();
            std::int64_t const next_picture = last_picture_us_ + min_interval_us_;
            if (dirty_ && area_valid_ && now < next_picture) {
                // Redraws within one refresh make one picture.
            } else if (dirty_) {
                dirty_ = false;
                if (area_valid_) {
                    last_picture_us_ = now;
                    if (!compose())
                        return failed();
                    // The picture shows the screen as it was after its last
                    // redraw, which may have come up to a refresh before:
                    // redraws within one refresh wait for the next picture.
                    picture_us_ = std::clamp(damage_us_, now - min_interval_us_, now);
                    return Pass::Picture;
                }
            } else if (pointer_changed && have_picture_ && area_valid_) {
                overlay_.restore(image_->data(), image_->stride(), image_->width(), image_->height());
                draw_pointer();
                picture_us_ = now;
                return Pass::Picture;
            }
            if (now >= deadline)
                return Pass::Timeout;
            std::int64_t wait = deadline - now;
            if (wanted)
                wait = std::clamp<std::int64_t>(pointer_->next_poll_us() - now, 0, wait);
            if (dirty_ && area_valid_)
                wait = std::clamp<std::int64_t>(next_picture - now, 0, wait);
            switch (x11cap::wait_for_events(display_, wake_fd_, wait)) {
            case x11cap::Wait::Woken:
                return Pass::Timeout; // the owner is stopping
            case x11cap::Wait::Broken:
                return failed();
            default:
                break;
            }
        }
    }

    void deliver(std::int64_t time_us) override
    {
        std::int64_t const shown_us = std::exchange(picture_us_, 0);
        if (!have_picture_ || !callbacks_.frame || !area_valid_)
            return; // minimised, gone or too small
        Rect r;
        if (!capture::deliverable({0, 0, image_->width(), image_->height()}, &r))
            return;
        // A new picture carries the time of what it shows; a repeat (of an
        // unchanged screen) the time it is delivered. Never backwards.
        std::int64_t t = shown_us > 0 ? shown_us : time_us;
        t = std::max(t, delivered_us_ + 1);
        delivered_us_ = t;
        callbacks_.frame(x11cap::memory_frame(*image_, {0, 0, r.w, r.h}, t));
    }

private:
    // A lost X server took the game's window with it: no reopen can find it
    // again (a server started later may even reuse its id for another one).
    Pass failed() const { return x_connection_broken(display_) ? Pass::Lost : Pass::Failed; }

    void read_game()
    {
        game_dirty_ = false;
        XErrorTrap trap(display_);
        XWindowAttributes attrs {};
        if (!XGetWindowAttributes(display_, game_, &attrs) || trap.failed()) {
            game_gone_ = true;
            area_valid_ = false;
            return;
        }
        Window child = 0;
        int x = 0, y = 0;
        if (!XTranslateCoordinates(display_, game_, root_, 0, 0, &x, &y, &child) || trap.failed()) {
            area_valid_ = false;
            return;
        }
        client_ = {x, y, attrs.width, attrs.height};
        game_top_ = x11cap::top_level_of(display_, game_);
        bool const viewable = attrs.map_state == IsViewable;
        Rect const rel = capture::client_on_output(client_.x, client_.y, client_.w, client_.h, output_);
        Rect even;
        Rect const area {output_.x + rel.x, output_.y + rel.y, rel.w, rel.h};
        bool const valid = viewable && capture::deliverable(rel, &even);
        if (valid != area_valid_ || !(area == area_))
            dirty_ = true;
        area_valid_ = valid;
        area_ = area;
    }

    void read_background()
    {
        if (bg_picture_) {
            XRenderFreePicture(display_, bg_picture_);
            bg_picture_ = 0;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XErrorTrap trap(display_);
        if (XGetWindowProperty(display_, root_, rootpmap_atom_, 0, 1, False, XA_PIXMAP, &type, &format, &count,
                               &after, &data) == Success &&
            data && type == XA_PIXMAP && format == 32 && count == 1) {
            Pixmap const pm = Pixmap(*reinterpret_cast<unsigned long*>(data));
            XRenderPictureAttributes pa {};
            pa.repeat = RepeatNormal;
            bg_picture_ = XRenderCreatePicture(display_, pm, root_format_, CPRepeat, &pa);
            if (trap.failed())
                bg_picture_ = 0;
        }
        if (data)
            XFree(data);
        trap.failed();
    }

    void refresh_excluded()
    {
        excluded_generation_ = capture_exclusion_generation();
        excluded_.clear();
        for (std::uint32_t id : capture_excluded_windows()) {
            Window const top = x11cap::top_level_of(display_, Window(id));
            if (top)
                excluded_.insert(top);
        }
    }

    TopLevel& top_level(Window w)
    {
        TopLevel& t = tops_[w];
        if (!t.known) {
            t.known = true;
            XWindowAttributes attrs {};
            XErrorTrap trap(display_);
            if (XGetWindowAttributes(display_, w, &attrs) && !trap.failed()) {
                t.viewable = attrs.map_state == IsViewable;
                t.input_only = attrs.c_class == InputOnly;
                t.x = attrs.x;
                t.y = attrs.y;
                t.w = attrs.width;
                t.h = attrs.height;
                t.bw = attrs.border_width;
                t.visual = attrs.visual;
                if (!t.damage && !t.input_only)
                    t.damage = XDamageCreate(display_, w, XDamageReportBoundingBox);
            } else {
                t.viewable = false;
            }
            trap.failed();
        }
        return t;
    }

    void forget(Window w)
    {
        auto it = tops_.find(w);
        if (it != tops_.end())
            it->second.known = false; // its damage object stays with the window
    }

    // False when the connection broke.
    bool process_events()
    {
        while (XPending(display_)) {
            XEvent ev;
            XNextEvent(display_, &ev);
            if (ev.type == ext_.damage_event + XDamageNotify) {
                auto const& d = reinterpret_cast<XDamageNotifyEvent const&>(ev);
                // The damaged part of a top-level, on the screen.
                auto it = tops_.find(d.drawable);
                int const bw = it != tops_.end() ? it->second.bw : 0;
                Rect const r {d.geometry.x + bw + d.area.x, d.geometry.y + bw + d.area.y, d.area.width,
                              d.area.height};
                XDamageSubtract(display_, d.damage, None, None);
                if (area_valid_ && intersects(r, area_)) {
                    dirty_ = true;
                    damage_us_ = x11cap::now_us();
                }
                continue;
            }
            if (ext_.randr && ev.type == ext_.randr_event + RRScreenChangeNotify) {
                XRRUpdateConfiguration(&ev);
                screen_changed_ = true;
                continue;
            }
            switch (ev.type) {
            case CreateNotify:
                forget(ev.xcreatewindow.window);
                break;
            case DestroyNotify: {
                Window const w = ev.xdestroywindow.window;
                if (w == game_) {
                    game_gone_ = true;
                    area_valid_ = false;
                }
                tops_.erase(w);
                if (excluded_.count(w))
                    refresh_excluded();
                dirty_ = true;
                break;
            }
            case ConfigureNotify: {
                XConfigureEvent const& c = ev.xconfigure;
                if (c.window == game_ || c.window == game_top_)
                    game_dirty_ = true;
                if (c.event == root_) {
                    auto it = tops_.find(c.window);
                    if (it != tops_.end() && it->second.known) {
                        it->second.x = c.x;
                        it->second.y = c.y;
                        it->second.w = c.width;
                        it->second.h = c.height;
                        it->second.bw = c.border_width;
                    }
                    dirty_ = true; // moved, resized or restacked
                }
                break;
            }
            case MapNotify:
                if (ev.xmap.window == game_ || ev.xmap.window == game_top_)
                    game_dirty_ = true;
                forget(ev.xmap.window);
                // A window of the table may have come up in a new frame.
                if (ev.xmap.event == root_ && !capture_excluded_windows().empty())
                    refresh_excluded();
                dirty_ = true;
                break;
            case UnmapNotify:
                if (ev.xunmap.window == game_ || ev.xunmap.window == game_top_)
                    game_dirty_ = true;
                forget(ev.xunmap.window);
                dirty_ = true;
                break;
            case ReparentNotify:
                // A client went into (or came out of) a frame: the frames of
                // excluded windows change.
                if (ev.xreparent.window == game_)
                    game_dirty_ = true;
                if (ev.xreparent.event == root_) {
                    if (ev.xreparent.parent == root_) {
                        forget(ev.xreparent.window); // a new top-level
                    } else {
                        // No top-level any more: its frame's damage covers it now.
                        auto it = tops_.find(ev.xreparent.window);
                        if (it != tops_.end()) {
                            if (it->second.damage) {
                                XErrorTrap trap(display_);
                                XDamageDestroy(display_, it->second.damage);
                                trap.failed();
                            }
                            tops_.erase(it);
                        }
                    }
                    refresh_excluded();
                    dirty_ = true;
                }
                break;
            case CirculateNotify:
                dirty_ = true;
                break;
            case PropertyNotify:
                if (ev.xproperty.window == root_ && ev.xproperty.atom == rootpmap_atom_) {
                    read_background();
                    dirty_ = true;
                }
                break;
            default:
                break;
            }
        }
        return true;
    }

    bool ensure_dest(int w, int h)
    {
        if (dest_pixmap_ && dest_w_ == w && dest_h_ == h)
            return true;
        if (dest_picture_)
            XRenderFreePicture(display_, dest_picture_);
        if (dest_pixmap_)
            XFreePixmap(display_, dest_pixmap_);
        dest_picture_ = 0;
        dest_pixmap_ = XCreatePixmap(display_, root_, unsigned(w), unsigned(h), unsigned(dest_depth_));
        if (!dest_pixmap_)
            return false;
        dest_picture_ = XRenderCreatePicture(display_, dest_pixmap_, dest_format_, 0, nullptr);
        dest_w_ = w;
        dest_h_ = h;
        return dest_picture_ != 0;
    }

    bool compose()
    {
        Rect const a = area_;
        XErrorTrap trap(display_);
        if (!ensure_dest(a.w, a.h) || trap.failed()) {
            dest_pixmap_ = 0;
            dest_picture_ = 0;
            return false;
        }

        // 1. Ground.
        if (bg_picture_) {
            XRenderComposite(display_, PictOpSrc, bg_picture_, None, dest_picture_, a.x, a.y, 0, 0, 0, 0,
                             unsigned(a.w), unsigned(a.h));
        } else {
            XRenderColor black {0, 0, 0, 0xffff};
            XRenderFillRectangle(display_, PictOpSrc, dest_picture_, &black, 0, 0, unsigned(a.w), unsigned(a.h));
        }

        // The top-levels that meet the area, bottom to top.
        Window root_ret = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, root_, &root_ret, &parent, &children, &count)) {
            trap.failed();
            return false;
        }
        struct Layer {
            Window window;
            XserverRegion region; // bounding region in screen coordinates
            TopLevel info;
        };
        std::vector<Layer> layers;
        XRectangle whole {short(a.x), short(a.y), static_cast<unsigned short>(a.w), static_cast<unsigned short>(a.h)};
        XserverRegion bare = XFixesCreateRegion(display_, &whole, 1); // where only the root shows
        for (unsigned i = 0; i < count; ++i) {
            Window const w = children[i];
            TopLevel const& t = top_level(w);
            if (!t.viewable || t.input_only)
                continue;
            Rect const outer {t.x, t.y, t.w + 2 * t.bw, t.h + 2 * t.bw};
            if (!intersects(outer, a))
                continue;
            XserverRegion region = XFixesCreateRegionFromWindow(display_, w, WindowRegionBounding);
            XFixesTranslateRegion(display_, region, t.x + t.bw, t.y + t.bw);
            XFixesSubtractRegion(display_, bare, bare, region);
            if (excluded_.count(w)) {
                XFixesDestroyRegion(display_, region);
                continue;
            }
            layers.push_back({w, region, t});
        }
        if (children)
            XFree(children);

        // 2. The root's own pixels.
        XFixesSetPictureClipRegion(display_, dest_picture_, -a.x, -a.y, bare);
        XRenderComposite(display_, PictOpSrc, root_picture_, None, dest_picture_, a.x, a.y, 0, 0, 0, 0,
                         unsigned(a.w), unsigned(a.h));
        XFixesDestroyRegion(display_, bare);

        // 3. The windows that may be seen.
        for (Layer const& l : layers) {
            XRenderPictFormat* format = l.info.visual ? XRenderFindVisualFormat(display_, l.info.visual) : nullptr;
            if (format) {
                XRenderPictureAttributes pa {};
                pa.subwindow_mode = IncludeInferiors;
                Picture src = XRenderCreatePicture(display_, l.window, format, CPSubwindowMode, &pa);
                XFixesSetPictureClipRegion(display_, dest_picture_, -a.x, -a.y, l.region);
                int const op = format->direct.alphaMask ? PictOpOver : PictOpSrc;
                XRenderComposite(display_, op, src, None, dest_picture_, 0, 0, 0, 0, l.info.x + l.info.bw - a.x,
                                 l.info.y + l.info.bw - a.y, unsigned(l.info.w), unsigned(l.info.h));
                XRenderFreePicture(display_, src);
            }
            XFixesDestroyRegion(display_, l.region);
        }
        XFixesSetPictureClipRegion(display_, dest_picture_, 0, 0, None);

        bool const read = image_->read(dest_pixmap_, dest_depth_, 0, 0, a.w, a.h, !opaque_);
        trap.failed(); // windows that vanished meanwhile only leave a gap
        if (!read)
            return false;
        have_picture_ = true;
        overlay_.forget();
        if (pointer_wanted_.load())
            draw_pointer();
        return true;
    }

    void draw_pointer()
    {
        if (!pointer_wanted_.load() || !have_picture_)
            return;
        pointer_->draw(overlay_, image_->data(), image_->stride(), image_->width(), image_->height(), area_.x,
                       area_.y);
    }

    Window const game_;
    CaptureCallbacks const& callbacks_;
    std::atomic<bool> const& pointer_wanted_;
    int const wake_fd_;

    Display* display_ = nullptr;
    x11cap::Extensions ext_;
    Window root_ = 0;
    int dest_depth_ = 0;
    bool opaque_ = false;
    XRenderPictFormat* root_format_ = nullptr;
    XRenderPictFormat* dest_format_ = nullptr;
    Picture root_picture_ = 0;
    Picture bg_picture_ = 0;
    Atom rootpmap_atom_ = 0;
    Rect output_;
    std::int64_t min_interval_us_ = 15000;
    std::int64_t last_picture_us_ = 0;
    std::int64_t damage_us_ = 0;    // the last redraw seen in the area
    std::int64_t picture_us_ = 0;   // the time of the picture not delivered yet
    std::int64_t delivered_us_ = 0; // the time of the last picture delivered

    Window game_top_ = 0;
    Rect client_;
    Rect area_; // the client area on the output, in screen coordinates
    bool area_valid_ = false;
    bool game_dirty_ = false;
    bool game_gone_ = false;
    bool screen_changed_ = false;
    bool dirty_ = false;

    std::unordered_map<Window, TopLevel> tops_;
    std::unordered_set<Window> excluded_;
    std::uint64_t excluded_generation_ = 0;

    Pixmap dest_pixmap_ = 0;
    Picture dest_picture_ = 0;
    int dest_w_ = 0, dest_h_ = 0;
    std::unique_ptr<ShmImage> image_;
    std::unique_ptr<X11Pointer> pointer_;
    capture::PointerOverlay overlay_;
    bool pointer_was_wanted_ = false;
    bool have_picture_ = false;
};

class DxgiDupCaptureLinux final : public CaptureSource {
public:
    ~DxgiDupCaptureLinux() override { stop(); }

    std::string name() const override { return "dxgidup"; }

    std::vector<CaptureTarget> enumerate_targets() override { return x11cap::window_targets(); }

    bool start(CaptureTarget const& target, CaptureCallbacks callbacks, CaptureOptions const& options) override
    {
        stop();
        if (target.kind != 0)
            return false;
        Window const id = x11cap::target_window(target.id);
        if (!id || !wake_.valid())
            return false;
        callbacks_ = std::move(callbacks);
        repeat_us_ = options.repeat_us;
        pointer_wanted_.store(options.capture_cursor);
        wake_.clear();

        bool const started = capture::start_duplication_thread(
            thread_, running_, repeat_us_,
            [this, id] { return std::make_unique<ScreenDriver>(id, callbacks_, pointer_wanted_, wake_.fd()); },
            callbacks_.closed);
        if (started)
            return true;
        stop();
        return false;
    }

    void stop() override { x11cap::end_capture_thread(running_, wake_, thread_); }

    void set_capture_cursor(bool on) override { pointer_wanted_.store(on); }

private:
    CaptureCallbacks callbacks_;
    std::int64_t repeat_us_ = 0;
    std::atomic<bool> running_ {false};
    std::atomic<bool> pointer_wanted_ {false};
    std::thread thread_;
    x11cap::Wakeup wake_;
};

} // namespace

std::unique_ptr<CaptureSource> make_dxgidup_capture() { return std::make_unique<DxgiDupCaptureLinux>(); }

} // namespace korvel::platform::linux_layer
