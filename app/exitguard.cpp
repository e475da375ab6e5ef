#include "app/exitguard.h"

#include "app/processend.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace korvel::startup {

namespace {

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
};

Guard& guard()
{
    static Guard* g = new Guard; // never destroyed: exit-time handlers use it to the end
    return *g;
}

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
    g.changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return g.phase == Phase::Finished; });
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

// The exit-time handler: every thread that calls exit() while the guard is
// installed ends up here, and never returns to the exit-time teardown.
void onExit()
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
    bool here = false;
    {
        std::unique_lock lock(g.mutex);
        g.changed.wait_for(lock, std::chrono::milliseconds(grace), [&] { return g.phase != Phase::Running; });
        here = g.phase == Phase::Running;
    }
    if (here) {
        // No answer: the GUI thread is held up (it may be waiting for this
        // very thread, as it waits for a render thread's frame), so the work
        // is done here.
        qWarning("app: the GUI thread does not answer after a library's thread ended the program "
                 "(the display connection was lost?): finishing the capture here");
        runFinish(grace * 10);
    } else {
        // Under way on the GUI thread, or done: that thread ends the process
        // when the work is done; one that stays away for long is given up.
        std::unique_lock lock(g.mutex);
        g.changed.wait_for(lock, std::chrono::milliseconds(grace) * 10, [&] { return g.phase == Phase::Finished; });
    }
    // The GUI thread may be in the ordinary teardown after the work: it ends
    // the process itself when it gets through, or this thread does.
    std::this_thread::sleep_for(std::chrono::milliseconds(grace));
    endOnce(libraryExitCode());
}

// Each thread that calls exit() takes the next handler off the list and runs
// it, so one registration would leave a second caller to the exit-time
// teardown: every thread that may meet a lost display (a render thread per
// window, GStreamer's GL thread, the GUI thread) finds one of these.
constexpr int kExitCallers = 64;

} // namespace

void installExitGuard(QObject* context, ExitGuardOptions options)
{
    Guard& g = guard();
    {
        std::lock_guard lock(g.mutex);
        g.finish = std::move(options.finish);
        g.terminationRequested = std::move(options.terminationRequested);
        g.graceMs = options.graceMs;
        g.guiThread = std::this_thread::get_id();
    }
#ifdef Q_OS_UNIX
    // exit() runs the handlers newest first, so the global destructors of
    // what was made since the last install (the root document's fonts, the
    // QML engine's tables) would run before older handlers, while the GUI
    // thread still uses them: every install puts a fresh set in front.
    for (int i = 0; i < kExitCallers; ++i)
        std::atexit(onExit);
    if (g.wakeFds[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g.wakeFds) != 0)
            return;
        ::fcntl(g.wakeFds[0], F_SETFL, O_NONBLOCK);
    }
    delete g.notifier.data();
    auto* notifier = new QSocketNotifier(g.wakeFds[1], QSocketNotifier::Read, context);
    g.notifier = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier] {
        notifier->setEnabled(false);
        qWarning("app: a library's thread ended the program (the display connection was lost?): finishing the capture");
        endFromLoop();
    });
#else
    (void)context;
#endif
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

} // namespace korvel::startup
