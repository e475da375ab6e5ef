// GoogleTest main of the segmenter tests: a Qt GUI application on the
// offscreen platform (frames are converted to images) with isolated settings.
#include "tree_paths.h"

#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// Two libraries the sanitizer cannot see into split their work over pool
// threads of their own and hand it over with their own synchronisation: Qt
// Gui's smooth scaling and conversion of big pictures (Qt's image pool,
// waited for on a futex inside QtCore) and ONNX Runtime's intra-operator
// threads. The blocks they allocate, copy and free on those threads are left
// unchecked; every access of our own code stays checked.
extern "C" char const* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Qt Multimedia's GStreamer backend keeps its plugin registry in the cache
    // folder, which the test launcher makes afresh for every test: each test
    // would have the plugins scanned again (about a second and a half of
    // processor). The test programs of a build share one registry instead;
    // GStreamer replaces the file whole, so programs running at once read
    // either the old one or the new one.
    if (qEnvironmentVariableIsEmpty("GST_REGISTRY"))
        qputenv("GST_REGISTRY", korveltest::treePath(KORVEL_TEST_GST_REGISTRY).c_str());
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QDir(config.path()).absolutePath().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("korvel-segmenter-tests"));
    QStandardPaths::setTestModeEnabled(true);
    return RUN_ALL_TESTS();
}
