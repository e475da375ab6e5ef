// What the Studio home costs the GUI thread: the gallery of 5,000 captures
// (those of gallery_fixture.h, 3,750 of them videos) with 500 drafts stored,
// the Studio page live in a 1600x1000 window. Prints the median of five
// runs of
//   - one rebuild of both lists after a draftsChanged (another draft
//     saved last) while the home is shown: the two lists made again (GUI-thread CPU) and the time until
//     the next frame is on screen, beside the catalogue's own drafts() and
//     videos("all") (the reference);
//   - a burst of 100 changes arriving together, which make the lists again
//     once;
//   - one draft save while an edit is open and the home hidden (its lists
//     follow the page's `live`, so they are made again unseen), beside the
//     same save with the page not shown.
// Run on an X server (the test desktop's Xvfb).
//
//   studio_home [count]
#include "app/nativetypes.h"
#include "gallery/gallerymodel.h"
#include "gallery/gallerymodel_inspector.h"
#include "gallery_app.h"
#include "gallery_fixture.h"
#include "quick_wait.h"
#include "stats.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::median;
using bench::threadMs;

constexpr int kDrafts = 500;
constexpr int kRuns = 5;

char const* const kWindow = R"(
import QtQuick
import QtQuick.Window
import Korvel

Window {
    width: 1600
    height: 1000
    visible: true
    color: Theme.bg
    property alias page: studioPage
    GalleryPage {
        id: studioPage
        anchors.fill: parent
        mode: "studio"
        live: true
    }
}
)";

using bench::findNamed;
using bench::waitEvents;


int listLength(QObject* home, char const* name) { return int(home->property(name).toList().size()); }

void print(char const* what, std::vector<double> const& v, char const* unit = "ms")
{
    std::printf("  %-58s %9.2f %s\n", what, median(v), unit);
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
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench-studio-home"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    korvel::registerNativeTypes();
    int const count = argc > 1 ? std::atoi(argv[1]) : 5000;

    QTemporaryDir sources;
    QTemporaryDir folder;
    if (!bench::makeGalleryFolder(sources.path(), folder.path(), count, nullptr))
        return 1;
    QString const path = folder.path();
    GalleryModel model([path] { return QList<QString>{path}; });
    if (!waitEvents([&] { return model.totalCount() == count; }, 10 * 60 * 1000)) {
        std::fprintf(stderr, "studio_home: the catalogue lists %d of %d\n", model.totalCount(), count);
        return 1;
    }
    // The thumbnails first: while they arrive the home is made again for
    // each burst of them.
    QElapsedTimer thumbs;
    thumbs.start();
    bool const ready = waitEvents([&] {
        for (int row = 0; row < model.count(); ++row) {
            if (model.get(model.idAt(row)).value(QStringLiteral("thumb")).toUrl().isEmpty())
                return false;
        }
        return true;
    }, 30 * 60 * 1000);
    if (!ready) {
        std::fprintf(stderr, "studio_home: thumbnails not made\n");
        return 1;
    }
    double const thumbsS = thumbs.elapsed() / 1000.0;
    QVariantList const videos = model.videos(QStringLiteral("all"));
    int const drafts = std::min(kDrafts, int(videos.size()));
    QVariantMap const record{{"in", 1000}, {"out", 2000}, {"loop", true},
                             {"layers", QVariantList{QVariantMap{{"type", "caption"}, {"text", "Hi"}}}}};
    for (int i = 0; i < drafts; ++i)
        model.setDraft(videos[i].toMap().value(QStringLiteral("itemId")).toString(), record);

    QQmlEngine engine;
    std::unique_ptr<QObject> const controller = bench::galleryApp(engine, &model);
    QQmlComponent component(&engine);
    component.setData(kWindow, QUrl(QStringLiteral("qrc:/bench/StudioHomeWindow.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::fprintf(stderr, "studio_home: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QObject* page = root->property("page").value<QObject*>();
    QQuickItem* homeItem = findNamed(window->contentItem(), QStringLiteral("homePlace"));
    if (!page || !homeItem
        || !waitEvents([&] { return listLength(homeItem, "draftList") == drafts
                                   && listLength(homeItem, "clipList") == int(videos.size()); }, 30000)) {
        std::fprintf(stderr, "studio_home: the home does not list the drafts and videos\n");
        return 1;
    }
    waitEvents([] { return false; }, 500);

    // The home's count of the catalogue's changes: its lists are made again
    // (their bindings at once) when it moves.
    auto const rebuilt = [&] { return homeItem->property("tick").toInt(); };
    std::vector<double> catalogue, rebuildCpu, toFrame;
    for (int run = 0; run < kRuns; ++run) {
        double c0 = threadMs();
        QVariantList const d = model.drafts();
        QVariantList const v = model.videos(QStringLiteral("all"));
        catalogue.push_back(threadMs() - c0);

        bool swapped = false;
        auto const conn = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; },
                                           Qt::DirectConnection);
        int const before = rebuilt();
        QElapsedTimer wall;
        wall.start();
        c0 = threadMs();
        // Another draft saved last: it moves to the strip's front.
        GalleryModelInspector::stampDraft(model, videos[(run + 1) * 7 % drafts].toMap().value(
                                                     QStringLiteral("itemId")).toString(),
                                          double(QDateTime::currentMSecsSinceEpoch()));
        waitEvents([&] { return rebuilt() > before; }, 30000);
        rebuildCpu.push_back(threadMs() - c0);
        waitEvents([&] { return swapped; }, 30000);
        toFrame.push_back(double(wall.nsecsElapsed()) / 1e6);
        QObject::disconnect(conn);
        waitEvents([] { return false; }, 200);
    }

    // A burst of 100 changes that arrive together (thumbnails, say).
    std::vector<double> burstCpu;
    int burstRebuilds = 0;
    for (int run = 0; run < kRuns; ++run) {
        int const before = rebuilt();
        double const c0 = threadMs();
        for (int i = 0; i < 100; ++i)
            emit model.draftsChanged();
        waitEvents([&] { return rebuilt() > before; }, 30000);
        QCoreApplication::processEvents();
        burstCpu.push_back(threadMs() - c0);
        burstRebuilds = rebuilt() - before;
        waitEvents([] { return false; }, 200);
    }

    // An edit open: the home is hidden, the page still live.
    QString const id = videos[0].toMap().value(QStringLiteral("itemId")).toString();
    QMetaObject::invokeMethod(page, "openClip", Q_ARG(QVariant, id));
    if (!waitEvents([&] { return page->property("editing").toBool(); }, 10000) || homeItem->isVisible()) {
        std::fprintf(stderr, "studio_home: the edit did not open\n");
        return 1;
    }
    std::vector<double> saveLive, saveHidden;
    for (int run = 0; run < kRuns; ++run) {
        int const before = rebuilt();
        double const c0 = threadMs();
        QMetaObject::invokeMethod(page, "saveDraft");
        waitEvents([&] { return rebuilt() > before; }, 30000);
        saveLive.push_back(threadMs() - c0);
        waitEvents([] { return false; }, 100);
    }
    // The reference: the same save with the page not shown (the home asks
    // for nothing then).
    page->setProperty("live", false);
    waitEvents([] { return false; }, 200);
    for (int run = 0; run < kRuns; ++run) {
        double const c0 = threadMs();
        model.setDraft(id, record);
        QCoreApplication::processEvents();
        saveHidden.push_back(threadMs() - c0);
        waitEvents([] { return false; }, 100);
    }

    std::printf("studio home: %d captures (%d videos), %d drafts, 1600x1000 window; median of %d\n", count,
                int(videos.size()), drafts, kRuns);
    std::printf("  %-58s %9.1f s\n", "(thumbnails made, before the page, in)", thumbsS);
    print("reference: the catalogue's drafts() + videos(\"all\"), GUI CPU", catalogue);
    print("home shown: both lists made again after draftsChanged, GUI CPU", rebuildCpu);
    print("home shown: draftsChanged until the next frame is on screen", toFrame);
    print("home shown: a burst of 100 changes, GUI CPU", burstCpu);
    std::printf("  %-58s %9d\n", "  rebuilds of the lists for that burst", burstRebuilds);
    print("edit open, home hidden: one draft save (page live), GUI CPU", saveLive);
    print("reference: one draft save with the page not shown, GUI CPU", saveHidden);
    return 0;
}
