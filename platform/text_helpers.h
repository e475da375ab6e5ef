// Small text helpers of the platform layer. Plain C++, no OS headers.
#pragma once

#include <string>
#include <string_view>

namespace korvel::platform {

// ASCII lower-casing, byte by byte; other bytes (UTF-8 sequences) unchanged.
std::string ascii_lower(std::string_view text);

// The part of `path` after its last character that is one of `separators`;
// the whole text when it holds none. file_name_of("C:\\g\\a.exe", "\\") is
// "a.exe", file_name_of("a.exe", "\\/") is "a.exe".
std::string file_name_of(std::string_view path, std::string_view separators);

} // namespace korvel::platform
