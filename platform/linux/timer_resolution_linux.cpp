// Linux sleeps on high-resolution timers: a 1 ms sleep lasts about 1 ms
// without asking the system for anything, so there is nothing to raise or
// restore.
#include "platform/timer_resolution.h"

namespace korvel {

bool raise_timer_resolution(unsigned ms, std::string* error)
{
    if (ms == 0) {
        if (error)
            *error = "a timer period of 0 ms";
        return false;
    }
    return true;
}

bool restore_timer_resolution(unsigned ms)
{
    return ms > 0;
}

} // namespace korvel
