#include "capture/nativewindow.h"

#include <QGuiApplication>
#include <QWindow>

#ifndef _WIN32
#include <X11/Xlib.h>
#endif

namespace korvel::capture {

void syncWithWindowServer()
{
#ifndef _WIN32
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (Display* const display = x11 ? x11->display() : nullptr)
        XSync(display, False);
#endif
}

void* readyNativeWindow(QWindow* window)
{
    if (!window)
        return nullptr;
    void* const handle = reinterpret_cast<void*>(window->winId());
    syncWithWindowServer();
    return handle;
}

} // namespace korvel::capture
