// The settings window's Controller page on the real controller and root
// document, on the test session's X server: the gamepad reader's test pad
// (tilted 30 degrees about its long axis) through the page's note, dials and
// vibration test, the reader let go when the page is left, and the page
// with nothing connected. Pictures of the page go to test-shots.
#include "inputs/gamepadreader.h"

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

    // The preview's 3D controller drawn (its first frame builds its
    // materials, which can hold the program up for a second on a busy
    // machine), so that the test below times the pulse, not that.
    ASSERT_TRUE(waitFor([&] { return !log.linesWith(QStringLiteral("3d view: first frame in")).isEmpty(); }, 20000))
        << log.lines().join('\n').toStdString();
    settle(200);

    // Pulse: the heavy motor's meter rises five times within 1.2 s, then the
    // pill is idle again; the pad's motors got the levels.
    QQuickItem* pulse = item(QStringLiteral("pill:pulse"));
    struct Sample { qint64 ms; QString text; };
    std::vector<Sample> samples;
    QElapsedTimer clock;
    QMetaObject::Connection const watch = QObject::connect(reader(), &GamepadReader::rumbleChanged, [&] {
        samples.push_back({clock.elapsed(), meterText("heavyMeter")});
    });
    click(pulse);
    clock.start();
    ASSERT_TRUE(waitFor([&] { return reader()->rumblePattern() == QLatin1String("pulse"); }, 3000));
    ASSERT_TRUE(waitFor([&] { return reader()->rumblePattern().isEmpty(); }, 5000));
    QObject::disconnect(watch);
    int rises = 0;
    qint64 firstOn = -1;
    qint64 lastOn = -1;
    QString before = QStringLiteral("0%");
    for (Sample const& s : samples) {
        if (s.text != QLatin1String("0%")) {
            if (before == QLatin1String("0%"))
                ++rises;
            if (firstOn < 0)
                firstOn = s.ms;
            lastOn = s.ms;
        }
        before = s.text;
    }
    EXPECT_EQ(rises, 5) << samples.size() << " samples";
    EXPECT_EQ(meterText("heavyMeter"), "0%");
    EXPECT_EQ(meterText("lightMeter"), "0%");
    EXPECT_LT(lastOn - firstOn, 1200);
    EXPECT_TRUE(log.contains(QStringLiteral("test pad rumble: low 65535 high 65535"))) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("test pad rumble: low 0 high 0")));
    EXPECT_EQ(log.find(QStringLiteral("rumble test:")), "rumble test: \"pulse\" strength 100 boost false");

    // Strength 50: the next test's levels are half.
    reader()->setRumbleStrength(50);
    settle(100);
    EXPECT_EQ(item(QStringLiteral("strengthSlider"))->property("valueText").toString(), "50%");
    log.clear();
    click(item(QStringLiteral("pill:heavy")));
    ASSERT_TRUE(waitFor([&] { return meterText("heavyMeter") == QLatin1String("50%"); }, 3000))
        << meterText("heavyMeter").toStdString();
    grab(config, QStringLiteral("controller-testpad-rumble"));
    // Clicking the running pill stops it at once.
    click(item(QStringLiteral("pill:heavy")));
    EXPECT_TRUE(reader()->rumblePattern().isEmpty());
    EXPECT_EQ(meterText("heavyMeter"), "0%");
    EXPECT_TRUE(log.contains(QStringLiteral("test pad rumble: low 32767 high 0")))
        << log.lines().join('\n').toStdString();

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
