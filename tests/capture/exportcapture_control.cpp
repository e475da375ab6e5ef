// ExportCapture with test doubles of the platform layer (capture sources
// that deliver synthetic pictures, a window system that records placements)
// and the real recorder: the choice of capture path and its fallbacks, holds
// and release, settings, recording with the frame-rate measurement, Instant
// Replay control, stills and their guards, the configurations of other
// users, folders and the crop.
#include "capture/capturefile_inspector.h"
#include "capture/dasminrecorder.h"
#include "capture/dasminrecorder_inspector.h"
#include "capture/exportcapture.h"
#include "inputs/miccapture_inspector.h"

#include "capture_rig.h"
#include "export_test_util.h"
#include "spoiling_tap.h"

#include "desktop_opener.h"
#include "log_capture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using exporttest::FakeControl;
using exporttest::Log;
using exporttest::Rig;
using exporttest::spin;
using exporttest::waitFor;
using exporttest::withSettings;
using exporttest::without;

// The environment switch that keeps the capture off the screen.
struct CaptureWindowOnly {
    CaptureWindowOnly() { qputenv("KORVEL_CAPTURE_WINDOW", "1"); }
    ~CaptureWindowOnly() { qunsetenv("KORVEL_CAPTURE_WINDOW"); }
};

// A stand-in for the Deck preview: on "take it again" it asks for its
// configuration and attaches a raw tap; on "give way" it detaches it.
class DeckDouble {
public:
    explicit DeckDouble(ExportCapture* capture)
        : capture_(capture)
    {
    }
    void take()
    {
        DasminRecConfig config;
        QString error;
        ASSERT_TRUE(capture_->deckConfig(&config, &error)) << error.toStdString();
        tap_ = std::make_shared<Tap>();
        ASSERT_TRUE(capture_->recorder()->addTap(config, tap_, &error)) << error.toStdString();
        ++takes;
    }
    void yield(bool giveWay)
    {
        calls.push_back(giveWay);
        if (giveWay) {
            if (tap_)
                capture_->recorder()->removeTap(tap_.get());
            tap_.reset();
        } else if (!tap_) {
            take();
        }
    }
    std::vector<bool> calls;
    int takes = 0;

private:
    struct Tap : DasminRawTap {
        void videoFrame(AVFrame const*) override {}
        void audioMix(float const*, float const*, qint64, qint64) override {}
    };
    ExportCapture* capture_;
    std::shared_ptr<Tap> tap_;
};

QString savedFile(QSignalSpy const& spy) { return spy.isEmpty() ? QString() : spy.last().at(0).toString(); }

// Waits until a recording has run for a whole second and has a picture: the
// clock runs from the start, but the first picture can take longer than that
// to be converted and encoded on a busy machine, and a recording stopped
// before it has nothing to save.
bool recordedASecond(Rig const& rig)
{
    DasminRecorderInspector const inspector(*rig.capture->recorder());
    return waitFor([&] { return rig.capture->seconds() >= 1 && inspector.encodedPictures() > 0; }, 10000);
}

// ---------------------------------------------------------------------------
// Settings

TEST(ExportControl, SettingsAreClampedOnLoadAndSet)
{
    Rig rig(withSettings([](QSettings& s) {
        s.setValue("capture/fps", 45);
        s.setValue("capture/replay_seconds", 10);
        s.setValue("capture/quality", 9);
        s.setValue("capture/game_audio", false);
    }));
    ExportCapture& c = *rig.capture;
    EXPECT_EQ(c.fps(), 30);
    EXPECT_EQ(c.replaySeconds(), 30);
    EXPECT_EQ(c.recorder()->replaySeconds(), 30);
    EXPECT_EQ(c.quality(), 5);
    EXPECT_FALSE(c.gameAudio());
    EXPECT_TRUE(c.micAudio());
    EXPECT_TRUE(c.upscale());
    EXPECT_FALSE(c.replayEnabled());

    QSignalSpy options(&c, &ExportCapture::optionsChanged);
    c.setFps(75);
    EXPECT_EQ(c.fps(), 60);
    EXPECT_EQ(QSettings().value("capture/fps").toInt(), 60);
    c.setFps(240);
    EXPECT_EQ(c.fps(), 120);
    c.setFps(-1);
    EXPECT_EQ(c.fps(), 0);
    c.setFps(0); // unchanged: no signal
    EXPECT_EQ(options.count(), 3);
    c.setReplaySeconds(500);
    EXPECT_EQ(c.replaySeconds(), 120);
    EXPECT_EQ(c.recorder()->replaySeconds(), 120);
    EXPECT_EQ(QSettings().value("capture/replay_seconds").toInt(), 120);

    Rig again(withSettings([](QSettings& s) {
        s.setValue("capture/fps", 240);
        s.setValue("capture/replay_seconds", 500);
        s.setValue("capture/quality", -2);
    }));
    EXPECT_EQ(again.capture->fps(), 120);
    EXPECT_EQ(again.capture->replaySeconds(), 120);
    EXPECT_EQ(again.capture->quality(), 0);
}

TEST(ExportControl, FolderSettingTakesLocalFileUrls)
{
    Rig rig;
    ExportCapture& c = *rig.capture;
    QSignalSpy folder(&c, &ExportCapture::folderChanged);
    QString const path = rig.dir.filePath(QStringLiteral("Clips"));
    c.setFolder(QUrl::fromLocalFile(path).toString());
    EXPECT_EQ(c.folder(), path);
    EXPECT_EQ(c.outputFolder(), path);
    EXPECT_EQ(c.folderShown(), QDir::toNativeSeparators(path));
    EXPECT_EQ(QSettings().value("capture/folder").toString(), path);
    EXPECT_EQ(folder.count(), 1);
    c.setFolder(path); // the same folder as text
    EXPECT_EQ(folder.count(), 1);
    c.setFolder(QString());
    EXPECT_EQ(c.outputFolder(),
              QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)).filePath(QStringLiteral("KORVEL")));
    EXPECT_EQ(ExportCapture::fallbackFolder(), QDir(QDir::homePath()).filePath(QStringLiteral("KORVEL Recordings")));
}

TEST(ExportControl, OpenFolderOpensOnlyFolders)
{
    Rig rig;
    korvel::test::LogCapture log;
    korvel::test::DesktopOpener opener;
    QString const folder = rig.dir.filePath(QStringLiteral("out"));
    rig.capture->setFolder(folder);
    QSignalSpy failed(rig.capture.get(), &ExportCapture::failed);
    rig.capture->openFolder();
    EXPECT_EQ(opener.waitOpened(), QFileInfo(folder).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(folder).isDir()); // made first
    // The opener ended well (and its process object went with it).
    EXPECT_TRUE(korvel::test::waitFor([&] { return log.countWith(QStringLiteral("capture: opened ")) == 1; }, 20000))
        << log.lines().join('\n').toStdString();

    // A setting that names a file (a program, say) is never handed over.
    QString const file = rig.dir.filePath(QStringLiteral("tool.sh"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    opener.clear();
    rig.capture->setFolder(file);
    rig.capture->openFolder();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.last().at(0).toString().contains(QStringLiteral("isn't a folder")));
    EXPECT_FALSE(opener.opened());
}

// The opener, and the file manager it may leave running, hold none of the
// program's descriptors: not even one it made without close-on-exec (as
// GStreamer's plugin scanner pipes are, which the Link's start waits to see
// closed).
TEST(ExportControl, TheOpenerKeepsNoneOfTheProgramsDescriptors)
{
    Rig rig;
    korvel::test::LogCapture log;
    korvel::test::DesktopOpener opener;
    int inherited[2] = {-1, -1};
    ASSERT_EQ(::pipe(inherited), 0);
    rig.capture->setFolder(rig.dir.filePath(QStringLiteral("out")));
    rig.capture->openFolder();
    EXPECT_FALSE(opener.waitOpened().isEmpty());
    QStringList const fds = opener.startedDescriptors();
    ::close(inherited[0]);
    ::close(inherited[1]);
    // The opener's end is waited for: its process object goes only then.
    EXPECT_TRUE(korvel::test::waitFor([&] { return log.countWith(QStringLiteral("capture: opened ")) == 1; }, 20000))
        << log.lines().join('\n').toStdString();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(fds.contains(QStringLiteral("0")) && fds.contains(QStringLiteral("2"))) << fds.join(' ').toStdString();
    EXPECT_FALSE(fds.contains(QString::number(inherited[0]))) << fds.join(' ').toStdString();
    EXPECT_FALSE(fds.contains(QString::number(inherited[1]))) << fds.join(' ').toStdString();
}

// When no file manager opens the folder (none installed, or the opener finds
// none), the failure names the folder's path, so the user can go there.
TEST(ExportControl, AFolderNoFileManagerOpensIsNamedInTheFailure)
{
    using korvel::test::DesktopOpener;
    for (DesktopOpener::Kind kind : {DesktopOpener::FindsNothing, DesktopOpener::Missing}) {
        Rig rig;
        DesktopOpener opener(kind);
        QString const folder = rig.dir.filePath(QStringLiteral("Clips"));
        rig.capture->setFolder(folder);
        QSignalSpy failed(rig.capture.get(), &ExportCapture::failed);
        rig.capture->openFolder();
        ASSERT_TRUE(failed.count() > 0 || failed.wait(20000)) << kind;
        EXPECT_EQ(failed.count(), 1) << kind;
        EXPECT_EQ(failed.last().at(0).toString(),
                  QStringLiteral("Couldn't open the recordings folder. You'll find it at %1")
                      .arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath())))
            << kind;
    }
}

// ---------------------------------------------------------------------------
// Plan and capture path

TEST(ExportControl, PlanFollowsGameQualityAndCrop)
{
    Rig rig;
    ExportCapture& c = *rig.capture;
    rig.game.width = 1920;
    rig.game.height = 1080;
    c.refreshPlan();
    EXPECT_EQ(c.plannedSize(), QSize(1920, 1080));
    rig.game.height = 15;
    c.refreshPlan();
    EXPECT_EQ(c.plannedSize(), QSize(-1, -1));
    rig.game.height = 1080;
    QSignalSpy plan(&c, &ExportCapture::planChanged);
    c.setCropRequest(QRectF(0.25, 0, 0.5, 1));
    EXPECT_EQ(c.plannedSize(), QSize(960, 1080));
    EXPECT_EQ(plan.count(), 1);

    c.setCropRequest(QRectF(0, 0, 1, 1));
    rig.game.width = 1280;
    rig.game.height = 720;
    c.setQuality(3);
    EXPECT_EQ(c.plannedSize(), QSize(1920, 1080));
    EXPECT_TRUE(c.plannedUpscale());
    c.setUpscale(false);
    EXPECT_EQ(c.plannedSize(), QSize(1280, 720));
    EXPECT_FALSE(c.plannedUpscale());
    rig.game.attached = false;
    c.refreshPlan();
    EXPECT_EQ(c.plannedSize(), QSize(-1, -1));
}

TEST(ExportControl, NeedsAGameAndTheLayer)
{
    {
        Rig rig;
        QSignalSpy failed(rig.capture.get(), &ExportCapture::failed);
        rig.game.attached = false;
        rig.capture->toggleRecording();
        rig.game.attached = true;
        rig.game.minimized = true;
        rig.capture->takeScreenshot();
        rig.game.minimized = false;
        rig.game.height = 12;
        rig.capture->toggleRecording();
        ASSERT_EQ(failed.count(), 3);
        for (auto const& args : failed)
            EXPECT_EQ(args.at(0).toString(), QStringLiteral("Attach to a game first."));
        EXPECT_FALSE(rig.capture->recording());
        EXPECT_EQ(rig.dup->starts.load(), 0);
    }
    {
        Rig rig(without({"windowSystem"}));
        QString error;
        EXPECT_FALSE(rig.capture->ensureCapture(&error, true, false));
        EXPECT_EQ(error, QStringLiteral("Capture isn't ready yet."));
    }
}

TEST(ExportControl, ScreenPathIsPreferred)
{
    Rig rig;
    QString error;
    ASSERT_TRUE(rig.capture->ensureCapture(&error, true, false)) << error.toStdString();
    EXPECT_EQ(rig.dup->starts.load(), 1);
    EXPECT_EQ(rig.wgc->starts.load(), 0);
    EXPECT_EQ(rig.lastTarget(*rig.dup), QStringLiteral("1a2b"));
    {
        std::lock_guard<std::mutex> lock(rig.dup->mutex);
        EXPECT_TRUE(rig.dup->options.client_only);
        EXPECT_FALSE(rig.dup->options.allow_hdr);
        EXPECT_FALSE(rig.dup->options.capture_cursor);
        // A still screen's picture is handed over again a frame later (60 fps).
        EXPECT_EQ(rig.capture->fps(), 60);
        EXPECT_EQ(rig.dup->options.repeat_us, 16666);
    }
    EXPECT_EQ(rig.capture->captureSize(), QSize(640, 360));
    EXPECT_EQ(Log::count(QStringLiteral("capture: desktop duplication (game area) 640x360 \u00b7 cursor off")), 1);
    EXPECT_TRUE(rig.ws.placements.empty());
    EXPECT_FALSE(rig.window->isVisible());

    // The cursor follows the setting on a running desktop duplication.
    rig.capture->setScreenCursor(true);
    EXPECT_TRUE(rig.dup->cursor.load());
    EXPECT_EQ(Log::count(QStringLiteral("capture: cursor on (desktop duplication)")), 1);

    // Nothing holds it: released.
    rig.capture->releaseCaptureIfIdle();
    EXPECT_EQ(rig.running(), 0);
}

TEST(ExportControl, CaptureWindowPath)
{
    CaptureWindowOnly only;
    Rig rig;
    QString error;
    ASSERT_TRUE(rig.capture->ensureCapture(&error, true, false)) << error.toStdString();
    EXPECT_EQ(rig.dup->starts.load(), 0);
    ASSERT_EQ(rig.wgc->starts.load(), 1);
    EXPECT_EQ(rig.lastTarget(*rig.wgc), QString::number(quintptr(rig.window->winId()), 16));
    ASSERT_EQ(rig.ws.placements.size(), 1u);
    EXPECT_EQ(rig.ws.placements[0].window, reinterpret_cast<void*>(rig.window->winId()));
    EXPECT_EQ(rig.ws.placements[0].width, 640);
    EXPECT_EQ(rig.ws.placements[0].height, 360);
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_EQ(Log::count(QStringLiteral("capture: capture window (X Composite) 640x360")), 1);

    rig.capture->releaseCaptureIfIdle();
    EXPECT_EQ(rig.running(), 0);
    EXPECT_FALSE(rig.window->isVisible());

    // A failing window capture reports its own error.
    rig.wgc->startOk = false;
    EXPECT_FALSE(rig.capture->ensureCapture(&error, true, false));
    EXPECT_EQ(error, QStringLiteral("Couldn't start capturing (fake start failure)."));
    EXPECT_EQ(rig.dup->starts.load(), 0);
    EXPECT_FALSE(rig.window->isVisible());
}

TEST(ExportControl, WindowPathNeedsTheCaptureWindow)
{
    CaptureWindowOnly only;
    Rig rig(without({"window"}));
    QString error;
    EXPECT_FALSE(rig.capture->ensureCapture(&error, true, false));
    EXPECT_EQ(error, QStringLiteral("Capture isn't ready yet."));
    EXPECT_EQ(rig.wgc->starts.load(), 0);
}

TEST(ExportControl, ScreenFailsOverToTheWindow)
{
    Rig rig;
    rig.dup->startOk = false;
    QString error;
    ASSERT_TRUE(rig.capture->ensureCapture(&error, true, false)) << error.toStdString();
    EXPECT_EQ(rig.wgc->running.load(), 1);
    EXPECT_EQ(Log::count(QStringLiteral("capture: desktop duplication unavailable (Couldn't capture the screen.)")), 1);
    rig.capture->releaseCaptureIfIdle();

    // Both failing: the window capture's error, after one more screen try.
    rig.wgc->startOk = false;
    EXPECT_FALSE(rig.capture->ensureCapture(&error, true, false));
    EXPECT_EQ(error, QStringLiteral("Couldn't start capturing (fake start failure)."));
    EXPECT_EQ(rig.dup->starts.load(), 3);
    EXPECT_EQ(Log::count(QStringLiteral("capture: screen capture also failed")), 1);
}

TEST(ExportControl, GameWindowOnlyFailsClosed)
{
    // No window capture at all: no screen is tried.
    {
        Rig rig(without({"wgc"}));
        DasminRecConfig config;
        QString error;
        EXPECT_FALSE(rig.capture->linkConfig(&config, &error));
        EXPECT_EQ(error, QStringLiteral("Window capture isn't available on this PC (needs an X server with the Composite extension)."));
        EXPECT_EQ(rig.dup->starts.load(), 0);
        EXPECT_FALSE(rig.window->isVisible());
        EXPECT_FALSE(rig.capture->deckConfig(&config, &error));
        EXPECT_EQ(rig.dup->starts.load(), 0);
        // No hold was taken: a screenshot's capture is released as usual.
        ASSERT_TRUE(rig.capture->ensureCapture(&error, false, false));
        rig.capture->releaseCaptureIfIdle();
        EXPECT_EQ(rig.running(), 0);
    }
    // A window capture that fails to start: no screen either, the reason is
    // reported.
    {
        Rig rig;
        rig.wgc->startOk = false;
        DasminRecConfig config;
        QString error;
        EXPECT_FALSE(rig.capture->linkConfig(&config, &error));
        EXPECT_EQ(error, QStringLiteral("Couldn't start capturing (fake start failure)."));
        EXPECT_EQ(rig.dup->starts.load(), 0);
        EXPECT_EQ(rig.running(), 0);
        EXPECT_FALSE(rig.window->isVisible());
        EXPECT_EQ(Log::count(QStringLiteral("capture: no screen fallback for a game-window-only capture")), 1);
    }
    // Without the capture window: not ready, and no screen.
    {
        Rig rig(without({"window"}));
        DasminRecConfig config;
        QString error;
        EXPECT_FALSE(rig.capture->linkConfig(&config, &error));
        EXPECT_EQ(error, QStringLiteral("Capture isn't ready yet."));
        EXPECT_EQ(rig.dup->starts.load(), 0);
    }
}

TEST(ExportControl, LinkAndDeckConfigurations)
{
    Rig rig(withSettings([](QSettings& s) { s.setValue("link/fps", 90); }));
    DasminRecConfig config;
    config.path = QStringLiteral("kept");
    QString error;
    ASSERT_TRUE(rig.capture->linkConfig(&config, &error)) << error.toStdString();
    EXPECT_EQ(rig.wgc->running.load(), 1); // "window" is the default
    EXPECT_EQ(config.width, 640);
    EXPECT_EQ(config.height, 360);
    EXPECT_EQ(config.fps, 60);
    EXPECT_EQ(config.path, QStringLiteral("kept"));
    EXPECT_EQ(Log::count(QStringLiteral("link: video 640x360 60 fps")), 1);
    // The Link's hold keeps the capture.
    rig.capture->releaseCaptureIfIdle();
    EXPECT_EQ(rig.running(), 1);
    rig.capture->setLinkHold(false);
    EXPECT_EQ(rig.running(), 0);

    QSettings().setValue("link/capture_source", "screen");
    QSettings().setValue("link/fps", 144);
    ASSERT_TRUE(rig.capture->deckConfig(&config, &error));
    EXPECT_EQ(rig.dup->running.load(), 1);
    EXPECT_EQ(config.fps, 120);
    EXPECT_EQ(Log::count(QStringLiteral("deck: preview video 640x360 120 fps")), 1);
    rig.capture->releaseCaptureIfIdle();
    EXPECT_EQ(rig.running(), 1);
    rig.capture->setDeckHold(false);
    EXPECT_EQ(rig.running(), 0);

    // An empty text is not "screen": the window path.
    QSettings().setValue("link/capture_source", "");
    ASSERT_TRUE(rig.capture->deckConfig(&config, &error));
    EXPECT_EQ(rig.wgc->running.load(), 1);
    rig.capture->setDeckHold(false);

    // Go Live: the screen path, its own rate.
    rig.capture->setFps(30);
    ASSERT_TRUE(rig.capture->liveConfig(&config, &error));
    EXPECT_EQ(rig.dup->running.load(), 1);
    EXPECT_EQ(config.fps, 30);
    EXPECT_EQ(Log::count(QStringLiteral("live: video 640x360 30 fps")), 1);
    rig.capture->setLiveHold(false);
    EXPECT_EQ(rig.running(), 0);
}

TEST(ExportControl, WindowOnlyTakesOverAnIdleScreenCapture)
{
    Rig rig;
    QString error;
    ASSERT_TRUE(rig.capture->ensureCapture(&error, false, false)); // a screenshot's capture
    EXPECT_EQ(rig.dup->running.load(), 1);
    DasminRecConfig config;
    ASSERT_TRUE(rig.capture->linkConfig(&config, &error)) << error.toStdString();
    EXPECT_EQ(rig.dup->running.load(), 0);
    EXPECT_EQ(rig.wgc->running.load(), 1);
    rig.capture->setLinkHold(false);

    // While the recorder runs from the screen, the screen stays (with a
    // warning): the pipeline's size cannot change.
    rig.capture->setFps(30);
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recorder()->isRecording());
    ASSERT_EQ(rig.dup->running.load(), 1);
    ASSERT_TRUE(rig.capture->linkConfig(&config, &error));
    EXPECT_EQ(rig.dup->running.load(), 1);
    EXPECT_EQ(Log::count(QStringLiteral("capture: Link started while the recorder runs from the screen")), 1);
    rig.capture->setLinkHold(false);
    rig.capture->toggleRecording();
    EXPECT_TRUE(waitFor([&] { return !rig.capture->recording(); }));

    // Attached to one of the program's own windows: the screen path.
    rig.game.pid = 0;
    Log::clear();
    ASSERT_TRUE(rig.capture->linkConfig(&config, &error));
    EXPECT_EQ(rig.dup->running.load(), 1);
    EXPECT_EQ(rig.wgc->running.load(), 0);
    EXPECT_EQ(Log::count(QStringLiteral("capture: own window as the game")), 1);
}

TEST(ExportControl, ScreenshotKeepsARunningCapture)
{
    Rig rig;
    rig.game.width = 1280;
    rig.game.height = 720;
    rig.capture->setQuality(3);
    QString error;
    ASSERT_TRUE(rig.capture->ensureCapture(&error, true, false));
    EXPECT_EQ(rig.capture->captureSize(), QSize(1920, 1080));
    // A still takes the game size, but a running capture stays as it is.
    ASSERT_TRUE(rig.capture->ensureCapture(&error, false, false));
    EXPECT_EQ(rig.dup->starts.load(), 1);
    EXPECT_EQ(rig.capture->captureSize(), QSize(1920, 1080));
    // A recording-size request for another size restarts an idle capture.
    rig.capture->setQuality(2);
    ASSERT_TRUE(rig.capture->ensureCapture(&error, true, false));
    EXPECT_EQ(rig.dup->starts.load(), 2);
    EXPECT_EQ(rig.capture->captureSize(), QSize(1280, 720));
}

TEST(ExportControl, HoldsKeepTheCapture)
{
    Rig rig;
    QString error;
    DasminRecConfig config;
    ASSERT_TRUE(rig.capture->liveConfig(&config, &error));
    rig.capture->releaseCaptureIfIdle();
    EXPECT_EQ(rig.running(), 1);
    rig.capture->setVerticalHold(true); // sound only: does not keep the picture
    rig.capture->setLiveHold(false);
    EXPECT_EQ(rig.running(), 0);
    rig.capture->setVerticalHold(false);

    // The 9:16 hold alone starts no capture.
    rig.capture->setVerticalHold(true);
    EXPECT_EQ(rig.dup->starts.load(), 1);
    rig.capture->setVerticalHold(false);
}

TEST(ExportControl, TheSoundFeedNeedsTheMicrophone)
{
    // The microphone is wanted while the feed runs, with its blocks going to
    // the recorder, and let go when the feed stops; with capture/mic_audio
    // off it is never asked for.
    for (bool const micAudio : {true, false}) {
        MicCapture mic(nullptr); // outlives the capture, which lets it go at shutdown
        MicCaptureInspector look(mic);
        Rig rig(withSettings([micAudio](QSettings& s) { s.setValue("capture/mic_audio", micAudio); }));
        rig.capture->shutdown();
        rig.capture = std::make_unique<ExportCapture>(rig.registry.get(), &rig.ws, &mic,
                                                      [&rig](unsigned* pid, int* w, int* h, std::string* id) {
                                                          return rig.game.answer(pid, w, h, id);
                                                      });
        rig.capture->setWindow(rig.window.get());
        DasminRecConfig config;
        QString error;
        ASSERT_TRUE(rig.capture->liveConfig(&config, &error)) << error.toStdString();
        EXPECT_EQ(look.neededByRecorder(), micAudio);
        EXPECT_EQ(look.hasTap(), micAudio);
        rig.capture->setLiveHold(false);
        EXPECT_FALSE(look.neededByRecorder());
        EXPECT_FALSE(look.hasTap());
    }
}

// ---------------------------------------------------------------------------
// Recording

TEST(ExportControl, RecordingWithAFixedRate)
{
    Rig rig;
    rig.capture->setFps(30);
    QSignalSpy saved(rig.capture.get(), &ExportCapture::recordingSaved);
    QSignalSpy changed(rig.capture.get(), &ExportCapture::recordingChanged);
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recording());
    EXPECT_TRUE(rig.capture->recorder()->isRecording()); // no measurement with a fixed rate
    EXPECT_EQ(Log::count(QStringLiteral("record: 640x360 30 fps (fixed")), 1) << Log::all().join('\n').toStdString();
    ASSERT_TRUE(recordedASecond(rig));
    rig.capture->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }));
    QString const path = savedFile(saved);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(rig.dir.path()).absolutePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KORVEL \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.mp4$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch())
        << path.toStdString();
    QJsonObject const info = exporttest::probe(path);
    QJsonObject const video = info["streams"].toArray().at(0).toObject();
    EXPECT_EQ(video["width"].toInt(), 640);
    EXPECT_EQ(video["height"].toInt(), 360);
    // The capture ends with the recording.
    EXPECT_TRUE(waitFor([&] { return rig.running() == 0; }, 5000));
    EXPECT_FALSE(rig.capture->recording());
}

TEST(ExportControl, PipelineFailureReleasesTheCaptureAndReportsTheFile)
{
    CaptureWindowOnly windowPath; // the capture window shows while it is captured
    Rig rig;
    rig.capture->setFps(30);
    QSignalSpy saved(rig.capture.get(), &ExportCapture::recordingSaved);
    QSignalSpy failed(rig.capture.get(), &ExportCapture::failed);
    int runningAtFailure = -1;
    bool windowShownAtFailure = true;
    QObject::connect(rig.capture.get(), &ExportCapture::failed, [&] {
        runningAtFailure = rig.running();
        windowShownAtFailure = rig.window->isVisible();
    });
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recorder()->isRecording());
    ASSERT_TRUE(rig.window->isVisible());
    auto tap = std::make_shared<SpoilingTap>(45);
    QString error;
    ASSERT_TRUE(rig.capture->recorder()->addTap(DasminRecConfig {}, tap, &error)) << error.toStdString();

    ASSERT_TRUE(waitFor([&] { return !failed.isEmpty(); }, 30000));
    // Nothing needs the capture any more: it ends with the failure, not at
    // the next idle check or at quit.
    EXPECT_EQ(runningAtFailure, 0);
    EXPECT_FALSE(windowShownAtFailure);
    EXPECT_FALSE(rig.capture->recording());
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }, 10000));
    QString const path = savedFile(saved);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(rig.dir.path()).absolutePath());
    EXPECT_TRUE(failed[0][0].toString().contains(QDir::toNativeSeparators(path))) << failed[0][0].toString().toStdString();
    EXPECT_EQ(exporttest::probe(path)["streams"].toArray().size(), 4);
    EXPECT_EQ(failed.count(), 1);
}

TEST(ExportControl, AutomaticRateMeasuresTheGame)
{
    Rig rig(withSettings([](QSettings& s) { s.setValue("capture/fps", 0); }));
    rig.dup->fps = 20;
    QSignalSpy changed(rig.capture.get(), &ExportCapture::recordingChanged);
    rig.capture->toggleRecording();
    // Pending: shown as recording while the rate is measured.
    EXPECT_TRUE(rig.capture->recording());
    EXPECT_FALSE(rig.capture->recorder()->isRecording());
    EXPECT_GE(changed.count(), 1);
    ASSERT_TRUE(waitFor([&] { return rig.capture->recorder()->isRecording(); }, 10000));
    // 20 frames a second (or fewer on a busy machine) record at 60.
    EXPECT_EQ(rig.capture->recorder()->pipelineFps(), 60);
    EXPECT_GE(rig.capture->measuredFps(), 12);
    EXPECT_LE(rig.capture->measuredFps(), 21);
    EXPECT_EQ(Log::count(QStringLiteral("record: 640x360 60 fps (auto")), 1);
    rig.capture->toggleRecording();
    EXPECT_TRUE(waitFor([&] { return !rig.capture->recording(); }));
}

TEST(ExportControl, PendingStartCanBeCancelled)
{
    Rig rig(withSettings([](QSettings& s) { s.setValue("capture/fps", 0); }));
    rig.dup->fps = 5; // the measurement waits for its 1.5 s
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recording());
    rig.capture->toggleRecording();
    EXPECT_FALSE(rig.capture->recording());
    EXPECT_EQ(rig.running(), 0);
    spin(2000);
    EXPECT_FALSE(rig.capture->recorder()->isRecording());
}

TEST(ExportControl, PendingStartShowsNoStaleClock)
{
    Rig rig;
    rig.capture->setFps(30);
    QSignalSpy saved(rig.capture.get(), &ExportCapture::recordingSaved);
    rig.capture->toggleRecording();
    ASSERT_TRUE(recordedASecond(rig));
    rig.capture->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return !rig.capture->busy() && rig.running() == 0; }, 10000));
    // Between recordings the clock keeps the last count.
    EXPECT_GE(rig.capture->seconds(), 1);
    rig.capture->setFps(0);
    rig.dup->fps = 5; // the measurement waits for its 1.5 s
    QSignalSpy seconds(rig.capture.get(), &ExportCapture::secondsChanged);
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recording());
    ASSERT_FALSE(rig.capture->recorder()->isRecording());
    EXPECT_EQ(rig.capture->seconds(), 0);
    EXPECT_EQ(seconds.count(), 1);
    rig.capture->toggleRecording();
    EXPECT_FALSE(rig.capture->recording());
}

TEST(ExportControl, IdleReleaseLeavesAPendingStartAlone)
{
    Rig rig(withSettings([](QSettings& s) { s.setValue("capture/fps", 0); }));
    rig.dup->fps = 5;
    QSignalSpy shot(rig.capture.get(), &ExportCapture::screenshotSaved);
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }));
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recording());
    // What the screenshot's idle timer does when it fires now:
    rig.capture->releaseCaptureIfIdle();
    EXPECT_EQ(rig.running(), 1);
    ASSERT_TRUE(waitFor([&] { return rig.capture->recorder()->isRecording(); }, 10000));
    rig.capture->toggleRecording();
    EXPECT_TRUE(waitFor([&] { return !rig.capture->recording(); }));
}

TEST(ExportControl, RecordingJoinsARunningReplayWithoutMeasuring)
{
    Rig rig(withSettings([](QSettings& s) { s.setValue("capture/fps", 0); }));
    rig.capture->setReplayEnabled(true);
    ASSERT_TRUE(waitFor([&] { return rig.capture->replayActive(); }, 15000));
    rig.capture->toggleRecording();
    EXPECT_TRUE(rig.capture->recorder()->isRecording());
    rig.capture->toggleRecording();
    EXPECT_FALSE(rig.capture->recorder()->isRecording());
    // Instant Replay keeps the capture and the pipeline.
    EXPECT_TRUE(rig.capture->replayActive());
    EXPECT_EQ(rig.running(), 1);
}

TEST(ExportControl, BlockedFolderFallsBack)
{
    Rig rig;
    rig.capture->setFps(30);
    // A regular file in the way of the folder (no chmod trick: tests may run
    // as root).
    QString const blocker = rig.dir.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    rig.capture->setFolder(blocker + QStringLiteral("/clips"));
    QSignalSpy notice(rig.capture.get(), &ExportCapture::notice);
    QSignalSpy saved(rig.capture.get(), &ExportCapture::recordingSaved);
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recorder()->isRecording());
    QString const expected = QStringLiteral("Couldn't write to %1, so this recording goes to %2.")
                                 .arg(QDir::toNativeSeparators(blocker + QStringLiteral("/clips")),
                                      QDir::toNativeSeparators(ExportCapture::fallbackFolder()));
    int found = 0;
    for (auto const& args : notice)
        found += args.at(0).toString() == expected ? 1 : 0;
    EXPECT_EQ(found, 1);
    spin(800);
    rig.capture->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }));
    EXPECT_EQ(QFileInfo(savedFile(saved)).absolutePath(), QDir(ExportCapture::fallbackFolder()).absolutePath());
    QFile::remove(savedFile(saved));
}

// The output folder removed while a capture is written: the content is
// still in the open file, which is kept in the fallback folder (or reported
// lost when that can't be written either), never reported saved where it
// is not.
struct RemovedFolder {
    QString folder;  // the output folder, removed by the test
    QString fallback = ExportCapture::fallbackFolder();
    explicit RemovedFolder(Rig& rig, bool fallbackBlocked = false)
        : folder(rig.dir.filePath(QStringLiteral("clips")))
    {
        rig.capture->setFolder(folder);
        QDir(fallback).removeRecursively();
        if (fallbackBlocked) {
            // A regular file where the fallback folder would be made.
            QFile f(fallback);
            f.open(QIODevice::WriteOnly);
        }
    }
    ~RemovedFolder()
    {
        HeldCaptureFileInspector::setBeforeNameCheck({});
        QFile::remove(fallback);
        QDir(fallback).removeRecursively();
    }
    void remove() const { ASSERT_TRUE(QDir(folder).removeRecursively()); }
    // Takes the folder away at the first check of a name in it, noting the
    // size of the file written there.
    void removeAtTheNameCheck()
    {
        QString const inside = QDir(folder).absolutePath() + QLatin1Char('/');
        HeldCaptureFileInspector::setBeforeNameCheck([this, inside](QString const& path) {
            if (!QFileInfo(path).absoluteFilePath().startsWith(inside))
                return;
            writtenSize = QFileInfo(path).size();
            QDir(inside).removeRecursively();
        });
    }
    std::atomic<qint64> writtenSize {-1};
    QString rescuedNotice(char const* what) const
    {
        return QStringLiteral("The folder %1 was removed while %2, so %3 saved in %4 instead.")
            .arg(QDir::toNativeSeparators(folder), QString::fromLatin1(what),
                 QString::fromLatin1(std::strcmp(what, "recording") == 0 ? "the recording was" : "it was"),
                 QDir::toNativeSeparators(fallback));
    }
};

int countText(QSignalSpy const& spy, QString const& text)
{
    int n = 0;
    for (auto const& args : spy)
        n += args.at(0).toString() == text ? 1 : 0;
    return n;
}

struct RemovedWhileRecordingCase {
    char const* name;
    bool marker;          // the file is remuxed with its chapters at the end
    bool fallbackBlocked; // the fallback folder can't be made either
};

class FolderRemovedWhileRecording : public ::testing::TestWithParam<RemovedWhileRecordingCase> {};

TEST_P(FolderRemovedWhileRecording, TheFileIsKeptInTheFallbackFolderOrReportedLost)
{
    RemovedWhileRecordingCase const c = GetParam();
    Rig rig;
    rig.capture->setFps(30);
    RemovedFolder removed(rig, c.fallbackBlocked);
    QSignalSpy saved(rig.capture.get(), &ExportCapture::recordingSaved);
    QSignalSpy failed(rig.capture.get(), &ExportCapture::failed);
    QSignalSpy notice(rig.capture.get(), &ExportCapture::notice);
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recorder()->isRecording());
    QString const original = rig.capture->recorder()->recordingPath();
    ASSERT_TRUE(waitFor([&] { return rig.capture->seconds() >= 1; }, 10000));
    if (c.marker)
        ASSERT_TRUE(rig.capture->addMarker());
    removed.remove();
    // What comes after the removal is kept too.
    ASSERT_TRUE(waitFor([&] { return rig.capture->seconds() >= 3; }, 10000));
    rig.capture->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 30000));

    if (c.fallbackBlocked) {
        EXPECT_TRUE(saved.isEmpty()) << savedFile(saved).toStdString();
        ASSERT_EQ(failed.count(), 1);
        QString const text = failed.last().at(0).toString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("The folder %1 was removed while recording, and the recording "
                                                   "couldn't be saved anywhere else (")
                                        .arg(QDir::toNativeSeparators(removed.folder))))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("). The recording is lost."))) << text.toStdString();
        EXPECT_EQ(Log::count(QStringLiteral("recording lost: ") + original), 1) << Log::all().join('\n').toStdString();
        return;
    }
    ASSERT_EQ(saved.count(), 1) << (failed.isEmpty() ? "" : failed.last().at(0).toString().toStdString());
    EXPECT_TRUE(failed.isEmpty()) << failed.last().at(0).toString().toStdString();
    QString const path = savedFile(saved);
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(removed.fallback).absolutePath());
    EXPECT_EQ(QFileInfo(path).fileName(), QFileInfo(original).fileName());
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(countText(notice, removed.rescuedNotice("recording")), 1);
    EXPECT_EQ(rig.capture->recorder()->lastPath(), path);
    // All of it: from the start to the stop, and playable.
    QJsonObject const info = exporttest::probe(path);
    QJsonArray const streams = info["streams"].toArray();
    ASSERT_GE(streams.size(), 4); // a chapter track comes with the markers
    EXPECT_GE(streams.at(0).toObject()["duration"].toString().toDouble(), 2.5) << path.toStdString();
    EXPECT_EQ(info["chapters"].toArray().isEmpty(), !c.marker);
    // The copy took the name; no temporary is left.
    EXPECT_EQ(QDir(removed.fallback).entryList(QDir::Files | QDir::Hidden), QStringList {QFileInfo(path).fileName()});
}

INSTANTIATE_TEST_SUITE_P(, FolderRemovedWhileRecording,
                         ::testing::Values(RemovedWhileRecordingCase {"Kept", false, false},
                                           RemovedWhileRecordingCase {"KeptWithItsMarker", true, false},
                                           RemovedWhileRecordingCase {"Lost", false, true}),
                         [](::testing::TestParamInfo<RemovedWhileRecordingCase> const& info) {
                             return std::string(info.param.name);
                         });

TEST(ExportControl, FolderRemovedWhileAReplayIsSavedKeepsItInTheFallbackFolder)
{
    Rig rig;
    RemovedFolder removed(rig);
    rig.capture->setReplayEnabled(true);
    ASSERT_TRUE(waitFor([&] { return rig.capture->replayActive(); }, 15000));
    // A buffer of a few seconds, all of which must reach the kept file.
    DasminRecorderInspector const inspector(*rig.capture->recorder());
    ASSERT_TRUE(waitFor(
        [&] {
            auto const ring = inspector.replayRing();
            return ring && ring->stats().heldUs >= 2000000;
        },
        15000));
    QSignalSpy notice(rig.capture.get(), &ExportCapture::notice);
    removed.removeAtTheNameCheck();
    QString const path = exporttest::saveReplayWhenReady(rig.capture.get());
    ASSERT_FALSE(path.isEmpty());
    EXPECT_FALSE(QDir(removed.folder).exists());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(removed.fallback).absolutePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KORVEL Replay \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.mp4$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch())
        << path.toStdString();
    ASSERT_TRUE(waitFor([&] { return countText(notice, removed.rescuedNotice("the replay was being saved")) == 1; },
                        5000));
    QJsonArray const streams = exporttest::probe(path)["streams"].toArray();
    ASSERT_EQ(streams.size(), 4);
    EXPECT_GE(streams.at(0).toObject()["duration"].toString().toDouble(), 1.5);
    EXPECT_EQ(QFileInfo(path).size(), removed.writtenSize.load()); // all of it
    EXPECT_EQ(QDir(removed.fallback).entryList(QDir::Files | QDir::Hidden), QStringList {QFileInfo(path).fileName()});
    rig.capture->setReplayEnabled(false);
}

TEST(ExportControl, FolderRemovedWhileAScreenshotIsSavedPutsItInTheFallbackFolder)
{
    Rig rig;
    RemovedFolder removed(rig);
    removed.removeAtTheNameCheck();
    QSignalSpy shot(rig.capture.get(), &ExportCapture::screenshotSaved);
    QSignalSpy notice(rig.capture.get(), &ExportCapture::notice);
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }));
    QString const path = savedFile(shot);
    EXPECT_FALSE(QDir(removed.folder).exists());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(removed.fallback).absolutePath());
    EXPECT_EQ(QImage(path).size(), QSize(640, 360));
    EXPECT_GT(removed.writtenSize.load(), 0);
    EXPECT_EQ(countText(notice, removed.rescuedNotice("the screenshot was being saved")), 1);
}

// ---------------------------------------------------------------------------
// Instant Replay

TEST(ExportControl, InstantReplayFollowsTheGame)
{
    Rig rig;
    QSignalSpy replay(rig.capture.get(), &ExportCapture::replayChanged);
    QSignalSpy failed(rig.capture.get(), &ExportCapture::failed);
    rig.capture->saveReplay();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.last().at(0).toString(),
              QStringLiteral("Instant Replay is off \u2014 turn it on in Settings \u203a Share & record."));

    QElapsedTimer t;
    t.start();
    rig.capture->setReplayEnabled(true);
    ASSERT_TRUE(waitFor([&] { return rig.capture->replayActive(); }, 15000));
    EXPECT_GE(t.elapsed(), 1500); // the third check, about two seconds in
    EXPECT_EQ(Log::count(QStringLiteral("replay: on (60 s \u00b7 640x360 60 fps)")), 1)
        << Log::all().join('\n').toStdString();
    EXPECT_EQ(QSettings().value("capture/replay_on").toBool(), true);

    // Minimised: off, with the reason; restored: on again three checks later.
    rig.game.minimized = true;
    ASSERT_TRUE(waitFor([&] { return !rig.capture->replayActive(); }, 5000));
    EXPECT_EQ(Log::count(QStringLiteral("replay: off (no game)")), 1);
    EXPECT_TRUE(waitFor([&] { return rig.running() == 0; }, 3000));
    rig.game.minimized = false;
    t.restart();
    ASSERT_TRUE(waitFor([&] { return rig.capture->replayActive(); }, 15000));
    EXPECT_GE(t.elapsed(), 1500);

    // Saving: the last seconds into "KORVEL Replay <stamp>.mp4".
    QString const path = exporttest::saveReplayWhenReady(rig.capture.get());
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KORVEL Replay \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.mp4$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch());

    // Switched off: stopped, with its reason; the capture goes.
    rig.capture->setReplayEnabled(false);
    EXPECT_FALSE(rig.capture->replayActive());
    EXPECT_EQ(Log::count(QStringLiteral("replay: off (disabled)")), 1);
    EXPECT_EQ(rig.running(), 0);
}

TEST(ExportControl, InstantReplayWaitsForItsCapture)
{
    Rig rig(without({"dxgidup", "wgc"}));
    rig.capture->setReplayEnabled(true);
    spin(2500);
    EXPECT_FALSE(rig.capture->replayActive());
    // Logged the first second, then every 15 s only.
    EXPECT_EQ(Log::count(QStringLiteral("replay: waiting \u2014 ")), 1);
}

// ---------------------------------------------------------------------------
// Stills

TEST(ExportControl, ScreenshotIsWrittenAndTheCaptureReleased)
{
    Rig rig;
    QSignalSpy shot(rig.capture.get(), &ExportCapture::screenshotSaved);
    QElapsedTimer t;
    t.start();
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }));
    QString const path = savedFile(shot);
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^KORVEL Shot \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d-\\d\\d\\d\\.png$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch())
        << path.toStdString();
    QImage const image(path);
    ASSERT_EQ(image.size(), QSize(640, 360));
    EXPECT_EQ(image.pixel(100, 50) & 0xffffff, exporttest::kQuadrant[0]);
    EXPECT_EQ(image.pixel(500, 300) & 0xffffff, exporttest::kQuadrant[3]);
    // Released by the idle timer, 6 s after the request.
    ASSERT_TRUE(waitFor([&] { return rig.running() == 0; }, 15000));
    EXPECT_GE(t.elapsed(), 5500);
}

// HDR pictures of the screen: SDR white goes through the soft knee to 252
// (a plain clip would give 255), in the still and in the recording alike.
TEST(ExportControl, HdrScreenPicturesKeepSdrWhiteBelowClipping)
{
    Rig rig;
    rig.dup->format = korvel::kFrameFormatRgba16f;
    rig.dup->sdrWhite = 240.0f;
    QSignalSpy shot(rig.capture.get(), &ExportCapture::screenshotSaved);
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }));
    QImage const image(savedFile(shot));
    ASSERT_EQ(image.size(), QSize(640, 360));
    EXPECT_EQ(image.pixel(100, 50) & 0xffffff, 0xfcfcfcu);
    QColor const q3 = image.pixelColor(500, 300);
    QColor const want(QRgb(exporttest::kQuadrant[3]));
    EXPECT_NEAR(q3.red(), want.red(), 2);
    EXPECT_NEAR(q3.green(), want.green(), 2);
    EXPECT_NEAR(q3.blue(), want.blue(), 2);

    rig.capture->setFps(30);
    QSignalSpy saved(rig.capture.get(), &ExportCapture::recordingSaved);
    rig.capture->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return rig.capture->seconds() >= 1; }, 10000));
    rig.capture->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }));
    QImage const frame = exporttest::decodeFrame(savedFile(saved), 0.5);
    ASSERT_EQ(frame.size(), QSize(640, 360));
    QColor const white = frame.pixelColor(100, 50);
    EXPECT_NEAR(white.red(), 252, 3);
    EXPECT_NEAR(white.green(), 252, 3);
    EXPECT_NEAR(white.blue(), 252, 3);
}

TEST(ExportControl, ScreenshotOfACrop)
{
    Rig rig;
    rig.capture->setCropRequest(QRectF(0.25, 0.25, 0.5, 0.5));
    QSignalSpy shot(rig.capture.get(), &ExportCapture::screenshotSaved);
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }));
    QImage const image(savedFile(shot));
    ASSERT_EQ(image.size(), QSize(320, 180));
    EXPECT_EQ(image.pixel(10, 10) & 0xffffff, exporttest::kQuadrant[0]);
    EXPECT_EQ(image.pixel(310, 170) & 0xffffff, exporttest::kQuadrant[3]);
}

TEST(ExportControl, NoPictureWithinTheGuard)
{
    Rig rig;
    rig.dup->paused = true;
    QSignalSpy failed(rig.capture.get(), &ExportCapture::failed);
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !failed.isEmpty(); }, 10000));
    EXPECT_EQ(failed.last().at(0).toString(), QStringLiteral("Couldn't take the screenshot (no picture from the game)."));
    EXPECT_EQ(rig.running(), 0);
}

TEST(ExportControl, EachGuardBelongsToItsOwnRequest)
{
    Rig rig;
    rig.dup->paused = true;
    QSignalSpy shot(rig.capture.get(), &ExportCapture::screenshotSaved);
    QSignalSpy failed(rig.capture.get(), &ExportCapture::failed);
    QElapsedTimer t;
    t.start();
    rig.capture->takeScreenshot(); // A
    spin(2000);
    rig.dup->paused = false;
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }));
    rig.dup->paused = true;
    spin(100);
    rig.capture->takeScreenshot(); // B, while A's guard still runs
    // A's guard fires at 4 s, B's about 2 s later; B must stay wanted.
    ASSERT_TRUE(waitFor([&] { return t.elapsed() > 4500; }, 10000));
    EXPECT_TRUE(failed.isEmpty());
    rig.dup->paused = false;
    ASSERT_TRUE(waitFor([&] { return shot.count() == 2; }, 10000));
    spin(200);
    EXPECT_TRUE(failed.isEmpty()) << failed.last().at(0).toString().toStdString();
}

TEST(ExportControl, ScreenshotDuringAThumbnailIsTaken)
{
    Rig rig;
    rig.dup->paused = true;
    QSignalSpy shot(rig.capture.get(), &ExportCapture::screenshotSaved);
    QSignalSpy thumb(rig.capture.get(), &ExportCapture::thumbnailSaved);
    QString const thumbPath = rig.dir.filePath(QStringLiteral("presets/game.jpg"));
    rig.capture->grabThumbnail(thumbPath, 320);
    rig.capture->grabThumbnail(rig.dir.filePath(QStringLiteral("other.jpg")), 320); // ignored: one still at a time
    rig.capture->takeScreenshot();
    rig.dup->paused = false;
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty() && !thumb.isEmpty(); }));
    EXPECT_EQ(thumb.last().at(0).toString(), thumbPath);
    EXPECT_EQ(QImage(thumbPath).size(), QSize(320, 180));
    EXPECT_EQ(QImage(savedFile(shot)).size(), QSize(640, 360));
    EXPECT_FALSE(QFile::exists(rig.dir.filePath(QStringLiteral("other.jpg"))));
    EXPECT_EQ(Log::count(QStringLiteral("thumbnail: saved 320x180")), 1);
}

TEST(ExportControl, ThumbnailWidths)
{
    Rig rig;
    struct Case {
        int width;
        int written;
    };
    for (Case c : {Case {20, 64}, Case {5000, 640}, Case {1280, 640}, Case {100, 100}}) {
        QSignalSpy thumb(rig.capture.get(), &ExportCapture::thumbnailSaved);
        QString const path = rig.dir.filePath(QStringLiteral("t%1.jpg").arg(c.width));
        rig.capture->grabThumbnail(path, c.width);
        ASSERT_TRUE(waitFor([&] { return !thumb.isEmpty(); })) << c.width;
        EXPECT_EQ(QImage(path).width(), c.written) << c.width;
    }
}

TEST(ExportControl, DroppedThumbnailLeavesNothingBehind)
{
    Rig rig;
    rig.dup->paused = true;
    QSignalSpy failed(rig.capture.get(), &ExportCapture::failed);
    QString const thumbPath = rig.dir.filePath(QStringLiteral("late.jpg"));
    rig.capture->grabThumbnail(thumbPath, 320);
    spin(4500);
    EXPECT_TRUE(failed.isEmpty()); // silently dropped
    // A later screenshot writes the screenshot only.
    rig.dup->paused = false;
    QSignalSpy shot(rig.capture.get(), &ExportCapture::screenshotSaved);
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }));
    spin(300);
    EXPECT_FALSE(QFile::exists(thumbPath));
}

TEST(ExportControl, WindowCaptureIgnoresItsFirstFrames)
{
    CaptureWindowOnly only;
    Rig rig;
    QSignalSpy shot(rig.capture.get(), &ExportCapture::screenshotSaved);
    QElapsedTimer t;
    t.start();
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }));
    EXPECT_GE(t.elapsed(), 690);
    EXPECT_EQ(QImage(savedFile(shot)).size(), QSize(640, 360));
}

TEST(ExportControl, ConversionFailuresEndTheStillAndAreLoggedOnce)
{
    Rig rig;
    rig.dup->format = 3; // a picture format the converter does not know
    QSignalSpy failed(rig.capture.get(), &ExportCapture::failed);
    QSignalSpy thumb(rig.capture.get(), &ExportCapture::thumbnailSaved);
    QString const thumbPath = rig.dir.filePath(QStringLiteral("never.jpg"));
    rig.capture->grabThumbnail(thumbPath, 320);
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !failed.isEmpty(); }, 10000));
    EXPECT_EQ(failed.last().at(0).toString(), QStringLiteral("Couldn't take the screenshot (GPU conversion failed)."));
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return failed.count() == 2; }, 10000));
    spin(300);
    EXPECT_TRUE(thumb.isEmpty());
    EXPECT_FALSE(QFile::exists(thumbPath));
    // Logged once in the whole run, however often it fails. Counted in a
    // process of its own, where nothing before this test failed a
    // conversion: the child runs the program again and this test up to here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::fprintf(stderr, "%s\nconversion failures logged: %d;\n", Log::all().join('\n').toStdString().c_str(),
                         Log::count(QStringLiteral("capture: GPU convert failed: unknown picture format 3")));
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "conversion failures logged: 1;");
}

TEST(ExportControl, ScreenshotFolderFallsBack)
{
    Rig rig;
    QString const blocker = rig.dir.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    rig.capture->setFolder(blocker);
    QSignalSpy shot(rig.capture.get(), &ExportCapture::screenshotSaved);
    rig.capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }));
    EXPECT_EQ(QFileInfo(savedFile(shot)).absolutePath(), QDir(ExportCapture::fallbackFolder()).absolutePath());
    QFile::remove(savedFile(shot));
}

// ---------------------------------------------------------------------------
// Crop

TEST(ExportControl, CropRequestWithoutPipeline)
{
    Rig rig;
    ExportCapture& c = *rig.capture;
    QSignalSpy cropChanged(&c, &ExportCapture::cropChanged);
    c.setCropRequest(QRectF(-0.5, 0.2, 2, 0.01));
    QRectF r = c.crop();
    EXPECT_DOUBLE_EQ(r.x(), 0);
    EXPECT_DOUBLE_EQ(r.y(), 0.2);
    EXPECT_DOUBLE_EQ(r.width(), 1);
    EXPECT_DOUBLE_EQ(r.height(), 0.08);
    int const n = cropChanged.count();
    EXPECT_GE(n, 1);
    c.setCropRequest(QRectF(-0.5, 0.2, 2, 0.01)); // the same after normalising: nothing
    EXPECT_EQ(cropChanged.count(), n);

    Log::clear();
    c.setCropRequest(QRectF(0.25, 0, 0.5, 1));
    EXPECT_EQ(Log::count(QStringLiteral("capture: crop 0.250,0.000 0.500x1.000 (of the game)")), 1);
    c.setCropRequest(QRectF(0.3, 0, 0.5, 1)); // moved only: no line
    EXPECT_EQ(Log::count(QStringLiteral("capture: crop ")), 1);
    EXPECT_DOUBLE_EQ(c.crop().x(), 0.3);
    c.setCropRequest(QRectF(0, 0, 1, 1));
    EXPECT_EQ(Log::count(QStringLiteral("capture: crop off (whole game)")), 1);
    EXPECT_FALSE(c.cropLocked());
    EXPECT_FALSE(c.cropPending());

    // An idle capture is dropped when the size changes, so the next one
    // starts at the new size.
    QString error;
    ASSERT_TRUE(c.ensureCapture(&error, false, false));
    EXPECT_EQ(rig.running(), 1);
    c.setCropRequest(QRectF(0, 0, 0.5, 0.5));
    EXPECT_EQ(rig.running(), 0);
}

TEST(ExportControl, CropWhileRecordingKeepsItsSize)
{
    Rig rig;
    rig.capture->setFps(30);
    rig.capture->setReplayEnabled(true);
    ASSERT_TRUE(waitFor([&] { return rig.capture->replayActive(); }, 15000));
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recorder()->isRecording());

    rig.capture->setCropRequest(QRectF(0.1, 0.1, 0.5, 0.5));
    QRectF r = rig.capture->crop();
    // The size stays whole; centred on the request within the game.
    EXPECT_DOUBLE_EQ(r.width(), 1);
    EXPECT_DOUBLE_EQ(r.height(), 1);
    EXPECT_TRUE(rig.capture->cropLocked());
    EXPECT_TRUE(rig.capture->cropPending());

    rig.capture->toggleRecording();
    // Within a second the lock ends; the replay pipeline is restarted for
    // the new size, and Instant Replay comes back at that size.
    ASSERT_TRUE(waitFor([&] { return !rig.capture->cropLocked() && rig.capture->crop().width() < 0.6; }, 5000));
    EXPECT_EQ(Log::count(QStringLiteral("capture: crop size changed \u2014 restarting the capture (replay)")), 1);
    EXPECT_FALSE(rig.capture->cropPending());
    ASSERT_TRUE(waitFor([&] { return rig.capture->replayActive(); }, 15000));
    EXPECT_EQ(rig.capture->captureSize(), QSize(320, 180));
    EXPECT_EQ(Log::count(QStringLiteral("replay: on (60 s \u00b7 320x180 30 fps)")), 1);
}

TEST(ExportControl, SkippedCropRestartKeepsTheReplay)
{
    Rig rig;
    rig.capture->setReplayEnabled(true);
    ASSERT_TRUE(waitFor([&] { return rig.capture->replayActive(); }, 15000));
    // The Deck preview uses the capture but cannot be asked to give way.
    DasminRecConfig config;
    QString error;
    ASSERT_TRUE(rig.capture->deckConfig(&config, &error));
    Log::clear();
    rig.capture->setCropRequest(QRectF(0, 0, 0.5, 0.5));
    spin(3500);
    EXPECT_TRUE(rig.capture->replayActive()); // the buffer was not thrown away
    EXPECT_EQ(Log::count(QStringLiteral("replay: off")), 0);
    // Skipped once, not every second.
    EXPECT_EQ(Log::count(QStringLiteral("capture: crop restart skipped")), 1);
    EXPECT_EQ(rig.capture->captureSize(), QSize(640, 360));
    // A new request tries again.
    rig.capture->setCropRequest(QRectF(0, 0, 0.6, 0.6));
    spin(200);
    EXPECT_EQ(Log::count(QStringLiteral("capture: crop restart skipped")), 2);
}

TEST(ExportControl, CropRestartHandsTheDeckPreviewBack)
{
    Rig rig(withSettings([](QSettings& s) { s.setValue("link/capture_source", "screen"); }));
    DeckDouble deck(rig.capture.get());
    rig.capture->deckYield = [&deck](bool giveWay) { deck.yield(giveWay); };
    deck.take();
    ASSERT_TRUE(rig.capture->recorder()->videoSpec(nullptr, nullptr, nullptr));
    rig.capture->setCropRequest(QRectF(0.25, 0.25, 0.5, 0.5));
    ASSERT_TRUE(waitFor([&] { return deck.takes == 2; }, 5000));
    EXPECT_EQ(Log::count(QStringLiteral("capture: crop size changed \u2014 restarting the capture (phone preview)")), 1);
    EXPECT_EQ(deck.calls, (std::vector<bool> {true, false}));
    int w = 0;
    int h = 0;
    ASSERT_TRUE(rig.capture->recorder()->videoSpec(&w, &h, nullptr));
    EXPECT_EQ(QSize(w, h), QSize(320, 180));
    QRectF const r = rig.capture->crop();
    EXPECT_DOUBLE_EQ(r.width(), 0.5);
    rig.capture->setDeckHold(false);
}

TEST(ExportControl, RecordingMakesTheDeckPreviewGiveWay)
{
    Rig rig(withSettings([](QSettings& s) { s.setValue("link/capture_source", "screen"); }));
    DeckDouble deck(rig.capture.get());
    rig.capture->deckYield = [&deck](bool giveWay) { deck.yield(giveWay); };
    deck.take(); // the preview's pipeline runs at 60
    ASSERT_EQ(rig.capture->recorder()->pipelineFps(), 60);

    // Same rate on the screen path: the recording joins.
    rig.capture->setFps(60);
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recorder()->isRecording());
    EXPECT_TRUE(deck.calls.empty());
    rig.capture->toggleRecording();

    // Another rate: the preview gives way, the recording starts at 120 and
    // the preview comes back afterwards.
    rig.capture->setFps(120);
    rig.capture->toggleRecording();
    ASSERT_TRUE(rig.capture->recorder()->isRecording());
    EXPECT_EQ(rig.capture->recorder()->pipelineFps(), 120);
    EXPECT_EQ(Log::count(QStringLiteral("record: restarting capture for the clip (phone preview had it at 60 fps, screen)")),
              1);
    ASSERT_TRUE(waitFor([&] { return deck.takes == 2; }, 5000));
    EXPECT_EQ(deck.calls, (std::vector<bool> {true, false}));
    rig.capture->toggleRecording();
    rig.capture->setDeckHold(false);
}

} // namespace

