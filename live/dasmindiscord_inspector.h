// The tests' view into DasminDiscord: the pause between searches, which the
// tests shorten, and the pipes it tries.
#pragma once

#include "live/dasmindiscord.h"

class DasminDiscordInspector {
public:
    explicit DasminDiscordInspector(DasminDiscord& discord) : m_discord(discord) {}

    void setPauseMs(int ms) { m_discord.m_pauseMs = ms; }
    // Called with the pipe number at each attempt.
    void onTry(std::function<void(int)> tried) { m_discord.m_tried = std::move(tried); }
    bool pausing() const { return m_discord.m_retry.isActive(); }
    int pauseMs() const { return m_discord.m_retry.interval(); }
    bool ready() const { return m_discord.m_ready; }
    // Received bytes not yet taken as frames.
    int buffered() const { return int(m_discord.m_buffer.size()); }

private:
    DasminDiscord& m_discord;
};
