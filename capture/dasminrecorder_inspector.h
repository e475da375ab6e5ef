// A look inside a recorder for tests and benchmarks: the Instant Replay ring
// and the background jobs, which the recorder's own interface keeps to
// itself.
#pragma once

#include "capture/dasminrecorder.h"

class DasminRecorderInspector {
public:
    explicit DasminRecorderInspector(const DasminRecorder& recorder) : recorder_(recorder) {}

    // The running replay ring, null while Instant Replay is off.
    std::shared_ptr<const DasminRecorder::ReplayRing> replayRing() const { return recorder_.ring_; }
    // Background jobs started and not joined yet.
    int runningJobs() const { return int(recorder_.jobs_.size()); }

private:
    const DasminRecorder& recorder_;
};
