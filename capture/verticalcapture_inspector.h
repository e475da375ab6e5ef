// A look inside the 9:16 capture for tests: its frame feed driven at chosen
// times, and the state the feed keeps to itself.
#pragma once

#include "capture/verticalcapture.h"

#include "platform/platform.h"

class VerticalCaptureInspector {
public:
    explicit VerticalCaptureInspector(VerticalCapture& capture) : capture_(capture) {}

    void frameAt(korvel::VideoFrame const& frame, std::int64_t now) { capture_.onFrameAt(frame, now); }
    void repeatAt(std::int64_t now) { capture_.repeatIdleAt(now); }
    // One look of the slot clock at `now`; returns when it looks again.
    std::int64_t slotClockAt(std::int64_t now) { return capture_.slotClockAt(now); }
    bool slotClockRunning() const { return capture_.m_slotClock.joinable(); }
    void convert(korvel::VideoFrame const& frame, int count, std::int64_t firstSlot, std::int64_t now)
    {
        capture_.convertAndPush(frame, count, firstSlot, now);
    }
    void poll() { capture_.poll(); }
    // The end of the settle time of the current capture.
    std::int64_t settleUntil() const { return capture_.m_settleUntil.load(); }
    void setSettleUntil(std::int64_t us) { capture_.m_settleUntil.store(us); }
    double arrivalAverage() const { return capture_.m_arrival.arrivalEma.load(); }
    std::int64_t lastPushUs() const { return capture_.m_lastPushUs.load(); }
    bool hasLastFrame()
    {
        std::lock_guard<std::mutex> lock(capture_.m_feedMutex);
        return capture_.m_lastFrame != nullptr;
    }
    bool verticalHold() const { return capture_.m_verticalHold; }
    // Stops the timers and the slot clock, so that a test drives the feed
    // alone.
    void stopTimers()
    {
        capture_.m_pollTimer.stop();
        capture_.m_repeatTimer.stop();
        capture_.stopSlotClock();
    }

private:
    VerticalCapture& capture_;
};
