// Runtime libraries of the tests' own that the loader must refuse: without
// KORVEL_STANDIN_TOO_OLD one that does not export OrtGetApiBase, with it one
// whose GetApi serves no version the program can use.
#include <onnxruntime_c_api.h>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef KORVEL_STANDIN_TOO_OLD

namespace {

OrtApi const* ORT_API_CALL getApi(uint32_t version) noexcept { return nullptr; }
char const* ORT_API_CALL versionString() noexcept { return "1.0.0"; }
OrtApiBase const g_base {getApi, versionString};

} // namespace

STANDIN_EXPORT OrtApiBase const* ORT_API_CALL OrtGetApiBase() noexcept { return &g_base; }

#else

STANDIN_EXPORT int korvel_not_a_runtime() { return 0; }

#endif
