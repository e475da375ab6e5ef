// What the benchmarks on a QML window share: an item found by its object
// name, and the event loop turned until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QString>

#include <functional>

namespace bench {

// The first item under `at` (depth first) named `name`, null when none is.
inline QQuickItem* findNamed(QQuickItem* at, QString const& name)
{
    for (QQuickItem* c : at->childItems()) {
        if (c->objectName() == name)
            return c;
        if (QQuickItem* found = findNamed(c, name))
            return found;
    }
    return nullptr;
}

// Turns the event loop until `done` or `ms` have passed; false on the time.
inline bool waitEvents(std::function<bool()> const& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace bench
