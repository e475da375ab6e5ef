// The program's end when a library calls exit(): the finishing work runs
// once, on the GUI thread whenever that thread answers, never the exit-time
// teardown, and the process ends with one code.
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
};

struct Case {
    char const* name;
    Caller caller;
    bool termination;
    char const* finishedOn; // what the finishing work wrote
    int code;
};

constexpr Case kCases[] = {
    {"a library thread, the loop running", Caller::LibraryThread, false, "gui", 1},
    {"a library thread after a termination signal", Caller::LibraryThread, true, "gui", 0},
    {"the GUI thread", Caller::GuiThread, false, "gui", 1},
    {"the GUI thread after a termination signal", Caller::GuiThread, true, "gui", 0},
    {"a library thread, the GUI thread held", Caller::LibraryThreadHeld, true, "library", 0},
    {"a library thread during the teardown", Caller::AfterOrdinaryFinish, true, "gui", 0},
    {"two library threads at once", Caller::TwoLibraryThreads, false, "gui", 1},
};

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
    // Registered before the guard: the exit-time teardown, which must never run.
    std::atexit([] { say("|teardown"); });
    int argc = 1;
    char name[] = "exitguard";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::thread::id const gui = std::this_thread::get_id();
    korvel::startup::ExitGuardOptions options;
    options.finish = [gui] { say(std::this_thread::get_id() == gui ? "gui" : "library"); };
    options.terminationRequested = [t = c.termination] { return t; };
    options.graceMs = 200;
    korvel::startup::installExitGuard(&app, std::move(options));

    switch (c.caller) {
    case Caller::LibraryThread:
        QTimer::singleShot(0, &app, [] { std::thread([] { std::exit(1); }).detach(); });
        break;
    case Caller::GuiThread:
        QTimer::singleShot(0, &app, [] { std::exit(1); });
        break;
    case Caller::LibraryThreadHeld:
        QTimer::singleShot(0, &app, [] {
            std::thread([] { std::exit(1); }).detach();
            holdForever();
        });
        break;
    case Caller::AfterOrdinaryFinish:
        QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
        break;
    case Caller::TwoLibraryThreads:
        QTimer::singleShot(0, &app, [] {
            std::thread([] { std::exit(1); }).detach();
            std::thread([] { std::exit(1); }).detach();
        });
        break;
    }
    app.exec();
    korvel::startup::finishBeforeExit();
    std::thread([] { std::exit(1); }).detach();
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
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
}
#endif
