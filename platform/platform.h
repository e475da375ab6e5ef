// KORVEL platform contracts.
//
// Everything the rest of the program needs from the operating system goes
// through the abstract classes and value records in this header. They are
// plain C++ (std::string in UTF-8, no Qt) so that the Windows implementation
// (platform/windows) and the Linux layer (platform/linux) share them.
//
// Records are plain values: default-constructed with every number 0, every
// flag false, every text empty and every pointer null. Interfaces are owned
// through std::unique_ptr and report failure through their results (false,
// null, empty, 0); nothing here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Direct3D 11 types are only named here; the Windows backends include the
// real headers. On other systems the pointers are always null.
struct ID3D11Device;
struct ID3D11Texture2D;

namespace korvel {

// ---------------------------------------------------------------------------
// Window identity and window records

// One attachable window.
struct CaptureTarget {
    std::uint8_t kind = 0;       // 0 = a top-level window (the only kind)
    std::string id;              // native handle, lower-case hex, no prefix
    std::string title;
    std::string exe;             // file name of the owning process's image
    std::string path;            // full image path of the owning process
    std::uint32_t pid = 0;
    std::int64_t start_time = 0; // process creation, ms since 1970 UTC; 0 unknown
    bool game = false;
    std::string hint;            // engine/store/launcher word; empty when no game
};

// A rectangle given by its top-left corner and size in pixels.
struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
};

// The watched window's state.
struct WindowState {
    ScreenRect client;       // client area in screen coordinates; all 0 when unreadable
    bool minimized = false;
    bool foreground = false; // last foreground window is owned by the watched one
    bool cloaked = false;    // hidden by the window manager (other desktop, ...)
};

struct WindowWatchCallbacks {
    std::function<void(WindowState const&)> state_changed;
    std::function<void()> closed;
};

// One match of WindowSystem::find_processes.
struct ProcessMatch {
    std::uint32_t pid = 0;
    std::int64_t start_time = 0; // ms since 1970 UTC; 0 when unreadable
    std::uint64_t index = 0;     // position of the matching entry in the request
};

// ---------------------------------------------------------------------------
// Capture records

// One captured picture, handed to the frame callback.
//
// Two storage kinds exist:
//   storage 1: the picture is the Direct3D 11 texture `texture` (Windows
//              backends). It belongs to the backend's device and is borrowed
//              for the duration of the callback only.
//   storage 2: the picture is in memory: `data` points at `data_height` rows
//              of `stride` bytes, each `data_width` pixels wide, in the pixel
//              layout named by `format` (format 1: bytes B, G, R, A per pixel;
//              format 2: four 16-bit floats R, G, B, A). The memory is borrowed
//              for the duration of the callback only. Used by the Linux layer.
// In both kinds x, y, width, height is the content rectangle (the window's
// client area) inside the picture. A consumer ignores a frame whose storage it
// does not know, and a frame of storage 1 with a null texture or of storage 2
// with null data.
struct VideoFrame {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t format = 0;      // 1 = BGRA8 (SDR), 2 = RGBA16F scRGB (HDR)
    float sdr_white_nits = 0.0f;  // white level of SDR content on an HDR display; 0 otherwise
    std::int64_t time_us = 0;     // capture time on the monotonic clock
    std::uint8_t storage = 0;     // 1 = texture, 2 = memory
    ID3D11Texture2D* texture = nullptr;
    // storage 2 only:
    std::uint8_t const* data = nullptr;
    std::int32_t stride = 0;      // bytes per row
    std::int32_t data_width = 0;  // pixels per row
    std::int32_t data_height = 0; // rows
};

enum : std::uint8_t {
    kFrameFormatBgra8 = 1,
    kFrameFormatRgba16f = 2,
    kFrameStorageTexture = 1,
    kFrameStorageMemory = 2,
};

// True when a consumer can use the frame at all (known storage with its
// picture present and a non-empty content rectangle).
bool frame_usable(VideoFrame const& frame);

struct CaptureCallbacks {
    std::function<void(VideoFrame const&)> frame;
    std::function<void(std::string const&)> closed; // reason text, not to be parsed
};

struct CaptureOptions {
    ID3D11Device* device = nullptr; // null = the source makes its own
    bool capture_cursor = false;
    bool client_only = false;
    bool allow_hdr = false;
    std::int64_t repeat_us = 0;     // desktop duplication: repeat the last picture; <= 0 never
};

// ---------------------------------------------------------------------------
// Input records

struct RawInputEvent {
    enum Kind : std::uint8_t { KeyKind = 0, MouseButton = 1, MouseWheel = 2, MouseMove = 3 };
    std::uint8_t kind = 0;
    char const* name = "";   // static key or button name; empty for wheel and motion
    bool down = false;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

// Keys and mouse buttons that the keyboard-and-mouse injector can press.
enum class Key : std::uint8_t {
    NoKey = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z, // 1-26
    D0, D1, D2, D3, D4, D5, D6, D7, D8, D9,                                        // 27-36
    Space, Enter, Escape, Tab, Backspace, Shift, Ctrl, Alt,                        // 37-44
    Up, Down, Left, Right,                                                         // 45-48
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,                             // 49-60
    MouseLeft, MouseRight, MouseMiddle,                                            // 61-63
};

constexpr int kKeyCount = 64;

// The key's setting value and display text; defined for values 0 to 63.
char const* key_name(Key key);

// Reverse lookup: the key whose name equals `name` exactly, NoKey when none.
Key key_from_name(std::string const& name);

// Windows virtual-key code of a key (0 for NoKey and the mouse buttons) and
// whether it is an extended key. Shared by the injectors and the tables.
int key_virtual_code(Key key);
bool key_is_extended(Key key);

// A virtual Xbox 360 controller report (XInput layout).
struct GamepadState {
    std::uint16_t buttons = 0;
    std::uint8_t left_trigger = 0;
    std::uint8_t right_trigger = 0;
    std::int16_t left_x = 0;
    std::int16_t left_y = 0;
    std::int16_t right_x = 0;
    std::int16_t right_y = 0;
};

enum GamepadButton : std::uint16_t {
    PadUp = 0x0001,
    PadDown = 0x0002,
    PadLeft = 0x0004,
    PadRight = 0x0008,
    PadStart = 0x0010,
    PadBack = 0x0020,
    PadLeftThumb = 0x0040,
    PadRightThumb = 0x0080,
    PadLeftShoulder = 0x0100,
    PadRightShoulder = 0x0200,
    PadGuide = 0x0400,
    PadA = 0x1000,
    PadB = 0x2000,
    PadX = 0x4000,
    PadY = 0x8000,
};

// ---------------------------------------------------------------------------
// Interfaces

class WindowWatch {
public:
    virtual ~WindowWatch() = default;
    virtual WindowState state() const = 0;
    // Moves and sizes an overlay window over the watched window.
    virtual void place_overlay(void* window, ScreenRect const& rect, bool topmost) = 0;
};

class WindowSystem {
public:
    struct WindowPlacement {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool maximized = false;
    };

    struct LaunchRequest {
        bool program = false;   // true: start a program file; false: open through the shell
        std::string target;
        std::string arguments;
        std::string working_directory;
    };

    virtual ~WindowSystem() = default;

    virtual std::vector<CaptureTarget> enumerate_windows() = 0;
    virtual std::unique_ptr<WindowWatch> watch(CaptureTarget const& target, WindowWatchCallbacks callbacks) = 0;
    virtual std::vector<CaptureTarget> windows_on_other_desktops() { return {}; }
    virtual void prepare_overlay(void* window, bool exclude_from_capture) = 0;
    virtual void exclude_from_capture(void* window, bool exclude) = 0;
    virtual bool register_hotkey(int id, int modifiers, char key, std::function<void()> action) = 0;
    virtual void unregister_hotkey(int id) = 0;
    virtual bool focus_window(CaptureTarget const& target) = 0;
    virtual long long ms_since_physical_input() = 0;
    virtual bool set_raw_input_listener(std::function<void(RawInputEvent const&)> listener)
    {
        (void)listener;
        return false;
    }
    virtual void clip_cursor(CaptureTarget const* target) = 0;
    virtual bool resize_window(CaptureTarget const& target, int width, int height, int* out_width,
                               int* out_height) = 0;
    virtual bool window_client_size(CaptureTarget const& target, int* width, int* height) = 0;
    virtual bool window_placement(CaptureTarget const& target, WindowPlacement* out)
    {
        (void)target;
        (void)out;
        return false;
    }
    virtual bool set_window_placement(CaptureTarget const& target, WindowPlacement const& placement)
    {
        (void)target;
        (void)placement;
        return false;
    }
    virtual void set_overlay_input_region(void* window, std::vector<ScreenRect> const* rects) = 0;
    virtual void stack_below(void* window, void* other) = 0;
    virtual void set_layer(void* window, bool topmost, void* anchor, bool above) = 0;
    virtual void park_on_minimize(void* window) = 0;
    virtual void unpark(void* window) = 0;
    virtual void place_offscreen(void* window, int width, int height) = 0;
    virtual bool launch(LaunchRequest const& request, unsigned* pid, std::string* error)
    {
        (void)request;
        (void)pid;
        if (error)
            *error = "unsupported";
        return false;
    }
    virtual std::vector<ProcessMatch> find_processes(std::vector<std::string> const& paths)
    {
        (void)paths;
        return {};
    }
    virtual int close_process_windows(unsigned pid)
    {
        (void)pid;
        return 0;
    }
    virtual bool terminate_process(unsigned pid, long long start_ms, std::string const& path)
    {
        (void)pid;
        (void)start_ms;
        (void)path;
        return false;
    }
};

// Modifier bits of WindowSystem::register_hotkey (other bits are ignored;
// there is no Windows-key modifier). Not the RegisterHotKey values: each
// window system translates them (platform/input_names.h).
enum HotkeyModifier : int {
    HotkeyControl = 0x0001,
    HotkeyShift = 0x0002,
    HotkeyAlt = 0x0004,
};

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    virtual std::string name() const = 0;
    virtual std::vector<CaptureTarget> enumerate_targets() = 0;
    // Starts capturing the target (a running capture is stopped first).
    virtual bool start(CaptureTarget const& target, CaptureCallbacks callbacks, CaptureOptions const& options) = 0;
    // After it returns no callback runs or will be called.
    virtual void stop() = 0;
    virtual void set_capture_cursor(bool on) { (void)on; }
    virtual std::string last_error() const { return {}; }
};

// Never created or used: the registry's encoder table stays empty.
class Encoder {
public:
    virtual ~Encoder() = default;
};

class KeyboardMouse {
public:
    virtual ~KeyboardMouse() = default;
    virtual bool key(Key key, bool down) = 0;
    virtual bool mouse_move(int dx, int dy) = 0;
    // A key named by a browser KeyboardEvent code ("Space", "ArrowUp", ...).
    virtual bool key_code(std::string const& code, bool down) = 0;
    // Wheel units, 120 per notch, positive away from the user.
    virtual bool mouse_wheel(int delta) = 0;
    // The modifiers held down on the system's keyboard right now, whoever
    // pressed them (the user's own keys and injected ones alike), as
    // HotkeyModifier bits: either Ctrl, either Shift, either Alt.
    virtual int held_modifiers() const = 0;
};

class VirtualGamepad {
public:
    virtual ~VirtualGamepad() = default; // unplugs the controller
    virtual bool submit(GamepadState const& state) = 0;
    virtual void set_rumble_callback(std::function<void(unsigned char large, unsigned char small)> callback)
    {
        (void)callback;
    }
};

class VirtualInput {
public:
    virtual ~VirtualInput() = default;
    virtual std::string name() const = 0;
    virtual bool available() const = 0;
    virtual std::unique_ptr<VirtualGamepad> plug_gamepad() = 0;
    virtual std::unique_ptr<KeyboardMouse> keyboard_mouse() { return nullptr; }
};

namespace platform {

// ---------------------------------------------------------------------------
// Audio records and interfaces

struct AudioApp {
    std::uint32_t pid = 0;
    std::string exe;
};

struct AudioOutputInfo {
    std::string name;
    int channels = 0;
};

// What became of an audio capture. A capture that dies while running (the
// device went away, the process ended, the sound system stopped) turns Lost
// and calls its sink no more; the owner still calls stop(). last_error() then
// tells why (also why the last start failed); it is kept until the next start.
enum class AudioCaptureStatus : std::uint8_t { Idle = 0, Running = 1, Lost = 2 };

class AppAudioCapture {
public:
    virtual ~AppAudioCapture() = default;
    // include true: the process and its children only; false: everything else.
    // The sink receives interleaved 32-bit float samples at 48 kHz.
    virtual bool start(unsigned pid, bool include, std::function<void(float const* samples, int frames)> sink) = 0;
    virtual void stop() = 0;
    virtual void set_channels(int channels) { (void)channels; }
    virtual int channels() const { return 2; }
    virtual AudioCaptureStatus status() const { return AudioCaptureStatus::Idle; }
    virtual std::string last_error() const { return {}; }
};

class EndpointLoopback {
public:
    virtual ~EndpointLoopback() = default;
    virtual bool start(std::string const& device_name,
                       std::function<void(float const* samples, int frames, int channels)> sink) = 0;
    virtual void stop() = 0;
    virtual std::string device_name() const = 0;
    virtual int channels() const = 0;
    virtual AudioCaptureStatus status() const { return AudioCaptureStatus::Idle; }
    virtual std::string last_error() const { return {}; }
};

// ---------------------------------------------------------------------------
// Display and system monitor

struct DisplayInfo {
    bool hdr = false;
    float sdr_white_nits = 0.0f;
    float peak_nits = 0.0f;
    std::uint32_t refresh_hz = 0;
};

struct SystemSample {
    // Each value is -1 when sample() could not measure it.
    double cpu_percent = 0;
    double gpu_percent = 0;
    double mem_used_gib = 0;
    double mem_total_gib = 0;
    double net_down_mbps = 0;
    double net_up_mbps = 0;
};

class SystemMonitor {
public:
    virtual ~SystemMonitor() = default;
    virtual SystemSample sample() = 0;
};

// ---------------------------------------------------------------------------
// Free entry points. Each platform build (Windows, Linux) defines them.

} // namespace platform

class BackendRegistry;

namespace platform {

class CredentialStore; // platform/credential_store.h

// "windows" or "linux".
char const* name();
// Fills the registry with this platform's capture sources and virtual inputs.
void register_backends(BackendRegistry& registry);
// The window system; never null.
std::unique_ptr<WindowSystem> make_window_system();
// Registers the application identity (id, display name, icon) for notifications.
void set_app_identity(std::string const& id, std::string const& display_name, std::string const& icon_path);
// Whether the program's windows can be opened here: empty when they can,
// else one line for the user saying why not (no desktop session, a display
// that cannot be opened). Asked before the GUI exists.
std::string graphical_session_problem();

DisplayInfo display_info_for_window(void* window);
std::unique_ptr<SystemMonitor> make_system_monitor();
// The system's credential store; never null.
std::unique_ptr<CredentialStore> make_credential_store();

std::vector<AudioApp> list_audio_apps();
AudioOutputInfo default_audio_output();
std::unique_ptr<AppAudioCapture> make_app_audio_capture();
std::unique_ptr<EndpointLoopback> make_endpoint_loopback();

} // namespace platform
} // namespace korvel
