// What the capture window path costs against the screen path: the real
// controller and root document attached to a 1920x1080 stand-in game drawn
// 60 times a second record a few seconds at 1280x720, 1920x1080 and
// 2560x1440, once through the capture window (the game view drawn, resampled
// by its shader and captured again as a window) and once from the screen.
// Prints, side by side, the frames that reached the file per second and the
// CPU time of the whole process per frame, median of the runs; then, for the
// 9:16 capture in a layout without and one with the blurred background, its
// frames per second, distinct pictures per second and CPU time per distinct
// picture, in all and by thread group.
//
//   capture_window_path [seconds per recording, default 4] [runs, default 3]
//                       [vertical: the 9:16 capture only, the overlay's cards off] [9:16 layout: that one only]
// Needs the test session (X server, window manager, compositing manager);
// run it inside scripts/test-desktops.sh.
#include "program_on_game.h"
#include "private_home.h"
#include "thread_times.h"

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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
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

// The decoded frames that show a new picture: those that differ from the
// frame before them by more than the encoder's own noise somewhere (the
// game's clock flips whole cells between black and white). A picture
// encoded again, as a repeat, decodes a little differently each time (the
// encoder refines it), so equal checksums would count repeats as new.
int distinctPicturesIn(QString const& path)
{
    constexpr int kW = 270;
    constexpr int kH = 480;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-vf"),
                                       QStringLiteral("scale=%1:%2:flags=area,format=gray").arg(kW).arg(kH),
                                       QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
    p.waitForFinished(120000);
    QByteArray const pixels = p.readAllStandardOutput();
    int n = 0;
    for (qsizetype at = 0; at + kW * kH <= pixels.size(); at += kW * kH) {
        bool changed = at == 0;
        for (qsizetype i = 0; !changed && i < kW * kH; ++i)
            changed = std::abs(int(std::uint8_t(pixels[at + i])) - int(std::uint8_t(pixels[at - kW * kH + i]))) > 96;
        n += changed ? 1 : 0;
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
    bool const verticalOnly = argc > 3 && QByteArray(argv[3]) == "vertical";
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
        if (verticalOnly) {
            // The 9:16 capture alone: the overlay's default cards, which
            // redraw the overlay window at the game's rate, stay off.
            for (char const* card : {"logo_on", "clock_on", "mic_on"})
                s.setValue(QStringLiteral("overlay/") + QLatin1String(card), false);
        }
    }

    // The stand-in game: 1920x1080, 60 frames per second, no sound, its
    // clock drawn across its top on every frame (so that every picture it
    // draws differs from the one before).
    bench::ProgramOnGame program;
    if (!program.start({QStringLiteral("--size"), QStringLiteral("1920x1080"), QStringLiteral("--fps"),
                        QStringLiteral("60"), QStringLiteral("--freq"), QStringLiteral("0"), QStringLiteral("--timebar"), QStringLiteral("--title"),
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
    for (Size const& size : sizes) {
        if (verticalOnly)
            break;
        Figures const window = measure(true, size);
        Figures const screen = measure(false, size);
        std::printf("%-10s  %10.1f %11.2f  %10.1f %11.2f\n", size.name, window.fps, window.cpuMsPerFrame, screen.fps,
                    screen.cpuMsPerFrame);
        std::fflush(stdout);
    }

    // The 9:16 capture of the same game, in the centre-crop layout and in
    // the blurred-background one: the frames per second of its file, how
    // many of them are distinct pictures (a picture repeated where the game
    // drew a new one is the same frame twice in a row), and the CPU time of
    // the whole process per distinct picture, which holds better than the
    // rate on a shared machine; then where that time went, by thread group.
    auto* const vertical = qobject_cast<VerticalCapture*>(controller->vertical());
    // The game's time bar changes its right-hand cells on every frame it
    // draws: the cover layout is cut at the game's right edge to show them.
    struct Layout {
        int index;
        double cropX;
        char const* name;
    };
    Layout const layouts[] = {{1, 1.0, "layout 1 (cover)"}, {2, 0.5, "layout 2 (blur fill)"}};
    for (Layout const& layout : layouts) {
        if (!vertical)
            break;
        if (argc > 4 && std::atoi(argv[4]) != layout.index)
            continue;
        vertical->setLayout(layout.index);
        vertical->setCropX(layout.cropX);
        vertical->setShowCam(false);
        std::vector<double> fps, distinct, cpuPerPicture;
        std::vector<std::map<QString, double>> groups;
        for (int run = 0; run < runs; ++run) {
            QSignalSpy saved(vertical, &VerticalCapture::recordingSaved);
            QSignalSpy failed(vertical, &VerticalCapture::failed);
            vertical->toggleRecording();
            if (!waitUntil([&] { return vertical->recording() || !failed.isEmpty(); }, 15000) || !failed.isEmpty())
                break;
            // Past the capture's settling.
            waitUntil([] { return false; }, 1000);
            double const cpu0 = processCpuMs();
            auto const threads0 = bench::threadTimes();
            QElapsedTimer t;
            t.start();
            waitUntil([] { return false; }, seconds * 1000);
            double const cpuMs = processCpuMs() - cpu0;
            auto const threads1 = bench::threadTimes();
            double const wallS = t.elapsed() / 1000.0;
            vertical->toggleRecording();
            if (!waitUntil([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 60000) || saved.isEmpty())
                break;
            QString const file = saved.last().at(0).toString();
            double const duration = durationOf(file);
            int const frames = framesIn(file);
            int const pictures = distinctPicturesIn(file);
            if (duration > 0 && pictures > 0) {
                fps.push_back(frames / duration);
                distinct.push_back(pictures / duration);
                double const perSecond = pictures / duration;
                cpuPerPicture.push_back(cpuMs / (perSecond * wallS));
                std::map<QString, double> g;
                for (auto const& [tid, after] : threads1) {
                    auto const was = threads0.find(tid);
                    double const ms = after.ms - (was != threads0.end() ? was->second.ms : 0.0);
                    // Threads of one kind ("llvmpipe-3") count together.
                    QString name = after.name;
                    name.remove(QRegularExpression(QStringLiteral("[-:]?[0-9]+$")));
                    g[name] += ms / (perSecond * wallS);
                }
                groups.push_back(std::move(g));
            }
            QFile::remove(file);
            waitUntil([] { return false; }, 3000);
        }
        std::printf("9:16 capture of the game, %s: %.1f frames/s in the file, %.1f distinct pictures/s "
                    "(goal >= 30 for a 60 fps game), %.1f CPU ms per distinct picture\n",
                    layout.name, median(fps), median(distinct), median(cpuPerPicture));
        // The thread groups of the median run, largest first.
        if (!groups.empty()) {
            std::vector<std::pair<std::size_t, double>> order;
            for (std::size_t i = 0; i < cpuPerPicture.size(); ++i)
                order.push_back({i, cpuPerPicture[i]});
            std::sort(order.begin(), order.end(), [](auto const& a, auto const& b) { return a.second < b.second; });
            std::vector<std::pair<QString, double>> byTime(groups[order[order.size() / 2].first].begin(),
                                                            groups[order[order.size() / 2].first].end());
            std::sort(byTime.begin(), byTime.end(), [](auto const& a, auto const& b) { return a.second > b.second; });
            for (auto const& [name, ms] : byTime)
                if (ms >= 0.5)
                    std::printf("    %-20s %6.1f CPU ms per distinct picture\n", qUtf8Printable(name), ms);
        }
        std::fflush(stdout);
    }

    return 0;
}
