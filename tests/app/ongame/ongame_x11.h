// X requests of the on-game tests, kept apart from the test code (Xlib's
// macros clash with Qt's and GoogleTest's names). Windows are X ids.
#pragma once

#include <QImage>
#include <QRect>

#include <vector>

namespace ongame {

// The X server's root window.
unsigned long rootWindow();
// The window's area in root coordinates (empty when it is gone).
QRect windowArea(unsigned long window);
// The window's parent (0 when it is gone).
unsigned long parentOf(unsigned long window);
// The child of the root that holds the window (its frame, or itself).
unsigned long topLevelOf(unsigned long window);
// The root's children, bottom to top.
std::vector<unsigned long> stackingOrder();
// Whether the window is mapped and viewable.
bool viewable(unsigned long window);
// Whether the window is override-redirect.
bool overrideRedirect(unsigned long window);

// The window's input shape, as rectangles of its own pixels.
std::vector<QRect> inputShape(unsigned long window);

// The deepest window under the pointer, as the X server routes a press (0
// when none).
unsigned long windowUnderPointer();

// A left click at a point of the screen, through XTest.
void click(QPoint at);
// Returns once the program has taken in the input sent before (a click) and
// handed it to its windows, told by a property change of `window` (one of
// the program's windows) that reaches the program after it; false when that
// did not come within `ms`.
bool delivered(unsigned long window, int ms = 10000);
// Moves the pointer to a point of the screen, through XTest.
void movePointer(QPoint at);
// Minimises / restores a managed window, as a taskbar would.
void iconify(unsigned long window);
void restore(unsigned long window);
// Asks the window manager to activate the window.
void activate(unsigned long window);
// Gives the window the input focus straight away, as a taskbar does when the
// window manager does not look after the window.
void focus(unsigned long window);

// An ordinary managed window of another program, open while it lives.
class OtherWindow {
public:
    OtherWindow(QRect area);
    ~OtherWindow();
    OtherWindow(OtherWindow const&) = delete;
    OtherWindow& operator=(OtherWindow const&) = delete;
    unsigned long id() const { return window_; }

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
};

// Where the root's children were each time they were mapped: the window
// server's own reports, read on a connection of the watch, from its
// construction on.
class MapWatch {
public:
    MapWatch();
    ~MapWatch();
    MapWatch(MapWatch const&) = delete;
    MapWatch& operator=(MapWatch const&) = delete;
    // The areas (root coordinates) in which `window` was mapped so far.
    std::vector<QRect> mapsOf(unsigned long window);

private:
    void drain();
    void* display_ = nullptr;
    struct Seen {
        unsigned long window;
        QRect area;
        std::vector<QRect> maps;
    };
    std::vector<Seen> seen_;
    Seen& entry(unsigned long window);
};

// What the screen shows in `area` (root coordinates), composed as the user
// sees it.
QImage grabScreen(QRect area);

} // namespace ongame
