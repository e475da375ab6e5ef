// "frameWait" of the Quick Test runners: waitForRendering(item[, ms]) runs
// the event loop until the item's window has swapped a frame (true) or `ms`
// (5000 unless given) passed (false), as TestCase's own does.
//
// TestCase's own is not safe on the threaded render loop: it counts the
// window's frameSwapped, which the render thread emits, with a QSignalSpy on
// the waiting thread's stack, called on the render thread. A window that
// keeps drawing (a spinner, a camera, a game picture) swaps its next frame
// while the spy is being destroyed, and the spy then writes its record into
// freed memory (heap corruption, an abort at some later allocation). Here the
// frame reaches this thread as a queued call to this object, which lives as
// long as the engine.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace korveltest {

class FrameWait : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE bool waitForRendering(QQuickItem* item, int ms = 5000)
    {
        QQuickWindow* const window = item ? item->window() : nullptr;
        if (!window)
            return false;
        // As TestCase's own: objects the document destroyed go first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The frame's call reaches this object on this thread, during the
        // wait or, swapped before the call and delivered late, after it: it
        // then counts for nothing and finds no loop to end.
        struct Wait {
            bool swapped = false;
            QEventLoop* loop = nullptr;
        };
        auto const wait = std::make_shared<Wait>();
        auto const connection = connect(
            window, &QQuickWindow::frameSwapped, this,
            [wait] {
                if (wait->loop) {
                    wait->swapped = true;
                    wait->loop->quit();
                }
            },
            Qt::QueuedConnection);
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(ms);
        wait->loop = &loop;
        loop.exec();
        wait->loop = nullptr;
        disconnect(connection);
        return wait->swapped;
    }
};

} // namespace korveltest
