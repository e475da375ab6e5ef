// The runtime loading steps on their own: the library, its API table, the
// environment, sessions and the checks of a run's output.
#include "facecam/dasminsegmenter.h"
#include "facecam/inferenceruntime.h"

#include "segmenter_test_support.h"
#include "tree_paths.h"

#include <onnxruntime_c_api.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using korvel::test::testModel;

namespace {

InferenceRuntime::Names segmentationNames() { return {{"pixel_values"}, {"alphas"}, {}, {}}; }

} // namespace

TEST(InferenceRuntime, RefusesLibrariesThatAreNotAUsableRuntime)
{
    QTemporaryDir dir;
    QString const missing = dir.filePath(QStringLiteral("libonnxruntime.so.1"));
    struct Case {
        QString library;
        QString error;
    };
    std::vector<Case> const cases {
        {missing, QStringLiteral("cannot load ") + missing},
        {korveltest::qTreePath(KORVEL_RUNTIME_WITHOUT_BASE), QStringLiteral("OrtGetApiBase not found")},
        {korveltest::qTreePath(KORVEL_RUNTIME_TOO_OLD), QStringLiteral("too old")},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.library.toStdString());
        InferenceRuntime runtime(segmentationNames());
        QString error;
        EXPECT_FALSE(runtime.open(c.library, QStringLiteral("too old"), error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(runtime.api, nullptr);
    }
}

TEST(InferenceRuntime, RealRuntimeServesTheVersionAndGivesItsOwnMessages)
{
    InferenceRuntime runtime(segmentationNames());
    QString error;
    ASSERT_TRUE(runtime.open(DasminSegmenter::runtimePath(), QStringLiteral("too old"), error)) << error.toStdString();
    ASSERT_NE(runtime.api, nullptr);
    ASSERT_TRUE(runtime.createEnvironment(ORT_LOGGING_LEVEL_WARNING, "dasmin", error)) << error.toStdString();
    EXPECT_NE(runtime.environment, nullptr);
    EXPECT_NE(runtime.sessionOptions, nullptr);

    OrtSession* corrupt = nullptr;
    EXPECT_FALSE(runtime.createSession(testModel("corrupt"), &corrupt, error));
    EXPECT_EQ(corrupt, nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, QStringLiteral("too old"));

    QString const missing = testModel("no_such_model");
    OrtSession* none = nullptr;
    EXPECT_FALSE(runtime.createSession(missing, &none, error));
    EXPECT_TRUE(error.contains(QStringLiteral("no_such_model"))) << error.toStdString();
}

// An output is read only when it is exactly 65536 32-bit floats.
TEST(InferenceRuntime, OutputIsReadOnlyWhenItHasTheExpectedTypeAndCount)
{
    struct Case {
        char const* model;
        bool readable;
    };
    std::vector<float> input(3 * 256 * 256, 200.0f / 255.0f);
    for (Case const c : {Case {"segmentation", true}, Case {"segmentation_128", false},
                         Case {"segmentation_int64", false}}) {
        SCOPED_TRACE(c.model);
        InferenceRuntime runtime(segmentationNames());
        QString error;
        ASSERT_TRUE(runtime.open(DasminSegmenter::runtimePath(), QString(), error));
        ASSERT_TRUE(runtime.createEnvironment(ORT_LOGGING_LEVEL_WARNING, "dasmin", error));
        ASSERT_TRUE(runtime.createSession(testModel(c.model), &runtime.session, error)) << error.toStdString();
        ASSERT_TRUE(runtime.createMemoryInfo(error));
        InferenceInput in {input.data(), input.size() * sizeof(float), {1, 3, 256, 256},
                           ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT};
        InferenceRuntime::Outputs outputs;
        ASSERT_TRUE(runtime.run(runtime.session, runtime.names.inputs, {in}, runtime.names.outputs, outputs));
        float const* values = runtime.floatValues(outputs.at(0), 256 * 256);
        EXPECT_EQ(values != nullptr, c.readable);
        if (values) {
            EXPECT_FLOAT_EQ(values[0], 1.0f);
            EXPECT_FLOAT_EQ(values[65535], 1.0f);
        }
    }
}

// The declared inputs and outputs of a model against what a worker reads:
// the first difference named.
TEST(InferenceRuntime, ContractNamesTheFirstDifference)
{
    constexpr auto kFloat = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    std::vector<TensorContract> const segmenterIn {{"pixel_values", kFloat, {1, 3, 256, 256}}};
    std::vector<TensorContract> const segmenterOut {{"alphas", kFloat, {}, 65536}};
    std::vector<TensorContract> const detectorIn {{"image", kFloat, {1, 3, 128, 128}},
                                                  {"conf_threshold", kFloat, {1}},
                                                  {"iou_threshold", kFloat, {1}},
                                                  {"max_detections", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, {1}}};
    struct Case {
        char const* model;
        std::vector<TensorContract> inputs, outputs;
        QString error; // empty: it fits
    };
    std::vector<Case> const cases {
        {"segmentation", segmenterIn, segmenterOut, QString()},
        {"segmentation_128", segmenterIn, segmenterOut,
         QStringLiteral("output \"alphas\" holds 16384 values ([1, 1, 128, 128]), not 65536")},
        {"segmentation_int64", segmenterIn, segmenterOut, QStringLiteral("output \"alphas\" is int64, not float32")},
        {"segmentation", {{"pixel_values", kFloat, {1, 3, 128, 128}}}, segmenterOut,
         QStringLiteral("input \"pixel_values\" has the shape [1, 3, 256, 256], not [1, 3, 128, 128]")},
        {"segmentation", {{"pixel_values", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, {1, 3, 256, 256}}}, segmenterOut,
         QStringLiteral("input \"pixel_values\" is float32, not int64")},
        {"segmentation", segmenterIn, {{"mask", kFloat, {}, 65536}}, QStringLiteral("output \"mask\" missing")},
        // The detector's open number of rows fits any count; its rows do not.
        {"blazeface", detectorIn, {{"selectedBoxes", kFloat, {}, 0, 16}}, QString()},
        {"blazeface", detectorIn, {{"selectedBoxes", kFloat, {}, 0, 15}},
         QStringLiteral("output \"selectedBoxes\" has rows of 16 values, not 15")},
        {"blazeface", {detectorIn[0]}, {{"selectedBoxes", kFloat, {}, 0, 16}},
         QStringLiteral("input \"conf_threshold\" is not one this model should take")},
    };
    InferenceRuntime runtime(segmentationNames());
    QString error;
    ASSERT_TRUE(runtime.open(DasminSegmenter::runtimePath(), QString(), error));
    ASSERT_TRUE(runtime.createEnvironment(ORT_LOGGING_LEVEL_ERROR, "dasmin", error));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.model);
        OrtSession* session = nullptr;
        ASSERT_TRUE(runtime.createSession(testModel(c.model), &session, error)) << error.toStdString();
        error.clear();
        bool const fits = runtime.fitsContract(session, c.inputs, c.outputs, error);
        runtime.api->ReleaseSession(session);
        EXPECT_EQ(fits, c.error.isEmpty());
        EXPECT_EQ(error, c.error);
    }
}

TEST(InferenceRuntime, RunWithAWrongInputFailsWithoutAResult)
{
    InferenceRuntime runtime(segmentationNames());
    QString error;
    ASSERT_TRUE(runtime.open(DasminSegmenter::runtimePath(), QString(), error));
    ASSERT_TRUE(runtime.createEnvironment(ORT_LOGGING_LEVEL_ERROR, "dasmin", error));
    ASSERT_TRUE(runtime.createSession(testModel("segmentation"), &runtime.session, error));
    ASSERT_TRUE(runtime.createMemoryInfo(error));
    // A buffer too small for its shape, then a shape the model does not take.
    std::vector<float> small(16);
    InferenceRuntime::Outputs first;
    EXPECT_FALSE(runtime.run(runtime.session, runtime.names.inputs,
                             {{small.data(), small.size() * sizeof(float), {1, 3, 256, 256},
                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}},
                             runtime.names.outputs, first));
    InferenceRuntime::Outputs second;
    EXPECT_FALSE(runtime.run(runtime.session, runtime.names.inputs,
                             {{small.data(), small.size() * sizeof(float), {1, 1, 4, 4},
                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT}},
                             runtime.names.outputs, second));
    EXPECT_EQ(second.at(0), nullptr);
}
