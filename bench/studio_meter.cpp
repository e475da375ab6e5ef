// What the stage level meter costs on the GUI thread, and whether the mix
// player keeps in step without seeking: the studio page on the real
// catalogue and engine, with a 60 s clip of three sound tracks that the
// benchmark makes, playing first with the file's own sound (the meter adds
// up the lanes' peaks) and then with its preview mix (the meter asks the
// engine, meterAt). Prints the median of five runs of one sample() in
// GUI-thread CPU time beside the 33 ms between two ticks, and the number of
// times the mix player was moved (a position jump of more than 100 ms
// against the clock) during 20 s of playback.
//
//   studio_meter          (under an X display with a PulseAudio server)
#include "gallery_app.h"
#include "quick_wait.h"
#include "stats.h"

#include "gallery/gallerymodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::median;
using bench::threadMs;

constexpr int kRuns = 5;
constexpr int kCalls = 200;
constexpr int kPlayMs = 20000;

constexpr char const* kWindow = R"(
import QtQuick
import QtMultimedia
import Korvel

Window {
    width: 1280
    height: 720
    visible: true
    property alias page: page
    property alias meter: meter
    property int seeks: 0
    property real lastPos: -1
    property real lastAt: 0
    GalleryPage {
        id: page
        anchors.fill: parent
        mode: "studio"
        live: true
    }
    StageMeter {
        id: meter
        page: page
        x: parent.width - 90
        y: 14
        width: 78
        height: 400
    }
    // A jump of the mix player's position that the clock does not explain
    // is a seek.
    Connections {
        target: page.mixPlayer
        function onPositionChanged() {
            const now = Date.now()
            const p = page.mixPlayer.position
            if (lastPos >= 0 && page.mixPlayer.playbackState === MediaPlayer.PlayingState
                && Math.abs((p - lastPos) - (now - lastAt)) > 100)
                ++seeks
            lastPos = p
            lastAt = now
        }
    }
}
)";

bool makeClip(QString const& path)
{
    auto sine = [](int hz) { return QStringLiteral("0.3*sin(2*PI*%1*t)").arg(hz); };
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=#406080:s=640x360:r=30:d=60",
                  "-f", "lavfi", "-i", QStringLiteral("aevalsrc=%1+%2|%2:s=48000:d=60").arg(sine(440), sine(660)),
                  "-f", "lavfi", "-i", QStringLiteral("aevalsrc=%1|0:s=48000:d=60").arg(sine(440)), "-f", "lavfi",
                  "-i", QStringLiteral("aevalsrc=%1:s=48000:d=60").arg(sine(660)), "-map", "0:v", "-map", "1:a",
                  "-map", "2:a", "-map", "3:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                  "-c:a", "aac", "-metadata:s:a:0", "title=Game + Mic", "-metadata:s:a:1", "title=Game",
                  "-metadata:s:a:2", "title=Mic", path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

bool waitFor(std::function<bool()> const& done, int ms) { return bench::waitEvents(done, ms); }

// The median GUI-thread time of one sample(), over five runs of 200.
double sampleMs(QObject* meter)
{
    std::vector<double> runs;
    for (int r = 0; r < kRuns; ++r) {
        double const c0 = threadMs();
        for (int i = 0; i < kCalls; ++i)
            QMetaObject::invokeMethod(meter, "sample");
        runs.push_back((threadMs() - c0) / kCalls);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return median(runs);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench-studio-meter"));

    QTemporaryDir clips;
    QString const clip = clips.filePath(QStringLiteral("KORVEL 2026-12-01 10-00-00.mp4"));
    if (!makeClip(clip)) {
        std::fprintf(stderr, "the ffmpeg program could not make the clip\n");
        return 1;
    }
    QString const folder = clips.path();
    GalleryModel gallery([folder] { return QList<QString>{folder}; });
    QString const id = bench::onlyVideo(gallery, 30000);
    if (id.isEmpty())
        return 1;

    QQmlEngine engine;
    std::unique_ptr<QObject> const appObject = bench::galleryApp(engine, &gallery);
    std::unique_ptr<QObject> const window = bench::createQml(engine, kWindow, QStringLiteral("qrc:/bench/StudioMeterWindow.qml"));
    if (!window)
        return 1;
    auto* page = window->property("page").value<QObject*>();
    auto* meter = window->property("meter").value<QObject*>();
    auto* player = page->property("gPlayer").value<QObject*>();
    auto* mixTimer = page->property("mixTimer").value<QObject*>();

    QMetaObject::invokeMethod(page, "openClip", Q_ARG(QVariant, id));
    if (!waitFor([&] { return page->property("waves").isValid() && !page->property("waves").isNull(); }, 60000)) {
        std::fprintf(stderr, "the edit did not open with its waves\n");
        return 1;
    }
    // First the file's own sound: no preview yet.
    QMetaObject::invokeMethod(mixTimer, "stop");
    QMetaObject::invokeMethod(player, "play");
    if (!waitFor([&] { return page->property("playing").toBool() && player->property("position").toLongLong() > 1000; },
                 20000)) {
        std::fprintf(stderr, "the clip does not play\n");
        return 1;
    }
    double const sumMs = sampleMs(meter);

    // Then the preview mix, once the engine holds its levels.
    QMetaObject::invokeMethod(mixTimer, "start");
    bool const mixed = waitFor(
        [&] {
            if (page->property("mixUrl").toString().isEmpty())
                return false;
            QVariantList v;
            QMetaObject::invokeMethod(gallery.studio(), "meterAt", Q_RETURN_ARG(QVariantList, v),
                                      Q_ARG(qlonglong, player->property("position").toLongLong()), Q_ARG(int, 40));
            return v.size() == 2 && v[0].toDouble() > 0;
        },
        30000);
    if (!mixed) {
        std::fprintf(stderr, "no preview mix with levels\n");
        return 1;
    }
    // The mix player's first start at the picture's position is a seek of
    // its own; counting begins once it plays.
    if (!waitFor([&] {
            auto* mix = page->property("mixPlayer").value<QObject*>();
            return mix && mix->property("playbackState").toInt() == 1 && mix->property("position").toLongLong() > 0;
        }, 20000)) {
        std::fprintf(stderr, "the mix player does not play\n");
        return 1;
    }
    double const mixMs = sampleMs(meter);
    QElapsedTimer settle;
    settle.start();
    waitFor([&] { return settle.elapsed() >= 500; }, 2000);
    window->setProperty("lastPos", -1);
    int const seeksBefore = window->property("seeks").toInt();
    QElapsedTimer played;
    played.start();
    waitFor([&] { return played.elapsed() >= kPlayMs; }, kPlayMs + 1000);
    int const seeks = window->property("seeks").toInt() - seeksBefore;

    std::printf("studio_meter: one sample() on the GUI thread, median of %d runs of %d (a tick every 33 ms)\n", kRuns,
                kCalls);
    std::printf("  %-40s %8.4f ms CPU\n", "lanes' sum (no preview mix)", sumMs);
    std::printf("  %-40s %8.4f ms CPU\n", "preview mix (meterAt)", mixMs);
    std::printf("  %-40s %8d   (during %d s of playback; 0 expected)\n", "mix player seeks", seeks, kPlayMs / 1000);
    QMetaObject::invokeMethod(player, "stop");
    return 0;
}
