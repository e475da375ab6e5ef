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
#include <QDeadlineTimer>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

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
        // A frame swapped before this call and delivered late counts for
        // its own wait only.
        auto const swapped = std::make_shared<bool>(false);
        auto const connection = connect(
            window, &QQuickWindow::frameSwapped, this, [swapped] { *swapped = true; }, Qt::QueuedConnection);
        QDeadlineTimer const deadline(ms);
        while (!*swapped && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // As TestCase's own: objects a document destroyed go meanwhile.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!*swapped)
                QThread::msleep(2);
        }
        disconnect(connection);
        return *swapped;
    }
};

} // namespace korveltest
