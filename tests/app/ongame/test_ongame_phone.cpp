// A paired phone lends the program on a game its camera and its screen, as
// a new user sets it up: the Facecam page on the phone, the camera shared
// (1280x720 at 30 fps with a 1 kHz tone), Phone mic chosen on the Audio
// page, then the phone's screen shared with 660 Hz while the capture test
// game plays 440 Hz, and a recording. The host's own microphone is a test
// microphone at 300 Hz, so a Mic track that holds the phone's tone and not
// that one shows the choice took. Then the camera slot through the server
// (a second phone refused, the same phone restarting) and the program's
// shutdown with sessions open. The test phone signs in over loopback; its
// media come from aiortc phones in a network namespace of their own behind
// a veth pair.
#include "ongame_rig.h"
#include "ongame_x11.h"

#include "aiortc_phone.h"
#include "audio_test_support.h"
#include "export_test_util.h"
#include "free_ports.h"
#include "log_capture.h"
#include "netbed.h"
#include "phone.h"
#include "test_microphone.h"
#include "thread_names.h"

#include "deck/deckcamera.h"
#include "deck/deckserver.h"
#include "inputs/dasminmicmeter.h"
#include "inputs/miccapture.h"
#include "tree_paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>

#include <unistd.h>

using namespace ongame;

namespace {

QString const kPhoneName = QStringLiteral("Sharing phone");

// The loudest of the meter's 32 bands, -1 while it shows nothing.
int loudestBand(DasminMicMeter const* meter)
{
    QVariantList const bands = meter->bands();
    int loudest = -1;
    double top = 0.0;
    for (int i = 0; i < bands.size(); ++i) {
        if (bands[i].toDouble() > top) {
            top = bands[i].toDouble();
            loudest = i;
        }
    }
    return loudest;
}

// The item under `in` that is the option `text` of a segmented picker.
QQuickItem* optionNamed(QQuickItem* in, QString const& text)
{
    if (!in)
        return nullptr;
    for (QQuickItem* c : in->childItems()) {
        if (c->property("selected").isValid() && c->property("modelData").toString() == text)
            return c;
        if (QQuickItem* found = optionNamed(c, text))
            return found;
    }
    return nullptr;
}

// The states a phone session went through, each change once.
struct StateTrail {
    explicit StateTrail(DeckCamera* cam)
        : states {cam->state()}
    {
        QObject::connect(cam, &DeckCamera::changed, &context, [this, cam] {
            if (states.isEmpty() || states.last() != cam->state())
                states << cam->state();
            // What the own sink held when the session first went live.
            if (cam->state() == QLatin1String("live") && !liveSeen) {
                liveSeen = true;
                liveFrame = cam->videoSink()->videoFrame();
                liveSize = cam->videoSize();
            }
        });
    }
    QStringList states;
    QObject context;
    bool liveSeen = false;
    QVideoFrame liveFrame;
    QSize liveSize;
};

class PhoneOnGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            FAIL() << "needs the test session (X server, window manager, compositing manager, sound server)";
        ASSERT_TRUE(korvel::test::privateNetworkError().empty()) << korvel::test::privateNetworkError();
        std::string error;
        ASSERT_TRUE(bed.up(&error)) << error;
        ASSERT_TRUE(korvel::test::have_sound_server());
        mic = std::make_unique<korvel::test::TestMicrophone>("korvel_phone_mic_" + std::to_string(getpid()),
                                                            "Phone Test Own Mic", 300);
        ASSERT_TRUE(mic->plugged());
        mic->makeDefault();
        port = decktest::freePortPair();
        ASSERT_GT(port, 0);
        qputenv("KORVEL_DECK_LISTEN", "127.0.0.1");
        qputenv("KORVEL_TEST_DECK_URI", "1");
        rig = std::make_unique<Rig>();
        QSettings s;
        s.setValue(QStringLiteral("capture/game_audio"), true);
        s.setValue(QStringLiteral("capture/mic_audio"), true);
        s.setValue(QStringLiteral("deck/enabled"), true);
        s.setValue(QStringLiteral("deck/remote"), false); // nothing leaves this machine
        s.setValue(QStringLiteral("deck/port"), port);
        rig->gameArgs << QStringLiteral("--freq") << QStringLiteral("440");
    }
    void TearDown() override
    {
        rig.reset();
        qunsetenv("KORVEL_TEST_DECK_URI");
        qunsetenv("KORVEL_DECK_LISTEN");
        mic.reset();
    }

    // The aiortc phone that sends one session's media, in the bed.
    std::unique_ptr<AiortcPhone> mediaPhone()
    {
        QStringList argv;
        for (std::string const& a : bed.inPeer({"/usr/bin/python3", korveltest::treePath(KORVEL_AIORTC_PEER)}))
            argv << QString::fromStdString(a);
        auto peer = std::make_unique<AiortcPhone>(argv);
        EXPECT_TRUE(peer->ready()) << peer->process.readAllStandardError().data();
        return peer;
    }
    // The test phone's connection `name`, paired as `device`.
    void pair(QString const& name, QString const& device)
    {
        ASSERT_TRUE(phone.started());
        deck->startPairing();
        ASSERT_TRUE(phone.connect(name, "127.0.0.1", port));
        ASSERT_TRUE(phone.waitFrames(name, 1));
        phone.command({{"op", "pair"}, {"name", name}, {"device", device}, {"deviceName", kPhoneName},
                       {"uri", deck->testPairingUri()}});
        ASSERT_TRUE(waitFor([&] { return !phone.event(name, "paired").isEmpty(); }, 20000));
    }
    QList<QJsonObject> received(QString const& name, char const* type, QString const& kind)
    {
        QList<QJsonObject> out;
        for (QJsonObject const& m : phone.messages(name, QLatin1String(type))) {
            if (m.value("kind").toString() == kind)
                out << m;
        }
        return out;
    }
    void start(QString const& name, QString const& kind)
    {
        QJsonObject const start {{"t", "rtc-start"}, {"kind", kind}, {"q", "720p30"}, {"mic", true}};
        phone.seal(name, QString::fromUtf8(QJsonDocument(start).toJson(QJsonDocument::Compact)));
    }
    // Connection "a" shares `kind`; `peer` answers the offer and sends
    // `media`. Candidates go on being relayed through relay().
    void share(AiortcPhone& peer, QString const& kind, QJsonObject const& media)
    {
        start("a", kind);
        ASSERT_TRUE(waitFor([&] { return !received("a", "rtc-offer", kind).isEmpty(); }, 20000))
            << qPrintable(log.lines().join('\n'));
        peer.tell({{"t", "offer"}, {"sdp", received("a", "rtc-offer", kind).last().value("sdp")}, {"send", media}});
        ASSERT_TRUE(waitFor([&] {
            relay();
            return !peer.said("answer").isEmpty();
        }, 20000)) << peer.process.readAllStandardError().data();
        QJsonObject const answer {{"t", "rtc-answer"}, {"kind", kind}, {"sdp", peer.said("answer").value("sdp")}};
        phone.seal("a", QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
        peers[kind] = &peer;
    }
    // The PC's candidates of each session to its aiortc phone.
    void relay()
    {
        for (auto it = peers.begin(); it != peers.end(); ++it) {
            QList<QJsonObject> const cands = received("a", "rtc-cand", it.key());
            for (int& told = relayed[it.key()]; told < cands.size(); ++told)
                it.value()->tell({{"t", "cand"}, {"c", cands[told].value("c")}, {"mid", cands[told].value("mid")}});
        }
    }
    bool waitRelaying(std::function<bool()> const& done, int ms = 30000)
    {
        return waitFor([&] {
            relay();
            return done();
        }, ms);
    }

    // The settings window on page `index` at the left of the screen, and
    // that page's item.
    QQuickItem* openPage(int index, QString const& pageName)
    {
        QQuickWindow* const config = rig->windowNamed("config");
        if (!config)
            return nullptr;
        rig->app()->openConfigPage(index);
        if (!waitFor([&] { return config->isVisible() && viewable(config->winId()); }))
            return nullptr;
        config->resize(QSize(1040, 1000));
        config->setPosition(0, 40);
        if (!waitFor([&] { return windowArea(config->winId()).size() == QSize(1040, 1000); }, 10000))
            return nullptr;
        QQuickItem* const page = childItem(config->contentItem(), pageName);
        if (!page || !waitFor([&] { return page->isVisible(); }))
            return nullptr;
        return page;
    }
    // Scrolls `page` so that `target` is in view.
    static void reveal(QQuickItem* page, QQuickItem* target)
    {
        auto* flick = page->property("contentItem").value<QQuickItem*>();
        auto* content = flick ? flick->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!content)
            return;
        QPointF const at = target->mapToItem(content, QPointF(0, 0));
        double const maxY = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        flick->setProperty("contentY", std::clamp(at.y() - 40.0, 0.0, maxY));
    }
    // A click through the X server in the middle of `target`, once the
    // window has drawn it where Qt says it is.
    static void clickOn(QQuickItem* page, QQuickItem* target)
    {
        reveal(page, target);
        QQuickWindow* const window = target->window();
        // The scroll is applied at the next frame. The render thread swaps
        // the frames: queued to this thread, its call never reaches a
        // receiver that is going away here (a spy called there could be).
        QObject guard;
        bool drawn = false;
        QObject::connect(window, &QQuickWindow::frameSwapped, &guard, [&] { drawn = true; }, Qt::QueuedConnection);
        window->update();
        EXPECT_TRUE(waitFor([&] { return drawn; }, 5000)) << "the window drew no frame after the scroll";
        QPointF const at = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2));
        click(at.toPoint());
    }
    // A picture of `target` as its window shows it, kept in test-shots/.
    static QImage shotOf(QQuickItem* target, QString const& name)
    {
        QQuickWindow* const window = target->window();
        QImage const whole = window->grabWindow();
        double const r = window->devicePixelRatio();
        QRectF const at = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        QImage const part = whole.copy(QRect(int(at.x() * r), int(at.y() * r), int(at.width() * r), int(at.height() * r)));
        saveShot(part, name);
        return part;
    }

    korvel::test::NetBed bed;
    std::unique_ptr<korvel::test::TestMicrophone> mic;
    int port = 0;
    korvel::test::LogCapture log {korvel::test::LogCapture::Options {true}};
    std::unique_ptr<Rig> rig;
    DeckServer* deck = nullptr;
    TestPhone phone;
    QMap<QString, AiortcPhone*> peers;
    QMap<QString, int> relayed;
};

} // namespace

TEST_F(PhoneOnGame, CameraAndScreenOfAPairedPhoneAreRecordedAndTheProgramEndsWithSessionsOpen)
{
    ASSERT_TRUE(rig->start());
    AppController* const app = rig->app();
    deck = qobject_cast<DeckServer*>(app->property("deck").value<QObject*>());
    ASSERT_NE(deck, nullptr);
    ASSERT_TRUE(waitFor([&] { return deck->running(); })) << qPrintable(deck->error());
    auto* const cam = qobject_cast<DeckCamera*>(app->property("phoneCam").value<QObject*>());
    auto* const screen = qobject_cast<DeckCamera*>(app->property("phoneScreen").value<QObject*>());
    auto* const micSource = qobject_cast<MicCapture*>(app->property("mic").value<QObject*>());
    auto* const meter = qobject_cast<DasminMicMeter*>(app->property("micMeter").value<QObject*>());
    ASSERT_TRUE(cam && screen && micSource && meter);
    ASSERT_NO_FATAL_FAILURE(pair("a", "sharer"));

    // The Facecam page: the phone as the facecam's source.
    QQuickItem* const facecam = openPage(3, QStringLiteral("facecamPage"));
    ASSERT_NE(facecam, nullptr);
    QQuickItem* const phoneOption = optionNamed(childItem(facecam, QStringLiteral("sourcePicker")), QStringLiteral("Phone"));
    ASSERT_NE(phoneOption, nullptr);
    clickOn(facecam, phoneOption);
    QObject* const camSettings = app->property("cam").value<QObject*>();
    ASSERT_TRUE(waitFor([&] { return camSettings->property("source").toInt() == 2; }))
        << camSettings->property("source").toInt();

    // The camera shared: "connecting", then "live" with the first picture
    // in the session's own sink.
    StateTrail camTrail(cam);
    std::unique_ptr<AiortcPhone> const camPeer = mediaPhone();
    ASSERT_NO_FATAL_FAILURE(share(*camPeer, "cam", {{"video", QJsonObject {{"w", 1280}, {"h", 720}, {"fps", 30}}},
                                                    {"audio", QJsonObject {{"hz", 1000}}}}));
    ASSERT_TRUE(waitRelaying([&] { return cam->state() == QLatin1String("live"); }))
        << qPrintable(log.lines().join('\n'));
    EXPECT_EQ(camTrail.states.join(" > ").toStdString(), "off > connecting > live");
    EXPECT_TRUE(camTrail.liveFrame.isValid());
    EXPECT_EQ(camTrail.liveFrame.size(), QSize(1280, 720));
    EXPECT_EQ(camTrail.liveFrame.pixelFormat(), QVideoFrameFormat::Format_YUV420P);
    EXPECT_EQ(camTrail.liveSize, QSize(1280, 720));
    EXPECT_TRUE(log.contains(QStringLiteral("deck: phone camera \u2192 facecam card")));
    EXPECT_TRUE(waitRelaying([&] { return cam->fps() > 0; }, 20000));

    // The Facecam page's phone row.
    QQuickItem* const statusRow = childItem(facecam, QStringLiteral("phoneStatusRow"));
    ASSERT_NE(statusRow, nullptr);
    EXPECT_TRUE(statusRow->isVisible());
    EXPECT_EQ(statusRow->property("label").toString(), QStringLiteral("Live \u00b7 ") + kPhoneName);

    // The Audio page: the own microphone's 300 Hz on the meter, then Phone
    // mic chosen and the phone's 1 kHz in the 1 kHz bands.
    QQuickItem* const audio = openPage(2, QStringLiteral("audioPage"));
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(waitFor([&] {
        int const loudest = loudestBand(meter);
        return meter->enabled() && loudest >= 8 && loudest <= 10;
    }, 20000))
        << "loudest band " << loudestBand(meter);
    QQuickItem* const phoneMic = optionNamed(childItem(audio, QStringLiteral("sourcePicker")), QStringLiteral("Phone mic"));
    ASSERT_NE(phoneMic, nullptr);
    clickOn(audio, phoneMic);
    ASSERT_TRUE(waitFor([&] { return micSource->source() == 2; })) << micSource->source();
    EXPECT_TRUE(waitRelaying([&] {
        int const loudest = loudestBand(meter);
        return (loudest == 16 || loudest == 17) && meter->level() > 0.3;
    }, 20000)) << "loudest band " << loudestBand(meter) << ", level " << meter->level();
    QQuickItem* const phoneRow = childItem(audio, QStringLiteral("phoneRow"));
    ASSERT_NE(phoneRow, nullptr);
    EXPECT_TRUE(phoneRow->isVisible());
    EXPECT_EQ(phoneRow->property("description").toString(),
              QStringLiteral("Your voice from %1, sent with the Phone camera picture.").arg(kPhoneName));
    shotOf(childItem(audio, QStringLiteral("sourceCard")), QStringLiteral("phone-audio-source"));

    // Back on the Facecam page, its switch for the phone's mic says so too.
    ASSERT_EQ(openPage(3, QStringLiteral("facecamPage")), facecam);
    EXPECT_TRUE(childItem(facecam, QStringLiteral("phoneMicSwitch"))->property("checked").toBool());
    reveal(facecam, statusRow);
    shotOf(childItem(facecam, QStringLiteral("sourceCard")), QStringLiteral("phone-facecam-source"));
    QQuickItem* const preview = childItem(facecam, QStringLiteral("previewCard"));
    reveal(facecam, preview);
    shotOf(preview, QStringLiteral("phone-facecam-preview"));

    // The phone's screen beside the camera, 660 Hz: the game stays the
    // attached one.
    StateTrail screenTrail(screen);
    std::unique_ptr<AiortcPhone> const screenPeer = mediaPhone();
    ASSERT_NO_FATAL_FAILURE(share(*screenPeer, "screen", {{"video", QJsonObject {{"w", 640}, {"h", 360}, {"fps", 30}}},
                                                          {"audio", QJsonObject {{"hz", 660}}}}));
    ASSERT_TRUE(waitRelaying([&] { return screen->state() == QLatin1String("live"); }))
        << qPrintable(log.lines().join('\n'));
    EXPECT_EQ(screenTrail.states.join(" > ").toStdString(), "off > connecting > live");
    EXPECT_TRUE(waitRelaying([&] { return log.countWith(QStringLiteral("deck: phone screen audio ")) >= 1; }, 20000));
    EXPECT_TRUE(app->attached());
    EXPECT_EQ(app->property("attachedTitle").toString(), QStringLiteral("KORVEL On-Game Test %1").arg(QCoreApplication::applicationPid()));

    // A recording: the game's 440 Hz and the phone screen's 660 Hz in
    // "Game", the phone camera's 1 kHz alone in "Mic".
    QString mp4;
    relay();
    mp4 = rig->record(4000);
    ASSERT_FALSE(mp4.isEmpty());
    QJsonArray const streams = exporttest::probe(mp4).value("streams").toArray();
    QStringList titles;
    for (QJsonValue const& s : streams) {
        if (s.toObject().value("codec_type").toString() == QLatin1String("audio"))
            titles << s.toObject().value("tags").toObject().value("handler_name").toString();
    }
    ASSERT_EQ(titles.join(" | ").toStdString(), "Game + Mic | Game | Mic");
    std::vector<float> const game = exporttest::decodeAudio(mp4, 1);
    std::vector<float> const voice = exporttest::decodeAudio(mp4, 2);
    ASSERT_GT(game.size(), 96000u);
    ASSERT_GT(voice.size(), 96000u);
    auto tones = [](std::vector<float> const& sound) {
        std::map<int, double> out;
        // 800 Hz is in neither: the floor, for the output.
        for (int hz : {300, 440, 660, 800, 1000})
            out[hz] = exporttest::toneAmplitude(sound, hz, 24000);
        return out;
    };
    std::map<int, double> const inGame = tones(game);
    std::map<int, double> const inMic = tones(voice);
    for (auto [hz, level] : inGame)
        std::cout << "Game " << hz << " Hz " << level << "   Mic " << hz << " Hz " << inMic.at(hz) << "\n";
    EXPECT_GT(inGame.at(440), 0.02);
    EXPECT_GT(inGame.at(660), 0.05);
    // What the tones in the other track reach at most: a stand-in game's
    // own sound has jumps of phase on a busy machine that splatter a few
    // thousandths across the spectrum.
    EXPECT_LT(inGame.at(1000), 0.02);
    EXPECT_LT(inGame.at(300), 0.02);
    EXPECT_GT(inMic.at(1000), 0.05);
    EXPECT_LT(inMic.at(300), 0.02) << "the own microphone was recorded";
    EXPECT_LT(inMic.at(440), 0.02);
    EXPECT_LT(inMic.at(660), 0.02);

    // A second phone asks for the camera: refused as busy, the session
    // runs on untouched.
    ASSERT_NO_FATAL_FAILURE(pair("b", "other"));
    qsizetype const stopsBefore = log.countWith(QStringLiteral("deck: phone camera stopped"));
    start("b", "cam");
    ASSERT_TRUE(waitRelaying([&] { return !received("b", "rtc-error", "cam").isEmpty(); }, 20000));
    EXPECT_EQ(received("b", "rtc-error", "cam").first().value("code").toString(), QStringLiteral("busy"));
    EXPECT_TRUE(received("b", "rtc-offer", "cam").isEmpty());
    // Pictures went on arriving in each of the next two seconds.
    QList<int> ticks;
    QObject ticking;
    QObject::connect(cam, &DeckCamera::statsChanged, &ticking, [&] { ticks << cam->fps(); });
    ASSERT_TRUE(waitRelaying([&] { return ticks.size() >= 2; }, 10000));
    EXPECT_GT(*std::min_element(ticks.begin(), ticks.end()), 0);
    EXPECT_EQ(cam->state(), QStringLiteral("live"));
    EXPECT_EQ(log.countWith(QStringLiteral("deck: phone camera stopped")), stopsBefore);
    EXPECT_EQ(camTrail.states.join(" > ").toStdString(), "off > connecting > live");

    // The same phone starts its camera again: the old session ends as
    // restarted, a new offer comes and the slot is "connecting".
    qsizetype const offers = received("a", "rtc-offer", "cam").size();
    peers.remove(QStringLiteral("cam"));
    start("a", "cam");
    ASSERT_TRUE(waitRelaying([&] { return received("a", "rtc-offer", "cam").size() == offers + 1; }, 20000));
    QStringList const stops = log.linesWith(QStringLiteral("deck: phone camera stopped"));
    ASSERT_EQ(stops.size(), stopsBefore + 1);
    EXPECT_TRUE(stops.last().contains(QStringLiteral(" (restarted) \u00b7 "))) << qPrintable(stops.last());
    EXPECT_EQ(cam->state(), QStringLiteral("connecting"));
    EXPECT_EQ(camTrail.states.join(" > ").toStdString(), "off > connecting > live > waiting > connecting");
    EXPECT_EQ(cam->busyClient(), screen->busyClient());

    // The program ends with the screen live and the camera connecting:
    // both sessions stop as the program shuts down, the pacer threads end.
    EXPECT_EQ(korvel::test::threadsNamed("deck-pacer"), 3);
    rig.reset();
    EXPECT_EQ(korvel::test::threadsNamed("deck-pacer"), 0);
    QStringList const shutdown = log.linesWith(QStringLiteral(" (shutting down) \u00b7 "));
    ASSERT_EQ(shutdown.size(), 2) << qPrintable(log.lines().join('\n'));
    EXPECT_TRUE(shutdown[0].startsWith(QStringLiteral("deck: phone camera stopped %1 #").arg(kPhoneName)))
        << qPrintable(shutdown[0]);
    EXPECT_TRUE(shutdown[1].startsWith(QStringLiteral("deck: phone screen stopped %1 #").arg(kPhoneName)))
        << qPrintable(shutdown[1]);
}
