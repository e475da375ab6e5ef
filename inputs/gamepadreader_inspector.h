// A look inside the gamepad reader for tests: its poll, the test pad, the
// haptics view's start, and the vibration test's pattern time held in place
// so that a test steps the pattern itself instead of racing its clock.
#pragma once

#include "inputs/gamepadreader.h"

#include <cstdint>

class GamepadReaderInspector {
public:
    explicit GamepadReaderInspector(GamepadReader& reader)
        : m_reader(reader)
    {
    }
    void poll() { m_reader.poll(); }
    std::uint32_t testPad() const { return m_reader.m_testPad; }
    qint64 nextHapticsAttempt() const { return m_reader.m_nextHapticsAttempt; }
    bool hapticsStarting() const { return bool(m_reader.m_hapticsStart); }
    bool hapticsListening() const { return bool(m_reader.m_haptics); }

    // From now on the pattern stands at `ms` since its start, whatever the
    // clock says (the reader's own 20 ms steps repeat that moment); -1 lets
    // the clock run again.
    void holdPatternAt(qint64 ms) { m_reader.m_heldPatternMs = ms; }
    // One step of the running pattern at `ms`, as the reader's timer takes
    // it (past the pattern's end it stops the test).
    void stepPatternAt(qint64 ms)
    {
        m_reader.m_heldPatternMs = ms;
        m_reader.rumbleStep();
    }

private:
    GamepadReader& m_reader;
};
