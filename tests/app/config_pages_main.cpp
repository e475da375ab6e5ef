// The settings pages' tests: a temporary home folder and settings for the
// whole run, the Material style and the program's QML module.
#include "app/nativetypes.h"
#include "app/processend.h"
#include "app/sinkmirror.h"
#include "capture/gameview.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <QQuickStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef KORVEL_PW_V4L2_LAYER
#include "camera_test_support.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#endif

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

int runTests(int argc, char** argv)
{
#ifdef KORVEL_PW_V4L2_LAYER
    // Programs with test cameras run with PipeWire's V4L2 layer preloaded
    // (started again with it) and Qt's GStreamer without its PipeWire
    // plugin: the webcam element alone opens the cameras.
    if (!getenv("KORVEL_CAMERA_LAYER") && access(KORVEL_PW_V4L2_LAYER, R_OK) == 0) {
        setenv("KORVEL_CAMERA_LAYER", KORVEL_PW_V4L2_LAYER, 1);
        // After what is preloaded already (a sanitizer run's GL driver).
        std::string preload = getenv("LD_PRELOAD") ? getenv("LD_PRELOAD") : "";
        preload += (preload.empty() ? "" : ":") + std::string(KORVEL_PW_V4L2_LAYER);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        execv("/proc/self/exe", argv);
    }
    QTemporaryDir gstFolder;
    camtest::gstreamerWithoutPipeWire(gstFolder.path());
#endif
    QTemporaryDir home;
    qputenv("HOME", (home.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qunsetenv("XDG_PICTURES_DIR");
    qunsetenv("XDG_VIDEOS_DIR");
    qunsetenv("KORVEL_TEST_QUIET");
    qunsetenv("KORVEL_OVERLAY_CAPTURABLE");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-config-pages"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The root's Output and capture windows hold game views; no game is
    // captured here.
    // The facecam card's view in the root's card sets too.
    korvel::registerNativeTypes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }
