// The phone windows attached like a game: the targets the controller makes
// of them, the phone screen's sound route, the first-picture handlers of the
// real phone sessions (handed a phone's coded pictures) and Show window's
// re-attach, on a window system that records every call.
#include "app/appcontroller.h"
#include "app/camsettings.h"
#include "capture/outputaudio.h"
#include "deck/deckcamera.h"
#include "deck/deckcamera_inspector.h"
#include "phone_streams.h"
#include "recording_window_system.h"
#include "inputs/soundradar.h"
#include "support.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

class ControllerPhone : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        state = std::make_shared<WindowSystemState>();
        state->windows = {makeTarget("3c4d", "Space Game", "SpaceGame.exe", 200, true, "Unity")};
        controller = std::make_unique<AppController>(std::make_unique<RecordingWindowSystem>(state));
        controller->initCapture(nullptr);
        camera.setTitle(QStringLiteral("KORVEL Phone camera \u2014 Ana"));
        screen.setTitle(QStringLiteral("KORVEL Phone screen \u2014 Ana"));
        controller->registerPhoneCamera(&camera);
        controller->registerPhoneScreen(&screen);
        emitted = std::make_unique<SignalLog>(controller.get());
    }
    void TearDown() override
    {
        emitted.reset();
        controller.reset();
        clearSettings();
    }

    DeckCamera* session(bool screenSession) const
    {
        return qobject_cast<DeckCamera*>(screenSession ? controller->phoneScreen() : controller->phoneCam());
    }
    // The phone starts sharing, with its sound when `withAudio`, and its
    // first pictures arrive.
    void share(bool screenSession, int client, bool withAudio = false)
    {
        DeckCamera* const cam = session(screenSession);
        ASSERT_TRUE(cam);
        ASSERT_EQ(cam->start(quint64(client), QStringLiteral("Ana"), {QStringLiteral("720p30"), 720, 30, 2500}, withAudio,
                             {}),
                  QString());
        DeckCameraInspector look(*cam);
        for (auto const& unit : korvel::test::encodeVideo(korvel::test::VideoCodec::H264, 640, 360, 10))
            look.video(unit.data(), unit.size(), 0);
        ASSERT_TRUE(korvel::test::waitFor([&] { return cam->state() == QLatin1String("live"); }, 10000));
    }
    std::string exe() const
    {
        auto const* target = controller->currentTarget();
        return target ? target->exe : std::string();
    }
    // Runs the event loop past a timer of `ms` started now, so that every
    // timer of that length started before has fired.
    static void pastTimers(int ms)
    {
        bool fired = false;
        QTimer::singleShot(ms, [&] { fired = true; });
        ASSERT_TRUE(korvel::test::waitFor([&] { return fired; }, ms + 5000));
    }

    std::shared_ptr<WindowSystemState> state;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<SignalLog> emitted;
    QQuickWindow camera;
    QQuickWindow screen;
};

} // namespace

TEST_F(ControllerPhone, TheWindowsAttachAsTheirTargetsAndOnlyTheScreenTakesTheSound)
{
    LogCapture log;
    ASSERT_TRUE(controller->attachPhoneScreen());
    // The hidden window is asked for first.
    EXPECT_EQ(emitted->count("showPhoneScreenRequested"), 1);
    korvel::CaptureTarget const* target = controller->currentTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->id, QString::number(quintptr(screen.winId()), 16).toStdString());
    EXPECT_EQ(target->title, "KORVEL Phone screen \u2014 Ana");
    EXPECT_EQ(target->exe, "KORVEL Phone screen");
    EXPECT_EQ(target->pid, 0u);
    EXPECT_TRUE(target->game);
    EXPECT_EQ(target->hint, "Phone");
    EXPECT_GT(target->start_time, 0);
    EXPECT_TRUE(log.lines().contains("phone screen: attach ok")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().contains("phone screen: game audio \u2192 sound radar / output audio on"));

    ASSERT_TRUE(controller->attachPhoneCamera());
    EXPECT_EQ(emitted->count("showPhoneCameraRequested"), 1);
    EXPECT_EQ(exe(), "KORVEL Phone camera");
    EXPECT_FALSE(controller->currentTarget()->game);
    EXPECT_TRUE(log.lines().contains("phone camera: attach ok"));
    EXPECT_TRUE(log.lines().contains("phone screen: game audio \u2192 sound radar / output audio off"));

    // A shown window is not asked for again; a window the window system
    // will not watch is reported.
    screen.show();
    emitted->clear();
    state->unwatchable = {QString::number(quintptr(screen.winId()), 16).toStdString()};
    EXPECT_FALSE(controller->attachPhoneScreen());
    EXPECT_EQ(emitted->count("showPhoneScreenRequested"), 0);
    EXPECT_TRUE(log.lines().contains("phone screen: attach failed"));

    // Without a registered window there is nothing to attach.
    controller->registerPhoneScreen(nullptr);
    EXPECT_FALSE(controller->attachPhoneScreen());
}

TEST_F(ControllerPhone, TheScreensFirstPictureShowsItAndAttachesItShortlyAfter)
{
    LogCapture log;
    share(true, 7);
    EXPECT_EQ(emitted->count("showPhoneScreenRequested"), 1);
    EXPECT_FALSE(controller->attached());
    ASSERT_TRUE(korvel::test::waitFor([&] { return controller->attached(); }, 5000));
    EXPECT_EQ(exe(), "KORVEL Phone screen");
    EXPECT_TRUE(log.lines().contains("phone screen: game audio \u2192 sound radar / output audio on"));
}

TEST_F(ControllerPhone, FirstPicturesAttachNothingWhenTheyShouldNot)
{
    // Auto-attach off: the screen's window is only shown; the camera's
    // first picture, later, is attached (and so shows the screen's timer
    // has run).
    controller->setPhoneAutoAttach(false);
    share(true, 7);
    EXPECT_EQ(emitted->count("showPhoneScreenRequested"), 1);
    share(false, 8);
    EXPECT_EQ(emitted->count("showPhoneCameraRequested"), 1);
    ASSERT_TRUE(korvel::test::waitFor([&] { return controller->attached(); }, 5000));
    EXPECT_EQ(exe(), "KORVEL Phone camera");
}

TEST_F(ControllerPhone, TheCameraOfTheFacecamCardIsNeitherShownNorAttached)
{
    qobject_cast<CamSettings*>(controller->cam())->setSource(2);
    LogCapture log;
    share(false, 8);
    EXPECT_TRUE(log.lines().contains("deck: phone camera \u2192 facecam card")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(emitted->count("showPhoneCameraRequested"), 0);
    pastTimers(400);
    EXPECT_FALSE(controller->attached());
}

TEST_F(ControllerPhone, AGameAttachedMeanwhileKeepsItsPlace)
{
    share(true, 7);
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    pastTimers(400);
    EXPECT_EQ(exe(), "SpaceGame.exe");
}

TEST_F(ControllerPhone, ShowWindowReattachesALiveScreenOnlyWhenNothingElseIs)
{
    controller->setPhoneAutoAttach(false);
    share(true, 7);
    // A game is attached: the window is only brought up.
    controller->refreshWindows();
    ASSERT_TRUE(controller->attach(QStringLiteral("3c4d")));
    emitted->clear();
    controller->showPhoneScreen();
    EXPECT_EQ(emitted->count("showPhoneScreenRequested"), 1);
    pastTimers(300);
    EXPECT_EQ(exe(), "SpaceGame.exe");

    // Nothing attached and the phone live: attached again shortly after.
    controller->detach();
    LogCapture log;
    controller->showPhoneScreen();
    EXPECT_FALSE(controller->attached());
    ASSERT_TRUE(korvel::test::waitFor([&] { return controller->attached(); }, 5000));
    EXPECT_EQ(exe(), "KORVEL Phone screen");
    EXPECT_TRUE(log.lines().contains("phone screen: window shown again \u2192 re-attach"));
}

// The phone keeps sending its screen's 660 Hz tone: the sound radar and the
// phone speaker take it only while the phone screen window is the attached
// game, neither while the window is only shown nor once it is detached.
TEST_F(ControllerPhone, TheRadarAndThePhoneSpeakerHearTheScreenOnlyWhileItIsTheGame)
{
    controller->setPhoneAutoAttach(false);
    auto* const radar = qobject_cast<SoundRadar*>(controller->soundRadar());
    auto* const speaker = qobject_cast<OutputAudio*>(controller->phoneSpeaker());
    ASSERT_TRUE(radar && speaker);
    QObject card;
    controller->use(radar, &card, true);
    ASSERT_TRUE(radar->enabled());
    ASSERT_NO_FATAL_FAILURE(share(true, 3, true));

    // One packet each 20 ms, as the phone's sound track hands them over.
    DeckCameraInspector look(*session(true));
    std::vector<korvel::test::Unit> const packets = korvel::test::encodeTone(660, 2, 250);
    std::atomic<bool> sending {true};
    std::thread phone([&] {
        auto next = std::chrono::steady_clock::now();
        for (std::size_t i = 0; sending.load(); ++i) {
            korvel::test::Unit const& p = packets[i % packets.size()];
            look.audio(p.data(), p.size());
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    });
    struct Stop {
        std::atomic<bool>& sending;
        std::thread& phone;
        ~Stop()
        {
            sending.store(false);
            phone.join();
        }
    } stop {sending, phone};
    // A second of the radar's ticks while the phone sends.
    auto aSecondOfTicks = [&] {
        QSignalSpy ticks(radar, &SoundRadar::updated);
        return korvel::test::waitFor([&] { return ticks.count() >= 30; }, 10000);
    };

    ASSERT_TRUE(aSecondOfTicks());
    EXPECT_LT(radar->level(), 0.001) << "heard while the window is only shown";
    EXPECT_FALSE(speaker->active());

    ASSERT_TRUE(controller->attachPhoneScreen());
    EXPECT_TRUE(korvel::test::waitFor([&] { return radar->level() > 0.05; }, 10000)) << radar->level();
    EXPECT_TRUE(radar->listening());
    EXPECT_TRUE(korvel::test::waitFor([&] { return speaker->active(); }, 10000));

    controller->detach();
    EXPECT_FALSE(speaker->active());
    ASSERT_TRUE(aSecondOfTicks());
    EXPECT_LT(radar->level(), 0.001) << "heard after the detach";
    EXPECT_FALSE(speaker->active());
    controller->use(radar, &card, false);
}
