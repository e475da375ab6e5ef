// How punctually the phone screen's pictures are shown: a 60 fps 1280x720
// phone stream handed to a phone screen session as its video track hands it
// over (on a thread of its own, on the phone's 60 Hz schedule), while a
// 1920x1080 60 fps recording runs, with frame generation off and on. For
// each presented picture the pacer's lateness (the time it was shown minus
// its due time, whole ms) is taken, and the steady clock's interval between
// two presented pictures. Printed: the lateness's mean, largest and share
// over 8 ms, and how far the intervals stray from their median, beside the
// 16.7 ms a picture has at 60 per second. Median of three runs of each.
//
//   deck_pacer [--seconds N]
#include "stats.h"

#include "capture/dasminrecorder.h"
#include "deck/deckcamera.h"
#include "deck/deckcamera_inspector.h"
#include "facecam/framegen.h"
#include "facecam/framegen_inspector.h"
#include "framegen_test_support.h"
#include "phone_streams.h"
#include "recorder_test_util.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QVideoSink>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using korvel::test::Unit;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(char const* what)
{
    std::fprintf(stderr, "deck_pacer bench: %s\n", what);
    std::exit(1);
}

struct Figures {
    double meanLateMs = 0;
    double maxLateMs = 0;
    double over8Share = 0; // of the presented pictures
    double meanStrayMs = 0; // |interval - median interval|
    double maxStrayMs = 0;
    double shownPerSecond = 0;
    double dropped = 0;
};

Figures runOnce(std::vector<Unit> const& units, bool frameGen, QString const& models)
{
    FrameGen gen;
    FrameGenInspector(gen).setModelFolder(models);
    DeckCamera cam(nullptr, nullptr, DeckCamera::Mode::Screen);
    DeckCameraInspector look(cam);
    cam.setFrameGen(&gen);
    cam.setFrameGenEnabled(frameGen);
    if (frameGen && !gen.running())
        die("frame generation did not start");
    deck::CamQuality const quality {QStringLiteral("720p60"), 720, 60, 6000};
    if (!cam.start(1, QStringLiteral("Bench phone"), quality, false, {}).isEmpty())
        die("the session did not start");
    look.stopTick(); // it would take the lateness figure read below

    std::shared_ptr<DeckCamera::Peer> const peer = look.peer();
    std::mutex lock;
    std::vector<int> late;
    std::vector<double> shownAt; // steady ms
    QVideoSink sink;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](QVideoFrame const& f) {
        if (!f.isValid())
            return;
        // Called by the pacer right after it raised the largest lateness for
        // this picture: taking it gives this picture's own.
        int const ms = peer->presentLateMax.exchange(0);
        double const at = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        std::lock_guard g(lock);
        late.push_back(ms);
        shownAt.push_back(at);
    });
    cam.setSink(&sink);

    // The phone: a picture every 1/60 s on its own schedule.
    std::atomic<bool> sent {false};
    std::thread phone([&] {
        Clock::time_point const start = Clock::now();
        for (std::size_t k = 0; k < units.size(); ++k) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(k) * 1000000 / 60));
            look.video(units[k].data(), units[k].size(), std::uint32_t(k * 1500));
        }
        sent = true;
    });
    // Until the last picture has been shown.
    while (!sent || !look.pendingDue().empty()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    phone.join();
    look.syncPacer();
    cam.stop(1, "bench over");

    std::lock_guard g(lock);
    // The first second settles the lock.
    std::size_t const skip = std::min<std::size_t>(60, late.size() / 4);
    Figures out;
    std::size_t over8 = 0;
    for (std::size_t i = skip; i < late.size(); ++i) {
        out.meanLateMs += late[i];
        out.maxLateMs = std::max(out.maxLateMs, double(late[i]));
        over8 += late[i] > 8;
    }
    std::size_t const n = late.size() - skip;
    if (n > 0) {
        out.meanLateMs /= double(n);
        out.over8Share = double(over8) / double(n);
    }
    std::vector<double> intervals;
    for (std::size_t i = skip + 1; i < shownAt.size(); ++i)
        intervals.push_back(shownAt[i] - shownAt[i - 1]);
    double const median = bench::median(intervals);
    for (double v : intervals) {
        out.meanStrayMs += std::abs(v - median);
        out.maxStrayMs = std::max(out.maxStrayMs, std::abs(v - median));
    }
    if (!intervals.empty())
        out.meanStrayMs /= double(intervals.size());
    if (shownAt.size() > skip + 1)
        out.shownPerSecond = double(shownAt.size() - skip - 1) * 1000.0 / (shownAt.back() - shownAt[skip]);
    out.dropped = double(peer->paceDrop.load());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(2, std::atoi(argv[i + 1]));
    qputenv("QT_LOGGING_RULES", "*.info=false");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);

    std::vector<Unit> const units = korvel::test::encodeVideo(korvel::test::VideoCodec::H264, 1280, 720, 60 * seconds);
    if (units.empty())
        die("encoding the phone stream failed");
    framegentest::ModelFolder const models;

    // The 1080p60 recording that runs beside it all along.
    QTemporaryDir dir;
    DasminRecorder recorder;
    DasminRecConfig config = rectest::smallConfig(dir.filePath(QStringLiteral("bench.mp4")), 60);
    config.width = 1920;
    config.height = 1080;
    QString error;
    if (!recorder.start(config, &error))
        die(qPrintable(QStringLiteral("the recording did not start: %1").arg(error)));
    rectest::Feeder feeder(&recorder);
    feeder.start();

    std::printf("deck_pacer: a %d s 60 fps 1280x720 phone screen stream beside a 1920x1080 60 fps recording; "
                "median of 3 runs; a picture has 16.7 ms at 60 fps\n",
                seconds);
    std::printf("%-18s %10s %10s %10s %12s %12s %10s %8s\n", "frame generation", "late mean", "late max", ">8 ms",
                "stray mean", "stray max", "shown/s", "dropped");
    for (bool frameGen : {false, true}) {
        std::vector<double> mean, max, over8, strayMean, strayMax, rate, dropped;
        for (int run = 0; run < 3; ++run) {
            Figures const f = runOnce(units, frameGen, models.path());
            mean.push_back(f.meanLateMs);
            max.push_back(f.maxLateMs);
            over8.push_back(f.over8Share);
            strayMean.push_back(f.meanStrayMs);
            strayMax.push_back(f.maxStrayMs);
            rate.push_back(f.shownPerSecond);
            dropped.push_back(f.dropped);
        }
        std::printf("%-18s %7.2f ms %7.0f ms %9.1f%% %9.2f ms %9.2f ms %10.1f %8.0f\n", frameGen ? "on" : "off",
                    bench::median(mean), bench::median(max), 100.0 * bench::median(over8),
                    bench::median(strayMean), bench::median(strayMax), bench::median(rate),
                    bench::median(dropped));
    }
    feeder.stop();
    recorder.stop();
    std::printf("recording: %d pictures fed\n", feeder.frames.load());
    return 0;
}
