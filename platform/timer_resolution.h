// The system timer's resolution for threads that wait in short sleeps (the
// Link's pacer sleeps 1 ms at a time). On Windows a sleep lasts at least one
// tick of the system timer, 15.6 ms unless a program asks for a finer one;
// elsewhere sleeps are as exact as asked and these calls change nothing.
#pragma once

#include <string>

namespace korvel {

// Asks for a system timer tick of `ms` milliseconds until the matching
// restore_timer_resolution. False with the reason in `error` when the
// system refuses the period (then nothing is to be restored).
bool raise_timer_resolution(unsigned ms, std::string* error = nullptr);
// Ends one raise_timer_resolution of the same period. False when the
// system knows no such request.
bool restore_timer_resolution(unsigned ms);

// Holds the resolution for its lifetime (restored only when it was raised).
class TimerResolutionScope {
public:
    explicit TimerResolutionScope(unsigned ms) : m_ms(ms), m_raised(raise_timer_resolution(ms)) {}
    ~TimerResolutionScope()
    {
        if (m_raised)
            restore_timer_resolution(m_ms);
    }
    TimerResolutionScope(TimerResolutionScope const&) = delete;
    TimerResolutionScope& operator=(TimerResolutionScope const&) = delete;
    bool raised() const { return m_raised; }

private:
    unsigned m_ms;
    bool m_raised;
};

} // namespace korvel
