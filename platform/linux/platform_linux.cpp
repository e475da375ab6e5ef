// Free entry points of the Linux layer.
#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/dxgidup_capture_linux.h"
#include "platform/linux/input_linux.h"
#include "platform/linux/pad_linux.h"
#include "platform/linux/wgc_capture_linux.h"
#include "platform/linux/window_system_linux.h"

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

} // namespace korvel::platform
