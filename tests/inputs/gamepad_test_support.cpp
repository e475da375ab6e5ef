#include "gamepad_test_support.h"

#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace padtest {

VirtualPad::VirtualPad(Options const& options)
{
    m_clock.start();
    m_subsystem = SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    if (!m_subsystem)
        return;
    SDL_VirtualJoystickSensorDesc sensors[2] {};
    int count = 0;
    if (options.accel)
        sensors[count++] = {SDL_SENSOR_ACCEL, 250.0f};
    if (options.gyro)
        sensors[count++] = {SDL_SENSOR_GYRO, 250.0f};
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 26;
    desc.nsensors = static_cast<Uint16>(count);
    desc.button_mask = 0x03ffffff;
    desc.axis_mask = 0x3f;
    desc.name = options.name;
    desc.sensors = count ? sensors : nullptr;
    desc.userdata = this;
    if (options.motors)
        desc.Rumble = &VirtualPad::onRumble;
    if (options.triggerMotors)
        desc.RumbleTriggers = &VirtualPad::onTriggerRumble;
    m_id = SDL_AttachVirtualJoystick(&desc);
    if (m_id)
        m_joystick = SDL_OpenJoystick(m_id);
    if (!m_joystick)
        ADD_FAILURE() << "virtual joystick: " << SDL_GetError();
}

VirtualPad::~VirtualPad()
{
    unplug();
    if (m_subsystem)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void VirtualPad::unplug()
{
    if (m_joystick) {
        SDL_CloseJoystick(m_joystick);
        m_joystick = nullptr;
    }
    if (m_id) {
        SDL_DetachVirtualJoystick(m_id);
        m_id = 0;
    }
}

void VirtualPad::pressOnly(int button)
{
    for (int b = 0; b < 26; ++b)
        setButton(b, b == button);
}

void VirtualPad::setButton(int button, bool down) { SDL_SetJoystickVirtualButton(m_joystick, button, down); }

void VirtualPad::setAxis(int axis, Sint16 value) { SDL_SetJoystickVirtualAxis(m_joystick, axis, value); }

// SDL 3.2.10 has room for one queued virtual sensor sample between two
// updates of a joystick (a second one would overrun its queue): every
// sample is preceded by an update that hands the previous one over.
void VirtualPad::sendAccel(float x, float y, float z)
{
    SDL_UpdateJoysticks();
    float const data[3] = {x, y, z};
    SDL_SendJoystickVirtualSensorData(m_joystick, SDL_SENSOR_ACCEL, SDL_GetTicksNS(), data, 3);
}

void VirtualPad::sendGyro(float x, float y, float z)
{
    SDL_UpdateJoysticks();
    float const data[3] = {x, y, z};
    SDL_SendJoystickVirtualSensorData(m_joystick, SDL_SENSOR_GYRO, SDL_GetTicksNS(), data, 3);
}

bool SDLCALL VirtualPad::onRumble(void* self, Uint16 low, Uint16 high)
{
    auto* pad = static_cast<VirtualPad*>(self);
    pad->motors.push_back({pad->m_clock.elapsed(), low, high});
    return true;
}

bool SDLCALL VirtualPad::onTriggerRumble(void* self, Uint16 left, Uint16 right)
{
    auto* pad = static_cast<VirtualPad*>(self);
    pad->triggers.push_back({pad->m_clock.elapsed(), left, right});
    return true;
}

} // namespace padtest

// GoogleTest with a QCoreApplication, so the reader's timers and queued
// reports run; settings in a private test store.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-gamepad-tests"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
