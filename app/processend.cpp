#include "app/processend.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace korvel::startup {

void endProcess(int code)
{
#if defined(_WIN32)
    std::exit(code);
#else
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
#endif
}

void endProcessEarly(int code)
{
#if defined(_WIN32)
    std::exit(code);
#else
    std::fflush(nullptr);
    std::_Exit(code);
#endif
}

} // namespace korvel::startup
