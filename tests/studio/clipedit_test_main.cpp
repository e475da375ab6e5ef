// GoogleTest main with a GUI application on the offscreen platform, so that
// the image provider's responses get their queued pictures.
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    av_log_set_level(AV_LOG_QUIET);
    return RUN_ALL_TESTS();
}
