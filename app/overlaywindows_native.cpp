// The window system's work on our own windows in step with Qt's requests for
// them (see overlaywindows.h).
#include "app/overlaywindows.h"

#include "capture/nativewindow.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#ifndef _WIN32
#include "platform/linux/x11_overlay.h"

#include <X11/Xlib.h>
#endif

namespace korvel::overlay {

namespace {

void* handle(QWindow* window) { return reinterpret_cast<void*>(window->winId()); }

#ifndef _WIN32
// Qt's own X connection, when the program runs on X.
Display* toolkitDisplay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// Everything Qt has asked of the server so far is done, so requests made
// afterwards on another connection come after it.
void syncToolkit(Display* display)
{
    if (display)
        capture::syncWithWindowServer();
}
#endif

} // namespace

void prepare(WindowSystem& windowSystem, QWindow* window, bool exclude)
{
    if (!window)
        return;
#ifndef _WIN32
    Display* const display = toolkitDisplay();
    syncToolkit(display);
    windowSystem.prepare_overlay(handle(window), exclude);
    if (display && !window->flags().testFlag(Qt::X11BypassWindowManagerHint)) {
        // The window system has taken it from the window manager; Qt now
        // writes the same override-redirect flag at every flag change.
        window->setFlag(Qt::X11BypassWindowManagerHint, true);
        syncToolkit(display);
    }
#else
    windowSystem.prepare_overlay(handle(window), exclude);
#endif
}

void setInputTransparent(QWindow* window, bool transparent)
{
    if (!window)
        return;
    if (window->flags().testFlag(Qt::WindowTransparentForInput) != transparent)
        window->setFlag(Qt::WindowTransparentForInput, transparent);
#ifndef _WIN32
    if (Display* const display = toolkitDisplay()) {
        syncToolkit(display);
        platform::linux_layer::overlay_input_transparent(static_cast<::Window>(window->winId()), transparent);
    }
#endif
}

void noteCompositing()
{
#ifndef _WIN32
    static bool noted = false;
    if (noted || !toolkitDisplay())
        return;
    noted = true;
    if (!platform::linux_layer::compositing_manager_running())
        qWarning("overlay: no compositing manager runs on this screen: the overlay windows show black where they "
                 "are transparent");
#endif
}

} // namespace korvel::overlay
