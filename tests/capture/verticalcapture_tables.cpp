// VerticalCapture with test doubles of the platform layer (a window-capture
// source that delivers synthetic pictures, a window system that records
// placements) and the real secondary recorder: the "vertical" settings and
// placements, the capture's start and its failures, the capture following
// the secondary pipeline with the hold, 9:16 recordings, and the frame feed.
#include "capture/dasminrecorder.h"
#include "capture/dasminrecorder_inspector.h"
#include "capture/exportcapture.h"
#include "capture/verticalcapture.h"
#include "capture/verticalcapture_inspector.h"

#include "capture_rig.h"
#include "export_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <clocale>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using exporttest::FakeControl;
using exporttest::Log;
using exporttest::Rig;
using exporttest::RigOptions;
using exporttest::spin;
using exporttest::waitFor;
using exporttest::withSettings;

// The 9:16 capture beside capture to file, of the capture sources window
// capture alone.
RigOptions vertical(RigOptions o = {})
{
    o.vertical = true;
    o.dxgidup = false;
    return o;
}

// A raw tap on the secondary recorder: the slotTimes of every picture it
// gets, and when each reached it.
struct SlotTap : DasminRawTap {
    std::mutex mutex;
    std::condition_variable got;
    std::vector<qint64> slotTimes;
    std::vector<qint64> arrivals;
    std::vector<int> lumas; // of each picture's first pixel
    void videoFrame(AVFrame const*) override {}
    void videoFrameAt(AVFrame const* frame, qint64 slotUs) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            slotTimes.push_back(slotUs);
            arrivals.push_back(DasminRecorder::nowUs());
            lumas.push_back(frame && frame->data[0] ? frame->data[0][0] : -1);
        }
        got.notify_all();
    }
    void audioMix(float const*, float const*, qint64, qint64) override {}
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return slotTimes.size();
    }
};

std::shared_ptr<SlotTap> attachTap(VerticalCapture& v, int width = 216, int height = 384, int fps = 60)
{
    DasminRecConfig config;
    config.width = width;
    config.height = height;
    config.fps = fps;
    auto tap = std::make_shared<SlotTap>();
    QString error;
    EXPECT_TRUE(v.recorder()->addTap(config, tap, &error)) << error.toStdString();
    return tap;
}

// One BGRA picture in memory, lent as a frame of the window capture.
struct Picture {
    std::vector<std::uint8_t> pixels;
    korvel::VideoFrame frame;
    Picture(int w, int h)
    {
        pixels = exporttest::quadrantPicture(w, h);
        frame.storage = korvel::kFrameStorageMemory;
        frame.format = korvel::kFrameFormatBgra8;
        frame.data = pixels.data();
        frame.stride = w * 4;
        frame.data_width = w;
        frame.data_height = h;
        frame.width = w;
        frame.height = h;
    }
};

// ---------------------------------------------------------------------------
// Settings and placements

TEST(VerticalSettings, StoredLayoutIsClamped)
{
    struct Case {
        int stored;
        int loaded;
    } const cases[] = {{9, 6}, {-1, 0}, {3, 3}};
    for (Case const& c : cases) {
        Rig rig(vertical(withSettings([&](QSettings& s) { s.setValue("vertical/layout", c.stored); })));
        EXPECT_EQ(rig.vertical->layout(), c.loaded) << c.stored;
    }
    Rig rig(vertical());
    EXPECT_EQ(rig.vertical->layout(), 1);
    EXPECT_DOUBLE_EQ(rig.vertical->cropX(), 0.5);
    EXPECT_FALSE(rig.vertical->chat());
    EXPECT_TRUE(rig.vertical->showCam());
    EXPECT_EQ(rig.vertical->layoutCount(), 7);
    QSignalSpy options(rig.vertical.get(), &VerticalCapture::optionsChanged);
    rig.vertical->setLayout(7);
    EXPECT_EQ(rig.vertical->layout(), 6);
    EXPECT_EQ(QSettings().value("vertical/layout").toInt(), 6);
    EXPECT_EQ(options.count(), 1);
    rig.vertical->setLayout(6);
    EXPECT_EQ(options.count(), 1);
}

TEST(VerticalSettings, StoredPlacementsAreReadWhole)
{
    struct Case {
        char const* cam;
        char const* chat;
        QRectF camRect;
        QRectF chatRect;
    } const cases[] = {
        {"0.5,0.1", "0.1,0.2,0.3", {}, {}},
        {"a,b,c", "0.1,x,0.3,0.4", {}, {}},
        {"0.66,0.03,0.31,9", "0.1,0.2,0.3,0.4,7", {0.66, 0.03, 0.31, 0}, {0.1, 0.2, 0.3, 0.4}},
        {"0.1,0.2,0", "0.1,0.2,0,0.4", {}, {}},
        // Values read back are not clamped; the chat's height may be anything.
        {"-3,2,1.5", "0.5,0.5,2,-1", {-3, 2, 1.5, 0}, {0.5, 0.5, 2, -1}},
        {"0.1,,0.3", "", {}, {}},
    };
    for (Case const& c : cases) {
        Rig rig(vertical(withSettings([&](QSettings& s) {
            s.setValue("vertical/layout", 2);
            s.setValue("vertical/cam_2", QString::fromLatin1(c.cam));
            s.setValue("vertical/chat_2", QString::fromLatin1(c.chat));
            // Another layout's placement is not this one's.
            s.setValue("vertical/cam_1", QStringLiteral("0.2,0.2,0.2"));
        })));
        EXPECT_EQ(rig.vertical->camRect(), c.camRect) << c.cam;
        EXPECT_EQ(rig.vertical->chatRect(), c.chatRect) << c.chat;
    }
}

TEST(VerticalSettings, PlacementsAreClampedAndWrittenWithFourDecimals)
{
    Rig rig(vertical());
    VerticalCapture& v = *rig.vertical;
    QSignalSpy options(&v, &VerticalCapture::optionsChanged);
    // Numbers must be written with a dot whatever the C locale says.
    char const* const before = setlocale(LC_NUMERIC, nullptr);
    std::string const saved = before ? before : "C";
    setlocale(LC_NUMERIC, "de_DE.UTF-8");

    struct CamCase {
        double x, y, w;
        QRectF rect;
        char const* text;
    } const cams[] = {
        {2, 2, 5, {0.5, 0.95, 1, 0}, "0.5000,0.9500,1.0000"},
        {-1, -1, 0.01, {-0.04, -0.2, 0.08, 0}, "-0.0400,-0.2000,0.0800"},
        {0.66, 0.03, 0.31, {0.66, 0.03, 0.31, 0}, "0.6600,0.0300,0.3100"},
    };
    for (CamCase const& c : cams) {
        v.setCam(c.x, c.y, c.w);
        EXPECT_NEAR(v.camRect().x(), c.rect.x(), 1e-9) << c.text;
        EXPECT_NEAR(v.camRect().y(), c.rect.y(), 1e-9) << c.text;
        EXPECT_NEAR(v.camRect().width(), c.rect.width(), 1e-9) << c.text;
        EXPECT_EQ(v.camRect().height(), 0.0);
        EXPECT_EQ(QSettings().value("vertical/cam_1").toString(), QString::fromLatin1(c.text));
    }
    struct ChatCase {
        double x, y, w, h;
        QRectF rect;
        char const* text;
    } const chats[] = {
        {-1, 0.95, 0.1, 0.05, {0, 0.9, 0.15, 0.1}, "0.0000,0.9000,0.1500,0.1000"},
        {0.9, 0.5, 0.5, 2, {0.5, 0.1, 0.5, 0.9}, "0.5000,0.1000,0.5000,0.9000"},
    };
    for (ChatCase const& c : chats) {
        v.setChatArea(c.x, c.y, c.w, c.h);
        EXPECT_NEAR(v.chatRect().x(), c.rect.x(), 1e-9) << c.text;
        EXPECT_NEAR(v.chatRect().y(), c.rect.y(), 1e-9) << c.text;
        EXPECT_NEAR(v.chatRect().width(), c.rect.width(), 1e-9) << c.text;
        EXPECT_NEAR(v.chatRect().height(), c.rect.height(), 1e-9) << c.text;
        EXPECT_EQ(QSettings().value("vertical/chat_1").toString(), QString::fromLatin1(c.text));
    }
    setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(options.count(), 5);

    // What was written is read back by the layout's own placement.
    v.setLayout(0);
    EXPECT_EQ(v.camRect(), QRectF());
    v.setLayout(1);
    EXPECT_NEAR(v.camRect().x(), 0.66, 1e-9);
    EXPECT_NEAR(v.chatRect().height(), 0.9, 1e-9);

    // A reset removes the key and is still announced.
    options.clear();
    v.setCam(0, 0, 0);
    v.setChatArea(0.1, 0.1, 0.5, 0);
    EXPECT_EQ(options.count(), 2);
    EXPECT_FALSE(QSettings().contains("vertical/cam_1"));
    EXPECT_FALSE(QSettings().contains("vertical/chat_1"));
    EXPECT_EQ(v.camRect(), QRectF());
    EXPECT_EQ(v.chatRect(), QRectF());
    v.setCam(0, 0, 0); // unchanged, announced all the same
    EXPECT_EQ(options.count(), 3);
}

TEST(VerticalSettings, CropChatAndCamChangeOnlyWhenTheyDiffer)
{
    Rig rig(vertical(withSettings([](QSettings& s) { s.setValue("vertical/crop_x", 3.0); })));
    VerticalCapture& v = *rig.vertical;
    EXPECT_DOUBLE_EQ(v.cropX(), 1.0);
    v.setCropX(0.5);
    QSignalSpy options(&v, &VerticalCapture::optionsChanged);
    v.setCropX(0.50005);
    EXPECT_DOUBLE_EQ(v.cropX(), 0.5);
    EXPECT_EQ(options.count(), 0);
    v.setCropX(-2);
    EXPECT_DOUBLE_EQ(v.cropX(), 0.0);
    EXPECT_DOUBLE_EQ(QSettings().value("vertical/crop_x").toDouble(), 0.0);
    v.setChat(true);
    v.setChat(true);
    v.setShowCam(false);
    v.setShowCam(false);
    EXPECT_EQ(options.count(), 3);
    EXPECT_TRUE(QSettings().value("vertical/chat").toBool());
    EXPECT_FALSE(QSettings().value("vertical/show_cam").toBool());
}

// ---------------------------------------------------------------------------
// The capture and its failures

TEST(VerticalCaptureStart, FailuresAreToldAndLeaveTheWindowHidden)
{
    struct Case {
        char const* name;
        std::function<void(Rig&)> setup;
        RigOptions options;
        char const* message;
        bool placed; // the window was shown (and hidden again)
    };
    RigOptions noWindow;
    noWindow.window = false;
    RigOptions noWgc;
    noWgc.wgc = false;
    std::vector<Case> const cases = {
        {"game 15 px wide", [](Rig& r) { r.game.width = 15; }, {}, "Attach to a game first.", false},
        {"no game", [](Rig& r) { r.game.attached = false; }, {}, "Attach to a game first.", false},
        {"window not registered", {}, noWindow, "The vertical view isn't ready yet.", false},
        {"no window capture", {}, noWgc,
         "Window capture isn't available on this PC (needs an X server with the Composite extension).", true},
        {"start refused", [](Rig& r) { r.wgc->startOk = false; }, {},
         "Couldn't start capturing the vertical view.", true},
    };
    for (Case const& c : cases) {
        Rig rig(vertical(c.options));
        if (c.setup)
            c.setup(rig);
        QSignalSpy failed(rig.vertical.get(), &VerticalCapture::failed);
        rig.vertical->toggleRecording();
        ASSERT_EQ(failed.count(), 1) << c.name;
        EXPECT_EQ(failed.at(0).at(0).toString(), QString::fromLatin1(c.message)) << c.name;
        EXPECT_FALSE(rig.vertical->active()) << c.name;
        EXPECT_FALSE(rig.vertical->recording()) << c.name;
        EXPECT_FALSE(rig.vertical->recorder()->isRecording()) << c.name;
        if (rig.window)
            EXPECT_FALSE(rig.window->isVisible()) << c.name;
        EXPECT_EQ(rig.ws.placements.size(), c.placed ? 1u : 0u) << c.name;
        EXPECT_EQ(rig.wgc->running.load(), 0) << c.name;
    }
}

TEST(VerticalCaptureStart, CaptureFollowsTheSecondaryPipelineWithTheHold)
{
    Rig rig(vertical());
    VerticalCapture& v = *rig.vertical;
    QSignalSpy activeSpy(&v, &VerticalCapture::activeChanged);
    // A raw tap without a recording (a vertical live destination).
    auto tap = attachTap(v);
    ASSERT_TRUE(waitFor([&] { return v.active(); }, 1000));
    EXPECT_TRUE(VerticalCaptureInspector(v).verticalHold());
    EXPECT_TRUE(rig.window->isVisible());
    ASSERT_EQ(rig.ws.placements.size(), 1u);
    EXPECT_EQ(rig.ws.placements[0].width, 1080);
    EXPECT_EQ(rig.ws.placements[0].height, 1920);
    {
        std::lock_guard<std::mutex> lock(rig.wgc->mutex);
        ASSERT_EQ(rig.wgc->targets.size(), 1u);
        EXPECT_EQ(rig.wgc->targets[0], QString::number(quintptr(rig.window->winId()), 16).toStdString());
        EXPECT_TRUE(rig.wgc->options.client_only);
        EXPECT_FALSE(rig.wgc->options.allow_hdr);
        EXPECT_FALSE(rig.wgc->options.capture_cursor);
    }
    EXPECT_EQ(Log::count(QStringLiteral("vertical: capture window (X Composite) 1080x1920 \u00b7 layout 1 \u00b7 crop 0.50 "
                                        "\u00b7 chat off \u00b7 cam on \u00b7 window")),
              1)
        << Log::all().join('\n').toStdString();
    // The feed reaches the tap after the settle time.
    EXPECT_TRUE(waitFor([&] { return tap->count() >= 10; }, 5000));
    v.recorder()->removeTap(tap.get());
    ASSERT_TRUE(waitFor([&] { return !v.active(); }, 2000));
    EXPECT_FALSE(VerticalCaptureInspector(v).verticalHold());
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_EQ(rig.wgc->running.load(), 0);
    EXPECT_EQ(activeSpy.count(), 2);
    EXPECT_EQ(Log::count(QStringLiteral("vertical: capture released")), 1);
}

TEST(VerticalCaptureStart, FailureWhileThePipelineRunsIsLoggedOnceAndRetried)
{
    Rig rig(vertical());
    VerticalCapture& v = *rig.vertical;
    rig.game.attached = false;
    auto tap = attachTap(v);
    spin(1100); // four poll ticks and more
    EXPECT_EQ(Log::count(QStringLiteral("vertical: Attach to a game first.")), 1) << Log::all().join('\n').toStdString();
    // The hold is taken all the same.
    EXPECT_TRUE(VerticalCaptureInspector(v).verticalHold());
    EXPECT_FALSE(v.active());
    // Each tick tries again: the capture starts once the game is there.
    rig.game.attached = true;
    EXPECT_TRUE(waitFor([&] { return v.active(); }, 1000));
    v.recorder()->removeTap(tap.get());
    EXPECT_TRUE(waitFor([&] { return !v.active(); }, 2000));
}

// ---------------------------------------------------------------------------
// 9:16 recordings

// Records for at least `seconds` of the recorder's clock and gives the
// saved file.
QString recordVertical(Rig& rig, int seconds)
{
    QSignalSpy saved(rig.vertical.get(), &VerticalCapture::recordingSaved);
    rig.vertical->toggleRecording();
    if (!rig.vertical->recording()) {
        ADD_FAILURE() << "no 9:16 recording started: " << Log::all().join('\n').toStdString();
        return {};
    }
    if (!waitFor([&] { return rig.vertical->seconds() >= seconds; }, 20000))
        ADD_FAILURE() << "the 9:16 recording's clock did not run";
    rig.vertical->toggleRecording();
    if (!waitFor([&] { return !saved.isEmpty(); }, 30000)) {
        ADD_FAILURE() << "no 9:16 recording saved";
        return {};
    }
    return saved.last().at(0).toString();
}

// The steps between a file's video pictures, against a frame rate's period:
// how many are one period (within the millisecond rounding of the file's
// times), and how many are shorter than one.
struct Steps {
    int pictures = 0;
    int onePeriod = 0;
    int shorter = 0;
};

// The times (s) of a file's video pictures in order, of its key frames alone
// with `keys`.
// (Of its first sound track with `stream` "a:0".)
std::vector<double> pictureTimes(QString const& path, bool keys = false, char const* stream = "v:0")
{
    QByteArray const out = exporttest::runProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                                   "packet=pts_time,flags", "-of", "csv=p=0", path});
    std::vector<double> times;
    for (QByteArray const& line : out.split('\n')) {
        QList<QByteArray> const fields = line.trimmed().split(',');
        bool ok = false;
        double const t = fields.value(0).toDouble(&ok);
        if (ok && (!keys || fields.value(1).startsWith('K')))
            times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

Steps stepsOf(QString const& path, int fps)
{
    std::vector<double> const times = pictureTimes(path);
    Steps steps;
    steps.pictures = int(times.size());
    double const periodMs = 1000.0 / fps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        double const stepMs = (times[i] - times[i - 1]) * 1000.0;
        if (std::abs(stepMs - periodMs) <= 1.01)
            ++steps.onePeriod;
        else if (stepMs < periodMs)
            ++steps.shorter;
    }
    return steps;
}

TEST(VerticalRecording, FrameRateFollowsTheCaptureSetting)
{
    struct Case {
        int setting;
        int fps;
    } const cases[] = {{0, 60}, {120, 120}};
    for (Case const& c : cases) {
        Rig rig(vertical());
        rig.capture->setFps(c.setting);
        rig.wgc->fps = 120;
        QString const path = recordVertical(rig, 2);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(rig.dir.path()).absolutePath());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^KORVEL 9x16 \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.mp4$"))
                        .match(QFileInfo(path).fileName())
                        .hasMatch())
            << path.toStdString();
        QJsonObject const info = exporttest::probe(path);
        QJsonArray const streams = info["streams"].toArray();
        ASSERT_EQ(streams.size(), 4);
        QJsonObject const video = streams.at(0).toObject();
        EXPECT_EQ(video["width"].toInt(), 1080);
        EXPECT_EQ(video["height"].toInt(), 1920);
        // The frame rate: no picture sooner than one period after the one
        // before, and many exactly one period after it. Pictures dropped on a
        // busy machine leave longer steps, which ffprobe's guessed rate
        // ("r_frame_rate") can read as the millisecond time base's 1000/1.
        Steps const steps = stepsOf(path, c.fps);
        ASSERT_GT(steps.pictures, 20) << c.setting;
        EXPECT_EQ(steps.shorter, 0) << c.setting;
        EXPECT_GT(steps.onePeriod * 4, steps.pictures - 1)
            << c.setting << ": " << steps.onePeriod << " of " << steps.pictures - 1 << " steps one period";
        EXPECT_EQ(Log::count(QStringLiteral("vertical record: 1080x1920 %1 fps").arg(c.setting ? 120 : 60)), 1);
        // The 640x360 window pictures are stretched to the file's picture:
        // its top-left quarter has the first quadrant's colour.
        double const duration = info["format"].toObject()["duration"].toString().toDouble();
        ASSERT_GT(duration, 0.5);
        QImage const frame = exporttest::decodeFrame(path, duration / 2);
        ASSERT_FALSE(frame.isNull());
        QColor const corner = frame.pixelColor(270, 480);
        EXPECT_NEAR(corner.red(), 0xd0, 24);
        EXPECT_NEAR(corner.green(), 0x20, 24);
        EXPECT_NEAR(corner.blue(), 0x20, 24);
        // The capture ends with the pipeline.
        EXPECT_TRUE(waitFor([&] { return !rig.vertical->active(); }, 3000));
        EXPECT_FALSE(rig.window->isVisible());
        QFile::remove(path);
    }
}

// A window that draws 20 pictures a second into a 60 fps recording: the
// file holds each picture once (on the slot nearest to it, the slots
// between left out), while a raw tap still gets a picture in every slot,
// the missed ones filled with the picture before.
TEST(VerticalRecording, SlowWindowPicturesAreInTheFileOnce)
{
    Rig rig(vertical());
    rig.capture->setFps(60);
    rig.wgc->fps = 20;
    VerticalCapture& v = *rig.vertical;
    QString const path = recordVertical(rig, 3);
    ASSERT_FALSE(path.isEmpty());
    QJsonObject const info = exporttest::probe(path);
    // Three seconds of recording, less the capture's settle time before its
    // first picture.
    double const duration = info["format"].toObject()["duration"].toString().toDouble();
    ASSERT_GT(duration, 1.5);
    Steps const steps = stepsOf(path, 60);
    // Never sooner than one slot after the one before; about 20 a second.
    EXPECT_EQ(steps.shorter, 0);
    EXPECT_GT(steps.pictures, 10 * duration);
    EXPECT_LT(steps.pictures, 30 * duration) << steps.pictures << " frames in " << duration << " s";
    QFile::remove(path);

    // A raw tap alone (a vertical live destination): its pictures come one
    // slot apart (a picture late by more than three slots on a busy
    // machine leaves a longer step now and then).
    ASSERT_TRUE(waitFor([&] { return !v.active(); }, 3000));
    auto tap = attachTap(v, 1080, 1920);
    ASSERT_TRUE(waitFor([&] { return tap->count() >= 90; }, 15000)) << tap->count();
    v.recorder()->removeTap(tap.get());
    qint64 const interval = 1000000 / 60;
    std::lock_guard<std::mutex> lock(tap->mutex);
    int oneSlot = 0;
    for (std::size_t i = 1; i < tap->slotTimes.size(); ++i)
        oneSlot += std::llabs(tap->slotTimes[i] - tap->slotTimes[i - 1] - interval) <= 1 ? 1 : 0;
    EXPECT_GT(oneSlot * 5, int(tap->slotTimes.size() - 1) * 4)
        << oneSlot << " of " << tap->slotTimes.size() - 1 << " steps one slot";
}

// A window drawing five pictures a second for a vertical live stream at 30,
// while the GUI thread does nothing else (as when it draws the 9:16 window
// on a software renderer): the raw tap still gets a picture in every slot,
// each when its slot is due, not a burst of them with the next picture.
TEST(VerticalRecording, SlowWindowStillFillsEverySlotOnTimeWhileTheGuiThreadIsBusy)
{
    Rig rig(vertical());
    rig.wgc->fps = 5;
    VerticalCapture& v = *rig.vertical;
    auto tap = attachTap(v, 1080, 1920, 30);
    ASSERT_TRUE(waitFor([&] { return tap->count() >= 1; }, 15000)) << tap->count();
    // The GUI thread is held (no event loop runs) until 60 more slots came.
    std::size_t first = 0;
    {
        std::unique_lock<std::mutex> lock(tap->mutex);
        first = tap->slotTimes.size();
        EXPECT_TRUE(tap->got.wait_for(lock, std::chrono::seconds(20),
                                      [&] { return tap->slotTimes.size() >= first + 60; }))
            << tap->slotTimes.size() - first;
    }
    v.recorder()->removeTap(tap.get());
    qint64 const interval = 1000000 / 30;
    std::lock_guard<std::mutex> lock(tap->mutex);
    ASSERT_GE(tap->slotTimes.size(), first + 60);
    int oneSlot = 0;
    std::vector<qint64> late;
    for (std::size_t i = first; i < first + 60; ++i) {
        oneSlot += std::llabs(tap->slotTimes[i] - tap->slotTimes[i - 1] - interval) <= 1 ? 1 : 0;
        late.push_back(tap->arrivals[i] - tap->slotTimes[i]);
    }
    EXPECT_GE(oneSlot, 58) << oneSlot << " of 60 steps one slot";
    std::sort(late.begin(), late.end());
    // Half an interval after its time, as a rule (not with the next slot).
    EXPECT_LT(late[late.size() / 2], 3 * interval / 4) << late[late.size() / 2];
}

// A 9:16 recording stopped while a vertical live stream keeps the pipeline
// running: the pictures still inside the encoder at the stop are the file's
// too, so the file lasts until the stop (it lost the encoder's last few
// dozen pictures when it was closed without them). The next recording of
// the same pipeline, with an encoder of its own, starts and ends as well.
TEST(VerticalRecording, StoppedBesideALiveStreamTheFileKeepsItsLastPictures)
{
    Rig rig(vertical());
    rig.capture->setFps(60);
    VerticalCapture& v = *rig.vertical;
    // A small picture, which a busy machine still encodes at 60 a second.
    auto tap = attachTap(v);
    ASSERT_TRUE(waitFor([&] { return tap->count() >= 30; }, 15000)) << tap->count();
    QSignalSpy saved(&v, &VerticalCapture::recordingSaved);
    DasminRecorderInspector const inspector(*v.recorder());
    for (int take = 0; take < 2; ++take) {
        SCOPED_TRACE(take);
        qint64 const before = inspector.encodedPictures();
        std::int64_t const started = DasminRecorder::nowUs();
        v.toggleRecording();
        ASSERT_TRUE(v.recording());
        ASSERT_TRUE(waitFor([&] { return v.seconds() >= 2; }, 20000));
        // Stopped just after a picture went into the encoder (and the file
        // has a few): the pictures inside it at the stop are the ones the
        // file must not lose. The file takes only the window's new pictures,
        // and a busy machine lets the slot clock fill most slots with
        // repeats, with a second or more between new ones.
        qint64 const atTwo = inspector.encodedPictures();
        ASSERT_TRUE(waitFor([&] {
            qint64 const n = inspector.encodedPictures();
            return n > atTwo && n - before >= 3;
        }, 20000)) << inspector.encodedPictures() - before << " pictures encoded";
        std::int64_t const stopped = DasminRecorder::nowUs();
        v.toggleRecording();
        EXPECT_FALSE(v.recording());
        ASSERT_TRUE(waitFor([&] { return saved.size() == take + 1; }, 30000));
        // The live stream goes on.
        EXPECT_TRUE(v.active());
        QString const path = saved.last().at(0).toString();
        std::vector<double> const times = pictureTimes(path);
        ASSERT_GE(times.size(), 3u);
        // The file starts at the first key frame after the start (later on
        // a busy machine) and ends with the last picture before the stop,
        // where its sound ends too (less the sound encoder's own delay). The
        // file takes each new picture of the window once: on a busy machine
        // the window's last picture before the stop can lie up to one of its
        // gaps before it.
        double const span = double(stopped - started) / 1e6;
        EXPECT_LT(times.back(), span + 0.05) << times.back() << " s of " << span << " s recorded";
        std::vector<double> const sound = pictureTimes(path, false, "a:0");
        ASSERT_FALSE(sound.empty());
        double gap = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            gap = std::max(gap, times[i] - times[i - 1]);
        EXPECT_GT(times.back(), sound.back() - 0.1 - gap)
            << "pictures until " << times.back() << " s, sound until " << sound.back() << " s, pictures up to " << gap
            << " s apart";
        // Its last picture decodes with the stream's parameters (the second
        // take's from an encoder opened anew): the first quadrant's colour
        // in the top-left quarter.
        QImage const last = exporttest::decodeFrame(path, times.back() - 0.01);
        ASSERT_FALSE(last.isNull());
        QColor const corner = last.pixelColor(last.width() / 4, last.height() / 4);
        EXPECT_NEAR(corner.red(), 0xd0, 24);
        EXPECT_NEAR(corner.green(), 0x20, 24);
        EXPECT_NEAR(corner.blue(), 0x20, 24);
        QFile::remove(path);
    }
    std::size_t const before = tap->count();
    EXPECT_TRUE(waitFor([&] { return tap->count() >= before + 10; }, 5000));
    v.recorder()->removeTap(tap.get());
}

// A window drawing 20 pictures a second into a 60 fps 9:16 file: its key
// frames are 2 s of pictures apart, on the first picture 2 s after the key
// frame before (counted in pictures, the encoder's own interval of 120 put
// them 6 s apart).
TEST(VerticalRecording, SlowWindowFileHasKeyFramesTwoSecondsApart)
{
    Rig rig(vertical());
    rig.capture->setFps(60);
    rig.wgc->fps = 20;
    QString const path = recordVertical(rig, 5);
    ASSERT_FALSE(path.isEmpty());
    std::vector<double> const keys = pictureTimes(path, true);
    ASSERT_GE(keys.size(), 3u) << keys.size() << " key frames in " << pictureTimes(path).back() << " s";
    EXPECT_EQ(keys.front(), 0.0);
    for (std::size_t i = 1; i < keys.size(); ++i) {
        // The window's pictures come 50 ms apart (more on a busy machine).
        EXPECT_GE(keys[i] - keys[i - 1], 2.0 - 1e-6) << "key " << i;
        EXPECT_LE(keys[i] - keys[i - 1], 2.25) << "key " << i;
    }
    QFile::remove(path);
}

TEST(VerticalRecording, BusyDoesNothingAndRecordingStops)
{
    Rig rig(vertical());
    VerticalCapture& v = *rig.vertical;
    QSignalSpy saved(&v, &VerticalCapture::recordingSaved);
    v.toggleRecording();
    ASSERT_TRUE(v.recording());
    ASSERT_TRUE(waitFor([&] { return v.seconds() >= 1; }, 10000));
    v.toggleRecording(); // stops
    EXPECT_FALSE(v.recording());
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }, 30000));
    QFile::remove(saved.last().at(0).toString());

    // A pipeline being shut down (a vertical stream that ended): the
    // recorder is busy and a toggle does nothing.
    auto tap = attachTap(v);
    ASSERT_TRUE(waitFor([&] { return v.active(); }, 1000));
    bool sawBusy = false;
    QObject::connect(&v, &VerticalCapture::recordingChanged, &v, [&] {
        if (v.busy() && !v.recording()) {
            sawBusy = true;
            Log::clear();
            v.toggleRecording();
        }
    });
    v.recorder()->removeTap(tap.get());
    EXPECT_TRUE(sawBusy);
    EXPECT_FALSE(v.recording());
    EXPECT_FALSE(v.recorder()->isRecording());
    EXPECT_EQ(Log::count(QStringLiteral("vertical record:")), 0);
}

TEST(VerticalRecording, BlockedFolderFallsBack)
{
    Rig rig(vertical());
    QString const blocker = rig.dir.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    rig.capture->setFolder(blocker + QStringLiteral("/clips"));
    QSignalSpy notice(rig.vertical.get(), &VerticalCapture::notice);
    QString const path = recordVertical(rig, 1);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(ExportCapture::fallbackFolder()).absolutePath());
    QString const expected = QStringLiteral("Couldn't write to %1, so this recording goes to %2.")
                                 .arg(QDir::toNativeSeparators(blocker + QStringLiteral("/clips")),
                                      QDir::toNativeSeparators(ExportCapture::fallbackFolder()));
    ASSERT_GE(notice.count(), 1);
    EXPECT_EQ(notice.at(0).at(0).toString(), expected);
    QFile::remove(path);
}

// The output folder removed while a 9:16 clip is recorded: the clip is kept
// in the fallback folder and the notice says so.
TEST(VerticalRecording, FolderRemovedWhileRecordingKeepsTheClipInTheFallbackFolder)
{
    Rig rig(vertical());
    QString const folder = rig.dir.filePath(QStringLiteral("clips"));
    rig.capture->setFolder(folder);
    QString const fallback = ExportCapture::fallbackFolder();
    QDir(fallback).removeRecursively();
    QSignalSpy notice(rig.vertical.get(), &VerticalCapture::notice);
    QSignalSpy saved(rig.vertical.get(), &VerticalCapture::recordingSaved);
    QSignalSpy failed(rig.vertical.get(), &VerticalCapture::failed);
    rig.vertical->toggleRecording();
    ASSERT_TRUE(rig.vertical->recording()) << Log::all().join('\n').toStdString();
    ASSERT_TRUE(waitFor([&] { return rig.vertical->seconds() >= 1; }, 20000));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    rig.vertical->toggleRecording();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 30000));
    ASSERT_TRUE(failed.isEmpty()) << failed.last().at(0).toString().toStdString();
    QString const path = saved.last().at(0).toString();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(fallback).absolutePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KORVEL 9x16 .+\\.mp4$")).match(QFileInfo(path).fileName()).hasMatch())
        << path.toStdString();
    EXPECT_EQ(exporttest::probe(path)["streams"].toArray().size(), 4);
    ASSERT_FALSE(notice.isEmpty());
    EXPECT_EQ(notice.last().at(0).toString(),
              QStringLiteral("The folder %1 was removed while recording, so the recording was saved in %2 instead.")
                  .arg(QDir::toNativeSeparators(folder), QDir::toNativeSeparators(fallback)));
    QDir(fallback).removeRecursively();
}

// ---------------------------------------------------------------------------
// The frame feed

TEST(VerticalFeed, ArrivalAverage)
{
    struct Case {
        std::int64_t interval;
        double average;
    } const cases[] = {{400, 16667.0}, {250000, 16667.0}, {20000, 17000.3}};
    for (Case const& c : cases) {
        Rig rig(vertical());
        VerticalCaptureInspector in(*rig.vertical);
        in.stopTimers();
        Picture p(108, 192);
        std::int64_t const t0 = 1000000;
        in.frameAt(p.frame, t0);
        in.frameAt(p.frame, t0 + c.interval);
        EXPECT_NEAR(in.arrivalAverage(), c.average, 1e-6) << c.interval;
    }
}

TEST(VerticalFeed, FramesWithinTheSettleTimeAreNotPushed)
{
    Rig rig(vertical());
    rig.wgc->paused = true; // only the frames the test gives
    VerticalCapture& v = *rig.vertical;
    VerticalCaptureInspector in(v);
    auto tap = attachTap(v);
    in.stopTimers();
    std::int64_t const before = DasminRecorder::nowUs();
    in.poll();
    std::int64_t const after = DasminRecorder::nowUs();
    ASSERT_TRUE(v.active());
    // The settle time ends 700 ms after the capture started.
    std::int64_t const settle = in.settleUntil();
    EXPECT_GE(settle, before + 700000);
    EXPECT_LE(settle, after + 700000);
    Picture p(108, 192);
    // Every frame of the first 700 ms is let go.
    while (DasminRecorder::nowUs() < settle - 20000) {
        in.frameAt(p.frame, DasminRecorder::nowUs());
        spin(20);
    }
    EXPECT_EQ(in.lastPushUs(), 0);
    EXPECT_FALSE(in.hasLastFrame());
    ASSERT_TRUE(waitFor([&] { return DasminRecorder::nowUs() > settle; }, 2000));
    std::int64_t const now = DasminRecorder::nowUs();
    in.frameAt(p.frame, now);
    EXPECT_EQ(in.lastPushUs(), now);
    EXPECT_TRUE(in.hasLastFrame());
    EXPECT_TRUE(waitFor([&] { return tap->count() >= 1; }, 3000));
    v.recorder()->removeTap(tap.get());
}

// The capture started with the window capture paused, its timers stopped
// and no settle time: the test alone feeds it.
void driveAlone(Rig& rig, VerticalCaptureInspector& in)
{
    rig.wgc->paused = true;
    in.poll();
    ASSERT_TRUE(rig.vertical->active());
    in.stopTimers();
    in.setSettleUntil(0);
}

TEST(VerticalFeed, StillSceneRepeatsTheLastFrameIntoDueSlots)
{
    Rig rig(vertical());
    VerticalCapture& v = *rig.vertical;
    VerticalCaptureInspector in(v);
    auto tap = attachTap(v);
    ASSERT_NO_FATAL_FAILURE(driveAlone(rig, in));
    // Nothing pushed yet: a repeat has nothing to repeat.
    spin(60);
    in.repeatAt(DasminRecorder::nowUs());
    EXPECT_EQ(in.lastPushUs(), 0);

    Picture p(108, 192);
    std::int64_t const first = DasminRecorder::nowUs();
    in.frameAt(p.frame, first);
    ASSERT_EQ(in.lastPushUs(), first);
    // Within 40 ms of the push nothing is repeated.
    in.repeatAt(first + 39000);
    EXPECT_EQ(in.lastPushUs(), first);
    ASSERT_TRUE(waitFor([&] { return tap->count() >= 1; }, 3000));
    std::size_t const before = tap->count();
    // The scene stands still: every 20 ms tick after 40 ms fills the slotTimes due.
    std::int64_t const until = first + 500000;
    while (DasminRecorder::nowUs() < until) {
        spin(20);
        in.repeatAt(DasminRecorder::nowUs());
    }
    EXPECT_GT(in.lastPushUs(), first);
    // About 30 slotTimes in half a second at 60 fps; the repeats fill at least
    // most of them, in order.
    ASSERT_TRUE(waitFor([&] { return tap->count() >= before + 20; }, 3000)) << tap->count();
    {
        std::lock_guard<std::mutex> lock(tap->mutex);
        for (std::size_t i = 1; i < tap->slotTimes.size(); ++i)
            EXPECT_GT(tap->slotTimes[i], tap->slotTimes[i - 1]);
    }
    v.recorder()->removeTap(tap.get());
}

// The slot clock's steps: a slot the window drew nothing new for gets the
// last picture again half an interval after its time, not before,
// and only once; after the clock was held up, the slots gone by are filled at once (at
// most three, the earliest left out), and each step names the time of the
// next look.
TEST(VerticalFeed, SlotClockRepeatsASlotOnceItIsHalfAnIntervalPastDue)
{
    Rig rig(vertical());
    VerticalCapture& v = *rig.vertical;
    VerticalCaptureInspector in(v);
    auto tap = attachTap(v);
    ASSERT_NO_FATAL_FAILURE(driveAlone(rig, in));
    EXPECT_FALSE(in.slotClockRunning());
    qint64 due = 0;
    qint64 interval = 0;
    ASSERT_TRUE(v.recorder()->nextVideoSlot(&due, &interval));
    // Nothing to repeat before the first picture: the slot stays.
    EXPECT_EQ(in.slotClockAt(due + interval), due + interval + interval / 2);
    EXPECT_EQ(in.lastPushUs(), 0);

    Picture p(108, 192);
    std::int64_t const shown = DasminRecorder::nowUs();
    in.frameAt(p.frame, shown);
    ASSERT_EQ(in.lastPushUs(), shown);
    // A slow start (the picture slots past the first one) gives the first
    // picture up to three slots; each case counts from after all of them.
    qint64 afterFirst = 0;
    ASSERT_TRUE(v.recorder()->nextVideoSlot(&afterFirst, nullptr));
    std::size_t const firstPushes = std::size_t(std::min<qint64>(3, (afterFirst - due) / interval));
    ASSERT_GE(firstPushes, 1u);
    ASSERT_TRUE(waitFor([&] { return tap->count() >= firstPushes; }, 3000));
    qint64 const grace = interval / 2;
    struct Case {
        char const* what;
        qint64 at;      // from the next slot's time
        int repeats;    // pushed at this step
        qint64 slot;    // the last slot pushed, from the next slot's time
    } const cases[] = {
        {"a quarter of an interval late", interval / 4, 0, 0},
        {"just before its half interval", grace - 1, 0, 0},
        {"at its half interval", grace, 1, 0},
        {"three quarters of an interval late", 3 * interval / 4, 1, 0},
        {"held up for two more slots", 2 * interval + grace, 3, 2 * interval},
        {"held up for five more slots", 5 * interval + grace, 3, 5 * interval},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        qint64 next = 0;
        ASSERT_TRUE(v.recorder()->nextVideoSlot(&next, nullptr));
        // The steps are taken from the first open slot after the picture.
        std::size_t const before = tap->count();
        std::int64_t const wake = in.slotClockAt(next + c.at);
        ASSERT_TRUE(waitFor([&] { return tap->count() >= before + std::size_t(c.repeats); }, 3000));
        qint64 after = 0;
        ASSERT_TRUE(v.recorder()->nextVideoSlot(&after, nullptr));
        std::lock_guard<std::mutex> lock(tap->mutex);
        EXPECT_EQ(tap->slotTimes.size(), before + std::size_t(c.repeats));
        if (c.repeats > 0) {
            EXPECT_EQ(tap->slotTimes.back(), next + c.slot);
            EXPECT_EQ(after, next + c.slot + interval);
        } else {
            EXPECT_EQ(after, next);
        }
        // The next look: the quarter interval past the next open slot, or
        // half an interval on while that has gone by.
        EXPECT_EQ(wake, std::max(after + grace, next + c.at + (c.repeats > 0 ? interval / 2 : 0)));
    }
    v.recorder()->removeTap(tap.get());
}

// A window drawing on a clock of its own at the file's rate, its pictures a
// while after the slots' times or a while before them: every picture takes
// a slot (the nearest one open), none is lost to the slot clock's repeats,
// wherever the two clocks lie.
TEST(VerticalFeed, AWindowDrawingAtTheFilesRateHasEveryPictureInTheFile)
{
    Rig rig(vertical());
    VerticalCapture& v = *rig.vertical;
    VerticalCaptureInspector in(v);
    auto tap = attachTap(v);
    ASSERT_NO_FATAL_FAILURE(driveAlone(rig, in));
    qint64 const interval = v.recorder()->videoIntervalUs();
    Picture p(108, 192);
    // Where the pictures come, in intervals after the slots' times.
    for (double phase : {0.1, 0.3, 0.45, 0.55, 0.7, 0.95}) {
        SCOPED_TRACE(phase);
        qint64 next = 0;
        ASSERT_TRUE(v.recorder()->nextVideoSlot(&next, nullptr));
        std::int64_t t = next + interval + qint64(phase * double(interval));
        std::int64_t wake = in.slotClockAt(next);
        int used = 0;
        int const pictures = 12;
        for (int k = 0; k < pictures; ++k, t += interval) {
            // The clock's looks due before the picture.
            while (wake <= t)
                wake = in.slotClockAt(wake);
            in.frameAt(p.frame, t);
            if (in.lastPushUs() == t)
                ++used;
        }
        EXPECT_EQ(used, pictures);
    }
    v.recorder()->removeTap(tap.get());
}

// A window drawing unevenly: two pictures within one of the file's
// intervals, then none near the next slot. The second is not lost to a
// repeat of the first: the slot clock gives it the next slot, unless a newer
// picture comes for that slot first.
TEST(VerticalFeed, APictureWhoseSlotWasTakenHasTheNextOneUnlessANewerComes)
{
    Rig rig(vertical());
    VerticalCapture& v = *rig.vertical;
    VerticalCaptureInspector in(v);
    auto tap = attachTap(v);
    ASSERT_NO_FATAL_FAILURE(driveAlone(rig, in));
    qint64 const interval = v.recorder()->videoIntervalUs();
    // Pictures of one grey each, told apart in the tap by their luma.
    struct Grey : Picture {
        explicit Grey(int level) : Picture(108, 192)
        {
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = pixels[i + 1] = pixels[i + 2] = std::uint8_t(level);
                pixels[i + 3] = 255;
            }
        }
    };
    Grey const a(40), b(90), c(140), d(190), e(240);
    qint64 next = 0;
    ASSERT_TRUE(v.recorder()->nextVideoSlot(&next, nullptr));
    std::int64_t const s = next + interval;
    auto at = [&](double n) { return s + std::int64_t(n * double(interval)); };
    struct Step {
        Grey const* picture;
        std::int64_t time;
    } const steps[] = {
        {&a, at(-0.3)}, // takes s
        {&b, at(0.2)},  // s is taken: kept for the next slot
        {&c, at(1.6)},  // after the clock gave b s + 1
        {&d, at(1.9)},  // kept for s + 3 …
        {&e, at(2.8)},  // … which this newer one takes
    };
    std::int64_t wake = in.slotClockAt(next);
    for (Step const& step : steps) {
        while (wake <= step.time)
            wake = in.slotClockAt(wake);
        in.frameAt(step.picture->frame, step.time);
    }
    // The clock's looks up to the slot after: e again there.
    while (wake <= at(4.6))
        wake = in.slotClockAt(wake);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(tap->mutex);
        return !tap->slotTimes.empty() && tap->slotTimes.back() >= at(4);
    }, 3000));
    // The last picture each slot got, by slot.
    std::map<std::int64_t, int> bySlot;
    {
        std::lock_guard<std::mutex> lock(tap->mutex);
        for (std::size_t i = 0; i < tap->slotTimes.size(); ++i)
            bySlot[tap->slotTimes[i]] = tap->lumas[i];
    }
    auto luma = [&](Grey const& g) {
        // BT.709, limited range: an even grey's luma.
        return int(std::lround(16.0 + 219.0 * g.pixels[0] / 255.0));
    };
    std::vector<int> got;
    std::vector<int> const wanted = {luma(a), luma(b), luma(c), luma(e), luma(e)};
    for (int k = 0; k < 5; ++k)
        got.push_back(bySlot.count(at(k)) ? bySlot[at(k)] : -1);
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], wanted[k], 2) << "slot s + " << k;
    v.recorder()->removeTap(tap.get());
}

// A picture that reaches the capture late (a busy machine held its delivery
// up) takes the slot of when it was taken, not of its arrival; one without a
// time, or with one from after its arrival, that of its arrival.
TEST(VerticalFeed, PicturesTakeTheSlotOfTheirCaptureTime)
{
    Rig rig(vertical());
    VerticalCapture& v = *rig.vertical;
    VerticalCaptureInspector in(v);
    auto tap = attachTap(v);
    ASSERT_NO_FATAL_FAILURE(driveAlone(rig, in));
    qint64 const interval = v.recorder()->videoIntervalUs();
    struct Case {
        char const* what;
        qint64 taken;   // the frame's time from the arrival (1: none)
        qint64 expected; // the last slot's place from the arrival
    } const cases[] = {
        {"taken 70 ms before it arrived", -70000, -70000},
        {"no time given", 1, 0},
        {"a time after the arrival", 30000, 0},
    };
    Picture p(108, 192);
    std::int64_t now = DasminRecorder::nowUs();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Well apart: each picture fills the three slots nearest to its own
        // time, the last one nearest.
        now += 200000;
        p.frame.time_us = c.taken == 1 ? 0 : now + c.taken;
        std::size_t const before = tap->count();
        in.frameAt(p.frame, now);
        ASSERT_TRUE(waitFor([&] { return tap->count() >= before + 3; }, 3000)) << tap->count() - before;
        std::lock_guard<std::mutex> lock(tap->mutex);
        EXPECT_EQ(tap->slotTimes.size(), before + 3);
        EXPECT_LE(std::llabs(tap->slotTimes.back() - (now + c.expected)), interval / 2)
            << tap->slotTimes.back() - now;
    }
    v.recorder()->removeTap(tap.get());
}

TEST(VerticalFeed, PipelineGoneBeforeTheConversionDropsTheFrame)
{
    Rig rig(vertical());
    VerticalCaptureInspector in(*rig.vertical);
    in.stopTimers();
    Picture p(108, 192);
    // Slots were given, but no pipeline runs when the picture is converted.
    in.convert(p.frame, 3, DasminRecorder::nowUs(), DasminRecorder::nowUs());
    EXPECT_EQ(in.lastPushUs(), 0);
    EXPECT_FALSE(in.hasLastFrame());
    // Nor does a frame nobody wants reach the conversion.
    in.setSettleUntil(0);
    in.frameAt(p.frame, DasminRecorder::nowUs());
    EXPECT_EQ(in.lastPushUs(), 0);
}

} // namespace
