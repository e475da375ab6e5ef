// What the Link's picture encoders cost: 1920x1080 60 fps NV12 pictures of
// the capture test game (its 4x4 grid, here moving 4 px a frame as a game's
// scene does, with its time bar changing every frame) handed one by one to a Link encoder tap of each tier (480, 720,
// 1080, 1081). Prints per tier the encode time per frame (conversion plus
// encoding, median and p95) and the process CPU time per frame, beside the
// ffmpeg program encoding the same frames with the same libx264 options
// (its wall and CPU time per frame); median of the runs.
//
//   link_encode [frames, default 300] [runs, default 5]
// Needs the ffmpeg program on the PATH.
#include "link/linkvideotap.h"
#include "moving_grid.h"
#include "stats.h"


extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int const kWidth = bench::kGridWidth;
int const kHeight = bench::kGridHeight;

AVFrame* gamePicture(int index)
{
    AVFrame* f = bench::movingGrid(index);
    // The game's time bar: 16.67 ms per frame.
    uint32_t const bits = uint32_t(1700000000000LL + index * 1000LL / 60);
    int const cell = kWidth / 32;
    for (int row = 0; row < 48; ++row) {
        for (int i = 0; i < 32; ++i)
            std::memset(f->data[0] + row * f->linesize[0] + i * cell, (bits >> (31 - i)) & 1 ? 235 : 16, size_t(cell));
    }
    for (int row = 0; row < 24; ++row)
        std::memset(f->data[1] + row * f->linesize[1], 128, size_t(kWidth));
    f->pts = index * 1000 / 60;
    return f;
}

struct Figures {
    double medianMs = 0, p95Ms = 0, cpuMs = 0;
};

Figures runTap(std::vector<AVFrame*> const& frames, int height, int kbps)
{
    LinkVideoTap tap;
    tap.height = height;
    tap.kbps = kbps;
    tap.fps = 60;
    std::mutex mutex;
    std::condition_variable done;
    std::vector<double> times;
    tap.onPacket = [&](uint8_t const*, size_t, qint64) {
        std::lock_guard lock(mutex);
        times.push_back(tap.lastEncodeUs.load() / 1000.0);
        done.notify_all();
    };
    tap.startThread();
    double const cpu0 = bench::processMs();
    for (size_t i = 0; i < frames.size(); ++i) {
        tap.videoFrameAt(frames[i], -1);
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return times.size() > i; });
    }
    double const cpu = bench::processMs() - cpu0;
    tap.stopThread();
    Figures f;
    f.medianMs = bench::median(times);
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    f.p95Ms = sorted.empty() ? 0 : sorted[sorted.size() * 95 / 100];
    f.cpuMs = cpu / double(frames.size());
    return f;
}

// The ffmpeg program on the same frames: wall and CPU time per frame.
bool runFfmpeg(QString const& raw, int frames, int width, int height, int kbps, double* wallMs, double* cpuMs)
{
    std::string const size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::string const scale = "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bilinear";
    std::string const rate = std::to_string(kbps) + "k";
    std::string const buffer = std::to_string(kbps * 2 / 60) + "k";
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "nv12", "-s", size,
                                     "-r", "60", "-i", raw.toStdString()};
    if (height != kHeight)
        args.insert(args.end(), {"-vf", scale});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-profile:v",
                             "baseline", "-qmax", "44", "-b:v", rate, "-maxrate", rate, "-bufsize", buffer, "-bf", "0", "-g", "1800",
                             "-pix_fmt", "nv12", "-f", "null", "-"});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto const t0 = std::chrono::steady_clock::now();
    pid_t const pid = fork();
    if (pid == 0) {
        execvp("ffmpeg", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    double const wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    double const cpu = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
        + usage.ru_stime.tv_usec / 1e3;
    *wallMs = wall / frames;
    *cpuMs = cpu / frames;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("dasmin.link=false"));
    av_log_set_level(AV_LOG_ERROR);
    int const count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    int const runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    std::vector<AVFrame*> frames;
    QTemporaryDir dir;
    QString const raw = dir.path() + QStringLiteral("/frames.nv12");
    FILE* file = std::fopen(raw.toLocal8Bit().constData(), "wb");
    for (int i = 0; i < count; ++i) {
        AVFrame* f = gamePicture(i);
        for (int row = 0; row < kHeight; ++row)
            std::fwrite(f->data[0] + row * f->linesize[0], 1, size_t(kWidth), file);
        for (int row = 0; row < kHeight / 2; ++row)
            std::fwrite(f->data[1] + row * f->linesize[1], 1, size_t(kWidth), file);
        frames.push_back(f);
    }
    std::fclose(file);

    struct Tier {
        int key, height, width, kbps;
    };
    Tier const tiers[] = {{480, 480, 852, 2500}, {720, 720, 1280, 5000}, {1080, 1080, 1920, 8000},
                          {1081, 1080, 1920, 15000}};
    std::printf("link_encode: %d frames of 1920x1080 NV12 at 60 fps, median of %d runs\n", count, runs);
    std::printf("%-6s %14s %12s %14s | %16s %15s\n", "tier", "encode median", "encode p95", "cpu per frame",
                "ffmpeg per frame", "ffmpeg cpu");
    for (Tier const& t : tiers) {
        std::vector<double> med, p95, cpu, fwall, fcpu;
        for (int r = 0; r < runs; ++r) {
            Figures const f = runTap(frames, t.height, t.kbps);
            med.push_back(f.medianMs);
            p95.push_back(f.p95Ms);
            cpu.push_back(f.cpuMs);
            double w = 0, c = 0;
            if (runFfmpeg(raw, count, t.width, t.height, t.kbps, &w, &c)) {
                fwall.push_back(w);
                fcpu.push_back(c);
            }
        }
        std::printf("%-6d %11.2f ms %9.2f ms %11.2f ms | %13.2f ms %12.2f ms\n", t.key, bench::median(med),
                    bench::median(p95), bench::median(cpu), bench::median(fwall, -1), bench::median(fcpu, -1));
    }
    for (AVFrame* f : frames)
        av_frame_free(&f);
    return 0;
}
