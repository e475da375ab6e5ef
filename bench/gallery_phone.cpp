// How long a phone's gallery command holds the GUI thread when it has to
// decode: a "gallery.thumb" that must make the thumbnail first (a 1080p and a
// 2160p clip, and a 3840x2160 screenshot), and a "gallery.image" that
// prepares a 3840x2160 screenshot for the phone, beside one frame at 60 Hz
// (16.7 ms) and beside the same command answered from the phone stores. The
// answer goes back within the call, so these decodes run on the GUI thread.
// Median of five runs each, every run on a fresh model with the thumbnail
// taken away first.
//
//   gallery_phone
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"
#include "stats.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::median;

constexpr int kRuns = 5;
constexpr double kFrameMs = 1000.0 / 60.0;

bool ffmpeg(QStringList const& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Figures {
    double first = 0;  // the command that decodes
    double cached = 0; // the same command again
    bool ok = true;
};

// One command on a fresh model whose item of `path` has no thumbnail.
Figures measure(QString const& folder, QString const& path, QString const& action)
{
    std::vector<double> first;
    std::vector<double> cached;
    Figures f;
    for (int run = 0; run < kRuns; ++run) {
        GalleryModel model([folder] { return QList<QString>{folder}; });
        GalleryModelInspector const look(model);
        while (look.runningWorkers() > 0) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
        QString const cleaned = QDir::cleanPath(path);
        GalleryModelInspector::dropThumb(model, cleaned);
        GalleryModel::Item const* const item = look.item(cleaned);
        if (!item)
            return Figures{0, 0, false};
        QJsonObject const args{{"t", "cmd"}, {"id", 1}, {"a", action}, {"file", item->id}};
        for (std::vector<double>* into : {&first, &cached}) {
            QJsonObject reply;
            QElapsedTimer timer;
            timer.start();
            QString const error = model.command(action, args, true, QString(), QString(), &reply);
            into->push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!error.isEmpty()) {
                std::fprintf(stderr, "gallery_phone: %s answered %s\n", qPrintable(action), qPrintable(error));
                f.ok = false;
            }
        }
    }
    f.first = median(first);
    f.cached = median(cached);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench"));
    qInstallMessageHandler([](QtMsgType, QMessageLogContext const&, QString const&) {});

    QTemporaryDir folder;
    QString const hd = folder.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-12.mp4"));
    QString const uhd = folder.filePath(QStringLiteral("KORVEL 2026-03-04 10-11-13.mp4"));
    QString const shot = folder.filePath(QStringLiteral("KORVEL Shot 2026-03-04 10-11-14.png"));
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=60:duration=3", "-c:v", "libx264", "-preset",
                 "veryfast", "-pix_fmt", "yuv420p", hd})
        || !ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=60:duration=3", "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", uhd})
        || !ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=3840x2160", "-frames:v", "1", shot})) {
        std::fprintf(stderr, "gallery_phone: the ffmpeg program could not make the sources\n");
        return 1;
    }
    // An hour back, so the scan takes them at once.
    QDateTime const when = QDateTime::currentDateTime().addSecs(-3600);
    for (QString const& f : {hd, uhd, shot}) {
        QFile file(f);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(when, QFileDevice::FileModificationTime);
    }

    struct Case {
        char const* what;
        QString path;
        char const* action;
    } const cases[] = {
        {"gallery.thumb, 1920x1080 clip, thumbnail made", hd, "gallery.thumb"},
        {"gallery.thumb, 3840x2160 clip, thumbnail made", uhd, "gallery.thumb"},
        {"gallery.thumb, 3840x2160 screenshot, thumbnail made", shot, "gallery.thumb"},
        {"gallery.image, 3840x2160 screenshot prepared", shot, "gallery.image"},
    };
    std::printf("GUI thread held per command (median of %d runs; one frame at 60 Hz = %.1f ms)\n", kRuns, kFrameMs);
    int failed = 0;
    for (Case const& c : cases) {
        Figures const f = measure(folder.path(), c.path, QString::fromLatin1(c.action));
        if (!f.ok)
            ++failed;
        std::printf("  %-52s %8.1f ms  (%5.1f frames)   again from the phone store %6.2f ms\n", c.what, f.first,
                    f.first / kFrameMs, f.cached);
    }
    return failed ? 1 : 0;
}
