// GoogleTest main of the on-game tests: a Qt application on the test
// session's X server, settings of its own, the Korvel QML module linked in,
// and the log captured for the tests to read. With KORVEL_ONGAME_SCALE the
// whole program runs at that scale factor. The process ends as the
// program's does (app/processend.h).
#include "app/nativetypes.h"
#include "export_test_util.h"

#include "app/processend.h"
#include "app/sinkmirror.h"
#include "capture/gameview.h"
#include "facecam/dasmincamera.h"
#include "facecam/dasminfacetracker.h"
#include "facecam/dasminsegmenter.h"

#include <QApplication>
#include <QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

Q_IMPORT_QML_PLUGIN(KorvelPlugin)

namespace {

int runTests(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (at build time) needs no X server.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef KORVEL_ONGAME_SCALE
    qputenv("QT_SCALE_FACTOR", KORVEL_ONGAME_SCALE);
#endif
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("korvel-ongame-tests"));
    QStandardPaths::setTestModeEnabled(true);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The game view and the facecam card's view in the root's card sets.
    korvel::registerNativeTypes();
    av_log_set_level(AV_LOG_QUIET);
    exporttest::Log::install();
    int const rc = RUN_ALL_TESTS();
    QThreadPool::globalInstance()->waitForDone();
    return rc;
}

} // namespace

int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }
