// Moving a file to the Recycle Bin (on Linux the desktop's trash).
#pragma once

#include <QString>

namespace gallery {

// One attempt to move the file at `path` to the Recycle Bin. True only when
// the file now lies in a trash folder; otherwise it stays where it was.
//
// On Linux the move goes through the freedesktop trash. Before it, the home
// trash's "files" and "info" folders are made for a file on its file system
// (when they cannot be, nothing moves); after it, only a place inside a
// "Trash/files", ".Trash-<uid>/files" or ".Trash/<uid>/files" folder counts,
// and a file put anywhere else is moved back.
bool moveToTrash(QString const& path);

} // namespace gallery
