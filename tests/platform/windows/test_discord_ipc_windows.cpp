// Discord's pipes on Windows are opened by their name.
#include "platform/discord_ipc.h"

#include <gtest/gtest.h>

TEST(DiscordIpcWindows, PipeByName)
{
    EXPECT_EQ(korvel::discord::ipc_pipe(3), "discord-ipc-3");
    EXPECT_EQ(korvel::discord::ipc_pipe(0), "discord-ipc-0");
}
