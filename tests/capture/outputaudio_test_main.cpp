// GoogleTest main of the output-audio monitor's tests: a Qt application,
// isolated settings and the log captured for the tests to read.
#include "outputaudio_test_util.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("korvel-outputaudio-tests"));
    QStandardPaths::setTestModeEnabled(true);
    oatest::installLogCapture();
    return RUN_ALL_TESTS();
}
