#include "app/exitguard.h"

#include "app/processend.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#if defined(__linux__)
#include <QGuiApplication>

#include <dlfcn.h>

#include <X11/Xlib.h> // last: its macros clash with Qt's names
#endif

namespace korvel::startup {

namespace {

using std::chrono::milliseconds;

enum class Phase { Running, Finishing, Finished };

struct Guard {
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Running;
    std::thread::id finisher;
    std::function<void()> finish;
    std::function<bool()> terminationRequested;
    int graceMs = 3000;
    std::thread::id guiThread;
    int wakeFds[2] = {-1, -1};
    QPointer<QObject> notifier;
    bool watching = false;
};

Guard& guard()
{
    static Guard* g = new Guard; // never destroyed: the end uses it to the last moment
    return *g;
}

std::atomic<bool> g_installed {false};
#ifdef Q_OS_UNIX
// The process the guard was installed in: a child forked from it that calls
// exit() gets the ordinary exit(), never this process's work.
std::atomic<pid_t> g_guardedProcess {0};
#endif

int graceMs()
{
    std::lock_guard lock(guard().mutex);
    return guard().graceMs;
}

// Runs the finishing work unless it ran or runs already; returns once it is
// done, or after `waitMs` when another thread does it (and has not come back).
void runFinish(int waitMs)
{
    Guard& g = guard();
    std::unique_lock lock(g.mutex);
    if (g.phase == Phase::Running) {
        g.phase = Phase::Finishing;
        g.finisher = std::this_thread::get_id();
        std::function<void()> const finish = g.finish;
        lock.unlock();
        if (finish)
            finish();
        lock.lock();
        g.phase = Phase::Finished;
        g.changed.notify_all();
        return;
    }
    if (g.phase == Phase::Finishing && g.finisher == std::this_thread::get_id())
        return; // an exit() from inside the work itself: it cannot go on
    g.changed.wait_for(lock, milliseconds(waitMs), [&] { return g.phase == Phase::Finished; });
}

[[noreturn]] void park()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// The process ends once: a second caller waits for the first one's end.
[[noreturn]] void endOnce(int code)
{
    static std::atomic<bool> ended {false};
    if (ended.exchange(true))
        park();
    endProcessEarly(code);
}

// On the GUI thread, woken by a library thread that called exit() (the event
// loop still runs): the work, then the end.
void endFromLoop()
{
    runFinish(graceMs());
    endOnce(libraryExitCode());
}

// From a thread other than the GUI thread, after `why`: the GUI thread gets
// `waitMs` to take up the work. When it does not, the work runs on a thread
// of its own (it may be held up by what the GUI thread holds, and must not
// keep the process from ending). Once it is done, or has had ten grace
// periods, this thread ends the process; when the GUI thread took up the
// work, its own end (the teardown) gets `teardownMs` first.
[[noreturn]] void endOffGuiThread(char const* why, int waitMs, int teardownMs)
{
    Guard& g = guard();
    int const grace = graceMs();
    bool here = false;
    {
        std::unique_lock lock(g.mutex);
        g.changed.wait_for(lock, milliseconds(waitMs), [&] { return g.phase != Phase::Running; });
        here = g.phase == Phase::Running;
    }
    if (here) {
        qWarning("app: the GUI thread does not answer after %s: finishing the capture here", why);
        try {
            std::thread([] { runFinish(0); }).detach();
        } catch (std::system_error const&) {
            runFinish(0);
        }
    }
    {
        std::unique_lock lock(g.mutex);
        if (!g.changed.wait_for(lock, milliseconds(grace) * 10, [&] { return g.phase == Phase::Finished; }))
            qWarning("app: the capture was not finished in time after %s; ending anyway", why);
    }
    // A GUI thread that never took up the work does not get to its own end.
    if (!here)
        std::this_thread::sleep_for(milliseconds(teardownMs));
    endOnce(libraryExitCode());
}

// Every thread that calls exit() while the guard is installed comes here,
// and never returns.
[[noreturn]] void onExit()
{
    Guard& g = guard();
    if (std::this_thread::get_id() == g.guiThread) {
        qWarning("app: leaving without the event loop (the display connection was lost?): finishing the capture");
        runFinish(graceMs());
        endOnce(libraryExitCode());
    }
    // A library's thread. The GUI thread does the work when its loop runs.
#ifdef Q_OS_UNIX
    if (g.wakeFds[0] >= 0) {
        char const byte = 1;
        ssize_t const n = ::write(g.wakeFds[0], &byte, 1);
        (void)n;
    }
#endif
    int const grace = graceMs();
    endOffGuiThread("a library's thread ended the program (the display connection was lost?)", grace, grace);
}

#ifdef Q_OS_UNIX
// The watch: waits for a termination signal or the display's hang-up, then
// sees that the process ends even when the GUI thread never gets to it.
[[noreturn]] void watch(int terminationFd, int displayFd)
{
    for (;;) {
        pollfd fds[2] = {{terminationFd, POLLIN, 0}, {displayFd, POLLRDHUP, 0}};
        int const n = ::poll(fds, 2, -1);
        if (n < 0)
            continue; // interrupted
        int const grace = graceMs();
        if (fds[0].revents & (POLLIN | POLLHUP))
            endOffGuiThread("a termination signal", grace * 5, grace * 10);
        if (fds[1].revents & (POLLRDHUP | POLLHUP | POLLERR))
            endOffGuiThread("the display connection was closed", grace * 2, grace);
        // A descriptor that is not open any more: not watched.
        for (pollfd const& f : fds) {
            if (f.revents & POLLNVAL) {
                if (f.fd == terminationFd)
                    terminationFd = -1;
                else
                    displayFd = -1;
            }
        }
        if (terminationFd < 0 && displayFd < 0)
            park();
    }
}

int copyOf(int fd)
{
    return fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}
#endif

} // namespace

void installExitGuard(QObject* context, ExitGuardOptions options)
{
    Guard& g = guard();
    bool startWatch = false;
    {
        std::lock_guard lock(g.mutex);
        g.finish = std::move(options.finish);
        g.terminationRequested = std::move(options.terminationRequested);
        g.graceMs = options.graceMs;
        g.guiThread = std::this_thread::get_id();
        startWatch = !g.watching && (options.terminationFd >= 0 || options.displayFd >= 0);
        g.watching = g.watching || startWatch;
    }
#ifdef Q_OS_UNIX
    if (g.wakeFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g.wakeFds) == 0)
        ::fcntl(g.wakeFds[0], F_SETFL, O_NONBLOCK);
    if (g.wakeFds[1] >= 0) {
        delete g.notifier.data();
        auto* notifier = new QSocketNotifier(g.wakeFds[1], QSocketNotifier::Read, context);
        g.notifier = notifier;
        QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier] {
            notifier->setEnabled(false);
            qWarning("app: a library's thread ended the program (the display connection was lost?): finishing the "
                     "capture");
            endFromLoop();
        });
    }
    if (startWatch) {
        try {
            std::thread(watch, copyOf(options.terminationFd), copyOf(options.displayFd)).detach();
        } catch (std::system_error const&) {
            qWarning("app: no watch over the end (no thread for it)");
        }
    }
#else
    (void)context;
    (void)startWatch;
#endif
#ifdef Q_OS_UNIX
    g_guardedProcess.store(::getpid());
#endif
    g_installed.store(true);
}

void finishBeforeExit()
{
    runFinish(0);
    Guard& g = guard();
    std::unique_lock lock(g.mutex);
    g.changed.wait(lock, [&] { return g.phase == Phase::Finished; });
}

int libraryExitCode()
{
    std::function<bool()> termination;
    {
        std::lock_guard lock(guard().mutex);
        termination = guard().terminationRequested;
    }
    return termination && termination() ? 0 : 1;
}

int displayConnectionFd()
{
#if defined(__linux__)
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->display())
        return XConnectionNumber(x11->display());
#endif
    return -1;
}

} // namespace korvel::startup

#if defined(__linux__)
// The program's exit(), found before the C library's by every caller
// (the program is first in the dynamic linker's search order, and the symbol
// is exported: app/CMakeLists.txt). Before the guard is installed (the
// command line's help and version, tests that never install it) it is the
// C library's own, and so it is in a child forked from the program.
extern "C" void exit(int status) noexcept
{
    if (korvel::startup::g_installed.load() && korvel::startup::g_guardedProcess.load() == ::getpid())
        korvel::startup::onExit();
    using Exit = void (*)(int);
    static Exit const next = reinterpret_cast<Exit>(::dlsym(RTLD_NEXT, "exit"));
    if (next)
        next(status);
    std::_Exit(status);
}
#endif
