// The program's end when a library calls exit() while the program runs.
//
// Xlib, and the toolkits built on it (Qt's own connection, GStreamer's GL
// context), end the process with exit() on whichever thread meets a lost
// display: Qt Quick's render thread in the middle of a frame, GStreamer's GL
// thread, or the GUI thread. An ordinary exit() then runs the exit-time
// teardown (Qt's and the libraries' global destructors) on that thread while
// the GUI thread goes on using what it destroys; at a session end, when the
// display, the sound server and the program are all told to stop at once,
// that ended in crashes and heap corruption.
//
// The guard takes that exit over. The work that must not be lost (finishing
// the recordings, writing the settings) runs once, on the GUI thread
// whenever that thread can still be reached; the process then ends with one
// code, without the exit-time teardown. A library thread that calls exit()
// never runs teardown itself: it wakes the GUI thread and waits for the end.
// Only when the GUI thread does not answer within the grace period (it may be
// waiting for that very thread) does the waiting thread do the work, and end
// the process.
#pragma once

#include <functional>

class QObject;

namespace korvel::startup {

struct ExitGuardOptions {
    // What must be done before the process ends: called at most once, on
    // the GUI thread when it can be reached.
    std::function<void()> finish;
    // Whether a termination signal came (a session end asks the program to
    // stop): the exit code is then 0, as for the ordinary end that signal
    // starts, and 1 otherwise (the display lost on its own; Xlib's and Qt's
    // code).
    std::function<bool()> terminationRequested;
    // How long a library thread waits for the GUI thread before it does the
    // work itself, in milliseconds.
    int graceMs = 3000;
};

// Installs the guard; call on the GUI thread, with the event loop's thread
// as `context`'s thread. Registers the exit-time handler (so it runs before
// every handler registered earlier) and a wake-up that the GUI thread's event
// loop serves. Installing again replaces the options and puts the handler
// before what was registered since (install again after building what
// registers exit-time destructors of its own, such as the root document).
void installExitGuard(QObject* context, ExitGuardOptions options);

// Runs the finishing work now, on the GUI thread, unless it ran already,
// and waits for a run of it under way on another thread; it is not run again
// afterwards, so the objects it uses may go. The ordinary end calls it when
// the event loop has returned.
void finishBeforeExit();

// The code an exit() that a library calls ends the process with.
int libraryExitCode();

} // namespace korvel::startup
