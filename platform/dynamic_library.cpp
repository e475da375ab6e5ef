#include "platform/dynamic_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace korvel::platform {

namespace {

// A relative path would be looked up along the system's search order.
std::filesystem::path full_path(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path, ignored);
    return full.empty() ? path : full;
}

} // namespace

#ifdef _WIN32

LibraryHandle open_library(std::filesystem::path const& path, std::string* error)
{
    HMODULE const module = LoadLibraryW(full_path(path).c_str());
    if (!module && error) {
        DWORD const code = GetLastError();
        char* text = nullptr;
        DWORD const length =
            FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
        std::string message = length ? std::string(text, length) : std::string();
        if (text)
            LocalFree(text);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
        *error = "error " + std::to_string(code) + (message.empty() ? std::string() : ": " + message);
    }
    return module;
}

void* library_symbol(LibraryHandle library, char const* name)
{
    if (!library)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_library(LibraryHandle library)
{
    if (library)
        FreeLibrary(static_cast<HMODULE>(library));
}

#else

LibraryHandle open_library(std::filesystem::path const& path, std::string* error)
{
    void* const library = dlopen(full_path(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        char const* const text = dlerror();
        *error = text ? text : "unknown error";
    }
    return library;
}

void* library_symbol(LibraryHandle library, char const* name)
{
    if (!library)
        return nullptr;
    return dlsym(library, name);
}

void close_library(LibraryHandle library)
{
    if (library)
        dlclose(library);
}

#endif

} // namespace korvel::platform
