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

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

int runTests(int argc, char** argv)
{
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
