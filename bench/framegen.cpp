// What the frame generator costs on this build's blend runner, for pairs of
// 1280x720 RGBX frames and of 1280x720 YUV 4:2:0 frames: the time from
// request() to ready (one request at a time), the worker thread's CPU time
// per request (conversions, blend, output frame), and the pictures delivered
// per second when requests come 60 times a second. Printed beside the
// references: a picture must be ready within half of the shortest gap the
// phone screen fills (25 ms, so 12.5 ms), and at 60 requests a second every
// request should be served (60 per second). Median of three runs.
#include "facecam/framegen.h"
#include "facecam/framegen_inspector.h"

#include "framegen_test_support.h"
#include "stats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using bench::median;

QVideoFrame rgbxPicture(int width, int height, int phase)
{
    QVideoFrame frame = framegentest::rgbxFrame(width, height, 0, 0, 0);
    frame.map(QVideoFrame::ReadWrite);
    for (int y = 0; y < height; ++y) {
        uchar* px = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < width; ++x, px += 4) {
            px[0] = uchar(x + phase);
            px[1] = uchar(y + phase);
            px[2] = uchar(x + y);
        }
    }
    frame.unmap();
    return frame;
}

QVideoFrame yuvPicture(int width, int height, int phase)
{
    QVideoFrame frame = framegentest::yuvFrame(width, height, 0, 128, 128);
    frame.map(QVideoFrame::ReadWrite);
    for (int y = 0; y < height; ++y) {
        uchar* row = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < width; ++x)
            row[x] = uchar(16 + (x + y + phase) % 220);
    }
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < height / 2; ++y) {
            uchar* row = frame.bits(plane) + y * frame.bytesPerLine(plane);
            for (int x = 0; x < width / 2; ++x)
                row[x] = uchar(64 + (x * plane + y + phase) % 128);
        }
    }
    frame.unmap();
    return frame;
}

QSet<QString> threadIds()
{
    QStringList const ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// The CPU time of another thread of this process, in ms.
double threadCpuMs(int tid)
{
    clockid_t const clock = clockid_t((~unsigned(tid) << 3) | 6u); // per-thread scheduler clock
    timespec ts {};
    if (clock_gettime(clock, &ts) != 0)
        return -1;
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

struct Figures {
    double latencyMs = 0;
    double cpuMsPerRequest = 0;
    double deliveredPerSecond = 0;
    double droppedPerSecond = 0;
    double sentPerSecond = 0;
};

Figures runOnce(bool yuv)
{
    framegentest::ModelFolder models;
    FrameGen gen;
    FrameGenInspector(gen).setModelFolder(models.path());
    std::vector<QVideoFrame> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back(yuv ? yuvPicture(1280, 720, i * 7) : rgbxPicture(1280, 720, i * 7));

    QSet<QString> const before = threadIds();
    if (!gen.start())
        return {};
    QSet<QString> worker = threadIds() - before;
    int const tid = worker.size() == 1 ? worker.begin()->toInt() : 0;

    quint64 delivered = 0;
    QElapsedTimer sinceRequest;
    std::vector<double> latencies;
    QObject::connect(&gen, &FrameGen::ready, [&] {
        ++delivered;
        latencies.push_back(double(sinceRequest.nsecsElapsed()) / 1e6);
    });

    // One at a time: request, wait for the picture.
    int const serial = 120;
    double const cpuStart = threadCpuMs(tid);
    for (int i = 0; i < serial; ++i) {
        quint64 const target = delivered + 1;
        sinceRequest.start();
        gen.request(quint64(i), pictures[std::size_t(i % 4)], pictures[std::size_t((i + 1) % 4)]);
        while (delivered < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    double const cpuPerRequest = (threadCpuMs(tid) - cpuStart) / serial;
    Figures f;
    f.latencyMs = median(latencies, -1);
    f.cpuMsPerRequest = cpuPerRequest;
    gen.takeStats(nullptr, nullptr, nullptr);

    // 60 requests a second for 3 s, each sent on its 1/60 s mark.
    quint64 const deliveredBefore = delivered;
    QElapsedTimer wall;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    pace.setInterval(1);
    // A mark missed while this thread was held up is skipped, not caught up
    // with a burst.
    int sent = 0;
    qint64 mark = 0;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        qint64 const now = wall.nsecsElapsed();
        if (now < mark * 1000000000 / 60)
            return;
        sinceRequest.start();
        gen.request(quint64(1000 + sent), pictures[std::size_t(sent % 4)], pictures[std::size_t((sent + 1) % 4)]);
        ++sent;
        mark = now * 60 / 1000000000 + 1;
    });
    wall.start();
    pace.start();
    while (wall.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pace.stop();
    double const seconds = double(wall.nsecsElapsed()) / 1e9;
    // Deliveries of the last requests still under way.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    quint64 generated = 0;
    quint64 dropped = 0;
    double avgMs = 0;
    gen.takeStats(&generated, &dropped, &avgMs);
    f.deliveredPerSecond = double(delivered - deliveredBefore) / seconds;
    f.droppedPerSecond = double(dropped) / seconds;
    f.sentPerSecond = double(sent) / seconds;
    gen.stop();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("frame generator, blend runner, 1280x720 pairs; median of 3 runs\n");
    std::printf("%-10s %18s %22s %10s %14s %12s\n", "input", "request->ready ms", "worker CPU ms/request",
                "sent/s", "delivered/s", "dropped/s");
    for (bool const yuv : {false, true}) {
        std::vector<double> latency, cpu, sent, delivered, dropped;
        for (int run = 0; run < 3; ++run) {
            Figures const f = runOnce(yuv);
            latency.push_back(f.latencyMs);
            cpu.push_back(f.cpuMsPerRequest);
            sent.push_back(f.sentPerSecond);
            delivered.push_back(f.deliveredPerSecond);
            dropped.push_back(f.droppedPerSecond);
        }
        std::printf("%-10s %18.2f %22.2f %10.1f %14.1f %12.1f\n", yuv ? "YUV 4:2:0" : "RGBX", median(latency, -1),
                    median(cpu, -1), median(sent, -1), median(delivered, -1), median(dropped, -1));
    }
    std::printf("%-10s %18s %22s %10s %14s %12s\n", "reference", "< 12.5", "-", "60", "60", "0");
    return 0;
}
