// A look inside a segmenter for tests and benchmarks: where it looks for the
// runtime library and the model (beside the program otherwise), and whether
// it holds a worker.
#pragma once

#include "facecam/dasminsegmenter.h"

class DasminSegmenterInspector {
public:
    explicit DasminSegmenterInspector(DasminSegmenter& segmenter) : segmenter_(segmenter) {}

    void setRuntimePath(QString const& path) { segmenter_.m_runtimePath = path; }
    void setModelPath(QString const& path) { segmenter_.m_modelPath = path; }
    bool hasWorker() const { return segmenter_.m_worker != nullptr; }

private:
    DasminSegmenter& segmenter_;
};
