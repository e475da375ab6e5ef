// Recorder benchmark: records a 1920x1080 60 fps picture with stereo sound in
// real time through DasminRecorder (a recording to MP4 and the Instant Replay
// ring), and has the ffmpeg program do the same work (the same libx264
// settings, the same three AAC encodes, into a fragmented MP4). Both sides
// read the same raw frames and sound from the same files, which sit in the
// page cache, at the same real-time rate, and both are charged all their CPU
// time: nothing is subtracted. The figure compared is CPU time per encoded
// frame; the two run alternately three times each, and the median of the
// three ratios is the result. It also prints the frames dropped and the
// replay ring's peak memory against bit rate x seconds.
//
//   recorder [--seconds N] [--keep DIR]
#include "capture/dasminrecorder.h"
#include "capture/dasminrecorder_inspector.h"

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

// Write system calls of this process so far (the file's fragments and
// the log; reads are counted apart).
qint64 processWriteCalls()
{
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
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

constexpr int kLoopFrames = 120; // the raw picture file: 2 s that both sides loop over
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3 / 2;

struct Inputs {
    QString frames; // kLoopFrames NV12 frames, back to back
    QString game;   // 2 s of stereo 16-bit sound
    QString mic;    // 2 s of silence, the microphone track
};

bool writeFile(const QString& path, const void* data, qint64 size, bool append)
{
    QFile f(path);
    if (!f.open(append ? QIODevice::Append : QIODevice::WriteOnly))
        return false;
    return f.write(static_cast<const char*>(data), size) == size;
}

// Writes the input files; reading them once leaves them in the page cache.
bool prepareInputs(const QString& folder, Inputs* in)
{
    in->frames = folder + QStringLiteral("/frames.nv12");
    in->game = folder + QStringLiteral("/game.s16");
    in->mic = folder + QStringLiteral("/mic.s16");
    std::vector<uint8_t> frame(kFrameBytes);
    for (int i = 0; i < kLoopFrames; ++i) {
        drawFrame(frame.data(), kWidth, frame.data() + size_t(kWidth) * kHeight, kWidth, i);
        if (!writeFile(in->frames, frame.data(), qint64(frame.size()), i > 0))
            return false;
    }
    std::vector<int16_t> sound;
    std::vector<int16_t> all;
    for (qint64 k = 0; k < 200; ++k) {
        makeSound(sound, k * kBlock);
        all.insert(all.end(), sound.begin(), sound.end());
    }
    if (!writeFile(in->game, all.data(), qint64(all.size() * 2), false))
        return false;
    std::fill(all.begin(), all.end(), int16_t(0));
    if (!writeFile(in->mic, all.data(), qint64(all.size() * 2), false))
        return false;
    for (const QString& path : {in->frames, in->game, in->mic}) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        while (!f.read(1 << 20).isEmpty()) {
        }
    }
    return true;
}

// Reads a file from its start on, and again from its start at its end.
class LoopReader {
public:
    explicit LoopReader(const QString& path)
        : fd_(open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ >= 0)
            size_ = lseek(fd_, 0, SEEK_END);
    }
    ~LoopReader()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0 && size_ > 0; }
    // The next `bytes` of the file, from its start again at its end.
    bool next(uint8_t* out, size_t bytes)
    {
        while (bytes > 0) {
            if (pos_ >= size_)
                pos_ = 0;
            const size_t take = std::min(bytes, size_t(size_ - pos_));
            const ssize_t n = pread(fd_, out, take, pos_);
            if (n <= 0)
                return false;
            pos_ += n;
            out += n;
            bytes -= size_t(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    off_t size_ = 0;
    off_t pos_ = 0;
};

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
    qint64 pushed = 0;
    qint64 encoded = 0;
    qint64 dropped = 0;
    qint64 repeated = 0;
    qint64 ringPeakMemory = 0;
    qint64 ringPeakBytes = 0;
    qint64 ringHeldUs = 0;
    qint64 fileBytes = 0;
    qint64 writeCalls = 0;
    double seconds = 0;
    bool ok = false;
};

PipelineResult runPipeline(const QString& folder, const Inputs& in, int seconds, int run)
{
    PipelineResult res;
    LoopReader frames(in.frames);
    LoopReader game(in.game);
    LoopReader mic(in.mic);
    if (!frames.ok() || !game.ok() || !mic.ok()) {
        std::fprintf(stderr, "recorder: cannot read the input files\n");
        return res;
    }
    DasminRecorder rec;
    DasminRecConfig config;
    config.width = kWidth;
    config.height = kHeight;
    config.fps = kFps;
    config.path = folder + QStringLiteral("/KORVEL 2000-01-01 00-00-0%1.mp4").arg(run);
    QString savedPath;
    QObject::connect(&rec, &DasminRecorder::saved, [&](const QString& p) { savedPath = p; });

    const double cpu0 = processCpuSeconds();
    const qint64 writes0 = processWriteCalls();
    QString error;
    if (!rec.startReplay(config, 30, &error) || !rec.start(config, &error)) {
        std::fprintf(stderr, "recorder: could not start: %s\n", qPrintable(error));
        return res;
    }

    // The producer, as the capture path is: it reads a picture only when the
    // pacing wants one, pushes it once per slot it fills, and hands over the
    // game's and the microphone's sound in 10 ms blocks.
    std::atomic<bool> stop{false};
    std::atomic<qint64> pushed{0}, repeated{0};
    std::atomic<bool> readFailed{false};
    std::thread feeder([&] {
        const qint64 t0 = DasminRecorder::nowUs();
        const qint64 iv = rec.videoIntervalUs();
        qint64 audioFrames = 0;
        std::vector<int16_t> gameBlock(kBlock * 2), micBlock(kBlock * 2);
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
                // One read per plane, as ffmpeg reads one packet per frame.
                bool ok = f->linesize[0] == kWidth && f->linesize[1] == kWidth
                    && frames.next(f->data[0], size_t(kWidth) * kHeight)
                    && frames.next(f->data[1], size_t(kWidth) * kHeight / 2);
                if (!ok)
                    readFailed = true;
                for (int k = 0; k < n; ++k) {
                    AVFrame* copy = k + 1 < n ? av_frame_clone(f) : f;
                    rec.pushVideoFrame(copy, first + k * iv);
                    pushed.fetch_add(1);
                }
                repeated.fetch_add(n - 1);
            }
            while (audioFrames + kBlock <= (now - t0) * 48 / 1000) {
                if (!game.next(reinterpret_cast<uint8_t*>(gameBlock.data()), gameBlock.size() * 2)
                    || !mic.next(reinterpret_cast<uint8_t*>(micBlock.data()), micBlock.size() * 2))
                    readFailed = true;
                rec.pushAudio(false, gameBlock.data(), kBlock, 2, 48000);
                rec.pushAudio(true, micBlock.data(), kBlock, 2, 48000);
                audioFrames += kBlock;
            }
            // Sleep to just before the next slot.
            const qint64 next = std::min(now + iv, t0 + (audioFrames + kBlock) * 1000 / 48);
            sleepUntilUs(std::min(next, DasminRecorder::nowUs() + 2000));
        }
    });

    const auto sample = [&] {
        if (auto ring = DasminRecorderInspector(rec).replayRing()) {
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
    res.writeCalls = processWriteCalls() - writes0;
    res.seconds = seconds;
    res.pushed = pushed.load();
    res.repeated = repeated.load();
    res.encoded = endCounter(QStringLiteral("video_frames"));
    res.dropped = endCounter(QStringLiteral("video_dropped"));
    res.fileBytes = QFileInfo(savedPath).size();
    res.ok = !savedPath.isEmpty() && !readFailed.load();
    return res;
}

// --- the ffmpeg run ----------------------------------------------------------

struct FfmpegResult {
    double cpu = 0;
    qint64 encoded = 0;
    qint64 fileBytes = 0;
    int exitCode = -1;
};

// The last "frame=" of ffmpeg's progress report.
qint64 progressFrames(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 frames = -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("frame="))
            frames = line.mid(6).trimmed().toLongLong();
    }
    return frames;
}

FfmpegResult runFfmpeg(const QString& folder, const Inputs& in, int seconds, int run)
{
    FfmpegResult res;
    const QString out = folder + QStringLiteral("/ffmpeg-%1.mp4").arg(run);
    const QString progress = folder + QStringLiteral("/ffmpeg-%1.progress").arg(run);
    // The same files, read at their own rate (-re) and looped, as the
    // pipeline's producer reads them.
    const QStringList raw{"-re", "-stream_loop", "-1", "-thread_queue_size", "64"};
    QStringList args{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-progress", progress};
    args << raw << QStringList{"-f", "rawvideo", "-pix_fmt", "nv12", "-video_size",
                               QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), "-framerate", QString::number(kFps),
                               "-i", in.frames};
    args << raw << QStringList{"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", in.game};
    args << raw << QStringList{"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", in.mic};
    args << QStringList{
        "-t", QString::number(seconds), "-map", "0:v", "-map", "1:a", "-map", "1:a", "-map", "2:a",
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

    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "recorder: could not start ffmpeg\n");
        return res;
    }
    int status = 0;
    rusage r{};
    if (wait4(pid, &status, 0, &r) != pid)
        return res;
    res.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    res.cpu = cpuSeconds(r);
    res.encoded = progressFrames(progress);
    res.fileBytes = QFileInfo(out).size();
    return res;
}

double msPerFrame(double cpu, qint64 frames) { return frames > 0 ? cpu * 1000.0 / double(frames) : 0.0; }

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

    Inputs inputs;
    if (!prepareInputs(folder, &inputs)) {
        std::fprintf(stderr, "recorder: cannot write the input files in %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("inputs: %d raw frames (%.0f MB) and 2 s of sound, looped, from the page cache\n", kLoopFrames,
                double(kLoopFrames) * double(kFrameBytes) / 1048576.0);
    std::printf("\nCPU time (user + system) per encoded frame, three runs each, alternating\n");
    std::fflush(stdout);

    constexpr int kRuns = 3;
    std::vector<double> ratios;
    PipelineResult p;  // the last run's, for the ring and the files
    FfmpegResult f;
    qint64 droppedTotal = 0;
    for (int run = 1; run <= kRuns; ++run) {
        p = runPipeline(folder, inputs, seconds, run);
        if (!p.ok) {
            std::fprintf(stderr, "recorder: the pipeline run did not produce a file\n");
            return 1;
        }
        f = runFfmpeg(folder, inputs, seconds, run);
        if (f.exitCode != 0 || f.encoded <= 0) {
            std::fprintf(stderr, "recorder: ffmpeg failed (exit code %d)\n", f.exitCode);
            return 1;
        }
        droppedTotal += p.dropped;
        const double pm = msPerFrame(p.cpu, p.encoded);
        const double fm = msPerFrame(f.cpu, f.encoded);
        ratios.push_back(pm / fm);
        std::printf("  run %d  pipeline: %6.2f s / %5lld frames = %5.2f ms  (%lld pushed, %lld repeats of a late "
                    "picture, %lld dropped)\n",
                    run, p.cpu, (long long)p.encoded, pm, (long long)p.pushed, (long long)p.repeated,
                    (long long)p.dropped);
        std::printf("         ffmpeg:   %6.2f s / %5lld frames = %5.2f ms\n", f.cpu, (long long)f.encoded, fm);
        std::printf("         ratio:    %.3f\n", ratios.back());
        std::fflush(stdout);
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("\n  median ratio: %.3f   (goal: at most 1.05)\n", sorted[kRuns / 2]);
    std::printf("  frames dropped by the pipeline: %lld   (goal: 0)\n", (long long)droppedTotal);

    // The ring's streams: video at the pipeline's bit rate and three AAC tracks.
    const double nominalBitrate = 20000000.0 + 192000.0 + 160000.0 + 160000.0;
    const double heldS = double(p.ringHeldUs) / 1e6;
    const double nominal = nominalBitrate / 8.0 * heldS;
    const double payloadRate = heldS > 0 ? double(p.ringPeakBytes) * 8.0 / heldS : 0.0;
    std::printf("\nReplay ring at its peak in the last pipeline run (%.1f s held)\n", heldS);
    std::printf("  memory:  %.1f MB (payload %.1f MB plus packet records)\n", double(p.ringPeakMemory) / 1048576.0,
                double(p.ringPeakBytes) / 1048576.0);
    std::printf("  against the nominal bit rate x seconds (%.1f Mbit/s x %.1f s = %.1f MB): %.3f   (goal: at most "
                "1.1)\n",
                nominalBitrate / 1e6, heldS, nominal / 1048576.0, double(p.ringPeakMemory) / nominal);
    std::printf("  against the encoded bit rate x seconds (%.1f Mbit/s x %.1f s = %.1f MB): %.3f\n",
                payloadRate / 1e6, heldS, double(p.ringPeakBytes) / 1048576.0,
                p.ringPeakBytes > 0 ? double(p.ringPeakMemory) / double(p.ringPeakBytes) : 0.0);

    std::printf("\nload average after: %s (other work on the machine skews both runs)\n", qPrintable(loadAverage()));
    std::printf("\nFiles of the last runs: pipeline %.1f MB, ffmpeg %.1f MB\n", double(p.fileBytes) / 1048576.0,
                double(f.fileBytes) / 1048576.0);
    // Each fragment of the live file goes to the disk as it completes.
    if (p.writeCalls >= 0 && p.seconds > 0)
        std::printf("Writes of the pipeline run: %.1f system calls per second, %.0f kB per call on average "
                    "(ffmpeg writes its file in 32 kB calls: %.1f per second)\n",
                    double(p.writeCalls) / p.seconds,
                    p.writeCalls > 0 ? double(p.fileBytes) / 1024.0 / double(p.writeCalls) : 0.0,
                    double(f.fileBytes) / 32768.0 / p.seconds);
    return 0;
}
