// Ends the Qt event loop cleanly when the process is asked to stop (SIGTERM,
// SIGINT, SIGHUP on Unix), so that the normal teardown runs. Does nothing on
// systems without such signals.
#pragma once

class QObject;

namespace korvel::startup {

// Installs the handlers; the notifier lives as a child of `context`.
// Returns false when they could not be installed.
bool quitOnTerminationSignals(QObject* context);

// A descriptor that becomes readable once one of those signals has come,
// for a watch that does not rely on the event loop (-1 when there is none).
int terminationNoticeFd();

// Whether one of those signals has come (safe to ask from any thread, also
// from exit-time handlers).
bool terminationRequested();

} // namespace korvel::startup
