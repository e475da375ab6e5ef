// A look inside the meter for tests and benchmarks: the band edges and the
// analysis targets, and one publishing tick on demand.
#pragma once

#include "inputs/dasminmicmeter.h"

class DasminMicMeterInspector {
public:
    explicit DasminMicMeterInspector(DasminMicMeter& meter) : meter_(meter) {}

    int firstBin(int band) const { return meter_.m_firstBin[std::size_t(band)]; }
    int lastBin(int band) const { return meter_.m_lastBin[std::size_t(band)]; }
    float bandTarget(int band) const
    {
        std::lock_guard lock(meter_.m_mutex);
        return meter_.m_bandTargets[std::size_t(band)];
    }
    float levelTarget() const
    {
        std::lock_guard lock(meter_.m_mutex);
        return meter_.m_levelTarget;
    }
    // One publishing step, as the 16 ms timer runs it.
    void tick() { meter_.onTick(); }

private:
    DasminMicMeter& meter_;
};
