// A phone session against a real sender as the phone, in a network
// namespace of its own: aiortc with the numbered test pattern and an Opus
// tone, and the GStreamer sender with H.265 or H.264 at a payload type of
// its choosing. The test carries the signalling the Deck server would.
#include "deck/deckcamera.h"
#include "deck/deckcamera_inspector.h"

#include "inputs/miccapture.h"
#include "log_capture.h"
#include "phone_streams.h"
#include "rtc_fixture.h"
#include "test_pattern.h"
#include "tree_paths.h"

#include <QSignalSpy>
#include <QVideoFrame>

#include <regex>

using namespace korvel::test;

namespace {

deck::CamQuality const kQuality{QStringLiteral("720p30"), 720, 30, 2500};
quint64 const kClient = 41;

// The first payload type of the answer's video line: what the phone chose.
int answeredVideoType(std::string const& sdp)
{
    std::smatch m;
    if (!std::regex_search(sdp, m, std::regex("m=video [0-9]+ [A-Z/]+ ([0-9]+)")))
        return -1;
    return std::stoi(m[1].str());
}

} // namespace

class PhoneSession : public PeerTest {
protected:
    void TearDown() override
    {
        look.reset();
        cam.reset();
        mic.reset();
        PeerTest::TearDown();
    }

    // A second of what the microphone passed on holds a tone of `hz`.
    void expectMicHears(double hz)
    {
        ASSERT_TRUE(waitFor(
            [&] {
                std::lock_guard g(lock);
                return heard.size() >= 2 * 48000;
            },
            10000));
        std::lock_guard g(lock);
        EXPECT_NEAR(crossingsHz(heard), hz, 20.0);
    }

    // The microphone set to the phone, with what it passes on kept.
    void listenToPhoneMic()
    {
        mic = std::make_unique<MicCapture>(nullptr);
        mic->setSource(2);
        mic->setNeededByRecorder(true);
        mic->setTap([this](short const* s, int frames) {
            std::lock_guard g(lock);
            heard.insert(heard.end(), s, s + 2 * frames);
        });
    }

    void make(DeckCamera::Mode mode, MicCapture* mic = nullptr)
    {
        cam = std::make_unique<DeckCamera>(mic, nullptr, mode);
        look = std::make_unique<DeckCameraInspector>(*cam);
        // What the Deck server would carry to the phone: the offer with what
        // the phone is to send, and our candidates once the offer is there.
        cam->sendToPhone = [this](quint64 client, QJsonObject const& m) {
            sent.push_back(m);
            QString const t = m.value("t").toString();
            if (t == "rtc-offer") {
                peer.send({{"t", "offer"}, {"sdp", m.value("sdp")}, {"send", sendSpec}});
                offerForwarded = true;
                for (QJsonObject const& c : heldCandidates)
                    peer.send(c);
                heldCandidates.clear();
            } else if (t == "rtc-cand") {
                QJsonObject const c{{"t", "cand"}, {"c", m.value("c")}, {"mid", m.value("mid")}};
                if (offerForwarded)
                    peer.send(c);
                else
                    heldCandidates.push_back(c);
            }
            Q_UNUSED(client);
        };
        DeckCamera* const c = cam.get();
        QObject::connect(c, &DeckCamera::changed, c, [this, c] {
            if (states.empty() || states.back() != c->state())
                states.push_back(c->state());
        });
    }

    // Starts the session, hands the phone's answer back and, from the
    // GStreamer sender, its candidates; returns the answer.
    std::string open(bool withAudio, bool trickled, bool expectConnected = true)
    {
        std::string answer;
        EXPECT_EQ(cam->start(kClient, QStringLiteral("Test phone"), kQuality, withAudio, {}), "");
        QJsonObject const a = [&] {
            QJsonObject found;
            waitFor(
                [&] {
                    found = peer.take("answer", 10);
                    return !found.isEmpty();
                },
                20000);
            return found;
        }();
        EXPECT_FALSE(a.isEmpty()) << "no answer:\n" << peer.errors();
        answer = a.value("sdp").toString().toStdString();
        cam->answer(kClient, a.value("sdp").toString());
        if (trickled) {
            for (;;) {
                QJsonObject e;
                waitFor(
                    [&] {
                        e = peer.take(
                            [](QJsonObject const& x) { return x.value("t") == "cand" || x.value("t") == "gathered"; },
                            10);
                        return !e.isEmpty();
                    },
                    20000);
                if (e.isEmpty() || e.value("t") == "gathered")
                    break;
                cam->candidate(kClient, e.value("c").toString(), QString());
            }
        }
        if (expectConnected)
            EXPECT_TRUE(waitFor([&] { return look->peer() && look->peer()->connected; }, 20000))
                << "not connected:\n" << peer.errors();
        return answer;
    }

    struct Shown : QObject {
        std::vector<QVideoFrame> frames;
    };
    void watchSink(Shown& shown)
    {
        QObject::connect(cam->videoSink(), &QVideoSink::videoFrameChanged, &shown, [&shown](QVideoFrame const& f) {
            if (f.isValid())
                shown.frames.push_back(f);
        });
    }

    std::unique_ptr<MicCapture> mic;
    std::mutex lock;
    std::vector<short> heard;
    QJsonObject sendSpec;
    bool offerForwarded = false;
    std::vector<QJsonObject> heldCandidates;
    std::vector<QJsonObject> sent;
    QStringList states;
    std::unique_ptr<DeckCamera> cam;
    std::unique_ptr<DeckCameraInspector> look;
};

TEST_F(PhoneSession, CameraPicturesAndToneFromAiortc)
{
    LogCapture log;
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    listenToPhoneMic();
    make(DeckCamera::Mode::Cam, mic.get());
    sendSpec = {{"video", QJsonObject{{"w", 1280}, {"h", 720}, {"fps", 30}}},
                {"audio", QJsonObject{{"hz", 1000}, {"channels", 2}}}};
    Shown shown;
    watchSink(shown);
    QSignalSpy first(cam.get(), &DeckCamera::firstFrame);
    std::string const answer = open(true, false);
    ASSERT_FALSE(HasFailure());

    ASSERT_TRUE(waitFor([&] { return shown.frames.size() >= 60; }, 20000)) << shown.frames.size() << " pictures";
    ASSERT_GE(states.indexOf("connecting"), 0) << states.join(",").toStdString();
    EXPECT_EQ(states.indexOf("live"), states.indexOf("connecting") + 1) << states.join(",").toStdString();
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(cam->videoSize(), QSize(1280, 720));
    EXPECT_EQ(cam->codec(), "H264");
    EXPECT_EQ(look->peer()->reportedPayloadType.load(), answeredVideoType(answer));
    // In order; a picture is missing only where the pacer dropped one (as
    // a burst after the first key frame can make it do).
    int skipped = 0;
    for (std::size_t i = 0; i < shown.frames.size(); ++i) {
        EXPECT_EQ(shown.frames[i].pixelFormat(), QVideoFrameFormat::Format_YUV420P);
        EXPECT_EQ(shown.frames[i].size(), QSize(1280, 720));
        if (i > 0) {
            int const step = pictureIndex(shown.frames[i]) - pictureIndex(shown.frames[i - 1]);
            EXPECT_GE(step, 1) << "picture " << i;
            skipped += step - 1;
        }
    }
    // The drops the tick took are in its lines.
    int dropped = look->peer()->paceDrop.load();
    std::regex const dropRe(" drop ([0-9]+) q");
    for (QString const& line : log.linesWith("deck: phone camera video ")) {
        std::smatch m;
        std::string const text = line.toStdString();
        if (std::regex_search(text, m, dropRe))
            dropped += std::stoi(m[1].str());
    }
    EXPECT_LE(skipped, dropped);

    // The figures of the tick: the pictures and bits of the last second
    // (the sender makes what it can of its 30 a second), and the
    // statistics lines every other second with sound.
    std::vector<std::pair<int, quint64>> ticks;
    QObject const scope; // ends the connection with the test's own locals
    QObject::connect(cam.get(), &DeckCamera::statsChanged, &scope,
                     [&] { ticks.emplace_back(cam->fps(), look->peer()->videoFrames.load()); });
    ASSERT_TRUE(waitFor([&] { return log.countWith("deck: phone camera video ") >= 2 && ticks.size() >= 3; }, 10000));
    // The count is read here after the tick's own: a picture decoded in
    // between counts in the next second.
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_NEAR(double(ticks[i].first), double(ticks[i].second - ticks[i - 1].second), 1.0) << "tick " << i;
    // A second of pictures, not of double counts: aiortc catching up after
    // a stall on a busy machine sends up to 40 in one second.
    EXPECT_GE(cam->fps(), 10);
    EXPECT_LE(cam->fps(), 45);
    EXPECT_GT(cam->kbps(), 50);
    EXPECT_GE(log.countWith("samples/s \u00b7 2 ch"), 1) << log.lines().join("\n").toStdString();
    // The sound's line comes with every other video line: the lines count
    // the seconds with sound, so a second in which no sound came (the phone
    // sending in bursts on a busy machine) puts a video line of its own
    // between them, never a sound line.
    int const audioLines = log.countWith("deck: phone camera audio ");
    int const videoLines = log.countWith("deck: phone camera video ");
    EXPECT_LE(audioLines, videoLines + 1) << log.lines().join("\n").toStdString();

    // The phone's microphone is the PC's microphone now.
    expectMicHears(1000.0);
}

TEST_F(PhoneSession, LossAsksForKeyFramesAndSilenceMakesTheTickAskAndWait)
{
    LogCapture log;
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    make(DeckCamera::Mode::Cam);
    sendSpec = {{"video", QJsonObject{{"w", 640}, {"h", 360}, {"fps", 30}}}};
    Shown shown;
    watchSink(shown);
    open(false, false);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([&] { return cam->state() == "live"; }, 20000));
    auto const p = look->peer();

    // Loss: damaged or refused pictures, each answered by a key-frame
    // request of at most one per 300 ms.
    std::string error;
    ASSERT_TRUE(bed.setLoss(20, &error, true)) << error;
    auto const arrivals = [&](char const* type) {
        std::vector<double> at;
        for (QJsonObject const& e : peer.events())
            if (e.value("t") == QLatin1String(type))
                at.push_back(e.value("at").toDouble());
        return at;
    };
    auto const forced = [&] { return arrivals("keyframe-forced"); };
    std::size_t const forcedBefore = forced().size();
    std::size_t const asksBefore = arrivals("pli-received").size();
    ASSERT_TRUE(waitFor([&] { return p->monitorCorrupt.load() + p->decodeErrors.load() > 0 && p->lastAskMs > 0 &&
                                     forced().size() >= forcedBefore + 3; },
                        15000))
        << "damaged " << p->monitorCorrupt.load() << ", refused " << p->decodeErrors.load() << ", key frames "
        << forced().size() - forcedBefore;
    ASSERT_TRUE(bed.setLoss(0, &error, true)) << error;
    // The requests reached the phone 300 ms apart at least, less what the
    // network, the WebRTC library's report timing and the phone's event
    // loop add to one of them: up to 100 ms on a busy machine (a request
    // that came late makes the next gap short by as much, so each gap and
    // the span of them all allow for it once).
    std::vector<double> const asks = arrivals("pli-received");
    ASSERT_GE(asks.size(), asksBefore + 3);
    double constexpr late = 0.1;
    for (std::size_t i = asksBefore + 1; i < asks.size(); ++i)
        EXPECT_GE(asks[i] - asks[i - 1], 0.3 - late) << "request " << i - asksBefore;
    std::size_t const gaps = asks.size() - 1 - asksBefore;
    EXPECT_GE(asks.back() - asks[asksBefore], 0.3 * double(gaps) - late) << gaps << " gaps";
    // That shows this PC's own limit only at times: the WebRTC library
    // sends some requests as one loss report (three reports for six
    // requests in a second without the limit, 250 ms apart and more), and
    // aiortc takes so long to open its encoder afresh that its key frames
    // come about that far apart whatever it is asked. The requests as the
    // session counted them in each second's line show it whenever loss
    // damages more than four pictures a second (six to eight at 20 % loss).
    auto const mostRequests = [&] {
        std::regex const pliRe(" \u00b7 pli ([0-9]+) \u00b7 ");
        int most = 0;
        for (QString const& line : log.linesWith("deck: phone camera video ")) {
            std::smatch m;
            std::string const text = line.toStdString();
            if (std::regex_search(text, m, pliRe))
                most = std::max(most, std::stoi(m[1].str()));
        }
        return most;
    };
    EXPECT_TRUE(waitFor([&] { return mostRequests() >= 1; }, 5000)) << log.lines().join("\n").toStdString();
    EXPECT_LE(mostRequests(), 4) << log.lines().join("\n").toStdString();
    qint64 const asked = p->lastAskMs;
    std::size_t const seen = shown.frames.size();
    ASSERT_TRUE(waitFor([&] { return shown.frames.size() >= seen + 30; }, 10000));

    // Nothing at all: the tick asks on its own after 2 s, goes "waiting"
    // after 3 s, and the next picture makes it "live" again.
    QSignalSpy first(cam.get(), &DeckCamera::firstFrame);
    ASSERT_TRUE(bed.setLoss(100, &error, true)) << error;
    ASSERT_TRUE(waitFor([&] { return cam->state() == "waiting"; }, 10000));
    EXPECT_GT(p->lastKeyRequestMs, asked);
    ASSERT_TRUE(bed.setLoss(0, &error, true)) << error;
    ASSERT_TRUE(waitFor([&] { return cam->state() == "live"; }, 10000));
    EXPECT_EQ(first.count(), 0);
}

// The GStreamer sender as the phone screen: H.265 (offered first with
// KORVEL_DECK_HEVC) and H.264 at the payload type it picks.
class ScreenCodecs : public PhoneSession, public ::testing::WithParamInterface<std::pair<char const*, int>> {};

TEST_P(ScreenCodecs, PicturesOfTheCodecTheSenderChose)
{
    auto const [codec, pt] = GetParam();
    std::string error;
    ASSERT_TRUE(peer.start(bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_RTC_TEST_DIR "/gst_sender.py")}), &error)) << error;
    ASSERT_FALSE(peer.take("ready", 20000).isEmpty()) << peer.errors();
    make(DeckCamera::Mode::Screen);
    QJsonObject video{{"codec", codec}, {"w", 640}, {"h", 360}, {"fps", 30}};
    if (pt)
        video.insert("pt", pt);
    sendSpec = {{"video", video}};
    Shown shown;
    watchSink(shown);
    std::string const answer = open(false, true);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([&] { return shown.frames.size() >= 30; }, 20000)) << shown.frames.size() << " pictures";
    EXPECT_EQ(cam->codec(), QString::fromLatin1(codec));
    EXPECT_EQ(look->peer()->reportedPayloadType.load(), answeredVideoType(answer));
    if (pt)
        EXPECT_EQ(answeredVideoType(answer), pt);
    EXPECT_EQ(cam->videoSize(), QSize(640, 360));
    EXPECT_EQ(look->peer()->decodeErrors.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sender, ScreenCodecs,
                         ::testing::Values(std::make_pair("H265", 0), std::make_pair("H264", 102)),
                         [](auto const& info) { return std::string(info.param.first); });

TEST_F(PhoneSession, VoiceFromAiortcIsLiveWithItsFirstSound)
{
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    listenToPhoneMic();
    make(DeckCamera::Mode::Voice, mic.get());
    sendSpec = {{"audio", QJsonObject{{"hz", 1000}, {"channels", 1}}}};
    std::string const answer = open(true, false);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(waitFor([&] { return cam->state() == "live"; }, 20000));
    EXPECT_EQ(answer.find("m=video"), std::string::npos);
    EXPECT_FALSE(look->peer()->videoTrack);
    expectMicHears(1000.0);
}

TEST_F(PhoneSession, AnsweredWithoutTrafficTimesOutThirtySecondsAfterTheAnswer)
{
    LogCapture log;
    startAiortc();
    ASSERT_FALSE(HasFatalFailure());
    std::string error;
    ASSERT_TRUE(bed.setLoss(100, &error)) << error;
    make(DeckCamera::Mode::Cam);
    sendSpec = {{"video", QJsonObject{{"w", 320}, {"h", 240}, {"fps", 30}}}};
    open(false, false, false);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(look->peer()->answered);
    DeckCameraInspector::moveClock(29000);
    look->tick();
    EXPECT_EQ(cam->busyClient(), kClient);
    DeckCameraInspector::moveClock(1500);
    look->tick();
    EXPECT_EQ(cam->busyClient(), 0u);
    EXPECT_EQ(cam->state(), "off");
    EXPECT_EQ(log.countWith("(connect timeout)"), 1);
    EXPECT_EQ(sent.back(), (QJsonObject{{"t", "rtc-error"}, {"kind", "cam"}, {"code", "failed"}}));
}
