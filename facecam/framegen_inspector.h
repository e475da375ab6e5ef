// A look inside the frame generator for tests and benchmarks: its backend
// and model folder replaced, and whether a stop is under way.
#pragma once

#include "facecam/framegen_impl.h"

#include <memory>
#include <mutex>

class FrameGenInspector {
public:
    explicit FrameGenInspector(FrameGen& gen) : gen_(gen) {}

    // Only while off.
    void setBackend(std::unique_ptr<framegen::Backend> backend) { gen_.d->backend = std::move(backend); }
    void setModelFolder(QString const& folder) { gen_.d->modelFolder = folder; }
    // From any thread.
    bool stopRequested() const
    {
        std::lock_guard lock(gen_.d->mutex);
        return gen_.d->stop;
    }
    bool workerThread() const { return gen_.d->thread.joinable(); }

private:
    FrameGen& gen_;
};
