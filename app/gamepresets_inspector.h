// A look inside the game presets for tests: the clock replaced and the
// values remembered by the applied preset.
#pragma once

#include "app/gamepresets.h"

#include <functional>

class GamePresetsInspector {
public:
    explicit GamePresetsInspector(GamePresets& presets) : presets_(presets) {}

    // Milliseconds since 1970 UTC in place of the system clock.
    void setClock(std::function<qint64()> clock) { presets_.m_clock = std::move(clock); }
    QVariantMap overlayBefore() const { return presets_.m_overlayBefore; }
    QVariantMap overlayApplied() const { return presets_.m_overlayApplied; }
    QVariantMap captureBefore() const { return presets_.m_captureBefore; }

private:
    GamePresets& presets_;
};
