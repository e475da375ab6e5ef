// The vibration test's patterns: the four motor levels a pattern asks for at
// a time since it started, shaped by the user's strength and boost.
#pragma once

#include <QString>

#include <cstdint>

namespace pad {

struct RumbleLevels {
    double heavy = 0.0;        // low-frequency motor, 0..1
    double light = 0.0;        // high-frequency motor, 0..1
    double leftTrigger = 0.0;  // 0..1
    double rightTrigger = 0.0; // 0..1
};

// S(x): x clamped to 0..1, times strength / 100 (percent, 10..100); with
// boost a level above 0 is lifted to at least 0.35 (and to its square root,
// which lifts weak levels most); clamped to 0..1.
double shapedLevel(double x, int strength, bool boost);

// Seconds after which a pattern ends: "pulse" and "triggers" 1.2, "ramp"
// 1.5, "heavy", "light", "both" and any other name 1.0.
double patternEnd(QString const& pattern);

// The levels of `pattern` (case-sensitive: "heavy", "light", "both",
// "pulse", "ramp", "triggers"; any other name is silent) at t seconds.
RumbleLevels patternLevels(QString const& pattern, double t, int strength, bool boost);

// A level as the 16-bit motor value SDL takes: level × 65535, truncated.
std::uint16_t motorValue(double level);

} // namespace pad
