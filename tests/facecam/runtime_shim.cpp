// A runtime library of the tests' own in front of the real ONNX Runtime: it
// exports OrtGetApiBase, hands out the real API table with the calls that
// create and release runtime objects replaced by counting ones, and tells the
// tests what it counted (korvel_shim_count, korvel_shim_last). A test can
// hold every run at its start until it lets them go (korvel_shim_hold_runs),
// to have a run that lasts as long as it needs, and let a given number of
// held runs through while the hold stays (korvel_shim_let_runs_go). The real library's path is
// compiled in (KORVEL_REAL_ONNXRUNTIME).
#include <onnxruntime_c_api.h>

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<long> g_sequence {0};
std::atomic<long> g_created {0};
std::atomic<long> g_released {0};
std::atomic<long> g_runsStarted {0};
std::atomic<long> g_runsEnded {0};
std::atomic<long> g_lastRunEnd {0};
std::atomic<long> g_lastEnvRelease {0};

OrtApi const* g_real = nullptr;
OrtApi g_table;
OrtApiBase g_base;
std::once_flag g_once;
std::mutex g_holdMutex;
std::condition_variable g_holdChanged;
bool g_hold = false;
// Runs that may still pass the hold.
long g_passes = 0;

long next() { return ++g_sequence; }

OrtStatus* counted(OrtStatus* status, void* made)
{
    if (!status && made)
        ++g_created;
    return status;
}

OrtStatus* ORT_API_CALL createEnv(OrtLoggingLevel level, char const* id, OrtEnv** out) noexcept
{
    OrtStatus* const status = g_real->CreateEnv(level, id, out);
    return counted(status, status ? nullptr : *out);
}

OrtStatus* ORT_API_CALL createSessionOptions(OrtSessionOptions** out) noexcept
{
    OrtStatus* const status = g_real->CreateSessionOptions(out);
    return counted(status, status ? nullptr : *out);
}

OrtStatus* ORT_API_CALL createSession(OrtEnv const* env, ORTCHAR_T const* path, OrtSessionOptions const* options,
                                      OrtSession** out) noexcept
{
    OrtStatus* const status = g_real->CreateSession(env, path, options, out);
    return counted(status, status ? nullptr : *out);
}

OrtStatus* ORT_API_CALL createCpuMemoryInfo(OrtAllocatorType type, OrtMemType memType, OrtMemoryInfo** out) noexcept
{
    OrtStatus* const status = g_real->CreateCpuMemoryInfo(type, memType, out);
    return counted(status, status ? nullptr : *out);
}

OrtStatus* ORT_API_CALL createTensor(OrtMemoryInfo const* info, void* data, size_t bytes, int64_t const* shape,
                                     size_t shapeLength, ONNXTensorElementDataType type, OrtValue** out) noexcept
{
    OrtStatus* const status = g_real->CreateTensorWithDataAsOrtValue(info, data, bytes, shape, shapeLength, type, out);
    return counted(status, status ? nullptr : *out);
}

OrtStatus* ORT_API_CALL runSession(OrtSession* session, OrtRunOptions const* options, char const* const* inputNames,
                                   OrtValue const* const* inputs, size_t inputCount, char const* const* outputNames,
                                   size_t outputCount, OrtValue** outputs) noexcept
{
    ++g_runsStarted;
    {
        std::unique_lock lock(g_holdMutex);
        g_holdChanged.wait(lock, [] { return !g_hold || g_passes > 0; });
        if (g_hold)
            --g_passes;
    }
    OrtStatus* const status =
        g_real->Run(session, options, inputNames, inputs, inputCount, outputNames, outputCount, outputs);
    if (!status) {
        for (size_t i = 0; i < outputCount; ++i) {
            if (outputs[i])
                ++g_created;
        }
    }
    g_lastRunEnd = next();
    ++g_runsEnded;
    return status;
}

OrtStatus* ORT_API_CALL typeAndShape(OrtValue const* value, OrtTensorTypeAndShapeInfo** out) noexcept
{
    OrtStatus* const status = g_real->GetTensorTypeAndShape(value, out);
    return counted(status, status ? nullptr : *out);
}

void ORT_API_CALL releaseEnv(OrtEnv* env) noexcept
{
    if (env) {
        ++g_released;
        g_lastEnvRelease = next();
    }
    g_real->ReleaseEnv(env);
}

void ORT_API_CALL releaseSessionOptions(OrtSessionOptions* options) noexcept
{
    if (options)
        ++g_released;
    g_real->ReleaseSessionOptions(options);
}

void ORT_API_CALL releaseSession(OrtSession* session) noexcept
{
    if (session)
        ++g_released;
    g_real->ReleaseSession(session);
}

void ORT_API_CALL releaseMemoryInfo(OrtMemoryInfo* info) noexcept
{
    if (info)
        ++g_released;
    g_real->ReleaseMemoryInfo(info);
}

void ORT_API_CALL releaseValue(OrtValue* value) noexcept
{
    if (value)
        ++g_released;
    g_real->ReleaseValue(value);
}

void ORT_API_CALL releaseTypeAndShape(OrtTensorTypeAndShapeInfo* info) noexcept
{
    if (info)
        ++g_released;
    g_real->ReleaseTensorTypeAndShapeInfo(info);
}

OrtApi const* ORT_API_CALL getApi(uint32_t version) noexcept
{
    std::call_once(g_once, [version] {
        // Kept loaded for the process's life, like the counts.
        void* const real = dlopen(KORVEL_REAL_ONNXRUNTIME, RTLD_NOW | RTLD_LOCAL);
        if (!real)
            return;
        auto const base = reinterpret_cast<OrtApiBase const* (*)()>(dlsym(real, "OrtGetApiBase"));
        g_real = base ? base()->GetApi(version) : nullptr;
        if (!g_real)
            return;
        // The part of the table this header describes, which is all the
        // program uses.
        std::memcpy(&g_table, g_real, sizeof g_table);
        g_table.CreateEnv = createEnv;
        g_table.CreateSessionOptions = createSessionOptions;
        g_table.CreateSession = createSession;
        g_table.CreateCpuMemoryInfo = createCpuMemoryInfo;
        g_table.CreateTensorWithDataAsOrtValue = createTensor;
        g_table.Run = runSession;
        g_table.GetTensorTypeAndShape = typeAndShape;
        g_table.ReleaseEnv = releaseEnv;
        g_table.ReleaseSessionOptions = releaseSessionOptions;
        g_table.ReleaseSession = releaseSession;
        g_table.ReleaseMemoryInfo = releaseMemoryInfo;
        g_table.ReleaseValue = releaseValue;
        g_table.ReleaseTensorTypeAndShapeInfo = releaseTypeAndShape;
    });
    return g_real ? &g_table : nullptr;
}

char const* ORT_API_CALL versionString() noexcept { return "korvel-shim"; }

} // namespace

SHIM_EXPORT OrtApiBase const* ORT_API_CALL OrtGetApiBase() noexcept
{
    g_base.GetApi = getApi;
    g_base.GetVersionString = versionString;
    return &g_base;
}

// "created", "released", "runs_started", "runs_ended".
SHIM_EXPORT long korvel_shim_count(char const* what)
{
    if (!std::strcmp(what, "created"))
        return g_created;
    if (!std::strcmp(what, "released"))
        return g_released;
    if (!std::strcmp(what, "runs_started"))
        return g_runsStarted;
    if (!std::strcmp(what, "runs_ended"))
        return g_runsEnded;
    return -1;
}

// The order number of the last "run_end" or "env_release" (0: none yet).
SHIM_EXPORT long korvel_shim_last(char const* what)
{
    if (!std::strcmp(what, "run_end"))
        return g_lastRunEnd;
    if (!std::strcmp(what, "env_release"))
        return g_lastEnvRelease;
    return -1;
}

// While held, every run waits at its start (counted as started) until the
// hold is let go.
SHIM_EXPORT void korvel_shim_hold_runs(int hold)
{
    {
        std::lock_guard lock(g_holdMutex);
        g_hold = hold != 0;
        g_passes = 0;
    }
    g_holdChanged.notify_all();
}

// While held, lets `runs` more runs through (those waiting first), the hold
// staying for the ones after.
SHIM_EXPORT void korvel_shim_let_runs_go(long runs)
{
    {
        std::lock_guard lock(g_holdMutex);
        g_passes += runs;
    }
    g_holdChanged.notify_all();
}
