// What the keys and aim cards cost on the GUI thread, fed by the real input
// monitor (no window system: its raw events are handed in as the window
// system would hand them, on a clock of the program's).
//
// - One aim-card paint with a 600-point spray and a 600-point ghost while
//   firing: from the start of the window's frame (its update request, in
//   which the scene is polished) to the end of the canvas's paint handler,
//   and to the canvas's report that the picture was made.
// - One keys-card update after a stateChanged: the monitor's tick that
//   emits it with a key pressed or released, through which every binding of
//   the card re-evaluates, with one card of each layout shown, beside the
//   same tick with no card.
//
// Prints the medians of five runs beside one frame at 60 Hz (16.7 ms) and the
// monitor's 16 ms tick.
//
//   inputcards [paints per run] [updates per run]
#include "app/appcontroller.h"
#include "inputs/inputmonitor.h"
#include "inputs/inputmonitor_inspector.h"
#include "platform/platform.h"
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
#include <functional>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::median;

korvel::RawInputEvent event(std::uint8_t kind, char const* name, bool down, int dx = 0, int dy = 0)
{
    korvel::RawInputEvent e;
    e.kind = kind;
    e.name = name;
    e.down = down;
    e.dx = dx;
    e.dy = dy;
    return e;
}

// A spray of 700 motion ticks, so that the trail is at its 600 points.
void spray(InputMonitorInspector& in, qint64& clock, int dx)
{
    in.raw(event(korvel::RawInputEvent::MouseButton, "LMB", true));
    for (int i = 0; i < 700; ++i) {
        in.raw(event(korvel::RawInputEvent::MouseMove, "", false, (i % 7) - 3 + dx, 3 + (i % 5)));
        clock += 16;
        in.tick();
    }
}

// Runs the event loop until `done` (at most 5 s).
bool spinUntil(std::function<bool()> const& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Times one paint of the drawing area.
class Probe : public QObject {
    Q_OBJECT
public:
    QElapsedTimer timer;
    qint64 start = -1, handled = -1, painted = -1;
    bool armed = false;
    void arm()
    {
        start = handled = painted = -1;
        armed = true;
    }
    // The window's frame begins with its update request: polishing, where
    // the canvas paints, follows within it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && armed && start < 0)
            start = timer.nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }
public slots:
    void onPaint()
    {
        if (armed && handled < 0)
            handled = timer.nsecsElapsed();
    }
    void onPainted()
    {
        if (armed && handled >= 0 && painted < 0) {
            painted = timer.nsecsElapsed();
            armed = false;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench-inputcards"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings().clear();
    int const paints = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    int const updates = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto* controller = new AppController(nullptr, &engine);
    engine.rootContext()->setContextProperty(QStringLiteral("app"), controller);
    InputMonitor* monitor = controller->inputMonitor();
    InputMonitorInspector in(*monitor);
    qint64 clock = 0;
    in.setClock([&clock] { return clock; });

    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Korvel\n"
                      "Window {\n"
                      "  width: 1400; height: 700; visible: true; color: \"#3a5a78\"\n"
                      "  property alias aim: aim\n"
                      "  AimCard { id: aim; active: true }\n"
                      "  Component { id: keysC; KeysCard { active: true } }\n"
                      "  function addKeys(layout) {\n"
                      "    const card = keysC.createObject(contentItem, { x: 420 + 470 * (layout === \"full\" ? 1 : 0),"
                      " y: layout === \"minimal\" ? 340 : 0 })\n"
                      "    card.layout = layout\n"
                      "    return card\n"
                      "  }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/bench/InputCards.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::fprintf(stderr, "inputcards: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    monitor->setGameFront(true);
    if (!monitor->enabled()) {
        std::fprintf(stderr, "inputcards: the aim card did not switch the monitor on\n");
        return 1;
    }

    // The ghost (a spray of 11 s), then the running spray.
    spray(in, clock, 1);
    in.raw(event(korvel::RawInputEvent::MouseButton, "LMB", false));
    spray(in, clock, -1);
    std::printf("spray %lld points, ghost %lld points, firing %s\n", qlonglong(monitor->spray().size()),
                qlonglong(monitor->ghost().size()), monitor->firing() ? "yes" : "no");

    auto* aim = root->property("aim").value<QQuickItem*>();
    QQuickItem* canvas = aim ? aim->findChild<QQuickItem*>(QStringLiteral("plot")) : nullptr;
    if (!canvas) {
        std::fprintf(stderr, "inputcards: no drawing area\n");
        return 1;
    }
    spinUntil([&] { return window->isExposed(); });

    // One paint: the start of the window's frame, the end of the card's
    // paint handler (the probe is connected after it, so it runs when the
    // handler is done), and the canvas's report that the picture is made.
    Probe probe;
    probe.timer.start();
    window->installEventFilter(&probe);
    QObject::connect(canvas, SIGNAL(paint(QRect)), &probe, SLOT(onPaint()), Qt::DirectConnection);
    QObject::connect(canvas, SIGNAL(painted()), &probe, SLOT(onPainted()), Qt::DirectConnection);

    std::vector<double> handlerRuns, paintedRuns;
    for (int run = 0; run < 5; ++run) {
        std::vector<double> handler, done;
        for (int i = 0; i < paints; ++i) {
            probe.arm();
            QMetaObject::invokeMethod(canvas, "requestPaint");
            if (!spinUntil([&] { return probe.painted >= 0; })) {
                std::fprintf(stderr, "inputcards: the canvas did not paint\n");
                return 1;
            }
            handler.push_back(double(probe.handled - probe.start) / 1e6);
            done.push_back(double(probe.painted - probe.start) / 1e6);
        }
        handlerRuns.push_back(median(handler));
        paintedRuns.push_back(median(done));
    }

    // One keys-card update: the tick after a key went down or up.
    auto updateRuns = [&] {
        std::vector<double> runs;
        QElapsedTimer t;
        for (int run = 0; run < 5; ++run) {
            std::vector<double> one;
            one.reserve(std::size_t(updates));
            for (int i = 0; i < updates; ++i) {
                in.raw(event(korvel::RawInputEvent::KeyKind, i % 4 < 2 ? "W" : "Shift", i % 2 == 0));
                clock += 16;
                t.start();
                in.tick();
                one.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            runs.push_back(median(one));
        }
        return runs;
    };
    // The ongoing spray keeps the aim card repainting on every tick: it
    // ends first, so that the ticks measure the keys cards alone.
    in.raw(event(korvel::RawInputEvent::MouseButton, "LMB", false));
    std::vector<QObject*> keysCards;
    for (char const* layout : {"minimal", "compact", "full"}) {
        QVariant card;
        QMetaObject::invokeMethod(root.get(), "addKeys", Q_RETURN_ARG(QVariant, card),
                                  Q_ARG(QVariant, QString::fromLatin1(layout)));
        keysCards.push_back(card.value<QObject*>());
    }
    QCoreApplication::processEvents();
    std::vector<double> const withCards = updateRuns();
    for (QObject* card : keysCards)
        delete card;
    QCoreApplication::processEvents();
    std::vector<double> const bare = updateRuns();

    std::printf("aim card paint, 600-point spray and ghost (median of 5 runs of %d paints):\n", paints);
    std::printf("  paint handler      %7.3f ms   (one 60 Hz frame: 16.7 ms; the monitor's tick: 16 ms)\n",
                median(handlerRuns));
    std::printf("  to painted         %7.3f ms\n", median(paintedRuns));
    std::printf("keys card update after stateChanged (median of 5 runs of %d ticks):\n", updates);
    std::printf("  tick, 3 keys cards %7.4f ms   (the monitor's tick: 16 ms)\n", median(withCards));
    std::printf("  tick, no card      %7.4f ms\n", median(bare));
    std::printf("  per keys card      %7.4f ms\n", (median(withCards) - median(bare)) / 3);
    return 0;
}

#include "inputcards.moc"
