// What a window showing the controller card costs per frame on this machine's
// OpenGL (Mesa llvmpipe under Xvfb): the card at 320 and 640 wide, with the
// 3D controller (pad/3d on) and with the flat picture, redrawn every frame.
// A frame is timed from one frameSwapped to the next while the window asks
// for the next frame at once.
//
// Prints the median frame time of five runs beside one frame at 60 Hz
// (16.7 ms).
//
//   pad3d [frames per run]
#include "app/appcontroller.h"
#include "inputs/gamepadreader.h"
#include "stats.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::median;

bool spinUntil(std::function<bool()> const& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Median frame time (ms) of `frames` frames, the window redrawn every frame.
double frameTime(QQuickWindow* window, int frames)
{
    QElapsedTimer timer;
    std::vector<double> times;
    qint64 last = -1;
    auto const c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        qint64 const now = timer.nsecsElapsed();
        if (last >= 0)
            times.push_back((now - last) / 1e6);
        last = now;
        window->update();
    });
    timer.start();
    window->update();
    spinUntil([&] { return int(times.size()) >= frames; }, 60000);
    QObject::disconnect(c);
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench-pad3d"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    int const frames = argc > 1 ? std::max(5, std::atoi(argv[1])) : 120;

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto* controller = new AppController(nullptr, &engine);
    engine.rootContext()->setContextProperty(QStringLiteral("app"), controller);
    GamepadReader* reader = controller->gamepadReader();

    std::printf("controller card window, median frame time of 5 runs of %d frames (one 60 Hz frame: 16.7 ms):\n",
                frames);
    for (int width : {320, 640}) {
        for (bool view3d : {true, false}) {
            reader->setView3d(view3d);
            QQmlComponent component(&engine);
            component.setData(QStringLiteral("import QtQuick\nimport Korvel\n"
                                             "Window {\n"
                                             "  width: card.width; height: card.height; visible: true;"
                                             " color: \"#3a5a78\"\n"
                                             "  property alias card: card\n"
                                             "  ControllerCard { id: card; active: true; width: %1;"
                                             " height: %1 / aspect }\n"
                                             "}\n")
                                  .arg(width)
                                  .toUtf8(),
                              QUrl(QStringLiteral("qrc:/bench/Pad3D.qml")));
            std::unique_ptr<QObject> root(component.create());
            auto* window = qobject_cast<QQuickWindow*>(root.get());
            if (!window) {
                std::fprintf(stderr, "pad3d: %s\n", qPrintable(component.errorString()));
                return 1;
            }
            auto* card = root->property("card").value<QQuickItem*>();
            bool const ready = spinUntil([&] {
                return window->isExposed() && (!view3d || card->property("pad3d").value<QObject*>() != nullptr);
            });
            if (!ready) {
                std::fprintf(stderr, "pad3d: the card did not come up (3D %s)\n", view3d ? "on" : "off");
                return 1;
            }
            frameTime(window, 10);
            std::vector<double> runs;
            for (int run = 0; run < 5; ++run)
                runs.push_back(frameTime(window, frames));
            std::printf("  width %3d  %-5s %7.2f ms\n", width, view3d ? "3D" : "flat", median(runs));
        }
    }
    return 0;
}
