// Free entry points of the Linux layer.
#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/dxgidup_capture_linux.h"
#include "platform/linux/input_linux.h"
#include "platform/linux/pad_linux.h"
#include "platform/linux/wgc_capture_linux.h"
#include "platform/linux/window_system_linux.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace korvel::platform {

char const* name() { return "linux"; }

void register_backends(BackendRegistry& registry)
{
    // Backends join here as they exist; callers treat a missing name as
    // "unavailable".
    registry.add_capture("wgc", [] { return linux_layer::make_wgc_capture(); });
    registry.add_capture("dxgidup", [] { return linux_layer::make_dxgidup_capture(); });
    // Keyboard and mouse through XTest, the virtual pad through uinput.
    registry.add_input("sendinput", [] { return linux_layer::make_xtest_input(); });
    registry.add_input("vigem", [] { return linux_layer::make_uinput_pad(); });
}

std::unique_ptr<WindowSystem> make_window_system() { return linux_layer::make_window_system(); }

void set_app_identity(std::string const& id, std::string const& display_name, std::string const& icon_path)
{
    linux_layer::write_desktop_entry(id, display_name, icon_path);
}

std::string graphical_session_problem()
{
    auto variable = [](char const* name) {
        char const* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    // A platform that Qt is told to use other than X (offscreen, vnc, ...)
    // needs no display server of ours; otherwise Qt opens the X display.
    std::string const qpa = variable("QT_QPA_PLATFORM");
    std::string const chosen = qpa.substr(0, qpa.find_first_of(";:"));
    if (!chosen.empty() && chosen != "xcb")
        return std::string();
    std::string const display = variable("DISPLAY");
    if (display.empty()) {
        if (!variable("WAYLAND_DISPLAY").empty())
            return "KORVEL needs a graphical session with X: WAYLAND_DISPLAY is set, but DISPLAY is not";
        return "KORVEL needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    if (Display* x = XOpenDisplay(display.c_str())) {
        XCloseDisplay(x);
        return std::string();
    }
    return "KORVEL needs a graphical session: the display \"" + display + "\" named by DISPLAY cannot be opened";
}

} // namespace korvel::platform
