// GoogleTest main of the studio takes: a private home (the takes land in its
// data folder), a GUI application on the offscreen platform, and the test
// session's sound server for the microphone.
#include "private_home.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    korvel::test::PrivateHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL"));
    return RUN_ALL_TESTS();
}
