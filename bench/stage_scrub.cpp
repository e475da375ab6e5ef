// What the editor stage's scrub preview costs while the playhead is dragged:
// the studio page on the real catalogue and engine with a 60 s 1080p clip
// that the benchmark makes, its contact sheet and scrub frames made by the
// engine, and a scrub preview of the stage's size (1074 x 540) beside it on
// the same page, whose playhead the benchmark moves itself: on this machine
// each seek of the page's GStreamer player holds the GUI thread for about a
// second (the paused pipeline waits for a frame that the GUI thread has to
// take), which would measure the player, not the preview. Prints, median of
// three runs of 200 playhead moves 16 ms apart,
//   - the GUI thread's CPU per move (the move and everything the event loop
//     did until the next one), the sharp frames loaded and the full frames
//     asked of the "clipframe" provider during the moves, and the time from
//     the last move to the full frame on screen (shown at full opacity and a
//     frame drawn);
//   - the page's own drag: 60 moves 16 ms apart through the page's scrubTo,
//     as the timeline's playhead drag makes them, with the page's own stage
//     and player: the longest a move held the GUI thread, how many moves the
//     stage's playhead showed before the next one was due, the time from the
//     last move to its full frame on the stage, and whether the player ended
//     exactly at the last move; on the player stopped, as the editor opens
//     the clip, and paused;
//   - as the reference, the page player's own seeks with the preview off
//     (the paused player, ten seeks): the GUI thread's CPU and wall time per
//     seek, and the time from the last seek to its frame in the video output.
// Run on an X server (the test desktop's Xvfb).
//
//   stage_scrub
#include "app/nativetypes.h"
#include "counting_frame_provider.h"
#include "gallery_app.h"
#include "private_home.h"
#include "quick_wait.h"
#include "stats.h"

#include "gallery/gallerymodel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

using bench::findNamed;
using bench::median;
using bench::threadMs;
using bench::waitEvents;
using korvel::test::CountingFrameProvider;

constexpr int kRuns = 3;
constexpr int kMoves = 200;
constexpr int kGapMs = 16;
constexpr int kRefMoves = 10;
constexpr int kPageMoves = 60;

constexpr char const* kEditor = R"(
import QtQuick
import Korvel

Window {
    width: 1480
    height: 1000
    visible: true
    color: Theme.bg
    property alias page: page
    property alias view: view
    property alias head: head
    GalleryPage {
        id: page
        anchors.fill: parent
        mode: "studio"
        live: true
    }
    // The page as the preview reads it, with a playhead of its own: the
    // page player's seeks hold the GUI thread (see the reference).
    QtObject {
        id: head
        property bool editing: page.editing
        property bool selVideo: page.selVideo
        property bool playing: false
        property bool hasSel: page.hasSel
        property var sel: page.sel
        property string selId: page.selId
        property var g: page.g
        property var gPlayer: QtObject { property real position: 0 }
        readonly property real headMs: gPlayer.position
        property var studioView: page.studioView
    }
    StageScrub {
        id: view
        objectName: "benchScrub"
        parent: page
        page: head
        x: 250
        y: 60
        width: 1074
        height: 540
    }
}
)";


bool makeClip(QString const& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=1920x1080:rate=30:duration=60", "-an", "-c:v", "libx264", "-preset", "ultrafast",
                  "-pix_fmt", "yuv420p", path});
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

// The position of move i: back and forth over 40 s in steps of 200 ms, so
// that each move wants another sharp frame.
qint64 moveMs(int run, int i) { return 5000 + ((i * 200 + run * 70) % 40000); }

// 200 moves 16 ms apart, each by `move`; the GUI thread's CPU over them, per
// move.
double drag(std::function<void(qint64)> const& move, int run)
{
    double const c0 = threadMs();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kMoves; ++i) {
        QElapsedTimer one;
        one.start();
        move(moveMs(run, i));
        if (one.elapsed() > 200)
            std::fprintf(stderr, "stage_scrub: move %d took %lld ms\n", i, qlonglong(one.elapsed()));
        qint64 const next = qint64(i + 1) * kGapMs;
        while (clock.elapsed() < next)
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(next - clock.elapsed()));
    }
    return (threadMs() - c0) / kMoves;
}

// Counts the status changes of the sharp images that end in Ready.
class ReadyCount : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void changed()
    {
        if (sender() && sender()->property("status").toInt() == 1)
            ++count;
    }
};

} // namespace

int main(int argc, char** argv)
{
    korvel::test::PrivateHome const home;
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-bench-stage-scrub"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    korvel::registerNativeTypes();

    QTemporaryDir clips;
    QString const clip = clips.filePath(QStringLiteral("KORVEL 2026-11-02 12-00-00.mp4"));
    if (!makeClip(clip)) {
        std::fprintf(stderr, "stage_scrub: the ffmpeg program could not make the clip\n");
        return 1;
    }
    QString const folder = clips.path();
    GalleryModel gallery([folder] { return QList<QString>{folder}; });
    QString const id = bench::onlyVideo(gallery, 30000);
    if (id.isEmpty())
        return 1;

    QQmlEngine engine;
    engine.addImageProvider(QStringLiteral("clipframe"), new CountingFrameProvider);
    std::unique_ptr<QObject> const appObject = bench::galleryApp(engine, &gallery);
    std::unique_ptr<QObject> root = bench::createQml(engine, kEditor, QStringLiteral("qrc:/bench/StageScrubWindow.qml"));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window)
        return 1;
    QObject* const page = root->property("page").value<QObject*>();
    std::atomic<bool> swapped {false};
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; }, Qt::DirectConnection);

    QMetaObject::invokeMethod(page, "openClip", Q_ARG(QVariant, id));
    QObject* const timeline = page->property("studioView").value<QObject*>();
    if (!waitEvents([&] { return page->property("editing").toBool() && timeline
                                 && !timeline->property("scrubDir").toString().isEmpty(); }, 180000)) {
        std::fprintf(stderr, "stage_scrub: no scrub frames for the clip\n");
        return 1;
    }
    auto* const view = root->property("view").value<QQuickItem*>();
    QObject* const head = root->property("head").value<QObject*>();
    QObject* const headPlayer = head ? head->property("gPlayer").value<QObject*>() : nullptr;
    QQuickItem* const hi = view ? findNamed(view, QStringLiteral("hiFrame")) : nullptr;
    QQuickItem* const sharpA = view ? findNamed(view, QStringLiteral("sharpA")) : nullptr;
    QQuickItem* const sharpB = view ? findNamed(view, QStringLiteral("sharpB")) : nullptr;
    QObject* const player = page->property("gPlayer").value<QObject*>();
    if (!hi || !sharpA || !sharpB || !player || !headPlayer) {
        std::fprintf(stderr, "stage_scrub: the stage has no scrub preview\n");
        return 1;
    }
    // Sharp frames that reach the Ready status.
    ReadyCount landed;
    for (QQuickItem* img : {sharpA, sharpB})
        QQmlProperty(img, QStringLiteral("status")).connectNotifySignal(&landed, SLOT(changed()));

    std::fprintf(stderr, "stage_scrub: scrub frames ready, dragging\n");
    auto seek = [&](qint64 ms) { headPlayer->setProperty("position", double(ms)); };
    std::vector<double> cpu, loaded, asked, settle;
    for (int run = 0; run < kRuns; ++run) {
        seek(2000);
        waitEvents([&] { return view->property("shownMs").toDouble() == 2000; }, 10000);
        landed.count = 0;
        int const before = CountingFrameProvider::requests();
        cpu.push_back(drag(seek, run));
        asked.push_back(CountingFrameProvider::requests() - before);
        QElapsedTimer clock;
        clock.start();
        double const last = double(moveMs(run, kMoves - 1));
        waitEvents([&] { return view->property("shownMs").toDouble() == last
                                && hi->property("opacity").toDouble() >= 1; }, 10000);
        swapped = false;
        window->update();
        waitEvents([&] { return swapped.load(); }, 5000);
        settle.push_back(double(clock.elapsed()));
        loaded.push_back(landed.count);
    }

    // The page's own drag: the moves through the page, its stage's scrub
    // preview and its player.
    std::fprintf(stderr, "stage_scrub: the page's own drag\n");
    auto* const pageItem = qobject_cast<QQuickItem*>(page);
    QQuickItem* const pageScrub = pageItem ? findNamed(pageItem, QStringLiteral("scrubView")) : nullptr;
    QQuickItem* const pageHi = pageScrub ? findNamed(pageScrub, QStringLiteral("hiFrame")) : nullptr;
    if (!pageScrub || !pageHi) {
        std::fprintf(stderr, "stage_scrub: the page's stage has no scrub preview\n");
        return 1;
    }
    auto scrub = [&](qint64 ms) { QMetaObject::invokeMethod(page, "scrubTo", Q_ARG(QVariant, double(ms))); };
    struct PageDrag {
        std::vector<double> held, shown, settle, exact;
    };
    // kRuns drags on the player in its present state.
    auto pageDrag = [&](PageDrag& out) {
        for (int run = 0; run < kRuns; ++run) {
            scrub(2000);
            waitEvents([&] { return pageScrub->property("shownMs").toDouble() == 2000
                                    && player->property("position").toLongLong() == 2000; }, 20000);
            double held = 0;
            int shown = 0;
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < kPageMoves; ++i) {
                QElapsedTimer one;
                one.start();
                qint64 const at = moveMs(run, i);
                scrub(at);
                held = std::max(held, double(one.elapsed()));
                qint64 const next = qint64(i + 1) * kGapMs;
                while (clock.elapsed() < next)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, int(next - clock.elapsed()));
                if (pageScrub->property("posMs").toLongLong() == at)
                    ++shown;
            }
            out.held.push_back(held);
            out.shown.push_back(shown);
            QElapsedTimer settleClock;
            settleClock.start();
            double const last = double(moveMs(run, kPageMoves - 1));
            bool const seen = waitEvents([&] { return pageScrub->property("shownMs").toDouble() == last
                                                      && pageHi->property("opacity").toDouble() >= 1; }, 20000);
            out.settle.push_back(seen ? double(settleClock.elapsed()) : -1);
            waitEvents([&] { return player->property("position").toLongLong() == qint64(last); }, 20000);
            out.exact.push_back(player->property("position").toLongLong() == qint64(last) ? 1 : 0);
        }
    };
    // The player as the editor opens it (stopped), then paused.
    PageDrag stopped, paused;
    pageDrag(stopped);
    QMetaObject::invokeMethod(player, "play");
    waitEvents([&] { return page->property("playing").toBool(); }, 20000);
    QMetaObject::invokeMethod(player, "pause");
    waitEvents([&] { return !page->property("playing").toBool(); }, 20000);
    pageDrag(paused);

    // The reference: the page player's own seeks (the scrub preview off),
    // kRefMoves of them 16 ms apart, and the time from the last one to its
    // frame in the page's video output.
    std::fprintf(stderr, "stage_scrub: the reference, the player's own seeks\n");
    auto* const sink = page->property("gVideo").value<QObject*>()->property("videoSink").value<QVideoSink*>();
    std::atomic<qint64> frameUs {-1};
    QObject::connect(sink, &QVideoSink::videoFrameChanged, &app,
                     [&](QVideoFrame const& f) { frameUs = f.startTime(); });
    QMetaObject::invokeMethod(player, "play");
    waitEvents([&] { return frameUs.load() >= 0; }, 20000);
    QMetaObject::invokeMethod(player, "pause");
    waitEvents([&] { return !page->property("playing").toBool(); }, 20000);
    std::vector<double> refCpu, refWall, refSettle;
    for (int run = 0; run < kRuns; ++run) {
        double const c0 = threadMs();
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < kRefMoves; ++i) {
            QMetaObject::invokeMethod(player, "setPosition", Q_ARG(qint64, moveMs(run, i)));
            QCoreApplication::processEvents();
        }
        refCpu.push_back((threadMs() - c0) / kRefMoves);
        refWall.push_back(double(wall.elapsed()) / kRefMoves);
        QElapsedTimer clock;
        clock.start();
        qint64 const last = moveMs(run, kRefMoves - 1) * 1000;
        bool const seen = waitEvents([&] { qint64 const at = frameUs.load();
                                           return at >= last - 34000 && at <= last + 34000; }, 10000);
        refSettle.push_back(seen ? double(clock.elapsed()) : -1);
    }

    std::printf("stage_scrub: 60 s 1080p clip, editor 1480 x 1000, %d moves %d ms apart on the paused clip; "
                "median of %d runs\n", kMoves, kGapMs, kRuns);
    std::printf("  %-58s %8.3f ms CPU\n", "scrub preview: GUI thread per move", median(cpu));
    std::printf("  %-58s %8.0f\n", "  sharp frames loaded during and after the moves", median(loaded));
    std::printf("  %-58s %8.0f\n", "  full frames asked during the moves", median(asked));
    std::printf("  %-58s %8.0f ms\n", "  last move to the full frame on screen", median(settle));
    for (auto const& [name, d] : {std::pair<char const*, PageDrag const&>{"stopped", stopped},
                                   std::pair<char const*, PageDrag const&>{"paused", paused}}) {
        std::printf("  page's own drag, %d moves, player %s:\n", kPageMoves, name);
        std::printf("  %-58s %8.0f ms\n", "  longest move on the GUI thread", median(d.held));
        std::printf("  %-58s %8.0f\n", "  moves the stage's playhead showed in time", median(d.shown));
        std::printf("  %-58s %8.0f ms\n", "  last move to its full frame on the stage (-1: none)", median(d.settle));
        std::printf("  %-58s %8s\n", "  player ends exactly at the last move", median(d.exact) > 0.5 ? "yes" : "no");
    }
    std::printf("  %-58s %8.3f ms CPU\n", "reference, the player's own seeks: GUI thread per seek", median(refCpu));
    std::printf("  %-58s %8.0f ms\n", "  GUI thread held per seek (wall)", median(refWall));
    std::printf("  %-58s %8.0f ms\n", "  last seek to its frame in the video output (-1: none)", median(refSettle));
    return 0;
}

#include "stage_scrub.moc"
