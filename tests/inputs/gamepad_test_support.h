// Helpers of the gamepad reader tests: SDL3 virtual
// controllers plugged in the test process (the reader's own SDL), a capture
// of the reader's log lines and waits that keep the event loop running.
#pragma once

#include "inputs/gamepadreader.h"
#include "inputs/gamepadreader_inspector.h"

#include "log_capture.h"
#include "wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <SDL3/SDL.h>

#include <functional>
#include <mutex>
#include <vector>

namespace padtest {

// Runs the event loop until `done` or the timeout; the last answer of done.
inline bool waitFor(std::function<bool()> const& done, int timeoutMs = 10000)
{
    return korvel::test::waitFor(done, timeoutMs);
}

// Every message logged while it exists, as "category: text" (warnings are
// passed on).
struct LogCapture : korvel::test::LogCapture {
    LogCapture() : korvel::test::LogCapture({.passWarnings = true, .withCategory = true}) {}
};

// A motor command as a virtual controller received it.
struct MotorCall {
    qint64 ms = 0; // since the pad was plugged
    Uint16 a = 0;  // low frequency, or left trigger
    Uint16 b = 0;  // high frequency, or right trigger
    bool operator==(MotorCall const& o) const { return a == o.a && b == o.b; }
};

// One SDL3 virtual game controller: 6 axes, 26 buttons, optionally an
// accelerometer, a gyroscope, motors and trigger motors; the motor commands
// it receives are recorded. It holds SDL's joystick subsystem while it
// lives, and is unplugged when it goes (or by unplug()).
class VirtualPad {
public:
    struct Options {
        char const* name = "virtual pad";
        bool accel = false;
        bool gyro = false;
        bool motors = true;
        bool triggerMotors = false;
    };
    explicit VirtualPad(Options const& options);
    ~VirtualPad();
    VirtualPad(VirtualPad const&) = delete;
    VirtualPad& operator=(VirtualPad const&) = delete;

    bool plugged() const { return m_joystick != nullptr; }
    SDL_JoystickID id() const { return m_id; }
    void unplug();

    // Only `button` pressed (-1: none).
    void pressOnly(int button);
    void setButton(int button, bool down);
    void setAxis(int axis, Sint16 value);
    void sendAccel(float x, float y, float z);
    void sendGyro(float x, float y, float z);

    std::vector<MotorCall> motors;
    std::vector<MotorCall> triggers;

private:
    static bool SDLCALL onRumble(void* self, Uint16 low, Uint16 high);
    static bool SDLCALL onTriggerRumble(void* self, Uint16 left, Uint16 right);

    bool m_subsystem = false;
    SDL_JoystickID m_id = 0;
    SDL_Joystick* m_joystick = nullptr;
    QElapsedTimer m_clock;
};

} // namespace padtest
