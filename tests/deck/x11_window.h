// The test desktop's windows as a user handles them, for the program tests:
// where a window is, a click of the left button, and a close through the
// window manager, as its close button does. Xlib stays in x11_window.cpp.
#pragma once

#include <QPoint>
#include <QRect>

namespace decktest {

// The window's rectangle on the screen; empty while it is not viewable.
QRect windowRect(unsigned long window);
// A click of the left button at `point` on the screen.
void clickAt(QPoint point);
// Asks the window manager to close the window.
void closeByWindowManager(unsigned long window);

} // namespace decktest
