// GoogleTest main of the live tests: a Qt core application named as the
// program is, with a home and settings of its own, gone with the run. The
// credential store is the test desktop's keyring.
#include "private_home.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    korvel::test::PrivateHome home;
    qunsetenv("KORVEL_GOOGLE_BASE");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL"));
    return RUN_ALL_TESTS();
}
