// Helpers of the sound radar tests: made-up loopback captures whose start,
// channel count and state the test decides, a clock the test moves, blocks
// of constant samples and waits that keep the event
// loop running (from the shared test support).
#pragma once

#include "inputs/soundradar.h"
#include "inputs/soundradar_inspector.h"
#include "platform/platform.h"

#include "wait.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace radartest {

// The shared wait, with the sound radar tests' usual time limit.
inline bool waitFor(std::function<bool()> const& done, int ms = 10000) { return korvel::test::waitFor(done, ms); }

// What the made-up captures do, shared by all captures one factory makes.
struct FakeCaptures {
    std::atomic<bool> startResult {true};
    std::atomic<int> channels {8};
    std::atomic<int> made {0};
    std::atomic<int> starts {0};
    std::atomic<int> stops {0};
    std::atomic<int> running {0};
    // While held, a start waits (the platform taking its time).
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool gateClosed = false;
    std::atomic<int> waiting {0};
    std::atomic<unsigned> lastPid {0};

    std::mutex sinkMutex;
    std::function<void(float const*, int)> sink; // of the newest started capture
    std::atomic<korvel::platform::AudioCaptureStatus>* newestStatus = nullptr;

    void closeGate()
    {
        std::lock_guard lock(gateMutex);
        gateClosed = true;
    }
    void openGate()
    {
        {
            std::lock_guard lock(gateMutex);
            gateClosed = false;
        }
        gateCv.notify_all();
    }
    // Calls the newest capture's sink as its thread would.
    void deliver(float const* samples, int frames)
    {
        std::lock_guard lock(sinkMutex);
        if (sink)
            sink(samples, frames);
    }
    void loseNewest()
    {
        std::lock_guard lock(sinkMutex);
        if (newestStatus)
            newestStatus->store(korvel::platform::AudioCaptureStatus::Lost);
    }

    std::function<std::unique_ptr<korvel::platform::AppAudioCapture>()> factory();
};

class FakeCapture final : public korvel::platform::AppAudioCapture {
public:
    explicit FakeCapture(FakeCaptures& shared) : shared_(shared) { ++shared_.made; }
    ~FakeCapture() override
    {
        stop();
        std::lock_guard lock(shared_.sinkMutex);
        if (shared_.newestStatus == &status_) {
            shared_.newestStatus = nullptr;
            shared_.sink = nullptr;
        }
    }

    bool start(unsigned pid, bool, std::function<void(float const*, int)> sink) override
    {
        ++shared_.starts;
        shared_.lastPid = pid;
        {
            std::unique_lock lock(shared_.gateMutex);
            ++shared_.waiting;
            shared_.gateCv.wait(lock, [this] { return !shared_.gateClosed; });
            --shared_.waiting;
        }
        if (!shared_.startResult.load())
            return false;
        channels_ = shared_.channels.load();
        status_ = korvel::platform::AudioCaptureStatus::Running;
        ++shared_.running;
        std::lock_guard lock(shared_.sinkMutex);
        shared_.sink = std::move(sink);
        shared_.newestStatus = &status_;
        return true;
    }
    void stop() override
    {
        if (status_ != korvel::platform::AudioCaptureStatus::Idle) {
            ++shared_.stops;
            --shared_.running;
            status_ = korvel::platform::AudioCaptureStatus::Idle;
        }
        std::lock_guard lock(shared_.sinkMutex);
        if (shared_.newestStatus == &status_)
            shared_.sink = nullptr;
    }
    void set_channels(int channels) override { requested_ = channels; }
    int channels() const override { return channels_; }
    korvel::platform::AudioCaptureStatus status() const override { return status_.load(); }
    std::string last_error() const override { return "gone"; }

private:
    FakeCaptures& shared_;
    int requested_ = 2;
    std::atomic<int> channels_ {2};
    std::atomic<korvel::platform::AudioCaptureStatus> status_ {korvel::platform::AudioCaptureStatus::Idle};
};

inline std::function<std::unique_ptr<korvel::platform::AppAudioCapture>()> FakeCaptures::factory()
{
    return [this] { return std::make_unique<FakeCapture>(*this); };
}

// A clock the test moves, read on every thread.
struct FakeClock {
    std::atomic<qint64> ms {1000000};
    std::function<qint64()> function()
    {
        return [this] { return ms.load(); };
    }
};

// One block (480 frames) with the given constant value on each channel.
inline std::vector<float> block(std::vector<float> const& values, int frames = SoundRadar::kBlockFrames)
{
    std::vector<float> out;
    out.reserve(values.size() * std::size_t(frames));
    for (int f = 0; f < frames; ++f)
        out.insert(out.end(), values.begin(), values.end());
    return out;
}


} // namespace radartest
