// The program's end when a library calls exit(), or a termination signal
// comes or the display goes while the GUI thread is held up: the finishing
// work runs once, on the GUI thread whenever that thread answers, never the
// exit-time teardown (also none registered after the guard), and the process
// ends with one code, also when the work itself is held up.
#include "app/exitguard.h"

#include "child_process.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <QCoreApplication>
#include <QTimer>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What calls exit(), and what the GUI thread does meanwhile.
enum class Caller {
    LibraryThread,      // while the GUI thread serves its loop
    GuiThread,          // from inside the loop
    LibraryThreadHeld,  // while the GUI thread waits (for that very thread, say)
    AfterOrdinaryFinish, // the loop has ended and the work is done; the teardown is held up
    TwoLibraryThreads,  // two at once, while the GUI thread serves its loop
    SignalGuiHeld,      // no exit(): a termination signal while the GUI thread is held for good
    DisplayClosedGuiHeld, // no exit(): the display's connection closed while the GUI thread is held
};

struct Case {
    char const* name;
    Caller caller;
    bool termination;
    char const* finishedOn; // what the finishing work wrote
    int code;
    bool workHeldOffGui = false; // the work never returns when it runs off the GUI thread
};

constexpr Case kCases[] = {
    {"a library thread, the loop running", Caller::LibraryThread, false, "gui", 1},
    {"a library thread after a termination signal", Caller::LibraryThread, true, "gui", 0},
    {"the GUI thread", Caller::GuiThread, false, "gui", 1},
    {"the GUI thread after a termination signal", Caller::GuiThread, true, "gui", 0},
    {"a library thread, the GUI thread held", Caller::LibraryThreadHeld, true, "library", 0},
    {"a library thread during the teardown", Caller::AfterOrdinaryFinish, true, "gui", 0},
    {"two library threads at once", Caller::TwoLibraryThreads, false, "gui", 1},
    {"a library thread, the GUI thread and then the work held", Caller::LibraryThreadHeld, true, "library", 0, true},
    {"a termination signal, the GUI thread held", Caller::SignalGuiHeld, true, "library", 0},
    {"a termination signal, the GUI thread and then the work held", Caller::SignalGuiHeld, true, "library", 0, true},
    {"the display closed, the GUI thread held", Caller::DisplayClosedGuiHeld, false, "library", 1},
};

// exit() as a library calls it: found by the dynamic linker.
[[noreturn]] void libraryExit(int code)
{
    auto const fn = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "exit"));
    fn(code);
    std::abort();
}

// Straight to the pipe, unbuffered: the process ends without flushing.
void say(char const* text)
{
    ssize_t const n = ::write(STDOUT_FILENO, text, std::strlen(text));
    (void)n;
}

[[noreturn]] void holdForever()
{
    std::mutex m;
    std::condition_variable never;
    std::unique_lock lock(m);
    for (;;)
        never.wait(lock);
}

[[noreturn]] void runChild(Case const& c)
{
    // A child that hangs is ended (and the case fails on how it ended).
    alarm(30);
    // Registered before the guard: the exit-time teardown, which must never run.
    std::atexit([] { say("|teardown"); });
    int argc = 1;
    char name[] = "exitguard";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::thread::id const gui = std::this_thread::get_id();
    korvel::startup::ExitGuardOptions options;
    options.finish = [gui, held = c.workHeldOffGui] {
        bool const onGui = std::this_thread::get_id() == gui;
        say(onGui ? "gui" : "library");
        if (held && !onGui)
            holdForever(); // waits for the GUI thread, say
    };
    options.terminationRequested = [t = c.termination] { return t; };
    options.graceMs = 200;
    // What the guard watches: the signal's notice and the display's socket.
    static int signalFds[2];
    static int displayFds[2];
    if (pipe(signalFds) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, displayFds) != 0)
        std::_Exit(126);
    options.terminationFd = signalFds[0];
    options.displayFd = displayFds[0];
    korvel::startup::installExitGuard(&app, std::move(options));
    // Registered after the guard, as a library loaded later or a static made
    // later registers its exit-time destructors: these run first in an
    // ordinary exit(), and must not run either.
    std::atexit([] { say("|late"); });

    switch (c.caller) {
    case Caller::LibraryThread:
        QTimer::singleShot(0, &app, [] { std::thread([] { libraryExit(1); }).detach(); });
        break;
    case Caller::GuiThread:
        QTimer::singleShot(0, &app, [] { libraryExit(1); });
        break;
    case Caller::LibraryThreadHeld:
        QTimer::singleShot(0, &app, [] {
            std::thread([] { libraryExit(1); }).detach();
            holdForever();
        });
        break;
    case Caller::SignalGuiHeld:
        QTimer::singleShot(0, &app, [] {
            char const byte = 1;
            ssize_t const n = write(signalFds[1], &byte, 1);
            (void)n;
            holdForever();
        });
        break;
    case Caller::DisplayClosedGuiHeld:
        QTimer::singleShot(0, &app, [] {
            close(displayFds[1]);
            holdForever();
        });
        break;
    case Caller::AfterOrdinaryFinish:
        QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
        break;
    case Caller::TwoLibraryThreads:
        QTimer::singleShot(0, &app, [] {
            std::thread([] { libraryExit(1); }).detach();
            std::thread([] { libraryExit(1); }).detach();
        });
        break;
    }
    app.exec();
    korvel::startup::finishBeforeExit();
    std::thread([] { libraryExit(1); }).detach();
    holdForever();
}

} // namespace

TEST(ExitGuard, FinishesOnceAndEndsWithOneCodeWithoutTheExitTimeTeardown)
{
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.name);
        int status = -1;
        std::string const out = korveltest::runInChild([&c] { runChild(c); }, &status);
        EXPECT_EQ(out, c.finishedOn);
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status << " (ended by signal "
                                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
        EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
}
#endif
