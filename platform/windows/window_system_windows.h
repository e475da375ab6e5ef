// The window system of the Windows build: window listing with game
// detection, the window watch, overlay window control, global hotkeys and raw
// input, game window control and game processes.
//
// WindowsWindowSystem keeps no member state. What lives between calls (the
// owners of window-event hooks, the park states of overlay windows, the
// hotkey window) sits in process-wide tables, so every instance shares it.
// Everything here runs on the GUI thread.
#pragma once

#include "platform/platform.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel::platform::windows {

class WindowsWindowSystem final : public WindowSystem {
public:
    ~WindowsWindowSystem() override = default;

    std::vector<CaptureTarget> enumerate_windows() override;
    std::unique_ptr<WindowWatch> watch(CaptureTarget const& target, WindowWatchCallbacks callbacks) override;
    std::vector<CaptureTarget> windows_on_other_desktops() override;
    void prepare_overlay(void* window, bool exclude_from_capture) override;
    void exclude_from_capture(void* window, bool exclude) override;
    bool register_hotkey(int id, int modifiers, char key, std::function<void()> action) override;
    void unregister_hotkey(int id) override;
    bool focus_window(CaptureTarget const& target) override;
    long long ms_since_physical_input() override;
    bool set_raw_input_listener(std::function<void(RawInputEvent const&)> listener) override;
    void clip_cursor(CaptureTarget const* target) override;
    bool resize_window(CaptureTarget const& target, int width, int height, int* out_width,
                       int* out_height) override;
    bool window_client_size(CaptureTarget const& target, int* width, int* height) override;
    bool window_placement(CaptureTarget const& target, WindowPlacement* out) override;
    bool set_window_placement(CaptureTarget const& target, WindowPlacement const& placement) override;
    void set_overlay_input_region(void* window, std::vector<ScreenRect> const* rects) override;
    void stack_below(void* window, void* other) override;
    void set_layer(void* window, bool topmost, void* anchor, bool above) override;
    void park_on_minimize(void* window) override;
    void unpark(void* window) override;
    void place_offscreen(void* window, int width, int height) override;
    bool launch(LaunchRequest const& request, unsigned* pid, std::string* error) override;
    std::vector<ProcessMatch> find_processes(std::vector<std::string> const& paths) override;
    int close_process_windows(unsigned pid) override;
    bool terminate_process(unsigned pid, long long start_ms, std::string const& path) override;

private:
    static std::vector<CaptureTarget> list_windows(bool other);
};

std::unique_ptr<WindowSystem> make_window_system();

// ---------------------------------------------------------------------------
// Text and process helpers

// UTF-8 form of a zero-terminated UTF-16 text; empty for an empty text or a
// failed conversion.
std::string to_utf8(wchar_t const* text);
// UTF-16 form of the whole UTF-8 text, embedded zeros included.
std::wstring from_utf8(std::string const& text);
// The text lower-cased the way the system lower-cases UTF-16.
std::wstring lower(std::wstring text);
// Full Win32 image path of an open process handle; empty when unreadable.
std::wstring process_image_path(void* process);
// Creation time of an open process in ms since 1970 UTC; 0 when unreadable.
std::int64_t process_start_ms(HANDLE process);
// The window a target's id names: the whole id must parse as base-16 and
// name an existing window; null otherwise.
HWND resolve_window(std::string const& id);

// Sets game and hint of a filled record.
void detect_game(HWND window, unsigned long pid, CaptureTarget& record);

// ---------------------------------------------------------------------------
// Raw input

// Hands the events of one raw input report to the listener: keyboard reports
// of the named keys, mouse moves (relative only), buttons and wheel notches.
void deliver_raw_input(RAWINPUT const& input, std::function<void(RawInputEvent const&)> const& listener);

// Whether raw keyboard and mouse input is registered with the system right
// now. It is while a raw listener is set, and for the rest of the process
// once ms_since_physical_input has been asked for.
bool raw_input_registered();

// The hidden message-only window behind hotkeys and raw input; null until
// first made.
HWND hotkey_window();

} // namespace korvel::platform::windows
