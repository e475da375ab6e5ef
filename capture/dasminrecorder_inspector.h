// A look inside a recorder for tests and benchmarks: the Instant Replay ring
// and the background jobs, which the recorder's own interface keeps to
// itself.
#pragma once

#include "capture/dasminrecorder.h"
#include "capture/dasminrecorder_impl.h"

#include <mutex>

class DasminRecorderInspector {
public:
    explicit DasminRecorderInspector(const DasminRecorder& recorder) : recorder_(recorder) {}

    // The running replay ring, null while Instant Replay is off.
    std::shared_ptr<const DasminRecorder::ReplayRing> replayRing() const { return recorder_.ring_; }
    // Background jobs started and not joined yet.
    int runningJobs() const { return int(recorder_.jobs_.size()); }
    // Pictures the running pipeline gave its encoder (they end up in its
    // files), 0 while none runs.
    qint64 encodedPictures() const
    {
        std::lock_guard<std::mutex> lock(recorder_.mutex_);
        return recorder_.pipeline_ ? recorder_.pipeline_->counters.videoFrames.load() : 0;
    }

private:
    const DasminRecorder& recorder_;
};
