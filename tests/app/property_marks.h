// Counts the changes of one window property that reach the program's own
// connection to the X server. A test that changes that property on one of
// the program's windows after injecting input learns from the count that the
// program has taken the input in: the server sends the program the events of
// one connection's requests in their order.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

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
    int seen = 0;

private:
    unsigned long atom_;
};

// The name of the property the tests change for it.
inline constexpr char kDeliveredMark[] = "_KORVEL_TEST_DELIVERED";

} // namespace korvel::test
