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
// The guard takes that exit over: on Linux the program's own exit() stands
// in front of the C library's for every caller, so no exit-time handler runs
// at all, whenever it was registered (a library loaded later, a function's
// static made later). The work that must not be lost (finishing the
// recordings) runs once, on the GUI thread whenever that thread can still be
// reached; the process then ends with one code, without the exit-time
// teardown. A library thread that calls exit() never runs teardown itself:
// it wakes the GUI thread and waits for the end. Only when the GUI thread
// does not answer within the grace period (it may be waiting for that very
// thread) is the work done elsewhere, on a thread of its own, and the process
// ended after it or once it has been given long enough.
//
// A watch thread covers the ends no exit() starts: a termination signal, or
// the display's connection closed by the server, while the GUI thread is held
// up for good. libxcb 1.15 spins for ever when two threads wait for replies
// on one connection as it breaks (the GUI thread asking where the pointer is,
// a render thread swapping buffers); the GUI thread then neither serves the
// signal nor calls exit(). The watch does the work and ends the process when
// the GUI thread has not taken up the end in time.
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
    // How long a library thread waits for the GUI thread before the work is
    // done elsewhere, in milliseconds.
    int graceMs = 3000;
    // Watched without the event loop: readable once a termination signal
    // came (quitsignals.h), and the display connection's socket, whose hang-up
    // means the display is gone. -1 for none; the guard keeps its own copies.
    int terminationFd = -1;
    int displayFd = -1;
};

// Installs the guard; call once, on the GUI thread, with the event loop's
// thread as `context`'s thread. From then on exit() is taken over; a wake-up
// that the GUI thread's event loop serves and the watch thread are set up.
void installExitGuard(QObject* context, ExitGuardOptions options);

// Runs the finishing work now, on the GUI thread, unless it ran already,
// and waits for a run of it under way on another thread; it is not run again
// afterwards, so the objects it uses may go. The ordinary end calls it when
// the event loop has returned.
void finishBeforeExit();

// The code an exit() that a library calls ends the process with.
int libraryExitCode();

// The socket of the application's own display connection (X11), or -1.
int displayConnectionFd();

} // namespace korvel::startup
