// Window listing, window ids, process start times, the watch's event rules and
// the window-geometry rules shared by both window systems.
//
// The OS layers (platform/windows, platform/linux) read what the system
// reports into the small records below and leave every decision to these
// functions, so that both implementations list, parse, convert and place the
// same way. Plain C++, no OS headers.
#pragma once

#include "platform/platform.h"
#include "platform/text_helpers.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::platform {

// ---------------------------------------------------------------------------
// Listing filter (enumerate_windows / windows_on_other_desktops)

// The cloaked attribute's bits.
constexpr std::uint32_t kCloakedByApp = 0x1;   // hidden by its own application
constexpr std::uint32_t kCloakedByShell = 0x2; // hidden by the shell (another virtual desktop)

// What the system reported about one top-level window.
struct WindowFacts {
    bool visible = false;         // shown; a minimised window counts as visible
    bool has_owner = false;       // owned by another window (X11: WM_TRANSIENT_FOR set)
    bool tool_window = false;     // tool-window style (X11: utility or dock window type)
    std::size_t title_length = 0; // characters of the title
    bool cloak_read = false;      // the cloaked attribute could be read
    std::uint32_t cloak = 0;      // kCloakedBy* bits (X11: kCloakedByShell on another desktop)
    std::string class_name;       // window class name (X11: the class part of WM_CLASS)
    bool shell_window = false;    // desktop or taskbar known by other means than the class (X11: desktop type)
    bool own_process = false;     // the window belongs to this program
};

// The listing's tests, in the order they run; the first failing one names
// why a window is left out.
enum class ListStep {
    Listed,     // passed every test
    Invisible,  // 1. not visible
    Owned,      // 2. has an owner window
    ToolWindow, // 3. tool-window style
    NoTitle,    // 4. empty title
    Cloaked,    // 5. cloaking does not fit the mode
    ShellClass, // 6. desktop or taskbar
    OwnProcess, // 7. a window of this program
};

// The four window classes of the Windows shell that are never listed
// ("Progman", "WorkerW", "Shell_TrayWnd", "Shell_SecondaryTrayWnd"), compared
// exactly and case-sensitively.
bool is_shell_window_class(std::string_view class_name);

// Step 5. Current desktop (other_desktops false): left out only when the
// attribute was read and is non-zero. Other desktops (true): kept only when it
// was read, kCloakedByShell is set and kCloakedByApp is clear.
bool cloak_fits(bool other_desktops, bool cloak_read, std::uint32_t cloak);

// The first failing test of the listing, or ListStep::Listed.
ListStep list_step(WindowFacts const& facts, bool other_desktops);
inline bool window_listed(WindowFacts const& facts, bool other_desktops)
{
    return list_step(facts, other_desktops) == ListStep::Listed;
}

// ---------------------------------------------------------------------------
// Window ids

// A native window handle as CaptureTarget::id writes it: lower-case
// hexadecimal without prefix or leading zeros ("%llx"); 0x1A2B -> "1a2b".
std::string format_window_id(std::uint64_t handle);

// The window system's reading of an id: the whole text must be consumed by
// the standard unsigned base-16 conversion (strtoull, which also accepts
// leading white space, a sign and a 0x prefix). Empty text, trailing
// characters, a value out of range and the value 0 give nothing.
// "1a2b" and "0x1a2b" give 0x1A2B; "1a2bz" and "" give nothing.
std::optional<std::uint64_t> parse_window_id(std::string_view id);

// ---------------------------------------------------------------------------
// Process start times (milliseconds since 1970-01-01 00:00 UTC)

// 100-nanosecond units since 1601 (a FILETIME) -> ms since 1970:
// filetime / 10000 - 11644473600000. One second after 1970 gives 1000.
constexpr std::int64_t kFiletimeEpochOffsetMs = 11644473600000LL;
std::int64_t filetime_to_unix_ms(std::uint64_t filetime);

// The fields of /proc/<pid>/stat that the Linux layer uses.
struct ProcStat {
    std::uint32_t pid = 0;
    std::string comm;             // executable name as the kernel keeps it (at most 15 bytes)
    char state = 0;               // 'R', 'S', 'Z', ...
    std::uint32_t ppid = 0;
    std::uint64_t start_ticks = 0; // start time in clock ticks after boot
};

// Parses the text of /proc/<pid>/stat. The name may itself hold spaces and
// parentheses: it runs from the first '(' to the last ')'.
bool parse_proc_stat(std::string_view text, ProcStat* out);

// A path as /proc shows it (the exe link, a maps line) without the " (deleted)"
// mark the kernel appends once the file has been removed or replaced (an
// update installed while the program runs): "/usr/games/g (deleted)" is
// "/usr/games/g". The mark alone is no path and stays.
std::string_view without_deleted_mark(std::string_view path);

// Boot time in seconds since 1970 from the "btime" line of /proc/stat.
bool parse_boot_time(std::string_view proc_stat, std::int64_t* boot_seconds);

// A process's start time from the boot time and its start ticks:
// boot_seconds * 1000 + start_ticks * 1000 / ticks_per_second (0 when
// ticks_per_second is not positive or the result would not fit). Both inputs are fixed for the life of a
// process, so the same process always gets the same value.
std::int64_t proc_start_ms(std::int64_t boot_seconds, std::uint64_t start_ticks, long ticks_per_second);

// ---------------------------------------------------------------------------
// Window watch

// What reached a watch, after its owner was found.
enum class WatchEvent {
    Foreground, // the foreground (active) window changed, anywhere on the desktop
    Destroy,    // a window was destroyed
    Other,      // any other change (location, minimise, cloak, desktop ...)
};

enum class WatchAction {
    Ignore, // nothing to do
    Report, // compute the state and call the state callback
    Close,  // set the closed flag, then call the closed callback (once)
};

// The dispatch rule of a watch. `closed`: the watch has closed already;
// `concerns_watched`: the event is about the watched window itself (not a
// part or a child object of it, not another window; not used for foreground
// events); `window_exists`: the watched window still exists;
// `has_state_callback`: the state callback is set.
// Closed watches ignore everything; a destroy of the watched window closes;
// a foreground change or a change of the watched window reports, or closes
// when the window no longer exists.
WatchAction watch_action(bool closed, WatchEvent event, bool concerns_watched, bool window_exists,
                         bool has_state_callback);

// The root owner of a window: follows `next` (parent or owner of a window, 0
// when it has none) until it gives 0, at most `limit` steps (a loop in the
// chain ends there). root_owner(0, ...) is 0.
std::uint64_t root_owner(std::uint64_t window, std::function<std::uint64_t(std::uint64_t)> const& next,
                         int limit = 64);

// WindowState::foreground: false while cloaked; otherwise whether a last
// foreground window is known (non-zero) and its root owner is the watched
// window.
bool state_foreground(bool cloaked, std::uint64_t last_foreground, std::uint64_t root_owner_of_last,
                      std::uint64_t watched);

// ---------------------------------------------------------------------------
// Overlay geometry

// Off-screen x: 64 pixels beyond the right edge of the virtual screen.
constexpr int kOffscreenMargin = 64;
int offscreen_x(int virtual_left, int virtual_width);

// One rectangle of set_overlay_input_region as a region box from (x, y) to
// (x + w, y + h), corners put in order the way a region rectangle does
// (a negative size extends to the left or upwards). `empty` is true when the
// box covers no pixel (a side of 0).
struct RegionBox {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    bool empty = true;
};
RegionBox region_box(ScreenRect const& rect);

// ---------------------------------------------------------------------------
// Game window control

// The smallest accepted window side: a width or height of 15 or less is
// refused by resize_window, window_placement and set_window_placement.
constexpr int kMinWindowSide = 16;
inline bool window_side_ok(int side) { return side >= kMinWindowSide; }

// The top-left corner of an outer rectangle centred in a work area, never
// left of or above it: work.x + max(0, (work.w - outer_w) / 2), likewise y
// (halves rounded down).
void centre_in_work_area(ScreenRect const& work, int outer_w, int outer_h, int* x, int* y);

// The 640 x 360 rectangle centred in a saved placement rectangle (halves
// truncated), to which a window is moved before it is maximised so that it
// maximises on that rectangle's monitor.
ScreenRect maximize_seed_rect(int x, int y, int width, int height);

// Whether two rectangles share at least one pixel (empty rectangles share none).
bool rects_intersect(ScreenRect const& a, ScreenRect const& b);

} // namespace korvel::platform
