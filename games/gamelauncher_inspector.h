// A look inside the game launcher for tests: its clock replaced, the poll
// run on demand and whether it is running.
#pragma once

#include "games/gamelauncher.h"

#include <functional>

class GameLauncherInspector {
public:
    explicit GameLauncherInspector(GameLauncher& launcher) : launcher_(launcher) {}

    // Milliseconds since 1970 UTC in place of the system clock.
    void setClock(std::function<qint64()> clock) { launcher_.m_clock = std::move(clock); }
    void tick() { launcher_.tick(); }
    bool polling() const { return launcher_.m_pollTimer.isActive(); }
    QSet<QString> runningKeys() const { return launcher_.m_runningKeys; }

private:
    GameLauncher& launcher_;
};
