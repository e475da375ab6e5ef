// A look inside a face tracker for tests and benchmarks: where it looks for
// the runtime library and the models (beside the program otherwise), how long
// disabling waits for its worker, whether it holds a worker, and its whole
// face record.
#pragma once

#include "facecam/dasminfacetracker.h"

class DasminFaceTrackerInspector {
public:
    explicit DasminFaceTrackerInspector(DasminFaceTracker& tracker) : tracker_(tracker) {}

    void setRuntimePath(QString const& path) { tracker_.m_runtimePath = path; }
    void setModelPath(QString const& path) { tracker_.m_modelPath = path; }
    void setMeshModelPath(QString const& path) { tracker_.m_meshModelPath = path; }
    int stopWaitMs() const { return tracker_.m_stopWaitMs; }
    void setStopWaitMs(int ms) { tracker_.m_stopWaitMs = ms; }
    bool hasWorker() const { return tracker_.m_worker != nullptr; }
    DasminFaceResult const& face() const { return tracker_.m_face; }

private:
    DasminFaceTracker& tracker_;
};
