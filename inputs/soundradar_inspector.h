// A look inside the sound radar for tests and benchmarks: its platform calls
// and clock replaced, the tick run on demand, the block path fed directly,
// and the state of the loopback start.
#pragma once

#include "inputs/soundradar.h"
#include "platform/platform.h"

class SoundRadarInspector {
public:
    explicit SoundRadarInspector(SoundRadar& radar) : radar_(radar) {}

    void setCaptureFactory(std::function<std::unique_ptr<korvel::platform::AppAudioCapture>()> make)
    {
        radar_.m_makeCapture = std::move(make);
    }
    void setOutputReader(std::function<korvel::platform::AudioOutputInfo()> read)
    {
        radar_.m_readOutput = std::move(read);
    }
    // Called on the GUI thread and on the feeding threads.
    void setClock(std::function<qint64()> clock) { radar_.m_clock = std::move(clock); }

    void tick() { radar_.tick(); }
    // Interleaved float frames of n channels, as a capture delivers them.
    void feed(float const* samples, int frames, int channels)
    {
        std::lock_guard feed(radar_.m_feedMutex);
        radar_.accumulateLocked(samples, frames, channels);
    }

    bool capturing() const { return bool(radar_.m_capture); }
    bool startInFlight() const { return bool(radar_.m_start); }
    unsigned currentPid() const { return radar_.m_currentPid; }
    int framesInBlock()
    {
        std::lock_guard feed(radar_.m_feedMutex);
        return radar_.m_blockFrames;
    }

private:
    SoundRadar& radar_;
};
