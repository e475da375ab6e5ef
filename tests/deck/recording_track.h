// A recording double of the WebRTC facade's send-only track, for the
// preview's tests and benchmark: it keeps every access unit it is given
// with its time, or throws, or refuses as a closed track does.
#pragma once

#include "rtc/rtc.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace previewtest {

struct Unit {
    std::vector<std::uint8_t> data;
    double seconds = 0;
};

// A send-only track that records what it is given, or throws or refuses.
class RecordingTrack : public rtc::Track {
public:
    enum class Mode { Record, Throw, Refuse };
    explicit RecordingTrack(Mode mode = Mode::Record)
        : mode_(mode)
    {
    }

    bool send(std::uint8_t const* data, std::size_t size, double seconds, std::string* error) override
    {
        if (mode_ == Mode::Throw)
            throw std::runtime_error("boom");
        if (mode_ == Mode::Refuse) {
            if (error)
                *error = "the track is not open";
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            units_.push_back({{data, data + size}, seconds});
        }
        changed_.notify_all();
        return true;
    }
    bool isOpen() const override { return true; }
    std::string mid() const override { return "video"; }
    rtc::TrackStats stats() const override { return {}; }
    void onOpen(std::function<void()>) override {}
    void onClosed(std::function<void()>) override {}
    void onKeyframeRequest(std::function<void()>) override {}
    void setPacketHook(std::function<void(std::shared_ptr<rtc::OutgoingPacket>)>) override {}

    std::vector<Unit> units() const
    {
        std::lock_guard lock(mutex_);
        return units_;
    }
    std::size_t count() const
    {
        std::lock_guard lock(mutex_);
        return units_.size();
    }
    // Waits until more than `n` units came.
    bool waitMoreThan(std::size_t n, int ms = 15000)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return units_.size() > n; });
    }

private:
    Mode mode_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Unit> units_;
};

} // namespace previewtest
