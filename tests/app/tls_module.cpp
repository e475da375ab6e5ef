// A module with 16 bytes of thread-local storage, loaded at run time: the
// address sanitizer's allocator gives each thread's block of it an address
// 16 bytes into a page.
#include <cstdint>

namespace {
thread_local std::uint64_t g_words[2];
}

extern "C" __attribute__((visibility("default"))) void* korvel_tls_touch()
{
    g_words[0] = 1;
    return g_words;
}
