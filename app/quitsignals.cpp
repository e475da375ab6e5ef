#include "app/quitsignals.h"

#include <QCoreApplication>
#include <QObject>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalFds[2] = {-1, -1};
// Read end [0] for whoever watches for the signal besides the event loop.
int g_noticeFds[2] = {-1, -1};
std::atomic<bool> g_terminationRequested {false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int)
{
    g_terminationRequested.store(true);
    char const byte = 1;
    // Only async-signal-safe work here: wake the event loop.
    ssize_t const n = ::write(g_signalFds[0], &byte, 1);
    ssize_t const m = g_noticeFds[1] >= 0 ? ::write(g_noticeFds[1], &byte, 1) : 0;
    (void)n;
    (void)m;
}

} // namespace
#endif

namespace korvel::startup {

bool quitOnTerminationSignals(QObject* context)
{
#ifdef Q_OS_UNIX
    if (g_signalFds[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0)
        return false;
    ::fcntl(g_signalFds[0], F_SETFL, O_NONBLOCK);
    if (::pipe2(g_noticeFds, O_CLOEXEC) == 0)
        ::fcntl(g_noticeFds[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier] {
        char buffer[16];
        ssize_t const n = ::read(g_signalFds[1], buffer, sizeof buffer);
        (void)n;
        notifier->setEnabled(false);
        qInfo("app: termination signal, quitting");
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ok = ::sigaction(sig, &action, nullptr) == 0 && ok;
    return ok;
#else
    (void)context;
    return true;
#endif
}

int terminationNoticeFd()
{
#ifdef Q_OS_UNIX
    return g_noticeFds[0];
#else
    return -1;
#endif
}

bool terminationRequested()
{
#ifdef Q_OS_UNIX
    return g_terminationRequested.load();
#else
    return false;
#endif
}

} // namespace korvel::startup
