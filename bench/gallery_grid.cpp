// What scrolling the gallery's grid costs: a gallery of 5,000 items (those of
// gallery_fixture.h) on the Gallery page in a 1600x1000 window, scrolled at
// 2,000 px/s for 10 s; prints how many tiles live at most and the 95th
// percentile of the frame times (median of three runs), beside the same grid
// with plain unmasked pictures and nothing else in its cells (the
// reference). Each run waits until the rows it passes have their thumbnails.
// Run on an X server (the test desktop's Xvfb): the tiles' masks draw only
// with OpenGL.
//
//   gallery_grid [count]
#include "app/sinkmirror.h"
#include "gallery/gallerymodel.h"
#include "gallery_fixture.h"
#include "quick_wait.h"
#include "stats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/qqml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

// The controller as the page sees it: only the gallery.
class BenchApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* gallery READ gallery CONSTANT)
public:
    explicit BenchApp(QObject* gallery) : m_gallery(gallery) {}
    QObject* gallery() const { return m_gallery; }
    // The viewer asks for it; the benchmark never opens the viewer.
    Q_INVOKABLE void hideWindowFromCapture(QObject*) {}

private:
    QObject* m_gallery;
};

char const* const kWindow = R"(
import QtQuick
import QtQuick.Window
import Korvel

Window {
    id: win
    width: 1600
    height: 1000
    visible: true
    color: Theme.bg
    property bool plain: false
    property real gridWidth: 0
    property Item grid: plain ? plainGrid : null

    Loader {
        anchors.fill: parent
        active: !win.plain
        sourceComponent: GalleryPage {}
    }
    GridView {
        id: plainGrid
        visible: win.plain
        x: 36
        y: 90
        width: win.gridWidth
        height: win.height - y - 24
        readonly property int cols: width >= 560 ? 3 : width >= 300 ? 2 : 1
        cellWidth: Math.floor(width / cols)
        cellHeight: Math.floor((cellWidth - 14) * 9 / 16 + 0.5) + 46
        clip: true
        model: win.plain ? app.gallery : null
        delegate: Item {
            required property url thumb
            required property string kind
            width: plainGrid.cellWidth
            height: plainGrid.cellHeight
            Image {
                width: parent.width - 14
                height: Math.floor(width * 9 / 16 + 0.5)
                source: thumb
                asynchronous: true
                cache: true
                sourceSize.width: 480
                fillMode: kind === "vertical" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
            }
        }
    }
}
)";

using bench::findNamed;
using bench::waitEvents;


struct Run {
    double p95 = 0;
    int liveTiles = 0;
    int frames = 0;
};

// Scrolls `grid` from the top at `speed` px/s for `seconds`, one step per
// frame the window shows.
Run scroll(QQuickWindow* window, QQuickItem* grid, double speed, double seconds)
{
    grid->setProperty("contentY", 0);
    waitEvents([] { return false; }, 300);
    std::vector<double> frames;
    Run run;
    QElapsedTimer clock;
    qint64 last = -1;
    bool ended = false;
    auto const conn = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        qint64 const now = clock.nsecsElapsed();
        if (last >= 0)
            frames.push_back(double(now - last) / 1e6);
        last = now;
        double const s = double(now) / 1e9;
        if (s >= seconds) {
            ended = true;
            return;
        }
        grid->setProperty("contentY", speed * s);
        int live = 0;
        for (QQuickItem* c : grid->property("contentItem").value<QQuickItem*>()->childItems())
            live += c->property("thumb").isValid() ? 1 : 0;
        run.liveTiles = std::max(run.liveTiles, live);
    });
    clock.start();
    // A window with nothing changed draws no frame: the first step starts it.
    grid->setProperty("contentY", 1);
    waitEvents([&] { return ended; }, int(seconds * 1000) + 30000);
    QObject::disconnect(conn);
    std::sort(frames.begin(), frames.end());
    run.frames = int(frames.size());
    run.p95 = frames.empty() ? 0 : frames[std::min(frames.size() - 1, size_t(std::ceil(0.95 * frames.size())) - 1)];
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    // Every frame on the GUI thread, so that each step follows one frame.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qmlRegisterType<SinkMirror>("Korvel.Native", 1, 0, "SinkMirror");
    int const count = argc > 1 ? std::atoi(argv[1]) : 5000;
    double const speed = 2000;
    double const seconds = 10;

    QTemporaryDir sources;
    QTemporaryDir folder;
    if (!bench::makeGalleryFolder(sources.path(), folder.path(), count, nullptr))
        return 1;
    QString const path = folder.path();
    GalleryModel model([path] { return QList<QString>{path}; });

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    BenchApp controller(&model);
    engine.rootContext()->setContextProperty(QStringLiteral("app"), &controller);
    QQmlComponent component(&engine);
    component.setData(kWindow, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/bench_gallery_grid.qml")));
    QObject* root = component.create();
    auto* window = qobject_cast<QQuickWindow*>(root);
    if (!window) {
        std::fprintf(stderr, "gallery_grid: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickItem* grid = nullptr;
    if (!waitEvents([&] { return (grid = findNamed(window->contentItem(), QStringLiteral("grid"))) && grid->width() > 0; },
                   10000)) {
        std::fprintf(stderr, "gallery_grid: the page shows no grid\n");
        return 1;
    }
    // The rows a run passes, with some to spare, need their thumbnails.
    double const cellH = grid->property("cellHeight").toDouble();
    int const cols = grid->property("cols").toInt();
    int const needed = std::min(model.count(), int((speed * seconds + window->height()) / cellH + 4) * cols);
    QElapsedTimer t;
    t.start();
    bool const ready = waitEvents([&] {
        for (int row = 0; row < needed; ++row) {
            if (model.get(model.idAt(row)).value(QStringLiteral("thumb")).toUrl().isEmpty())
                return false;
        }
        return true;
    }, 20 * 60 * 1000);
    if (!ready) {
        std::fprintf(stderr, "gallery_grid: thumbnails not made\n");
        return 1;
    }
    std::printf("gallery grid, %d items (%d listed), 1600x1000 window, %.0f px/s for %.0f s, median of 3 runs\n",
                count, model.count(), speed, seconds);
    std::printf("  %-44s %10.1f s (%d rows)\n", "thumbnails of the rows passed, made in", t.elapsed() / 1000.0,
                needed);
    double const gridWidth = grid->width();

    std::vector<double> page;
    std::vector<double> reference;
    int pageTiles = 0;
    int referenceTiles = 0;
    for (int i = 0; i < 3; ++i) {
        window->setProperty("plain", false);
        QQuickItem* g = nullptr;
        waitEvents([&] { return (g = findNamed(window->contentItem(), QStringLiteral("grid"))) && g->width() > 0; },
                  10000);
        Run const a = scroll(window, g, speed, seconds);
        page.push_back(a.p95);
        pageTiles = std::max(pageTiles, a.liveTiles);

        window->setProperty("gridWidth", gridWidth);
        window->setProperty("plain", true);
        auto* plain = window->property("grid").value<QQuickItem*>();
        waitEvents([] { return false; }, 300);
        Run const b = scroll(window, plain, speed, seconds);
        reference.push_back(b.p95);
        referenceTiles = std::max(referenceTiles, b.liveTiles);
    }
    std::printf("  %-44s %10.1f ms (%d live tiles at most)\n", "reference: plain unmasked pictures, p95 frame",
                bench::median(reference), referenceTiles);
    std::printf("  %-44s %10.1f ms (%d live tiles at most)\n", "gallery page grid (masked tiles), p95 frame",
                bench::median(page), pageTiles);
    std::printf("  %-44s %10.2f x\n", "page / reference", bench::median(page) / std::max(0.001, bench::median(reference)));
    delete root;
    return 0;
}

#include "gallery_grid.moc"
