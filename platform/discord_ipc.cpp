#include "platform/discord_ipc.h"

namespace korvel::discord {

namespace {

std::string without_trailing_slashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string ipc_name(int n) { return "discord-ipc-" + std::to_string(n); }

std::string ipc_socket_path(int n, std::string const& runtime_dir, std::string const& temp_dir,
                            PathProbe const& probe)
{
    std::string const name = ipc_name(n);
    if (!runtime_dir.empty()) {
        std::string const runtime = without_trailing_slashes(runtime_dir);
        for (char const* sub : {"", "app/com.discordapp.Discord/", "snap.discord/"}) {
            std::string const path = runtime + "/" + sub + name;
            if (probe(path).exists)
                return path;
        }
    }
    std::string const temp = temp_dir.empty() ? std::string("/tmp") : without_trailing_slashes(temp_dir);
    std::string const path = temp + "/" + name;
    PathFacts const facts = probe(path);
    return facts.exists && facts.socket && facts.owned ? path : std::string();
}

} // namespace korvel::discord
