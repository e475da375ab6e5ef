// Discord's pipes on Windows: named pipes, which a local socket opens by name.
#include "platform/discord_ipc.h"

namespace korvel::discord {

std::string ipc_pipe(int n) { return ipc_name(n); }

} // namespace korvel::discord
