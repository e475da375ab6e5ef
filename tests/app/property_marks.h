// Counts the changes of one window property that reach the program's own
// connection to the X server. A test that changes that property on one of
// the program's windows after injecting input learns from the count that the
// program has taken the input in: the server sends the program the events of
// one connection's requests in their order.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include "wait.h"

#include <xcb/xproto.h>

namespace korvel::test {

class PropertyMarks : public QAbstractNativeEventFilter {
public:
    explicit PropertyMarks(unsigned long atom) : atom_(atom)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PropertyMarks() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    bool nativeEventFilter(QByteArray const& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto const* event = static_cast<xcb_generic_event_t const*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<xcb_property_notify_event_t const*>(event)->atom == atom_)
            ++seen;
        return false;
    }
    // Waits until a change after the `before`-th has come, then lets the
    // event loop take one turn: the window system's events that the X
    // events before it became are handed to the windows there. False when
    // none came within `ms`.
    bool waitPast(int before, int ms)
    {
        if (!waitFor([&] { return seen > before; }, ms))
            return false;
        QCoreApplication::processEvents();
        return true;
    }
    int seen = 0;

private:
    unsigned long atom_;
};

// The name of the property the tests change for it.
inline constexpr char kDeliveredMark[] = "_KORVEL_TEST_DELIVERED";

// The one count of that property's changes in a test program, `atom` being
// its atom (made on first use, once the application exists).
inline PropertyMarks& deliveredMarks(unsigned long atom)
{
    static PropertyMarks marks(atom);
    return marks;
}

} // namespace korvel::test
