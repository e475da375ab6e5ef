// The sound radar in the controller: published to the QML, switched on by its
// users, listening to the attached game while its window is not minimised,
// and to the phone while the phone screen is the game.
#include "app/appcontroller.h"
#include "inputs/soundradar.h"

#include "controller_fixture.h"
#include "recording_window_system.h"
#include "support.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

class ControllerSoundRadar : public ControllerFixture {
protected:
    SoundRadar* radar() const { return qobject_cast<SoundRadar*>(controller->soundRadar()); }
};

} // namespace

TEST_F(ControllerSoundRadar, PublishedAndRunByItsUsers)
{
    ASSERT_NE(radar(), nullptr);
    EXPECT_EQ(controller->property("soundRadar").value<QObject*>(), radar());
    QMetaObject const* meta = controller->metaObject();
    EXPECT_TRUE(meta->property(meta->indexOfProperty("soundRadar")).isConstant());
    EXPECT_FALSE(radar()->enabled());

    LogCapture log;
    auto card = std::make_unique<QObject>();
    QObject preview;
    controller->use(radar(), card.get(), true);
    controller->use(radar(), &preview, true);
    EXPECT_TRUE(radar()->enabled());
    EXPECT_TRUE(log.contains(QStringLiteral("device users: SoundRadar = 2")));
    card.reset();
    EXPECT_TRUE(radar()->enabled());
    controller->use(radar(), &preview, false);
    EXPECT_FALSE(radar()->enabled());
}

TEST_F(ControllerSoundRadar, ListensToTheAttachedGameWhileItIsNotMinimised)
{
    // A game in this very process: its loopback opens on the session's
    // sound server even while it plays nothing.
    korvel::CaptureTarget const game = makeTarget("9a9a", "Test Game", "testgame", std::uint32_t(getpid()));
    korvel::WindowState shown;
    shown.client = korvel::ScreenRect {0, 0, 1280, 720};
    state->states["9a9a"] = shown;
    QObject card;
    controller->use(radar(), &card, true);
    EXPECT_FALSE(radar()->listening());

    LogCapture log;
    ASSERT_TRUE(controller->attachTarget(game));
    QString const listening = QStringLiteral("sound radar: listening to pid %1, 8 channels").arg(getpid());
    ASSERT_TRUE(korvel::test::waitFor([&] { return radar()->listening(); }, 10000));
    EXPECT_TRUE(log.contains(listening)) << log.lines().join('\n').toStdString();

    korvel::WindowState minimised = shown;
    minimised.minimized = true;
    state->states["9a9a"] = minimised;
    ASSERT_TRUE(korvel::test::waitFor([&] { return !radar()->listening(); }, 10000));
    state->states["9a9a"] = shown;
    ASSERT_TRUE(korvel::test::waitFor([&] { return radar()->listening(); }, 10000));

    controller->detach();
    ASSERT_TRUE(korvel::test::waitFor([&] { return !radar()->listening(); }, 10000));
    EXPECT_EQ(radar()->channels(), 0);
}

TEST_F(ControllerSoundRadar, ThePhoneScreenIsItsSourceWhileAttached)
{
    QObject card;
    controller->use(radar(), &card, true);
    LogCapture log;
    korvel::CaptureTarget screen = makeTarget("8b8b", "Phone", "KORVEL Phone screen", 0, false, "Phone");
    screen.path.clear();
    ASSERT_TRUE(controller->attachTarget(screen));
    EXPECT_TRUE(log.contains(QStringLiteral("sound radar: listening to the phone (Share phone screen)")));
    EXPECT_TRUE(radar()->listening());
    EXPECT_EQ(radar()->channels(), 2);

    controller->detach();
    EXPECT_TRUE(log.contains(QStringLiteral("sound radar: phone source off")));
    EXPECT_FALSE(radar()->listening());
}
