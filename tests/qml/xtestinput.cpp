#include "xtestinput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

XTestInput::XTestInput(QObject* parent)
    : QObject(parent)
{
    m_display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

XTestInput::~XTestInput()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XTestInput::flush()
{
    // Waits until the server has taken the events, so that they are queued
    // for the clients before the call returns.
    XSync(m_display, False);
    return true;
}

bool XTestInput::moveTo(int x, int y)
{
    if (!m_display)
        return false;
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    return flush();
}

bool XTestInput::button(int button, bool down)
{
    if (!m_display || button < 1)
        return false;
    XTestFakeButtonEvent(m_display, unsigned(button), down ? True : False, CurrentTime);
    return flush();
}

bool XTestInput::key(QString const& keysym, bool down)
{
    if (!m_display)
        return false;
    KeySym const sym = XStringToKeysym(keysym.toLatin1().constData());
    if (sym == NoSymbol)
        return false;
    KeyCode const code = XKeysymToKeycode(m_display, sym);
    if (!code)
        return false;
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    return flush();
}
