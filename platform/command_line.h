// Splitting of a Windows-style argument text ("advfirewall firewall add rule
// name=\"KORVEL Deck\" ...") into separate arguments, for systems that start
// programs with an argument vector instead of one command line.
#pragma once

#include <string>
#include <vector>

namespace korvel::platform {

// Blanks (space, tab) separate arguments except inside double quotes; a
// double quote starts or ends a quoted part and is removed; a backslash
// before a double quote makes it a literal quote; other backslashes are kept.
// "" inside a quoted part is a literal quote.
std::vector<std::string> split_arguments(std::string const& text);

} // namespace korvel::platform
