// Waits of the tests that keep the event loop running.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace korvel::test {

// Runs the event loop until `done` holds or `ms` passed; the last word is
// `done`'s own, asked once more at the end.
inline bool waitFor(std::function<bool()> const& done, int ms)
{
    QDeadlineTimer const deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// For a state no signal announces (another process's window or port, counts
// in /proc): looks again every few milliseconds, without an event loop,
// until it holds or `ms` pass. The answer that ended the wait is returned.
inline bool pollUntil(std::function<bool()> const& done, int ms)
{
    QDeadlineTimer const deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QThread::msleep(5);
    }
    return true;
}

// Runs the event loop for `ms` (for what must not happen), and once at
// least: spin(0) hands on what is queued already.
inline void spin(int ms)
{
    QDeadlineTimer const deadline(ms);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (deadline.hasExpired())
            return;
        QThread::msleep(2);
    }
}

} // namespace korvel::test
