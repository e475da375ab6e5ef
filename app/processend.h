// The last step of the program: the process ends with its exit code once the
// program's own teardown is done. On Linux it ends without the exit-time
// teardown of the libraries; elsewhere it is an ordinary exit.
//
// On Linux, Qt Multimedia 6.4's PulseAudio engine (the device lists, the
// microphone's source) is a global object of the library that is destroyed
// only then: it disconnects its sound server connection without holding its
// threaded main loop's lock while the loop's thread may be handling a server
// event (a sink or source that changed as a game's or our own stream ended),
// and libpulse aborts the process ("Assertion 'pd' failed" in
// pa_pdispatch_register_reply, "Assertion 'm->io_events_please_scan == 0'
// failed" in pa_mainloop_free) after everything else went well. Ending the
// process here never runs that teardown; the system closes the connection.
// Standard output and error are flushed first, and an address-sanitizer build
// runs its leak check first, as an ordinary exit would.
#pragma once

namespace korvel::startup {

[[noreturn]] void endProcess(int code);

// The same end, before the program's own teardown could run (a library ended
// the program, app/exitguard.h): what is still allocated is still in use, so
// no leak check runs.
[[noreturn]] void endProcessEarly(int code);

} // namespace korvel::startup
