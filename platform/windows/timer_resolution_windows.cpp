// The system timer's resolution through the multimedia timer API.
#include "platform/timer_resolution.h"

#include <windows.h>
#include <timeapi.h>

namespace korvel {

bool raise_timer_resolution(unsigned ms, std::string* error)
{
    MMRESULT const result = timeBeginPeriod(ms);
    if (result == TIMERR_NOERROR)
        return true;
    if (error)
        *error = "timeBeginPeriod(" + std::to_string(ms) + ") refused (" + std::to_string(result) + ")";
    return false;
}

bool restore_timer_resolution(unsigned ms)
{
    return timeEndPeriod(ms) == TIMERR_NOERROR;
}

} // namespace korvel
