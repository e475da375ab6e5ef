// GamepadReader: construction, polling, opening and closing the controller,
// the orientation, and the test pad.
#include "inputs/gamepadreader.h"

#include "inputs/gamepadreader_internal.h"
#include "inputs/padhaptics.h"

#include <QSettings>
#include <QVector3D>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcPad, "korvel.gamepad", QtDebugMsg)

namespace {

// The pad button bits, walked in this order: each pressed SDL button sets
// its bit. Misc buttons and paddles are not read; L2 and R2 are axes.
struct ButtonRow {
    SDL_GamepadButton button;
    int bit;
};
constexpr ButtonRow kButtonRows[] = {
    {SDL_GAMEPAD_BUTTON_SOUTH, 0x1},            // cross
    {SDL_GAMEPAD_BUTTON_EAST, 0x2},             // circle
    {SDL_GAMEPAD_BUTTON_WEST, 0x4},             // square
    {SDL_GAMEPAD_BUTTON_NORTH, 0x8},            // triangle
    {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 0x10},       // d-pad left
    {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 0x20},      // d-pad right
    {SDL_GAMEPAD_BUTTON_DPAD_UP, 0x40},         // d-pad up
    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0x80},       // d-pad down
    {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0x100},  // L1
    {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0x200}, // R1
    {SDL_GAMEPAD_BUTTON_LEFT_STICK, 0x400},     // L3
    {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 0x800},    // R3
    {SDL_GAMEPAD_BUTTON_START, 0x1000},         // options
    {SDL_GAMEPAD_BUTTON_BACK, 0x2000},          // create
    {SDL_GAMEPAD_BUTTON_TOUCHPAD, 0x4000},      // touchpad click
    {SDL_GAMEPAD_BUTTON_GUIDE, 0x8000},         // PS (home)
};

// Left X, left Y, right X, right Y, left trigger, right trigger.
constexpr SDL_GamepadAxis kAxes[6] = {
    SDL_GAMEPAD_AXIS_LEFTX,        SDL_GAMEPAD_AXIS_LEFTY,        SDL_GAMEPAD_AXIS_RIGHTX,
    SDL_GAMEPAD_AXIS_RIGHTY,       SDL_GAMEPAD_AXIS_LEFT_TRIGGER, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER,
};

// A 16-bit axis as -1..1 (triggers 0..1): 32767 is exactly 1, -32768 -1.
double axisValue(Sint16 raw) { return std::max(raw / 32767.0, -1.0); }

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

GamepadReader::GamepadReader(QObject* parent)
    : QObject(parent)
    , m_meter(std::make_shared<pad::HapticMeter>())
{
    // Keep reading while the game has the focus; the Windows message loop is
    // Qt's.
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetHint("SDL_WINDOWS_ENABLE_MESSAGELOOP", "0");
    m_sdlReady = SDL_Init(SDL_INIT_GAMEPAD);
    if (!m_sdlReady)
        qCWarning(lcPad) << "SDL_Init(GAMEPAD) failed:" << SDL_GetError();

    QSettings s;
    m_view3d = s.value(QStringLiteral("pad/3d"), true).toBool();
    m_rumbleStrength = std::clamp(s.value(QStringLiteral("pad/rumble_strength"), 100).toInt(), 10, 100);
    m_rumbleBoost = s.value(QStringLiteral("pad/rumble_boost"), false).toBool();

    m_poll.setInterval(8);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &GamepadReader::poll);
    m_rumbleTimer.setInterval(20);
    connect(&m_rumbleTimer, &QTimer::timeout, this, &GamepadReader::rumbleStep, Qt::UniqueConnection);
}

GamepadReader::~GamepadReader()
{
    // The haptics capture first, so its thread no longer delivers.
    endHapticsStart();
    if (m_haptics)
        m_haptics->stop();
    close();
    if (m_testJoystick)
        SDL_CloseJoystick(m_testJoystick);
    if (m_testPad)
        SDL_DetachVirtualJoystick(m_testPad);
    if (m_sdlReady)
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

// ---------------------------------------------------------------------------
// Properties

void GamepadReader::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (on && m_sdlReady) {
        poll();
        m_poll.start();
        startHaptics();
    } else {
        m_poll.stop();
        stopHaptics();
    }
    emit enabledChanged();
}

void GamepadReader::setView3d(bool on)
{
    if (on == m_view3d)
        return;
    m_view3d = on;
    QSettings().setValue(QStringLiteral("pad/3d"), on);
    emit view3dChanged();
}

// ---------------------------------------------------------------------------
// Polling

void GamepadReader::poll()
{
    if (!m_sdlReady)
        return;
    // The reader works on states only: every queued event is dropped.
    SDL_UpdateJoysticks();
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);

    updateHaptics();

    if (!m_pad) {
        openFirst();
        if (!m_pad)
            return;
    } else if (!SDL_GamepadConnected(m_pad)) {
        close();
        openFirst();
        if (!m_pad)
            return;
    }

    if (m_motion)
        updateOrientation();

    int bits = 0;
    for (ButtonRow const& row : kButtonRows) {
        if (SDL_GetGamepadButton(m_pad, row.button))
            bits |= row.bit;
    }
    double axes[6];
    for (int i = 0; i < 6; ++i)
        axes[i] = axisValue(SDL_GetGamepadAxis(m_pad, kAxes[i]));

    if (bits == m_buttons && std::equal(std::begin(axes), std::end(axes), std::begin(m_axes)))
        return;
    m_buttons = bits;
    std::copy(std::begin(axes), std::end(axes), std::begin(m_axes));
    if (m_testPad) {
        qCInfo(lcPad) << "input buttons" << m_buttons << "lx" << m_axes[0] << "ly" << m_axes[1] << "l2" << m_axes[4]
                      << "r2" << m_axes[5];
    }
    emit inputChanged();
}

void GamepadReader::openFirst()
{
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    if (!ids || count <= 0) {
        SDL_free(ids);
        return;
    }
    // The test pad wins over whatever is listed first.
    SDL_JoystickID candidate = ids[0];
    if (m_testPad && std::find(ids, ids + count, SDL_JoystickID(m_testPad)) != ids + count)
        candidate = m_testPad;
    SDL_free(ids);

    m_pad = SDL_OpenGamepad(candidate);
    if (!m_pad)
        return; // tried again on the next poll

    char const* name = SDL_GetGamepadName(m_pad);
    m_name = name ? QString::fromUtf8(name) : QString();
    m_motion = SDL_GamepadHasSensor(m_pad, SDL_SENSOR_ACCEL)
        && SDL_SetGamepadSensorEnabled(m_pad, SDL_SENSOR_ACCEL, true);
    if (SDL_GamepadHasSensor(m_pad, SDL_SENSOR_GYRO))
        SDL_SetGamepadSensorEnabled(m_pad, SDL_SENSOR_GYRO, true);
    m_filter.reset();
    m_orientationClock.restart();

    SDL_PropertiesID const props = SDL_GetGamepadProperties(m_pad);
    m_canRumble = SDL_GetBooleanProperty(props, SDL_PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, false);
    m_canTriggerRumble = SDL_GetBooleanProperty(props, SDL_PROP_GAMEPAD_CAP_TRIGGER_RUMBLE_BOOLEAN, false);

    qCInfo(lcPad) << "gamepad:" << m_name << "motion:" << m_motion;
    emit connectedChanged();
}

void GamepadReader::close()
{
    if (!m_pad)
        return;
    stopRumble();
    m_canRumble = false;
    m_canTriggerRumble = false;
    SDL_CloseGamepad(m_pad);
    m_pad = nullptr;
    m_name.clear();
    m_motion = false;
    m_filter.reset();
    emit orientationChanged();

    m_buttons = 0;
    std::fill(std::begin(m_axes), std::end(m_axes), 0.0);
    emit connectedChanged();
    emit inputChanged();
}

void GamepadReader::updateOrientation()
{
    float accel[3];
    if (!SDL_GetGamepadSensorData(m_pad, SDL_SENSOR_ACCEL, accel, 3))
        return;
    // Without a gyroscope the orientation only follows gravity.
    float gyro[3] = {0.0f, 0.0f, 0.0f};
    SDL_GetGamepadSensorData(m_pad, SDL_SENSOR_GYRO, gyro, 3);

    float const dt = pad::OrientationFilter::sampleInterval(m_orientationClock.restart());
    if (m_filter.update(QVector3D(accel[0], accel[1], accel[2]), QVector3D(gyro[0], gyro[1], gyro[2]), dt))
        emit orientationChanged();
}

// ---------------------------------------------------------------------------
// The test pad

namespace {

bool SDLCALL testPadRumble(void* userdata, Uint16 low, Uint16 high)
{
    auto* log = static_cast<pad::TestPadLog*>(userdata);
    if (!log->rumbleLogged || log->low != low || log->high != high) {
        log->rumbleLogged = true;
        log->low = low;
        log->high = high;
        qCInfo(lcPad) << "test pad rumble: low" << low << "high" << high;
    }
    return true;
}

bool SDLCALL testPadTriggerRumble(void* userdata, Uint16 left, Uint16 right)
{
    auto* log = static_cast<pad::TestPadLog*>(userdata);
    if (!log->triggersLogged || log->left != left || log->right != right) {
        log->triggersLogged = true;
        log->left = left;
        log->right = right;
        qCInfo(lcPad) << "test pad trigger rumble: left" << left << "right" << right;
    }
    return true;
}

} // namespace

void GamepadReader::attachTestPad()
{
    if (!m_sdlReady || m_testPad)
        return;
    m_testPadLog = std::make_unique<pad::TestPadLog>();

    SDL_VirtualJoystickSensorDesc sensor {};
    sensor.type = SDL_SENSOR_ACCEL;
    sensor.rate = 250.0f;
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc); // the version is the record's size
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 26;
    desc.nsensors = 1;
    desc.button_mask = 0x03ffffff;
    desc.axis_mask = 0x3f;
    desc.name = "KORVEL test pad";
    desc.sensors = &sensor;
    desc.userdata = m_testPadLog.get();
    desc.Rumble = testPadRumble;
    desc.RumbleTriggers = testPadTriggerRumble;

    SDL_JoystickID const id = SDL_AttachVirtualJoystick(&desc);
    if (!id) {
        qCWarning(lcPad) << "virtual pad failed:" << SDL_GetError();
        return;
    }
    m_testPad = id;
    m_testJoystick = SDL_OpenJoystick(id);
    if (!m_testJoystick) {
        qCWarning(lcPad) << "virtual pad failed:" << SDL_GetError();
        return;
    }
    SDL_Joystick* const joystick = m_testJoystick;

    // Cross and d-pad up pressed, the left stick full right; the right
    // trigger fully pressed 500 ms later. They stay so.
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    SDL_SetJoystickVirtualAxis(joystick, 0, 32767);
    QTimer::singleShot(500, this, [joystick] { SDL_SetJoystickVirtualAxis(joystick, 5, 32767); });

    // Gravity, tilted by KORVEL_TEST_PAD_TILT degrees about the controller's
    // Z axis (0: lying flat).
    bool ok = false;
    float degrees = qEnvironmentVariable("KORVEL_TEST_PAD_TILT").toFloat(&ok);
    if (!ok)
        degrees = 0.0f;
    float const angle = degrees * 3.1415927f / 180.0f;
    auto* tilt = new QTimer(this);
    tilt->setInterval(20);
    connect(tilt, &QTimer::timeout, this, [joystick, angle] {
        // SDL 3.2.10 keeps room for a single queued virtual sensor sample
        // between two updates of the joystick (its queue never grows), and
        // a second one would be written past the end of it. So the queued
        // sample is handed over first (dropping the events that makes, as
        // the poll does), also while the reader is not polling.
        SDL_UpdateJoysticks();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        float const data[3] = {std::sin(angle) * 9.81f, std::cos(angle) * 9.81f, 0.0f};
        SDL_SendJoystickVirtualSensorData(joystick, SDL_SENSOR_ACCEL, SDL_GetTicksNS(), data, 3);
    });
    tilt->start();

    // The next poll opens the test pad.
    close();
}
