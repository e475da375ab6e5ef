// The credential store on the Windows credential manager: generic
// credentials of the current user, kept on this computer.
#pragma once

#include "platform/credential_store.h"

namespace korvel::platform::windows {

// The failure of `call` from the thread's last system error: the code and
// the system's message for it (default language, trimmed; empty when the
// system has none).
CredentialFailure last_error_failure(char const* call);

} // namespace korvel::platform::windows
