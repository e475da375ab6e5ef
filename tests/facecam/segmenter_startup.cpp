// The segmenter and the face tracker through the program's real start-up:
// the types registered in Korvel.Native, the runtime library and the models
// beside the program.
#include "tree_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString readText(QString const& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs the probe until its log holds one of `until` (or it ends, or a
// minute passes) and gives the log.
QString runProbe(QStringList const& until)
{
    QTemporaryDir home;
    if (!home.isValid())
        return {};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("KORVEL_TEST_QUIET"), QStringLiteral("1"));
    // The GStreamer plugin registry of the test programs (see
    // segmenter_test_main.cpp), not one made again in the fresh cache folder.
    if (!env.contains(QStringLiteral("GST_REGISTRY")))
        env.insert(QStringLiteral("GST_REGISTRY"), korveltest::qTreePath(KORVEL_TEST_GST_REGISTRY));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(korveltest::qTreePath(KORVEL_SEGMENTER_STARTUP_PROBE), {});
    if (!program.waitForStarted(30000))
        return {};

    QString const logPath = home.filePath(QStringLiteral("data/KORVEL/KORVEL/KORVEL.log"));
    QString text;
    QElapsedTimer timer;
    timer.start();
    auto done = [&] {
        for (QString const& part : until) {
            if (text.contains(part))
                return true;
        }
        return false;
    };
    while (timer.elapsed() < 60000 && program.state() != QProcess::NotRunning) {
        text = readText(logPath);
        if (done())
            break;
        QThread::msleep(50);
    }
    program.terminate();
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
    }
    return readText(logPath);
}

} // namespace

TEST(SegmenterStartup, ProgramMakesTheSegmenterFromQmlAndItGetsReady)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        FAIL() << "no X display in this session";
    QString const ready = QStringLiteral("dasmin.segmenter: ONNX Runtime loaded, model ready");
    // Ready, or a warning of the segmenter or of the probe.
    QString const text = runProbe({ready, QStringLiteral("dasmin.segmenter: AI"),
                                   QStringLiteral("segmenter probe: failed")});
    EXPECT_TRUE(text.contains(QStringLiteral("segmenter probe: Segmenter made, available true"))) << text.toStdString();
    EXPECT_TRUE(text.contains(ready)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("AI background removal unavailable"))) << text.toStdString();
}

TEST(SegmenterStartup, ProgramMakesTheFaceTrackerFromQmlAndItGetsReady)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        FAIL() << "no X display in this session";
    QString const ready = QStringLiteral("dasmin.face: face tracker ready, mesh = true");
    QString const text = runProbe({ready, QStringLiteral("dasmin.face: Face effects"),
                                   QStringLiteral("face tracker probe: failed")});
    EXPECT_TRUE(text.contains(QStringLiteral("face tracker probe: FaceTracker made, available true, mesh available true")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(ready)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Face effects unavailable"))) << text.toStdString();
}

TEST(SegmenterStartup, ProgramMakesTheWebcamFromQmlAndItsWorkerRuns)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        FAIL() << "no X display in this session";
    QString const failed = QStringLiteral("camera probe: state error, error cannot open \"No Such Camera\": ");
    QString const text = runProbe({failed, QStringLiteral("camera probe: failed")});
    EXPECT_TRUE(text.contains(QStringLiteral("camera probe: DshowCamera made, state idle"))) << text.toStdString();
    EXPECT_TRUE(text.contains(failed)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("dasmin.camera: camera open failed: ")));
}
