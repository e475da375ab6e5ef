// MicCapture's block path: whatever the source, 48 kHz stereo int16 frames
// are cut into 10 ms blocks, processed by the dynamics and handed to the
// test recording, the meter, the recorder tap and the studio tap. It runs on
// the thread that produced the sound.
#include "inputs/miccapture.h"

#include "inputs/dasminmicmeter.h"

#include <algorithm>
#include <cstring>

void MicCapture::pushExternal(short const* samples, int frames)
{
    if (!samples || frames <= 0 || !m_phoneOn.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_phoneMutex);
    if (!m_phoneOn.load(std::memory_order_relaxed))
        return;
    pushStereo(samples, frames);
}

void MicCapture::pushStereo(short const* samples, int frames)
{
    if (frames <= 0)
        return;
    m_pending.insert(m_pending.end(), samples, samples + std::size_t(frames) * 2);

    // The gate never acts on an application's sound.
    bool const gate = m_sourceCopy.load(std::memory_order_relaxed) != 1 && m_gateCopy.load(std::memory_order_relaxed);
    std::size_t const blockSamples = std::size_t(kBlockFrames) * 2;
    std::size_t offset = 0;
    while (m_pending.size() - offset >= blockSamples) {
        short* const block = m_pending.data() + offset;
        offset += blockSamples;
        m_dynamics.process(block, kBlockFrames, 2, m_gainCopy.load(std::memory_order_relaxed), gate,
                           m_thresholdCopy.load(std::memory_order_relaxed));

        bool const muted = m_mutedCopy.load(std::memory_order_relaxed);
        if (m_testRecording.load(std::memory_order_relaxed)) {
            // startTest() and the end of a test change the buffer under the
            // same mutex.
            std::lock_guard lock(m_tapMutex);
            if (m_testRecording.load(std::memory_order_relaxed)) {
                int const at = m_testPos.load(std::memory_order_relaxed);
                int const room = std::min(kBlockFrames, kTestFrames - at);
                if (room > 0) {
                    std::memcpy(m_testBuffer.data() + std::size_t(at) * 2, block,
                                std::size_t(room) * 2 * sizeof(short));
                    m_testPos.store(at + room, std::memory_order_release);
                }
            }
        }
        // A muted microphone still feeds a running test and the studio tap,
        // never the meter or the recorder.
        if (!muted)
            DasminMicMeter::tap(block, kBlockFrames, 2);
        std::lock_guard lock(m_tapMutex);
        if (!muted && m_tap)
            m_tap(block, kBlockFrames);
        if (m_studioTap)
            m_studioTap(block, kBlockFrames);
    }
    // The rest (fewer than 480 frames) waits for the next call.
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(offset));
}
