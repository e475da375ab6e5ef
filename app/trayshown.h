// Running something once the tray icon is on screen: start-up builds its
// windows only then, so that building them never keeps the icon from
// showing. The icon's own window (where the tray is an embedding tray host)
// is on screen when it is first exposed; where the icon has no window of
// this process (a tray reached over D-Bus, or none at all) there is nothing
// to wait for.
#pragma once

#include <QList>
#include <QWindow>

#include <functional>

class QObject;

namespace korvel::startup {

// Calls `then` once, on the GUI thread from the event loop: as soon as one of
// the windows in `iconWindows` is exposed, or at once (at the next turn of
// the loop) when the list is empty or none of them is ever exposed within
// `limitMs` (a tray host that never maps the icon). Nothing is called when
// `context` is destroyed first.
void whenShown(QList<QWindow*> const& iconWindows, QObject* context, std::function<void()> then, int limitMs);

// The windows that appeared in the application between `before` and now.
QList<QWindow*> windowsSince(QList<QWindow*> const& before);

} // namespace korvel::startup
