// GoogleTest main of the live tests: a Qt core application named as the
// program is, with settings of its own, gone with the run. The credential
// store is the test desktop's keyring.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QDir(config.path()).absolutePath().toLocal8Bit());
    qunsetenv("KORVEL_GOOGLE_BASE");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL"));
    return RUN_ALL_TESTS();
}
