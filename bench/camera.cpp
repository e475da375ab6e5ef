// What the webcam costs: the conversion of one 1280x720 camera picture to
// RGBA (YUYV and NV12, the formats cameras send uncompressed), as the worker
// does it for every frame, and, with a camera name, the CPU time of the
// worker's threads per frame and the frames per second of that camera over
// ten seconds. Prints the median of five runs beside the frame interval of a
// 30 fps camera (33.3 ms), which one frame's work must stay well within.
//
//   camera [--test-camera]
// With --test-camera it runs a fresh test camera (tests/facecam/test_camera.sh)
// for each run: start it inside scripts/test-session.sh with
// LD_PRELOAD=/usr/lib/x86_64-linux-gnu/pipewire-0.3/v4l2/libpw-v4l2.so.
#include "facecam/dasmincamera.h"
#include "stats.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

using bench::median;

// One camera picture converted as the worker converts it: the cached scaler,
// a new RGBA frame mapped for writing, the scale into its first plane.
double convertMsPerFrame(AVPixelFormat format, int frames)
{
    AVFrame* const picture = av_frame_alloc();
    picture->width = 1280;
    picture->height = 720;
    picture->format = format;
    av_frame_get_buffer(picture, 32);
    for (int plane = 0; plane < 2 && picture->data[plane]; ++plane)
        for (int i = 0; i < picture->linesize[plane] * (plane == 0 ? 720 : 360); ++i)
            picture->data[plane][i] = uint8_t(i * 7 + plane * 31);
    SwsContext* scaler = nullptr;
    auto const start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        scaler = sws_getCachedContext(scaler, 1280, 720, format, 1280, 720, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                      nullptr, nullptr);
        QVideoFrame out(QVideoFrameFormat(QSize(1280, 720), QVideoFrameFormat::Format_RGBA8888));
        if (!out.map(QVideoFrame::WriteOnly))
            return -1;
        uint8_t* const planes[4] = {out.bits(0), nullptr, nullptr, nullptr};
        int const strides[4] = {out.bytesPerLine(0), 0, 0, 0};
        sws_scale(scaler, picture->data, picture->linesize, 0, 720, planes, strides);
        out.unmap();
    }
    double const ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sws_freeContext(scaler);
    AVFrame* p = picture;
    av_frame_free(&p);
    return ms / frames;
}

// CPU seconds of every thread of this process but the main one.
double otherThreadsCpuSeconds()
{
    double total = 0;
    long const ticks = sysconf(_SC_CLK_TCK);
    QString const self = QString::number(getpid());
    for (QString const& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        QByteArray const line = stat.readAll();
        QList<QByteArray> const fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            total += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks);
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (auto const& [name, format] : {std::pair {"YUYV", AV_PIX_FMT_YUYV422}, std::pair {"NV12", AV_PIX_FMT_NV12}}) {
        std::vector<double> runs;
        for (int run = 0; run < 5; ++run)
            runs.push_back(convertMsPerFrame(format, 100));
        std::printf("conversion 1280x720 %s -> RGBA: %.2f ms per frame (30 fps frame interval: 33.3 ms)\n", name,
                    median(runs));
    }
    if (argc < 2 || QByteArray(argv[1]) != "--test-camera")
        return 0;
    constexpr char kName[] = "Korvel-Bench";

    std::vector<double> cpu, fps;
    for (int run = 0; run < 5; ++run) {
        QProcess producer;
        producer.start(QStringLiteral("bash"), {korveltest::qTreePath(KORVEL_TEST_CAMERA_SCRIPT), QLatin1String(kName)});
        DasminCamera camera;
        QElapsedTimer listed;
        listed.start();
        while (!camera.devices().contains(QLatin1String(kName)) && listed.elapsed() < 8000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            camera.refreshDevices();
        }
        camera.setDeviceName(QLatin1String(kName));
        camera.setActive(true);
        QElapsedTimer wait;
        wait.start();
        while (camera.framesReceived() < 1 && wait.elapsed() < 8000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (camera.framesReceived() < 1) {
            std::fprintf(stderr, "no frames from the test camera: %s\n", qPrintable(camera.error()));
            return 1;
        }
        int const firstFrames = camera.framesReceived();
        double const firstCpu = otherThreadsCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        int const frames = camera.framesReceived() - firstFrames;
        cpu.push_back((otherThreadsCpuSeconds() - firstCpu) * 1000.0 / std::max(frames, 1));
        fps.push_back(frames * 1000.0 / double(clock.elapsed()));
        camera.setActive(false);
        // One opening per producer run: each run has its own.
        producer.kill();
        producer.waitForFinished();
        while (camera.devices().contains(QLatin1String(kName))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            camera.refreshDevices();
        }
    }
    std::printf("test camera 640x480 YUYV: worker threads %.2f ms CPU per frame, %.1f frames per second "
                "(camera: 30 fps)\n",
                median(cpu), median(fps));
    return 0;
}
