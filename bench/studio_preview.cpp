// What the preview renders cost: from hoverStrip to stripReady and to
// scrubReady for 10 s and 60 s of a 1080p60 clip with three sound tracks made
// here, from previewMix to mixReady for 60 s, and the decode of one scrub
// frame (the cost of a sharp frame on the stage). Median of three runs each.
//
//   studio_preview
#include "gallery/gallerymodel.h"
#include "studio/zuzudavazu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <vector>

#include "stats.h"

namespace {

bool makeClip(QString const& path, int seconds)
{
    QString const d = QString::number(seconds);
    QProcess p;
    p.setProgram(ZuzuDavazu::ffmpegPath());
    p.setArguments({"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=60:d=" + d, "-f", "lavfi", "-i",
                    "sine=f=440:r=48000:d=" + d, "-f", "lavfi", "-i", "sine=f=660:r=48000:d=" + d, "-f", "lavfi", "-i",
                    "sine=f=880:r=48000:d=" + d, "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a", "-c:v",
                    "libx264", "-preset", "ultrafast", "-g", "120", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
                    path});
    p.start();
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir capture;
    QString const folder = capture.path();
    GalleryModel model([folder] { return QList<QString> {folder}; });
    auto* engine = qobject_cast<ZuzuDavazu*>(model.studio());

    std::printf("preview renders of a 1080p60 clip with three tracks, median of 3 runs\n");
    int second = 12;
    for (int seconds : {10, 60}) {
        QString const clip = capture.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-%1.mp4").arg(second++));
        if (!makeClip(clip, seconds)) {
            std::fprintf(stderr, "studio_preview: the clip could not be made\n");
            return 1;
        }
        QString const id = model.addSaved(clip, QString());
        std::vector<double> strip;
        std::vector<double> scrub;
        std::vector<double> decode;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            QEventLoop loop;
            QString scrubDir;
            auto const a = QObject::connect(engine, &ZuzuDavazu::stripReady, engine,
                                            [&] { strip.push_back(double(timer.elapsed())); });
            auto const b = QObject::connect(engine, &ZuzuDavazu::scrubReady, engine,
                                            [&](QString const&, QString const& url) {
                                                scrub.push_back(double(timer.elapsed()));
                                                scrubDir = QUrl(url).toLocalFile();
                                                loop.quit();
                                            });
            timer.start();
            engine->hoverStrip(id, 0, seconds * 1000);
            loop.exec();
            QObject::disconnect(a);
            QObject::disconnect(b);
            QElapsedTimer d;
            d.start();
            QImage const frame(QDir(scrubDir).filePath(QStringLiteral("f_0001.jpg")));
            decode.push_back(d.nsecsElapsed() / 1e6);
            if (frame.isNull())
                return 1;
        }
        std::printf("  %2d s: to stripReady %6.0f ms, to scrubReady %6.0f ms, one scrub frame decoded in %.1f ms\n",
                    seconds, bench::median(strip), bench::median(scrub), bench::median(decode));
        if (seconds == 60) {
            std::vector<double> mix;
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer timer;
                QEventLoop loop;
                bool ok = false;
                auto const c = QObject::connect(engine, &ZuzuDavazu::mixReady, engine, [&](QString const&, bool done) {
                    ok = done;
                    mix.push_back(double(timer.elapsed()));
                    loop.quit();
                });
                timer.start();
                engine->previewMix(id, 0, 60000, {});
                loop.exec();
                QObject::disconnect(c);
                if (!ok)
                    return 1;
            }
            std::printf("  60 s: previewMix to mixReady %6.0f ms\n", bench::median(mix));
        }
    }
    return 0;
}
