// DasminLinkVoice: the friends' voices. Every friend's page sends its
// microphone as Opus on the friend's "audio" track; this store decodes it
// (concealing lost packets and using their forward error correction), keeps
// a playout buffer that absorbs the network's jitter, mixes every friend the
// host has not muted into this PC's 48 kHz output, keeps a mono copy of each
// voice that the audio tap forwards to the other friends, and tells who
// speaks and how loud.
//
// Any thread: one mutex guards everything, held by each operation from start
// to end. `push` runs on the WebRTC library's threads, `mix` in the voice
// output's pull (inside the session bridge's hook mutex), `takeForward` on
// the recorder's pipeline thread, the rest on the GUI thread. Durations
// (speaking, underrun and shrink times, statistics windows) run on the
// steady clock, so setting the wall clock back changes nothing.
#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class DasminLinkVoice {
public:
    DasminLinkVoice();
    ~DasminLinkVoice();
    DasminLinkVoice(DasminLinkVoice const&) = delete;
    DasminLinkVoice& operator=(DasminLinkVoice const&) = delete;

    // One Opus packet of the friend with its RTP timestamp (48 kHz clock).
    // Packets without data, of 0 or of more than 1500 bytes are ignored.
    void push(QString const& peer, const unsigned char* data, size_t size, unsigned int rtpTimestamp);
    // Adds every unmuted friend's voice into the interleaved buffer
    // (saturating); nothing unless the buffer is given, frames and channels
    // are above 0 and the rate is 48000. Allocates nothing, never waits.
    void mix(short* out, unsigned long long frames, unsigned channels, unsigned sampleRate);
    // Empties `out`, then one entry per unmuted friend whose forward buffer
    // is primed (60 ms gathered): exactly `frames` mono samples, the next
    // ones there are followed by zeros.
    void takeForward(unsigned long long frames, std::vector<std::pair<QString, std::vector<float>>>& out);
    // Muting a friend without a voice yet makes its state, muted; muting
    // empties the friend's buffers. Unmuting a friend without state does
    // nothing.
    void setMuted(QString const& peer, bool muted);
    void removePeer(QString const& peer);
    // Every friend's voice state goes.
    void stop();
    // A packet louder than 0.04 came less than 300 ms ago (not while muted).
    bool speaking(QString const& peer) const;
    // The highest peak since the last call (0 without state or muted).
    float takeLevel(QString const& peer);
    // At least one friend has voice state.
    bool anyVoice() const;

private:
    struct Voice;
    struct State;
    friend class DasminLinkVoiceInspector;

    static std::unique_ptr<Voice> newVoice();

    std::unique_ptr<State> d;
};
