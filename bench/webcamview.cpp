// What a keyed facecam view costs per camera frame: a 320 x 240 view with the
// green key on, fed 1280 x 720 frames through its phone sink (the same chain
// as the webcam's), alone and with a second view mirroring it in the same
// window. Prints, as the median of five runs, the GUI thread's CPU time per
// frame (taking the frame up to its shown picture) and the render thread's
// wall time per frame from the frame's start to its end (upload, layers,
// keying pass, submit and present), beside the 33.3 ms between frames at 30 fps. Needs an
// X display with OpenGL (the software scene graph draws no shader effects).
//
//   webcamview [frames per run]
#include "app/nativetypes.h"
#include "app/sinkmirror.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"
#include "stats.h"

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QtQml/qqml.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::median;
using bench::threadMs;

constexpr char const* kScene = R"(
import QtQuick
import QtMultimedia
import Korvel

Rectangle {
    property bool withMirror: false
    readonly property QtObject phoneSink: phone.videoSink
    width: 660
    height: 250
    color: "#202020"
    VideoOutput { id: phone; width: 1; height: 1; visible: false }
    WebcamView {
        id: view
        x: 5; y: 5; width: 320; height: 240
        usePhone: true
        phoneSink: phone.videoSink
        phoneState: "live"
        active: true
        keyEnabled: true
    }
    Loader {
        active: parent.withMirror
        x: 335; y: 5
        sourceComponent: WebcamView {
            width: 320; height: 240
            mirrorFrom: view
            active: true
            keyEnabled: true
        }
    }
}
)";

// Green-screen pictures with a moving grey block, made once.
std::vector<QVideoFrame> makeFrames(int count)
{
    std::vector<QVideoFrame> frames;
    for (int i = 0; i < count; ++i) {
        QVideoFrame frame(QVideoFrameFormat(QSize(1280, 720), QVideoFrameFormat::Format_RGBA8888));
        frame.map(QVideoFrame::WriteOnly);
        for (int y = 0; y < 720; ++y) {
            auto* row = reinterpret_cast<quint32*>(frame.bits(0) + y * frame.bytesPerLine(0));
            for (int x = 0; x < 1280; ++x) {
                bool const block = x > 300 + i * 20 && x < 700 + i * 20 && y > 160 && y < 560;
                row[x] = block ? 0xff808080u : 0xff00ff00u; // RGBA in memory: little-endian ABGR
            }
        }
        frame.unmap();
        frames.push_back(frame);
    }
    return frames;
}

struct Figures {
    double gui = 0;    // GUI thread CPU, ms per frame
    double render = 0; // render thread frame wall time, ms per frame
};

Figures run(QQmlEngine& engine, bool withMirror, int count)
{
    QQuickWindow window;
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/webcamview.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    root->setProperty("withMirror", withMirror);
    root->setParentItem(window.contentItem());
    window.resize(int(root->width()), int(root->height()));
    window.show();
    auto* sink = qobject_cast<QVideoSink*>(root->property("phoneSink").value<QObject*>());
    std::vector<QVideoFrame> const frames = makeFrames(8);

    std::atomic<qint64> renderNs {0};
    std::chrono::steady_clock::time_point renderStart;
    QObject::connect(&window, &QQuickWindow::beforeFrameBegin, &window,
                     [&] { renderStart = std::chrono::steady_clock::now(); }, Qt::DirectConnection);
    QObject::connect(&window, &QQuickWindow::afterFrameEnd, &window, [&] {
        renderNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - renderStart).count();
    }, Qt::DirectConnection);
    int swapped = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swapped; }, Qt::QueuedConnection);
    int k = 0;
    auto frame = [&] {
        int const before = swapped;
        sink->setVideoFrame(frames[size_t(k++) % frames.size()]);
        window.requestUpdate();
        while (swapped == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    for (int i = 0; i < 30; ++i) // warm up: shader programs, layers, textures
        frame();

    std::vector<double> gui, render;
    for (int r = 0; r < 5; ++r) {
        renderNs = 0;
        double const t0 = threadMs();
        for (int i = 0; i < count; ++i)
            frame();
        gui.push_back((threadMs() - t0) / count);
        render.push_back(double(renderNs.load()) / 1e6 / count);
    }
    return {median(gui), median(render)};
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    int const count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    korvel::registerNativeTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    std::printf("platform %s, 1280x720 frames into a 320x240 green-keyed view, %d frames per run, median of 5 runs\n",
                qPrintable(QGuiApplication::platformName()), count);
    std::printf("reference: 33.3 ms between frames at 30 fps\n");
    for (bool const withMirror : {false, true}) {
        Figures const f = run(engine, withMirror, count);
        std::printf("%-18s GUI thread %.2f ms/frame, render thread %.2f ms/frame\n",
                    withMirror ? "view + mirror" : "view alone", f.gui, f.render);
    }
    return 0;
}
