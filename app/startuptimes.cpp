#include "app/startuptimes.h"

#include <QElapsedTimer>

Q_LOGGING_CATEGORY(lcStartup, "korvel.startup", QtInfoMsg)

namespace {

// Started by the static initialisation of this file, before main runs.
QElapsedTimer const& loadClock()
{
    static QElapsedTimer const clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}
[[maybe_unused]] QElapsedTimer const& g_startClock = loadClock();

qint64 g_lastStep = 0;
qint64 g_lastPart = 0;

} // namespace

namespace korvel::startup {

qint64 sinceLoad() { return loadClock().elapsed(); }

void step(char const* what)
{
    qint64 const now = sinceLoad();
    qCDebug(lcStartup, "startup: %s at %lld ms (+%lld ms)", what, static_cast<long long>(now),
            static_cast<long long>(now - g_lastStep));
    g_lastStep = now;
    g_lastPart = now;
}

void part(char const* what)
{
    qint64 const now = sinceLoad();
    qCDebug(lcStartup, "startup: - %s at %lld ms (+%lld ms)", what, static_cast<long long>(now),
            static_cast<long long>(now - g_lastPart));
    g_lastPart = now;
}

} // namespace korvel::startup
