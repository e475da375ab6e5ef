#include "platform/linux/x11_errors.h"

#include <mutex>

namespace korvel::platform::linux_layer {

namespace {

thread_local int t_error_code = 0;
thread_local int t_error_count = 0;

int record_error(Display*, XErrorEvent* event)
{
    t_error_code = event ? event->error_code : -1;
    ++t_error_count;
    return 0;
}

} // namespace

void ensure_x_error_handler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(record_error);
    });
}

XErrorTrap::XErrorTrap(Display* display)
    : display_(display)
    , saved_(t_error_count)
{
    ensure_x_error_handler();
    if (display_)
        XSync(display_, False);
    saved_ = t_error_count;
    t_error_code = 0;
}

XErrorTrap::~XErrorTrap() = default;

bool XErrorTrap::failed()
{
    if (display_)
        XSync(display_, False);
    bool const any = t_error_count != saved_;
    saved_ = t_error_count;
    return any;
}

int XErrorTrap::last_error() const { return t_error_code; }

} // namespace korvel::platform::linux_layer
