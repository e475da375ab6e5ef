#include "inputs/padrumble.h"

#include <algorithm>
#include <cmath>

namespace pad {

double shapedLevel(double x, int strength, bool boost)
{
    x = std::clamp(x, 0.0, 1.0);
    double y = strength * x / 100.0;
    if (boost && y > 0.0)
        y = std::max(std::sqrt(y), 0.35);
    return std::clamp(y, 0.0, 1.0);
}

double patternEnd(QString const& pattern)
{
    if (pattern == QLatin1String("pulse") || pattern == QLatin1String("triggers"))
        return 1.2;
    if (pattern == QLatin1String("ramp"))
        return 1.5;
    return 1.0;
}

RumbleLevels patternLevels(QString const& pattern, double t, int strength, bool boost)
{
    RumbleLevels l;
    double const full = shapedLevel(1.0, strength, boost);
    if (pattern == QLatin1String("heavy")) {
        l.heavy = full;
    } else if (pattern == QLatin1String("light")) {
        l.light = full;
    } else if (pattern == QLatin1String("both")) {
        l.heavy = l.light = full;
    } else if (pattern == QLatin1String("pulse")) {
        // Five beats: 120 ms on, 120 ms off.
        l.heavy = l.light = std::fmod(t, 0.24) < 0.12 ? full : 0.0;
    } else if (pattern == QLatin1String("ramp")) {
        l.heavy = l.light = t > 0.0 ? shapedLevel(t / 1.5, strength, boost) : 0.0;
    } else if (pattern == QLatin1String("triggers")) {
        // 600 ms on the left trigger, then 600 ms on the right.
        if (t < 0.6)
            l.leftTrigger = full;
        else
            l.rightTrigger = full;
    }
    return l;
}

std::uint16_t motorValue(double level)
{
    return static_cast<std::uint16_t>(std::clamp(level, 0.0, 1.0) * 65535.0);
}

} // namespace pad
