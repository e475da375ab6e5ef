// GoogleTest main of the sign-in tests: a GUI application on the test
// desktop (its browser through xdg-open, its X clipboard), named as the
// program is, in a home folder of its own (settings, data, the browser's
// desktop entry), gone with the run. The credential store is the desktop's
// keyring.
#include "private_home.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    korvel::test::PrivateHome home;
    // Listing the tests needs no desktop.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL"));
    return RUN_ALL_TESTS();
}
