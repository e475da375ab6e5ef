// The application's identity on a Linux desktop: a desktop entry that names
// the program and its icon, so notifications show both.
#pragma once

#include <string>

namespace korvel::platform::linux_layer {

// The folder for user desktop entries: $XDG_DATA_HOME/applications, else
// ~/.local/share/applications. Empty when neither can be found.
std::string desktop_entry_folder();

// The entry's text. Control characters are dropped from every value so a
// name cannot add keys of its own; values are escaped as the desktop entry
// format asks (the program path as a quoted Exec argument where it needs
// quotes, '%' doubled, and backslashes escaped once more for the string
// value).
std::string desktop_entry_text(std::string const& display_name, std::string const& icon_path,
                               std::string const& exec_path);

// Writes "<id>.desktop" (ids with characters outside letters, digits, '.',
// '-' and '_' are refused). Rewrites the file only when its text changed.
// Returns false when nothing could be written; failures are not reported
// otherwise.
bool write_desktop_entry(std::string const& id, std::string const& display_name, std::string const& icon_path);

} // namespace korvel::platform::linux_layer
