// InferenceRuntime: what one facecam worker (the segmenter's, the face
// tracker's) creates of ONNX Runtime, loaded at run time from the program's
// folder: the library, its C API table, an environment, session options, the
// sessions and the CPU memory information, released together when the worker
// goes. Nothing of it is shared between workers. The loading steps are here
// once; each worker calls them in its own order with its own texts and models.
// All of it is used on the worker's thread only (and released once that
// thread has ended).
#pragma once

#include "platform/dynamic_library.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

struct OrtApi;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtMemoryInfo;
struct OrtValue;
struct OrtStatus;

// The C API version the program asks the library for; older libraries cannot
// serve it and are refused.
constexpr std::uint32_t kOrtApiVersion = 30;

// File name of the runtime library beside the program: "onnxruntime.dll" on
// Windows, "libonnxruntime.so.1" elsewhere.
QString inferenceRuntimeFileName();

// One input of a model run: a tensor over a buffer the worker owns (no copy).
struct InferenceInput {
    void* data = nullptr;
    std::size_t bytes = 0;
    std::vector<std::int64_t> shape;
    int elementType = 0; // ONNXTensorElementDataType
};

// What a model must take or give under one name: its element type (an
// ONNXTensorElementDataType) and, for an input, its exact shape; for an
// output, how many values it holds (0: any number) and how many make one row
// (its last dimension; 0: any). Dimensions the model leaves open are not
// compared.
struct TensorContract {
    char const* name = nullptr;
    int elementType = 0;
    std::vector<std::int64_t> shape;
    std::int64_t values = 0;
    std::int64_t rowValues = 0;
};

class InferenceRuntime {
public:
    // The fixed input and output names of the main model and of the optional
    // one (none for a worker without it). The texts must outlive the record.
    struct Names {
        std::vector<char const*> inputs;
        std::vector<char const*> outputs;
        std::vector<char const*> optionalInputs;
        std::vector<char const*> optionalOutputs;
    };

    // The outputs of one run, released when this goes.
    class Outputs {
    public:
        Outputs() = default;
        ~Outputs();
        Outputs(Outputs const&) = delete;
        Outputs& operator=(Outputs const&) = delete;
        OrtValue* at(std::size_t i) const { return i < values_.size() ? values_[i] : nullptr; }

    private:
        friend class InferenceRuntime;
        OrtApi const* api_ = nullptr;
        std::vector<OrtValue*> values_;
    };

    explicit InferenceRuntime(Names names);
    ~InferenceRuntime(); // releases in order what exists, then unloads the library
    InferenceRuntime(InferenceRuntime const&) = delete;
    InferenceRuntime& operator=(InferenceRuntime const&) = delete;

    // Loading steps; each gives false with `error` set on failure.
    // Loads the library at `path` and takes its API table of kOrtApiVersion:
    // "cannot load <path>", "OrtGetApiBase not found", or `tooOld` when it
    // cannot serve that version.
    bool open(QString const& path, QString const& tooOld, QString& error);
    // The environment (log level: an OrtLoggingLevel) and the session options
    // shared by this worker's sessions: 2 intra-operator threads, every graph
    // optimisation, the default CPU provider. Errors are the runtime's own.
    bool createEnvironment(int logLevel, char const* logId, QString& error);
    // A session for the model at `path` (the runtime's own message on error).
    bool createSession(QString const& path, OrtSession** session, QString& error);
    // CPU memory information for input tensors.
    bool createMemoryInfo(QString& error);
    // Whether `session` takes exactly `inputs` and gives `outputs` (it may
    // give more); otherwise false, with `error` naming the first difference
    // ('input "image" has the shape [1, 3, 64, 64], not [1, 3, 128, 128]').
    bool fitsContract(OrtSession* session, std::vector<TensorContract> const& inputs,
                      std::vector<TensorContract> const& outputs, QString& error) const;

    // Runs `session` on `inputs` under `inputNames`, asking for `outputNames`;
    // false when creating an input or the run failed. The inputs are released
    // right after the run.
    bool run(OrtSession* session, std::vector<char const*> const& inputNames,
             std::vector<InferenceInput> const& inputs, std::vector<char const*> const& outputNames,
             Outputs& outputs) const;
    // The values of `value` when it is a tensor of exactly `count` 32-bit
    // floats; null otherwise.
    float const* floatValues(OrtValue* value, std::size_t count) const;
    // True when `value` is a tensor of 32-bit floats, however many: `data`
    // and `count` then give its values (`data` may be null when there are
    // none).
    bool floatTensor(OrtValue* value, float const*& data, std::size_t& count) const;

    // True when `status` is empty; otherwise releases it and, when asked,
    // gives its message.
    bool succeeded(OrtStatus* status, QString* message = nullptr) const;

    korvel::platform::LibraryHandle library = nullptr;
    OrtApi const* api = nullptr;
    OrtEnv* environment = nullptr;
    OrtSessionOptions* sessionOptions = nullptr;
    OrtSession* session = nullptr;
    OrtSession* meshSession = nullptr;
    OrtMemoryInfo* memoryInfo = nullptr;
    Names names;
};
