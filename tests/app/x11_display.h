// Helpers of the tests that run on the test session's X server: waiting for
// a condition while Qt's events run, collecting log lines, and an Xlib
// connection of the test's own that injects input and reads windows.
//
// Include it last: Xlib's macros (None, Bool, True, ...) break Qt headers
// that come after it.
#pragma once

#include "log_capture.h"
#include "property_marks.h"
#include "tray_balloon.h"
#include "wait.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace x11test {


inline bool waitFor(std::function<bool()> const& condition, int ms = 30000)
{
    return korvel::test::waitFor(condition, ms);
}

// Collects the log lines while it exists.
using Lines = korvel::test::LogCapture;

// A connection of our own for injecting input and looking at windows.
struct X {
    Display* d = XOpenDisplay(nullptr);
    ~X()
    {
        if (d)
            XCloseDisplay(d);
    }
    void click(QPoint p, unsigned button)
    {
        XTestFakeMotionEvent(d, -1, p.x(), p.y(), CurrentTime);
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XFlush(d);
    }
    // Returns once the program's own connection to the X server has taken
    // in what this connection caused before (the events of a click or of
    // keys) and Qt has handed them to the windows: the server sends the
    // program the events of this connection's requests in their order, so a
    // change of a property of `window` (one of the program's windows, which
    // hear of their property changes) made after them comes after them.
    // False when it did not come within `ms`.
    bool delivered(WId window, int ms = 10000)
    {
        Atom const mark = XInternAtom(d, korvel::test::kDeliveredMark, False);
        korvel::test::PropertyMarks& marks = korvel::test::deliveredMarks(mark);
        long const before = marks.seen;
        XChangeProperty(d, Window(window), mark, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(&before), 1);
        XFlush(d);
        return marks.waitPast(int(before), ms);
    }
    void chord(std::vector<KeySym> const& keys)
    {
        for (KeySym k : keys)
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, CurrentTime);
        XFlush(d);
    }
    // The geometry of the mapped tray menu of process `pid`.
    std::optional<QRect> popupMenuOf(qint64 pid)
    {
        Atom const pidAtom = XInternAtom(d, "_NET_WM_PID", False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<QRect> found;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable)
                continue;
            if (cardinal(children[i], pidAtom, XA_CARDINAL) != pid)
                continue;
            // Qt marks a frameless menu as an override window, not as a
            // pop-up menu: the menu is the tall override-redirect window.
            if (!a.override_redirect || a.height < 400)
                continue;
            found = QRect(a.x, a.y, a.width, a.height);
        }
        if (children)
            XFree(children);
        return found;
    }
    // The innermost shown window at a point of the screen.
    Window windowAt(QPoint p)
    {
        Window const root = DefaultRootWindow(d);
        Window at = root;
        for (;;) {
            int x = 0, y = 0;
            Window child = 0;
            if (!XTranslateCoordinates(d, root, at, p.x(), p.y(), &x, &y, &child) || !child)
                return at;
            at = child;
        }
    }
    // A window's rectangle in screen coordinates.
    QRect screenRect(WId id)
    {
        Window const w = Window(id);
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
            return {};
        int gx = 0, gy = 0;
        Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &gx, &gy, &child);
        return QRect(gx, gy, a.width, a.height);
    }
    long cardinal(Window w, Atom property, Atom type)
    {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long value = -1;
        if (XGetWindowProperty(d, w, property, 0, 1, False, type, &actual, &format, &items, &after, &data) == Success
            && data && items == 1 && format == 32)
            value = *reinterpret_cast<long*>(data);
        if (data)
            XFree(data);
        return value;
    }
    // A text property (UTF-8 or Latin-1) of a window, empty when unset.
    QString text(Window w, char const* name)
    {
        Atom const property = XInternAtom(d, name, False);
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        QString value;
        if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &actual, &format, &items, &after,
                               &data) == Success
            && data && format == 8)
            value = QString::fromUtf8(reinterpret_cast<char const*>(data), int(items));
        if (data)
            XFree(data);
        return value;
    }
    // The window of a list property of the root window (_NET_ACTIVE_WINDOW,
    // _NET_CLIENT_LIST_STACKING), in the property's order.
    std::vector<Window> rootWindows(char const* name)
    {
        Atom const property = XInternAtom(d, name, False);
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Window> out;
        if (XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 4096, False, XA_WINDOW, &actual, &format, &items,
                               &after, &data) == Success
            && data && format == 32) {
            auto const* ids = reinterpret_cast<unsigned long const*>(data);
            out.assign(ids, ids + items);
        }
        if (data)
            XFree(data);
        return out;
    }
    Window activeWindow()
    {
        std::vector<Window> const w = rootWindows("_NET_ACTIVE_WINDOW");
        return w.empty() ? 0 : w.front();
    }
    bool viewable(WId id)
    {
        XWindowAttributes a;
        return XGetWindowAttributes(d, Window(id), &a) && a.map_state == IsViewable;
    }
    // Asks the window manager to close a window, as its close button does.
    void closeByWindowManager(WId id)
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(id);
        e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = 2; // a pager or other direct user action
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(d);
    }
    // The viewable top-level client of process `pid` whose title is `title`.
    Window clientOf(qint64 pid, QString const& title)
    {
        Atom const pidAtom = XInternAtom(d, "_NET_WM_PID", False);
        for (Window w : rootWindows("_NET_CLIENT_LIST")) {
            if (cardinal(w, pidAtom, XA_CARDINAL) == pid && text(w, "_NET_WM_NAME") == title && viewable(w))
                return w;
        }
        return 0;
    }
};

inline bool trayHost()
{
    return waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
}

// Where this process's tray icon is on the screen once the tray host has
// embedded it; an empty rectangle when it never shows.
inline QRect trayIconRect(X& x)
{
    QWidget* iconWindow = nullptr;
    if (!waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                iconWindow = QByteArray(w->metaObject()->className()) == "QSystemTrayIconSys" ? w : iconWindow;
            return iconWindow && iconWindow->isVisible();
        }))
        return {};
    // Where a click reaches it: the tray host places an icon when it embeds
    // it and may lay its icons out again after that, so the icon's own
    // window has to be the one at the middle of its rectangle.
    QRect rect;
    bool const placed = waitFor([&] {
        rect = x.screenRect(iconWindow->winId());
        return rect.width() > 0 && rect.x() > 0 && x.windowAt(rect.center()) == Window(iconWindow->winId());
    });
    return placed ? rect : QRect();
}

// The controller's tray menu.
inline QMenu* trayMenu()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("KorvelTrayMenu"))
            return qobject_cast<QMenu*>(w);
    }
    return nullptr;
}

// The window system's balloon of the tray icon: its texts while one shows.
using korvel::test::balloonTexts;

} // namespace x11test
