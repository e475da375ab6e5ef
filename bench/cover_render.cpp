// What a cover costs to draw and save: one render at scale 1 (the saved
// JPEG) and at the preview's 0.66, with the background taken from the cache
// (only a layer changed) and drawn anew (another frame time each run), and
// one save, on a 1920x1080 clip made here with the ffmpeg program and a
// template-like document (text with outline, shadow and glow, a badge, a
// round picture). Median of five runs each. There is no reference figure:
// the preview is asked for at most every 16 ms while the user drags, so a
// render well below that keeps up.
//
//   cover_render
#include "cover/clipcover.h"
#include "cover/clipcover_inspector.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

#include "cover_clip.h"
#include "stats.h"

namespace {

double medianMs(int runs, std::function<void(int)> const& work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work(i);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return bench::median(ms);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    QString const clip = dir.filePath("clip.mp4");
    if (!bench::makeCoverClip(clip)) {
        std::fprintf(stderr, "cover_render: the test clip could not be made\n");
        return 1;
    }
    QImage face(600, 600, QImage::Format_RGB32);
    face.fill(qRgb(230, 180, 140));
    QString const photo = dir.filePath("face.png");
    face.save(photo);

    QVariantMap doc {
        {"path", clip},
        {"ms", 4000},
        {"shade", "left"},
        {"layers", QVariantList {QVariantMap {{"type", "text"}, {"text", "INSANE\nCLUTCH"}, {"size", 150},
                                              {"glow", 0.8}, {"hi", QVariantMap {{"1", "#FFD27A"}}}},
                                 QVariantMap {{"type", "badge"}, {"text", "Hollow Peak"}},
                                 QVariantMap {{"type", "image"}, {"file", photo}}}},
    };
    std::printf("cover render, median of 5 runs (ms)\n");
    for (double scale : {1.0, 0.66}) {
        clipcover::render(doc, scale);
        double const cached = medianMs(5, [&](int i) {
            QVariantMap d = doc;
            QVariantList layers = d["layers"].toList();
            QVariantMap text = layers[0].toMap();
            text["x"] = 0.3 + i * 0.01; // only a layer changed
            layers[0] = text;
            d["layers"] = layers;
            clipcover::render(d, scale);
        });
        double const fresh = medianMs(5, [&](int i) {
            QVariantMap d = doc;
            d["ms"] = 1000 + i * 1500; // another frame: decoded and drawn anew
            clipcover::render(d, scale);
        });
        std::printf("  scale %.2f: background cached %8.1f   background anew %8.1f\n", scale, cached, fresh);
    }
    double const saving = medianMs(5, [&](int) { clipcover::save(doc, dir.filePath("cover.jpg")); });
    std::printf("  save (render at 1 and JPEG): %8.1f\n", saving);
    return 0;
}
