// The store in session buses of the test's own (each with a gnome-keyring of
// its own): a keyring restarted on the same home, no Secret Service at all,
// and a locked login collection whose unlock prompt nobody answers. The
// calls run in the credential probe, as the program makes them.
#include "tree_paths.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct ProbeRun {
    bool finished = false;
    QStringList lines;
    QString errors;
    qint64 ms = 0;
};

ProbeRun run(QString const& program, QStringList const& arguments, QProcessEnvironment const& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(program, arguments);
    p.closeWriteChannel();
    ProbeRun r;
    r.finished = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    r.ms = clock.elapsed();
    // The probe's lines (a prompter started in the session may print too).
    for (QString const& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        for (char const* call : {"write ", "read ", "remove ", "exists ", "available "}) {
            if (line.startsWith(QLatin1String(call)))
                r.lines << line;
        }
    }
    r.errors = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The probe in a keyring session of its own on `home`.
ProbeRun inKeyringSession(QString const& home, QStringList const& probeArguments, bool lock = false)
{
    QStringList arguments {korveltest::qTreePath(KORVEL_KEYRING_SESSION), home};
    if (lock)
        arguments << QStringLiteral("--lock");
    arguments << QStringLiteral("--") << korveltest::qTreePath(KORVEL_CREDENTIAL_PROBE) << probeArguments;
    return run(QStringLiteral("bash"), arguments, QProcessEnvironment::systemEnvironment());
}

std::string describe(ProbeRun const& r) { return (r.lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + r.errors).toStdString(); }

} // namespace

TEST(KeyringSessions, SecretSurvivesARestartOfTheKeyring)
{
    QTemporaryDir home;
    // A zero byte inside, and a character of four UTF-8 bytes.
    ProbeRun const first = inKeyringSession(home.path(), {"write", "KORVEL/youtube/UC1", "hex:7a00f09f8eae"});
    ASSERT_TRUE(first.finished) << describe(first);
    EXPECT_EQ(first.lines, QStringList {"write Ok"}) << describe(first);
    ProbeRun const second = inKeyringSession(home.path(), {"exists", "KORVEL/youtube/UC1", "read", "KORVEL/youtube/UC1"});
    ASSERT_TRUE(second.finished) << describe(second);
    EXPECT_EQ(second.lines, (QStringList {"exists true", "read Ok 7a00f09f8eae"})) << describe(second);
}

TEST(KeyringSessions, NoSecretService)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus-here")));
    ProbeRun const r = run(korveltest::qTreePath(KORVEL_CREDENTIAL_PROBE),
                      {"write", "KORVEL/youtube/UC1", "token", "exists", "KORVEL/youtube/UC1", "available"}, env);
    ASSERT_TRUE(r.finished) << describe(r);
    ASSERT_EQ(r.lines.size(), 3) << describe(r);
    EXPECT_TRUE(r.lines[0].startsWith(QStringLiteral("write Failed secret_password_store_binary failed (0x")))
        << describe(r);
    EXPECT_TRUE(r.lines[0].contains(QStringLiteral("): "))) << describe(r);
    EXPECT_EQ(r.lines[1], QStringLiteral("exists false"));
    EXPECT_EQ(r.lines[2], QStringLiteral("available false"));
    // The failure is the bus's own answer, not the call limit running out.
    EXPECT_FALSE(r.lines[0].contains(QStringLiteral("no answer within"))) << describe(r);
    EXPECT_LT(r.ms, 1000) << describe(r);
}

TEST(KeyringSessions, LockedCollectionNeverWaitsPastTheLimit)
{
    // An unlock prompt waits for an answer only where it can be shown.
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "the test desktop's display is needed";
    QTemporaryDir home;
    ProbeRun const seeded = inKeyringSession(home.path(), {"write", "KORVEL/youtube/UC1", "token"});
    ASSERT_EQ(seeded.lines, QStringList {"write Ok"}) << describe(seeded);
    // exists finds the locked item without unlocking (it would otherwise
    // wait on the prompt and be cancelled, answering false); the write waits
    // on the prompt until the limit cancels it.
    ProbeRun const locked = inKeyringSession(
        home.path(), {"limit", "1500", "exists", "KORVEL/youtube/UC1", "write", "KORVEL/youtube/UC1", "other"},
        true);
    ASSERT_TRUE(locked.finished) << describe(locked);
    ASSERT_EQ(locked.lines.size(), 2) << describe(locked);
    EXPECT_EQ(locked.lines[0], QStringLiteral("exists true"));
    EXPECT_TRUE(locked.lines[1].startsWith(QStringLiteral("write Failed secret_password_store_binary failed (0x")))
        << describe(locked);
    EXPECT_TRUE(locked.lines[1].contains(QStringLiteral("no answer within 1500 ms"))) << describe(locked);
}
