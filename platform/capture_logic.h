// Capture arithmetic shared by the window capture ("wgc") and the screen-area
// capture ("dxgidup") of both platform builds: target ids, error texts, the
// switches read from the environment, the content rectangles, the repeat and
// give-up rules of the duplication loop, the mouse pointer pictures and their
// drawing with backup and restore, and the HDR white scaling.
#pragma once

#include "platform/platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace korvel::platform::capture {

// ---------------------------------------------------------------------------
// Targets, switches and error texts

// The leading hexadecimal digits of a target id as a number (characters after
// them are ignored); 0 when the text starts with no digit or the number does
// not fit in 64 bits.
std::uint64_t parse_target_id(std::string const& id);

// "%s failed (0x%08lX)" with the step and its result code, or "%s failed"
// when the step has no code; at most kMaxErrorLength characters.
constexpr std::size_t kMaxErrorLength = 159;
std::string step_error(char const* step, bool has_code, unsigned long code);
inline std::string step_error(char const* step) { return step_error(step, false, 0); }

constexpr char const* kBuffersVariable = "KORVEL_WGC_BUFFERS";
constexpr char const* kTestFailVariable = "KORVEL_TEST_WGC_FAIL";
constexpr char const* kTestFailStep = "test switch KORVEL_TEST_WGC_FAIL";
constexpr int kDefaultBuffers = 2;

// Frame-pool buffer count from the variable's value (null when absent): the
// decimal value when the whole text is a number from 1 to 8, else 2.
int wgc_buffer_count(char const* value);
// The test switch is on whenever the variable exists, whatever its value.
inline bool wgc_test_fail(char const* value) { return value != nullptr; }

// ---------------------------------------------------------------------------
// Rectangles

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(Rect const&, Rect const&) = default;
};

constexpr int even_down(int v) { return v & ~1; }

// Window capture: the content rectangle inside a picture of the window of
// content_w x content_h pixels. With client_only and readable geometry
// (bounds_ok), the picture's top-left corner on the screen is (frame_x,
// frame_y) and the client area's is (client_x, client_y) with the size
// client_w x client_h. A client corner above or left of the picture, an empty
// client area or a rectangle that would be narrower than 1 pixel give the
// whole picture.
Rect window_content_rect(int content_w, int content_h, bool client_only, bool bounds_ok, int frame_x, int frame_y,
                         int client_x, int client_y, int client_w, int client_h);

// The rectangle limited to a picture of pic_w x pic_h pixels (the first frame
// after a resize can report a size its picture does not have yet).
Rect clip_to_picture(Rect r, int pic_w, int pic_h);

// Screen-area capture: the client area (its top-left corner on the screen and
// its size) inside an output whose desktop rectangle is `output`, relative to
// the output's corner and limited to it.
Rect client_on_output(int client_x, int client_y, int client_w, int client_h, Rect const& output);

// The smallest picture the screen-area capture delivers has both sides of at
// least 16 pixels; delivered sides are rounded down to even.
constexpr int kMinDeliveredSide = 16;
// True when `r` may be delivered; `out` is then `r` with even sides.
bool deliverable(Rect const& r, Rect* out);

// ---------------------------------------------------------------------------
// The duplication loop

constexpr std::int64_t kAcquireTimeoutUs = 50000;  // each wait for something new
constexpr std::int64_t kReopenPauseUs = 100000;    // before each reopen
constexpr int kMaxFailures = 50;                   // more than this many in a row: give up
constexpr std::int64_t kOpenWaitMs = 5000;         // start's wait for the first open
constexpr char const* kDuplicationLost = "desktop duplication lost";
constexpr char const* kWindowClosed = "window closed";

// The last picture is repeated when nothing new came for repeat_us (> 0) since
// the last picture (last_us > 0).
bool repeat_due(std::int64_t repeat_us, std::int64_t last_us, std::int64_t now_us);
// How long the next wait may last: the acquire time-out, shortened so that a
// due repeat is not late.
std::int64_t next_wait_us(std::int64_t repeat_us, std::int64_t last_us, std::int64_t now_us);

// The screen shows at most one new picture per refresh, so pictures are made
// at most about that often (a little faster, so that a game drawing at the
// refresh rate is never held back a whole refresh by jitter); several redraws
// within one refresh become one picture. An unknown rate counts as 60 Hz.
std::int64_t min_picture_interval_us(std::uint32_t refresh_hz);

// Consecutive failures of the screen capture. Only a picture actually
// obtained resets the count; a successful reopen does not, so a capture that
// reopens fine but never yields a picture still ends.
class FailureCount {
public:
    // Counts one failure; true when the capture must give up now.
    bool failed() { return ++count_ > kMaxFailures; }
    void picture() { count_ = 0; }
    int count() const { return count_; }

private:
    int count_ = 0;
};

// What the loop needs of a screen capture. The Windows backend drives DXGI
// duplication through it, the Linux layer its X11 composition.
class DuplicationDriver {
public:
    enum class Pass {
        Picture, // a new picture (screen or pointer) is ready: deliver it
        Nothing, // something was obtained, but there is nothing new to deliver
        Timeout, // nothing happened within the wait
        Failed,  // the capture is broken: release and reopen
        Lost,    // the capture can never come back (its display is gone): give up now
    };
    virtual ~DuplicationDriver() = default;
    // The first open, on the capture's own thread.
    virtual bool open() = 0;
    virtual bool is_open() const = 0;
    // Waits at most wait_us for the next picture.
    virtual Pass next(std::int64_t wait_us) = 0;
    // Hands the current picture to the consumer (when it can be delivered).
    virtual void deliver(std::int64_t time_us) = 0;
    virtual void release() = 0;
    virtual bool reopen() = 0;
    virtual void sleep_us(std::int64_t us) = 0;
    virtual std::int64_t now_us() = 0;
};

// Runs passes while `running` is set. Returns true when the capture gave up
// (more than kMaxFailures failures in a row, or a Lost pass; the caller then
// reports kDuplicationLost), false when it was stopped.
bool run_duplication_loop(DuplicationDriver& driver, std::atomic<bool> const& running, std::int64_t repeat_us);

// Starts a screen capture's thread: the thread makes its driver with
// `make_driver`, opens it and tells the caller whether that worked, then runs
// the loop until `running` is cleared or the capture gives up, which it
// reports through `closed` (kDuplicationLost; not when it was stopped).
// Waits up to kOpenWaitMs for the open. On false the caller stops the thread
// (clears `running` and joins it).
bool start_duplication_thread(std::thread& thread, std::atomic<bool>& running, std::int64_t repeat_us,
                              std::function<std::unique_ptr<DuplicationDriver>()> make_driver,
                              std::function<void(std::string const&)> closed);

// ---------------------------------------------------------------------------
// Mouse pointer pictures

// Shape types as desktop duplication reports them.
enum PointerShapeType : std::uint32_t {
    kPointerMonochrome = 1,
    kPointerColor = 2,
    kPointerMaskedColor = 4,
};

struct PointerShapeInfo {
    std::uint32_t type = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0; // for monochrome: both masks, so twice the picture's height
    std::uint32_t pitch = 0;
    std::int32_t hot_x = 0;
    std::int32_t hot_y = 0;
};

// A pointer picture: top-down BGRA, 4 bytes per pixel.
struct PointerImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
    bool empty() const { return width <= 0 || height <= 0 || bgra.size() < std::size_t(width) * height * 4; }
};

// Converts a reported shape to a straight-alpha picture. False (and nothing
// drawn) when the sizes do not fit the buffer.
bool pointer_shape_to_bgra(PointerShapeInfo const& info, std::uint8_t const* data, std::size_t size,
                           PointerImage* out);
// Straight alpha to premultiplied alpha, in place.
void premultiply(PointerImage* image);
// An X cursor image (XFixes: one unsigned long per pixel, premultiplied ARGB
// in the low 32 bits) as a premultiplied picture.
PointerImage pointer_from_argb(unsigned long const* pixels, int width, int height);

// The part of a pointer picture at (px, py) that lies on a surface of
// surface_w x surface_h pixels, in surface coordinates.
Rect pointer_rect(int px, int py, int shape_w, int shape_h, int surface_w, int surface_h);

// Draws a premultiplied pointer picture over a BGRA surface in memory and
// keeps the pixels it covered, so that a pointer move costs a restore and a
// small draw instead of a new picture.
class PointerOverlay {
public:
    // Draws `image` at (px, py), backing up what it covers; does nothing when
    // no part of it lies on the surface. A pointer already drawn must be
    // restored (or forgotten) first.
    void draw(std::uint8_t* surface, int stride, int width, int height, PointerImage const& image, int px, int py);
    // Puts the backed-up pixels back; true when something was restored.
    bool restore(std::uint8_t* surface, int stride, int width, int height);
    // The surface was replaced by a new picture: nothing is drawn on it.
    void forget() { drawn_ = false; }
    bool drawn() const { return drawn_; }
    Rect const& rect() const { return rect_; }

private:
    bool drawn_ = false;
    Rect rect_;
    std::vector<std::uint8_t> backup_;
};

// One premultiplied pointer pixel over one surface pixel (B, G, R, A bytes).
void blend_premultiplied(std::uint8_t* dst, std::uint8_t const* src);

// Sets the alpha byte of every pixel of a BGRA picture to 255 (X gives depth
// 24 pictures an undefined fourth byte).
void force_opaque(std::uint8_t* data, int stride, int width, int height);

// ---------------------------------------------------------------------------
// HDR

// Pixel formats of the Windows capture paths.
constexpr std::uint32_t kDxgiFormatBgra8 = 87;    // B8G8R8A8_UNORM
constexpr std::uint32_t kDxgiFormatRgba16f = 10;  // R16G16B16A16_FLOAT

struct WindowCaptureFormat {
    std::uint32_t dxgi_format = kDxgiFormatBgra8;
    std::uint8_t frame_format = kFrameFormatBgra8;
    float white_nits = 0.0f;
};
// Window capture delivers 16-bit float pictures at the display's SDR white
// level only when the caller allows HDR and the display runs in HDR.
WindowCaptureFormat window_capture_format(bool allow_hdr, DisplayInfo const& display);

// SDR white on an HDR picture: scRGB 1.0 is 80 nits, so SDR content is scaled
// by white / 80 (1 when the level is unknown, i.e. not above 1).
float hdr_white_scale(float white_nits);
// The standard sRGB transfer function, decoded to linear light.
float srgb_to_linear(float c);

struct PixelF {
    float r = 0, g = 0, b = 0, a = 0;
};
// The colour the pointer shader writes for one straight-alpha pointer texel
// (B, G, R, A bytes): on an HDR picture linear light scaled by `scale`, on an
// SDR picture the colour as it is; premultiplied by its alpha.
PixelF pointer_shader_pixel(std::uint8_t const* bgra, bool hdr, float scale);

} // namespace korvel::platform::capture
