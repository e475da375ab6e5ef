// What the Deck preview's own encoder costs: a 1920x1080 60 fps game (the
// capture test game's grid, moving 4 px a frame) handed picture by picture
// to a preview tap, at 720p30 (thinned to every second picture, scaled and
// encoded) and at 1080p60 (encoded as it is), the same in P010 at 1080p
// (tone-mapped), and `Fan::push` of the 720p30 units to two phones. Prints
// the process CPU time per encoded picture (the encoder's threads, the
// scaler, the conversion) and the median time from a picture's hand-over to
// its access unit, beside the preview's frame budget; medians of five runs.
//
//   deck_preview [seconds of game per run, default 5]
#include "deck/deckpreview.h"
#include "deck/deckpreview_inspector.h"
#include "capture/pq_tonemap.h"
#include "moving_grid.h"
#include "stats.h"

#include "../tests/deck/recording_track.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <QCoreApplication>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

int const kWidth = bench::kGridWidth;
int const kHeight = bench::kGridHeight;
int const kDistinct = 30;

std::shared_ptr<DeckPreview::Peer> phone(std::shared_ptr<rtc::Track> track)
{
    auto p = std::make_shared<DeckPreview::Peer>();
    p->track = std::move(track);
    p->ready = true;
    return p;
}

struct Run {
    double cpuMsPerEncoded = 0;
    double wallMsPerEncoded = 0; // from the picture's hand-over to its unit
    int encoded = 0;
};

double wallMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// One run: `frames` game pictures at 60 fps into a tap of that height and
// rate; each picture the tap keeps is waited for until its unit is out.
Run runTap(std::vector<AVFrame*> const& pictures, int frames, int height, int fps, int kbps)
{
    auto fan = std::make_shared<DeckPreview::Fan>();
    auto track = std::make_shared<previewtest::RecordingTrack>();
    fan->setPeers({phone(track)});
    auto tap = std::make_shared<DeckPreview::Tap>(QStringLiteral("bench"), height, fps, kbps, fan);
    DeckPreviewInspector in(*tap);
    tap->startThread();
    double const cpu0 = bench::processMs();
    std::size_t expected = 0;
    std::vector<double> waits;
    for (int i = 0; i < frames; ++i) {
        AVFrame* const f = pictures[std::size_t(i) % pictures.size()];
        f->pts = std::int64_t(i) * 1000 / 60;
        tap->videoFrame(f);
        if (in.lastPts() != f->pts)
            continue; // thinned
        ++expected;
        double const t0 = wallMs();
        track->waitMoreThan(expected - 1, 60000);
        waits.push_back(wallMs() - t0);
    }
    Run r;
    r.wallMsPerEncoded = bench::median(waits);
    r.cpuMsPerEncoded = (bench::processMs() - cpu0) / double(expected);
    r.encoded = int(expected);
    tap->stopThread();
    return r;
}

// `Fan::push` of recorded units to two phones, per unit.
double runFan(std::vector<std::vector<std::uint8_t>> const& units)
{
    DeckPreview::Fan fan;
    fan.setPeers({phone(std::make_shared<previewtest::RecordingTrack>()),
                  phone(std::make_shared<previewtest::RecordingTrack>())});
    double const cpu0 = bench::processMs();
    int const rounds = 20;
    for (int r = 0; r < rounds; ++r)
        for (auto const& u : units)
            fan.push(u.data(), u.size());
    return (bench::processMs() - cpu0) / double(rounds * units.size());
}

// The units of one 720p30 encode of the game, for the fan's run.
std::vector<std::vector<std::uint8_t>> recordUnits(std::vector<AVFrame*> const& pictures, int frames)
{
    auto fan = std::make_shared<DeckPreview::Fan>();
    auto track = std::make_shared<previewtest::RecordingTrack>();
    fan->setPeers({phone(track)});
    DeckPreview::Tap tap(QStringLiteral("720p30"), 720, 30, 3000, fan);
    tap.startThread();
    for (int i = 0; i < frames; i += 2) {
        AVFrame* const f = pictures[std::size_t(i) % pictures.size()];
        f->pts = std::int64_t(i) * 1000 / 60;
        tap.videoFrame(f);
        track->waitMoreThan(std::size_t(i / 2), 60000);
    }
    tap.stopThread();
    std::vector<std::vector<std::uint8_t>> units;
    for (previewtest::Unit const& u : track->units())
        units.push_back(u.data);
    return units;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_LOGGING_RULES", "*.info=false");
    QCoreApplication app(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    int const seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    int const frames = seconds * 60;

    std::vector<AVFrame*> nv12, p010;
    for (int i = 0; i < kDistinct; ++i) {
        nv12.push_back(bench::movingGrid(i));
        p010.push_back(bench::movingGrid(i, true));
    }

    struct Case {
        char const* name;
        std::vector<AVFrame*> const* pictures;
        int height, fps, kbps;
        double budgetMs;
    } const cases[] = {
        {"1080p60 game, 720p30 preview (scale + libx264)", &nv12, 720, 30, 3000, 1000.0 / 30},
        {"1080p60 game, 1080p60 preview (libx264)", &nv12, 1080, 60, 8000, 1000.0 / 60},
        {"1080p60 HDR game (P010), 1080p60 preview (tone map + libx264)", &p010, 1080, 60, 8000, 1000.0 / 60},
    };
    std::printf("Deck preview, own encoder: process CPU per encoded picture, median of 5 runs of %d s of game\n",
                seconds);
    for (Case const& c : cases) {
        std::vector<double> runs, walls;
        int encoded = 0;
        for (int run = 0; run < 5; ++run) {
            Run const r = runTap(*c.pictures, frames, c.height, c.fps, c.kbps);
            runs.push_back(r.cpuMsPerEncoded);
            walls.push_back(r.wallMsPerEncoded);
            encoded = r.encoded;
        }
        double const ms = bench::median(runs);
        std::printf("  %-66s CPU %6.2f ms, picture to unit %6.2f ms  (%d pictures a run; budget %.1f ms: "
                    "CPU %.0f %%)\n",
                    c.name, ms, bench::median(walls), encoded, c.budgetMs, 100.0 * ms / c.budgetMs);
    }

    // The HDR conversion alone, on this thread.
    {
        AVFrame* out = av_frame_alloc();
        out->format = AV_PIX_FMT_NV12;
        out->width = kWidth;
        out->height = kHeight;
        av_frame_get_buffer(out, 32);
        std::vector<double> runs;
        for (int run = 0; run < 5; ++run) {
            double const t0 = bench::threadMs();
            for (int i = 0; i < 60; ++i)
                tonemapP010ToNv12(p010[std::size_t(i) % p010.size()], out);
            runs.push_back((bench::threadMs() - t0) / 60);
        }
        av_frame_free(&out);
        std::printf("  %-66s CPU %6.2f ms\n", "of which the tone mapping of a 1080p P010 picture", bench::median(runs));
    }

    std::vector<std::vector<std::uint8_t>> const units = recordUnits(nv12, frames);
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run)
        runs.push_back(runFan(units));
    double const fanMs = bench::median(runs);
    std::printf("  %-66s CPU %6.4f ms  (budget %.1f ms: %.3f %%)\n", "Fan::push of a 720p30 unit to two phones",
                fanMs, 1000.0 / 30, 100.0 * fanMs / (1000.0 / 30));

    for (AVFrame* f : nv12)
        av_frame_free(&f);
    for (AVFrame* f : p010)
        av_frame_free(&f);
    return 0;
}
