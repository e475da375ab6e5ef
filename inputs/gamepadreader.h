// GamepadReader: the first game controller, read through SDL3, as the QML
// sees it: whether one is open and its name, the 16 pad button bits, both
// sticks and triggers, and an orientation integrated from its motion
// sensors. It also carries the controller card's 3D switch (pad/3d), the
// vibration test (patterns at a chosen strength, with the motor levels being
// sent) and the haptics view (the levels a game sends as sound to the
// controller's audio output), and the test hook that plugs in a virtual
// controller.
//
// Nothing is read until `enabled` is set (the controller sets it while a
// card or page uses the reader); then a precise 8 ms timer polls SDL. Every
// SDL call is made on the GUI thread. The haptics capture delivers its
// sound on its own thread, into atomics the poll takes; it is started on a
// worker thread (a sound server may take seconds to answer) and adopted on
// the GUI thread only while the reader is still enabled.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QQuaternion>
#include <QString>
#include <QTimer>

#include "inputs/padorientation.h"

#include <cstdint>
#include <memory>
#include <thread>

struct SDL_Gamepad;
struct SDL_Joystick;

namespace korvel::platform {
class EndpointLoopback;
}

namespace pad {
class HapticMeter;
struct TestPadLog;
}

class GamepadReader : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString name READ name NOTIFY connectedChanged)
    Q_PROPERTY(int buttons READ buttons NOTIFY inputChanged)
    Q_PROPERTY(double leftX READ leftX NOTIFY inputChanged)
    Q_PROPERTY(double leftY READ leftY NOTIFY inputChanged)
    Q_PROPERTY(double rightX READ rightX NOTIFY inputChanged)
    Q_PROPERTY(double rightY READ rightY NOTIFY inputChanged)
    Q_PROPERTY(double l2 READ l2 NOTIFY inputChanged)
    Q_PROPERTY(double r2 READ r2 NOTIFY inputChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QQuaternion orientation READ orientation NOTIFY orientationChanged)
    Q_PROPERTY(bool motion READ motion NOTIFY connectedChanged)
    Q_PROPERTY(bool view3d READ view3d WRITE setView3d NOTIFY view3dChanged)
    Q_PROPERTY(bool canRumble READ canRumble NOTIFY connectedChanged)
    Q_PROPERTY(bool canTriggerRumble READ canTriggerRumble NOTIFY connectedChanged)
    Q_PROPERTY(double rumbleLow READ rumbleLow NOTIFY rumbleChanged)
    Q_PROPERTY(double rumbleHigh READ rumbleHigh NOTIFY rumbleChanged)
    Q_PROPERTY(double rumbleLeftTrigger READ rumbleLeftTrigger NOTIFY rumbleChanged)
    Q_PROPERTY(double rumbleRightTrigger READ rumbleRightTrigger NOTIFY rumbleChanged)
    Q_PROPERTY(QString rumblePattern READ rumblePattern NOTIFY rumbleChanged)
    Q_PROPERTY(int rumbleStrength READ rumbleStrength WRITE setRumbleStrength NOTIFY rumbleSettingsChanged)
    Q_PROPERTY(bool rumbleBoost READ rumbleBoost WRITE setRumbleBoost NOTIFY rumbleSettingsChanged)
    Q_PROPERTY(double hapticLeft READ hapticLeft NOTIFY hapticChanged)
    Q_PROPERTY(double hapticRight READ hapticRight NOTIFY hapticChanged)
    Q_PROPERTY(QString hapticsDevice READ hapticsDevice NOTIFY hapticsStateChanged)

public:
    explicit GamepadReader(QObject* parent = nullptr);
    ~GamepadReader() override;

    bool connected() const { return m_pad != nullptr; }
    QString name() const { return m_name; }
    int buttons() const { return m_buttons; }
    double leftX() const { return m_axes[0]; }
    double leftY() const { return m_axes[1]; }
    double rightX() const { return m_axes[2]; }
    double rightY() const { return m_axes[3]; }
    double l2() const { return m_axes[4]; }
    double r2() const { return m_axes[5]; }
    bool enabled() const { return m_enabled; }
    QQuaternion orientation() const { return m_filter.orientation(); }
    bool motion() const { return m_motion; }
    bool view3d() const { return m_view3d; }
    bool canRumble() const { return m_canRumble; }
    bool canTriggerRumble() const { return m_canTriggerRumble; }
    double rumbleLow() const { return m_rumbleLow; }
    double rumbleHigh() const { return m_rumbleHigh; }
    double rumbleLeftTrigger() const { return m_rumbleLeftTrigger; }
    double rumbleRightTrigger() const { return m_rumbleRightTrigger; }
    QString rumblePattern() const { return m_rumblePattern; }
    int rumbleStrength() const { return m_rumbleStrength; }
    bool rumbleBoost() const { return m_rumbleBoost; }
    double hapticLeft() const { return m_hapticLeft; }
    double hapticRight() const { return m_hapticRight; }
    QString hapticsDevice() const { return m_hapticsDevice; }

    void setEnabled(bool on);
    void setView3d(bool on);
    void setRumbleStrength(int percent);
    void setRumbleBoost(bool on);

    // Starts (or replaces) a vibration test pattern on the open controller;
    // ignored unless one is open and can vibrate.
    Q_INVOKABLE void testRumble(QString const& pattern);
    // Stops the vibration test at once.
    Q_INVOKABLE void stopRumble();

    // Test hook (KORVEL_TEST_VIRTUAL_PAD): plugs in the virtual controller
    // "KORVEL test pad" (cross and d-pad up pressed, left stick full right,
    // right trigger fully pressed after 500 ms, an accelerometer reading
    // gravity tilted by KORVEL_TEST_PAD_TILT degrees every 20 ms), which
    // the reader then prefers over any other controller. Once only; it stays
    // until the reader goes.
    void attachTestPad();

signals:
    void connectedChanged();
    void inputChanged();
    void enabledChanged();
    void orientationChanged();
    void view3dChanged();
    void rumbleChanged();
    void rumbleSettingsChanged();
    void hapticChanged();
    void hapticsStateChanged();

private:
    friend class GamepadReaderInspector;
    struct HapticsStart;

    void poll();
    void openFirst();
    void close();
    void updateOrientation();

    void rumbleStep();
    void startHaptics();
    void adoptHaptics(std::shared_ptr<HapticsStart> const& start);
    void stopHaptics();
    void updateHaptics();
    // Waits for the worker of a haptics start and stops what it started.
    void endHapticsStart();

    bool m_sdlReady = false;
    bool m_enabled = false;
    SDL_Gamepad* m_pad = nullptr;
    std::uint32_t m_testPad = 0; // SDL_JoystickID of the test pad, 0: none
    SDL_Joystick* m_testJoystick = nullptr;
    std::unique_ptr<pad::TestPadLog> m_testPadLog;
    QString m_name;
    int m_buttons = 0;
    // Left X, left Y, right X, right Y, left trigger, right trigger.
    double m_axes[6] = {0, 0, 0, 0, 0, 0};
    bool m_motion = false;
    bool m_view3d = true;
    pad::OrientationFilter m_filter;
    QElapsedTimer m_orientationClock;
    bool m_canRumble = false;
    bool m_canTriggerRumble = false;
    QTimer m_poll;

    // Vibration test.
    int m_rumbleStrength = 100;
    bool m_rumbleBoost = false;
    QString m_rumblePattern;
    QTimer m_rumbleTimer;
    QElapsedTimer m_patternClock;
    // The pattern's time held in place (milliseconds; -1: the clock runs),
    // so that a test steps the pattern itself.
    qint64 m_heldPatternMs = -1;
    double m_rumbleLow = 0;
    double m_rumbleHigh = 0;
    double m_rumbleLeftTrigger = 0;
    double m_rumbleRightTrigger = 0;

    // Haptics view. Each start has a meter of its own, shared with its
    // capture's callback, so it outlives a capture that still delivers.
    std::shared_ptr<pad::HapticMeter> m_meter;
    std::unique_ptr<korvel::platform::EndpointLoopback> m_haptics;
    std::shared_ptr<HapticsStart> m_hapticsStart; // the start in progress, if any
    std::thread m_hapticsStarter;
    QString m_hapticsDevice;
    qint64 m_nextHapticsAttempt = 0; // ms since the epoch
    double m_hapticLeft = 0;
    double m_hapticRight = 0;
};
