// GoogleTest main with a QCoreApplication, so the recorder's queued reports
// and timers run.
#include "recorder_test_util.h"

#include "log_capture.h"

#include <QLoggingCategory>
#include <QStandardPaths>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

namespace rectest {

namespace {

// The capture of the whole run, once installed.
korvel::test::LogCapture* g_log = nullptr;

}  // namespace

void Log::install()
{
    if (!g_log)
        g_log = new korvel::test::LogCapture({.passWarnings = true, .withCategory = true});
}

void Log::clear()
{
    if (g_log)
        g_log->clear();
}

int Log::count(const QString& needle) { return g_log ? g_log->countWith(needle) : 0; }

QString Log::find(const QString& needle) { return g_log ? g_log->find(needle) : QString(); }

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
