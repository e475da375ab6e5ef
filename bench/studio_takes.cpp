// What the studio's takes cost: the GUI thread's time per 33 ms tick of a
// 640x480 camera take (the picture's conversion in recordFrame, the tick
// that hands the due frame to ffmpeg, and the event loop's writes into its
// pipe), beside the tick's 33 ms; and the resident memory of the process
// over a 20-minute voice take of the test tone (its clock run ahead through
// the inspector, two seconds at a time), beside its size at the start and
// the 172.8 MB that a take kept in memory until its end would hold at
// 15 minutes. Median of three runs. Needs the ffmpeg program.
//
//   studio_takes
#include "gallery/gallerymodel.h"
#include "studio/zuzudavazu.h"
#include "studio/zuzudavazu_inspector.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "stats.h"

namespace {

// The process's resident memory in MB (from /proc/self/statm).
double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QList<QByteArray> const fields = f.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A picture as the page grabs it (premultiplied), changing with `n`.
QImage grab(int n, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40 + n % 50, 80, 120));
    QPainter p(&image);
    p.setBrush(QColor(255, 255, 255, 160));
    p.drawEllipse(QPoint(n * 7 % size.width(), size.height() / 2), 80, 80);
    return image;
}

struct TickFigures {
    double callMs = 0;   // median of recordFrame + tick
    double threadMs = 0; // GUI thread CPU per tick, everything included
    long long frames = 0;
};

// A camera take of `seconds`, the engine's own tick timer stopped and its
// tick run here every 33 ms of the clock, each after a new picture.
TickFigures cameraTake(ZuzuDavazu* engine, QSize grabSize, int seconds)
{
    TickFigures f;
    ZuzuDavazuInspector look(*engine);
    if (!engine->recordStart(true, 640, 480) || !look.cameraProcess())
        return f;
    look.tickTimer()->stop();
    // Made ahead: drawing them is the page's work, not the take's.
    std::vector<QImage> pictures;
    for (int i = 0; i < 30; ++i)
        pictures.push_back(grab(i, grabSize));
    std::vector<double> calls;
    QElapsedTimer clock;
    clock.start();
    double const cpu0 = bench::threadMs();
    int ticks = 0;
    for (int n = 1; n <= seconds * 30; ++n) {
        QImage const& picture = pictures[std::size_t(n % 30)];
        double const t0 = bench::threadMs();
        engine->recordFrame(picture);
        look.tick();
        calls.push_back(bench::threadMs() - t0);
        ++ticks;
        // The event loop until the next tick: QProcess writes the frames
        // into the pipe here.
        qint64 const rest = n * 33 - clock.elapsed();
        if (rest > 0) {
            QEventLoop wait;
            QTimer::singleShot(int(rest), Qt::PreciseTimer, &wait, &QEventLoop::quit);
            wait.exec();
        }
    }
    double const cpu = bench::threadMs() - cpu0;
    f.frames = look.cameraFrames();
    QVariantMap const r = engine->recordStop();
    if (r.value(QStringLiteral("cam")).toString().isEmpty())
        std::fprintf(stderr, "studio_takes: the camera take failed\n");
    f.callMs = bench::median(calls);
    f.threadMs = cpu / ticks;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (ZuzuDavazu::ffmpegPath().isEmpty()) {
        std::fprintf(stderr, "studio_takes: needs the ffmpeg program\n");
        return 1;
    }
    qputenv("KORVEL_TEST_STUDIO_TONE", "440");
    GalleryModel model([] { return QList<QString>(); });
    auto* engine = qobject_cast<ZuzuDavazu*>(model.studio());
    ZuzuDavazuInspector look(*engine);

    std::printf("640x480 camera take with the test tone, GUI thread per 33 ms tick, median of 3 runs of 10 s\n");
    for (QSize const size : {QSize(640, 480), QSize(641, 481)}) {
        std::vector<double> calls, threads;
        long long frames = 0;
        for (int run = 0; run < 3; ++run) {
            TickFigures const f = cameraTake(engine, size, 10);
            calls.push_back(f.callMs);
            threads.push_back(f.threadMs);
            frames = f.frames;
        }
        std::printf("  pictures %dx%d%s: recordFrame + tick %.2f ms, all GUI thread work %.2f ms per tick "
                    "(of 33 ms), %lld frames\n",
                    size.width(), size.height(), size == QSize(640, 480) ? " (converted)" : " (scaled)",
                    bench::median(calls), bench::median(threads), frames);
    }
    QDir(studioDir()).removeRecursively();

    std::printf("20-minute voice take of the test tone, resident memory, median of 3 runs\n");
    std::vector<double> starts, peaks, ends;
    double fileMb = 0;
    for (int run = 0; run < 3; ++run) {
        double const before = residentMb();
        if (!engine->recordStart(false, 0, 0))
            return 1;
        look.tickTimer()->stop();
        look.toneTimer()->stop();
        double peak = before;
        for (int step = 0; step < 600; ++step) {
            look.advanceToneClock(2000);
            look.fillTone();
            look.tick();
            peak = std::max(peak, residentMb());
        }
        QVariantMap const r = engine->recordStop();
        fileMb = double(QFileInfo(r.value(QStringLiteral("voice")).toString()).size()) / (1024.0 * 1024.0);
        starts.push_back(before);
        peaks.push_back(peak);
        ends.push_back(residentMb());
        QDir(studioDir()).removeRecursively();
    }
    std::printf("  at the start %.1f MB, highest during the take %.1f MB, after it %.1f MB; voice file %.1f MB "
                "(a take held in memory: 172.8 MB at 15 min, then nothing more)\n",
                bench::median(starts), bench::median(peaks), bench::median(ends), fileMb);
    return 0;
}
