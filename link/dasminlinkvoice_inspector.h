// What the tests read and drive inside a DasminLinkVoice: its clock and a
// friend's playout and reception figures.
#pragma once

#include "link/dasminlinkvoice_p.h"

#include <optional>

class DasminLinkVoiceInspector {
public:
    struct Figures {
        std::uint64_t buffered = 0; // unplayed buffer samples (two per frame)
        std::uint64_t forwardUnread = 0;
        std::uint64_t target = 0;
        bool playing = false;
        bool forwardPrimed = false;
        bool muted = false;
        std::int32_t packets = 0, lost = 0, fec = 0, plc = 0, late = 0, underruns = 0;
        std::uint32_t lastTimestamp = 0;
    };

    explicit DasminLinkVoiceInspector(DasminLinkVoice* voice) : m_voice(voice) {}

    void setClock(std::function<qint64()> clockMs)
    {
        std::lock_guard lock(m_voice->d->mutex);
        m_voice->d->clockMs = std::move(clockMs);
    }

    std::optional<Figures> figures(QString const& peer) const
    {
        std::lock_guard lock(m_voice->d->mutex);
        auto const it = m_voice->d->voices.find(peer);
        if (it == m_voice->d->voices.end())
            return std::nullopt;
        DasminLinkVoice::Voice const& v = *it->second;
        Figures f;
        f.buffered = v.buffer.size() - v.readPos;
        f.forwardUnread = v.forward.size() - v.forwardPos;
        f.target = v.target;
        f.playing = v.playing;
        f.forwardPrimed = v.forwardPrimed;
        f.muted = v.muted;
        f.packets = v.packets;
        f.lost = v.lost;
        f.fec = v.fec;
        f.plc = v.plc;
        f.late = v.late;
        f.underruns = v.underruns;
        f.lastTimestamp = v.lastTimestamp;
        return f;
    }

private:
    DasminLinkVoice* m_voice;
};
