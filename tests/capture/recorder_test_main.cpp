// GoogleTest main with a QCoreApplication, so the recorder's queued reports
// and timers run.
#include "recorder_test_util.h"

#include <QLoggingCategory>
#include <QStandardPaths>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

namespace rectest {

namespace {
QtMessageHandler g_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        std::lock_guard<std::mutex> lock(Log::mutex());
        Log::lines() << QString::fromLatin1(context.category ? context.category : "default") +
                            QStringLiteral(": ") + message;
    }
    if (g_previous && type >= QtWarningMsg)
        g_previous(type, context, message);
}
}  // namespace

void Log::install()
{
    g_previous = qInstallMessageHandler(handler);
}

}  // namespace rectest


int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    av_log_set_level(AV_LOG_QUIET);
    rectest::Log::install();
    return RUN_ALL_TESTS();
}
