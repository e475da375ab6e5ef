// Picture and sound in step, end to end: the stand-in game flashes its window
// white at the moment each of its clicks is heard, ExportCapture records it
// through the real X capture and the game's PulseAudio sound, and the file is
// decoded with the FFmpeg libraries (timestamps as a player uses them). Each
// flash's first frame and its click's onset must lie within one frame period
// plus 10 ms of each other, at the start of a recording as after a minute.
//
// Only relative times are compared: when the file starts, and how long the
// sound takes to arrive at first (an idle null sink needs a second or two),
// may vary from run to run. What is measured is the capture path's timing,
// not how busy the machine is: the test's threads (and with them the capture,
// sound and encoding threads it starts) run at a raised priority where that
// is allowed, and the stand-in game asks for real-time scheduling.
#include "app/nativetypes.h"
#include "app/sinkmirror.h"
#include "capture/dasminrecorder.h"
#include "capture/exportcapture.h"
#include "capture/gameview.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"

#include "export_test_util.h"

#include "platform/backend_registry.h"
#include "platform/platform.h"
#include "tree_paths.h"

#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The capture window is the program's own (OutputWindow of module Korvel).
Q_IMPORT_QML_PLUGIN(KorvelPlugin)

// Game sizes in the tests' names and messages.
void PrintTo(QSize const& size, std::ostream* out) { *out << size.width() << "x" << size.height(); }

namespace {

using exporttest::spin;
using exporttest::waitFor;

constexpr int kFlashIntervalMs = 2000;

// --- reading the file back ---------------------------------------------------

struct Timeline {
    std::vector<double> flashes; // seconds: the first frame of each flash
    std::vector<double> waits;   // seconds from the frame before each flash's first frame
    std::vector<double> clicks;  // seconds: the first loud sample of each click
    double fps = 0;
    double videoEnd = 0;
    QString error;
};

// Mean luma of a decoded frame's Y plane (every 4th pixel of every 4th row).
double meanLuma(AVFrame const* f)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < f->height; y += 4) {
        std::uint8_t const* row = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
        for (int x = 0; x < f->width; x += 4) {
            sum += row[x];
            ++n;
        }
    }
    return n > 0 ? sum / n : 0;
}

struct Decoder {
    AVCodecContext* ctx = nullptr;
    AVRational timeBase {1, 1};
    ~Decoder() { avcodec_free_context(&ctx); }

    bool open(AVStream const* stream)
    {
        AVCodec const* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx || avcodec_parameters_to_context(ctx, stream->codecpar) < 0)
            return false;
        ctx->pkt_timebase = stream->time_base;
        timeBase = stream->time_base;
        return avcodec_open2(ctx, codec, nullptr) >= 0;
    }
};

// Flash onsets: a frame whose mean luma lies far above the frame before and
// near white. Click onsets: the first sample of at least `kLoud` after 300 ms
// of quiet, on the "Game" track.
Timeline readTimeline(QString const& path)
{
    constexpr double kLoud = 0.2;
    Timeline t;
    AVFormatContext* fmt = nullptr;
    QByteArray const file = path.toUtf8();
    if (avformat_open_input(&fmt, file.constData(), nullptr, nullptr) < 0) {
        t.error = QStringLiteral("cannot open the file");
        return t;
    }
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(fmt, [](AVFormatContext* f) {
        avformat_close_input(&f);
    });
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        t.error = QStringLiteral("no stream info");
        return t;
    }
    int videoIndex = -1;
    int gameIndex = -1;
    int audioSeen = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVCodecParameters const* par = fmt->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && videoIndex < 0)
            videoIndex = int(i);
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && audioSeen++ == 1)
            gameIndex = int(i); // audio tracks: "Game + Mic", "Game", "Mic"
    }
    Decoder video;
    Decoder game;
    if (videoIndex < 0 || gameIndex < 0 || !video.open(fmt->streams[videoIndex]) || !game.open(fmt->streams[gameIndex])) {
        t.error = QStringLiteral("no video or no game track");
        return t;
    }
    t.fps = av_q2d(fmt->streams[videoIndex]->avg_frame_rate);

    double lastLuma = -1;
    double lastFrame = 0;
    double lastLoud = -1e9;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&](Decoder& d, bool isVideo) {
        while (avcodec_receive_frame(d.ctx, frame) >= 0) {
            double const at = frame->best_effort_timestamp == AV_NOPTS_VALUE
                ? 0.0
                : double(frame->best_effort_timestamp) * av_q2d(d.timeBase);
            if (isVideo) {
                double const luma = meanLuma(frame);
                if (lastLuma >= 0 && luma > lastLuma + 40 && luma > 190) {
                    t.flashes.push_back(at);
                    t.waits.push_back(at - lastFrame);
                }
                lastLuma = luma;
                lastFrame = at;
                t.videoEnd = std::max(t.videoEnd, at);
            } else {
                auto const* left = reinterpret_cast<float const*>(frame->data[0]);
                for (int i = 0; i < frame->nb_samples; ++i) {
                    if (std::fabs(left[i]) < kLoud)
                        continue;
                    double const s = at + double(i) / frame->sample_rate;
                    if (s - lastLoud > 0.3)
                        t.clicks.push_back(s);
                    lastLoud = s;
                }
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        if (packet->stream_index == videoIndex && avcodec_send_packet(video.ctx, packet) >= 0)
            drain(video, true);
        else if (packet->stream_index == gameIndex && avcodec_send_packet(game.ctx, packet) >= 0)
            drain(game, false);
        av_packet_unref(packet);
    }
    avcodec_send_packet(video.ctx, nullptr);
    drain(video, true);
    avcodec_send_packet(game.ctx, nullptr);
    drain(game, false);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return t;
}

struct Pair {
    double flash = 0;
    double offset = 0; // click onset minus flash, seconds
};

// Checks that every flash from `soundBy` seconds on (until shortly before the
// end) has its click within the tolerance, and returns the pairs.
std::vector<Pair> checkInStep(Timeline const& t, double soundBy, std::size_t minFlashes)
{
    std::vector<Pair> pairs;
    EXPECT_TRUE(t.error.isEmpty()) << t.error.toStdString();
    EXPECT_GT(t.fps, 0);
    if (!t.error.isEmpty() || t.fps <= 0)
        return pairs;
    EXPECT_GE(t.flashes.size(), minFlashes) << "flashes found: " << t.flashes.size();
    int lost = 0;
    for (std::size_t i = 0; i < t.flashes.size(); ++i) {
        double const f = t.flashes[i];
        // A flash shows from the first frame after it: one frame period, or
        // longer where the encoder could not keep up and a frame is missing
        // before it (a busy machine).
        double const tolerance = std::max(1.0 / t.fps, t.waits[i]) + 0.010;
        auto const nearest = std::min_element(t.clicks.begin(), t.clicks.end(),
                                              [f](double a, double b) { return std::fabs(a - f) < std::fabs(b - f); });
        bool const matched = nearest != t.clicks.end() && std::fabs(*nearest - f) < 0.5;
        if (!matched) {
            // The sound may still be on its way at the start; at the end the
            // click of a last flash may fall after the file's last sound.
            // In between, a click may be lost once when the machine is so busy
            // that the sound is held up (what the silence covered meanwhile
            // is dropped); the clicks that are there must be in step.
            if (f >= soundBy && f <= t.videoEnd - 0.5) {
                std::printf("  flash at %7.3f s: no click\n", f);
                EXPECT_LE(++lost, 1) << "no click near the flash at " << f << " s";
            }
            continue;
        }
        pairs.push_back({f, *nearest - f});
        EXPECT_LE(std::fabs(*nearest - f), tolerance)
            << "flash at " << f << " s, click at " << *nearest << " s: " << (*nearest - f) * 1000 << " ms apart, "
            << "allowed " << tolerance * 1000 << " ms";
    }
    for (Pair const& p : pairs)
        std::printf("  flash at %7.3f s: click %+6.1f ms\n", p.flash, p.offset * 1000);
    return pairs;
}

// The largest distance among the pairs whose flash lies in [from, to).
double maxOffsetMs(std::vector<Pair> const& pairs, double from, double to)
{
    double m = -1;
    for (Pair const& p : pairs) {
        if (p.flash >= from && p.flash < to)
            m = std::max(m, std::fabs(p.offset) * 1000);
    }
    return m;
}

// --- the session -------------------------------------------------------------

class AvSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, PulseAudio)";
        // Threads started from here on inherit it; refused without the right.
        setpriority(PRIO_PROCESS, 0, -10);
        QSettings s;
        s.clear();
        s.setValue(QStringLiteral("capture/folder"), dir.path());
        registry = std::make_unique<korvel::BackendRegistry>();
        korvel::platform::register_backends(*registry);
        windowSystem = korvel::platform::make_window_system();
        ASSERT_TRUE(startGame());
        capture = std::make_unique<ExportCapture>(registry.get(), windowSystem.get(), nullptr,
                                                  [this](unsigned* pid, int* w, int* h, std::string* id) {
                                                      korvel::WindowState const s = watch->state();
                                                      *pid = unsigned(game.processId());
                                                      *w = s.client.w;
                                                      *h = s.client.h;
                                                      *id = gameId;
                                                      return s.client.w > 0 && !s.minimized;
                                                  });
        capture->setFps(60);
    }

    void TearDown() override
    {
        if (capture)
            capture->shutdown();
        capture.reset();
        QThreadPool::globalInstance()->waitForDone();
        watch.reset();
        game.kill();
        game.waitForFinished(5000);
    }

    // The stand-in game's client size; empty: its own (640x360).
    virtual QSize gameSize() const { return {}; }
    // How long each flash stays on the game's picture.
    virtual int flashLengthMs() const { return 100; }

    bool startGame()
    {
        QStringList args {"--flash", QString::number(kFlashIntervalMs), "--flash-length",
                          QString::number(flashLengthMs()), "--title", "KORVEL Sync Test Game"};
        if (QSize const size = gameSize(); size.isValid())
            args << "--size" << QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        gameId = exporttest::startStandInGame(game, korveltest::qTreePath(KORVEL_CAPTURE_TEST_GAME), args);
        if (gameId.empty())
            return false;
        korvel::CaptureTarget target;
        target.id = gameId;
        target.pid = unsigned(game.processId());
        korvel::WindowWatchCallbacks callbacks;
        callbacks.state_changed = [](korvel::WindowState const&) {};
        callbacks.closed = [] {};
        watch = windowSystem->watch(target, std::move(callbacks));
        return watch && waitFor([this] { return watch->state().client.w > 0; }, 10000);
    }

    QString record(int ms) { return exporttest::recordFor(capture.get(), ms); }

    QTemporaryDir dir;
    std::unique_ptr<korvel::BackendRegistry> registry;
    std::unique_ptr<korvel::WindowSystem> windowSystem;
    QProcess game;
    std::string gameId;
    std::unique_ptr<korvel::WindowWatch> watch;
    std::unique_ptr<ExportCapture> capture;
};

// A recording of over a minute: its flashes and clicks in step, with pairs
// both in its first 10 s and after 60 s. When it is not, what the capture
// and the pipeline said of it: the pictures the source delivered each second
// and their largest gap, and the pipeline's counts of dropped, late and
// filled-in sound (a starved capture source is told from a sound fault by
// them).
void expectInStepForAMinute(Timeline const& t)
{
    std::vector<Pair> const pairs = checkInStep(t, 4.0, 30);
    double const start = maxOffsetMs(pairs, 0, 10);
    double const late = maxOffsetMs(pairs, 60, 1e9);
    std::printf("largest distance: %.1f ms in the first 10 s, %.1f ms after 60 s\n", start, late);
    EXPECT_GE(start, 0) << "no flash with its click in the first 10 s";
    EXPECT_GE(late, 0) << "no flash with its click after 60 s";
    if (!::testing::Test::HasFailure())
        return;
    for (QString const& line : exporttest::Log::all()) {
        if (line.contains(QStringLiteral("capture frames: ")) || line.contains(QStringLiteral("pipeline finished: ")))
            std::printf("  %s\n", qPrintable(line));
    }
}

TEST_F(AvSync, RecordingStaysInStepForOverAMinute)
{
    QString const path = record(66000);
    ASSERT_FALSE(path.isEmpty());
    Timeline const t = readTimeline(path);
    std::printf("recording: %zu flashes, %zu clicks, %.0f fps\n", t.flashes.size(), t.clicks.size(), t.fps);
    expectInStepForAMinute(t);
}

// Instant Replay on for 14 s of flashes and clicks, then saved: the saved
// file's flashes and clicks in step (`label` names the path in the output).
void replaySaveIsInStep(ExportCapture* capture, char const* label)
{
    capture->setReplayEnabled(true);
    ASSERT_TRUE(waitFor([&] { return capture->replayActive(); }, 20000));
    spin(14000);
    QSignalSpy saved(capture, &ExportCapture::replaySaved);
    capture->saveReplay();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }, 30000));
    Timeline const t = readTimeline(saved.last().at(0).toString());
    std::printf("%s: %zu flashes, %zu clicks, %.0f fps\n", label, t.flashes.size(), t.clicks.size(), t.fps);
    std::vector<Pair> const pairs = checkInStep(t, 4.0, 5);
    std::printf("largest distance: %.1f ms\n", maxOffsetMs(pairs, 0, 1e9));
    EXPECT_GE(pairs.size(), 4u);
}

TEST_F(AvSync, InstantReplaySaveIsInStep) { replaySaveIsInStep(capture.get(), "replay"); }

TEST_F(AvSync, CroppedRecordingIsInStep)
{
    capture->setCropRequest(QRectF(0.25, 0.25, 0.5, 0.5));
    ASSERT_EQ(capture->plannedSize(), QSize(320, 180));
    QString const path = record(14000);
    ASSERT_FALSE(path.isEmpty());
    Timeline const t = readTimeline(path);
    std::printf("cropped: %zu flashes, %zu clicks, %.0f fps\n", t.flashes.size(), t.clicks.size(), t.fps);
    std::vector<Pair> const pairs = checkInStep(t, 4.0, 5);
    std::printf("largest distance: %.1f ms\n", maxOffsetMs(pairs, 0, 1e9));
    EXPECT_GE(pairs.size(), 4u);
}

// --- the window path ---------------------------------------------------------
// The same checks with every picture taken from the capture window
// (KORVEL_CAPTURE_WINDOW): the program's export-mode Output window draws the
// game through its live game view and is itself captured. The window draws
// more slowly the larger the game (the software renderer), so its pictures
// come later than the game's: what counts is that each carries the time of
// the game's picture it shows.

// What the capture window reads of the controller: the attached game and the
// capture; no crop editor, no Link, no cards.
class CaptureWindowHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool attached READ attached CONSTANT)
    Q_PROPERTY(QString attachedId READ attachedId CONSTANT)
    Q_PROPERTY(QString attachedTitle READ attachedTitle CONSTANT)
    Q_PROPERTY(QObject* capture READ capture CONSTANT)
    Q_PROPERTY(bool outputShowCursor READ no CONSTANT)
    Q_PROPERTY(bool linkShowCursor READ no CONSTANT)
    Q_PROPERTY(bool linkShareCards READ no CONSTANT)
    Q_PROPERTY(bool overlayEnabled READ no CONSTANT)

public:
    CaptureWindowHost(ExportCapture* capture, QString id) : capture_(capture), id_(std::move(id)) {}
    bool attached() const { return true; }
    QString attachedId() const { return id_; }
    QString attachedTitle() const { return QStringLiteral("KORVEL Sync Test Game"); }
    QObject* capture() const { return capture_; }
    bool no() const { return false; }

    Q_INVOKABLE QVariant overlayValue(QString const&, QVariant const& fallback) const { return fallback; }
    Q_INVOKABLE void registerExport(QObject* window) { capture_->setWindow(qobject_cast<QQuickWindow*>(window)); }
    Q_INVOKABLE void registerOutput(QObject*) {}

signals:
    void overlayValueChanged(QString key);
    void overlayLayoutReset();

private:
    ExportCapture* capture_;
    QString id_;
};

class CaptureWindowSync : public AvSync {
protected:
    void SetUp() override
    {
        qputenv("KORVEL_CAPTURE_WINDOW", "1");
        AvSync::SetUp();
        if (HasFatalFailure())
            return;
        static bool const registered = [] {
            // The game view and the facecam card's view in the capture
            // window's card set.
            korvel::registerNativeTypes();
            return true;
        }();
        (void)registered;
        GameView::setRegistry(registry.get());
        host = std::make_unique<CaptureWindowHost>(capture.get(), QString::fromStdString(gameId));
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("app"), host.get());
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Korvel/OutputWindow.qml")));
        QObject* made = component.createWithInitialProperties(
            {{QStringLiteral("overlay"), QVariant::fromValue<QObject*>(nullptr)}, {QStringLiteral("exportMode"), true}});
        window.reset(qobject_cast<QQuickWindow*>(made));
        ASSERT_TRUE(window) << component.errorString().toStdString();
    }

    void TearDown() override
    {
        if (capture)
            capture->shutdown();
        window.reset();
        engine.reset();
        GameView::setRegistry(nullptr);
        AvSync::TearDown();
        host.reset();
        qunsetenv("KORVEL_CAPTURE_WINDOW");
    }

    // The capture window, drawn by the software renderer on a machine with
    // two processors busy encoding, can go 250 ms without a new picture: a
    // flash shorter than that may never reach the file. What is measured is
    // where each flash starts, so the flashes here last long enough to be
    // seen whatever the gaps.
    int flashLengthMs() const override { return 400; }

    // The capture window draws the game at the size it is recorded at.
    void expectCaptureWindowOfSize(QSize size)
    {
        EXPECT_EQ(exporttest::Log::count(QStringLiteral("capture: capture window (X Composite) %1x%2")
                                             .arg(size.width())
                                             .arg(size.height())),
                  1);
    }

    std::unique_ptr<CaptureWindowHost> host;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
};

class AvSyncWindowPath : public CaptureWindowSync, public ::testing::WithParamInterface<QSize> {
protected:
    QSize gameSize() const override { return GetParam(); }
};

TEST_P(AvSyncWindowPath, RecordingIsInStep)
{
    exporttest::Log::clear();
    QString const path = record(66000);
    ASSERT_FALSE(path.isEmpty());
    expectCaptureWindowOfSize(GetParam());
    Timeline const t = readTimeline(path);
    std::printf("window path %dx%d: %zu flashes, %zu clicks, %.0f fps\n", GetParam().width(), GetParam().height(),
                t.flashes.size(), t.clicks.size(), t.fps);
    expectInStepForAMinute(t);
}

INSTANTIATE_TEST_SUITE_P(GameSizes, AvSyncWindowPath,
                         ::testing::Values(QSize(640, 360), QSize(1280, 720), QSize(1920, 1080)),
                         [](::testing::TestParamInfo<QSize> const& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

// The replay and the crop on a game that the capture window draws well
// below the recording's frame rate.
class AvSyncWindowPath720 : public CaptureWindowSync {
protected:
    QSize gameSize() const override { return {1280, 720}; }
};

TEST_F(AvSyncWindowPath720, InstantReplaySaveIsInStep) { replaySaveIsInStep(capture.get(), "window path replay"); }

TEST_F(AvSyncWindowPath720, CroppedRecordingIsInStep)
{
    exporttest::Log::clear();
    capture->setCropRequest(QRectF(0.25, 0.25, 0.5, 0.5));
    ASSERT_EQ(capture->plannedSize(), QSize(640, 360));
    QString const path = record(14000);
    ASSERT_FALSE(path.isEmpty());
    expectCaptureWindowOfSize(QSize(640, 360));
    Timeline const t = readTimeline(path);
    std::printf("window path cropped: %zu flashes, %zu clicks, %.0f fps\n", t.flashes.size(), t.clicks.size(), t.fps);
    std::vector<Pair> const pairs = checkInStep(t, 4.0, 5);
    std::printf("largest distance: %.1f ms\n", maxOffsetMs(pairs, 0, 1e9));
    EXPECT_GE(pairs.size(), 4u);
}

} // namespace

#include "exportcapture_avsync.moc"
