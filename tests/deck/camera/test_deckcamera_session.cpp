// A phone session fed directly with what a phone sends (access units and
// Opus packets made with FFmpeg's encoders, handed in as the tracks hand
// them over): pictures, sound routes, the slot, the tick's time-outs and
// the teardown. The offers are real (the library's), nothing is connected.
#include "deck/deckcamera.h"
#include "deck/deckcamera_inspector.h"

#include "capture/dasminrecorder.h"
#include "inputs/miccapture.h"
#include "recorder_test_util.h"
#include "log_capture.h"
#include "phone_streams.h"
#include "thread_names.h"
#include "test_pattern.h"
#include "wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrame>

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <thread>

using namespace korvel::test;

namespace {

deck::CamQuality const k720{QStringLiteral("720p30"), 720, 30, 2500};

struct Message {
    quint64 client;
    QJsonObject body;
};

// The pictures the session's own sink shows, in order (valid ones only).
class SinkFrames : public QObject {
public:
    explicit SinkFrames(QVideoSink* sink)
    {
        connect(sink, &QVideoSink::videoFrameChanged, this, [this](QVideoFrame const& f) {
            if (f.isValid())
                frames.push_back(f);
            else
                ++blanks;
        });
    }
    std::vector<QVideoFrame> frames;
    int blanks = 0;
};

// KORVEL_DECK_NOPACE for one test: what is fed at once is shown (and
// heard) at once, not on the phone's timeline, where a burst keeps only the
// newest pictures and the screen's sound waits for the next packets.
struct WithoutPacing {
    WithoutPacing()
    {
        qputenv("KORVEL_DECK_NOPACE", "1");
        DeckCameraInspector::readPaceSettings();
    }
    ~WithoutPacing()
    {
        qunsetenv("KORVEL_DECK_NOPACE");
        DeckCameraInspector::readPaceSettings();
    }
};

class CameraSession : public ::testing::Test {
protected:
    void make(DeckCamera::Mode mode, MicCapture* mic = nullptr)
    {
        cam = std::make_unique<DeckCamera>(mic, nullptr, mode);
        cam->sendToPhone = [this](quint64 client, QJsonObject const& m) { sent.push_back({client, m}); };
        look = std::make_unique<DeckCameraInspector>(*cam);
    }
    void TearDown() override
    {
        look.reset();
        cam.reset();
    }
    // The first message of type `t` sent so far, after the event loop ran
    // until one was.
    QJsonObject waitSent(QString const& t, int ms = 10000)
    {
        QJsonObject found;
        waitFor(
            [&] {
                for (Message const& m : sent)
                    if (m.body.value("t").toString() == t) {
                        found = m.body;
                        return true;
                    }
                return false;
            },
            ms);
        return found;
    }
    // The units of a 30 fps stream, all at once (the pacer keeps the
    // newest twelve and shows them on the phone's timeline).
    void feed(std::vector<Unit> const& units)
    {
        for (std::size_t i = 0; i < units.size(); ++i)
            look->video(units[i].data(), units[i].size(), std::uint32_t(i * 3000));
    }

    std::vector<Message> sent;
    std::unique_ptr<DeckCamera> cam;
    std::unique_ptr<DeckCameraInspector> look;
};

} // namespace

TEST_F(CameraSession, PicturesReachTheSinkEvenSizedInTheSessionsFormat)
{
    WithoutPacing const unpaced; // every picture is looked at
    struct Case {
        char const* what;
        VideoCodec codec;
        int w, h;
        bool frameGen;
        int outW, outH; // 0: dropped
        QVideoFrameFormat::PixelFormat format;
        bool ordered;
    };
    Case const cases[] = {
        {"720p H.264", VideoCodec::H264, 1280, 720, false, 1280, 720, QVideoFrameFormat::Format_YUV420P, true},
        {"odd height (4:4:4)", VideoCodec::H264, 1920, 1081, false, 1920, 1080, QVideoFrameFormat::Format_YUV420P,
         false},
        {"too narrow", VideoCodec::H264, 14, 200, false, 0, 0, QVideoFrameFormat::Format_YUV420P, false},
        {"frame generation on", VideoCodec::H264, 640, 360, true, 640, 360, QVideoFrameFormat::Format_RGBX8888,
         false},
        {"H.265 after the report", VideoCodec::H265, 640, 360, false, 640, 360, QVideoFrameFormat::Format_YUV420P,
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        make(DeckCamera::Mode::Screen);
        ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, false, {}), "");
        EXPECT_EQ(cam->state(), "connecting");
        SinkFrames shown(cam->videoSink());
        QVideoSink outside;
        cam->setSink(&outside);
        QSignalSpy first(cam.get(), &DeckCamera::firstFrame);
        look->peer()->frameGenOn = c.frameGen;
        if (c.codec == VideoCodec::H265)
            look->payloadType(106);
        // H.265 decodes on four threads, so its pictures come three units late.
        std::vector<Unit> const units = encodeVideo(c.codec, c.w, c.h, 16);
        ASSERT_FALSE(units.empty());
        feed(units);
        if (c.outW == 0) {
            spin(200);
            EXPECT_TRUE(shown.frames.empty());
            EXPECT_EQ(cam->state(), "connecting");
            EXPECT_GT(look->peer()->videoBytes.load(), 0u);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return shown.frames.size() >= 10 && cam->state() == "live"; }, 10000))
            << shown.frames.size() << " pictures";
        EXPECT_EQ(cam->videoSize(), QSize(c.outW, c.outH));
        EXPECT_EQ(first.count(), 1);
        EXPECT_EQ(look->peer()->decodeErrors.load(), 0u);
        for (QVideoFrame const& f : shown.frames) {
            EXPECT_EQ(f.size(), QSize(c.outW, c.outH));
            EXPECT_EQ(f.pixelFormat(), c.format);
        }
        if (c.ordered) {
            int const start = pictureIndex(shown.frames.front());
            for (std::size_t i = 0; i < shown.frames.size(); ++i)
                EXPECT_EQ(pictureIndex(shown.frames[i]), start + int(i)) << "picture " << i;
        }
        if (c.codec == VideoCodec::H265)
            EXPECT_TRUE(waitFor([&] { return cam->codec() == "H265"; }, 5000));
        // Stopped with media: "waiting", the own sink blank (the outside
        // one keeps its last picture), the figures kept.
        cam->stop(7, "phone stopped");
        EXPECT_EQ(cam->state(), "waiting");
        EXPECT_EQ(cam->busyClient(), 0u);
        EXPECT_TRUE(waitFor([&] { return shown.blanks > 0; }, 5000));
        EXPECT_EQ(outside.videoFrame().size(), QSize(c.outW, c.outH));
        QObject notASink;
        cam->setSink(&notASink);
        EXPECT_EQ(cam->phone(), "Test phone");
        EXPECT_EQ(cam->quality(), "720p30");
        EXPECT_EQ(cam->fps(), 0);
    }
}

// A window's sink goes with the QML engine after the event loop has ended,
// while a session may still be showing pictures from the pacer thread: from
// the loop's end they reach the own sink alone.
TEST_F(CameraSession, TheOutsideSinkIsLetGoAsTheEventLoopEnds)
{
    WithoutPacing const unpaced;
    make(DeckCamera::Mode::Cam);
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, false, {}), "");
    SinkFrames shown(cam->videoSink());
    QVideoSink outside;
    SinkFrames outsideShown(&outside);
    cam->setSink(&outside);
    feed(encodeVideo(VideoCodec::H264, 320, 240, 12));
    ASSERT_TRUE(waitFor([&] { return outsideShown.frames.size() >= 5; }, 10000)) << outsideShown.frames.size();

    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    spin(200); // what was shown before is told
    std::size_t const before = outsideShown.frames.size();
    std::size_t const ownBefore = shown.frames.size();
    feed(encodeVideo(VideoCodec::H264, 320, 240, 12));
    ASSERT_TRUE(waitFor([&] { return shown.frames.size() >= ownBefore + 5; }, 10000)) << shown.frames.size();
    spin(200);
    EXPECT_EQ(outsideShown.frames.size(), before);
    EXPECT_EQ(cam->state(), "live");
}

// The own sink is made on first use: a session that nothing watched yet
// still leaves its newest picture there for whoever asks later (a phone
// window built after the session began).
TEST_F(CameraSession, OwnSinkAskedForLaterHoldsTheSessionsPicture)
{
    WithoutPacing const unpaced;
    make(DeckCamera::Mode::Cam);
    QSignalSpy first(cam.get(), &DeckCamera::firstFrame);
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, false, {}), "");
    feed(encodeVideo(VideoCodec::H264, 320, 240, 6));
    ASSERT_TRUE(waitFor([&] { return first.count() == 1; }, 10000));
    QVideoSink* const sink = cam->videoSink();
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->videoFrame().size(), QSize(320, 240));
    EXPECT_EQ(cam->videoSink(), sink); // one sink for the camera's life
}

TEST_F(CameraSession, HugePictureIsRefusedAndCountedAsDecodeErrors)
{
    make(DeckCamera::Mode::Cam);
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, false, {}), "");
    SinkFrames shown(cam->videoSink());
    std::vector<Unit> const huge = encodeVideo(VideoCodec::H264, 5000, 5000, 1);
    ASSERT_FALSE(huge.empty());
    for (int i = 0; i < 3; ++i)
        feed(huge);
    EXPECT_GT(look->peer()->decodeErrors.load(), 0u);
    EXPECT_EQ(look->peer()->videoFrames.load(), 0u);
    // The session goes on: the next stream decodes.
    feed(encodeVideo(VideoCodec::H264, 320, 240, 6));
    EXPECT_TRUE(waitFor([&] { return !shown.frames.empty(); }, 5000));
}

TEST_F(CameraSession, DumpKeepsEveryFifteenthPicture)
{
    QTemporaryDir dir;
    DeckCameraInspector::setDumpDir(dir.path());
    make(DeckCamera::Mode::Cam);
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, false, {}), "");
    std::vector<Unit> const units = encodeVideo(VideoCodec::H264, 320, 240, 60);
    for (Unit const& u : units) {
        if (look->peer()->videoFrames.load() >= 45)
            break;
        look->video(u.data(), u.size(), 0);
    }
    DeckCameraInspector::setDumpDir(QString());
    ASSERT_EQ(look->peer()->videoFrames.load(), 45u);
    QStringList const files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"decoded-000015.png", "decoded-000030.png", "decoded-000045.png"}));
}

TEST_F(CameraSession, SoundGoesToTheMicrophoneOrTheScreensHook)
{
    WithoutPacing const unpaced; // the screen's sound undelayed
    struct Case {
        DeckCamera::Mode mode;
        int channels;
        bool toMic;
    };
    for (Case const c : {Case{DeckCamera::Mode::Cam, 1, true}, Case{DeckCamera::Mode::Cam, 2, true},
                         Case{DeckCamera::Mode::Screen, 2, false}, Case{DeckCamera::Mode::Voice, 1, true}}) {
        SCOPED_TRACE(std::to_string(int(c.mode)) + " with " + std::to_string(c.channels) + " channel(s)");
        // Before the microphone, so that they outlive its thread, which
        // hands blocks to the tap until the microphone goes.
        std::mutex lock;
        std::vector<short> heardByMic, heardByHook;
        MicCapture mic(nullptr);
        mic.setSource(2);
        mic.setNeededByRecorder(true);
        ASSERT_TRUE(mic.running());
        mic.setTap([&](short const* s, int frames) {
            std::lock_guard g(lock);
            heardByMic.insert(heardByMic.end(), s, s + 2 * frames);
        });
        make(c.mode, &mic);
        cam->screenAudio = [&](short const* s, int frames) {
            std::lock_guard g(lock);
            heardByHook.insert(heardByHook.end(), s, s + 2 * frames);
        };
        ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, true, {}), "");
        std::vector<Unit> const packets = encodeTone(1000, c.channels, 50);
        ASSERT_GE(packets.size(), 40u);
        for (Unit const& p : packets)
            look->audio(p.data(), p.size());
        auto const peer = look->peer();
        // The decoder is opened for two channels: a mono stream comes out as
        // two equal ones.
        EXPECT_EQ(peer->audioChannels.load(), 2);
        EXPECT_EQ(peer->audioPackets.load(), packets.size());
        // The last block as delivered: left and right alike for mono.
        std::vector<short> const& last = peer->pcmBuffer;
        ASSERT_FALSE(last.empty());
        bool same = true;
        for (std::size_t i = 0; i + 1 < last.size(); i += 2)
            same = same && last[i] == last[i + 1];
        EXPECT_TRUE(same);
        EXPECT_GT(peer->audioPeak.load(), 12000);
        EXPECT_LT(peer->audioPeak.load(), 20000);
        auto const [peakL, peakR] = look->levelPeaks();
        EXPECT_NEAR(peakL, 0.5, 0.1);
        EXPECT_NEAR(peakR, 0.5, 0.1);

        // The microphone passes its sound on one 10 ms block at a time.
        EXPECT_TRUE(waitFor(
            [&] {
                std::lock_guard g(lock);
                return (c.toMic ? heardByMic : heardByHook).size() >= 2 * 48000 * 8 / 10;
            },
            10000));
        std::lock_guard g(lock);
        std::vector<short> const& heard = c.toMic ? heardByMic : heardByHook;
        EXPECT_NEAR(crossingsHz(heard), 1000.0, 20.0);
        EXPECT_TRUE((c.toMic ? heardByHook : heardByMic).empty()) << "the sound took the other route too";
        cam.reset();
    }
}

namespace {

// The recorder's game and microphone sound as a raw tap sees them (left
// channels).
struct SoundTap : DasminRawTap {
    std::mutex lock;
    std::vector<short> game, mic;
    void videoFrame(AVFrame const*) override {}
    void audioMix(float const*, float const*, qint64, qint64) override {}
    void audioSplit(float const* gameLeft, float const*, float const* micLeft, float const*, qint64 n,
                    qint64) override
    {
        std::lock_guard g(lock);
        for (qint64 i = 0; i < n; ++i) {
            // As interleaved stereo for crossingsHz.
            game.insert(game.end(), 2, short(gameLeft[i] * 32767));
            mic.insert(mic.end(), 2, short(micLeft[i] * 32767));
        }
    }
    float peak(std::vector<short> const& v)
    {
        int p = 0;
        for (short s : v)
            p = std::max(p, std::abs(int(s)));
        return p / 32767.0f;
    }
};

} // namespace

TEST_F(CameraSession, OnlyTheScreensSoundIsTheRecordersGameSound)
{
    for (DeckCamera::Mode const mode : {DeckCamera::Mode::Screen, DeckCamera::Mode::Cam}) {
        SCOPED_TRACE(int(mode));
        DasminRecorder recorder(nullptr, true);
        auto tap = std::make_shared<SoundTap>();
        QString error;
        ASSERT_TRUE(recorder.addTap(rectest::smallConfig(), tap, &error)) << error.toStdString();
        MicCapture mic(nullptr);
        make(mode, &mic);
        ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, true, {}), "");
        // Packets at a phone's pace (one per 20 ms): the recorder mixes on
        // its own clock and counts a burst as late.
        std::vector<Unit> const packets = encodeTone(660, 2, 100);
        auto next = std::chrono::steady_clock::now();
        for (Unit const& p : packets) {
            look->audio(p.data(), p.size());
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
        cam.reset();
        if (mode == DeckCamera::Mode::Screen) {
            ASSERT_TRUE(waitFor(
                [&] {
                    std::lock_guard g(tap->lock);
                    return tap->peak(tap->game) > 0.3f && tap->game.size() >= 2 * 48000 * 2;
                },
                10000));
            std::lock_guard g(tap->lock);
            // The tone's stretch of the game sound.
            auto const loud = [](short v) { return std::abs(int(v)) > 3000; };
            auto const from = std::find_if(tap->game.begin(), tap->game.end(), loud);
            auto const to = std::find_if(tap->game.rbegin(), tap->game.rend(), loud).base();
            ASSERT_LT(from, to);
            std::vector<short> const heard(from, to);
            EXPECT_NEAR(crossingsHz(heard), 660.0, 30.0);
            EXPECT_GT(heard.size(), 2u * 48000 * 18 / 10) << "the tone is cut short";
            EXPECT_LT(tap->peak(tap->mic), 0.01f);
        } else {
            ASSERT_TRUE(waitFor(
                [&] {
                    std::lock_guard g(tap->lock);
                    return tap->game.size() >= 2 * 48000;
                },
                10000));
            std::lock_guard g(tap->lock);
            EXPECT_LT(tap->peak(tap->game), 0.01f) << "the phone camera's sound reached the game sound";
        }
        recorder.removeTap(tap.get());
    }
}

TEST_F(CameraSession, VoiceIsLiveWithSoundAndWaitingThreeSecondsAfter)
{
    LogCapture log;
    MicCapture mic(nullptr);
    make(DeckCamera::Mode::Voice, &mic);
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), deck::voiceQuality(), true, {}), "");
    std::vector<Unit> const packets = encodeTone(440, 1, 20);
    auto const peer = look->peer();
    peer->connected = true; // as the connection reports it
    look->audio(packets[0].data(), packets[0].size());
    ASSERT_TRUE(waitFor([&] { return cam->state() == "live"; }, 5000));
    EXPECT_TRUE(peer->mediaStarted.load());
    for (std::size_t i = 1; i < 5; ++i)
        look->audio(packets[i].data(), packets[i].size());
    look->tick();
    EXPECT_EQ(cam->state(), "live");
    DeckCameraInspector::moveClock(3100);
    look->tick();
    EXPECT_EQ(cam->state(), "waiting");
    look->audio(packets[5].data(), packets[5].size());
    ASSERT_TRUE(waitFor([&] { return cam->state() == "live"; }, 5000));
    DeckCameraInspector::moveClock(3100);
    look->tick();
    EXPECT_EQ(cam->state(), "waiting");
    EXPECT_EQ(log.countWith("deck: phone voice video"), 0);
    EXPECT_EQ(peer->lastKeyRequestMs, 0) << "a key frame was asked of a session without video";
    cam.reset(); // before the microphone it pushes to
}

TEST_F(CameraSession, OffersFollowTheModeAndTheSound)
{
    struct Case {
        DeckCamera::Mode mode;
        bool withAudio;
        char const* video; // payload list, empty: no video line
        bool audio;
        char const* opus;
    };
    Case const cases[] = {
        {DeckCamera::Mode::Cam, true, "104 102", true, "maxaveragebitrate=96000"},
        {DeckCamera::Mode::Cam, false, "104 102", false, ""},
        {DeckCamera::Mode::Screen, true, "106 104 102", true, "maxaveragebitrate=128000"},
        {DeckCamera::Mode::Voice, true, "", true, "maxaveragebitrate=64000"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.mode)) + (c.withAudio ? " with sound" : " without sound"));
        sent.clear();
        make(c.mode);
        ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, c.withAudio, {}), "");
        QJsonObject const offer = waitSent("rtc-offer");
        ASSERT_FALSE(offer.isEmpty());
        EXPECT_EQ(offer.value("kind").toString(), QString::fromLatin1(c.mode == DeckCamera::Mode::Cam      ? "cam"
                                                                      : c.mode == DeckCamera::Mode::Screen ? "screen"
                                                                                                           : "voice"));
        EXPECT_EQ(offer.value("ice").toArray(), QJsonArray());
        std::string const sdp = offer.value("sdp").toString().toStdString();
        std::smatch m;
        bool const hasVideo = std::regex_search(sdp, m, std::regex("m=video [0-9]+ [A-Z/]+ ([0-9 ]+)\r\n"));
        EXPECT_EQ(hasVideo, *c.video != 0) << sdp;
        if (hasVideo)
            EXPECT_EQ(m[1].str(), c.video);
        EXPECT_EQ(sdp.find("m=audio") != std::string::npos, c.audio) << sdp;
        if (c.audio)
            EXPECT_NE(sdp.find(c.opus), std::string::npos) << sdp;
        EXPECT_EQ(sdp.find("a=sendonly"), std::string::npos);
        cam.reset();
    }
}

TEST_F(CameraSession, OneClientHoldsTheSlotAndARestartTakesTheNextNumber)
{
    LogCapture log;
    make(DeckCamera::Mode::Cam);
    ASSERT_EQ(cam->start(7, QStringLiteral("First phone"), k720, false, {}), "");
    quint64 const session = look->peer()->session;
    EXPECT_EQ(cam->busyClient(), 7u);
    QSignalSpy changed(cam.get(), &DeckCamera::changed);

    // Another client: busy, nothing touched; its stop, state and fail do
    // nothing.
    EXPECT_EQ(cam->start(8, QStringLiteral("Second phone"), k720, false, {}), "busy");
    cam->stop(8, "phone stopped");
    cam->state(8, {QStringLiteral("front"), true, true});
    cam->fail(8, "failed", "connection failed");
    EXPECT_EQ(cam->busyClient(), 7u);
    EXPECT_EQ(look->peer()->session, session);
    EXPECT_EQ(cam->phone(), "First phone");
    EXPECT_EQ(cam->state(), "connecting");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](Message const& m) { return m.client == 8; }));

    // The same client again: the old session ends, the next number starts.
    EXPECT_EQ(cam->start(7, QStringLiteral("First phone"), k720, false, {}), "");
    EXPECT_EQ(look->peer()->session, session + 1);
    EXPECT_EQ(log.countWith("deck: phone camera stopped First phone #7 (restarted)"), 1);
    EXPECT_EQ(cam->state(), "connecting");

    // A late codec report of the replaced session leaves the codec alone.
    look->codecStep(session, 106);
    EXPECT_EQ(cam->codec(), "");
    look->codecStep(session + 1, 104);
    EXPECT_EQ(cam->codec(), "H264");
}

TEST_F(CameraSession, NoAnswerFailsAfterTwentySecondsAndNoConnectionThirtyAfterTheAnswer)
{
    LogCapture log;
    make(DeckCamera::Mode::Cam);
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, false, {}), "");
    DeckCameraInspector::moveClock(19000);
    look->tick();
    EXPECT_EQ(cam->busyClient(), 7u);
    DeckCameraInspector::moveClock(1500);
    look->tick();
    EXPECT_EQ(cam->busyClient(), 0u);
    EXPECT_EQ(cam->state(), "off");
    QJsonObject const error = waitSent("rtc-error", 0);
    EXPECT_EQ(error, (QJsonObject{{"t", "rtc-error"}, {"kind", "cam"}, {"code", "failed"}}));
    EXPECT_EQ(log.countWith("(no answer)"), 1);
}

TEST_F(CameraSession, QualityRequestsGoToThePhoneOnlyForAnotherPreset)
{
    LogCapture log;
    make(DeckCamera::Mode::Screen);
    EXPECT_FALSE(cam->requestQuality("1080p30")) << "a free slot";
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, false, {}), "");
    sent.clear();
    EXPECT_TRUE(cam->requestQuality("720p30"));
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(cam->requestQuality("2160p"));
    EXPECT_FALSE(cam->requestQuality(""));
    EXPECT_FALSE(cam->requestQuality("1080P30"));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(cam->requestQuality("1080p30"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].client, 7u);
    EXPECT_EQ(sent[0].body, (QJsonObject{{"t", "rtc-quality"}, {"kind", "screen"}, {"q", "1080p30"}}));
    EXPECT_EQ(cam->quality(), "720p30");
    cam->sendToPhone = nullptr;
    EXPECT_FALSE(cam->requestQuality("1080p60"));
}

TEST_F(CameraSession, CameraStateChangesOnlyWhenItDiffers)
{
    LogCapture log;
    make(DeckCamera::Mode::Cam);
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, true, {}), "");
    QSignalSpy changed(cam.get(), &DeckCamera::changed);
    cam->state(7, {QStringLiteral("front"), true, false});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(cam->facing(), "front");
    EXPECT_EQ(log.countWith("deck: phone camera front camera \u00b7 mic on \u00b7 light off"), 1);
    cam->state(7, {QStringLiteral("front"), true, false});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(log.countWith("camera \u00b7 mic"), 1);
    cam->state(7, {QStringLiteral("front"), false, true});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(cam->mic());
    EXPECT_TRUE(cam->torch());
}

TEST_F(CameraSession, DestroyingARunningSessionStopsItAndEndsThePacer)
{
    LogCapture log;
    // (Those of the sessions before this one end a moment after they were
    // joined.)
    ASSERT_TRUE(pollUntil([] { return threadsNamed("deck-pacer") == 0; }, 5000));
    make(DeckCamera::Mode::Screen);
    make(DeckCamera::Mode::Cam);
    ASSERT_TRUE(waitFor([] { return threadsNamed("deck-pacer") == 1; }, 5000));
    ASSERT_EQ(cam->start(7, QStringLiteral("Test phone"), k720, true, {}), "");
    feed(encodeVideo(VideoCodec::H264, 320, 240, 5));
    look.reset();
    cam.reset();
    EXPECT_EQ(log.countWith("deck: phone camera stopped Test phone #7 (shutting down)"), 1);
    // QThread::wait returns once the thread's run is over; the system
    // thread itself ends a moment later.
    EXPECT_TRUE(pollUntil([] { return threadsNamed("deck-pacer") == 0; }, 5000));
}
