// The gamepad reader on real SDL3 with virtual controllers plugged in this
// process: mapping, axes, plugging and unplugging, the test pad, the
// vibration test and the settings.
#include "gamepad_test_support.h"

#include "inputs/gamepadreader.h"
#include "platform/backend_registry.h"
#include "platform/platform.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using padtest::MotorCall;
using padtest::VirtualPad;
using padtest::waitFor;

namespace {

// The published state of a reader, to compare at once.
struct Published {
    bool connected, motion, canRumble, canTriggerRumble;
    QString name;
    int buttons;
    double axes[6];
    QQuaternion orientation;
    QString pattern;

    explicit Published(GamepadReader const& r)
        : connected(r.connected())
        , motion(r.motion())
        , canRumble(r.canRumble())
        , canTriggerRumble(r.canTriggerRumble())
        , name(r.name())
        , buttons(r.buttons())
        , axes {r.leftX(), r.leftY(), r.rightX(), r.rightY(), r.l2(), r.r2()}
        , orientation(r.orientation())
        , pattern(r.rumblePattern())
    {
    }
    bool isNone() const
    {
        for (double a : axes) {
            if (a != 0.0)
                return false;
        }
        return !connected && !motion && !canRumble && !canTriggerRumble && name.isEmpty() && buttons == 0
            && orientation == QQuaternion() && pattern.isEmpty();
    }
};

class GamepadSdl : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        unsetenv("KORVEL_TEST_PAD_TILT");
    }
};

} // namespace

TEST_F(GamepadSdl, EachTableRowSetsItsBitAloneAndOtherButtonsNothing)
{
    GamepadReader reader;
    VirtualPad pad({"mapping pad"});
    ASSERT_TRUE(pad.plugged());
    GamepadReaderInspector inspect(reader);
    reader.setEnabled(true);
    ASSERT_TRUE(reader.connected());
    EXPECT_EQ(reader.name(), QStringLiteral("mapping pad"));

    // SDL3 gamepad button number -> pad bit (0: not read).
    int const bits[26] = {
        0x1,    // south: cross
        0x2,    // east: circle
        0x4,    // west: square
        0x8,    // north: triangle
        0x2000, // back: create
        0x8000, // guide: PS
        0x1000, // start: options
        0x400,  // left stick: L3
        0x800,  // right stick: R3
        0x100,  // left shoulder: L1
        0x200,  // right shoulder: R1
        0x40,   // d-pad up
        0x80,   // d-pad down
        0x10,   // d-pad left
        0x20,   // d-pad right
        0,      // misc 1
        0,      0, 0, 0, // paddles
        0x4000, // touchpad
        0,      0, 0, 0, 0, // misc 2 to 6
    };
    for (int b = 0; b < 26; ++b) {
        pad.pressOnly(b);
        inspect.poll();
        EXPECT_EQ(reader.buttons(), bits[b]) << "SDL button " << b;
    }
    pad.pressOnly(-1);
    inspect.poll();
    EXPECT_EQ(reader.buttons(), 0);
}

TEST_F(GamepadSdl, AxesAreScaledWithoutDeadZoneAndIdenticalPollsSignalOnce)
{
    GamepadReader reader;
    VirtualPad pad({"axis pad"});
    GamepadReaderInspector inspect(reader);
    reader.setEnabled(true);
    ASSERT_TRUE(reader.connected());
    // Untouched triggers rest released.
    EXPECT_EQ(reader.l2(), 0.0);
    EXPECT_EQ(reader.r2(), 0.0);

    struct Case {
        int axis;
        Sint16 raw;
        double value;
    } const cases[] = {
        {0, -32768, -1.0}, {0, 32767, 1.0}, {0, 0, 0.0},  {1, -32768, -1.0}, {1, 32767, 1.0},
        {2, -32768, -1.0}, {2, 32767, 1.0}, {3, 32767, 1.0}, {3, 16384, 16384 / 32767.0}, {3, 0, 0.0},
        {4, 32767, 1.0},   {4, -32768, 0.0}, {5, 32767, 1.0}, {5, -32768, 0.0},
    };
    auto value = [&](int axis) {
        double const v[6] = {reader.leftX(), reader.leftY(), reader.rightX(), reader.rightY(), reader.l2(), reader.r2()};
        return v[axis];
    };
    for (auto const& c : cases) {
        pad.setAxis(c.axis, c.raw);
        inspect.poll();
        EXPECT_EQ(value(c.axis), c.value) << "axis " << c.axis << " at " << c.raw;
    }

    QSignalSpy changed(&reader, &GamepadReader::inputChanged);
    pad.setAxis(0, 12000);
    pad.setButton(0, true);
    inspect.poll();
    inspect.poll();
    inspect.poll();
    EXPECT_EQ(changed.count(), 1);
    pad.setButton(0, false);
    inspect.poll();
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(GamepadSdl, EnablingPollsAtOnceAndDisablingKeepsTheLastState)
{
    VirtualPad pad({"first pad"});
    GamepadReader reader;
    pad.setButton(3, true);
    pad.setAxis(2, -32768);
    QSignalSpy enabled(&reader, &GamepadReader::enabledChanged);
    reader.setEnabled(true); // no event loop turn in between
    EXPECT_TRUE(reader.connected());
    EXPECT_EQ(reader.buttons(), 0x8);
    EXPECT_EQ(reader.rightX(), -1.0);
    EXPECT_EQ(enabled.count(), 1);
    reader.setEnabled(true);
    EXPECT_EQ(enabled.count(), 1);

    reader.setEnabled(false);
    EXPECT_EQ(enabled.count(), 2);
    EXPECT_TRUE(reader.connected());
    EXPECT_EQ(reader.buttons(), 0x8);
}

TEST_F(GamepadSdl, UnpluggingReturnsToNoneStopsTheTestAndOpensTheNextPadInTheSamePoll)
{
    GamepadReader reader;
    auto first = std::make_unique<VirtualPad>(VirtualPad::Options {"first pad", true, false, true, true});
    GamepadReaderInspector inspect(reader);
    reader.setEnabled(true);
    ASSERT_EQ(reader.name(), QStringLiteral("first pad"));
    VirtualPad second({"second pad", false, false, true, false});
    EXPECT_TRUE(reader.motion());
    EXPECT_TRUE(reader.canRumble());
    EXPECT_TRUE(reader.canTriggerRumble());

    first->setButton(0, true);
    first->setAxis(0, 32767);
    first->setAxis(4, 32767);
    first->sendAccel(9.81f, 0.0f, 0.0f);
    inspect.poll();
    ASSERT_NE(reader.orientation(), QQuaternion());
    reader.testRumble(QStringLiteral("heavy"));
    ASSERT_EQ(reader.rumblePattern(), QStringLiteral("heavy"));

    // What the reader publishes at each connectedChanged.
    // (The receiver goes before `seen`: the reader's destructor signals too.)
    std::vector<Published> seen;
    QObject receiver;
    QObject::connect(&reader, &GamepadReader::connectedChanged, &receiver, [&] { seen.emplace_back(reader); });
    first->unplug();
    inspect.poll();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].isNone());
    EXPECT_TRUE(seen[1].connected);
    EXPECT_EQ(seen[1].name, QStringLiteral("second pad"));
    EXPECT_FALSE(seen[1].motion);
    EXPECT_FALSE(seen[1].canTriggerRumble);
    EXPECT_TRUE(reader.rumblePattern().isEmpty());
    EXPECT_EQ(reader.rumbleLow(), 0.0);
    // The test did not go on to the second pad.
    EXPECT_TRUE(second.motors.empty());

    // The last pad goes: nothing at all.
    seen.clear();
    second.unplug();
    inspect.poll();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(Published(reader).isNone());
    inspect.poll();
    EXPECT_FALSE(reader.connected());
}

TEST_F(GamepadSdl, OrientationFollowsTheAccelerometerWithOrWithoutGyroscope)
{
    GamepadReader reader;
    VirtualPad pad({"motion pad", true, false});
    GamepadReaderInspector inspect(reader);
    reader.setEnabled(true);
    ASSERT_TRUE(reader.motion());
    QSignalSpy turned(&reader, &GamepadReader::orientationChanged);

    // Right after connecting the sensor reads nothing: no change, no signal.
    inspect.poll();
    EXPECT_EQ(turned.count(), 0);
    EXPECT_EQ(reader.orientation(), QQuaternion());

    // Lying flat: seeded at the identity.
    pad.sendAccel(0.0f, 9.81f, 0.0f);
    inspect.poll();
    ASSERT_EQ(turned.count(), 1);
    EXPECT_NEAR(reader.orientation().scalar(), 1.0f, 1e-6f);

    // Tipped onto its side: without a gyroscope the orientation still
    // settles toward gravity, a little on every sample.
    double lastRoll = 0.0;
    ASSERT_TRUE(waitFor([&] {
        pad.sendAccel(9.81f, 0.0f, 0.0f);
        inspect.poll();
        double const roll = reader.orientation().toEulerAngles().z();
        EXPECT_GE(roll, lastRoll - 1e-3);
        lastRoll = roll;
        return roll > 60.0;
    }, 60000)) << lastRoll;
}

TEST_F(GamepadSdl, TestPadWinsAndHoldsItsInputs)
{
    setenv("KORVEL_TEST_PAD_TILT", "90", 1);
    VirtualPad other({"listed first"});
    GamepadReader reader;
    GamepadReaderInspector inspect(reader);
    padtest::LogCapture log;
    reader.setEnabled(true);
    ASSERT_EQ(reader.name(), QStringLiteral("listed first"));

    reader.attachTestPad();
    ASSERT_NE(inspect.testPad(), 0u);
    EXPECT_FALSE(reader.connected()); // closed, so the next poll takes the test pad
    inspect.poll();
    EXPECT_EQ(reader.name(), QStringLiteral("KORVEL test pad"));
    EXPECT_TRUE(reader.motion());
    EXPECT_TRUE(reader.canRumble());
    EXPECT_TRUE(reader.canTriggerRumble());
    EXPECT_EQ(reader.buttons(), 0x41);
    EXPECT_EQ(reader.leftX(), 1.0);
    EXPECT_EQ(reader.r2(), 0.0);
    EXPECT_FALSE(log.linesWith(QStringLiteral("korvel.gamepad: input buttons 65 lx 1")).isEmpty())
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.linesWith(QStringLiteral("korvel.gamepad: gamepad: \"KORVEL test pad\" motion: true")).isEmpty());

    // 500 ms later the right trigger is pressed, and it stays so.
    ASSERT_TRUE(waitFor([&] { return reader.r2() == 1.0; }));
    EXPECT_EQ(reader.buttons(), 0x41);

    // The tilt: gravity along the controller's +X.
    SDL_Gamepad* testPad = SDL_OpenGamepad(inspect.testPad());
    ASSERT_NE(testPad, nullptr);
    float accel[3] = {0, 0, 0};
    ASSERT_TRUE(waitFor([&] {
        return SDL_GetGamepadSensorData(testPad, SDL_SENSOR_ACCEL, accel, 3) && accel[0] > 9.0f;
    }));
    EXPECT_NEAR(accel[0], 9.81f, 1e-4f);
    EXPECT_NEAR(accel[1], 0.0f, 1e-5f);
    EXPECT_EQ(accel[2], 0.0f);
    SDL_CloseGamepad(testPad);
    ASSERT_TRUE(waitFor([&] { return reader.orientation().toEulerAngles().z() > 89.0f; }));

    // A second attach changes nothing.
    SDL_JoystickID const id = inspect.testPad();
    reader.attachTestPad();
    EXPECT_EQ(inspect.testPad(), id);
    EXPECT_TRUE(reader.connected());

    // Its motors log what they receive, each pair once.
    reader.testRumble(QStringLiteral("heavy"));
    reader.testRumble(QStringLiteral("heavy"));
    reader.stopRumble();
    EXPECT_EQ(log.linesWith(QStringLiteral("test pad rumble: low 65535 high 0")).size(), 1);
    EXPECT_EQ(log.linesWith(QStringLiteral("test pad rumble: low 0 high 0")).size(), 1);
    reader.testRumble(QStringLiteral("triggers"));
    EXPECT_EQ(log.linesWith(QStringLiteral("test pad trigger rumble: left 65535 right 0")).size(), 1);
    reader.stopRumble();
}

TEST_F(GamepadSdl, TestPadSendsItsTiltWhileTheReaderIsOff)
{
    setenv("KORVEL_TEST_PAD_TILT", "-90", 1);
    GamepadReader reader;
    reader.attachTestPad();
    // A dozen tilt samples with nobody polling.
    QElapsedTimer idle;
    idle.start();
    waitFor([&] { return idle.elapsed() > 250; });
    reader.setEnabled(true);
    ASSERT_EQ(reader.name(), QStringLiteral("KORVEL test pad"));
    ASSERT_TRUE(waitFor([&] { return reader.orientation().toEulerAngles().z() < -89.0f; }))
        << reader.orientation().toEulerAngles().z();
    reader.setEnabled(false);
    idle.restart();
    waitFor([&] { return idle.elapsed() > 250; });
    EXPECT_EQ(reader.buttons(), 0x41);
}

TEST_F(GamepadSdl, HeavyTestRunsOneSecondThenStops)
{
    GamepadReader reader;
    VirtualPad pad({"rumble pad"});
    reader.setEnabled(true);
    ASSERT_TRUE(reader.canRumble());
    EXPECT_FALSE(reader.canTriggerRumble());
    padtest::LogCapture log;

    std::vector<double> lows;
    QObject receiver; // goes before `lows`: the reader's destructor signals too
    QObject::connect(&reader, &GamepadReader::rumbleChanged, &receiver, [&] { lows.push_back(reader.rumbleLow()); });
    QElapsedTimer clock;
    clock.start();
    reader.testRumble(QStringLiteral("heavy"));
    // The first levels go out at once.
    ASSERT_EQ(pad.motors.size(), 1u);
    EXPECT_EQ(pad.motors[0], (MotorCall {0, 65535, 0}));
    EXPECT_EQ(reader.rumbleLow(), 1.0);
    EXPECT_EQ(reader.rumbleHigh(), 0.0);
    EXPECT_EQ(reader.rumblePattern(), QStringLiteral("heavy"));
    EXPECT_EQ(log.linesWith(QStringLiteral("rumble test: \"heavy\" strength 100 boost false")).size(), 1);

    ASSERT_TRUE(waitFor([&] { return reader.rumblePattern().isEmpty(); }));
    EXPECT_GE(clock.elapsed(), 1000);
    // Renewed every 20 ms with the same pair (SDL passes on changes only;
    // a step held up past the 100 ms a command lasts lets it lapse to 0).
    EXPECT_EQ(pad.motors.back(), (MotorCall {0, 0, 0}));
    for (MotorCall const& m : pad.motors)
        EXPECT_TRUE(m == (MotorCall {0, 65535, 0}) || m == (MotorCall {0, 0, 0})) << m.a << " " << m.b;
    ASSERT_GE(lows.size(), 3u);
    EXPECT_EQ(lows.back(), 0.0);
    for (std::size_t i = 0; i + 1 < lows.size(); ++i)
        EXPECT_EQ(lows[i], 1.0) << "step " << i;
    EXPECT_EQ(reader.rumbleLow(), 0.0);
}

TEST_F(GamepadSdl, AnotherPatternSwitchesMotorsAtOnce)
{
    GamepadReader reader;
    VirtualPad pad({"rumble pad"});
    reader.setEnabled(true);
    reader.testRumble(QStringLiteral("heavy"));
    reader.testRumble(QStringLiteral("light"));
    EXPECT_EQ(pad.motors.back(), (MotorCall {0, 0, 65535}));
    EXPECT_EQ(reader.rumblePattern(), QStringLiteral("light"));
    EXPECT_EQ(reader.rumbleLow(), 0.0);
    EXPECT_EQ(reader.rumbleHigh(), 1.0);

    // Strength and boost take effect on the next step.
    reader.setRumbleStrength(10);
    reader.setRumbleBoost(true);
    ASSERT_TRUE(waitFor([&] { return reader.rumbleHigh() == 0.35; }));
    EXPECT_EQ(pad.motors.back(), (MotorCall {0, 0, 22937}));
    reader.stopRumble();
    EXPECT_EQ(pad.motors.back(), (MotorCall {0, 0, 0}));
    EXPECT_EQ(reader.rumbleHigh(), 0.0);
}

TEST_F(GamepadSdl, TriggerMotorsOnlyWhereThePadHasThem)
{
    {
        GamepadReader reader;
        VirtualPad pad({"trigger pad", false, false, true, true});
        reader.setEnabled(true);
        ASSERT_TRUE(reader.canTriggerRumble());
        reader.testRumble(QStringLiteral("triggers"));
        ASSERT_EQ(pad.triggers.size(), 1u);
        EXPECT_EQ(pad.triggers[0], (MotorCall {0, 65535, 0}));
        ASSERT_TRUE(waitFor([&] { return reader.rumbleRightTrigger() == 1.0; }));
        EXPECT_EQ(pad.triggers.back(), (MotorCall {0, 0, 65535}));
        ASSERT_TRUE(waitFor([&] { return reader.rumblePattern().isEmpty(); }));
        EXPECT_EQ(pad.triggers.back(), (MotorCall {0, 0, 0}));
    }
    {
        // No trigger motors: the test runs with the main motors at 0 and
        // sends nothing to the triggers.
        GamepadReader reader;
        VirtualPad pad({"plain pad", false, false, true, false});
        reader.setEnabled(true);
        ASSERT_FALSE(reader.canTriggerRumble());
        reader.testRumble(QStringLiteral("triggers"));
        EXPECT_EQ(reader.rumblePattern(), QStringLiteral("triggers"));
        EXPECT_EQ(reader.rumbleLeftTrigger(), 1.0);
        EXPECT_TRUE(pad.motors.empty());
        EXPECT_TRUE(pad.triggers.empty());
        reader.stopRumble();
    }
    {
        // A pad that cannot vibrate ignores the test.
        GamepadReader reader;
        VirtualPad pad({"still pad", false, false, false, false});
        reader.setEnabled(true);
        ASSERT_TRUE(reader.connected());
        EXPECT_FALSE(reader.canRumble());
        QSignalSpy rumble(&reader, &GamepadReader::rumbleChanged);
        reader.testRumble(QStringLiteral("heavy"));
        EXPECT_TRUE(reader.rumblePattern().isEmpty());
        EXPECT_EQ(rumble.count(), 0);
    }
    {
        // No pad at all.
        GamepadReader reader;
        reader.setEnabled(true);
        reader.testRumble(QStringLiteral("heavy"));
        EXPECT_TRUE(reader.rumblePattern().isEmpty());
    }
}

TEST_F(GamepadSdl, SettingsAreClampedStoredAndReadBack)
{
    {
        GamepadReader reader;
        EXPECT_EQ(reader.rumbleStrength(), 100);
        EXPECT_FALSE(reader.rumbleBoost());
        EXPECT_TRUE(reader.view3d());
        QSignalSpy settings(&reader, &GamepadReader::rumbleSettingsChanged);
        QSignalSpy view(&reader, &GamepadReader::view3dChanged);
        reader.setRumbleStrength(5);
        EXPECT_EQ(reader.rumbleStrength(), 10);
        reader.setRumbleStrength(-40); // 10 again: no change
        reader.setRumbleBoost(true);
        reader.setRumbleBoost(true);
        reader.setView3d(false);
        reader.setView3d(false);
        EXPECT_EQ(settings.count(), 2);
        EXPECT_EQ(view.count(), 1);
        QSettings s;
        EXPECT_EQ(s.value(QStringLiteral("pad/rumble_strength")).toInt(), 10);
        EXPECT_TRUE(s.value(QStringLiteral("pad/rumble_boost")).toBool());
        EXPECT_FALSE(s.value(QStringLiteral("pad/3d")).toBool());
    }
    {
        GamepadReader reader;
        EXPECT_EQ(reader.rumbleStrength(), 10);
        EXPECT_TRUE(reader.rumbleBoost());
        EXPECT_FALSE(reader.view3d());
    }
    // Stored by hand out of range, read clamped.
    QSettings().setValue(QStringLiteral("pad/rumble_strength"), QStringLiteral("250"));
    GamepadReader reader;
    EXPECT_EQ(reader.rumbleStrength(), 100);
}

// The platform's uinput pad. Where this machine has /dev/uinput, SDL reads
// it through evdev like any controller, and the vibration test's rumble
// comes back to the pad as the game's rumble would; where it has none, the
// platform says the pad cannot be plugged instead of handing out a dead one.
TEST_F(GamepadSdl, PlatformUinputPadIsReadAndGetsTheRumble)
{
    korvel::BackendRegistry registry;
    korvel::platform::register_backends(registry);
    auto backend = registry.make_input("vigem");
    ASSERT_TRUE(backend);
    int const fd = open("/dev/uinput", O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        EXPECT_FALSE(backend->available());
        EXPECT_EQ(backend->plug_gamepad(), nullptr);
        return;
    }
    ::close(fd);
    ASSERT_TRUE(backend->available());
    auto plugged = backend->plug_gamepad();
    ASSERT_TRUE(plugged);
    std::atomic<int> large {0};
    plugged->set_rumble_callback([&](unsigned char l, unsigned char) { large = l; });

    GamepadReader reader;
    reader.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return reader.name().contains(QStringLiteral("KORVEL virtual pad")); }, 20000))
        << reader.name().toStdString();
    korvel::GamepadState state;
    state.buttons = korvel::PadA | korvel::PadUp;
    state.left_x = 32767;
    ASSERT_TRUE(plugged->submit(state));
    ASSERT_TRUE(waitFor([&] { return reader.buttons() == 0x41 && reader.leftX() == 1.0; }))
        << reader.buttons() << " " << reader.leftX();
    ASSERT_TRUE(reader.canRumble());
    reader.testRumble(QStringLiteral("heavy"));
    ASSERT_TRUE(waitFor([&] { return large.load() == 255; })) << large.load();
    reader.stopRumble();
    ASSERT_TRUE(waitFor([&] { return large.load() == 0; }));
    plugged.reset();
    ASSERT_TRUE(waitFor([&] { return !reader.connected(); }));
}
