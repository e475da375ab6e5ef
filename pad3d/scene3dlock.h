// Scene3DLock (QML type of Korvel): placed in a 3D view, it makes that view's
// window prepare and draw its frames while no other such window does.
//
// Every window draws on its own render thread, and Qt Quick 3D (6.4) shares
// one shader library between all windows and builds the materials of a new
// scene on the drawing thread. Two windows showing a 3D view for the first
// time at the same moment would build their materials at once; with the lock
// in their views, the windows' synchronisations and frames that hold a 3D
// view take turns. Windows without a 3D view are never held up.
//
// The window's part (a small object living as long as the window) counts the
// locks placed in it; the lock is taken and let go on the render thread from
// the window's own signals, so a view that goes away in the middle of a frame
// never leaves the lock taken.
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

class Scene3DLock : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit Scene3DLock(QQuickItem* parent = nullptr);
    ~Scene3DLock() override;

    // How many windows are inside a locked synchronisation or frame right
    // now (0 or 1; for tests).
    static int holders();

protected:
    void itemChange(ItemChange change, ItemChangeData const& value) override;

private:
    void attach(QQuickWindow* window);
    void detach();

    QPointer<QQuickWindow> m_window;
};
