// A look inside a segmenter for tests and benchmarks: where it looks for the
// runtime library and the model (beside the program otherwise), how long
// disabling waits for its worker, and whether it holds a worker and that
// worker's thread has ended.
#pragma once

#include "facecam/dasminsegmenter.h"

class DasminSegmenterInspector {
public:
    explicit DasminSegmenterInspector(DasminSegmenter& segmenter) : segmenter_(segmenter) {}

    void setRuntimePath(QString const& path) { segmenter_.m_runtimePath = path; }
    void setModelPath(QString const& path) { segmenter_.m_modelPath = path; }
    int stopWaitMs() const { return segmenter_.m_stopWaitMs; }
    void setStopWaitMs(int ms) { segmenter_.m_stopWaitMs = ms; }
    bool hasWorker() const { return segmenter_.m_worker != nullptr; }
    bool workerEnded() const { return segmenter_.m_worker && segmenter_.m_worker->isFinished(); }

private:
    DasminSegmenter& segmenter_;
};
