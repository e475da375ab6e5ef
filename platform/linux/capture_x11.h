// Pieces shared by the two X11 capture sources of the Linux layer: the
// monotonic clock, a wake-up for the capture thread, waiting on the X
// connection, the extensions the sources need and the window tree.
#pragma once

#include "platform/capture_logic.h"
#include "platform/linux/x11_monitors.h"
#include "platform/platform.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace korvel::platform::linux_layer {
class ShmImage;
}

namespace korvel::platform::linux_layer::x11cap {

// Microseconds of the monotonic clock (the time stamps of delivered frames).
std::int64_t now_us();

// An eventfd the owner signals to wake the capture thread out of its wait.
class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(Wakeup const&) = delete;
    Wakeup& operator=(Wakeup const&) = delete;
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void signal();
    void clear();

private:
    int fd_ = -1;
};

// Broken: the server is lost (or the connection unusable).
enum class Wait { Events, Woken, Timeout, Broken };

// Flushes the connection, then waits at most timeout_us (0: just look) for
// events on it or the wake-up. Events already queued return at once.
Wait wait_for_events(Display* display, int wake_fd, std::int64_t timeout_us);

// Whether a redraw notice (XDamageNotify) of `drawable` waits in the
// connection's queue, among the events read or readable now; the notice is
// left queued.
bool redraw_queued(Display* display, int damage_event, Drawable drawable);

struct Extensions {
    bool composite = false; // 0.2 or later (named window pixmaps)
    bool damage = false;
    bool fixes = false;     // 2.0 or later (regions)
    bool render = false;
    bool randr = false;
    bool shape = false;
    int damage_event = 0;
    int fixes_event = 0;
    int randr_event = 0;
    int shape_event = 0;
};
Extensions query_extensions(Display* display);

// The child of the root that holds `window` (the window itself when it is a
// top-level, its window manager's frame when it was reparented); 0 when the
// window does not exist.
Window top_level_of(Display* display, Window window);

using linux_layer::Monitor;
using linux_layer::monitor_at;

// Opens a connection of the capture source's own (open_x_display: close it
// with close_x_display); null when there is no X server.
Display* open_display();

// The windows a capture source can be started on.
std::vector<CaptureTarget> window_targets();

// The X window a capture target's id names; 0 when the id is no X window id
// (X ids have 29 bits).
Window target_window(std::string const& id);

// Ends a capture thread: clears `running`, wakes the thread and waits for it.
// Called from the thread itself (a callback stopping the capture), it only
// asks it to end and returns false, as the thread ends after it returns.
bool end_capture_thread(std::atomic<bool>& running, Wakeup& wake, std::thread& thread);

// The frame that hands the rectangle r of a picture read into memory to the
// frame callback (X has no HDR output: always 8-bit BGRA).
VideoFrame memory_frame(ShmImage const& image, capture::Rect const& r, std::int64_t time_us);

} // namespace korvel::platform::linux_layer::x11cap
