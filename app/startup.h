// Small rules of the program's start-up, kept apart so they can be tested.
#pragma once

#include <QPoint>
#include <QString>

namespace korvel::startup {

// A settings profile name: one or more ASCII letters, digits, '-' or '_'.
// The name becomes part of the application name and so of folder names;
// anything else ("../x", "a/b", "", spaces) is refused.
bool isValidProfileName(QString const& name);

// The screen point of the tray pop-up test hook: "x,y" split at ",", each part
// read as a base-10 integer; a missing part or one that is no integer gives 0.
QPoint trayPopupPoint(QString const& value);

} // namespace korvel::startup
