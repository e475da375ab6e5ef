// The test pad through the program's real start-up: KORVEL_TEST_VIRTUAL_PAD
// set, the reader enabled by a user as a card would.
#include "gamepad_test_support.h"
#include "tree_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(GamepadStartup, TestPadHookOpensTheTestPadWithMotion)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        FAIL() << "no X display in this session";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("KORVEL_TEST_VIRTUAL_PAD"), QStringLiteral("1"));
    env.insert(QStringLiteral("KORVEL_TEST_QUIET"), QStringLiteral("1"));
    env.remove(QStringLiteral("KORVEL_TEST_PAD_TILT"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(korveltest::qTreePath(KORVEL_PAD_STARTUP_PROBE), {});
    ASSERT_TRUE(program.waitForStarted(30000));

    QString const logPath = home.filePath(QStringLiteral("data/KORVEL/KORVEL/KORVEL.log"));
    QString const wanted = QStringLiteral("[info] korvel.gamepad: gamepad: \"KORVEL test pad\" motion: true");
    QString text;
    bool const found = padtest::waitFor([&] {
        QFile f(logPath);
        if (f.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(f.readAll());
        return text.contains(wanted) || program.state() == QProcess::NotRunning;
    }, 60000);
    program.terminate();
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(found && text.contains(wanted)) << text.toStdString();
    // All of it, now that the program has ended.
    QFile f(logPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    text = QString::fromUtf8(f.readAll());
    // The reader's first poll saw the test pad's held inputs.
    EXPECT_TRUE(text.contains(QStringLiteral("korvel.gamepad: input buttons 65 lx 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("device users: GamepadReader = 1"))) << text.toStdString();
}
