// ExportCapture end to end in the test session: the Linux layer's capture
// sources and window system, PulseAudio game sound, the real recorder, and a
// stand-in game that shows a grid of known colours and plays a tone. The
// files are read back with ffprobe and ffmpeg.
#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"
#include "inputs/dasminmicmeter.h"
#include "inputs/miccapture.h"

#include "../inputs/test_microphone.h"
#include "capture_test_game.h"
#include "export_test_util.h"

#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "tree_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace sessiontest {
bool iconify(unsigned long window);
bool restore(unsigned long window);
} // namespace sessiontest

namespace {

using exporttest::Log;
using exporttest::spin;
using exporttest::waitFor;

struct Game {
    QProcess process;
    std::string id;
    unsigned long window = 0;
    unsigned pid = 0;
    std::unique_ptr<korvel::WindowWatch> watch;

    ~Game()
    {
        watch.reset();
        process.kill();
        process.waitForFinished(5000);
    }
};

bool colourNear(QRgb a, unsigned long b, int tolerance)
{
    return std::abs(qRed(a) - int((b >> 16) & 0xff)) <= tolerance && std::abs(qGreen(a) - int((b >> 8) & 0xff)) <= tolerance
        && std::abs(qBlue(a) - int(b & 0xff)) <= tolerance;
}

// The picture halfway through the video stream of a recording (the audio
// streams may run longer when the machine was too busy to take every frame).
// A missing picture is reported with what the stream holds.
struct MiddleFrame {
    QImage image;
    std::string stream;
};

MiddleFrame middleFrame(QString const& path)
{
    QJsonObject const video = exporttest::probe(path)["streams"].toArray().at(0).toObject();
    double const duration = video["duration"].toString().toDouble();
    MiddleFrame out;
    out.image = exporttest::decodeFrame(path, duration / 2);
    out.stream = QJsonDocument(video).toJson(QJsonDocument::Compact).toStdString();
    return out;
}

// Every cell centre of the grid (or of the part `cells` of it, in cell
// coordinates) shows its colour in `image`.
::testing::AssertionResult showsGrid(QImage const& image, int tolerance, QRect cells = QRect(0, 0, 4, 4))
{
    if (image.isNull())
        return ::testing::AssertionFailure() << "no picture";
    for (int r = 0; r < cells.height(); ++r) {
        for (int c = 0; c < cells.width(); ++c) {
            int const x = (2 * c + 1) * image.width() / (2 * cells.width());
            int const y = (2 * r + 1) * image.height() / (2 * cells.height());
            unsigned long const want = capture_game::kCells[(cells.y() + r) * 4 + cells.x() + c];
            QRgb const got = image.pixel(x, y);
            if (!colourNear(got, want, tolerance))
                return ::testing::AssertionFailure()
                    << "cell " << c << "," << r << " at " << x << "," << y << " is " << std::hex << (got & 0xffffff)
                    << ", wanted " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

class SessionCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, PulseAudio)";
        QSettings s;
        s.clear();
        s.setValue(QStringLiteral("capture/folder"), dir.path());
        registry = std::make_unique<korvel::BackendRegistry>();
        korvel::platform::register_backends(*registry);
        windowSystem = korvel::platform::make_window_system();
        Log::clear();
    }

    void TearDown() override
    {
        if (capture)
            capture->shutdown();
        capture.reset();
        QThreadPool::globalInstance()->waitForDone();
        games.clear();
        qunsetenv("KORVEL_CAPTURE_WINDOW");
    }

    Game* startGame(QStringList const& args = {})
    {
        auto game = std::make_unique<Game>();
        game->id = exporttest::startStandInGame(game->process, korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME), args);
        if (game->id.empty())
            return nullptr;
        game->window = std::strtoul(game->id.c_str(), nullptr, 16);
        game->pid = unsigned(game->process.processId());
        korvel::CaptureTarget target;
        target.id = game->id;
        target.pid = game->pid;
        korvel::WindowWatchCallbacks callbacks;
        callbacks.state_changed = [](korvel::WindowState const&) {};
        callbacks.closed = [] {};
        game->watch = windowSystem->watch(target, std::move(callbacks));
        if (!game->watch)
            return nullptr;
        Game* const raw = game.get();
        if (!waitFor([raw] { return raw->watch->state().client.w > 0; }, 10000))
            return nullptr;
        games.push_back(std::move(game));
        return raw;
    }

    // A game started and the capture made on it, with the test microphone
    // `plugged` as the default one, once the microphone list shows it.
    void startWithMicrophone(korvel::test::TestMicrophone& plugged)
    {
        ASSERT_TRUE(plugged.plugged());
        plugged.makeDefault();
        meter = std::make_unique<DasminMicMeter>();
        mic = std::make_unique<MicCapture>(meter.get());
        ASSERT_TRUE(waitFor([&] { return mic->devices().size() == 2; }, 15000));
        attached = startGame();
        ASSERT_NE(attached, nullptr);
        makeCapture();
    }

    // The controller's attached-game answer for the game `attached` points at.
    void makeCapture()
    {
        capture = std::make_unique<ExportCapture>(registry.get(), windowSystem.get(), mic.get(),
                                                  [this](unsigned* pid, int* w, int* h, std::string* id) {
                                                      if (!attached || !attached->watch)
                                                          return false;
                                                      korvel::WindowState const s = attached->watch->state();
                                                      *pid = attached->pid;
                                                      *w = s.client.w;
                                                      *h = s.client.h;
                                                      *id = attached->id;
                                                      return s.client.w > 0 && !s.minimized;
                                                  });
    }

    QString record(int ms, bool marker = false)
    {
        if (!marker)
            return exporttest::recordFor(capture.get(), ms);
        return exporttest::recordFor(capture.get(), ms, [&] { capture->addMarker(); });
    }
    QString record(int ms, std::function<void()> const& midway) { return exporttest::recordFor(capture.get(), ms, midway); }

    QTemporaryDir dir;
    std::unique_ptr<korvel::BackendRegistry> registry;
    std::unique_ptr<korvel::WindowSystem> windowSystem;
    std::vector<std::unique_ptr<Game>> games;
    Game* attached = nullptr;
    // The microphone given to the capture (none unless a test makes it);
    // the capture is shut down before it goes.
    std::unique_ptr<DasminMicMeter> meter;
    std::unique_ptr<MicCapture> mic;
    std::unique_ptr<ExportCapture> capture;
};

TEST_F(SessionCapture, RecordsTheGameWithItsSound)
{
    attached = startGame();
    ASSERT_NE(attached, nullptr);
    makeCapture();
    capture->setFps(0); // measured from the game
    capture->refreshPlan();
    EXPECT_EQ(capture->plannedSize(), QSize(640, 360));
    QSignalSpy markers(capture.get(), &ExportCapture::markerAdded);

    QString const path = record(4000, true);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(markers.count(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KORVEL \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d( \\(\\d+\\))?\\.mp4$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch())
        << path.toStdString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir.path()).absolutePath());
    EXPECT_GT(capture->measuredFps(), 0);
    EXPECT_EQ(Log::count(QStringLiteral("capture: desktop duplication (game area) 640x360")), 1);

    QJsonObject const info = exporttest::probe(path);
    QJsonArray const streams = info["streams"].toArray();
    int audio = 0;
    for (auto const& stream : streams)
        audio += stream.toObject()["codec_type"].toString() == QLatin1String("audio") ? 1 : 0;
    EXPECT_EQ(audio, 3);
    EXPECT_EQ(streams[0].toObject()["codec_type"].toString(), QStringLiteral("video"));
    EXPECT_EQ(streams[0].toObject()["width"].toInt(), 640);
    EXPECT_EQ(streams[0].toObject()["height"].toInt(), 360);
    EXPECT_EQ(streams[2].toObject()["tags"].toObject()["handler_name"].toString(), QStringLiteral("Game"));
    // The marker is a chapter after the start.
    QJsonArray const chapters = info["chapters"].toArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters[1].toObject()["tags"].toObject()["title"].toString(), QStringLiteral("Marker 1"));

    EXPECT_TRUE(showsGrid(exporttest::decodeFrame(path, 2.0), 40));

    std::vector<float> const game = exporttest::decodeAudio(path, 1);
    ASSERT_GT(game.size(), 48000u * 2);
    double const tone = exporttest::toneAmplitude(game, 440, 24000);
    double const other = exporttest::toneAmplitude(game, 1000, 24000);
    EXPECT_GT(tone, 0.03) << "440 Hz " << tone << ", 1000 Hz " << other;
    EXPECT_GT(tone, other * 5);
    // The mixed default track carries it too.
    EXPECT_GT(exporttest::toneAmplitude(exporttest::decodeAudio(path, 0), 440, 24000), 0.03);
}

// The part of a decoded track from `from` to `to` seconds.
std::vector<float> part(std::vector<float> const& samples, double from, double to)
{
    std::size_t const a = std::min(samples.size(), std::size_t(from * 48000));
    std::size_t const b = std::min(samples.size(), std::size_t(to * 48000));
    return std::vector<float>(samples.begin() + std::ptrdiff_t(a), samples.begin() + std::ptrdiff_t(b));
}

// The tone's level in each quarter second of a track, for a failure's message.
std::string quarterLevels(std::vector<float> const& samples, double freq)
{
    std::string text = "levels by quarter second:";
    for (double at = 0; at + 0.25 <= double(samples.size()) / 48000.0; at += 0.25)
        text += " " + std::to_string(exporttest::toneAmplitude(part(samples, at, at + 0.25), freq)).substr(0, 5);
    return text;
}

float peakOf(std::vector<float> const& samples)
{
    float peak = 0;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST_F(SessionCapture, RecordsTheMicrophoneOnItsOwnTrack)
{
    // The game plays 440 Hz, the microphone hears 1000 Hz; the microphone
    // is muted halfway through.
    korvel::test::TestMicrophone plugged("korvel_rec_mic_" + std::to_string(getpid()), "Recording Microphone", 1000);
    ASSERT_NO_FATAL_FAILURE(startWithMicrophone(plugged));
    ASSERT_TRUE(capture->micAudio());

    bool runningWhileRecording = false;
    QString const path = record(6000, [&] {
        runningWhileRecording = mic->running();
        mic->setMuted(true);
    });
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(runningWhileRecording) << mic->error().toStdString();
    EXPECT_FALSE(mic->running()); // let go with the recording (and muted)

    QJsonArray const streams = exporttest::probe(path)["streams"].toArray();
    ASSERT_EQ(streams.size(), 4);
    char const* const names[] = {"Game + Mic", "Game", "Mic"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(streams[i + 1].toObject()["tags"].toObject()["handler_name"].toString().toStdString(), names[i]);

    std::vector<float> const mix = exporttest::decodeAudio(path, 0);
    std::vector<float> const game = exporttest::decodeAudio(path, 1);
    std::vector<float> const voice = exporttest::decodeAudio(path, 2);
    ASSERT_GT(voice.size(), 48000u * 5);
    // The microphone is opened as the recording starts; the sound server
    // takes up to two seconds to wake a source that slept, so its first
    // sound comes that much into the file at most.
    double onset = -1;
    for (double at = 0; at < 3.0 && onset < 0; at += 0.25) {
        if (exporttest::toneAmplitude(part(voice, at, at + 0.25), 1000) > 0.1)
            onset = at;
    }
    ASSERT_GE(onset, 0) << quarterLevels(voice, 1000);
    EXPECT_LE(onset, 2.0) << quarterLevels(voice, 1000);
    // From then until the mute (3 s in): the microphone on "Mic", the game
    // on "Game", both on the mix.
    double const from = std::max(1.0, onset + 0.25);
    double const to = std::max(2.6, from + 0.5);
    std::vector<float> const heard = part(voice, from, to);
    EXPECT_GT(exporttest::toneAmplitude(heard, 1000), 0.15) << quarterLevels(voice, 1000);
    EXPECT_LT(exporttest::toneAmplitude(heard, 440), 0.01);
    std::vector<float> const played = part(game, from, to);
    EXPECT_GT(exporttest::toneAmplitude(played, 440), 0.03);
    EXPECT_LT(exporttest::toneAmplitude(played, 1000), 0.01);
    std::vector<float> const both = part(mix, from, to);
    EXPECT_GT(exporttest::toneAmplitude(both, 440), 0.03);
    EXPECT_GT(exporttest::toneAmplitude(both, 1000), 0.1);
    // After it: "Mic" is silent, the game goes on.
    EXPECT_LT(peakOf(part(voice, 4.0, 5.5)), 0.001);
    EXPECT_GT(exporttest::toneAmplitude(part(game, 4.0, 5.5), 440), 0.03);
}

TEST_F(SessionCapture, NoMicrophoneWithMicAudioOff)
{
    korvel::test::TestMicrophone plugged("korvel_rec_off_" + std::to_string(getpid()), "Recording Microphone", 1000);
    ASSERT_NO_FATAL_FAILURE(startWithMicrophone(plugged));
    capture->setMicAudio(false);

    std::vector<std::string> recordingWhileRecording {"not checked"};
    QString const path = record(3000, [&] { recordingWhileRecording = korvel::test::recordingSources(); });
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(std::count(recordingWhileRecording.begin(), recordingWhileRecording.end(), plugged.name()), 0);
    EXPECT_FALSE(mic->running());
    std::vector<float> const voice = exporttest::decodeAudio(path, 2);
    ASSERT_GT(voice.size(), 48000u * 2);
    EXPECT_LT(peakOf(voice), 0.001);
    EXPECT_GT(exporttest::toneAmplitude(exporttest::decodeAudio(path, 1), 440, 24000), 0.03);
}

TEST_F(SessionCapture, CroppedRecording)
{
    attached = startGame();
    ASSERT_NE(attached, nullptr);
    makeCapture();
    capture->setFps(30);
    capture->setCropRequest(QRectF(0.25, 0.25, 0.5, 0.5));
    EXPECT_EQ(capture->plannedSize(), QSize(320, 180));
    QString const path = record(2000);
    ASSERT_FALSE(path.isEmpty());
    QJsonObject const video = exporttest::probe(path)["streams"].toArray().at(0).toObject();
    EXPECT_EQ(video["width"].toInt(), 320);
    EXPECT_EQ(video["height"].toInt(), 180);
    MiddleFrame const frame = middleFrame(path);
    EXPECT_TRUE(showsGrid(frame.image, 40, QRect(1, 1, 2, 2))) << frame.stream;
    EXPECT_EQ(Log::count(QStringLiteral("capture: desktop duplication (game area) 320x180 \u00b7 cursor off \u00b7 cropped")),
              1);
}

TEST_F(SessionCapture, RecordingAtAQualityPreset)
{
    attached = startGame();
    ASSERT_NE(attached, nullptr);
    makeCapture();
    capture->setFps(30);
    capture->setQuality(2); // 720p, enlarged from 360
    capture->refreshPlan();
    EXPECT_EQ(capture->plannedSize(), QSize(1280, 720));
    EXPECT_TRUE(capture->plannedUpscale());
    QString const path = record(1500);
    ASSERT_FALSE(path.isEmpty());
    QJsonObject const video = exporttest::probe(path)["streams"].toArray().at(0).toObject();
    EXPECT_EQ(video["width"].toInt(), 1280);
    EXPECT_EQ(video["height"].toInt(), 720);
    MiddleFrame const frame = middleFrame(path);
    EXPECT_TRUE(showsGrid(frame.image, 40)) << frame.stream;
}

TEST_F(SessionCapture, ScreenshotOfTheGame)
{
    attached = startGame();
    ASSERT_NE(attached, nullptr);
    makeCapture();
    QSignalSpy shot(capture.get(), &ExportCapture::screenshotSaved);
    capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }, 10000));
    QString const path = shot.last().at(0).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KORVEL Shot \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d-\\d{3}\\.png$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch())
        << path.toStdString();
    QImage const image(path);
    EXPECT_EQ(image.size(), QSize(640, 360));
    EXPECT_TRUE(showsGrid(image, 2));
}

TEST_F(SessionCapture, InstantReplayAndTheMinimisedGame)
{
    attached = startGame();
    ASSERT_NE(attached, nullptr);
    makeCapture();
    capture->setReplayEnabled(true);
    ASSERT_TRUE(waitFor([&] { return capture->replayActive(); }, 20000));
    spin(4000);
    QSignalSpy saved(capture.get(), &ExportCapture::replaySaved);
    capture->saveReplay();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }, 30000));
    QString const path = saved.last().at(0).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KORVEL Replay \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d( \\(\\d+\\))?\\.mp4$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch())
        << path.toStdString();
    QJsonObject const info = exporttest::probe(path);
    double const duration = info["format"].toObject()["duration"].toString().toDouble();
    EXPECT_GT(duration, 2.5); // the last seconds
    EXPECT_LT(duration, 20.0);
    MiddleFrame const frame = middleFrame(path);
    EXPECT_TRUE(showsGrid(frame.image, 40)) << frame.stream;
    EXPECT_GT(exporttest::toneAmplitude(exporttest::decodeAudio(path, 1), 440, 24000), 0.03);

    // Minimised: Instant Replay stops, and comes back once it is restored.
    ASSERT_TRUE(sessiontest::iconify(attached->window));
    ASSERT_TRUE(waitFor([&] { return !capture->replayActive(); }, 10000));
    EXPECT_EQ(Log::count(QStringLiteral("replay: off (no game)")), 1);
    ASSERT_TRUE(sessiontest::restore(attached->window));
    ASSERT_TRUE(waitFor([&] { return capture->replayActive(); }, 20000));
}

TEST_F(SessionCapture, SoundFollowsTheAttachedGame)
{
    Game* first = startGame({"--freq", "440", "--title", "KORVEL Capture Game A"});
    Game* second = startGame({"--freq", "1000", "--title", "KORVEL Capture Game B"});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    attached = first;
    makeCapture();
    capture->setFps(30);
    QSignalSpy saved(capture.get(), &ExportCapture::recordingSaved);
    capture->toggleRecording();
    ASSERT_TRUE(capture->recorder()->isRecording());
    spin(2500);
    attached = second; // the user attaches to the other game
    ASSERT_TRUE(waitFor([&] {
        return Log::count(QStringLiteral("capture: game sound follows the attached game (pid %1)").arg(second->pid)) == 1;
    }, 5000));
    spin(4500);
    capture->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }, 60000));
    std::vector<float> const game = exporttest::decodeAudio(saved.last().at(0).toString(), 1);
    ASSERT_GT(game.size(), 48000u * 6);
    // Judged quarter second by quarter second: the stand-in games play with
    // short buffers, so on a busy machine their own sound has gaps and jumps of
    // phase that a measure over seconds would take for a missing tone. The
    // first samples of a sound server that has just woken up can take a second
    // or two; the second game's stream is opened when the switch is logged and
    // its first samples can take a moment too.
    std::vector<std::array<double, 2>> levels; // 440 / 1000 Hz
    std::string shown = "440 / 1000 Hz per quarter second:";
    for (std::size_t at = 0; at + 12000 <= game.size(); at += 12000) {
        std::vector<float> const part(game.begin() + std::ptrdiff_t(at), game.begin() + std::ptrdiff_t(at + 12000));
        levels.push_back({exporttest::toneAmplitude(part, 440), exporttest::toneAmplitude(part, 1000)});
        shown += " " + std::to_string(levels.back()[0]).substr(0, 4) + "/" + std::to_string(levels.back()[1]).substr(0, 4);
    }
    auto const firstWith = [&](int tone) {
        std::size_t i = 0;
        while (i < levels.size() && levels[i][std::size_t(tone)] <= 0.05)
            ++i;
        return i;
    };
    // Plays in three quarters of [from, to) and the other tone in none.
    auto const only = [&](int tone, std::size_t from, std::size_t to) {
        int with = 0, other = 0;
        for (std::size_t i = from; i < to; ++i) {
            with += levels[i][std::size_t(tone)] > 0.05 ? 1 : 0;
            other += levels[i][std::size_t(1 - tone)] >= 0.01 ? 1 : 0;
        }
        return with * 4 >= int(to - from) * 3 && other == 0;
    };
    std::size_t const start = firstWith(0);
    std::size_t const switched = firstWith(1);
    ASSERT_LT(start, levels.size()) << shown;
    ASSERT_LT(switched, levels.size()) << shown;
    // The first game was heard for half a second at least, alone (the quarter
    // in which the switch fell may hold both).
    ASSERT_GE(switched, start + 3) << shown;
    EXPECT_TRUE(only(0, start, switched - 1)) << shown;
    ASSERT_GE(levels.size(), switched + 7) << shown;
    EXPECT_TRUE(only(1, levels.size() - 7, levels.size() - 1)) << shown;
}

// The hidden capture window stands in for the export-mode Output window:
// a plain Quick window of one colour, parked off screen and captured.
TEST_F(SessionCapture, CaptureWindowPath)
{
    attached = startGame();
    ASSERT_NE(attached, nullptr);
    QQuickWindow window;
    window.setFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::X11BypassWindowManagerHint);
    window.setColor(QColor(0x30, 0x90, 0xd0));
    window.resize(320, 200);
    window.create();
    // Like the real capture window, which draws the live game, it renders
    // frame after frame.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, &QQuickWindow::update, Qt::QueuedConnection);
    makeCapture();
    capture->setWindow(&window);

    // The Link asks for the game window only.
    DasminRecConfig config;
    QString error;
    ASSERT_TRUE(capture->linkConfig(&config, &error)) << error.toStdString();
    EXPECT_EQ(QSize(config.width, config.height), QSize(640, 360));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Log::count(QStringLiteral("capture: capture window (X Composite) 640x360 \u2014 game window only")), 1);
    ASSERT_TRUE(waitFor([&] { return window.width() == 640 && window.height() == 360; }, 5000))
        << window.width() << "x" << window.height();

    QSignalSpy shot(capture.get(), &ExportCapture::screenshotSaved);
    capture->takeScreenshot(); // served by the running window capture
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty(); }, 10000));
    QImage const image(shot.last().at(0).toString());
    ASSERT_EQ(image.size(), QSize(640, 360));
    EXPECT_TRUE(colourNear(image.pixel(320, 180), 0x3090d0, 2)) << std::hex << image.pixel(320, 180);

    capture->setLinkHold(false);
    ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }, 10000)); // released after the still's idle time
}

// A capture window whose picture stands still (a paused game, a menu) draws
// once when it comes up, inside the capture's warm-up whose frames are not
// used: its screenshot and its recording still show it, the recording from
// start to end.
TEST_F(SessionCapture, StillCaptureWindow)
{
    qputenv("KORVEL_CAPTURE_WINDOW", "1");
    attached = startGame({QStringLiteral("--still")});
    ASSERT_NE(attached, nullptr);
    QQuickWindow window;
    window.setFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::X11BypassWindowManagerHint);
    window.setColor(QColor(0xd0, 0x60, 0x30));
    window.resize(320, 200);
    window.create();
    makeCapture();
    capture->setWindow(&window);

    QSignalSpy shot(capture.get(), &ExportCapture::screenshotSaved);
    QSignalSpy failed(capture.get(), &ExportCapture::failed);
    capture->takeScreenshot();
    ASSERT_TRUE(waitFor([&] { return !shot.isEmpty() || !failed.isEmpty(); }, 10000));
    ASSERT_TRUE(failed.isEmpty()) << failed.first().at(0).toString().toStdString();
    EXPECT_EQ(Log::count(QStringLiteral("capture: capture window (X Composite) 640x360")), 1);
    QImage const image(shot.last().at(0).toString());
    ASSERT_EQ(image.size(), QSize(640, 360));
    EXPECT_TRUE(colourNear(image.pixel(320, 180), 0xd06030, 2)) << std::hex << image.pixel(320, 180);

    QString const path = record(2500);
    ASSERT_FALSE(path.isEmpty());
    for (double at : {0.3, 1.8}) {
        QImage const frame = exporttest::decodeFrame(path, at);
        ASSERT_FALSE(frame.isNull()) << "no picture at " << at << " s";
        EXPECT_TRUE(colourNear(frame.pixel(320, 180), 0xd06030, 12)) << at << " s: " << std::hex << frame.pixel(320, 180);
    }
    EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }, 12000)); // released when idle
}

} // namespace
