// Shows a file in the desktop's file manager.
#pragma once

#include <QString>

namespace korvel::shell {

// Opens the file manager on the file's folder with the file selected: on
// Windows Explorer with "/select,"; elsewhere the desktop's file-manager
// service (org.freedesktop.FileManager1 ShowItems on the session bus), or,
// when no such service answers, the folder itself through the desktop's URL
// handler. Arguments travel as lists, never as a command line. Returns at
// once; failures are logged.
void revealFile(QString const& path);

} // namespace korvel::shell
