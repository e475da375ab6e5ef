// The settings window's Controller page on the real controller and root
// document, on the test session's X server: the gamepad reader's test pad
// (tilted 30 degrees about its long axis) through the page's note, dials and
// vibration test, the reader let go when the page is left, and the page
// with nothing connected. Pictures of the page go to test-shots.
#include "inputs/gamepadreader.h"
#include "inputs/gamepadreader_inspector.h"

#include "log_capture.h"

#include "config_pages_rig.h"

#include <cmath>

namespace {

using configpages::ConfigPages;
using configpages::waitFor;
using korvel::test::LogCapture;

class ControllerPage : public ConfigPages {
protected:
    void TearDown() override
    {
        ConfigPages::TearDown();
        qunsetenv("KORVEL_TEST_PAD_TILT");
    }
    QQuickItem* page() { return item(QStringLiteral("controllerPage")); }
    GamepadReader* reader() const { return controller->gamepadReader(); }
    QString meterText(char const* meter)
    {
        return item(QStringLiteral("meterValue"), item(QString::fromLatin1(meter)))->property("text").toString();
    }
};

} // namespace

TEST_F(ControllerPage, TestPadTiltedAndPulsing)
{
    qputenv("KORVEL_TEST_PAD_TILT", "30");
    start();
    ASSERT_NE(reader(), nullptr);
    reader()->attachTestPad();
    LogCapture log({.passWarnings = true});
    open(4);
    QQuickItem* stage = item(QStringLiteral("padStage"));
    ASSERT_TRUE(waitFor([&] { return reader()->connected(); }, 10000)) << "the test pad did not connect";
    EXPECT_EQ(stage->property("note").toString(), "KORVEL test pad · motion sensors on");
    EXPECT_TRUE(stage->property("live").toBool());
    EXPECT_TRUE(item(QStringLiteral("dialRow"))->isVisible());
    EXPECT_TRUE(log.contains(QStringLiteral("device users: GamepadReader = 1")));

    // Tilted by 30 degrees about the controller's long axis: about 30 on
    // the roll dial, about 0 on the others.
    QQuickItem* p = page();
    ASSERT_TRUE(waitFor([&] { return std::abs(std::abs(p->property("roll").toDouble()) - 30) < 5; }, 10000))
        << p->property("roll").toDouble();
    EXPECT_LT(std::abs(p->property("pitch").toDouble()), 5);
    EXPECT_LT(std::abs(p->property("yaw").toDouble()), 5);
    grab(config, QStringLiteral("controller-testpad"));

    // Pulse: five beats of 120 ms on and 120 ms off, 1.2 s in all, then the
    // pill is idle again; the pad's motors got the levels. The pattern's
    // time is held and stepped here, 20 ms a step as the reader's timer
    // steps it (in the middle of each 20 ms, away from the beats' edges), so
    // that a busy machine holding the program up cannot skip a beat.
    GamepadReaderInspector inspect(*reader());
    inspect.holdPatternAt(10);
    click(item(QStringLiteral("pill:pulse")));
    // The click is handled when the program gets to it; the pattern's time
    // stays held meanwhile.
    ASSERT_TRUE(waitFor([&] { return reader()->rumblePattern() == QLatin1String("pulse"); }, 10000))
        << "the pill did not start its pattern";
    QString shape;
    QString expected;
    for (qint64 ms = 10; ms < 1200; ms += 20) {
        inspect.stepPatternAt(ms);
        ASSERT_EQ(reader()->rumblePattern(), QLatin1String("pulse")) << "ended early, at " << ms << " ms";
        QString const heavy = meterText("heavyMeter");
        shape += heavy == QLatin1String("0%") ? QLatin1Char('_') : heavy == QLatin1String("100%") ? QLatin1Char('#')
                                                                                                   : QLatin1Char('?');
        expected += ms % 240 < 120 ? QLatin1Char('#') : QLatin1Char('_');
    }
    EXPECT_EQ(shape, expected);
    EXPECT_EQ(shape.count(QStringLiteral("_#")) + (shape.startsWith(QLatin1Char('#')) ? 1 : 0), 5) << "beats";
    inspect.stepPatternAt(1210);
    EXPECT_TRUE(reader()->rumblePattern().isEmpty());
    EXPECT_EQ(meterText("heavyMeter"), "0%");
    EXPECT_EQ(meterText("lightMeter"), "0%");
    EXPECT_TRUE(log.contains(QStringLiteral("test pad rumble: low 65535 high 65535"))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("test pad rumble: low 0 high 0")));
    EXPECT_EQ(log.find(QStringLiteral("rumble test:")), "rumble test: \"pulse\" strength 100 boost false");

    // Strength 50: the next test's levels are half.
    reader()->setRumbleStrength(50);
    settle(100);
    EXPECT_EQ(item(QStringLiteral("strengthSlider"))->property("valueText").toString(), "50%");
    log.clear();
    // Halfway through its second, however long the picture below takes.
    inspect.holdPatternAt(500);
    click(item(QStringLiteral("pill:heavy")));
    ASSERT_TRUE(waitFor([&] { return meterText("heavyMeter") == QLatin1String("50%"); }, 3000))
        << meterText("heavyMeter").toStdString();
    grab(config, QStringLiteral("controller-testpad-rumble"));
    // Clicking the running pill stops it at once.
    click(item(QStringLiteral("pill:heavy")));
    EXPECT_TRUE(waitFor([&] { return reader()->rumblePattern().isEmpty(); }, 10000)) << "the pattern went on";
    EXPECT_EQ(meterText("heavyMeter"), "0%");
    EXPECT_TRUE(log.contains(QStringLiteral("test pad rumble: low 32767 high 0")))
        << log.lines().join('\n').toStdString();
    inspect.holdPatternAt(-1);

    // Leaving the page lets the reader go.
    log.clear();
    controller->openConfigPage(0);
    ASSERT_TRUE(waitFor([&] { return !reader()->enabled(); }, 3000));
    EXPECT_TRUE(log.contains(QStringLiteral("device users: GamepadReader = 0")));
}

TEST_F(ControllerPage, NothingConnected)
{
    start();
    open(4);
    QQuickItem* stage = item(QStringLiteral("padStage"));
    EXPECT_TRUE(reader()->enabled()) << "the page's card uses the reader";
    EXPECT_EQ(stage->property("note").toString(), "No controller connected — plug one in or pair it by Bluetooth");
    EXPECT_FALSE(stage->property("live").toBool());
    EXPECT_FALSE(item(QStringLiteral("dialRow"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("vibrationCaption"))->property("text").toString(),
              "Connect a controller to test its vibration.");
    EXPECT_FALSE(item(QStringLiteral("pills"))->isVisible());
    EXPECT_TRUE(item(QStringLiteral("hapticsRow"))->isVisible());
    // The card on the game is off, and the page's switch follows it.
    QQuickItem* show = item(QStringLiteral("showOnGameSwitch"));
    EXPECT_TRUE(show->isEnabled());
    EXPECT_FALSE(show->property("checked").toBool());
    grab(config, QStringLiteral("controller-none"));
    click(show);
    EXPECT_EQ(controller->overlayValue(QStringLiteral("pad_on"), false).toString(), "true");
    EXPECT_TRUE(show->property("checked").toBool());
    reveal(page(), item(QStringLiteral("padCardCard")));
    grab(config, QStringLiteral("controller-none-end"));
}
