// InferenceRuntime: whether a loaded model takes and gives what its worker
// reads, compared on its declared inputs and outputs, so that a model file
// of another kind is refused at loading instead of giving wrong results.
#include "facecam/inferenceruntime.h"

#include <onnxruntime_c_api.h>

#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

struct Declared {
    int elementType = 0;
    std::vector<std::int64_t> shape; // -1 where the model leaves a dimension open
};

QString typeName(int type)
{
    switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return QStringLiteral("float32");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return QStringLiteral("float16");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return QStringLiteral("float64");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return QStringLiteral("int64");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return QStringLiteral("int32");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return QStringLiteral("uint8");
    default: return QStringLiteral("element type %1").arg(type);
    }
}

QString shapeText(std::vector<std::int64_t> const& shape)
{
    QStringList dims;
    for (std::int64_t d : shape)
        dims << (d < 0 ? QStringLiteral("?") : QString::number(d));
    return QLatin1Char('[') + dims.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

bool InferenceRuntime::fitsContract(OrtSession* on, std::vector<TensorContract> const& inputs,
                                    std::vector<TensorContract> const& outputs, QString& error) const
{
    OrtAllocator* allocator = nullptr;
    if (!succeeded(api->GetAllocatorWithDefaultOptions(&allocator), &error))
        return false;
    // name -> declared type and shape, for the inputs or the outputs.
    auto declared = [&](bool input, std::vector<std::pair<QByteArray, std::optional<Declared>>>& out) {
        std::size_t count = 0;
        if (!succeeded(input ? api->SessionGetInputCount(on, &count) : api->SessionGetOutputCount(on, &count), &error))
            return false;
        for (std::size_t i = 0; i < count; ++i) {
            char* name = nullptr;
            if (!succeeded(input ? api->SessionGetInputName(on, i, allocator, &name)
                                 : api->SessionGetOutputName(on, i, allocator, &name),
                           &error))
                return false;
            QByteArray const key(name);
            succeeded(api->AllocatorFree(allocator, name));
            OrtTypeInfo* info = nullptr;
            if (!succeeded(input ? api->SessionGetInputTypeInfo(on, i, &info) : api->SessionGetOutputTypeInfo(on, i, &info),
                           &error))
                return false;
            std::optional<Declared> tensor;
            OrtTensorTypeAndShapeInfo const* shape = nullptr;
            if (succeeded(api->CastTypeInfoToTensorInfo(info, &shape)) && shape) {
                Declared d;
                ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
                std::size_t dims = 0;
                if (succeeded(api->GetTensorElementType(shape, &type)) && succeeded(api->GetDimensionsCount(shape, &dims))) {
                    d.elementType = type;
                    d.shape.assign(dims, -1);
                    if (dims == 0 || succeeded(api->GetDimensions(shape, d.shape.data(), dims)))
                        tensor = d;
                }
            }
            api->ReleaseTypeInfo(info);
            out.emplace_back(key, tensor);
        }
        return true;
    };
    std::vector<std::pair<QByteArray, std::optional<Declared>>> modelInputs, modelOutputs;
    if (!declared(true, modelInputs) || !declared(false, modelOutputs))
        return false;
    auto find = [](auto const& list, char const* name) -> std::optional<Declared> const* {
        for (auto const& [key, value] : list) {
            if (key == name)
                return &value;
        }
        return nullptr;
    };
    auto typeDiffers = [&](char const* side, TensorContract const& c, std::optional<Declared> const* d) {
        if (!d) {
            error = QStringLiteral("%1 \"%2\" missing").arg(QLatin1String(side), QLatin1String(c.name));
            return true;
        }
        if (!*d) {
            error = QStringLiteral("%1 \"%2\" is not a tensor").arg(QLatin1String(side), QLatin1String(c.name));
            return true;
        }
        if ((*d)->elementType != c.elementType) {
            error = QStringLiteral("%1 \"%2\" is %3, not %4")
                        .arg(QLatin1String(side), QLatin1String(c.name), typeName((*d)->elementType),
                             typeName(c.elementType));
            return true;
        }
        return false;
    };
    for (TensorContract const& c : inputs) {
        auto const* d = find(modelInputs, c.name);
        if (typeDiffers("input", c, d))
            return false;
        std::vector<std::int64_t> const& shape = (*d)->shape;
        bool same = shape.size() == c.shape.size();
        for (std::size_t i = 0; same && i < shape.size(); ++i)
            same = shape[i] < 0 || shape[i] == c.shape[i];
        if (!same) {
            error = QStringLiteral("input \"%1\" has the shape %2, not %3")
                        .arg(QLatin1String(c.name), shapeText(shape), shapeText(c.shape));
            return false;
        }
    }
    for (auto const& [key, value] : modelInputs) {
        bool const expected = std::any_of(inputs.begin(), inputs.end(), [&](auto const& c) { return key == c.name; });
        if (!expected) {
            error = QStringLiteral("input \"%1\" is not one this model should take").arg(QString::fromUtf8(key));
            return false;
        }
    }
    for (TensorContract const& c : outputs) {
        auto const* d = find(modelOutputs, c.name);
        if (typeDiffers("output", c, d))
            return false;
        std::vector<std::int64_t> const& shape = (*d)->shape;
        bool const open = std::any_of(shape.begin(), shape.end(), [](std::int64_t v) { return v < 0; });
        std::int64_t values = 1;
        for (std::int64_t v : shape)
            values *= v;
        if (c.values > 0 && !open && values != c.values) {
            error = QStringLiteral("output \"%1\" holds %2 values (%3), not %4")
                        .arg(QLatin1String(c.name)).arg(values).arg(shapeText(shape)).arg(c.values);
            return false;
        }
        if (c.rowValues > 0 && (shape.empty() || (shape.back() >= 0 && shape.back() != c.rowValues))) {
            error = QStringLiteral("output \"%1\" has rows of %2 values, not %3")
                        .arg(QLatin1String(c.name), shape.empty() ? QStringLiteral("no") : QString::number(shape.back()))
                        .arg(c.rowValues);
            return false;
        }
    }
    return true;
}
