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

#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace korvel {

namespace handoff_detail {

template <typename Work>
auto announced(Work&& work)
{
#if defined(__SANITIZE_THREAD__)
    auto held = std::make_shared<std::decay_t<Work>>(std::forward<Work>(work));
    __tsan_release(held.get());
    return [held] {
        __tsan_acquire(held.get());
        (*held)();
    };
#else
    return std::decay_t<Work>(std::forward<Work>(work));
#endif
}

} // namespace handoff_detail

// Runs `call` on `context`'s thread through its event queue (dropped when
// `context` is destroyed first).
template <typename Call>
void postQueued(QObject* context, Call&& call)
{
    QMetaObject::invokeMethod(context, handoff_detail::announced(std::forward<Call>(call)), Qt::QueuedConnection);
}

// Runs `task` on a thread of the global thread pool.
template <typename Task>
void startPooled(Task&& task)
{
    QThreadPool::globalInstance()->start(handoff_detail::announced(std::forward<Task>(task)));
}

} // namespace korvel
