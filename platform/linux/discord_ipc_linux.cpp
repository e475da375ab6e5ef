// Discord's sockets on Linux: socket files in the runtime or temporary folder.
#include "platform/discord_ipc.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::discord {

std::string ipc_pipe(int n)
{
    auto env = [](char const* name) {
        char const* value = std::getenv(name);
        return value ? std::string(value) : std::string();
    };
    return ipc_socket_path(n, env("XDG_RUNTIME_DIR"), env("TMPDIR"), [](std::string const& path) {
        PathFacts facts;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0)
            return facts;
        facts.exists = true;
        facts.socket = S_ISSOCK(st.st_mode);
        facts.owned = st.st_uid == geteuid();
        return facts;
    });
}

} // namespace korvel::discord
