// The settings window's Audio page on the real controller and root document,
// with a test microphone ("Test Mic", a remap of a null sink's monitor fed a
// 1 kHz tone) and a null sink as the default output, on the test session's X
// server and sound server: the live preview and what keeps the microphone
// open, the mic check through the page (recording, playback on the default
// output, the take's peak), the output box, and sound from an app. Pictures
// of the page go to test-shots.
#include "app/appiconprovider.h"
#include "inputs/dasminmicmeter.h"
#include "inputs/miccapture.h"
#include "inputs/soundradar.h"

#include "../inputs/test_microphone.h"

#include "log_capture.h"

#include "config_pages_rig.h"
#include "tree_paths.h"

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

using configpages::ConfigPages;
using configpages::waitFor;
using korvel::test::Child;
using korvel::test::LogCapture;
using korvel::test::NullSink;
using korvel::test::TestMicrophone;
using korvel::test::output_of;

std::string unique(char const* stem) { return std::string(stem) + "_" + std::to_string(getpid()); }

class AudioPage : public ConfigPages {
protected:
    void SetUp() override
    {
        ConfigPages::SetUp();
        if (!korvel::test::have_sound_server())
            FAIL() << "needs the test session's sound server";
        speakers = std::make_unique<NullSink>(unique("korvel_pagespk"), "front-left,front-right", "Test Speakers");
        ASSERT_TRUE(speakers->loaded());
        output_of({"pactl", "set-default-sink", speakers->name()});
    }
    void TearDown() override
    {
        ConfigPages::TearDown();
        mic.reset();
        speakers.reset();
    }
    // The test microphone as the default source; `tone` goes to its player.
    void plug(std::vector<std::string> tone)
    {
        mic = std::make_unique<TestMicrophone>(unique("korvel_pagemic"), "Test Mic", 1000, std::move(tone));
        ASSERT_TRUE(mic->plugged());
        mic->makeDefault();
    }
    // The root document with the program's icons of other programs, and
    // without the on-game overlay, whose microphone card (on by default)
    // would be a user of the meter besides this page.
    void start()
    {
        ConfigPages::start();
        if (HasFatalFailure())
            return;
        engine->addImageProvider(QStringLiteral("appicon"), new AppIconProvider);
        controller->setOverlayEnabled(false);
    }
    MicCapture* capture() const { return qobject_cast<MicCapture*>(controller->property("mic").value<QObject*>()); }
    QQuickItem* page() { return item(QStringLiteral("audioPage")); }
    QString text(char const* name) { return item(QString::fromLatin1(name))->property("text").toString(); }
    QString note() { return item(QStringLiteral("micStage"))->property("note").toString(); }
    bool micOpen() const
    {
        auto const sources = korvel::test::recordingSources();
        return std::count(sources.begin(), sources.end(), mic->name()) > 0;
    }
    // Runs a mic check from the page's button and lets it record `seconds`
    // (the whole take when 10), then waits for the playback to end. A take
    // stopped early is stopped once the card's progress shows that much:
    // `stoppedAt` keeps the progress it showed then. On a busy machine the
    // progress can come late or the sound in a burst, so it may show more.
    void check(double seconds)
    {
        QQuickItem* btn = item(QStringLiteral("micTestBtn"));
        reveal(page(), btn);
        click(btn);
        ASSERT_TRUE(waitFor([&] { return capture()->testState() == 1; }, 5000));
        stoppedAt = 1.0;
        if (seconds < 10) {
            ASSERT_TRUE(waitFor([&] { return capture()->testProgress() >= seconds / 10; }, 20000));
            stoppedAt = capture()->testProgress();
            click(btn);
        }
        ASSERT_TRUE(waitFor([&] { return capture()->testState() == 2; }, 20000));
        ASSERT_TRUE(waitFor([&] { return capture()->testState() == 0; }, 20000));
        settle(100);
    }

    std::unique_ptr<NullSink> speakers;
    std::unique_ptr<TestMicrophone> mic;
    double stoppedAt = 0;
};

} // namespace

TEST_F(AudioPage, PreviewListensWhileThePageIsShown)
{
    plug({"--level", "-20"});
    start();
    MicCapture* input = capture();
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(waitFor([&] { return input->devices().size() >= 2; }));
    LogCapture log;
    open(2);
    ASSERT_TRUE(waitFor([&] { return note() == QStringLiteral("Listening — talk or play something"); }))
        << note().toStdString();
    EXPECT_TRUE(micOpen());
    EXPECT_TRUE(log.contains(QStringLiteral("device users: DasminMicMeter = 1")));
    // The badge's dot pulses while the card hears the microphone.
    QQuickItem* dot = item(QStringLiteral("liveDot"), item(QStringLiteral("micStage")));
    EXPECT_TRUE(waitFor([&] { return dot->opacity() < 0.8; }, 3000)) << dot->opacity();
    EXPECT_TRUE(waitFor([&] { return dot->opacity() > 0.9; }, 3000)) << dot->opacity();
    QQuickItem* card = item(QStringLiteral("micPreview"));
    EXPECT_DOUBLE_EQ(card->scale(), 136.0 / 110.0);
    EXPECT_TRUE(waitFor([&] { return card->property("level").toDouble() > 0.05; }));
    grab(config, QStringLiteral("audio-live"));

    // Muted from the page: "Muted", and the microphone closes.
    QQuickItem* mute = item(QStringLiteral("muteSwitch"));
    click(mute);
    EXPECT_TRUE(input->muted());
    EXPECT_EQ(QSettings().value(QStringLiteral("mic/muted")).toBool(), true);
    EXPECT_EQ(note(), QStringLiteral("Muted"));
    EXPECT_TRUE(waitFor([&] { return !micOpen(); }));
    EXPECT_TRUE(item(QStringLiteral("testMuteLine"))->isVisible());
    click(mute);
    EXPECT_FALSE(input->muted());
    ASSERT_TRUE(waitFor([&] { return note() == QStringLiteral("Listening — talk or play something"); }));

    // Another page: the card lets go and the microphone closes.
    log.clear();
    controller->openConfigPage(7);
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("device users: DasminMicMeter = 0")); }, 5000));
    EXPECT_TRUE(waitFor([&] { return !micOpen() && !input->running(); }));
    controller->openConfigPage(2);
    EXPECT_TRUE(waitFor([&] { return micOpen(); }));

    // Minimised, then shown again.
    log.clear();
    config->showMinimized();
    EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("device users: DasminMicMeter = 0")); }, 5000));
    EXPECT_TRUE(waitFor([&] { return !micOpen(); }));
    config->showNormal();
    EXPECT_TRUE(waitFor([&] { return micOpen(); }));
}

TEST_F(AudioPage, PreviewIsLiveWithinTwoSecondsOnAMicrophoneOfItsOwnClock)
{
    // The default input makes its samples on its own clock and hands them
    // over two seconds at a time, as the sound server's sine source does.
    korvel::test::SineMicrophone sine(unique("korvel_pagesine"), "Sine Mic", 1000);
    ASSERT_TRUE(sine.plugged());
    sine.makeDefault();
    start();
    MicCapture* input = capture();
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(waitFor([&] { return input->devices().size() >= 2; }));
    auto* meter = qobject_cast<DasminMicMeter*>(controller->property("micMeter").value<QObject*>());
    ASSERT_NE(meter, nullptr);

    // The two seconds count from the page's first frame on screen, when the
    // user can first see it. The window's first frame holds the GUI thread
    // until it is drawn (on the test desktop's software renderer that is
    // most of two seconds of shader compiling), while the microphone opens
    // from the moment the page is live, before that frame.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> presented {-1};
    QObject watching;
    QObject::connect(config, &QQuickWindow::frameSwapped, &watching, [&] {
        qint64 none = -1;
        presented.compare_exchange_strong(none, clock.elapsed());
    }, Qt::DirectConnection);
    controller->openConfigPage(2);
    ASSERT_TRUE(waitFor([&] { return presented.load() >= 0; }, 20000)) << "the settings window drew no frame";
    QQuickItem* card = item(QStringLiteral("micPreview"));
    ASSERT_NE(card, nullptr);
    auto const heard = [&] {
        return note() == QStringLiteral("Listening — talk or play something")
            && card->property("level").toDouble() > 0.3;
    };
    ASSERT_TRUE(waitFor(heard, 10000)) << note().toStdString() << " " << card->property("level").toDouble();
    EXPECT_LE(clock.elapsed() - presented.load(), 2000) << "first frame " << presented.load() << " ms after the page was asked for";

    // And it stays live past the source's next pieces.
    int offs = 0;
    QObject::connect(meter, &DasminMicMeter::liveChanged, &watching, [&] { offs += meter->live() ? 0 : 1; });
    settle(4500);
    EXPECT_EQ(offs, 0);
    EXPECT_TRUE(heard()) << note().toStdString() << " " << card->property("level").toDouble();
    grab(config, QStringLiteral("audio-live-sine"));
}

TEST_F(AudioPage, MicCheckRecordsAndPlaysBackOnTheSpeakers)
{
    plug({"--level", "-20"});
    start();
    open(2);
    MicCapture* input = capture();
    QQuickItem* btn = item(QStringLiteral("micTestBtn"));
    reveal(page(), btn);
    EXPECT_EQ(text("testTitle"), QStringLiteral("Hear yourself"));
    EXPECT_FALSE(item(QStringLiteral("playAgain"))->isEnabled());
    grab(config, QStringLiteral("audio-check-idle"));

    LogCapture log;
    click(btn);
    ASSERT_TRUE(waitFor([&] { return input->testState() == 1; }, 5000));
    // The countdown runs down from ten seconds.
    EXPECT_TRUE(waitFor([&] { return text("testTitle") == QStringLiteral("Recording… 9 s left"); }, 5000))
        << text("testTitle").toStdString();
    EXPECT_TRUE(waitFor([&] { return text("testTitle") == QStringLiteral("Recording… 5 s left"); }, 8000))
        << text("testTitle").toStdString();
    EXPECT_TRUE(item(QStringLiteral("testRing"))->isVisible());
    grab(config, QStringLiteral("audio-check-recording"));

    // Played back on the default output: a stream of this program there.
    ASSERT_TRUE(waitFor([&] { return input->testState() == 2; }, 10000));
    EXPECT_EQ(text("testTitle"), QStringLiteral("Playing back…"));
    QStringList const playing = log.linesWith(QStringLiteral("mic test: playing "));
    ASSERT_FALSE(playing.isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(playing.first().startsWith(QStringLiteral("mic test: playing 480000 frames"))) << playing.first().toStdString();
    EXPECT_TRUE(playing.first().endsWith(QStringLiteral(" on \"Test Speakers\""))) << playing.first().toStdString();
    EXPECT_GE(korvel::test::sink_input_of(getpid()), 0) << "no playback stream";
    // What the speakers are given is the take: the tone at its -20 dBFS.
    // Recorded while the event loop runs (the playback is fed from it), in
    // small fragments (the server's default hands the sound over in
    // two-second pieces).
    QProcess rec;
    rec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QString::fromStdString(speakers->name() + ".monitor"),
                                        QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                                        QStringLiteral("--channels=1"), QStringLiteral("--rate=48000"),
                                        QStringLiteral("--latency-msec=20")});
    ASSERT_TRUE(rec.waitForStarted(5000));
    QByteArray raw;
    waitFor([&] {
        raw += rec.readAllStandardOutput();
        return raw.size() >= int(sizeof(float)) * 48000;
    }, 5000);
    rec.kill();
    rec.waitForFinished(5000);
    std::vector<float> heard(std::size_t(raw.size()) / sizeof(float));
    std::memcpy(heard.data(), raw.constData(), heard.size() * sizeof(float));
    ASSERT_GE(heard.size(), 48000u) << "under a second read from the speakers";
    // The median of quarter-second measures: a busy machine can leave a gap
    // in the playback now and then.
    std::vector<double> quarters;
    std::string levels;
    for (std::size_t q = 0; q + 12000 <= heard.size(); q += 12000) {
        quarters.push_back(korvel::test::tone_amplitude(
            std::vector<float>(heard.begin() + long(q), heard.begin() + long(q + 12000)), 1000));
        levels += " " + std::to_string(quarters.back());
    }
    std::vector<double> sorted = quarters;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(sorted[sorted.size() / 2], 0.1, 0.01) << "quarter-second levels:" << levels;
    ASSERT_TRUE(waitFor([&] { return input->testState() == 0; }, 15000));
    settle(100);

    // The take's peak: the tone's -20 dBFS.
    QString const result = text("testResult");
    QRegularExpressionMatch const m =
        QRegularExpression(QStringLiteral("^Last test peak: (-?[0-9]+\\.[0-9]) dB$")).match(result);
    ASSERT_TRUE(m.hasMatch()) << result.toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), -20.0, 0.5);
    EXPECT_TRUE(item(QStringLiteral("testResult"))->isVisible());
    EXPECT_TRUE(item(QStringLiteral("playAgain"))->isEnabled());
    grab(config, QStringLiteral("audio-check-result"));

    // Stopped after a second: the take is what was recorded up to the stop
    // (at least what the progress showed then, and not the whole ten
    // seconds), and that take is played to its end.
    log.clear();
    check(1);
    QStringList const recorded = log.linesWith(QStringLiteral("mic test: recorded "));
    ASSERT_FALSE(recorded.isEmpty());
    int const frames = QRegularExpression(QStringLiteral("recorded (\\d+) frames")).match(recorded.first()).captured(1).toInt();
    int const shown = int(std::lround(stoppedAt * 480000));
    EXPECT_GE(frames, shown) << recorded.first().toStdString();
    // Between the progress shown and the stop only what arrived meanwhile.
    EXPECT_LE(frames, shown + 48000) << recorded.first().toStdString() << ", progress " << stoppedAt;
    QStringList const replayed = log.linesWith(QStringLiteral("mic test: playing "));
    ASSERT_FALSE(replayed.isEmpty());
    EXPECT_TRUE(replayed.first().startsWith(QStringLiteral("mic test: playing %1 frames").arg(frames)));

    // "Play again" plays the same take.
    log.clear();
    click(item(QStringLiteral("playAgain")));
    EXPECT_TRUE(waitFor([&] { return input->testState() == 2; }, 5000));
    EXPECT_FALSE(item(QStringLiteral("playAgain"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("testResult"))->isVisible());
    ASSERT_TRUE(waitFor([&] { return input->testState() == 0; }, 10000));
    QStringList const again = log.linesWith(QStringLiteral("mic test: playing "));
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again.first().startsWith(QStringLiteral("mic test: playing %1 frames").arg(frames)));
}

TEST_F(AudioPage, MicCheckWarnsOfSilentAndLoudTakes)
{
    struct Case {
        std::vector<std::string> tone;
        char const* text;
    };
    std::vector<Case> const cases = {
        {{"--level", "-200"}, "Last test was almost silent — check the source and the volume."},
        {{"--level", "0", "--square"}, "Last test peak: 0.0 dB — very loud, try lowering the volume."},
    };
    start();
    for (Case const& c : cases) {
        plug(c.tone);
        open(2);
        // The meter follows the new default microphone once the sound
        // server has told of it (later on a busy machine): the take is of
        // that microphone only then.
        ASSERT_TRUE(waitFor([&] { return micOpen(); }, 10000)) << "the meter did not open " << mic->name();
        check(1);
        EXPECT_EQ(text("testResult"), QString::fromUtf8(c.text));
        QColor const colour = item(QStringLiteral("testResult"))->property("color").value<QColor>();
        EXPECT_EQ(colour, QColor(QStringLiteral("#ffb454")));
        grab(config, QStringLiteral("audio-check-%1").arg(QString::fromStdString(c.tone.back()).remove('-')));
        mic.reset();
    }
}

TEST_F(AudioPage, OutputBoxShowsTheDefaultOutput)
{
    NullSink surround(unique("korvel_page71"),
                      "front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right", "Test 7.1");
    ASSERT_TRUE(surround.loaded());
    output_of({"pactl", "set-default-sink", surround.name()});
    start();
    open(2);
    QQuickItem* box = item(QStringLiteral("outputBox"));
    reveal(page(), box);
    ASSERT_TRUE(waitFor([&] { return text("outputName") == QStringLiteral("Default output: Test 7.1"); }, 5000))
        << text("outputName").toStdString();
    EXPECT_EQ(text("outputChannels"), QStringLiteral("7.1 surround — the card can show front and back (360°)."));
    EXPECT_TRUE(eval(page(), QStringLiteral("Qt.colorEqual(border.color, Theme.accent)"), box).toBool());
    EXPECT_EQ(text("radarStatus"), QStringLiteral("Attach to a game to see it move."));
    grab(config, QStringLiteral("audio-output-71"));

    // Made stereo: the page's refresh shows it within its 3 s.
    QElapsedTimer clock;
    clock.start();
    output_of({"pactl", "set-default-sink", speakers->name()});
    ASSERT_TRUE(waitFor([&] { return text("outputChannels").startsWith(QStringLiteral("2 channels — ")); }, 4500))
        << text("outputChannels").toStdString();
    EXPECT_LE(clock.elapsed(), 3500);
    EXPECT_EQ(text("outputName"), QStringLiteral("Default output: Test Speakers"));

    // The switch puts the overlay's sound card on the game and keeps that.
    QQuickItem* onGame = item(QStringLiteral("soundOnGame"));
    QObject* soundCard = config->property("soundCard").value<QObject*>();
    ASSERT_NE(soundCard, nullptr) << "the overlay gave the window no sound card";
    EXPECT_TRUE(onGame->isEnabled());
    EXPECT_EQ(onGame->property("checked").toBool(), soundCard->property("on").toBool());
    bool const was = soundCard->property("on").toBool();
    click(onGame);
    EXPECT_TRUE(waitFor([&] { return soundCard->property("on").toBool() == !was; }, 3000));
    EXPECT_EQ(controller->overlayValue(QStringLiteral("sound_on"), QVariant()).toString(), !was ? "true" : "false");
    EXPECT_EQ(onGame->property("checked").toBool(), !was);
}

TEST_F(AudioPage, AGameOnSurroundShowsTheFullCircle)
{
    // A 7.1 output and a game whose sound comes from behind: the radar hears
    // the rear channels, and the page and its card say so.
    NullSink surround(unique("korvel_page71"),
                      "front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right", "Test 7.1");
    ASSERT_TRUE(surround.loaded());
    output_of({"pactl", "set-default-sink", surround.name()});
    start();
    // The page is made when it is first shown.
    open(2);
    EXPECT_EQ(text("radarStatus"), QStringLiteral("Attach to a game to see it move."));
    Child game({korveltest::treePath(KORVEL_CAPTURE_TEST_GAME), "--surround", "--title", "KORVEL Surround Game"});
    ASSERT_GT(game.pid(), 0);
    ASSERT_TRUE(attachProcess(game.pid())) << "the game's window was not found";
    open(2);
    QQuickItem* status = item(QStringLiteral("radarStatus"));
    reveal(page(), item(QStringLiteral("radarStage")));
    ASSERT_TRUE(waitFor([&] {
        return status->property("text").toString()
            == QStringLiteral("360°: your speakers are set to surround, so front and back are shown.");
    }, 20000)) << status->property("text").toString().toStdString();
    QQuickItem* label = item(QStringLiteral("modeLabel"), item(QStringLiteral("radarPreview")));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("360°"));
    EXPECT_TRUE(item(QStringLiteral("radarStage"))->property("live").toBool());
    grab(config, QStringLiteral("audio-radar-360"));

    // The game goes: nothing attached, and the page says how to start again.
    game.end();
    EXPECT_TRUE(waitFor([&] {
        return status->property("text").toString() == QStringLiteral("Attach to a game to see it move.");
    }, 20000)) << status->property("text").toString().toStdString();
}

TEST_F(AudioPage, SoundFromAnApp)
{
    // No test microphone: its own tone player would be listed first.
    start();
    open(2);
    MicCapture* input = capture();
    Child player;
    ASSERT_TRUE(player.start({korveltest::treePath(KORVEL_TEST_TONE_PLAYER), "--freq", "1000", "--sink", speakers->name()}));
    ASSERT_TRUE(waitFor([&] { return korvel::test::sink_input_of(player.pid()) >= 0; }));

    QQuickItem* picker = item(QStringLiteral("sourcePicker"));
    reveal(page(), picker);
    QMetaObject::invokeMethod(picker, "picked", Q_ARG(int, 1));
    settle(100);
    EXPECT_EQ(input->source(), 1);
    QQuickItem* box = item(QStringLiteral("appBox"));
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->property("displayText").toString(), QStringLiteral("Choose an app"));
    EXPECT_EQ(text("sourceError"), QStringLiteral("Choose an app to take sound from"));
    QVariantList const apps = input->apps();
    int at = -1;
    for (int i = 0; i < apps.size(); ++i) {
        if (apps[i].toMap().value(QStringLiteral("exe")).toString() == QStringLiteral("korvel_test_tone"))
            at = i;
    }
    ASSERT_GE(at, 0) << "the tone player is not listed";
    EXPECT_EQ(apps[at].toMap().value(QStringLiteral("pid")).toInt(), int(player.pid()));
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, at));
    settle(100);
    EXPECT_EQ(input->app(), QStringLiteral("korvel_test_tone"));
    EXPECT_EQ(QSettings().value(QStringLiteral("mic/app")).toString(), QStringLiteral("korvel_test_tone"));
    EXPECT_EQ(box->property("displayText").toString(), QStringLiteral("korvel_test_tone"));
    EXPECT_EQ(item(QStringLiteral("appIcon"))->property("source").toUrl(),
              QUrl(QStringLiteral("image://appicon/pid/%1").arg(player.pid())));
    EXPECT_TRUE(waitFor([&] { return note() == QStringLiteral("Listening — talk or play something"); }))
        << note().toStdString();
    EXPECT_EQ(text("sourceError"), QString());
    EXPECT_FALSE(item(QStringLiteral("gateRow"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("muteRow"))->childItems().value(0)->childItems().value(0)->property("text").toString(),
              QStringLiteral("Mute"));
    grab(config, QStringLiteral("audio-app"));

    // Closed: still listed, without an icon, and the error says so once the
    // input starts again (the page shown again).
    player.end();
    click(item(QStringLiteral("refreshApps")));
    controller->openConfigPage(7);
    ASSERT_TRUE(waitFor([&] { return !input->running(); }));
    controller->openConfigPage(2);
    ASSERT_TRUE(waitFor([&] {
        return text("sourceError") == QStringLiteral("korvel_test_tone isn't open or hasn't played any sound yet");
    }, 10000)) << text("sourceError").toStdString();
    grab(config, QStringLiteral("audio-app-closed"));
    EXPECT_EQ(box->property("displayText").toString(), QStringLiteral("korvel_test_tone"));
    EXPECT_EQ(item(QStringLiteral("appIcon"))->property("source").toUrl(), QUrl());
    EXPECT_FALSE(item(QStringLiteral("appIcon"))->isVisible());
}
