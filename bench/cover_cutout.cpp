// What one person cut-out costs from `run` to `finished` for a 4000 x 3000
// photo (loading the JPEG, scaling it to 1440 x 1080, the segmenter's run and
// the mask, writing the PNG), with the tests' stand-in model and with the
// model the program ships ("models/selfie_segmentation.onnx" beside this
// program): the median of five runs after one that loads the model. Beside
// it, the model's run alone on a 256 x 256 input, as the segmenter bench
// times it.
//
//   cover_cutout
#include "cover/covercutout.h"
#include "cover/covercutout_inspector.h"
#include "model_run.h"
#include "stats.h"
#include "tree_paths.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Milliseconds of each of `runs` cut-outs (after one unmeasured), or empty
// when one fails.
std::vector<double> cutoutMs(QString const& model, QString const& photo, QString const& outDir, int runs)
{
    CoverCutout job(nullptr);
    CoverCutoutInspector(job).setSegmenterPaths(DasminSegmenter::runtimePath(), model);
    QString error;
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        QEventLoop loop;
        QObject::connect(&job, &CoverCutout::finished, &loop, [&](QString, QString, QString e) {
            error = e;
            loop.quit();
        });
        QElapsedTimer clock;
        clock.start();
        job.run(photo, outDir);
        loop.exec();
        if (!error.isEmpty()) {
            std::printf("  cut-out failed: %s\n", qPrintable(error));
            return {};
        }
        if (i > 0)
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    // A photo-like picture: a gradient ground and a figure.
    QImage picture(4000, 3000, QImage::Format_RGB32);
    {
        QPainter p(&picture);
        QLinearGradient ground(0, 0, 4000, 3000);
        ground.setColorAt(0, QColor(40, 60, 90));
        ground.setColorAt(1, QColor(180, 150, 120));
        p.fillRect(picture.rect(), ground);
        p.setBrush(QColor(230, 120, 90));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(1500, 400, 1000, 1200));
        p.drawRoundedRect(QRect(1100, 1500, 1800, 1500), 200, 200);
    }
    QString const photo = dir.filePath(QStringLiteral("photo.jpg"));
    if (!picture.save(photo, "JPEG", 90)) {
        std::printf("could not write the photo\n");
        return 1;
    }
    std::printf("cover cut-out of a 4000x3000 JPEG to 1440x1080 PNG, ms from run to finished (median of 5 runs)\n");
    struct Model {
        char const* label;
        QString path;
    };
    for (Model const& m : {Model {"tests' stand-in", korveltest::qTreePath(KORVEL_STANDIN_MODELS "/selfie_segmentation.onnx")},
                           Model {"shipped model (MediaPipe selfie segmentation)", DasminSegmenter::modelPath()}}) {
        if (!QFileInfo::exists(m.path)) {
            std::printf("  %-46s   (no %s)\n", m.label, qPrintable(m.path));
            continue;
        }
        std::vector<double> const times = cutoutMs(m.path, photo, dir.filePath(QStringLiteral("covers")), 5);
        if (!times.empty())
            std::printf("  %-46s %8.1f ms\n", m.label, bench::median(times));
    }

    std::vector<float> input(3 * 256 * 256, 0.5f);
    InferenceRuntime::Names const names {{"pixel_values"}, {"alphas"}, {}, {}};
    std::vector<InferenceInput> const inputs {bench::floatInput(input, {1, 3, 256, 256})};
    std::printf("reference: the model's run alone, 256 x 256, as the segmenter bench times it (median of 5 runs of 15)\n");
    bench::modelRunMs("tests' stand-in", korveltest::qTreePath(KORVEL_STANDIN_MODELS "/selfie_segmentation.onnx"), names,
                      inputs, 15);
    bench::modelRunMs("shipped model (MediaPipe selfie segmentation)", DasminSegmenter::modelPath(), names, inputs, 15);
    return 0;
}
