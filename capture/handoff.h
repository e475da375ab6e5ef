// Work handed from one thread to another through Qt: a queued call to a
// QObject's thread, a task for the global thread pool.
//
// Qt hands the work over under locks of its own (futexes inside QtCore) that
// the thread sanitizer cannot see, so in that build each hand-off is told to
// it as a release by the sender and an acquire by the receiver on an address
// of that one hand-off: what the sender wrote before handing over is visible
// to the work, and nothing else is ordered by it.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace korvel {

namespace handoff_detail {

#if defined(__SANITIZE_THREAD__)
// The work, released to the sanitizer at the address where it lands each time
// it is moved or copied (last inside Qt's call object or the pool's task) and
// acquired there by the receiver before it runs or drops the work. The
// receiver reaches that address without reading anything the sender wrote.
template <typename Work>
class Announced {
public:
    explicit Announced(Work&& work) : work_(std::move(work)) { __tsan_release(this); }
    explicit Announced(Work const& work) : work_(work) { __tsan_release(this); }
    Announced(Announced&& other) : work_(std::move(other.work_)) { __tsan_release(this); }
    Announced(Announced const& other) : work_(other.work_) { __tsan_release(this); }
    Announced& operator=(Announced const&) = delete;
    ~Announced() { __tsan_acquire(this); }

    // Released again once it has run: the sender of a blocking call frees
    // the work after the receiver ran it.
    void operator()()
    {
        __tsan_acquire(this);
        work_();
        __tsan_release(this);
    }

private:
    Work work_;
};

template <typename Work>
auto announced(Work&& work)
{
    return Announced<std::decay_t<Work>>(std::forward<Work>(work));
}
#else
template <typename Work>
auto announced(Work&& work)
{
    return std::decay_t<Work>(std::forward<Work>(work));
}
#endif

} // namespace handoff_detail

// Runs `call` on `context`'s thread through its event queue (dropped when
// `context` is destroyed first).
template <typename Call>
void postQueued(QObject* context, Call&& call)
{
    QMetaObject::invokeMethod(context, handoff_detail::announced(std::forward<Call>(call)), Qt::QueuedConnection);
}

// Runs `call` on `context`'s thread and waits until it has run (never from
// that thread itself). What the call wrote is visible once this returns.
template <typename Call>
void runBlocking(QObject* context, Call&& call)
{
#if defined(__SANITIZE_THREAD__)
    char done = 0;
    QMetaObject::invokeMethod(
        context, handoff_detail::announced([&call, &done] {
            call();
            __tsan_release(&done);
        }),
        Qt::BlockingQueuedConnection);
    __tsan_acquire(&done);
#else
    QMetaObject::invokeMethod(context, std::forward<Call>(call), Qt::BlockingQueuedConnection);
#endif
}

// Runs `task` on a thread of `pool`.
template <typename Task>
void startPooled(QThreadPool& pool, Task&& task)
{
    pool.start(handoff_detail::announced(std::forward<Task>(task)));
}

// Runs `task` on a thread of the global thread pool.
template <typename Task>
void startPooled(Task&& task)
{
    startPooled(*QThreadPool::globalInstance(), std::forward<Task>(task));
}

} // namespace korvel
