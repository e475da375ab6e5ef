// The two output sound monitors inside the controller, on the test session's
// sound server: the Output window's monitor follows the attached game and the
// registered Output window's visibility; the phone screen routes pushed sound
// to both monitors.
#include "app/appcontroller.h"
#include "capture/outputaudio.h"

#include "controller_fixture.h"
#include "recording_window_system.h"
#include "support.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class ControllerOutputAudio : public ControllerFixture {
protected:
    OutputAudio* output() const { return qobject_cast<OutputAudio*>(controller->outputAudio()); }
    OutputAudio* phone() const { return qobject_cast<OutputAudio*>(controller->phoneSpeaker()); }
    // A game target in this very process, whose sound the loopback can follow.
    korvel::CaptureTarget game() const { return makeTarget("9a9a", "Test Game", "testgame", std::uint32_t(getpid())); }
    QString onLine() const
    {
        return QStringLiteral("output audio: on (game pid %1 → ").arg(getpid());
    }
    int count(LogCapture const& log, QString const& start) const
    {
        int n = 0;
        for (QString const& line : log.lines())
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }

};

} // namespace

TEST_F(ControllerOutputAudio, BothMonitorsExistWithTheirSettings)
{
    ASSERT_NE(output(), nullptr);
    ASSERT_NE(phone(), nullptr);
    EXPECT_EQ(controller->property("outputAudio").value<QObject*>(), output());
    EXPECT_EQ(controller->property("phoneSpeaker").value<QObject*>(), phone());
    EXPECT_FALSE(output()->enabled());
    EXPECT_TRUE(phone()->enabled());
    EXPECT_FALSE(output()->active());
    EXPECT_FALSE(phone()->active());
}

TEST_F(ControllerOutputAudio, FollowsTheGameAndTheOutputWindow)
{
    ASSERT_TRUE(output()->available());
    QQuickWindow window;
    controller->registerOutput(&window);
    output()->setEnabled(true);

    LogCapture log;
    ASSERT_TRUE(controller->attachTarget(game()));
    EXPECT_EQ(count(log, QStringLiteral("output audio: on")), 0) << "played with the Output window hidden";
    window.show();
    EXPECT_EQ(count(log, onLine()), 1);
    EXPECT_TRUE(output()->active());
    window.hide();
    EXPECT_EQ(count(log, QStringLiteral("output audio: off")), 1);
    EXPECT_FALSE(output()->active());
    window.show();
    EXPECT_EQ(count(log, onLine()), 2);
    controller->detach();
    EXPECT_EQ(count(log, QStringLiteral("output audio: off")), 2);
    EXPECT_FALSE(output()->active());

    // With the switch off nothing plays.
    output()->setEnabled(false);
    log.clear();
    ASSERT_TRUE(controller->attachTarget(game()));
    EXPECT_EQ(count(log, QStringLiteral("output audio: on")), 0);
    EXPECT_FALSE(output()->active());
}

TEST_F(ControllerOutputAudio, AWindowRegisteredLaterIsFollowedFromItsCurrentState)
{
    output()->setEnabled(true);
    ASSERT_TRUE(controller->attachTarget(game()));
    QQuickWindow window;
    window.show();
    LogCapture log;
    controller->registerOutput(&window);
    EXPECT_EQ(count(log, onLine()), 1);
    // A second registration replaces the first window's connection.
    QQuickWindow other;
    controller->registerOutput(&other);
    EXPECT_FALSE(output()->active());
    window.hide();
    window.show();
    EXPECT_FALSE(output()->active());
}

TEST_F(ControllerOutputAudio, PhoneScreenRoutesPushedSoundToBoth)
{
    QQuickWindow window;
    controller->registerOutput(&window);
    window.show();
    output()->setEnabled(true);
    LogCapture log;
    korvel::CaptureTarget screen = makeTarget("8b8b", "Phone", "KORVEL Phone screen", 0, false, "Phone");
    screen.path.clear();
    ASSERT_TRUE(controller->attachTarget(screen));
    EXPECT_EQ(count(log, QStringLiteral("phone screen: game audio → sound radar / output audio on")), 1);
    EXPECT_TRUE(output()->active());
    EXPECT_TRUE(phone()->active());
    EXPECT_EQ(count(log, QStringLiteral("output audio: on (phone → ")), 1);
    EXPECT_EQ(count(log, QStringLiteral("phone speaker: on (phone → ")), 1);

    // Another game: the route goes off, the phone speaker stops.
    ASSERT_TRUE(controller->attachTarget(game()));
    EXPECT_EQ(count(log, QStringLiteral("phone screen: game audio → sound radar / output audio off")), 1);
    EXPECT_FALSE(phone()->active());
    EXPECT_EQ(count(log, onLine()), 1);
    controller->detach();
    EXPECT_EQ(count(log, QStringLiteral("phone screen: game audio → sound radar / output audio")), 2);
}
