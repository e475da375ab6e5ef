// A watch on the main thread of a Link test program: when its event loop has
// not turned for a while (the Link host's loop standing still in a test that
// waits for an event), every thread's stack is written to the test's output
// and the test ends at once with an abort, instead of a silent wait for the
// test runner's time-out.
//
// The loop's turns are counted by a timer on the main thread; a thread of
// the watch's own looks at the count once a second. The stacks come from gdb
// in batch mode, attached to this process; then the process's children, each
// with what it runs, where it waits and the pipes and sockets it holds (a
// thread that waits for a pipe waits for whoever holds its other end), and
// the stacks of a child that was forked and never ran a program of its own.
//
// The limit is above the longest time a passing test holds its main thread
// outside the event loop on purpose (a blocking wait for a child process, the
// voice output's test that holds the GUI thread while the sound plays on).
#pragma once

#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace korvel::linktest {

class LoopWatchdog {
public:
    // On the main thread, with the application object made.
    explicit LoopWatchdog(std::chrono::seconds limit = std::chrono::seconds(30));
    ~LoopWatchdog();

    LoopWatchdog(LoopWatchdog const&) = delete;
    LoopWatchdog& operator=(LoopWatchdog const&) = delete;

private:
    void watch();
    [[noreturn]] void fire(std::chrono::seconds stood);

    std::chrono::seconds const m_limit;
    QTimer m_beat;
    std::atomic<std::uint64_t> m_turns {0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace korvel::linktest
