// What the sound radar card and the microphone card cost on the GUI thread,
// at their design size and at twice that: the radar card's repaint of its
// canvas for one published update, and the microphone card's taking of one
// meter update (32 bands, 64 wave samples), each up to the frame that shows
// it. Sources are stand-ins that publish moving figures. Prints the GUI
// thread's CPU time per update and per frame without an update (the median
// of five runs), the wall time per updated frame, beside the radar's 33 ms
// and the meter's 16 ms tick.
//
//   audiocards [updates per run]
#include "stats.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::median;
using bench::threadMs;

// The controller as the cards see it, with stand-in sources.
constexpr char const* kApp = R"(
import QtQml

QtObject {
    property QtObject micMeter: QtObject {
        property var bands: []
        property var wave: []
        property real level: 0
        property real peak: 0
        property bool live: true
        property bool enabled: false
        signal updated()
        function publish(k) {
            const b = []
            for (let i = 0; i < 32; ++i)
                b.push(0.5 + 0.5 * Math.sin(k * 0.21 + i * 0.4))
            const w = []
            for (let i = 0; i < 64; ++i)
                w.push(0.8 * Math.sin(k * 0.7 + i * 0.3))
            bands = b
            wave = w
            level = 0.6 + 0.3 * Math.sin(k * 0.1)
            peak = 0.9
            updated()
        }
    }
    property QtObject mic: QtObject { property bool muted: false }
    property QtObject soundRadar: QtObject {
        property var sectors: []
        property real angle: 0
        property real level: 0
        property real impact: 0
        property bool surround: true
        property bool listening: true
        property bool enabled: false
        signal updated()
        function publish(k) {
            const peakAt = (k * 0.3) % 24
            const s = []
            for (let i = 0; i < 24; ++i) {
                const d = Math.min(Math.abs(i - peakAt), 24 - Math.abs(i - peakAt))
                s.push(Math.exp(-d * d / 4))
            }
            sectors = s
            angle = peakAt * 15 > 180 ? peakAt * 15 - 360 : peakAt * 15
            level = 0.7
            impact = k % 30 === 0 ? 0.8 : 0.1
            updated()
        }
    }
    function use(target, who, on) {
        if (target)
            target.enabled = on
    }
}
)";

constexpr char const* kScene = R"(
import QtQuick
import Korvel

Item {
    id: scene
    property real s: 1
    property string which: "radar"
    width: (which === "radar" ? 196 : 320) * s
    height: (which === "radar" ? 220 : 110) * s
    Loader {
        sourceComponent: parent.which === "radar" ? radarC : micC
        transform: Scale { xScale: scene.s; yScale: scene.s }
        onLoaded: item.active = true
    }
    Component { id: radarC; SoundRadarCard {} }
    Component { id: micC; MicCard {} }
}
)";

// Milliseconds per update of the source named `source` with its frame, and
// per frame without an update, for one card at one scale.
struct Figures {
    double withUpdate = 0; // GUI thread CPU, ms
    double idleFrame = 0;  // GUI thread CPU, ms
    double wall = 0;       // ms per updated frame
};

Figures run(QQmlEngine& engine, QObject* app, char const* which, char const* source, double scale, int updates)
{
    QQuickWindow window;
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/scene.qml")));
    QObject* made = component.beginCreate(engine.rootContext());
    if (!made) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(made));
    root->setProperty("s", scale);
    root->setProperty("which", QString::fromLatin1(which));
    component.completeCreate();
    root->setParentItem(window.contentItem());
    window.resize(int(root->width()), int(root->height()));
    window.show();
    QObject* src = app->property(source).value<QObject*>();

    // One frame shown after `change` ran.
    int swapped = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swapped; }, Qt::QueuedConnection);
    auto frame = [&](auto change) {
        int const before = swapped;
        change();
        window.requestUpdate();
        while (swapped == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    for (int i = 0; i < 20; ++i) // warm up: textures, shader programs, layers
        frame([&] { QMetaObject::invokeMethod(src, "publish", Q_ARG(QVariant, QVariant(i))); });

    std::vector<double> runs;
    std::vector<double> idle;
    std::vector<double> walls;
    int k = 0;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer clock;
        clock.start();
        double t0 = threadMs();
        for (int i = 0; i < updates; ++i)
            frame([&] { QMetaObject::invokeMethod(src, "publish", Q_ARG(QVariant, QVariant(++k))); });
        runs.push_back((threadMs() - t0) / updates);
        walls.push_back(double(clock.nsecsElapsed()) / 1e6 / updates);
        t0 = threadMs();
        for (int i = 0; i < updates; ++i)
            frame([] {});
        idle.push_back((threadMs() - t0) / updates);
    }
    return {median(runs), median(idle), median(walls)};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    int const updates = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent appComponent(&engine);
    appComponent.setData(kApp, QUrl(QStringLiteral("qrc:/bench/app.qml")));
    std::unique_ptr<QObject> app(appComponent.create());
    if (!app) {
        std::fprintf(stderr, "%s\n", qPrintable(appComponent.errorString()));
        return 1;
    }
    engine.rootContext()->setContextProperty(QStringLiteral("app"), app.get());

    std::printf("platform %s, %d updates per run, median of 5 runs\n",
                qPrintable(QGuiApplication::platformName()), updates);
    std::printf("%-28s %6s %14s %14s %14s %8s\n", "card", "scale", "GUI cpu/update", "GUI cpu/frame",
                "wall/update", "budget");
    for (double scale : {1.0, 2.0}) {
        Figures const radar = run(engine, app.get(), "radar", "soundRadar", scale, updates);
        std::printf("%-28s %6.0f %11.3f ms %11.3f ms %11.3f ms %5d ms\n", "sound radar card (repaint)", scale,
                    radar.withUpdate, radar.idleFrame, radar.wall, 33);
    }
    for (double scale : {1.0, 2.0}) {
        Figures const mic = run(engine, app.get(), "mic", "micMeter", scale, updates);
        std::printf("%-28s %6.0f %11.3f ms %11.3f ms %11.3f ms %5d ms\n", "microphone card (update)", scale,
                    mic.withUpdate, mic.idleFrame, mic.wall, 16);
    }
    return 0;
}
