// GoogleTest main of the Link tests: a Qt core application named as the
// program is, in a home folder of its own (settings included), gone with the
// run. The credential store is the test desktop's keyring.
#include "private_home.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    korvel::test::PrivateHome home;
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL"));
    return RUN_ALL_TESTS();
}
