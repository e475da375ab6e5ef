// What the Clip Studio timeline's lanes cost on the GUI thread: the studio
// page on the real catalogue and engine with its timeline in a window, on a
// one-hour clip of two stereo sound tracks that the benchmark makes (a small
// picture). Prints the median of five runs of one waveform repaint at zoom 1
// (each column the loudest of some 300 bins) and at full zoom, and of one
// level-slider step (a new mix: every head and waveform evaluated again and
// the lanes drawn in the next frame), in GUI-thread CPU time and wall time,
// beside the 16.7 ms of a frame at 60 Hz.
//
//   studio_lanes [clip]   (under an X display; a clip made by an earlier run,
//                          given, is taken instead of a new one)
#include "app/nativetypes.h"
#include "gallery_app.h"
#include "quick_wait.h"
#include "stats.h"

#include "gallery/gallerymodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::Figure;
using bench::measure;
using bench::median;

constexpr int kRuns = 5;
constexpr int kSeconds = 3600;

constexpr char const* kWindow = R"(
import QtQuick
import Korvel

Window {
    width: 1400
    height: 800
    visible: true
    property alias page: page
    property alias timeline: timeline
    GalleryPage {
        id: page
        anchors.fill: parent
        mode: "studio"
        live: true
    }
    ZuzuDavazu {
        id: timeline
        page: page
        y: 380
        z: 100
        width: parent.width
        height: implicitHeight
    }
}
)";

// One hour, 160x90 at one frame a second, tracks "Game" and "Voice", each
// stereo with a tone on either side.
bool makeClip(QString const& path)
{
    QString const d = QString::number(kSeconds);
    auto tone = [&](int hz) { return QStringLiteral("sine=frequency=%1:sample_rate=16000:duration=%2").arg(hz).arg(d); };
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("color=c=#406080:s=160x90:r=1:d=%1").arg(d), "-filter_complex",
                  QStringLiteral("%1[a];%2[b];[a][b]amerge=inputs=2[game];%3[c];%4[e];[c][e]amerge=inputs=2[voice]")
                      .arg(tone(440), tone(660), tone(330), tone(550)),
                  "-map", "0:v", "-map", "[game]", "-map", "[voice]", "-c:v", "libx264", "-preset", "ultrafast", "-g",
                  "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "48k", "-metadata:s:a:0", "title=Game",
                  "-metadata:s:a:1", "title=Voice", path});
    return ffmpeg.waitForFinished(600000) && ffmpeg.exitCode() == 0;
}

bool waitFor(std::function<bool()> const& done, int ms) { return bench::waitEvents(done, ms); }


void print(char const* what, Figure const& f)
{
    std::printf("%-48s %8.2f ms CPU %8.2f ms wall   (a frame at 60 Hz: 16.7 ms)\n", what, median(f.cpu),
                median(f.wall));
}

// The waveform canvases of the source lanes.
void findWaves(QQuickItem* at, std::vector<QQuickItem*>& out)
{
    for (QQuickItem* c : at->childItems()) {
        if (c->objectName() == QLatin1String("waveLoader")) {
            if (auto* wave = c->property("item").value<QQuickItem*>())
                out.push_back(wave);
        }
        findWaves(c, out);
    }
}

// One repaint of `wave`: its paint handler run as the canvas runs it.
void repaint(Figure& f, QQuickItem* wave)
{
    QRect const all(0, 0, int(wave->width()), int(wave->height()));
    measure(f, [&] { QMetaObject::invokeMethod(wave, "paint", Q_ARG(QRect, all)); });
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    // Frames drawn on the GUI thread, so that a step's frame is counted in it.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench-studio-lanes"));
    korvel::registerNativeTypes();

    QTemporaryDir clips;
    QString const clip = clips.filePath(QStringLiteral("KORVEL 2026-12-01 10-00-00.mp4"));
    QElapsedTimer making;
    making.start();
    if (argc > 1 && QFileInfo(QString::fromLocal8Bit(argv[1])).isFile()) {
        if (!QFile::copy(QString::fromLocal8Bit(argv[1]), clip)) {
            std::fprintf(stderr, "could not copy %s\n", argv[1]);
            return 1;
        }
    } else if (!makeClip(clip)) {
        std::fprintf(stderr, "the ffmpeg program could not make the clip\n");
        return 1;
    } else {
        std::printf("made a %d s clip with two stereo tracks in %.1f s\n", kSeconds, making.elapsed() / 1000.0);
    }
    QString const folder = clips.path();
    GalleryModel gallery([folder] { return QList<QString>{folder}; });
    QString const id = bench::onlyVideo(gallery, 30000);
    if (id.isEmpty())
        return 1;

    QQmlEngine engine;
    std::unique_ptr<QObject> const appObject = bench::galleryApp(engine, &gallery);
    std::unique_ptr<QObject> const window = bench::createQml(engine, kWindow, QStringLiteral("qrc:/bench/StudioLanesWindow.qml"));
    if (!window)
        return 1;
    auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
    auto* page = window->property("page").value<QObject*>();
    auto* timeline = window->property("timeline").value<QQuickItem*>();

    QElapsedTimer analysing;
    analysing.start();
    QMetaObject::invokeMethod(page, "openClip", Q_ARG(QVariant, id));
    if (!waitFor([&] { return page->property("waves").isValid() && !page->property("waves").isNull(); }, 300000)) {
        std::fprintf(stderr, "the edit did not open with its waves\n");
        return 1;
    }
    std::printf("the waves map arrived %.1f s after the edit opened\n", analysing.elapsed() / 1000.0);
    std::vector<QQuickItem*> waves;
    if (!waitFor(
            [&] {
                waves.clear();
                findWaves(timeline, waves);
                return waves.size() == 2 && waves[0]->width() > 0
                       && timeline->property("t1").toDouble() > (kSeconds - 1) * 1000.0;
            },
            30000)) {
        std::fprintf(stderr, "the timeline shows no two waveforms of the hour\n");
        return 1;
    }
    bool swapped = false;
    QObject::connect(quickWindow, &QQuickWindow::frameSwapped, quickWindow, [&] { swapped = true; });
    auto nextFrame = [&] {
        swapped = false;
        return waitFor([&] { return swapped; }, 10000);
    };
    nextFrame();

    Figure zoom1, zoomFull, step;
    for (int run = 0; run < kRuns; ++run)
        repaint(zoom1, waves[0]);
    QMetaObject::invokeMethod(timeline, "setZoom", Q_ARG(QVariant, 1e9), Q_ARG(QVariant, kSeconds * 500.0));
    nextFrame();
    for (int run = 0; run < kRuns; ++run)
        repaint(zoomFull, waves[0]);
    QMetaObject::invokeMethod(timeline, "fit");
    nextFrame();

    // A level step on the first source lane, as its slider makes it.
    QVariantMap const lane{{QStringLiteral("kind"), QStringLiteral("source")}, {QStringLiteral("k"), 0}};
    for (int run = 0; run < kRuns; ++run) {
        int const paints = waves[1]->property("paints").toInt();
        bool framed = false;
        measure(step, [&] {
            QMetaObject::invokeMethod(page, "setRowDb", Q_ARG(QVariant, lane), Q_ARG(QVariant, -0.5 * (run + 1)));
            framed = nextFrame();
        });
        if (!framed || waves[1]->property("paints").toInt() == paints) {
            std::fprintf(stderr, "a level step did not repaint the lanes\n");
            return 1;
        }
    }

    std::printf("studio lanes: %d s clip, two stereo lanes, lane area %.0f px; median of %d\n", kSeconds,
                waves[0]->width(), kRuns);
    print("waveform repaint at zoom 1", zoom1);
    print("waveform repaint at full zoom", zoomFull);
    print("level step (new mix, heads, waveforms, frame)", step);
    return 0;
}
