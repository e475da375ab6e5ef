// Times of the start-up steps, for finding what makes the program slow to
// reach the tray. Each step logs "startup: <step> at <ms> ms (+<ms> ms)" under
// the category "korvel.startup", whose debug messages are off unless switched
// on (QT_LOGGING_RULES="korvel.startup.debug=true"). The clock starts when
// the program is loaded, before main.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

namespace korvel::startup {

// Milliseconds since the program was loaded.
qint64 sinceLoad();

// Logs that the step `what` has ended, with the time since the program was
// loaded and since the previous step.
void step(char const* what);

// Logs that the part `what` of the step under way has ended, as
// "startup: - <what> at <ms> ms (+<ms> ms)", the second time counted from
// the previous part or, for the first, from the end of the previous step.
// The step itself still logs its whole time.
void part(char const* what);

} // namespace korvel::startup
