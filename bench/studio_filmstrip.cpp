// What the timeline's video lane costs while the view moves: the studio page
// on the real catalogue and engine with a 10-minute clip that the benchmark
// makes (320x180, two frames a second), its timeline with a video lane of
// 1000 px (the filmstrip and the lane's marks). Prints, median of five
// runs,
//   - one pan step (a tenth of the view) with the contact sheet loaded, at
//     zoom 1 and at full zoom (400): the GUI thread's CPU from the pan to
//     the frame on screen, and the render pass (beforeRendering to
//     afterRendering), beside the 16.7 ms of a frame at 60 Hz;
//   - the pictures asked of the "clipframe" provider by 100 pan steps
//     before the sheet (eight fallback frames a step while they show), and
//     by 100 steps with the sheet shown (none).
// Run on an X server (the test desktop's Xvfb).
//
//   studio_filmstrip
#include "app/nativetypes.h"
#include "counting_frame_provider.h"
#include "gallery_app.h"
#include "private_home.h"
#include "quick_wait.h"
#include "stats.h"

#include "gallery/gallerymodel.h"
#include "studio/zuzudavazu.h"
#include "studio/zuzudavazu_inspector.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::median;
using bench::threadMs;
using bench::waitEvents;
using korvel::test::CountingFrameProvider;

constexpr int kRuns = 5;
constexpr int kSteps = 100;

constexpr char const* kWindow = R"(
import QtQuick
import Korvel

Window {
    width: 1600
    height: 900
    visible: true
    color: Theme.bg
    property alias page: page
    property alias st: st
    GalleryPage {
        id: page
        anchors.fill: parent
        mode: "studio"
        live: true
    }
    ZuzuDavazu {
        id: st
        page: page
        parent: page
        y: 420
        width: 1400
        height: 420
        Item {
            id: row
            y: 90
            width: st.headW + 2 + 1000
            height: st.videoH
            readonly property var info: ({ kind: "video" })
            readonly property var ly: null
            readonly property bool selected: false
            Rectangle {
                x: st.headW + 2
                width: 1000
                height: parent.height
                color: "#0f141b"
                clip: true
                TimelineFilmstrip { st: st; row: row }
                TimelineLaneOver { st: st; row: row }
            }
        }
    }
}
)";

bool makeClip(QString const& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "color=c=#ff4040:s=320x180:r=2:d=600,hue=h=18*floor(t)", "-an", "-c:v", "libx264", "-preset",
                  "ultrafast", "-pix_fmt", "yuv420p", "-g", "50", path});
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

struct RenderClock {
    std::atomic<qint64> begin {0};
    std::atomic<qint64> spent {0};
    std::atomic<bool> swapped {false};
    QElapsedTimer clock;
};

// One pan step per run: the GUI thread's CPU of the pan itself (the tiles'
// bindings), until the frame is on screen, and the render pass of that
// frame, in ms.
void panSteps(QQuickWindow* window, QObject* st, RenderClock& rc, std::vector<double>& pan, std::vector<double>& gui,
              std::vector<double>& render)
{
    for (int run = 0; run < kRuns; ++run) {
        waitEvents([] { return false; }, 100);
        rc.swapped = false;
        rc.spent = 0;
        double const c0 = threadMs();
        // Back and forth, so that the view stays inside the clip.
        QMetaObject::invokeMethod(st, "panBy", Q_ARG(QVariant, run % 2 == 0 ? 0.1 : -0.1));
        pan.push_back(threadMs() - c0);
        window->update();
        waitEvents([&] { return rc.swapped.load(); }, 5000);
        gui.push_back(threadMs() - c0);
        render.push_back(double(rc.spent.load()) / 1e6);
    }
}

} // namespace

int main(int argc, char** argv)
{
    korvel::test::PrivateHome const home;
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench-studio-filmstrip"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    korvel::registerNativeTypes();

    QTemporaryDir clips;
    QString const clip = clips.filePath(QStringLiteral("KORVEL 2026-11-01 12-00-00.mp4"));
    if (!makeClip(clip)) {
        std::fprintf(stderr, "studio_filmstrip: the ffmpeg program could not make the clip\n");
        return 1;
    }
    QString const folder = clips.path();
    GalleryModel gallery([folder] { return QList<QString>{folder}; });
    if (!waitEvents([&] { return gallery.videos(QStringLiteral("all")).size() == 1; }, 30000)) {
        std::fprintf(stderr, "studio_filmstrip: the catalogue does not list the clip\n");
        return 1;
    }
    QString const id = gallery.videos(QStringLiteral("all")).first().toMap().value(QStringLiteral("itemId")).toString();
    auto* const engineObject = qobject_cast<ZuzuDavazu*>(gallery.studio());

    QQmlEngine engine;
    engine.addImageProvider(QStringLiteral("clipframe"), new CountingFrameProvider);
    std::unique_ptr<QObject> const appObject = bench::galleryApp(engine, &gallery);
    QQmlComponent component(&engine);
    component.setData(kWindow, QUrl(QStringLiteral("qrc:/bench/StudioFilmstripWindow.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window || !engineObject) {
        std::fprintf(stderr, "studio_filmstrip: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QObject* const page = root->property("page").value<QObject*>();
    QObject* const st = root->property("st").value<QObject*>();

    RenderClock rc;
    rc.clock.start();
    QObject::connect(window, &QQuickWindow::beforeRendering, window, [&] { rc.begin = rc.clock.nsecsElapsed(); },
                     Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::afterRendering, window,
                     [&] { rc.spent = rc.clock.nsecsElapsed() - rc.begin; }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { rc.swapped = true; }, Qt::DirectConnection);

    // Before the sheet: the engine finds no ffmpeg program, so none comes.
    QTemporaryDir empty;
    ZuzuDavazuInspector::setProgramFolder(empty.path());
    QByteArray const path = qgetenv("PATH");
    qputenv("PATH", "");
    QMetaObject::invokeMethod(page, "openClip", Q_ARG(QVariant, id));
    if (!waitEvents([&] { return page->property("editing").toBool() && st->property("clipDur").toDouble() > 0; },
                    20000)) {
        std::fprintf(stderr, "studio_filmstrip: the edit did not open\n");
        return 1;
    }
    QObject* const timer = st->findChild<QObject*>(QStringLiteral("stripTimer"));
    waitEvents([&] { return timer && !timer->property("running").toBool(); }, 5000);
    QMetaObject::invokeMethod(st, "setZoom", Q_ARG(QVariant, 4), Q_ARG(QVariant, 0));
    waitEvents([] { return false; }, 500);
    int asked = CountingFrameProvider::requests();
    for (int i = 0; i < kSteps; ++i) {
        QMetaObject::invokeMethod(st, "panBy", Q_ARG(QVariant, i < kSteps / 2 ? 0.01 : -0.01));
        QCoreApplication::processEvents();
    }
    waitEvents([] { return false; }, 500);
    int const beforeSheet = CountingFrameProvider::requests() - asked;

    // The sheet of the same clip, asked for as the timeline asks.
    qputenv("PATH", path);
    ZuzuDavazuInspector::setProgramFolder(QString());
    QMetaObject::invokeMethod(engineObject, "hoverStrip", Q_ARG(QString, id), Q_ARG(qlonglong, 0),
                              Q_ARG(qlonglong, qlonglong(st->property("clipDur").toDouble() + 0.5)));
    if (!waitEvents([&] { return !st->property("stripUrl").toString().isEmpty(); }, 120000)) {
        std::fprintf(stderr, "studio_filmstrip: no contact sheet\n");
        return 1;
    }
    waitEvents([] { return false; }, 1000);
    asked = CountingFrameProvider::requests();
    for (int i = 0; i < kSteps; ++i) {
        QMetaObject::invokeMethod(st, "panBy", Q_ARG(QVariant, i < kSteps / 2 ? 0.01 : -0.01));
        QCoreApplication::processEvents();
    }
    waitEvents([] { return false; }, 500);
    int const withSheet = CountingFrameProvider::requests() - asked;

    std::vector<double> pan1, gui1, render1, panFull, guiFull, renderFull;
    QMetaObject::invokeMethod(st, "fit");
    QMetaObject::invokeMethod(st, "setZoom", Q_ARG(QVariant, 1.0001), Q_ARG(QVariant, 0));
    panSteps(window, st, rc, pan1, gui1, render1);
    QMetaObject::invokeMethod(st, "setZoom", Q_ARG(QVariant, 400), Q_ARG(QVariant, 300000));
    panSteps(window, st, rc, panFull, guiFull, renderFull);
    QQuickItem* const film = root->findChild<QQuickItem*>(QStringLiteral("film"));

    std::printf("studio_filmstrip: a 10-minute clip, video lane 1000 px; median of %d runs (a frame at 60 Hz: "
                "16.7 ms)\n", kRuns);
    std::printf("  %-56s %8.2f ms CPU\n", "pan step, sheet loaded, zoom 1: the pan (bindings)", median(pan1));
    std::printf("  %-56s %8.2f ms CPU\n", "  GUI thread until the frame is on screen", median(gui1));
    std::printf("  %-56s %8.2f ms\n", "  its render pass (before- to afterRendering)", median(render1));
    std::printf("  %-56s %8.2f ms CPU\n", "pan step, sheet loaded, zoom 400: the pan (bindings)", median(panFull));
    std::printf("  %-56s %8.2f ms CPU\n", "  GUI thread until the frame is on screen", median(guiFull));
    std::printf("  %-56s %8.2f ms\n", "  its render pass (before- to afterRendering)", median(renderFull));
    std::printf("  %-56s %8d   (tile width %.0f px)\n", "  tiles", film ? int(film->property("f").toMap().value(
                                                                       QStringLiteral("n")).toInt()) : -1,
                film ? film->property("tw").toDouble() : 0.0);
    std::printf("  %-56s %8d\n", "clipframe requests, 100 pan steps before the sheet", beforeSheet);
    std::printf("  %-56s %8d\n", "clipframe requests, 100 pan steps with the sheet shown", withSheet);
    return 0;
}
