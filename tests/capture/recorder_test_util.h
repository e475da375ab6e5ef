// Helpers of the recorder tests: synthetic pictures and sound, a real-time
// feeder thread, log capture, event-loop waits and ffprobe.
#pragma once

#include "capture/dasminrecorder.h"

#include "wait.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace rectest {

// Every message logged by the process, as "category: text"; warnings and
// worse are passed on.
struct Log {
    static void install();
    static void clear();
    static int count(const QString& needle);
    static QString find(const QString& needle);
};

// Runs the event loop until `done` is true or the time is up.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000)
{
    return korvel::test::waitFor(done, timeoutMs);
}

// Runs the event loop for a while (for things that must NOT happen).
using korvel::test::spin;

inline AVFrame* makeFrame(int width, int height, int index, int format = AV_PIX_FMT_NV12)
{
    AVFrame* f = av_frame_alloc();
    f->format = format;
    f->width = width;
    f->height = height;
    av_frame_get_buffer(f, 32);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < width; ++x)
            row[x] = uint8_t((x + y + index * 4) & 0xff);
    }
    for (int y = 0; y < height / 2; ++y)
        memset(f->data[1] + y * f->linesize[1], 128 + (index % 32), size_t(width));
    return f;
}

// Feeds a recorder in real time from its own thread: frames through the
// pacing query, game sound (and optionally microphone sound) in 10 ms blocks.
// `picture` makes each frame (width, height, index; makeFrame by default).
class Feeder {
public:
    using Picture = std::function<AVFrame*(int width, int height, int index)>;
    explicit Feeder(DasminRecorder* recorder, bool game = true, bool mic = false, Picture picture = {})
        : recorder_(recorder), game_(game), mic_(mic), picture_(std::move(picture))
    {
    }
    ~Feeder() { stop(); }

    void start()
    {
        stop_ = false;
        thread_ = std::thread([this] { loop(); });
    }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::atomic<int> frames{0};
    std::atomic<int> blocks{0};
    // Waits until `n` blocks of sound have been pushed (false once `timeout`
    // has passed first).
    bool waitForBlocks(int n, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(blocksMutex_);
        return blocksPushed_.wait_for(lock, timeout, [&] { return blocks.load() >= n; });
    }
    // The microphone's tone (the game's is 440 Hz); set before start().
    double micHz = 440;

private:
    void loop()
    {
        const qint64 t0 = DasminRecorder::nowUs();
        qint64 audioSent = 0;  // sample frames
        int index = 0;
        std::vector<int16_t> block(480 * 2);
        while (!stop_) {
            const qint64 now = DasminRecorder::nowUs();
            int w = 0, h = 0;
            bool hdr = false;
            if (recorder_->videoSpec(&w, &h, &hdr)) {
                qint64 first = 0;
                const qint64 iv = recorder_->videoIntervalUs();
                const int n = recorder_->wantsVideoFramesNear(now, iv, &first, 3);
                for (int k = 0; k < n; ++k) {
                    recorder_->pushVideoFrame(picture_ ? picture_(w, h, index++) : makeFrame(w, h, index++),
                                              first + k * iv);
                    frames.fetch_add(1);
                }
            }
            while (audioSent + 480 <= (now - t0) * 48 / 1000) {
                for (int i = 0; i < 480; ++i) {
                    const double t = double(audioSent + i) / 48000.0;
                    const int16_t v = int16_t(std::lround(std::sin(t * 2 * M_PI * 440) * 9000));
                    block[2 * i] = v;
                    block[2 * i + 1] = v;
                }
                if (game_)
                    recorder_->pushAudio(false, block.data(), 480, 2, 48000);
                if (mic_ && micHz != 440) {
                    for (int i = 0; i < 480; ++i) {
                        const double t = double(audioSent + i) / 48000.0;
                        block[2 * i] = block[2 * i + 1] = int16_t(std::lround(std::sin(t * 2 * M_PI * micHz) * 9000));
                    }
                }
                if (mic_)
                    recorder_->pushAudio(true, block.data(), 480, 2, 48000);
                audioSent += 480;
                {
                    std::lock_guard lock(blocksMutex_);
                    blocks.fetch_add(1);
                }
                blocksPushed_.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    DasminRecorder* recorder_;
    bool game_;
    bool mic_;
    Picture picture_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex blocksMutex_;
    std::condition_variable blocksPushed_;
};

// Runs a program and returns what it wrote to its standard output. Spawned
// with posix_spawn rather than QProcess, whose vfork-style start confuses
// ThreadSanitizer in the sanitizer build.
inline QByteArray runProgram(const QStringList& command)
{
    std::vector<QByteArray> args;
    for (const QString& a : command)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    QByteArray out;
    if (rc == 0) {
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0)
            out.append(buf, qsizetype(n));
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return out;
}

inline QJsonObject probe(const QString& path, const QStringList& extra = {})
{
    QStringList args{"ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-show_chapters",
                     "-show_format"};
    args << extra << path;
    return QJsonDocument::fromJson(runProgram(args)).object();
}

// The first video packet of a file: pts_time and flags.
inline QJsonObject firstVideoPacket(const QString& path)
{
    const QByteArray out = runProgram({"ffprobe", "-v", "error", "-print_format", "json", "-select_streams", "v:0",
                                       "-show_packets", "-read_intervals", "%+#1", path});
    const QJsonArray packets = QJsonDocument::fromJson(out).object()["packets"].toArray();
    return packets.isEmpty() ? QJsonObject() : packets.first().toObject();
}

inline DasminRecConfig smallConfig(const QString& path = {}, int fps = 30)
{
    DasminRecConfig c;
    c.path = path;
    c.width = 320;
    c.height = 240;
    c.fps = fps;
    return c;
}

}  // namespace rectest
