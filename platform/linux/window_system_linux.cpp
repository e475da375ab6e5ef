#include "platform/linux/window_system_linux.h"

namespace korvel::platform::linux_layer {

namespace {

// Enumeration, watching and overlay control arrive with the X11 window
// system; until then every operation reports that it could not act.
class LinuxWindowSystem final : public WindowSystem {
public:
    std::vector<CaptureTarget> enumerate_windows() override { return {}; }
    std::unique_ptr<WindowWatch> watch(CaptureTarget const&, WindowWatchCallbacks) override { return nullptr; }
    void prepare_overlay(void*, bool) override {}
    void exclude_from_capture(void*, bool) override {}
    bool register_hotkey(int, int, char, std::function<void()>) override { return false; }
    void unregister_hotkey(int) override {}
    bool focus_window(CaptureTarget const&) override { return false; }
    long long ms_since_physical_input() override { return -1; }
    void clip_cursor(CaptureTarget const*) override {}
    bool resize_window(CaptureTarget const&, int, int, int*, int*) override { return false; }
    bool window_client_size(CaptureTarget const&, int*, int*) override { return false; }
    void set_overlay_input_region(void*, std::vector<ScreenRect> const*) override {}
    void stack_below(void*, void*) override {}
    void set_layer(void*, bool, void*, bool) override {}
    void park_on_minimize(void*) override {}
    void unpark(void*) override {}
    void place_offscreen(void*, int, int) override {}
};

} // namespace

std::unique_ptr<WindowSystem> make_window_system() { return std::make_unique<LinuxWindowSystem>(); }

} // namespace korvel::platform::linux_layer
