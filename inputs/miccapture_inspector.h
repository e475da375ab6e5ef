// A look inside the microphone for tests and benchmarks: the recorder need,
// the taps, whether an application capture is being started, and the block
// path fed directly, which the microphone's own interface keeps to itself.
#pragma once

#include "inputs/miccapture.h"

class MicCaptureInspector {
public:
    explicit MicCaptureInspector(MicCapture& mic) : mic_(mic) {}

    bool neededByRecorder() const { return mic_.m_neededByRecorder; }
    bool hasTap()
    {
        std::lock_guard lock(mic_.m_tapMutex);
        return bool(mic_.m_tap);
    }
    bool hasStudioTap() const { return mic_.m_hasStudioTap; }
    // An application capture is being started and still wanted.
    bool appStartPending() const { return mic_.m_appPending != 0; }
    // Application capture starts not taken yet (wanted or not).
    int appStartsInFlight() const { return int(mic_.m_appStarts.size()); }
    // Frames waiting in the pending buffer for a whole block.
    int pendingFrames() const { return int(mic_.m_pending.size() / 2); }
    // The block path, as a source's thread calls it.
    void pushStereo(short const* samples, int frames) { mic_.pushStereo(samples, frames); }
    // The test recording (interleaved stereo) as the block path wrote it.
    std::vector<short> const& testBuffer() const { return mic_.m_testBuffer; }

private:
    MicCapture& mic_;
};
