// The segmenter through the program's real start-up: the type registered in
// Korvel.Native, the runtime library and a model beside the program.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString readText(QString const& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(SegmenterStartup, ProgramMakesTheSegmenterFromQmlAndItGetsReady)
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
    env.insert(QStringLiteral("KORVEL_TEST_QUIET"), QStringLiteral("1"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KORVEL_SEGMENTER_STARTUP_PROBE), {});
    ASSERT_TRUE(program.waitForStarted(30000));

    QString const logPath = home.filePath(QStringLiteral("data/KORVEL/KORVEL/KORVEL.log"));
    QString const ready = QStringLiteral("dasmin.segmenter: ONNX Runtime loaded, model ready");
    QString text;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && program.state() != QProcess::NotRunning) {
        text = readText(logPath);
        // Ready, or a warning of the segmenter or of the probe.
        if (text.contains(ready) || text.contains(QStringLiteral("dasmin.segmenter: AI"))
            || text.contains(QStringLiteral("segmenter probe: failed")))
            break;
        QThread::msleep(50);
    }
    program.terminate();
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
    }
    text = readText(logPath);
    EXPECT_TRUE(text.contains(QStringLiteral("segmenter probe: Segmenter made, available true"))) << text.toStdString();
    EXPECT_TRUE(text.contains(ready)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("AI background removal unavailable"))) << text.toStdString();
}
