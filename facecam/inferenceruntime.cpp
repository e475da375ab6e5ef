#include "facecam/inferenceruntime.h"

// The header describes an older table than kOrtApiVersion; the calls used
// here all sit in its first part, which every version lays out alike.
#include <onnxruntime_c_api.h>

#include <QDir>
#include <QFile>

#include <filesystem>
#include <utility>

namespace {

std::filesystem::path filePath(QString const& path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

} // namespace

QString inferenceRuntimeFileName()
{
#ifdef _WIN32
    return QStringLiteral("onnxruntime.dll");
#else
    return QStringLiteral("libonnxruntime.so.1");
#endif
}

InferenceRuntime::Outputs::~Outputs()
{
    for (OrtValue* value : values_) {
        if (value)
            api_->ReleaseValue(value);
    }
}

InferenceRuntime::InferenceRuntime(Names fixedNames)
    : names(std::move(fixedNames))
{
}

InferenceRuntime::~InferenceRuntime()
{
    if (api) {
        if (meshSession)
            api->ReleaseSession(meshSession);
        if (session)
            api->ReleaseSession(session);
        if (sessionOptions)
            api->ReleaseSessionOptions(sessionOptions);
        if (memoryInfo)
            api->ReleaseMemoryInfo(memoryInfo);
        if (environment)
            api->ReleaseEnv(environment);
    }
    korvel::platform::close_library(library);
}

bool InferenceRuntime::open(QString const& path, QString const& tooOld, QString& error)
{
    library = korvel::platform::open_library(filePath(path));
    if (!library) {
        error = QStringLiteral("cannot load %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    using GetApiBase = OrtApiBase const* (*)();
    auto const getApiBase = reinterpret_cast<GetApiBase>(korvel::platform::library_symbol(library, "OrtGetApiBase"));
    if (!getApiBase) {
        error = QStringLiteral("OrtGetApiBase not found");
        return false;
    }
    OrtApiBase const* const base = getApiBase();
    api = base && base->GetApi ? base->GetApi(kOrtApiVersion) : nullptr;
    if (!api) {
        error = tooOld;
        return false;
    }
    return true;
}

bool InferenceRuntime::succeeded(OrtStatus* status, QString* message) const
{
    if (!status)
        return true;
    if (message)
        *message = QString::fromUtf8(api->GetErrorMessage(status));
    api->ReleaseStatus(status);
    return false;
}

bool InferenceRuntime::createEnvironment(int logLevel, char const* logId, QString& error)
{
    if (!succeeded(api->CreateEnv(static_cast<OrtLoggingLevel>(logLevel), logId, &environment), &error))
        return false;
    if (!succeeded(api->CreateSessionOptions(&sessionOptions), &error))
        return false;
    // Neither result changes what follows: a runtime that refuses them runs
    // with its defaults.
    succeeded(api->SetIntraOpNumThreads(sessionOptions, 2));
    succeeded(api->SetSessionGraphOptimizationLevel(sessionOptions, ORT_ENABLE_ALL));
    return true;
}

bool InferenceRuntime::createSession(QString const& path, OrtSession** out, QString& error)
{
    std::filesystem::path const file = filePath(path);
    return succeeded(api->CreateSession(environment, file.c_str(), sessionOptions, out), &error);
}

bool InferenceRuntime::createMemoryInfo(QString& error)
{
    return succeeded(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memoryInfo), &error);
}

bool InferenceRuntime::run(OrtSession* on, std::vector<char const*> const& inputNames,
                           std::vector<InferenceInput> const& inputs, std::vector<char const*> const& outputNames,
                           Outputs& outputs) const
{
    if (!on || inputNames.size() != inputs.size())
        return false;
    std::vector<OrtValue*> values(inputs.size(), nullptr);
    auto releaseInputs = [&] {
        for (OrtValue* value : values) {
            if (value)
                api->ReleaseValue(value);
        }
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        InferenceInput const& in = inputs[i];
        if (!succeeded(api->CreateTensorWithDataAsOrtValue(memoryInfo, in.data, in.bytes, in.shape.data(),
                                                           in.shape.size(),
                                                           static_cast<ONNXTensorElementDataType>(in.elementType),
                                                           &values[i]))) {
            releaseInputs();
            return false;
        }
    }
    outputs.api_ = api;
    outputs.values_.assign(outputNames.size(), nullptr);
    bool const ran = succeeded(api->Run(on, nullptr, inputNames.data(), values.data(), values.size(),
                                        outputNames.data(), outputNames.size(), outputs.values_.data()));
    releaseInputs();
    return ran;
}

float const* InferenceRuntime::floatValues(OrtValue* value, std::size_t count) const
{
    float const* data = nullptr;
    std::size_t elements = 0;
    return floatTensor(value, data, elements) && elements == count ? data : nullptr;
}

bool InferenceRuntime::floatTensor(OrtValue* value, float const*& values, std::size_t& count) const
{
    values = nullptr;
    count = 0;
    if (!value)
        return false;
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (!succeeded(api->GetTensorTypeAndShape(value, &info)))
        return false;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::size_t elements = 0;
    bool const described = succeeded(api->GetTensorElementType(info, &type))
        && succeeded(api->GetTensorShapeElementCount(info, &elements));
    api->ReleaseTensorTypeAndShapeInfo(info);
    if (!described || type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return false;
    void* data = nullptr;
    if (!succeeded(api->GetTensorMutableData(value, &data)))
        return false;
    values = static_cast<float const*>(data);
    count = elements;
    return true;
}
