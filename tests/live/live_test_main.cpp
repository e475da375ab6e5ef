// GoogleTest main of the Go Live tests: a Qt core application named as the
// program is, with a home and settings of its own, gone with the run.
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
