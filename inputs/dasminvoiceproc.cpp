#include "inputs/dasminvoiceproc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// 1 - e^(-1 / (tau * 48000)) in single precision for tau = 15 ms, 10 ms and
// 80 ms.
constexpr float kGainSmoothing = 0.0013879538f;
constexpr float kDetectorSmoothing = 0.0020811558f;
constexpr float kLimiterRelease = 0.00026035309f;
// An open gate stays open down to 4 dB below the threshold.
constexpr float kHysteresis = 0.63095736f;
// 150 ms at 48 kHz.
constexpr std::int32_t kHoldFrames = 7200;
// Closed to open in 240 frames (5 ms), open to closed in 4800 (100 ms).
constexpr float kOpenStep = 0.004166667f;
constexpr float kCloseStep = 0.00020833334f;
constexpr float kLimiterSnap = 0.9999f;
constexpr float kCeiling = 0.8913f;

} // namespace

void DasminMicDynamics::reset() { *this = DasminMicDynamics(); }

void DasminMicDynamics::process(short* samples, int frames, int channels, float gainDb, bool gateOn,
                                float thresholdDb)
{
    if (frames < 1 || channels < 1 || !samples)
        return;
    float const target = std::pow(10.0f, std::clamp(gainDb, -12.0f, 24.0f) / 20.0f);

    // At 0 dB without the gate, once everything has settled, the block passes
    // untouched.
    if (target == 1.0f && !gateOn && gain_ == 1.0f && gateGain_ == 1.0f && limiterGain_ == 1.0f) {
        detector_ = 0.0f;
        hold_ = 0;
        gateOpen_ = true;
        return;
    }

    float const threshold = std::pow(10.0f, std::clamp(thresholdDb, -80.0f, -20.0f) / 20.0f);
    float const openSquare = threshold * threshold;
    float const closeLevel = threshold * kHysteresis;
    float const closeSquare = closeLevel * closeLevel;

    for (int f = 0; f < frames; ++f) {
        short* const frame = samples + static_cast<long>(f) * channels;

        gain_ += (target - gain_) * kGainSmoothing;
        if (std::fabs(target - gain_) < 0.001f * target)
            gain_ = target;

        int peak = 0;
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, std::abs(static_cast<int>(frame[c])));
        float const level = static_cast<float>(peak) * gain_ / 32768.0f;

        detector_ += (level * level - detector_) * kDetectorSmoothing;

        float gateTarget = 1.0f;
        if (gateOn) {
            if (detector_ >= (gateOpen_ ? closeSquare : openSquare)) {
                gateOpen_ = true;
                hold_ = kHoldFrames;
                gateTarget = 1.0f;
            } else if (hold_ < 1) {
                gateOpen_ = false;
                gateTarget = 0.0f;
            } else {
                --hold_;
                gateTarget = gateOpen_ ? 1.0f : 0.0f;
            }
        } else {
            gateOpen_ = true;
            hold_ = 0;
        }

        if (gateGain_ < gateTarget)
            gateGain_ = std::min(gateGain_ + kOpenStep, gateTarget);
        else if (gateGain_ > gateTarget)
            gateGain_ = std::max(gateGain_ - kCloseStep, gateTarget);

        // In single precision the release stalls about 1.1e-4 below 1, short
        // of the snap at 0.9999: a release that no longer moves snaps too, so
        // the limiter lets go completely (and the bypass can follow).
        float const released = limiterGain_ + (1.0f - limiterGain_) * kLimiterRelease;
        limiterGain_ = (released > kLimiterSnap || released == limiterGain_) ? 1.0f : released;
        if (level * gateGain_ * limiterGain_ > kCeiling)
            limiterGain_ = kCeiling / (level * gateGain_);

        float const factor = gateGain_ * gain_ * limiterGain_;
        for (int c = 0; c < channels; ++c) {
            float const v = std::nearbyint(static_cast<float>(frame[c]) * factor);
            frame[c] = static_cast<short>(std::clamp(v, -32768.0f, 32767.0f));
        }
    }
}
