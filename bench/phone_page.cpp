// What the Phone page costs while a phone shares its screen: the settings
// window on the Phone page, its Phone screen card fed by a stand-in of the
// phone screen session that publishes a monitor map four times a second and
// levels and a spectrum every 50 ms, as the session does. Prints the CPU time
// per second of the GUI thread, of the canvases' render threads, of the
// scene graph's render thread, of Mesa's llvmpipe rasteriser threads and of
// the whole process, the median of five
// runs, at window sizes 1280x720 and 1920x1080, beside one core (1000 ms per
// second), each beside the same window and share on the first page. The canvases share one render thread (the count is shown beside
// their figure). Needs an X display.
//
//   phone_page [seconds per run]
#include "app/nativetypes.h"
#include "stats.h"
#include "thread_times.h"
#include "tree_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::median;
using bench::threadTimes;

// The phone screen session as the page reads it, publishing moving figures.
constexpr char const* kSession = R"(
import QtQml

QtObject {
    property string state: "live"
    property string phone: "Bench phone"
    property bool mic: true
    property size videoSize: Qt.size(1080, 2400)
    property int fps: 60
    property int kbps: 6200
    property string quality: "720p60"
    property string codec: "H264"
    property bool everStarted: true
    readonly property bool screen: true
    property QtObject videoSink: null
    property var monitor: ({})
    property var spectrum: []
    property real levelL: -60
    property real levelR: -60
    signal changed()
    function requestQuality(name) { return true }

    property int k: 0
    property var hist: ({})
    function push(key, v) {
        const a = (hist[key] || new Array(240).fill(0)).slice(1)
        a.push(v)
        hist[key] = a
    }
    property QtObject monitorTick: Timer {
        interval: 250; repeat: true; running: true
        onTriggered: {
            const k = ++parent.k
            parent.push("fpsIn", 15)
            parent.push("fpsOut", 15)
            parent.push("gen", 0)
            parent.push("kbps", 5000 + 1500 * Math.sin(k / 9))
            parent.push("gap16", 13)
            parent.push("gap33", 2)
            parent.push("gap50", k % 13 === 0 ? 1 : 0)
            parent.push("corrupt", k % 97 === 0 ? 1 : 0)
            parent.push("pli", k % 89 === 0 ? 1 : 0)
            parent.push("late", k % 41 === 0 ? 1 : 0)
            const m = {}
            for (const key in parent.hist)
                m[key] = parent.hist[key]
            m.kbpsCap = 8000; m.srcMs = 16.7; m.paceMs = 48; m.genMs = 0; m.rate = 4
            parent.monitor = m
        }
    }
    property QtObject levelTick: Timer {
        interval: 50; repeat: true; running: true
        onTriggered: {
            const t = Date.now() / 1000
            parent.levelL = -18 + 12 * Math.sin(t * 3)
            parent.levelR = -20 + 12 * Math.sin(t * 2.3)
            const s = []
            for (let i = 0; i < 32; ++i)
                s.push(Math.max(0, 0.7 - i * 0.015 + 0.25 * Math.sin(t * 5 + i * 0.7)))
            parent.spectrum = s
        }
    }
}
)";

struct Figures {
    double gui = 0, canvas = 0, sceneGraph = 0, raster = 0, process = 0; // ms of CPU per second
    int canvasThreads = 0;
};

void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

Figures run(QQmlEngine& engine, int width, int height, int seconds, int page)
{
    QQmlComponent component(&engine);
    component.setData("import Korvel\nConfigWindow {}", QUrl(QStringLiteral("qrc:/bench/window.qml")));
    std::unique_ptr<QObject> made(component.create());
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    window->setProperty("page", page);
    window->resize(width, height);
    window->show();
    spin(2000); // warm up: the page laid out, canvases and their threads made

    QString const gui = QString::number(getpid());
    std::vector<double> guiMs, canvasMs, sgMs, rasterMs, processMs;
    int canvasThreads = 0;
    for (int r = 0; r < 5; ++r) {
        auto const before = threadTimes();
        double const p0 = bench::processMs();
        QElapsedTimer clock;
        clock.start();
        spin(seconds * 1000);
        double const wall = double(clock.nsecsElapsed()) / 1e9;
        double const p1 = bench::processMs();
        auto const after = threadTimes();
        double g = 0, c = 0, s = 0, l = 0;
        int n = 0;
        for (auto const& [tid, t] : after) {
            auto const was = before.find(tid);
            double const d = t.ms - (was != before.end() ? was->second.ms : 0);
            if (tid == gui)
                g += d;
            else if (t.name.startsWith(QStringLiteral("QQuickContext2D")) || t.name.startsWith(QStringLiteral("QQuickCanvas"))) {
                c += d;
                ++n;
            } else if (t.name.startsWith(QStringLiteral("QSGRenderThread")))
                s += d;
            else if (t.name.startsWith(QStringLiteral("llvmpipe")))
                l += d;
        }
        canvasThreads = n;
        guiMs.push_back(g / wall);
        canvasMs.push_back(c / wall);
        sgMs.push_back(s / wall);
        rasterMs.push_back(l / wall);
        processMs.push_back((p1 - p0) / wall);
    }
    window->hide();
    return {median(guiMs), median(canvasMs), median(sgMs), median(rasterMs), median(processMs), canvasThreads};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("KORVEL bench"));
    QGuiApplication::setApplicationName(QStringLiteral("phone_page"));
    // The settings window's remembered size and page stay out of the user's
    // settings.
    QStandardPaths::setTestModeEnabled(true);
    korvel::registerNativeTypes();
    int const seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent appComponent(&engine, QUrl::fromLocalFile(korveltest::qTreePath(KORVEL_BENCH_FAKE_APP)));
    std::unique_ptr<QObject> app(appComponent.create());
    if (!app) {
        std::fprintf(stderr, "%s\n", qPrintable(appComponent.errorString()));
        return 1;
    }
    QQmlComponent sessionComponent(&engine);
    sessionComponent.setData(kSession, QUrl(QStringLiteral("qrc:/bench/session.qml")));
    std::unique_ptr<QObject> session(sessionComponent.create());
    if (!session) {
        std::fprintf(stderr, "%s\n", qPrintable(sessionComponent.errorString()));
        return 1;
    }
    app->setProperty("phoneScreen", QVariant::fromValue(session.get()));
    engine.rootContext()->setContextProperty(QStringLiteral("app"), app.get());

    std::printf("platform %s, %d s per run, median of 5 runs; one core = 1000 ms/s\n",
                qPrintable(QGuiApplication::platformName()), seconds);
    std::printf("%-17s %10s %16s %17s %14s %13s\n", "window", "GUI ms/s", "canvases ms/s", "scene graph ms/s",
                "llvmpipe ms/s", "process ms/s");
    for (auto [w, h] : {std::pair {1280, 720}, std::pair {1920, 1080}}) {
        // The Phone page, and as the reference the same window and share on
        // the first page.
        for (int page : {8, 0}) {
            Figures const f = run(engine, w, h, seconds, page);
            std::printf("%4dx%-5d %-6s %10.1f %12.1f (%d) %17.1f %14.1f %13.1f\n", w, h, page == 8 ? "Phone" : "page 0",
                        f.gui, f.canvas, f.canvasThreads, f.sceneGraph, f.raster, f.process);
        }
    }
    return 0;
}
