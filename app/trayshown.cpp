#include "app/trayshown.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace korvel::startup {

namespace {

// Watches the icon's windows for their first exposure and calls once.
class ShownWatch : public QObject {
public:
    ShownWatch(QList<QWindow*> const& windows, QObject* context, std::function<void()> then)
        : QObject(context)
        , m_then(std::move(then))
    {
        for (QWindow* w : windows) {
            m_windows.append(w);
            w->installEventFilter(this);
        }
    }

    void fire()
    {
        if (m_done)
            return;
        m_done = true;
        for (QPointer<QWindow> const& w : m_windows) {
            if (w)
                w->removeEventFilter(this);
        }
        // Not from inside the window's event: the caller may build windows.
        QTimer::singleShot(0, parent(), m_then);
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            auto* w = qobject_cast<QWindow*>(watched);
            if (w && w->isExposed())
                fire();
        }
        return false;
    }

private:
    std::function<void()> m_then;
    QList<QPointer<QWindow>> m_windows;
    bool m_done = false;
};

} // namespace

void whenShown(QList<QWindow*> const& iconWindows, QObject* context, std::function<void()> then, int limitMs)
{
    bool exposed = iconWindows.isEmpty();
    for (QWindow* w : iconWindows)
        exposed = exposed || w->isExposed();
    if (exposed) {
        QTimer::singleShot(0, context, std::move(then));
        return;
    }
    auto* watch = new ShownWatch(iconWindows, context, std::move(then));
    QTimer::singleShot(limitMs, watch, [watch] { watch->fire(); });
}

QList<QWindow*> windowsSince(QList<QWindow*> const& before)
{
    QList<QWindow*> added;
    for (QWindow* w : QGuiApplication::allWindows()) {
        if (!before.contains(w))
            added.append(w);
    }
    return added;
}

} // namespace korvel::startup
