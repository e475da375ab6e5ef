// Runs one ONNX model once on the real runtime, for the model converter's
// tests: inputs from raw little-endian files, every output written as raw
// 32-bit floats.
//
//   onnx_eval <runtime library> <model> <output folder>
//             (--in <name> f32|i64 <d0,d1,...> <file>)... (--out <name>)...
//
// Each output goes to <output folder>/<name>.f32. Exit status 0 on success,
// 1 with the reason on standard error otherwise.
#include "facecam/inferenceruntime.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <onnxruntime_c_api.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int fail(QString const& text)
{
    std::fprintf(stderr, "onnx_eval: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList const args = app.arguments();
    if (args.size() < 4)
        return fail(QStringLiteral("usage: onnx_eval <runtime> <model> <output folder> --in ... --out ..."));
    std::vector<std::string> inputNames, outputNames;
    std::vector<QByteArray> buffers;
    std::vector<InferenceInput> inputs;
    for (int i = 4; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--in") && i + 4 < args.size()) {
            inputNames.push_back(args[i + 1].toStdString());
            InferenceInput in;
            in.elementType = args[i + 2] == QLatin1String("i64") ? ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64
                                                                 : ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
            for (QString const& d : args[i + 3].split(QLatin1Char(',')))
                in.shape.push_back(d.toLongLong());
            QFile file(args[i + 4]);
            if (!file.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("cannot read ") + args[i + 4]);
            buffers.push_back(file.readAll());
            inputs.push_back(in);
            i += 4;
        } else if (args[i] == QLatin1String("--out") && i + 1 < args.size()) {
            outputNames.push_back(args[++i].toStdString());
        } else {
            return fail(QStringLiteral("unexpected argument ") + args[i]);
        }
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].data = buffers[i].data();
        inputs[i].bytes = std::size_t(buffers[i].size());
    }
    std::vector<char const*> in, out;
    for (auto const& n : inputNames)
        in.push_back(n.c_str());
    for (auto const& n : outputNames)
        out.push_back(n.c_str());

    InferenceRuntime runtime({in, out, {}, {}});
    QString error;
    if (!runtime.open(args[1], QStringLiteral("runtime too old"), error)
        || !runtime.createEnvironment(ORT_LOGGING_LEVEL_ERROR, "onnx-eval", error)
        || !runtime.createSession(args[2], &runtime.session, error) || !runtime.createMemoryInfo(error))
        return fail(error);
    InferenceRuntime::Outputs outputs;
    if (!runtime.run(runtime.session, in, inputs, out, outputs))
        return fail(QStringLiteral("the run failed"));
    for (std::size_t i = 0; i < out.size(); ++i) {
        float const* data = nullptr;
        std::size_t count = 0;
        if (!runtime.floatTensor(outputs.at(i), data, count))
            return fail(QStringLiteral("output %1 is not a float tensor").arg(QString::fromStdString(outputNames[i])));
        QFile file(args[3] + QLatin1Char('/') + QString::fromStdString(outputNames[i]) + QStringLiteral(".f32"));
        if (!file.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write ") + file.fileName());
        file.write(reinterpret_cast<char const*>(data), qint64(count * sizeof(float)));
    }
    return 0;
}
