// The median milliseconds of one model run on the runtime beside the bench
// program, as the facecam's workers run their models (2 intra-operator
// threads, every graph optimisation), for the segmenter and face tracker
// benches: the model the program ships beside the stand-in the tests use.
#pragma once

#include "facecam/inferenceruntime.h"
#include "median_per_frame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <onnxruntime_c_api.h>

#include <cstdio>
#include <vector>

namespace bench {

// Runs the model at `path` `frames` times per run on `inputs`; prints one
// line "  <label> <ms> ms", or why it could not run. Returns the
// milliseconds, or -1.
inline double modelRunMs(char const* label, QString const& path, InferenceRuntime::Names const& names,
                         std::vector<InferenceInput> const& inputs, int frames)
{
    if (!QFileInfo::exists(path)) {
        std::printf("  %-46s   (no %s)\n", label, qPrintable(path));
        return -1;
    }
    InferenceRuntime runtime(names);
    QString error;
    QString const library = QDir(QCoreApplication::applicationDirPath()).filePath(inferenceRuntimeFileName());
    if (!runtime.open(library, QStringLiteral("runtime too old"), error)
        || !runtime.createEnvironment(ORT_LOGGING_LEVEL_ERROR, "bench", error)
        || !runtime.createSession(path, &runtime.session, error) || !runtime.createMemoryInfo(error)) {
        std::printf("  %-46s   (%s)\n", label, qPrintable(error));
        return -1;
    }
    auto const step = [&] {
        InferenceRuntime::Outputs outputs;
        return runtime.run(runtime.session, names.inputs, inputs, names.outputs, outputs);
    };
    step(); // the first run prepares the session's buffers
    double const ms = medianMsPerFrame(label, frames, step);
    std::printf("  %-46s %7.2f ms\n", label, ms);
    return ms;
}

inline InferenceInput floatInput(std::vector<float>& data, std::vector<std::int64_t> shape)
{
    return {data.data(), data.size() * sizeof(float), std::move(shape), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT};
}

} // namespace bench
