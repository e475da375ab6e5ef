// What the studio page's undo history costs on the GUI thread: an edit with
// 50 layers and 100 history entries on the real catalogue, with 500 drafts
// stored. Prints the median of five runs of one histCommit (snapshot, two
// parses, label), one histGo (the writes back with their change handlers)
// and one saveDraft (drafts.json rewritten with 500 records), in GUI-thread
// CPU time and wall time, beside the 16.7 ms of a frame at 60 fps; and the
// text the 100 entries hold.
//
//   studio_history
#include "gallery_app.h"
#include "stats.h"

#include "gallery/gallerymodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::median;
using bench::threadMs;

constexpr int kLayers = 50;
constexpr int kEntries = 100;
constexpr int kDrafts = 500;
constexpr int kRuns = 5;

// The page on the catalogue, an edit open with 50 layers.
constexpr char const* kPage = R"(
import QtQuick
import Korvel

GalleryPage {
    mode: "studio"
    function fill(n) {
        const list = []
        for (let i = 0; i < n; ++i) {
            list.push(i % 2 ? { type: "music", name: "Track " + i + ".wav", path: "/music/Track " + i + ".wav",
                                start: i * 100, end: i * 100 + 5000, volume: -10, fadeIn: 500, fadeOut: 1500 }
                            : { type: "caption", text: "Caption number " + i, font: "Segoe UI", size: 72,
                                style: "outline", color: "#ffffff", cx: 0.5, cy: 0.84, anim: "fade",
                                start: i * 100, end: i * 100 + 3000 })
        }
        layers = list
        mix = { game: 2, mic: -3, micMute: false, gameBal: 10, master: 0 }
        histCommit()
    }
    function change(k) { layerUpdate(k % layers.length, { cx: (k % 90) / 100 }) }
    function held() {
        let n = 0
        for (let i = 0; i < hist.length; ++i)
            n += (hist[i].s.length + hist[i].label.length) * 2
        return n
    }
}
)";

using bench::Figure;
using bench::measure;

void print(char const* what, Figure const& f)
{
    std::printf("%-44s %8.3f ms CPU %8.3f ms wall   (frame at 60 fps: 16.7 ms)\n", what, median(f.cpu),
                median(f.wall));
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench-studio-history"));

    // 500 clips (names the catalogue takes, no media inside: nothing here
    // plays them).
    QTemporaryDir clips;
    for (int i = 0; i < kDrafts; ++i) {
        QFile f(clips.filePath(QStringLiteral("KORVEL 2026-01-01 10-00-00 %1.mp4").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write("clip");
    }
    QString const folder = clips.path();
    GalleryModel gallery([folder] { return QList<QString>{folder}; });
    QElapsedTimer listing;
    listing.start();
    while (gallery.videos(QStringLiteral("all")).size() < kDrafts && listing.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QVariantList const videos = gallery.videos(QStringLiteral("all"));
    if (videos.size() != kDrafts) {
        std::fprintf(stderr, "the catalogue lists %d clips, not %d\n", int(videos.size()), kDrafts);
        return 1;
    }
    QVariantMap record{{"in", 0}, {"out", 20000}, {"lanes", QVariantList{}}, {"loop", true}};
    for (QVariant const& v : videos)
        gallery.setDraft(v.toMap().value(QStringLiteral("itemId")).toString(), record);

    QQmlEngine engine;
    std::unique_ptr<QObject> const appObject = bench::galleryApp(engine, &gallery);
    QQmlComponent pageComponent(&engine);
    pageComponent.setData(kPage, QUrl(QStringLiteral("qrc:/bench/StudioHistoryPage.qml")));
    std::unique_ptr<QObject> page(pageComponent.create());
    if (!page) {
        std::fprintf(stderr, "%s\n", qPrintable(pageComponent.errorString()));
        return 1;
    }
    QString const id = videos.first().toMap().value(QStringLiteral("itemId")).toString();
    QMetaObject::invokeMethod(page.get(), "openClip", Q_ARG(QVariant, id));
    QCoreApplication::processEvents();
    if (!page->property("editing").toBool()) {
        std::fprintf(stderr, "the edit did not open\n");
        return 1;
    }
    QMetaObject::invokeMethod(page.get(), "fill", Q_ARG(QVariant, kLayers));
    int k = 0;
    while (page->property("hist").toList().size() < kEntries) {
        QMetaObject::invokeMethod(page.get(), "change", Q_ARG(QVariant, ++k));
        QMetaObject::invokeMethod(page.get(), "histCommit");
    }

    Figure commit, go, save;
    for (int run = 0; run < kRuns; ++run) {
        QMetaObject::invokeMethod(page.get(), "change", Q_ARG(QVariant, ++k));
        measure(commit, [&] { QMetaObject::invokeMethod(page.get(), "histCommit"); });
        int const pos = page->property("histPos").toInt();
        measure(go, [&] { QMetaObject::invokeMethod(page.get(), "histGo", Q_ARG(QVariant, pos - 1)); });
        QMetaObject::invokeMethod(page.get(), "histGo", Q_ARG(QVariant, pos));
        measure(save, [&] { QMetaObject::invokeMethod(page.get(), "saveDraft"); });
    }
    QVariant held;
    QMetaObject::invokeMethod(page.get(), "held", Q_RETURN_ARG(QVariant, held));

    std::printf("studio history: %d layers, %d entries, %d drafts stored; median of %d\n", kLayers,
                int(page->property("hist").toList().size()), int(gallery.drafts().size()), kRuns);
    print("histCommit (snapshot, two parses, label)", commit);
    print("histGo (writes back, change handlers)", go);
    print("saveDraft (drafts.json, 500 records)", save);
    std::printf("%-44s %8.1f KB (snapshot and label texts, UTF-16)\n", "held by the 100 entries",
                held.toDouble() / 1024.0);
    return 0;
}
