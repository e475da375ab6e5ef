#include "scene3dlock.h"

#include <QPointer>
#include <QQuickWindow>

#include <atomic>
#include <mutex>

namespace {

std::mutex g_frames;
std::atomic<int> g_holders{0};

// One per window that has held a lock: takes the lock around the window's
// synchronisations and frames while at least one lock is placed in it.
class WindowTurns : public QObject {
public:
    explicit WindowTurns(QQuickWindow* window)
        : QObject(window)
    {
        setObjectName(QStringLiteral("scene3dTurns"));
        // Direct: these are emitted on the window's render thread, and each
        // begin has its end within the same synchronisation or frame.
        connect(window, &QQuickWindow::beforeSynchronizing, this, [this] { begin(); }, Qt::DirectConnection);
        connect(window, &QQuickWindow::afterSynchronizing, this, [this] { end(); }, Qt::DirectConnection);
        connect(window, &QQuickWindow::beforeRendering, this, [this] { begin(); }, Qt::DirectConnection);
        connect(window, &QQuickWindow::afterRendering, this, [this] { end(); }, Qt::DirectConnection);
    }

    static WindowTurns* of(QQuickWindow* window)
    {
        auto* turns = window->findChild<WindowTurns*>(QStringLiteral("scene3dTurns"), Qt::FindDirectChildrenOnly);
        return turns ? turns : new WindowTurns(window);
    }

    void add() { m_locks.fetch_add(1); }
    void remove() { m_locks.fetch_sub(1); }

private:
    // Render thread only.
    void begin()
    {
        if (m_held || m_locks.load() <= 0)
            return;
        g_frames.lock();
        m_held = true;
        g_holders.fetch_add(1);
    }
    void end()
    {
        if (!m_held)
            return;
        m_held = false;
        g_holders.fetch_sub(1);
        g_frames.unlock();
        if (!m_drawn) {
            m_drawn = true;
            // Said once per window, on the GUI thread that owns its title.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    auto* window = static_cast<QQuickWindow*>(parent());
                    qInfo("3d view: first frame in \"%s\"", qUtf8Printable(window->title()));
                },
                Qt::QueuedConnection);
        }
    }

    std::atomic<int> m_locks{0};
    bool m_held = false;
    bool m_drawn = false;
};

} // namespace

Scene3DLock::Scene3DLock(QQuickItem* parent)
    : QQuickItem(parent)
{
}

Scene3DLock::~Scene3DLock()
{
    detach();
}

int Scene3DLock::holders()
{
    return g_holders.load();
}

void Scene3DLock::itemChange(ItemChange change, ItemChangeData const& value)
{
    if (change == ItemSceneChange) {
        detach();
        if (value.window)
            attach(value.window);
    }
    QQuickItem::itemChange(change, value);
}

void Scene3DLock::attach(QQuickWindow* window)
{
    m_window = window;
    WindowTurns::of(window)->add();
}

void Scene3DLock::detach()
{
    if (!m_window)
        return;
    if (auto* turns = m_window->findChild<WindowTurns*>(QStringLiteral("scene3dTurns"), Qt::FindDirectChildrenOnly))
        turns->remove();
    m_window = nullptr;
}
