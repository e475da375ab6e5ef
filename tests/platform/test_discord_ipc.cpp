// Where Discord's pipe n is looked for on a system of socket files.
#include "platform/discord_ipc.h"

#include <gtest/gtest.h>

#include <map>

using korvel::discord::PathFacts;

TEST(DiscordIpc, Names)
{
    EXPECT_EQ(korvel::discord::ipc_name(0), "discord-ipc-0");
    EXPECT_EQ(korvel::discord::ipc_name(9), "discord-ipc-9");
}

TEST(DiscordIpc, SocketPathCandidates)
{
    PathFacts const mine {true, true, true};
    PathFacts const theirs {true, true, false};
    PathFacts const file {true, false, true};
    struct Case {
        char const* what;
        std::string runtime;
        std::string temp;
        std::map<std::string, PathFacts> files;
        std::string wanted;
    } const cases[] = {
        {"runtime folder", "/run/user/1000", "/tmp",
         {{"/run/user/1000/discord-ipc-3", mine}, {"/run/user/1000/app/com.discordapp.Discord/discord-ipc-3", mine}},
         "/run/user/1000/discord-ipc-3"},
        {"flatpak folder", "/run/user/1000/", "/tmp",
         {{"/run/user/1000/app/com.discordapp.Discord/discord-ipc-3", mine}, {"/run/user/1000/snap.discord/discord-ipc-3", mine}},
         "/run/user/1000/app/com.discordapp.Discord/discord-ipc-3"},
        {"snap folder", "/run/user/1000", "/tmp", {{"/run/user/1000/snap.discord/discord-ipc-3", mine}},
         "/run/user/1000/snap.discord/discord-ipc-3"},
        {"temporary folder", "/run/user/1000", "/var/tmp/", {{"/var/tmp/discord-ipc-3", mine}}, "/var/tmp/discord-ipc-3"},
        {"no runtime folder", "", "", {{"/tmp/discord-ipc-3", mine}}, "/tmp/discord-ipc-3"},
        {"another user's socket", "", "/tmp", {{"/tmp/discord-ipc-3", theirs}}, ""},
        {"not a socket", "", "/tmp", {{"/tmp/discord-ipc-3", file}}, ""},
        {"none", "/run/user/1000", "/tmp", {}, ""},
        // In the user's own runtime folder whatever is there is the user's.
        {"runtime folder, any file", "/run/user/1000", "/tmp", {{"/run/user/1000/discord-ipc-3", theirs}},
         "/run/user/1000/discord-ipc-3"},
    };
    for (Case const& c : cases) {
        auto probe = [&c](std::string const& path) {
            auto it = c.files.find(path);
            return it == c.files.end() ? PathFacts {} : it->second;
        };
        EXPECT_EQ(korvel::discord::ipc_socket_path(3, c.runtime, c.temp, probe), c.wanted) << c.what;
    }
}
