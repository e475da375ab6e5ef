// Loading a dynamic library by its full path and looking up what it exports
// (libraries loaded at run time beside the program, such as the inference
// runtime). Plain C++; the system's loader underneath.
#pragma once

#include <filesystem>
#include <string>

namespace korvel::platform {

// A loaded library; null when none.
using LibraryHandle = void*;

// Loads the library at `path` (a full path: the system's search order is not
// used). Null when it cannot be loaded; `error`, when given, then holds the
// loader's reason.
LibraryHandle open_library(std::filesystem::path const& path, std::string* error = nullptr);

// The address of the exported `name`, null when the library has none (or
// `library` is null).
void* library_symbol(LibraryHandle library, char const* name);

// Unloads a library that open_library loaded; null is ignored.
void close_library(LibraryHandle library);

} // namespace korvel::platform
