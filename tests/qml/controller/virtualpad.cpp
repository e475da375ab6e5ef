#include "virtualpad.h"

#include <SDL3/SDL.h>

VirtualPad::VirtualPad(QObject* parent)
    : QObject(parent)
{
}

VirtualPad::~VirtualPad() { unplug(); }

bool VirtualPad::plug(QString const& name)
{
    unplug();
    if (!m_subsystem)
        m_subsystem = SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    if (!m_subsystem) {
        m_error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    m_name = name.toUtf8();
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = 6;
    desc.nbuttons = 26;
    desc.button_mask = 0x03ffffff;
    desc.axis_mask = 0x3f;
    desc.name = m_name.constData();
    desc.userdata = this;
    desc.Rumble = [](void* self, Uint16 low, Uint16 high) { return VirtualPad::onRumble(self, low, high); };
    m_id = SDL_AttachVirtualJoystick(&desc);
    if (m_id)
        m_joystick = SDL_OpenJoystick(m_id);
    if (!m_joystick) {
        m_error = QString::fromUtf8(SDL_GetError());
        return false;
    }
    // Triggers at rest.
    SDL_SetJoystickVirtualAxis(m_joystick, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
    SDL_SetJoystickVirtualAxis(m_joystick, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
    emit pluggedChanged();
    return true;
}

void VirtualPad::unplug()
{
    bool const was = m_joystick != nullptr;
    if (m_joystick) {
        SDL_CloseJoystick(m_joystick);
        m_joystick = nullptr;
    }
    if (m_id) {
        SDL_DetachVirtualJoystick(m_id);
        m_id = 0;
    }
    if (m_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        m_subsystem = false;
    }
    if (was)
        emit pluggedChanged();
}

void VirtualPad::setButton(int button, bool down)
{
    if (m_joystick)
        SDL_SetJoystickVirtualButton(m_joystick, button, down);
}

void VirtualPad::setAxis(int axis, int value)
{
    if (m_joystick)
        SDL_SetJoystickVirtualAxis(m_joystick, axis, static_cast<Sint16>(qBound(-32768, value, 32767)));
}

bool VirtualPad::onRumble(void* self, unsigned short, unsigned short)
{
    ++static_cast<VirtualPad*>(self)->m_rumbleCalls;
    return true;
}
