// The WebRTC signalling of the phones: presets, the routing by kind to the
// five session objects (recording doubles here), the phone camera's one
// slot, the checks of SDP and candidates, and the sessions ended when a
// phone goes.
#include "deck_fixture.h"

#include "deck/deckgallery.h"
#include "deck/deckrtc.h"

using namespace decktest;

namespace {

// Every call a session object got, as one line of text.
struct Calls {
    QStringList lines;
    int count(QString const& part) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](QString const& l) { return l.contains(part); }));
    }
};

struct PreviewDouble : DeckRtc {
    Calls calls;
    QString startError;
    deck::RtcQuality quality;
    QString start(quint64 id, QString const& device, deck::RtcQuality const& q, QJsonObject const& turn) override
    {
        quality = q;
        calls.lines << QStringLiteral("start %1 %2 %3 turn=%4").arg(id).arg(device, q.name).arg(turn.isEmpty() ? 0 : 1);
        return startError;
    }
    void answer(quint64 id, QString const& sdp) override { calls.lines << QStringLiteral("answer %1 %2").arg(id).arg(sdp.size()); }
    void candidate(quint64 id, QString const& c, QString const& mid) override
    {
        calls.lines << QStringLiteral("candidate %1 [%2] [%3]").arg(id).arg(c, mid);
    }
    void stop(quint64 id, char const* reason) override { calls.lines << QStringLiteral("stop %1 %2").arg(id).arg(reason); }
};

struct FileDouble : DeckFileRtc {
    Calls calls;
    QString start(quint64 id, QString const&, QString const& path, QJsonObject const&) override
    {
        calls.lines << QStringLiteral("start %1 %2").arg(id).arg(path);
        return QString();
    }
    void answer(quint64 id, QString const&) override { calls.lines << QStringLiteral("answer %1").arg(id); }
    void candidate(quint64 id, QString const&, QString const&) override { calls.lines << QStringLiteral("candidate %1").arg(id); }
    void stop(quint64 id, char const* reason) override { calls.lines << QStringLiteral("stop %1 %2").arg(id).arg(reason); }
};

// One slot, like the phone camera sessions: "busy" for a second client.
struct CamDouble : DeckCamRtc {
    Calls calls;
    quint64 holder = 0;
    deck::CamQuality quality;
    bool mic = false;
    deck::CamState camState;
    QString start(quint64 id, QString const&, deck::CamQuality const& q, bool m, QJsonObject const&) override
    {
        calls.lines << QStringLiteral("start %1 %2 mic=%3").arg(id).arg(q.name).arg(m ? 1 : 0);
        if (holder != 0 && holder != id)
            return QStringLiteral("busy");
        holder = id;
        quality = q;
        mic = m;
        return QString();
    }
    void answer(quint64 id, QString const&) override { calls.lines << QStringLiteral("answer %1").arg(id); }
    void candidate(quint64 id, QString const&, QString const&) override { calls.lines << QStringLiteral("candidate %1").arg(id); }
    void stop(quint64 id, char const* reason) override
    {
        calls.lines << QStringLiteral("stop %1 %2").arg(id).arg(reason);
        if (id == holder)
            holder = 0;
    }
    void state(quint64 id, deck::CamState const& s) override
    {
        calls.lines << QStringLiteral("state %1").arg(id);
        camState = s;
    }
    quint64 busyClient() const override { return holder; }
};

struct PathGallery : DeckGallery {
    QString command(QString const&, QJsonObject const&, bool, QString const&, QString const&, QJsonObject*) override
    {
        return QStringLiteral("unknown_action");
    }
    QString filePath(QString const& id) const override
    {
        return id == QLatin1String("known") ? QStringLiteral("/captures/known.mp4") : QString();
    }
};

class DeckRtcTest : public DeckServerTest {
protected:
    void startWithSessions()
    {
        start();
        server->setRtc(&preview);
        server->setFileRtc(&files);
        server->setCamRtc(&cam);
        server->setScreenRtc(&screen);
        server->setVoiceRtc(&voice);
        server->setGallery(&gallery);
    }
    void TearDown() override
    {
        if (server) {
            server->setRtc(nullptr);
            server->setFileRtc(nullptr);
            server->setCamRtc(nullptr);
            server->setScreenRtc(nullptr);
            server->setVoiceRtc(nullptr);
            server->setGallery(nullptr);
        }
        DeckServerTest::TearDown();
    }
    // Sends `inner` sealed from `name`, then a ping, and waits for the pong:
    // whatever the frame caused has happened by then.
    void play(QString const& name, QString const& inner)
    {
        int const pongs = int(received(name, "pong").size());
        testPhone().seal(name, inner);
        testPhone().seal(name, R"({"t":"ping"})");
        ASSERT_TRUE(testPhone().waitFor([&] { return received(name, "pong").size() > pongs; })) << qPrintable(inner);
    }

    PreviewDouble preview;
    FileDouble files;
    CamDouble cam;
    CamDouble screen;
    CamDouble voice;
    PathGallery gallery;
};

} // namespace

TEST(DeckRtcChecks, PresetsSdpCandidatesAndCameraState)
{
    deck::RtcQuality r;
    ASSERT_TRUE(deck::rtcQuality(QJsonValue(QJsonValue::Undefined), &r));
    EXPECT_EQ(r.name, "720p30");
    EXPECT_EQ(r.kbps, 3000);
    ASSERT_TRUE(deck::rtcQuality(QJsonValue(), &r));
    ASSERT_TRUE(deck::rtcQuality("1080p60", &r));
    EXPECT_EQ(std::tuple(r.height, r.fps, r.kbps), std::tuple(1080, 60, 8000));
    for (QJsonValue const& bad : {QJsonValue("720p60"), QJsonValue("1080p30"), QJsonValue(720), QJsonValue("")})
        EXPECT_FALSE(deck::rtcQuality(bad, &r));

    struct CamCase {
        QJsonValue q;
        int height, fps, kbps;
    };
    for (CamCase const& c : {CamCase {QJsonValue(QJsonValue::Undefined), 720, 30, 2500}, CamCase {QJsonValue(), 720, 30, 2500},
                             CamCase {"1080p30", 1080, 30, 5000}, CamCase {"720p60", 720, 60, 6000},
                             CamCase {"1080p60", 1080, 60, 12000}}) {
        deck::CamQuality q;
        ASSERT_TRUE(deck::camQuality(c.q, &q));
        EXPECT_EQ(std::tuple(q.height, q.fps, q.kbps), std::tuple(c.height, c.fps, c.kbps)) << qPrintable(q.name);
    }
    deck::CamQuality q;
    EXPECT_FALSE(deck::camQuality("1080P60", &q));
    EXPECT_FALSE(deck::camQuality(true, &q));
    EXPECT_EQ(deck::voiceQuality().name, "voice");
    EXPECT_EQ(deck::voiceQuality().kbps, 64);

    QString const sdp = QStringLiteral("v=0\r\n") + QString(12283, QLatin1Char('a'));
    ASSERT_EQ(sdp.size(), 12288);
    EXPECT_TRUE(deck::validSdp(sdp));
    EXPECT_FALSE(deck::validSdp(sdp + "a"));
    EXPECT_FALSE(deck::validSdp(""));
    EXPECT_FALSE(deck::validSdp("V=0"));
    EXPECT_FALSE(deck::validSdp(QJsonValue(1)));

    QString const cand = QStringLiteral("candidate:1 1 udp 2122260223 192.168.1.5 50000 typ host");
    QJsonValue const none(QJsonValue::Undefined);
    struct CandCase {
        QJsonValue c, mid;
        bool ok;
    };
    for (CandCase const& c : {
             CandCase {cand, "0", true},
             CandCase {"a=" + cand, none, true},
             CandCase {"", QJsonValue(), true},
             CandCase {cand + "\n", "0", false},
             CandCase {cand, "0\r", false},
             CandCase {"candidate:" + QString(502, QLatin1Char('x')), "0", true},
             CandCase {"candidate:" + QString(503, QLatin1Char('x')), "0", false},
             CandCase {cand, QString(32, QLatin1Char('m')), true},
             CandCase {cand, QString(33, QLatin1Char('m')), false},
             CandCase {"Candidate:1", "0", false},
             CandCase {"x candidate:1", "0", false},
             CandCase {QJsonValue(), "0", false},
             CandCase {cand, 0, false},
         }) {
        EXPECT_EQ(deck::validCandidate(c.c, c.mid), c.ok) << qPrintable(c.c.toString().left(40));
    }

    struct StateCase {
        QJsonObject msg;
        bool ok;
        bool torch;
    };
    for (StateCase const& c : {
             StateCase {{{"facing", "front"}, {"mic", false}}, true, false},
             StateCase {{{"facing", "back"}, {"mic", true}, {"torch", true}}, true, true},
             StateCase {{{"facing", "side"}, {"mic", true}}, false, false},
             StateCase {{{"facing", "back"}}, false, false},
             StateCase {{{"facing", "back"}, {"mic", "yes"}}, false, false},
             StateCase {{{"facing", "back"}, {"mic", true}, {"torch", 1}}, false, false},
             StateCase {{{"mic", true}}, false, false},
         }) {
        deck::CamState s {"unchanged", true, true};
        EXPECT_EQ(deck::parseCamState(c.msg, &s), c.ok) << qPrintable(compact(c.msg));
        if (c.ok) {
            EXPECT_EQ(s.facing, c.msg.value("facing").toString());
            EXPECT_EQ(s.torch, c.torch);
        } else {
            EXPECT_EQ(s.facing, "unchanged");
        }
    }
}

TEST_F(DeckRtcTest, PreviewStartsAtItsPresetsAndIgnoresOthers)
{
    startWithSessions();
    quint64 const a = livePhone("a", "Pixel");
    play("a", R"({"t":"rtc-start"})");
    ASSERT_EQ(preview.calls.lines.size(), 1);
    EXPECT_EQ(preview.calls.lines[0], QStringLiteral("start %1 Pixel 720p30 turn=0").arg(a));
    EXPECT_EQ(std::tuple(preview.quality.height, preview.quality.fps, preview.quality.kbps), std::tuple(720, 30, 3000));
    EXPECT_EQ(log->countWith("deck: preview start from Pixel (720p30, lan, no TURN) → offer"), 1);
    play("a", R"({"t":"rtc-start","kind":"preview","q":"720p60"})");
    play("a", R"({"t":"rtc-start","kind":null,"q":5})");
    EXPECT_EQ(preview.calls.lines.size(), 1) << "no preview preset: not started";
    preview.startError = "no_game";
    play("a", R"({"t":"rtc-start","q":"1080p60"})");
    EXPECT_EQ(preview.quality.kbps, 8000);
    QList<QJsonObject> const errors = received("a", "rtc-error");
    ASSERT_EQ(errors.size(), 1) << "the unknown presets got no answer";
    EXPECT_EQ(errors[0], (QJsonObject {{"t", "rtc-error"}, {"code", "no_game"}}));

    // Answer, candidates, stop, with the checks in front.
    QString const sdp = QStringLiteral("v=0\\r\\n") + QString(12283, QLatin1Char('s'));
    play("a", QStringLiteral(R"({"t":"rtc-answer","sdp":"%1"})").arg(sdp));
    play("a", QStringLiteral(R"({"t":"rtc-answer","sdp":"%1s"})").arg(sdp));
    play("a", R"({"t":"rtc-cand","c":"candidate:1 1 udp 1 10.0.0.1 5 typ host","mid":"0"})");
    play("a", R"({"t":"rtc-cand","c":"candidate:1\nx","mid":"0"})");
    play("a", QStringLiteral(R"({"t":"rtc-cand","c":"candidate:%1"})").arg(QString(503, QLatin1Char('x'))));
    play("a", R"({"t":"rtc-cand","c":"typ host"})");
    play("a", R"({"t":"rtc-cand","c":""})");
    play("a", R"({"t":"rtc-stop"})");
    play("a", R"({"t":"rtc-teleport"})");
    play("a", R"({"t":"rtc-start","kind":"hologram"})");
    QStringList const expected {
        QStringLiteral("answer %1 12288").arg(a),
        QStringLiteral("candidate %1 [candidate:1 1 udp 1 10.0.0.1 5 typ host] [0]").arg(a),
        QStringLiteral("candidate %1 [] []").arg(a),
        QStringLiteral("stop %1 phone stopped").arg(a),
    };
    EXPECT_EQ(preview.calls.lines.mid(2), expected);
    EXPECT_EQ(received("a", "rtc-error").size(), 1);
    EXPECT_TRUE(testPhone().closed("a").isEmpty());
    EXPECT_FALSE(log->lines().join('\n').contains("10.0.0.1")) << "candidates are not logged";

    // Without the preview: unavailable.
    server->setRtc(nullptr);
    play("a", R"({"t":"rtc-start"})");
    EXPECT_EQ(received("a", "rtc-error").last(), (QJsonObject {{"t", "rtc-error"}, {"code", "unavailable"}}));
}

TEST_F(DeckRtcTest, FileShareNeedsAKnownCaptureId)
{
    startWithSessions();
    quint64 const a = livePhone("a", "Pixel");
    play("a", QStringLiteral(R"({"t":"rtc-start","kind":"file","file":"%1"})").arg(QString(65, QLatin1Char('f'))));
    play("a", R"({"t":"rtc-start","kind":"file","file":7})");
    EXPECT_TRUE(received("a", "rtc-error").isEmpty()) << "no answer";
    play("a", R"({"t":"rtc-start","kind":"file","file":"nothing"})");
    EXPECT_EQ(received("a", "rtc-error").last(), (QJsonObject {{"t", "rtc-error"}, {"kind", "file"}, {"code", "unknown_id"}}));
    EXPECT_EQ(log->countWith("deck: file share start from Pixel (lan) → unknown_id"), 1);
    play("a", R"({"t":"rtc-start","kind":"file","file":"known"})");
    play("a", R"({"t":"rtc-answer","kind":"file","sdp":"v=0"})");
    play("a", R"({"t":"rtc-stop","kind":"file"})");
    EXPECT_EQ(files.calls.lines, (QStringList {QStringLiteral("start %1 /captures/known.mp4").arg(a),
                                               QStringLiteral("answer %1").arg(a),
                                               QStringLiteral("stop %1 phone stopped").arg(a)}));
    EXPECT_EQ(log->countWith("deck: file share start from Pixel (lan, no TURN) → offer"), 1);
    server->setGallery(nullptr);
    play("a", R"({"t":"rtc-start","kind":"file","file":"known"})");
    EXPECT_EQ(received("a", "rtc-error").last().value("code").toString(), "unavailable");
}

TEST_F(DeckRtcTest, CameraScreenAndVoiceShareTheSlotRules)
{
    startWithSessions();
    quint64 const a = livePhone("a", "Pixel", false, "phone-a");
    play("a", R"({"t":"rtc-start","kind":"cam","q":"1080p60"})");
    EXPECT_EQ(std::tuple(cam.quality.height, cam.quality.fps, cam.quality.kbps), std::tuple(1080, 60, 12000));
    EXPECT_TRUE(cam.mic) << "mic defaults to on";
    EXPECT_EQ(log->countWith(QStringLiteral("deck: phone cam start from Pixel #%1 (1080p60, mic on, lan, no TURN) → offer").arg(a)), 1);
    play("a", R"({"t":"rtc-start","kind":"cam","q":"4k"})");
    EXPECT_EQ(cam.calls.count("start"), 1);

    // Voice only with the screen.
    play("a", R"({"t":"rtc-start","kind":"voice"})");
    EXPECT_EQ(received("a", "rtc-error").last(), (QJsonObject {{"t", "rtc-error"}, {"kind", "voice"}, {"code", "no_screen"}}));
    EXPECT_EQ(voice.calls.count("start"), 0);
    play("a", R"({"t":"rtc-start","kind":"screen","mic":"no"})");
    EXPECT_TRUE(screen.mic) << "a mic that is no bool counts as on";
    EXPECT_EQ(screen.quality.name, "720p30");
    play("a", R"({"t":"rtc-start","kind":"voice","q":"garbage","mic":false})");
    EXPECT_EQ(voice.quality.name, "voice");
    EXPECT_TRUE(voice.mic);
    EXPECT_EQ(voice.holder, a);
    EXPECT_EQ(log->countWith("deck: phone screen start from Pixel"), 1);
    EXPECT_EQ(log->countWith("(720p30, game sound on, lan, no TURN) → offer"), 1);
    EXPECT_EQ(log->countWith("(voice, voice on, lan, no TURN) → offer"), 1);

    // Stopping the screen ends the microphone.
    play("a", R"({"t":"rtc-stop","kind":"screen"})");
    EXPECT_EQ(screen.calls.lines.last(), QStringLiteral("stop %1 phone stopped").arg(a));
    EXPECT_EQ(voice.calls.lines.last(), QStringLiteral("stop %1 screen stopped").arg(a));

    // The same phone on a new connection takes the camera over.
    quint64 const a2 = livePhone("a2", "Pixel", false, "phone-a");
    play("a2", R"({"t":"rtc-start","kind":"cam","mic":false})");
    EXPECT_EQ(cam.calls.lines.mid(cam.calls.lines.size() - 2),
              (QStringList {QStringLiteral("stop %1 replaced by the same phone").arg(a),
                            QStringLiteral("start %1 720p30 mic=0").arg(a2)}));
    EXPECT_EQ(cam.holder, a2);
    EXPECT_EQ(log->countWith("deck: phone cam slot held by the same phone → handing to the new connection"), 1);

    // Another phone: busy from the session, and the holder keeps it.
    livePhone("b", "Tablet", false, "phone-b");
    play("b", R"({"t":"rtc-start","kind":"cam"})");
    EXPECT_EQ(received("b", "rtc-error").last(), (QJsonObject {{"t", "rtc-error"}, {"kind", "cam"}, {"code", "busy"}}));
    EXPECT_EQ(cam.holder, a2);
    EXPECT_EQ(cam.calls.count("stop"), 1);

    // A holder that is gone from the list is stopped for the newcomer.
    cam.holder = 999;
    play("b", R"({"t":"rtc-start","kind":"cam"})");
    EXPECT_EQ(cam.calls.count("stop 999 client vanished"), 1);
    EXPECT_EQ(log->countWith("deck: phone cam slot held by a vanished client → handing to the new connection"), 1);

    // Camera state: only well-formed frames reach the camera.
    int const states = cam.calls.count("state");
    play("b", R"({"t":"cam-state","facing":"side","mic":true})");
    EXPECT_EQ(cam.calls.count("state"), states);
    play("b", R"({"t":"cam-state","facing":"front","mic":false})");
    EXPECT_EQ(cam.calls.count("state"), states + 1);
    EXPECT_EQ(cam.camState.facing, "front");
    EXPECT_FALSE(cam.camState.torch);
    EXPECT_TRUE(received("b", "error").isEmpty());

    // Without the objects: unavailable.
    server->setCamRtc(nullptr);
    play("b", R"({"t":"rtc-start","kind":"cam"})");
    EXPECT_EQ(received("b", "rtc-error").last().value("code").toString(), "unavailable");
    play("b", R"({"t":"cam-state","facing":"front","mic":false})");
}

// A dropped phone's sessions end on every object, then again when its
// record goes.
TEST_F(DeckRtcTest, ADroppedPhonesSessionsAreStoppedEverywhere)
{
    startWithSessions();
    quint64 const a = livePhone("a");
    testPhone().seal("a", R"({"t":"ping"})", "q_skipped");
    ASSERT_TRUE(testPhone().waitClosed("a"));
    ASSERT_TRUE(korvel::test::waitFor([&] { return !DeckServerInspector(*server).clientIds().contains(a); }, 10000));
    QString const closed = QStringLiteral("stop %1 session closed").arg(a);
    QString const gone = QStringLiteral("stop %1 phone disconnected").arg(a);
    for (Calls const* calls : {&preview.calls, &cam.calls, &screen.calls, &voice.calls})
        EXPECT_EQ(calls->lines, (QStringList {closed, gone}));
    EXPECT_EQ(files.calls.lines, (QStringList {closed, gone}));
}
