// MicCapture's block path: whatever the source, 48 kHz stereo int16 frames
// are cut into 10 ms blocks and processed by the dynamics on the thread that
// produced the sound, then handed, no faster than the sound runs, to the
// test recording, the meter, the recorder tap and the studio tap.
#include "inputs/miccapture.h"

#include "inputs/dasminmicmeter.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

std::int64_t steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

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
        m_dynamics.process(m_pending.data() + offset, kBlockFrames, 2, m_gainCopy.load(std::memory_order_relaxed),
                           gate, m_thresholdCopy.load(std::memory_order_relaxed));
        offset += blockSamples;
    }
    if (offset > 0) {
        std::int64_t dropped = 0;
        {
            // Held while the pacer may drop blocks, so that the studio's
            // copy of them comes before any later block.
            std::lock_guard deliverLock(m_deliverMutex);
            std::vector<short> late;
            {
                std::lock_guard lock(m_paceMutex);
                std::int64_t const now = steadyUs();
                std::int64_t const before = m_pacer.dropped();
                m_pacer.push(m_pending.data(), int(offset / blockSamples), now, &late);
                m_dropsUnlogged += m_pacer.dropped() - before;
                // Said at most once a second (a source far faster than real
                // time drops at every piece).
                if (m_dropsUnlogged > 0 && now - m_dropLoggedUs >= 1000000) {
                    dropped = m_dropsUnlogged;
                    m_dropsUnlogged = 0;
                    m_dropLoggedUs = now;
                }
            }
            // A take records every block: what came too late for the
            // listeners still goes into its file, which keeps the take's
            // length and clock.
            if (!late.empty()) {
                std::lock_guard lock(m_tapMutex);
                if (m_studioTap) {
                    for (std::size_t at = 0; at + blockSamples <= late.size(); at += blockSamples)
                        m_studioTap(late.data() + at, kBlockFrames);
                }
            }
        }
        if (dropped > 0)
            qInfo("mic: %lld ms of sound that came late dropped", static_cast<long long>(dropped * 10));
        deliverDue();
        // What is not due yet goes from the delivery thread.
        bool waiting = false;
        {
            std::lock_guard lock(m_paceMutex);
            waiting = m_pacer.queued() > 0;
            if (waiting && !m_paceThread.joinable())
                m_paceThread = std::thread([this] { paceLoop(); });
        }
        if (waiting)
            m_paceWake.notify_one();
    }
    // The rest (fewer than 480 frames) waits for the next call.
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(offset));
}

void MicCapture::deliverDue()
{
    std::lock_guard deliverLock(m_deliverMutex);
    MicBlockPacer::Block block;
    for (;;) {
        {
            std::lock_guard lock(m_paceMutex);
            if (!m_pacer.pop(steadyUs(), &block))
                return;
        }
        deliver(block.data());
    }
}

void MicCapture::deliver(short const* block)
{
    bool const muted = m_mutedCopy.load(std::memory_order_relaxed);
    if (m_testRecording.load(std::memory_order_relaxed)) {
        // startTest() and the end of a test change the buffer under the
        // same mutex.
        std::lock_guard lock(m_tapMutex);
        if (m_testRecording.load(std::memory_order_relaxed)) {
            int const at = m_testPos.load(std::memory_order_relaxed);
            int const room = std::min(kBlockFrames, kTestFrames - at);
            if (room > 0) {
                std::memcpy(m_testBuffer.data() + std::size_t(at) * 2, block, std::size_t(room) * 2 * sizeof(short));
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

void MicCapture::clearDelivery()
{
    std::lock_guard deliverLock(m_deliverMutex);
    std::lock_guard lock(m_paceMutex);
    m_pacer.clear();
    m_dropsUnlogged = 0;
}

void MicCapture::paceLoop()
{
    std::unique_lock lock(m_paceMutex);
    while (!m_paceQuit) {
        std::int64_t const due = m_pacer.dueUs();
        if (due < 0) {
            m_paceWake.wait(lock);
            continue;
        }
        std::int64_t const now = steadyUs();
        if (due > now) {
            m_paceWake.wait_for(lock, std::chrono::microseconds(due - now));
            continue;
        }
        lock.unlock();
        deliverDue();
        lock.lock();
    }
}
