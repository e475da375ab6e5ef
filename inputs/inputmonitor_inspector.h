// A look inside the input monitor for tests and benchmarks: its clock
// replaced, raw events handed in as the window system would, and the tick run
// on demand.
#pragma once

#include "inputs/inputmonitor.h"
#include "platform/platform.h"

#include <functional>

class InputMonitorInspector {
public:
    explicit InputMonitorInspector(InputMonitor& monitor) : monitor_(monitor) {}

    void setClock(std::function<qint64()> clock) { monitor_.m_clock = std::move(clock); }
    void raw(korvel::RawInputEvent const& event) { monitor_.onRaw(event); }
    void tick() { monitor_.tick(); }
    bool ticking() const { return monitor_.m_tick.isActive(); }

private:
    InputMonitor& monitor_;
};
