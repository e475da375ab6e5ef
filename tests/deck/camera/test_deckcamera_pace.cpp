// The phone session's pacer on a stopped clock: pictures placed on the
// phone's timeline, their due times, cadence lock, late and early pictures,
// bursts, the latency settings, the texts of presented pictures, and frame
// generation with the real generator (its blend stand-in) and with a runner
// the test holds back.
#include "deck/deckcamera.h"
#include "deck/deckcamera_inspector.h"

#include "facecam/framegen.h"
#include "facecam/framegen_inspector.h"
#include "framegen_test_support.h"
#include "log_capture.h"
#include "phone_streams.h"
#include "thread_names.h"
#include "wait.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <mutex>

using namespace korvel::test;
using framegentest::rgbxFrame;

namespace {

deck::CamQuality const kPaceQuality{QStringLiteral("720p30"), 720, 30, 2500};
qint64 const W = 1'800'000'000'000; // the stopped clock's start, ms since the epoch

// 90 kHz RTP time of media time `ms`.
unsigned rtpAt(qint64 ms) { return unsigned(ms * 90); }

// What a sink was handed, with the stopped clock's time.
struct Shown {
    qint64 at;
    QVideoFrame frame;
};

// An outside sink that keeps every picture with the time it came (on the
// pacer thread, where the sinks are fed).
class RecordingSink {
public:
    RecordingSink()
    {
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, [this](QVideoFrame const& f) {
            std::lock_guard g(lock);
            if (f.isValid())
                shown.push_back({DeckCameraInspector::now(), f});
        });
    }
    std::vector<Shown> take()
    {
        std::lock_guard g(lock);
        return std::exchange(shown, {});
    }
    QVideoSink sink;

private:
    std::mutex lock;
    std::vector<Shown> shown;
};

class Pacer : public ::testing::Test {
protected:
    void SetUp() override { DeckCameraInspector::fixClock(W); }
    void TearDown() override
    {
        look.reset();
        cam.reset();
        DeckCameraInspector::fixClock(0);
        qunsetenv("KORVEL_DECK_NOPACE");
        qunsetenv("KORVEL_DECK_SCREEN_PACE");
        DeckCameraInspector::readPaceSettings();
    }
    void make(DeckCamera::Mode mode, FrameGen* gen = nullptr, bool frameGen = false)
    {
        look.reset();
        cam = std::make_unique<DeckCamera>(nullptr, nullptr, mode);
        look = std::make_unique<DeckCameraInspector>(*cam);
        if (gen) {
            cam->setFrameGen(gen);
            cam->setFrameGenEnabled(frameGen);
        }
        ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), kPaceQuality, false, {}), "");
        cam->setSink(&out.sink);
    }
    static void at(qint64 ms) { DeckCameraInspector::fixClock(W + ms); }
    // A picture told apart by its colour.
    static QVideoFrame picture(int n, int w = 32, int h = 32) { return rgbxFrame(w, h, n % 256, 0, 0); }

    RecordingSink out;
    std::unique_ptr<DeckCamera> cam;
    std::unique_ptr<DeckCameraInspector> look;
};

} // namespace

TEST_F(Pacer, FirstPictureIsDueAfterTheLatencyAndShownThen)
{
    make(DeckCamera::Mode::Cam);
    QVideoFrame const first = picture(1);
    look->enqueue(first, 123456);
    EXPECT_EQ(look->pendingDue(), std::vector<qint64>{W + 50});
    EXPECT_EQ(look->pacerTimerMs(), 50) << "the timer is armed for the due time";
    at(48);
    look->presentDue();
    EXPECT_TRUE(out.take().empty()) << "2 ms early";
    EXPECT_EQ(look->pacerTimerMs(), 2) << "armed again for the due time";
    at(50);
    look->presentDue();
    std::vector<Shown> const shown = out.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].at, W + 50);
    EXPECT_TRUE(shown[0].frame == first);
    EXPECT_TRUE(look->pendingDue().empty());
    EXPECT_EQ(look->peer()->presentLateMax.load(), 0);
}

TEST_F(Pacer, LateAndEarlyPicturesMoveTheTimeline)
{
    struct Case {
        char const* what;
        qint64 arrival; // of the second picture, ms after the first
        qint64 media;   // its media time
        qint64 due;     // its due time after the first's arrival
        int late, rebase;
        qint64 nextArrival, nextMedia, nextDue; // a third picture on the new timeline
    } const cases[] = {
        {"late: shown at once", 200, 33, 200, 1, 0, 210, 66, 233},
        {"150 ms early: due after the latency", 10, 110, 60, 0, 1, 20, 143, 93},
        {"40 ms early at most: kept", 10, 50, 100, 0, 0, 70, 83, 150},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        at(0);
        make(DeckCamera::Mode::Cam);
        look->enqueue(picture(1), rtpAt(0));
        at(c.arrival);
        QVideoFrame const second = picture(2);
        look->enqueue(second, rtpAt(c.media));
        auto const peer = look->peer();
        EXPECT_EQ(peer->paceLate.load(), c.late);
        EXPECT_EQ(peer->monitorLate.load(), c.late);
        EXPECT_EQ(peer->paceRebase.load(), c.rebase);
        if (c.late) {
            // Due now: the timer may have shown it already.
            look->presentDue();
            std::vector<Shown> const shown = out.take();
            ASSERT_EQ(shown.size(), 1u) << "only the newest due picture";
            EXPECT_TRUE(shown[0].frame == second);
            EXPECT_EQ(shown[0].at, W + c.due);
            EXPECT_EQ(peer->paceDrop.load(), 1) << "the first, due too, was skipped";
        } else {
            EXPECT_EQ(look->pendingDue().back(), W + c.due);
        }
        at(c.nextArrival);
        look->enqueue(picture(3), rtpAt(c.nextMedia));
        EXPECT_EQ(look->pendingDue().back(), W + c.nextDue);
        EXPECT_EQ(peer->paceLate.load(), c.late) << "the third is on time";
        EXPECT_EQ(peer->paceRebase.load(), c.rebase);
        out.take();
    }
}

TEST_F(Pacer, CadenceLocksOnTheMedianOfTheIntervals)
{
    make(DeckCamera::Mode::Cam);
    struct Step {
        qint64 media;  // media time of the picture
        qint64 placed; // its place on the timeline (due − first due)
        bool locked;
        double cadence; // the median after it
    } const steps[] = {
        {0, 0, false, 0},       // first picture
        {30, 30, true, 30},     // 30
        {66, 66, true, 36},     // 36: upper median of 30, 36
        {99, 99, true, 33},     // 33
        {133, 133, true, 34},   // 34
        {160, 166, true, 33},   // 27 from the phone: one median after the last
        {200, 200, true, 34},   // 40 → 34 after the last
        {226, 233, true, 33},   // 26
        {286, 286, false, 34},  // 60: two frames, its own media time
        {290, 290, false, 34},  // 4: neither counted nor stored
        {540, 540, false, 34},  // 250: neither counted nor stored
        {573, 574, true, 34},   // 33, the oldest interval replaced
    };
    int locked = 0;
    for (Step const& s : steps) {
        SCOPED_TRACE(s.media);
        at(s.media);
        look->enqueue(picture(int(s.media)), rtpAt(s.media));
        locked += s.locked;
        auto const peer = look->peer();
        EXPECT_EQ(look->pendingDue().back(), W + 50 + s.placed);
        EXPECT_EQ(peer->lockedFrames.load(), locked);
        EXPECT_DOUBLE_EQ(peer->cadenceMs.load(), s.cadence);
    }
    auto const peer = look->peer();
    EXPECT_EQ(peer->cadence1.load(), 0);
    EXPECT_EQ(peer->cadence2.load(), 8) << "25 to 40 ms: two 60 Hz frames";
    EXPECT_EQ(peer->cadence3.load(), 1) << "60 ms";
    EXPECT_EQ(peer->monitorGap33.load(), 8);
    EXPECT_EQ(peer->monitorGap50.load(), 1);
    EXPECT_EQ(peer->paceLate.load(), 0);
    EXPECT_EQ(peer->paceRebase.load(), 0);
}

TEST_F(Pacer, SixtyHertzStaysOnItsCadence)
{
    // 1500 ticks of the 90 kHz clock a picture: 16.67 ms, which no whole
    // number of ms is. Pictures arrive with a few ms of jitter.
    make(DeckCamera::Mode::Cam);
    int const jitter[] = {0, 3, 1, 4, 0, 2};
    for (int k = 0; k < 240; ++k) {
        qint64 const arrival = qint64(k) * 50 / 3 + jitter[k % 6];
        for (std::vector<qint64> due = look->pendingDue(); !due.empty() && due.front() <= W + arrival + 1;
             due = look->pendingDue()) {
            DeckCameraInspector::fixClock(due.front());
            look->presentDue();
        }
        at(arrival);
        look->enqueue(picture(k), unsigned(1500 * k));
    }
    std::vector<Shown> const shown = out.take();
    ASSERT_GE(shown.size(), 230u);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        qint64 const step = shown[i].at - shown[i - 1].at;
        EXPECT_TRUE(step == 16 || step == 17) << "picture " << i << ": " << step << " ms";
    }
    auto const peer = look->peer();
    EXPECT_EQ(peer->lockedFrames.load(), 239);
    EXPECT_NEAR(peer->cadenceMs.load(), 16.667, 0.001);
    EXPECT_EQ(peer->cadence1.load(), 239);
    EXPECT_EQ(peer->paceLate.load() + peer->paceRebase.load() + peer->paceDrop.load(), 0);
}

TEST_F(Pacer, BurstKeepsTwelveAndShowsOnlyTheNewestDue)
{
    make(DeckCamera::Mode::Cam);
    std::vector<QVideoFrame> frames;
    for (int i = 0; i < 20; ++i) {
        frames.push_back(picture(i));
        look->enqueue(frames.back(), unsigned(1500 * i));
    }
    auto const peer = look->peer();
    std::vector<QVideoFrame> const waiting = look->pendingFrames();
    ASSERT_EQ(waiting.size(), 12u);
    EXPECT_TRUE(waiting.front() == frames[8]) << "the first 8 were dropped";
    EXPECT_EQ(peer->paceDrop.load(), 8);
    EXPECT_EQ(peer->queueDepth.load(), 12);

    at(2000);
    look->presentDue();
    std::vector<Shown> const shown = out.take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].frame == frames[19]);
    EXPECT_EQ(peer->paceDrop.load(), 19);
    EXPECT_EQ(peer->queueDepth.load(), 0);
    EXPECT_GT(peer->presentLateMax.load(), 8);
    EXPECT_EQ(peer->presentLate8.load(), 1);
}

TEST_F(Pacer, LatencyFollowsTheSettingsAndFrameGeneration)
{
    struct Case {
        char const* what;
        char const* noPace;      // nullptr: unset
        char const* screenPace;  // nullptr: unset
        int screen, screenGen, cam;
        int screenSound, screenGenSound;
    } const cases[] = {
        {"defaults", nullptr, nullptr, 50, 70, 50, 50, 70},
        {"screen pace 120", nullptr, "120", 120, 140, 50, 120, 140},
        {"screen pace not a number", nullptr, "soon", 0, 20, 50, 0, 20},
        {"no pacing", "1", nullptr, 50, 70, 50, 0, 0},
        {"no pacing only for 1", "yes", nullptr, 50, 70, 50, 50, 70},
    };
    framegentest::ModelFolder const models;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.noPace)
            qputenv("KORVEL_DECK_NOPACE", c.noPace);
        else
            qunsetenv("KORVEL_DECK_NOPACE");
        if (c.screenPace)
            qputenv("KORVEL_DECK_SCREEN_PACE", c.screenPace);
        else
            qunsetenv("KORVEL_DECK_SCREEN_PACE");
        DeckCameraInspector::readPaceSettings();

        FrameGen gen;
        FrameGenInspector(gen).setModelFolder(models.path());
        make(DeckCamera::Mode::Screen, &gen, false);
        EXPECT_EQ(cam->paceLatencyMs(), c.screen);
        EXPECT_EQ(look->peer()->audioDelayMs.load(), c.screenSound);
        cam->setFrameGenEnabled(true);
        EXPECT_EQ(cam->paceLatencyMs(), c.screenGen);
        EXPECT_EQ(look->peer()->audioDelayMs.load(), c.screenGenSound);
        cam->setFrameGenEnabled(false);
        EXPECT_EQ(look->peer()->audioDelayMs.load(), c.screenSound);

        DeckCamera camera(nullptr, nullptr, DeckCamera::Mode::Cam);
        EXPECT_EQ(camera.paceLatencyMs(), c.cam);
        look.reset();
        cam.reset();
    }
}

TEST_F(Pacer, WithoutPacingPicturesAreShownAsTheyComeAndNothingIsAsked)
{
    qputenv("KORVEL_DECK_NOPACE", "1");
    DeckCameraInspector::readPaceSettings();
    framegentest::ModelFolder const models;
    FrameGen gen;
    FrameGenInspector(gen).setModelFolder(models.path());
    make(DeckCamera::Mode::Screen, &gen, true);
    ASSERT_TRUE(gen.running());
    EXPECT_EQ(look->peer()->audioDelayMs.load(), 0) << "the sound is not delayed";
    qint64 const media[] = {0, 33, 66, 400, 404, 433};
    for (qint64 m : media) {
        at(m / 2); // early, late, whatever: shown now
        look->enqueue(picture(int(m)), rtpAt(m));
        std::vector<Shown> const shown = out.take();
        ASSERT_EQ(shown.size(), 1u) << m;
        EXPECT_EQ(shown[0].at, W + m / 2);
        EXPECT_TRUE(look->pendingDue().empty());
    }
    auto const peer = look->peer();
    for (auto const* counter : {&peer->paceLate, &peer->paceRebase, &peer->paceDrop, &peer->lockedFrames,
                                &peer->cadence1, &peer->cadence2, &peer->cadence3})
        EXPECT_EQ(counter->load(), 0);
    EXPECT_EQ(peer->genAsked.load(), 0u);
    EXPECT_EQ(look->pacerTimerMs(), -1);
    look.reset();
    cam.reset();
}

TEST_F(Pacer, PictureLineForASizeChangeAndLiveAgainAfterWaiting)
{
    LogCapture log;
    make(DeckCamera::Mode::Screen);
    QSignalSpy first(cam.get(), &DeckCamera::firstFrame);
    QSignalSpy changed(cam.get(), &DeckCamera::changed);
    auto const peer = look->peer();
    peer->connected = true; // as the connection reports it
    qint64 t = 0;
    auto show = [&](int w, int h) {
        at(t);
        look->enqueue(picture(int(t), w, h), rtpAt(t));
        at(t + 50);
        look->presentDue();
        t += 60;
    };
    show(32, 32);
    ASSERT_TRUE(waitFor([&] { return cam->state() == "live"; }, 5000));
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(cam->videoSize(), QSize(32, 32));
    show(32, 32);
    show(64, 48);
    ASSERT_TRUE(waitFor([&] { return cam->videoSize() == QSize(64, 48); }, 5000));
    changed.clear();
    show(64, 48);
    look->syncPacer();
    spin(20);
    EXPECT_EQ(log.linesWith("deck: phone screen picture"),
              (QStringList{"deck: phone screen picture 32x32", "deck: phone screen picture 64x48"}));
    EXPECT_EQ(changed.count(), 0) << "the same size again";

    // 3 s without media: "waiting"; the next picture turns it "live"
    // without a picture line or a second first frame.
    t += 3100;
    at(t);
    look->tick();
    ASSERT_EQ(cam->state(), "waiting");
    show(64, 48);
    ASSERT_TRUE(waitFor([&] { return cam->state() == "live"; }, 5000));
    EXPECT_EQ(log.linesWith("deck: phone screen picture").size(), 2);
    EXPECT_EQ(first.count(), 1);
}

namespace {

// A frame generator whose runner the test holds back.
struct HeldGen {
    framegentest::ModelFolder models;
    std::shared_ptr<framegentest::RunnerLog> runs = std::make_shared<framegentest::RunnerLog>();
    FrameGen gen;
    HeldGen()
    {
        FrameGenInspector look(gen);
        look.setModelFolder(models.path());
        look.setBackend(std::make_unique<framegentest::TestBackend>(runs));
    }
};

} // namespace

TEST_F(Pacer, AnInBetweenPictureOfAnEndedSessionIsNotShownInTheNext)
{
    HeldGen held;
    QSignalSpy ready(&held.gen, &FrameGen::ready);
    make(DeckCamera::Mode::Screen, &held.gen, true);
    ASSERT_TRUE(held.gen.running());
    held.runs->closeGate();
    look->enqueue(picture(1), rtpAt(0));
    at(33);
    look->enqueue(picture(2), rtpAt(33));
    ASSERT_EQ(look->peer()->genAsked.load(), 1u);
    ASSERT_TRUE(held.runs->waitEntered(1));

    // Restarted at once: a new session, whose first pictures come.
    cam->stop(7, "restarted");
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), kPaceQuality, false, {}), "");
    at(40);
    look->enqueue(picture(3), rtpAt(0));
    held.runs->openGate();
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }, 10000));
    look->syncPacer(); // the result has reached the pacer
    EXPECT_EQ(look->pendingDue(), std::vector<qint64>{W + 40 + 70}) << "only the new session's picture";
    EXPECT_EQ(look->peer()->genPlaced.load(), 0u);
    EXPECT_EQ(look->peer()->genLate.load(), 0u);

    // The new session's own request is placed.
    at(73);
    look->enqueue(picture(4), rtpAt(33));
    ASSERT_TRUE(waitFor([&] { return ready.count() == 2; }, 10000));
    look->syncPacer();
    EXPECT_EQ(look->pendingDue(), (std::vector<qint64>{W + 110, W + 126, W + 143}));
    EXPECT_EQ(look->peer()->genPlaced.load(), 1u);

    // Stopping with a request held in the generator, then destroying: the
    // pacer thread ends, and the late result goes nowhere.
    held.runs->closeGate();
    at(106);
    look->enqueue(picture(5), rtpAt(66));
    ASSERT_TRUE(held.runs->waitEntered(3));
    cam->stop(7, "phone stopped");
    EXPECT_FALSE(look->pacerHasSession());
    look.reset();
    cam.reset();
    EXPECT_TRUE(pollUntil([] { return threadsNamed("deck-pacer") == 0; }, 5000));
    held.runs->openGate();
    EXPECT_TRUE(waitFor([&] { return ready.count() == 3; }, 10000));
    spin(20);
}

TEST_F(Pacer, AMidPictureThatComesTooLateIsDiscarded)
{
    HeldGen held;
    make(DeckCamera::Mode::Screen, &held.gen, true);
    look->enqueue(picture(1), rtpAt(0));
    at(33);
    look->enqueue(picture(2), rtpAt(33));
    ASSERT_EQ(look->pendingDue(), (std::vector<qint64>{W + 70, W + 103}));
    // Its token is 70 + 16: with 1 ms to spare it is too late.
    at(85);
    look->midFrame(W + 86, picture(9));
    auto const peer = look->peer();
    EXPECT_EQ(peer->genLate.load(), 1u);
    EXPECT_EQ(peer->genPlaced.load(), 0u);
    EXPECT_EQ(peer->midSlackMin.load(), 1);
    EXPECT_EQ(look->pendingDue().size(), 2u);
    // A token nobody asked for is not placed either.
    look->midFrame(W + 95, picture(10));
    EXPECT_EQ(look->pendingDue().size(), 2u);
    EXPECT_EQ(peer->midSlackCount.load(), 1);
    look.reset();
    cam.reset();
}

namespace {

struct ScreenRun {
    std::vector<Shown> shown;
    std::size_t asked = 0;
};

// A 30 fps phone screen for `seconds` of the stopped clock: access units
// decoded as the track hands them over, the generator's results awaited
// before the clock moves on, every picture presented at its due time.
ScreenRun shareScreen(DeckCameraInspector& look, RecordingSink& out, FrameGen& gen, int seconds)
{
    QSignalSpy ready(&gen, &FrameGen::ready);
    std::vector<Unit> const units = encodeVideo(VideoCodec::H264, 320, 180, 30 * seconds + 2);
    std::size_t next = 0;
    qint64 const start = DeckCameraInspector::now();
    for (;;) {
        qint64 const arrival = start + qint64(next) * 100 / 3;
        std::vector<qint64> const due = look.pendingDue();
        // What falls due by the next arrival is shown first (at the
        // arrival the timer would show it).
        if (!due.empty() && (due.front() <= arrival + 1 || next == units.size())) {
            DeckCameraInspector::fixClock(due.front());
            look.presentDue();
            continue;
        }
        if (next == units.size())
            break;
        DeckCameraInspector::fixClock(arrival);
        look.video(units[next].data(), units[next].size(), rtpAt(qint64(next) * 100 / 3));
        ++next;
        look.syncPacer();
        quint64 const asked = look.peer()->genAsked.load();
        EXPECT_TRUE(waitFor([&] { return quint64(ready.count()) >= asked; }, 10000));
        look.syncPacer();
    }
    return {out.take(), std::size_t(look.peer()->genAsked.load())};
}

int red(QVideoFrame const& f) { return framegentest::sample(f, 0, 100, 90, 0); }
int green(QVideoFrame const& f) { return framegentest::sample(f, 0, 7, 3, 1); }

} // namespace

TEST_F(Pacer, FrameGenerationDoublesAThirtyFpsScreen)
{
    framegentest::ModelFolder const models;
    FrameGen gen;
    FrameGenInspector(gen).setModelFolder(models.path());
    make(DeckCamera::Mode::Screen, &gen, true);
    ASSERT_TRUE(gen.running());
    ScreenRun const run = shareScreen(*look, out, gen, 1);
    ASSERT_GE(run.shown.size(), 58u);
    EXPECT_LE(run.shown.size(), 63u);
    EXPECT_EQ(look->peer()->genPlaced.load(), run.asked);
    // Real, in-between, real, …: each in-between picture is the average of
    // its neighbours and is shown half way, 16 ms after the earlier one (17
    // when the 30 fps source's 33.3 ms make a 34 ms step).
    std::size_t mids = 0;
    for (std::size_t i = 1; i + 1 < run.shown.size(); i += 2) {
        SCOPED_TRACE(i);
        QVideoFrame const& a = run.shown[i - 1].frame;
        QVideoFrame const& mid = run.shown[i].frame;
        QVideoFrame const& b = run.shown[i + 1].frame;
        EXPECT_EQ(a.pixelFormat(), QVideoFrameFormat::Format_RGBX8888);
        EXPECT_EQ(mid.pixelFormat(), QVideoFrameFormat::Format_RGBX8888);
        qint64 const step = run.shown[i + 1].at - run.shown[i - 1].at;
        EXPECT_TRUE(step == 33 || step == 34) << step;
        EXPECT_EQ(run.shown[i].at, run.shown[i - 1].at + step / 2);
        EXPECT_EQ(red(mid), (red(a) + red(b) + 1) / 2);
        EXPECT_EQ(green(mid), (green(a) + green(b) + 1) / 2);
        ++mids;
    }
    EXPECT_GE(mids, 28u);

    // Switched off: 30 again, nothing asked.
    cam->setFrameGenEnabled(false);
    EXPECT_FALSE(gen.running());
    cam->stop(7, "restarted");
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), kPaceQuality, false, {}), "");
    ScreenRun const plain = shareScreen(*look, out, gen, 1);
    EXPECT_GE(plain.shown.size(), 29u);
    EXPECT_LE(plain.shown.size(), 32u);
    EXPECT_EQ(plain.asked, 0u);
    EXPECT_EQ(plain.shown.front().frame.pixelFormat(), QVideoFrameFormat::Format_YUV420P);
    look.reset();
    cam.reset(); // before its generator
}

TEST_F(Pacer, AGeneratorThatIsNotAvailableLeavesThirty)
{
    framegentest::ModelFolder const models(QByteArray(), false);
    FrameGen gen;
    FrameGenInspector(gen).setModelFolder(models.path());
    LogCapture log;
    make(DeckCamera::Mode::Screen, &gen, true);
    EXPECT_FALSE(gen.running());
    EXPECT_EQ(cam->paceLatencyMs(), 50);
    EXPECT_EQ(log.linesWith("framegen").size(), 1) << log.lines().join('\n').toStdString();
    ScreenRun const run = shareScreen(*look, out, gen, 1);
    EXPECT_GE(run.shown.size(), 29u);
    EXPECT_LE(run.shown.size(), 32u);
    EXPECT_EQ(run.asked, 0u);
    look.reset();
    cam.reset();
}

TEST_F(Pacer, TheTickLogsThePacingAndFrameGenerationFiguresAndTakesThem)
{
    HeldGen held;
    QSignalSpy ready(&held.gen, &FrameGen::ready);
    make(DeckCamera::Mode::Screen, &held.gen, true);
    auto const peer = look->peer();
    peer->connected = true; // as the connection reports it
    look->enqueue(picture(1), rtpAt(0));
    at(33);
    look->enqueue(picture(2), rtpAt(33));
    ASSERT_TRUE(waitFor([&] { return ready.count() == 1; }, 10000));
    look->syncPacer();
    at(70);
    look->presentDue();
    ASSERT_TRUE(waitFor([&] { return cam->state() == "live"; }, 5000));

    LogCapture log;
    look->tick();
    QStringList const video = log.linesWith("deck: phone screen video ");
    ASSERT_EQ(video.size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(video[0].endsWith(QStringLiteral(
        " \u00b7 pace late 0 rebase 0 drop 0 q2 \u00b7 corrupt 0 \u00b7 pli 0 \u00b7 rtp 1v 0 2v 1 3v+ 0 \u00b7 lock 1 "
        "(33.0 ms) \u00b7 present late max 0 ms >8ms 0")))
        << video[0].toStdString();
    QStringList const gen = log.linesWith("deck: phone screen framegen ");
    ASSERT_EQ(gen.size(), 1);
    QRegularExpression const line(QStringLiteral(
        "^deck: phone screen framegen asked 1 \u00b7 made 1 \u00b7 placed 1 \u00b7 late 0 \u00b7 dropped 0 \u00b7 "
        "[0-9]+\\.[0-9] ms \u00b7 slack req 53/53 mid 53/53 ms \\(avg/min\\) \u00b7 pace 70 ms$"));
    EXPECT_TRUE(line.match(gen[0]).hasMatch()) << gen[0].toStdString();

    // Taken: the next tick starts from 0 (the queue and the cadence stay).
    log.clear();
    look->tick();
    ASSERT_EQ(log.linesWith("deck: phone screen framegen ").size(), 1);
    EXPECT_EQ(log.linesWith("deck: phone screen framegen ").first(),
              QStringLiteral("deck: phone screen framegen asked 0 \u00b7 made 0 \u00b7 placed 0 \u00b7 late 0 \u00b7 "
                             "dropped 0 \u00b7 0.0 ms \u00b7 slack req 0/0 mid 0/0 ms (avg/min) \u00b7 pace 70 ms"));
    EXPECT_TRUE(log.linesWith("deck: phone screen video ").first().contains(
        QStringLiteral("q2 \u00b7 corrupt 0 \u00b7 pli 0 \u00b7 rtp 1v 0 2v 0 3v+ 0 \u00b7 lock 0 (33.0 ms)")));
    look.reset();
    cam.reset();
}
