#include "inputs/padhaptics.h"

#include <algorithm>
#include <cmath>

namespace pad {

double hapticLevel(double sumOfSquares, int frames)
{
    double const rms = std::sqrt(sumOfSquares / frames);
    if (!(rms > 0.000001))
        return 0.0;
    return std::clamp((20.0 * std::log10(rms) + 42.0) / 36.0, 0.0, 1.0);
}

void HapticMeter::raise(std::atomic<float>& peak, float level)
{
    float seen = peak.load();
    while (level > seen && !peak.compare_exchange_weak(seen, level)) {
    }
}

void HapticMeter::push(float const* samples, int frames, int channels)
{
    if (channels < 4 || frames <= 0 || !samples)
        return;
    for (int i = 0; i < frames; ++i) {
        float const* frame = samples + static_cast<long>(i) * channels;
        m_leftSum += double(frame[2]) * frame[2];
        m_rightSum += double(frame[3]) * frame[3];
        if (++m_count == kHapticBlock) {
            raise(m_leftPeak, static_cast<float>(hapticLevel(m_leftSum)));
            raise(m_rightPeak, static_cast<float>(hapticLevel(m_rightSum)));
            m_leftSum = 0.0;
            m_rightSum = 0.0;
            m_count = 0;
        }
    }
}

HapticStep hapticStep(double left, double right, float leftPeak, float rightPeak)
{
    auto next = [](double stored, float peak) {
        double const level = std::max(stored * 0.93, double(peak));
        return level < 0.01 ? 0.0 : level;
    };
    auto moved = [](double stored, double level) {
        return std::fabs(level - stored) > 0.004 || (level == 0.0 && stored != 0.0);
    };
    HapticStep s;
    s.left = next(left, leftPeak);
    s.right = next(right, rightPeak);
    s.changed = moved(left, s.left) || moved(right, s.right);
    s.rose = (s.left >= 0.2 && left < 0.2) || (s.right >= 0.2 && right < 0.2);
    return s;
}

} // namespace pad
