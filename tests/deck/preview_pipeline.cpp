// The preview's own encoder on the real recording pipeline: the capture
// path's main recorder capturing the stand-in game (its colour grid at
// 1920x1080) in the test session, the tap attached with the Deck preview's
// configuration, its access units decoded with FFmpeg.
#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"
#include "deck/deckpreview.h"
#include "deck/deckpreview_inspector.h"

#include "export_test_util.h"
#include "preview_util.h"

#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "tree_paths.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

using namespace previewtest;
using exporttest::Log;
using exporttest::waitFor;

namespace {

// Takes note of every picture's pts.
struct PtsTap : DasminRawTap {
    void videoFrame(AVFrame const* frame) override
    {
        std::lock_guard lock(mutex);
        pts.push_back(frame->pts);
    }
    void audioMix(float const*, float const*, qint64, qint64) override {}
    std::vector<std::int64_t> all()
    {
        std::lock_guard lock(mutex);
        return pts;
    }
    std::mutex mutex;
    std::vector<std::int64_t> pts;
};

TEST(DeckPreviewPipeline, TapOnTheMainRecorderEncodesTheGame)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test session (X server, window manager)";
    QTemporaryDir dir;
    {
        QSettings s;
        s.clear();
        s.setValue(QStringLiteral("capture/folder"), dir.path());
        // The game's area on the screen (the capture window is the program's
        // own scene, which this test has not).
        s.setValue(QStringLiteral("link/capture_source"), QStringLiteral("screen"));
    }
    Log::clear();
    auto registry = std::make_unique<korvel::BackendRegistry>();
    korvel::platform::register_backends(*registry);
    std::unique_ptr<korvel::WindowSystem> windowSystem = korvel::platform::make_window_system();

    QProcess game;
    std::string const id = exporttest::startStandInGame(
        game, korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME), {QStringLiteral("--size"), QStringLiteral("1920x1080")});
    ASSERT_FALSE(id.empty()) << "the stand-in game did not start";
    korvel::CaptureTarget target;
    target.id = id;
    target.pid = unsigned(game.processId());
    korvel::WindowWatchCallbacks callbacks;
    callbacks.state_changed = [](korvel::WindowState const&) {};
    callbacks.closed = [] {};
    std::unique_ptr<korvel::WindowWatch> watch = windowSystem->watch(target, std::move(callbacks));
    ASSERT_TRUE(watch);
    ASSERT_TRUE(waitFor([&] { return watch->state().client.w > 0; }, 10000));

    auto capture = std::make_unique<ExportCapture>(registry.get(), windowSystem.get(), nullptr,
                                                   [&](unsigned* pid, int* w, int* h, std::string* i) {
                                                       korvel::WindowState const s = watch->state();
                                                       *pid = target.pid;
                                                       *w = s.client.w;
                                                       *h = s.client.h;
                                                       *i = id;
                                                       return s.client.w > 0 && !s.minimized;
                                                   });

    auto fan = std::make_shared<DeckPreview::Fan>();
    auto track = std::make_shared<RecordingTrack>();
    fan->setPeers({peerOn(track, true, DasminRecorder::nowUs())});
    auto tap = std::make_shared<DeckPreview::Tap>(QStringLiteral("720p30"), 720, 30, 2500, fan);
    std::atomic<int> detached {0};
    tap->setDetachedCallback([&] { ++detached; });
    tap->startThread();

    // What the encoder thread takes, and every picture the pipeline hands
    // to its taps (a second tap beside the preview's sees the same ones).
    std::mutex takenMutex;
    std::vector<std::int64_t> taken;
    DeckPreviewInspector(*tap).setEncodeObserver([&](AVFrame const* f) {
        std::lock_guard lock(takenMutex);
        taken.push_back(f->pts);
    });
    auto pipeline = std::make_shared<PtsTap>();

    DasminRecConfig config;
    QString error;
    ASSERT_TRUE(capture->deckConfig(&config, &error)) << error.toStdString();
    EXPECT_EQ(QSize(config.width, config.height), QSize(1920, 1080));
    ASSERT_TRUE(capture->recorder()->addTap(config, pipeline, &error)) << error.toStdString();
    ASSERT_TRUE(capture->recorder()->addTap(config, tap, &error)) << error.toStdString();

    // Four seconds of pictures.
    ASSERT_TRUE(track->waitMoreThan(120, 30000)) << track->count() << " units";
    capture->recorder()->removeTap(tap.get());
    EXPECT_EQ(detached.load(), 1);
    capture->recorder()->removeTap(pipeline.get());
    tap->stopThread(); // what it took is encoded
    std::vector<Unit> const units = track->units();
    std::vector<std::int64_t> const all = pipeline->all();
    EXPECT_TRUE(hasIdr(units.front().data));
    ASSERT_EQ(units.size(), taken.size());

    // The pictures taken are those the thinning keeps of the pipeline's,
    // less those that a newer one replaced in the slot while the encoder
    // was busy (on a busy machine a few; never most).
    auto const first = std::find(all.begin(), all.end(), taken.front());
    auto const last = std::find(all.begin(), all.end(), taken.back());
    ASSERT_TRUE(first != all.end() && last != all.end());
    std::vector<std::int64_t> kept;
    for (auto it = first; it <= last; ++it) {
        if (kept.empty() || *it < kept.back() || double(*it - kept.back()) >= 0.75 * 1000.0 / 30)
            kept.push_back(*it);
    }
    for (std::int64_t pts : taken)
        EXPECT_TRUE(std::find(kept.begin(), kept.end(), pts) != kept.end()) << pts << " was thinned away";
    EXPECT_GE(2 * taken.size(), kept.size()) << taken.size() << " of " << kept.size();
    // A pipeline at its 60 fps is thinned to about the preview's 30.
    auto rate = [](std::vector<std::int64_t> const& pts) {
        return double(pts.size() - 1) * 1000.0 / double(pts.back() - pts.front());
    };
    std::printf("pipeline %.1f fps, kept %.1f fps, encoded %.1f fps\n", rate(all), rate(kept), rate(taken));
    if (rate(all) >= 57)
        EXPECT_GE(rate(kept), 25);
    EXPECT_LT(rate(kept), 31);

    std::vector<Picture> const pictures = decodeAll(units);
    ASSERT_EQ(pictures.size(), units.size());
    for (Picture const& p : pictures) {
        ASSERT_EQ(p.width, 1280);
        ASSERT_EQ(p.height, 720);
    }
    EXPECT_TRUE(showsGrid(pictures[pictures.size() / 2], 8));
    EXPECT_TRUE(showsGrid(pictures.back(), 8));

    // Shutting the capture down later calls no detached callback again.
    capture->setDeckHold(false);
    capture->shutdown();
    capture.reset();
    EXPECT_EQ(detached.load(), 1);
    tap.reset();
    watch.reset();
    game.kill();
    game.waitForFinished(5000);
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
