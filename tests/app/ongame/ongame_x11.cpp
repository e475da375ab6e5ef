#include "ongame_x11.h"

#include "property_marks.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <cstring>

namespace ongame {

namespace {

// One connection for the process's requests (opened on first use).
Display* dpy()
{
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Runs `fn` with X errors ignored (windows may be gone), then syncs.
template <typename Fn>
auto quiet(Fn fn)
{
    Display* d = dpy();
    XSync(d, False);
    auto* previous = XSetErrorHandler(ignoreErrors);
    auto result = fn(d);
    XSync(d, False);
    XSetErrorHandler(previous);
    return result;
}

void sendWmMessage(Display* d, Window window, Atom type, long l0, long l1, long l2)
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

} // namespace

unsigned long rootWindow() { return DefaultRootWindow(dpy()); }

QRect windowArea(unsigned long window)
{
    return quiet([window](Display* d) {
        XWindowAttributes a {};
        if (!XGetWindowAttributes(d, Window(window), &a))
            return QRect();
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, Window(window), DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return QRect(x, y, a.width, a.height);
    });
}

unsigned long parentOf(unsigned long window)
{
    return quiet([window](Display* d) -> unsigned long {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, Window(window), &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        return parent;
    });
}

unsigned long topLevelOf(unsigned long window)
{
    unsigned long const root = rootWindow();
    unsigned long w = window;
    for (int i = 0; i < 16 && w; ++i) {
        unsigned long const p = parentOf(w);
        if (p == root)
            return w;
        w = p;
    }
    return 0;
}

std::vector<unsigned long> stackingOrder()
{
    return quiet([](Display* d) {
        std::vector<unsigned long> out;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) && children) {
            out.assign(children, children + count);
            XFree(children);
        }
        return out;
    });
}

bool viewable(unsigned long window)
{
    return quiet([window](Display* d) {
        XWindowAttributes a {};
        return XGetWindowAttributes(d, Window(window), &a) && a.map_state == IsViewable;
    });
}

bool overrideRedirect(unsigned long window)
{
    return quiet([window](Display* d) {
        XWindowAttributes a {};
        return XGetWindowAttributes(d, Window(window), &a) && a.override_redirect;
    });
}

std::vector<QRect> inputShape(unsigned long window)
{
    return quiet([window](Display* d) {
        std::vector<QRect> out;
        int count = 0, ordering = 0;
        if (XRectangle* rects = XShapeGetRectangles(d, Window(window), ShapeInput, &count, &ordering)) {
            for (int i = 0; i < count; ++i)
                out.emplace_back(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
            XFree(rects);
        }
        return out;
    });
}

unsigned long windowUnderPointer()
{
    return quiet([](Display* d) -> unsigned long {
        Window at = DefaultRootWindow(d), found = 0;
        while (at) {
            Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            if (!XQueryPointer(d, at, &root, &child, &rx, &ry, &wx, &wy, &mask))
                break;
            found = at;
            at = child;
        }
        return found;
    });
}

void click(QPoint at)
{
    quiet([at](Display* d) {
        XTestFakeMotionEvent(d, DefaultScreen(d), at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        return 0;
    });
}

bool delivered(unsigned long window, int ms)
{
    Atom const mark = XInternAtom(dpy(), korvel::test::kDeliveredMark, False);
    korvel::test::PropertyMarks& marks = korvel::test::deliveredMarks(mark);
    long const before = marks.seen;
    quiet([window, mark, before](Display* d) {
        XChangeProperty(d, Window(window), mark, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(&before), 1);
        return 0;
    });
    return marks.waitPast(int(before), ms);
}

void movePointer(QPoint at)
{
    quiet([at](Display* d) {
        XTestFakeMotionEvent(d, DefaultScreen(d), at.x(), at.y(), CurrentTime);
        return 0;
    });
}

void iconify(unsigned long window)
{
    quiet([window](Display* d) { return XIconifyWindow(d, Window(window), DefaultScreen(d)); });
}

void restore(unsigned long window)
{
    quiet([window](Display* d) { return XMapRaised(d, Window(window)); });
}

void activate(unsigned long window)
{
    quiet([window](Display* d) {
        sendWmMessage(d, Window(window), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 2, CurrentTime, 0);
        return 0;
    });
}

void focus(unsigned long window)
{
    quiet([window](Display* d) { return XSetInputFocus(d, Window(window), RevertToPointerRoot, CurrentTime); });
}

MapWatch::MapWatch()
{
    Display* d = XOpenDisplay(nullptr);
    display_ = d;
    if (!d)
        return;
    Window const root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    // Where the windows that exist already are now.
    Window r = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, root, &r, &parent, &children, &count)) {
        auto* previous = XSetErrorHandler(ignoreErrors);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a {};
            if (XGetWindowAttributes(d, children[i], &a))
                entry(children[i]).area = QRect(a.x, a.y, a.width, a.height);
        }
        XSync(d, False);
        XSetErrorHandler(previous);
        if (children)
            XFree(children);
    }
}

MapWatch::~MapWatch()
{
    if (auto* d = static_cast<Display*>(display_))
        XCloseDisplay(d);
}

MapWatch::Seen& MapWatch::entry(unsigned long window)
{
    for (Seen& s : seen_)
        if (s.window == window)
            return s;
    seen_.push_back(Seen {window, QRect(), {}});
    return seen_.back();
}

void MapWatch::drain()
{
    auto* d = static_cast<Display*>(display_);
    if (!d)
        return;
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent e {};
        XNextEvent(d, &e);
        switch (e.type) {
        case CreateNotify:
            entry(e.xcreatewindow.window).area =
                QRect(e.xcreatewindow.x, e.xcreatewindow.y, e.xcreatewindow.width, e.xcreatewindow.height);
            break;
        case ConfigureNotify:
            entry(e.xconfigure.window).area = QRect(e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height);
            break;
        case MapNotify: {
            Seen& s = entry(e.xmap.window);
            s.maps.push_back(s.area);
            break;
        }
        default: break;
        }
    }
}

std::vector<QRect> MapWatch::mapsOf(unsigned long window)
{
    drain();
    return entry(window).maps;
}

OtherWindow::OtherWindow(QRect area)
{
    Display* d = XOpenDisplay(nullptr);
    display_ = d;
    if (!d)
        return;
    XSetWindowAttributes a {};
    a.background_pixel = 0x303030;
    Window const w = XCreateWindow(d, DefaultRootWindow(d), area.x(), area.y(), unsigned(area.width()),
                                   unsigned(area.height()), 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel,
                                   &a);
    XStoreName(d, w, "Another program");
    XSizeHints hints {};
    hints.flags = USPosition | USSize;
    hints.x = area.x();
    hints.y = area.y();
    hints.width = area.width();
    hints.height = area.height();
    XSetWMNormalHints(d, w, &hints);
    XMapRaised(d, w);
    XSync(d, False);
    window_ = w;
}

OtherWindow::~OtherWindow()
{
    if (auto* d = static_cast<Display*>(display_)) {
        if (window_)
            XDestroyWindow(d, Window(window_));
        XCloseDisplay(d);
    }
}

QImage grabScreen(QRect area)
{
    return quiet([area](Display* d) {
        XImage* image = XGetImage(d, DefaultRootWindow(d), area.x(), area.y(), unsigned(area.width()),
                                  unsigned(area.height()), AllPlanes, ZPixmap);
        if (!image)
            return QImage();
        QImage out(area.width(), area.height(), QImage::Format_RGB32);
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                out.setPixel(x, y, QRgb(XGetPixel(image, x, y) & 0xffffff) | 0xff000000u);
        XDestroyImage(image);
        return out;
    });
}

} // namespace ongame
