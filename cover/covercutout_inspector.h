// A look inside a cut-out job for tests and benchmarks: where its segmenters
// look for the runtime and the model, a shorter time-out, the clock of the
// file names, and the segmenter it holds.
#pragma once

#include "cover/covercutout.h"
#include "facecam/dasminsegmenter_inspector.h"

class CoverCutoutInspector {
public:
    explicit CoverCutoutInspector(CoverCutout& job) : job_(job) {}

    void setSegmenterPaths(QString const& runtime, QString const& model)
    {
        job_.m_prepareSegmenter = [runtime, model](DasminSegmenter& segmenter) {
            DasminSegmenterInspector inspector(segmenter);
            inspector.setRuntimePath(runtime);
            inspector.setModelPath(model);
        };
    }
    void setTimeoutMs(int ms) { job_.m_timeoutMs = ms; }
    void setClock(std::function<qint64()> clock) { job_.m_clock = std::move(clock); }
    DasminSegmenter* segmenter() const { return job_.m_segmenter; }
    int waiting() const { return int(job_.m_queue.size()); }

private:
    CoverCutout& job_;
};
