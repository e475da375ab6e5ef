#include "app/processend.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// The address-sanitizer build's own defaults. Up to GCC 13 the runtime's
// __tls_get_addr interceptor takes a thread's dynamic TLS block that starts
// 16 bytes into a page for an old glibc's block with a header in front, and
// reads the block's range from the allocator's bytes before it; the leak
// check at the end then faults reading that range ("Tracer caught signal
// 11") and the process ends with 1 after everything went well. Without the
// interceptor the blocks are still found, through the threads' TLS vectors.
extern "C" char const* __asan_default_options() { return "intercept_tls_get_addr=0"; }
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
