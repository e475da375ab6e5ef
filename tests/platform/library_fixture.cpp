// A library of the tests' own, loaded by the dynamic-library tests.
#ifdef _WIN32
#define KORVEL_FIXTURE_EXPORT extern "C" __declspec(dllexport)
#else
#define KORVEL_FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

KORVEL_FIXTURE_EXPORT int korvel_library_fixture_answer() { return 42; }
