// What the capture window path costs against the screen path: the real
// controller and root document attached to a 1920x1080 stand-in game drawn
// 60 times a second record a few seconds at 1280x720, 1920x1080 and
// 2560x1440, once through the capture window (the game view drawn, resampled
// by its shader and captured again as a window) and once from the screen.
// Prints, side by side, the frames that reached the file per second and the
// CPU time of the whole process per frame, median of the runs; then the 9:16
// capture's frames per second and distinct pictures per second.
//
//   capture_window_path [seconds per recording, default 4] [runs, default 3] [vertical: the 9:16 capture only]
// Needs the test session (X server, window manager, compositing manager);
// run it inside scripts/test-desktops.sh.
#include "program_on_game.h"
#include "private_home.h"

#include "app/appcontroller.h"
#include "app/sinkmirror.h"
#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"
#include "capture/gameview.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"
#include "platform/backend_registry.h"
#include "platform/platform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtQml/qqml.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::waitUntil;

double processCpuMs()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Frames in the file's video stream, as ffprobe counts them.
int framesIn(QString const& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        QStringLiteral("v:0"), QStringLiteral("-count_frames"),
                                        QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                                        QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    p.waitForFinished(60000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toInt();
}

// The video stream's duration in seconds, as ffprobe reads it.
double durationOf(QString const& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                        QStringLiteral("format=duration"), QStringLiteral("-of"),
                                        QStringLiteral("csv=p=0"), path});
    p.waitForFinished(60000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble();
}

// The decoded frames that differ from the frame before them.
int distinctPicturesIn(QString const& path)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-f"),
                                       QStringLiteral("framemd5"), QStringLiteral("-")});
    p.waitForFinished(120000);
    int n = 0;
    QByteArray previous;
    for (QByteArray const& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith('#') || line.trimmed().isEmpty())
            continue;
        QByteArray const hash = line.mid(line.lastIndexOf(',') + 1).trimmed();
        if (hash != previous)
            ++n;
        previous = hash;
    }
    return n;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double fps = 0;
    double cpuMsPerFrame = 0;
};

} // namespace

int main(int argc, char** argv)
{
    korvel::test::PrivateHome const home;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("korvel-bench-capture-window-path"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    int const seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    int const runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (run it inside scripts/test-desktops.sh)\n");
        return 1;
    }

    QTemporaryDir folder;
    {
        QSettings s;
        s.clear();
        s.setValue(QStringLiteral("capture/folder"), folder.path());
        s.setValue(QStringLiteral("capture/game_audio"), false);
        s.setValue(QStringLiteral("capture/mic_audio"), false);
        s.setValue(QStringLiteral("capture/fps"), 60);
    }

    // The stand-in game: 1920x1080, 60 frames per second, no sound.
    bench::ProgramOnGame program;
    if (!program.start({QStringLiteral("--size"), QStringLiteral("1920x1080"), QStringLiteral("--fps"),
                        QStringLiteral("60"), QStringLiteral("--freq"), QStringLiteral("0"), QStringLiteral("--title"),
                        QStringLiteral("KORVEL bench game")}))
        return 1;
    AppController* const controller = program.controller.get();
    ExportCapture* const capture = controller->exportCapture();

    struct Size {
        char const* name;
        int quality;
        bool upscale;
    };
    Size const sizes[] = {{"1280x720", 2, false}, {"1920x1080", 3, false}, {"2560x1440", 5, true}};

    auto measure = [&](bool windowPath, Size const& size) {
        if (windowPath)
            qputenv("KORVEL_CAPTURE_WINDOW", "1");
        else
            qunsetenv("KORVEL_CAPTURE_WINDOW");
        capture->setQuality(size.quality);
        capture->setUpscale(size.upscale);
        std::vector<double> fps, cpu;
        for (int run = 0; run < runs; ++run) {
            QSignalSpy saved(capture, &ExportCapture::recordingSaved);
            QSignalSpy failed(capture, &ExportCapture::failed);
            capture->toggleRecording();
            if (!waitUntil([&] { return capture->recorder()->isRecording() || !failed.isEmpty(); }, 15000)
                || !failed.isEmpty())
                return Figures {};
            // Past the start-up of the capture.
            waitUntil([] { return false; }, 1000);
            double const cpu0 = processCpuMs();
            QElapsedTimer t;
            t.start();
            waitUntil([] { return false; }, seconds * 1000);
            double const cpuMs = processCpuMs() - cpu0;
            double const wallS = t.elapsed() / 1000.0;
            capture->toggleRecording();
            if (!waitUntil([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 60000) || saved.isEmpty())
                return Figures {};
            // The file also holds the first second; count its frames per
            // second of recording as a whole.
            int const frames = framesIn(saved.last().at(0).toString());
            double const total = wallS + 1.0;
            double const perSecond = frames / total;
            fps.push_back(perSecond);
            cpu.push_back(perSecond > 0 ? cpuMs / (perSecond * wallS) : 0);
            // The capture is released after its idle wait.
            waitUntil([] { return false; }, 7000);
        }
        return Figures {median(fps), median(cpu)};
    };

    std::printf("capture window path against screen path: 1920x1080 game at 60 fps, %d s per recording, "
                "median of %d\n",
                seconds, runs);
    std::printf("%-10s  %22s  %22s\n", "file", "window path", "screen path");
    std::printf("%-10s  %10s %11s  %10s %11s\n", "", "frames/s", "CPU ms/fr", "frames/s", "CPU ms/fr");
    bool const verticalOnly = argc > 3 && QByteArray(argv[3]) == "vertical";
    for (Size const& size : sizes) {
        if (verticalOnly)
            break;
        Figures const window = measure(true, size);
        Figures const screen = measure(false, size);
        std::printf("%-10s  %10.1f %11.2f  %10.1f %11.2f\n", size.name, window.fps, window.cpuMsPerFrame, screen.fps,
                    screen.cpuMsPerFrame);
        std::fflush(stdout);
    }

    // The 9:16 capture of the same game: the frames per second of its file
    // and how many of them are distinct pictures (a picture repeated where
    // the game drew a new one is the same frame twice in a row).
    auto* const vertical = qobject_cast<VerticalCapture*>(controller->vertical());
    if (vertical) {
        std::vector<double> fps, distinct;
        for (int run = 0; run < runs; ++run) {
            QSignalSpy saved(vertical, &VerticalCapture::recordingSaved);
            QSignalSpy failed(vertical, &VerticalCapture::failed);
            vertical->toggleRecording();
            if (!waitUntil([&] { return vertical->recording() || !failed.isEmpty(); }, 15000) || !failed.isEmpty())
                break;
            waitUntil([] { return false; }, seconds * 1000);
            vertical->toggleRecording();
            if (!waitUntil([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 60000) || saved.isEmpty())
                break;
            double const duration = durationOf(saved.last().at(0).toString());
            int const frames = framesIn(saved.last().at(0).toString());
            int const pictures = distinctPicturesIn(saved.last().at(0).toString());
            if (duration > 0) {
                fps.push_back(frames / duration);
                distinct.push_back(pictures / duration);
            }
            waitUntil([] { return false; }, 3000);
        }
        std::printf("9:16 capture of the game: %.1f frames/s in the file, %.1f distinct pictures/s "
                    "(goal >= 30 for a 60 fps game)\n",
                    median(fps), median(distinct));
    }

    return 0;
}
