// What an export job costs beside running its command alone: exports of a
// 20 s selection of a 1080p60 clip with three sound tracks made here, with
// (a) no layers, (b) a changed mix and a music layer, (c) a caption, a
// picture and a round video layer, timed from exportClip to exportDone
// (hardware encoders that cannot be opened tried first, as on a machine
// without them), beside the libx264 argument list run directly and waited
// for (the reference), and their ratio; the fallback attempts' cost on a
// line of its own. Median of three runs each.
//
//   studio_export
#include "gallery/gallerymodel.h"
#include "studio/zuzudavazu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "stats.h"

namespace {

bool runFfmpeg(QStringList const& args)
{
    QProcess p;
    p.setProgram(ZuzuDavazu::ffmpegPath());
    p.setArguments(args);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start();
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    QTemporaryDir capture;
    QString const clip = capture.filePath("KORVEL 2026-03-04 10-11-12.mp4");
    QString const music = dir.filePath("music.mp3");
    QString const overlay = dir.filePath("overlay.mp4");
    QString const png = dir.filePath("picture.png");
    bool made = runFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=60:d=20", "-f", "lavfi",
                           "-i", "sine=f=440:r=48000:d=20", "-f", "lavfi", "-i", "sine=f=660:r=48000:d=20", "-f",
                           "lavfi", "-i", "sine=f=880:r=48000:d=20", "-map", "0:v", "-map", "1:a", "-map", "2:a",
                           "-map", "3:a", "-c:v", "libx264", "-preset", "veryfast", "-g", "120", "-pix_fmt", "yuv420p",
                           "-c:a", "aac", "-ac", "2", clip});
    made = made && runFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=300:d=20", music});
    made = made && runFfmpeg({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=640x360:r=30:d=20", "-c:v",
                              "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", overlay});
    QImage picture(400, 400, QImage::Format_ARGB32);
    picture.fill(qRgba(255, 80, 40, 255));
    made = made && picture.save(png);
    if (!made) {
        std::fprintf(stderr, "studio_export: the test files could not be made\n");
        return 1;
    }

    QString const folder = capture.path();
    GalleryModel model([folder] { return QList<QString> {folder}; });
    auto* engine = qobject_cast<ZuzuDavazu*>(model.studio());
    QString const id = model.addSaved(clip, QString());
    if (id.isEmpty()) {
        std::fprintf(stderr, "studio_export: the clip is not in the catalogue\n");
        return 1;
    }

    struct Job {
        char const* name;
        QVariantMap project;
    };
    std::vector<Job> const jobs {
        {"(a) no layers", {}},
        {"(b) changed mix and a music layer",
         {{"mix", QVariantMap {{"audioBal", 0.3}, {"audio2Mute", true}}},
          {"layers", QVariantList {QVariantMap {{"type", "music"}, {"path", music}, {"start", 0}, {"end", 20000}}}}}},
        {"(c) caption, picture and round video",
         {{"layers",
           QVariantList {
               QVariantMap {{"type", "caption"}, {"text", "GG"}, {"start", 2000}, {"end", 12000}},
               QVariantMap {{"type", "image"}, {"path", png}, {"start", 4000}, {"end", 16000}, {"w", 0.2}},
               QVariantMap {{"type", "video"}, {"path", overlay}, {"start", 0}, {"end", 20000}, {"w", 0.3},
                            {"round", true}},
           }}}},
    };

    std::printf("export of a 20 s selection of a 1080p60 clip with three tracks, median of 3 runs\n");
    std::vector<double> fallbacks;
    for (Job const& job : jobs) {
        std::vector<double> jobSeconds;
        std::vector<double> refSeconds;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            double fallbackMs = -1;
            bool ok = false;
            QString newPath;
            QEventLoop loop;
            auto const a = QObject::connect(engine, &ZuzuDavazu::stateChanged, engine, [&] {
                if (fallbackMs < 0 && engine->encoder() == QLatin1String("libx264"))
                    fallbackMs = double(timer.elapsed());
            });
            auto const b = QObject::connect(engine, &ZuzuDavazu::exportDone, engine,
                                            [&](bool done, QString const&, QString const& newId) {
                                                ok = done;
                                                newPath = model.filePath(newId);
                                                loop.quit();
                                            });
            timer.start();
            if (!engine->exportClip(id, 0, 20000, job.project, {})) {
                std::fprintf(stderr, "studio_export: the export did not start\n");
                return 1;
            }
            loop.exec();
            jobSeconds.push_back(timer.elapsed() / 1000.0);
            QObject::disconnect(a);
            QObject::disconnect(b);
            if (!ok) {
                std::fprintf(stderr, "studio_export: %s failed\n", job.name);
                return 1;
            }
            fallbacks.push_back(fallbackMs);
            QFile::remove(newPath);

            QStringList args;
            double duration = 0;
            QString error;
            engine->buildArgs(clip, 0, 20000, job.project, {}, false, dir.filePath("ref.mp4"), "libx264", &args,
                              &duration, &error);
            QElapsedTimer ref;
            ref.start();
            if (!runFfmpeg(args)) {
                std::fprintf(stderr, "studio_export: the reference run failed\n");
                return 1;
            }
            refSeconds.push_back(ref.elapsed() / 1000.0);
        }
        double const j = bench::median(jobSeconds);
        double const r = bench::median(refSeconds);
        std::printf("  %-38s job %6.2f s  reference %6.2f s  ratio %.2f\n", job.name, j, r, j / r);
    }
    std::printf("  fallback attempts (h264_nvenc, h264_amf) before libx264 starts: %.0f ms (median)\n",
                bench::median(fallbacks));
    return 0;
}
