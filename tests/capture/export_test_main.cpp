// GoogleTest main of the capture-to-file tests: a Qt GUI application (the
// capture window is a Qt Quick window), isolated settings, and the log
// captured for the tests to read. Built once for the offscreen platform and
// once for the test session's X server.
#include "export_test_util.h"

#include "app/processend.h"

#include <QDir>
#include <QApplication>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}


namespace {

int runTests(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
#ifndef KORVEL_EXPORT_TEST_OFFSCREEN
    // Listing the tests (at build time) needs no X server.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // A home of its own: the fallback folder of the captures lives there.
    // (The session tests run in the test session's private home.)
    QTemporaryDir home;
    qputenv("HOME", QDir(home.path()).absolutePath().toLocal8Bit());
#endif
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("korvel-export-tests"));
    QStandardPaths::setTestModeEnabled(true);
    av_log_set_level(AV_LOG_QUIET);
    exporttest::Log::install();
    int const rc = RUN_ALL_TESTS();
    QThreadPool::globalInstance()->waitForDone();
    return rc;
}

} // namespace

// The process ends after the tests' own teardown, without the libraries'
// exit-time teardown: Qt Multimedia's PulseAudio engine, once a test has used
// it, would be destroyed there while its main loop's thread may be handling a
// server event (app/processend.h).
int main(int argc, char** argv) { korvel::startup::endProcess(runTests(argc, argv)); }
