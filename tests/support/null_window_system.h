// A window system that does nothing: it lists no windows, watches none,
// refuses every request and ignores every placement. Test doubles derive
// from it and answer only the calls they are about.
#pragma once

#include "platform/platform.h"

#include <functional>
#include <memory>
#include <vector>

namespace korvel::test {

class NullWindowSystem : public korvel::WindowSystem {
public:
    std::vector<korvel::CaptureTarget> enumerate_windows() override { return {}; }
    std::unique_ptr<korvel::WindowWatch> watch(korvel::CaptureTarget const&, korvel::WindowWatchCallbacks) override
    {
        return nullptr;
    }
    void prepare_overlay(void*, bool) override {}
    void exclude_from_capture(void*, bool) override {}
    bool register_hotkey(int, int, char, std::function<void()>) override { return false; }
    void unregister_hotkey(int) override {}
    bool focus_window(korvel::CaptureTarget const&) override { return false; }
    long long ms_since_physical_input() override { return 0; }
    void clip_cursor(korvel::CaptureTarget const*) override {}
    bool resize_window(korvel::CaptureTarget const&, int, int, int*, int*) override { return false; }
    bool window_client_size(korvel::CaptureTarget const&, int*, int*) override { return false; }
    void set_overlay_input_region(void*, std::vector<korvel::ScreenRect> const*) override {}
    void stack_below(void*, void*) override {}
    void set_layer(void*, bool, void*, bool) override {}
    void park_on_minimize(void*) override {}
    void unpark(void*) override {}
    void place_offscreen(void*, int, int) override {}
};

} // namespace korvel::test
