// The address base that replaces Google's hosts for every OAuth, API and
// upload request, so that the program can talk to a local fake of Google.
#pragma once

#include <QString>

namespace korvel::accounts {

// The value of KORVEL_GOOGLE_BASE when it names a loopback server:
// "http://" or "https://", the host exactly 127.0.0.1 or [::1], a port and an
// optional path, without user info, query or fragment. The text is returned
// without a trailing slash, and "accounts: google base overridden (loopback
// port %d)" is logged. Anything else is ignored with a warning and gives an
// empty text: Google's own addresses. Unset or empty: empty, nothing logged.
// Each object that talks to Google calls this once, when it is made.
QString googleBase();

} // namespace korvel::accounts
