// The haptics view on the test session's PulseAudio: a four-channel null
// sink named like a DualSense controller's audio output stands in for it,
// and a tone on its rear channels for the game's haptics.
#include "gamepad_test_support.h"

#include "audio_test_support.h"

#include "inputs/gamepadreader.h"
#include "tree_paths.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

using padtest::waitFor;

namespace {

std::string const kQuad = "front-left,front-right,rear-left,rear-right";

class GamepadHaptics : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!korvel::test::have_sound_server())
            FAIL() << "no PulseAudio server in this session";
    }
};

} // namespace

TEST_F(GamepadHaptics, ToneOnRearRightRaisesTheRightLevelOnly)
{
    korvel::test::NullSink sink("korvel_haptics_" + std::to_string(getpid()), kQuad, "Wireless Controller");
    ASSERT_TRUE(sink.loaded());
    padtest::LogCapture log;
    GamepadReader reader;
    GamepadReaderInspector inspect(reader);
    QSignalSpy state(&reader, &GamepadReader::hapticsStateChanged);
    double leftSeen = 0.0;
    QObject receiver; // goes before leftSeen
    QObject::connect(&reader, &GamepadReader::hapticChanged, &receiver,
                     [&] { leftSeen = std::max(leftSeen, reader.hapticLeft()); });

    reader.setEnabled(true); // no controller is needed for the haptics view
    ASSERT_TRUE(waitFor([&] { return !reader.hapticsDevice().isEmpty(); }, 20000));
    EXPECT_EQ(reader.hapticsDevice(), QStringLiteral("Wireless Controller"));
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(log.linesWith(QStringLiteral("korvel.gamepad: haptics: listening to \"Wireless Controller\" 4 channels"))
                  .size(),
              1)
        << log.lines().join('\n').toStdString();

    korvel::test::Child tone({korveltest::treePath(KORVEL_TEST_TONE_PLAYER), "--freq", "200", "--channels", "4", "--channel-map", kQuad,
                              "--only-channels", "4", "--sink", sink.name()});
    ASSERT_TRUE(waitFor([&] { return reader.hapticRight() > 0.2; }, 20000)) << reader.hapticRight();
    EXPECT_EQ(reader.hapticLeft(), 0.0);
    EXPECT_EQ(leftSeen, 0.0);
    QStringList const rose = log.linesWith(QStringLiteral("korvel.gamepad: haptics: left 0.00 right "));
    ASSERT_EQ(rose.size(), 1) << log.lines().join('\n').toStdString();
    // A 0.3 sine is about -13.5 dBFS: a level near 0.79.
    EXPECT_NEAR(rose[0].section(' ', -1).toDouble(), 0.79, 0.05) << rose[0].toStdString();

    tone.end();
    QSignalSpy levels(&reader, &GamepadReader::hapticChanged);
    reader.setEnabled(false);
    EXPECT_EQ(reader.hapticLeft(), 0.0);
    EXPECT_EQ(reader.hapticRight(), 0.0);
    EXPECT_TRUE(reader.hapticsDevice().isEmpty());
    EXPECT_EQ(state.count(), 2);
    EXPECT_GE(levels.count(), 1);
    EXPECT_FALSE(inspect.hapticsListening());
}

TEST_F(GamepadHaptics, WithoutTheControllersOutputItTriesEveryThreeSecondsSilently)
{
    padtest::LogCapture log;
    GamepadReader reader;
    GamepadReaderInspector inspect(reader);
    reader.setEnabled(true);
    qint64 const first = inspect.nextHapticsAttempt();
    ASSERT_GT(first, 0);
    // The next attempt comes once the first is due, 3 s after it.
    ASSERT_TRUE(waitFor([&] { return inspect.nextHapticsAttempt() != first; }, 15000));
    EXPECT_GE(inspect.nextHapticsAttempt() - first, 3000);
    ASSERT_TRUE(waitFor([&] { return !inspect.hapticsStarting(); }, 10000));
    EXPECT_TRUE(reader.hapticsDevice().isEmpty());
    EXPECT_TRUE(log.linesWith(QStringLiteral("haptics:")).isEmpty()) << log.lines().join('\n').toStdString();

    // Disabling stops trying.
    reader.setEnabled(false);
    qint64 const last = inspect.nextHapticsAttempt();
    QElapsedTimer wait;
    wait.start();
    waitFor([&] { return wait.elapsed() > 3500; }, 5000);
    EXPECT_EQ(inspect.nextHapticsAttempt(), last);
}

TEST_F(GamepadHaptics, OutputThatAppearsLaterIsPickedUpAndDisablingDuringAStartDropsIt)
{
    GamepadReader reader;
    GamepadReaderInspector inspect(reader);
    reader.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return !inspect.hapticsStarting(); }, 10000));
    EXPECT_TRUE(reader.hapticsDevice().isEmpty());

    korvel::test::NullSink sink("korvel_haptics_late_" + std::to_string(getpid()), kQuad, "Wireless Controller");
    ASSERT_TRUE(sink.loaded());
    ASSERT_TRUE(waitFor([&] { return !reader.hapticsDevice().isEmpty(); }, 15000));

    // Off, and on and off again while the start is still under way: what the
    // start brings is stopped, not adopted.
    reader.setEnabled(false);
    reader.setEnabled(true);
    ASSERT_TRUE(inspect.hapticsStarting());
    reader.setEnabled(false);
    ASSERT_TRUE(waitFor([&] { return !inspect.hapticsStarting(); }, 10000));
    EXPECT_FALSE(inspect.hapticsListening());
    EXPECT_TRUE(reader.hapticsDevice().isEmpty());

    // Back on: listening again at once.
    reader.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return !reader.hapticsDevice().isEmpty(); }, 15000));
}
