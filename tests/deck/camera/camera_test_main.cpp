// The phone session tests' program: private settings, no windows, and H.265
// offered to the phone screen (read once, before the first session).
#include "private_home.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv)
{
    korvel::test::PrivateHome const home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KORVEL_DECK_HEVC", "1");
    if (qEnvironmentVariableIsEmpty("GST_DEBUG"))
        qputenv("GST_DEBUG", "1");
    av_log_set_level(AV_LOG_ERROR);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL"));
    QCoreApplication::setApplicationName(QStringLiteral("KORVEL-deckcamera-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
