// Recorder benchmark: records a synthetic 1920x1080 60 fps picture with stereo
// sound in real time through DasminRecorder (a recording to MP4 and the
// Instant Replay ring), then has the ffmpeg program do the same work (the same
// frames and sound, the same libx264 settings, the same three AAC encodes,
// into a fragmented MP4), and prints both CPU times, their ratio, the frames
// dropped and the replay ring's peak memory against bit rate x seconds.
//
//   recorder [--seconds N] [--keep DIR]
#include "capture/dasminrecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

extern char** environ;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFps = 60;
constexpr int kBlock = 480;  // 10 ms of sound

double cpuSeconds(const rusage& r)
{
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return cpuSeconds(r);
}

// A game-like picture: a moving gradient, a moving textured block, a patch of
// fresh noise and a colour wash that drifts, so the encoder has real work.
void drawFrame(uint8_t* y, int ys, uint8_t* uv, int uvs, int index)
{
    const int bx = (index * 7) % (kWidth - 480);
    const int by = (index * 3) % (kHeight - 360);
    uint32_t seed = 0x9e3779b9u * uint32_t(index + 1);
    for (int r = 0; r < kHeight; ++r) {
        uint8_t* row = y + size_t(r) * size_t(ys);
        const int base = (r >> 2) + index * 2;
        for (int c = 0; c < kWidth; ++c)
            row[c] = uint8_t(base + (c >> 3));
        if (r >= by && r < by + 360) {
            for (int c = bx; c < bx + 480; ++c)
                row[c] = uint8_t(((c - bx + index) ^ (r - by)) * 3);
        }
        if (r >= 700 && r < 956) {
            for (int c = 1400; c < 1656; ++c) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                row[c] = uint8_t(seed);
            }
        }
    }
    for (int r = 0; r < kHeight / 2; ++r) {
        uint8_t* row = uv + size_t(r) * size_t(uvs);
        for (int c = 0; c < kWidth / 2; ++c) {
            row[2 * c] = uint8_t(128 + ((c + index) >> 4) % 32);
            row[2 * c + 1] = uint8_t(128 + ((r + index) >> 4) % 32);
        }
    }
}

// Stereo sound: two tones and a little noise, as 16-bit samples.
void makeSound(std::vector<int16_t>& out, qint64 firstFrame)
{
    out.resize(kBlock * 2);
    uint32_t seed = uint32_t(firstFrame) * 2654435761u + 1;
    for (int i = 0; i < kBlock; ++i) {
        const double t = double(firstFrame + i) / 48000.0;
        seed = seed * 1664525u + 1013904223u;
        const double noise = (double(seed >> 16) / 65536.0 - 0.5) * 0.05;
        out[2 * i] = int16_t(std::lround((0.3 * std::sin(2 * M_PI * 220 * t) + noise) * 32767));
        out[2 * i + 1] = int16_t(std::lround((0.3 * std::sin(2 * M_PI * 330 * t) + noise) * 32767));
    }
}

void sleepUntilUs(qint64 target)
{
    const qint64 now = DasminRecorder::nowUs();
    if (target > now)
        std::this_thread::sleep_for(std::chrono::microseconds(target - now));
}

// --- the pipeline run ------------------------------------------------------

QString g_endLine;
std::mutex g_logMutex;
QtMessageHandler g_previousHandler = nullptr;

void logHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QStringLiteral("pipeline finished:"))) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_endLine = message;
    }
    if (type >= QtWarningMsg && g_previousHandler)
        g_previousHandler(type, context, message);
}

qint64 endCounter(const QString& key)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    const int at = g_endLine.indexOf(key + QLatin1Char('='));
    if (at < 0)
        return -1;
    return g_endLine.mid(at + key.size() + 1).section(QLatin1Char(' '), 0, 0).toLongLong();
}

struct PipelineResult {
    double cpu = 0;
    double feederCpu = 0;
    qint64 pushed = 0;
    qint64 encoded = 0;
    qint64 dropped = 0;
    qint64 repeated = 0;
    qint64 ringPeakMemory = 0;
    qint64 ringPeakBytes = 0;
    qint64 ringHeldUs = 0;
    qint64 fileBytes = 0;
    bool ok = false;
};

PipelineResult runPipeline(const QString& folder, int seconds)
{
    PipelineResult res;
    DasminRecorder rec;
    DasminRecConfig config;
    config.width = kWidth;
    config.height = kHeight;
    config.fps = kFps;
    config.path = folder + QStringLiteral("/KORVEL 2000-01-01 00-00-00.mp4");
    QString savedPath;
    QObject::connect(&rec, &DasminRecorder::saved, [&](const QString& p) { savedPath = p; });

    const double cpu0 = processCpuSeconds();
    QString error;
    if (!rec.startReplay(config, 30, &error) || !rec.start(config, &error)) {
        std::fprintf(stderr, "recorder: could not start: %s\n", qPrintable(error));
        return res;
    }

    std::atomic<bool> stop{false};
    std::atomic<qint64> pushed{0}, repeated{0};
    double feederCpu = 0;
    std::thread feeder([&] {
        const double c0 = threadCpuSeconds();
        const qint64 t0 = DasminRecorder::nowUs();
        const qint64 iv = rec.videoIntervalUs();
        qint64 audioFrames = 0;
        int index = 0;
        std::vector<int16_t> sound;
        while (!stop.load()) {
            const qint64 now = DasminRecorder::nowUs();
            qint64 first = 0;
            const int n = rec.wantsVideoFramesNear(now, iv, &first, 3);
            if (n > 0) {
                AVFrame* f = av_frame_alloc();
                f->format = AV_PIX_FMT_NV12;
                f->width = kWidth;
                f->height = kHeight;
                av_frame_get_buffer(f, 64);
                drawFrame(f->data[0], f->linesize[0], f->data[1], f->linesize[1], index++);
                for (int k = 0; k < n; ++k) {
                    AVFrame* copy = k + 1 < n ? av_frame_clone(f) : f;
                    rec.pushVideoFrame(copy, first + k * iv);
                    pushed.fetch_add(1);
                }
                repeated.fetch_add(n - 1);
            }
            while (audioFrames + kBlock <= (now - t0) * 48 / 1000) {
                makeSound(sound, audioFrames);
                rec.pushAudio(false, sound.data(), kBlock, 2, 48000);
                audioFrames += kBlock;
            }
            // Sleep to just before the next slot.
            const qint64 next = std::min(now + iv, t0 + (audioFrames + kBlock) * 1000 / 48);
            sleepUntilUs(std::min(next, DasminRecorder::nowUs() + 2000));
        }
        feederCpu = threadCpuSeconds() - c0;
    });

    const auto sample = [&] {
        if (auto ring = rec.replayRing()) {
            const auto s = ring->stats();
            if (s.memoryBytes > res.ringPeakMemory) {
                res.ringPeakMemory = s.memoryBytes;
                res.ringPeakBytes = s.bytes;
                res.ringHeldUs = s.heldUs;
            }
        }
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    feeder.join();
    sample();
    rec.stopReplay();
    rec.stop();  // the last user: the pipeline is drained into the file
    const auto wait = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (savedPath.isEmpty() && std::chrono::steady_clock::now() < wait)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    rec.shutdown();
    res.cpu = processCpuSeconds() - cpu0;
    res.feederCpu = feederCpu;
    res.pushed = pushed.load();
    res.repeated = repeated.load();
    res.encoded = endCounter(QStringLiteral("video_frames"));
    res.dropped = endCounter(QStringLiteral("video_dropped"));
    res.fileBytes = QFileInfo(savedPath).size();
    res.ok = !savedPath.isEmpty();
    return res;
}

// --- the ffmpeg run ----------------------------------------------------------

struct FfmpegResult {
    double cpu = 0;
    qint64 frames = 0;
    qint64 lateWrites = 0;
    qint64 fileBytes = 0;
    int exitCode = -1;
};

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

FfmpegResult runFfmpeg(const QString& folder, int seconds)
{
    FfmpegResult res;
    const QString out = folder + QStringLiteral("/ffmpeg.mp4");
    int video[2], game[2], mic[2];
    if (pipe2(video, O_CLOEXEC) || pipe2(game, O_CLOEXEC) || pipe2(mic, O_CLOEXEC))
        return res;
    fcntl(video[1], F_SETPIPE_SZ, 1 << 20);

    const QStringList args{
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
        // The same frames and sound as the pipeline gets, from three pipes
        // (raw inputs need no probing).
        "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "64",
        "-f", "rawvideo", "-pix_fmt", "nv12", "-video_size", QStringLiteral("%1x%2").arg(kWidth).arg(kHeight),
        "-framerate", QString::number(kFps), "-i", "pipe:3",
        "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "1024",
        "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", "pipe:4",
        "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "1024",
        "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", "pipe:5",
        "-map", "0:v", "-map", "1:a", "-map", "1:a", "-map", "2:a",
        // The pipeline's video encoder settings.
        "-c:v", "libx264", "-preset", "veryfast", "-forced-idr", "1", "-threads", "0",
        "-g", QString::number(2 * kFps), "-bf", "0", "-b:v", "20000000", "-maxrate", "30000000",
        "-bufsize", "40000000", "-color_range", "tv", "-color_primaries", "bt709", "-color_trc", "bt709",
        "-colorspace", "bt709", "-chroma_sample_location", "left",
        // Its three AAC tracks.
        "-c:a", "aac", "-b:a:0", "192k", "-b:a:1", "160k", "-b:a:2", "160k",
        "-movflags", "+frag_keyframe+empty_moov+default_base_moof", out};
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, video[0], 3);
    posix_spawn_file_actions_adddup2(&actions, game[0], 4);
    posix_spawn_file_actions_adddup2(&actions, mic[0], 5);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(video[0]);
    close(game[0]);
    close(mic[0]);
    if (rc != 0) {
        std::fprintf(stderr, "recorder: could not start ffmpeg\n");
        close(video[1]);
        close(game[1]);
        close(mic[1]);
        return res;
    }

    const qint64 t0 = DasminRecorder::nowUs() + 100000;
    const qint64 iv = 1000000 / kFps;
    const qint64 totalFrames = qint64(seconds) * kFps;
    std::atomic<qint64> late{0};
    std::thread videoWriter([&] {
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3 / 2);
        for (qint64 i = 0; i < totalFrames; ++i) {
            sleepUntilUs(t0 + i * iv);
            drawFrame(frame.data(), kWidth, frame.data() + size_t(kWidth) * kHeight, kWidth, int(i));
            if (!writeAll(video[1], frame.data(), frame.size()))
                break;
            if (DasminRecorder::nowUs() > t0 + (i + 1) * iv)
                late.fetch_add(1);
            res.frames = i + 1;
        }
        close(video[1]);
    });
    // One writer per sound pipe, so a pipe that ffmpeg does not read yet
    // never holds up the other.
    auto soundWriter = [&](int fd, bool silent) {
        return std::thread([&, fd, silent] {
            std::vector<int16_t> sound(kBlock * 2, 0);
            const qint64 blocks = qint64(seconds) * 100;
            for (qint64 k = 0; k < blocks; ++k) {
                sleepUntilUs(t0 + k * 10000);
                if (!silent)
                    makeSound(sound, k * kBlock);
                if (!writeAll(fd, sound.data(), sound.size() * 2))
                    break;
            }
            close(fd);
        });
    };
    std::thread gameWriter = soundWriter(game[1], false);
    std::thread micWriter = soundWriter(mic[1], true);
    videoWriter.join();
    gameWriter.join();
    micWriter.join();
    int status = 0;
    waitpid(pid, &status, 0);
    res.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    res.cpu = cpuSeconds(r);
    res.lateWrites = late.load();
    res.fileBytes = QFileInfo(out).size();
    return res;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 20;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep") && i + 1 < args.size())
            keep = args[++i];
    }
    av_log_set_level(AV_LOG_ERROR);
    g_previousHandler = qInstallMessageHandler(logHandler);

    QTemporaryDir temp;
    const QString folder = keep.isEmpty() ? temp.path() : keep;
    QDir().mkpath(folder);

    std::printf("recorder benchmark: %dx%d at %d fps for %d s with stereo sound, libx264 veryfast, %u cores\n",
                kWidth, kHeight, kFps, seconds, std::thread::hardware_concurrency());
    auto loadAverage = [] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 0)
                                           : QStringLiteral("?");
    };
    std::printf("load average before: %s\n", qPrintable(loadAverage()));
    std::fflush(stdout);

    const PipelineResult p = runPipeline(folder, seconds);
    if (!p.ok) {
        std::fprintf(stderr, "recorder: the pipeline run did not produce a file\n");
        return 1;
    }
    const FfmpegResult f = runFfmpeg(folder, seconds);
    if (f.exitCode != 0) {
        std::fprintf(stderr, "recorder: ffmpeg failed (exit code %d)\n", f.exitCode);
        return 1;
    }

    const double pipelineCpu = p.cpu - p.feederCpu;
    const double ratio = pipelineCpu / f.cpu;
    std::printf("\nCPU time (user + system)\n");
    std::printf("  pipeline: %.2f s (process %.2f s minus the frame and sound generator %.2f s)\n", pipelineCpu, p.cpu,
                p.feederCpu);
    std::printf("  ffmpeg:   %.2f s\n", f.cpu);
    std::printf("  ratio:    %.3f   (goal: at most 1.05)\n", ratio);

    std::printf("\nFrames\n");
    std::printf("  pipeline: %lld pushed (%lld repeats of a late picture), %lld encoded, %lld dropped   (goal: 0 "
                "dropped)\n",
                (long long)p.pushed, (long long)p.repeated, (long long)p.encoded, (long long)p.dropped);
    std::printf("  ffmpeg:   %lld frames written, %lld written late\n", (long long)f.frames, (long long)f.lateWrites);

    // The ring's streams: video at the pipeline's bit rate and three AAC tracks.
    const double nominalBitrate = 20000000.0 + 192000.0 + 160000.0 + 160000.0;
    const double heldS = double(p.ringHeldUs) / 1e6;
    const double nominal = nominalBitrate / 8.0 * heldS;
    const double payloadRate = heldS > 0 ? double(p.ringPeakBytes) * 8.0 / heldS : 0.0;
    std::printf("\nReplay ring at its peak (%.1f s held)\n", heldS);
    std::printf("  memory:  %.1f MB (payload %.1f MB plus packet records)\n", double(p.ringPeakMemory) / 1048576.0,
                double(p.ringPeakBytes) / 1048576.0);
    std::printf("  against the nominal bit rate x seconds (%.1f Mbit/s x %.1f s = %.1f MB): %.3f   (goal: at most "
                "1.1)\n",
                nominalBitrate / 1e6, heldS, nominal / 1048576.0, double(p.ringPeakMemory) / nominal);
    std::printf("  against the encoded bit rate x seconds (%.1f Mbit/s x %.1f s = %.1f MB): %.3f\n",
                payloadRate / 1e6, heldS, double(p.ringPeakBytes) / 1048576.0,
                p.ringPeakBytes > 0 ? double(p.ringPeakMemory) / double(p.ringPeakBytes) : 0.0);

    std::printf("\nload average after: %s (other work on the machine skews both runs)\n", qPrintable(loadAverage()));
    std::printf("\nFiles: pipeline %.1f MB, ffmpeg %.1f MB\n", double(p.fileBytes) / 1048576.0,
                double(f.fileBytes) / 1048576.0);
    return 0;
}
