// The log file: line format, levels, categories and rotation.
#include "app/logfile.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

QByteArray readAll(QString const& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(QString const& path, QByteArray const& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

void logMessage(QtMsgType type, char const* category, QString const& text)
{
    QMessageLogContext context(nullptr, 0, nullptr, category);
    fileMessageHandler(type, context, text);
}

// Every test starts from its own folder and no previous handler.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("KORVEL.log"));
        g_prevHandler = nullptr;
    }
    void TearDown() override
    {
        QMutexLocker lock(&g_logMutex);
        g_logFile.close();
        g_prevHandler = nullptr;
    }
    QTemporaryDir dir;
    QString path;
};

} // namespace

TEST(LogFormat, LevelsCategoriesAndPercentSequences)
{
    QDateTime const when(QDate(2024, 3, 5), QTime(7, 8, 9, 12));
    struct Case {
        QtMsgType type;
        char const* category;
        QString message;
        char const* expected;
    } const cases[] = {
        {QtDebugMsg, "dasmin.rec", QStringLiteral("rec: started"), "2024-03-05 07:08:09.012 [debug] dasmin.rec: rec: started\n"},
        {QtWarningMsg, "default", QStringLiteral("x"), "2024-03-05 07:08:09.012 [warn] default: x\n"},
        {QtCriticalMsg, "c", QStringLiteral("x"), "2024-03-05 07:08:09.012 [crit] c: x\n"},
        {QtFatalMsg, "c", QStringLiteral("x"), "2024-03-05 07:08:09.012 [fatal] c: x\n"},
        {QtInfoMsg, "c", QStringLiteral("x"), "2024-03-05 07:08:09.012 [info] c: x\n"},
        // No category: "default"; an empty one stays empty.
        {QtInfoMsg, nullptr, QStringLiteral("x"), "2024-03-05 07:08:09.012 [info] default: x\n"},
        {QtInfoMsg, "", QStringLiteral("x"), "2024-03-05 07:08:09.012 [info] : x\n"},
        // "%" sequences inside the message are written unchanged.
        {QtInfoMsg, "c", QStringLiteral("%1 %2 %% %4"), "2024-03-05 07:08:09.012 [info] c: %1 %2 %% %4\n"},
        {QtInfoMsg, "c", QStringLiteral("gr\u00fc\u00df \u00b7 \u2014"), "2024-03-05 07:08:09.012 [info] c: gr\u00fc\u00df \u00b7 \u2014\n"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(korvel::log::formatLine(c.type, c.category, c.message, when).toUtf8(), QByteArray(c.expected))
            << c.expected;
    }
}

TEST_F(LogFileTest, WritesUtf8LinesAndAppends)
{
    writeFile(path, "older line\n");
    ASSERT_TRUE(korvel::log::openLogFile(path));
    logMessage(QtInfoMsg, nullptr, QStringLiteral("KORVEL 1.4.0 starting \u00b7 log %1"));
    logMessage(QtWarningMsg, "dasmin.link", QStringLiteral("link: gone"));
    QList<QByteArray> const lines = readAll(path).split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty rest after the last line end
    EXPECT_EQ(lines[0], "older line");
    QRegularExpression const re(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\w+)\] ([\w.]+): (.*)$)"));
    auto m1 = re.match(QString::fromUtf8(lines[1]));
    ASSERT_TRUE(m1.hasMatch()) << lines[1].constData();
    EXPECT_EQ(m1.captured(1), "info");
    EXPECT_EQ(m1.captured(2), "default");
    EXPECT_EQ(m1.captured(3), QStringLiteral("KORVEL 1.4.0 starting \u00b7 log %1"));
    auto m2 = re.match(QString::fromUtf8(lines[2]));
    ASSERT_TRUE(m2.hasMatch()) << lines[2].constData();
    EXPECT_EQ(m2.captured(1), "warn");
    EXPECT_EQ(m2.captured(2), "dasmin.link");
    EXPECT_TRUE(lines[3].isEmpty());
}

TEST_F(LogFileTest, RotatesOnlyPastTwoMebibytesAndReplacesTheOlderCopy)
{
    QString const old = path + QStringLiteral(".1");
    writeFile(old, "a much older log\n");
    // Exactly 2 MiB: the next line is appended, nothing rotates.
    writeFile(path, QByteArray(korvel::log::kLogRotateBytes, 'x'));
    ASSERT_TRUE(korvel::log::openLogFile(path));
    logMessage(QtInfoMsg, "c", QStringLiteral("first"));
    QByteArray const grown = readAll(path);
    EXPECT_GT(grown.size(), korvel::log::kLogRotateBytes);
    EXPECT_TRUE(grown.endsWith("c: first\n"));
    EXPECT_EQ(readAll(old), "a much older log\n");

    // Now past the limit: the next line moves the log to ".1" (replacing the
    // older copy) and starts the new file.
    logMessage(QtInfoMsg, "c", QStringLiteral("second"));
    EXPECT_EQ(readAll(old), grown);
    QByteArray const fresh = readAll(path);
    EXPECT_TRUE(fresh.endsWith("c: second\n"));
    EXPECT_EQ(fresh.count('\n'), 1);

    logMessage(QtInfoMsg, "c", QStringLiteral("third"));
    EXPECT_EQ(readAll(path).count('\n'), 2);
    EXPECT_EQ(readAll(old), grown);
}

TEST_F(LogFileTest, UnopenedFileWritesNothingButStillForwards)
{
    static std::atomic<int> forwarded{0};
    forwarded = 0;
    g_prevHandler = [](QtMsgType, QMessageLogContext const&, QString const&) { ++forwarded; };
    // A folder where the file should be: the open fails.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(korvel::log::openLogFile(path));
    logMessage(QtInfoMsg, "c", QStringLiteral("lost"));
    EXPECT_EQ(forwarded.load(), 1);
}

TEST_F(LogFileTest, PreviousHandlerRunsOutsideTheLock)
{
    static std::atomic<int> lockedDuringForward{0};
    static std::atomic<int> calls{0};
    lockedDuringForward = 0;
    calls = 0;
    g_prevHandler = [](QtMsgType, QMessageLogContext const&, QString const&) {
        // The lock must be free here (another thread could not log otherwise
        // while a slow previous handler runs).
        if (g_logMutex.tryLock())
            g_logMutex.unlock();
        else
            ++lockedDuringForward;
        ++calls;
    };
    ASSERT_TRUE(korvel::log::openLogFile(path));
    logMessage(QtWarningMsg, "c", QStringLiteral("forwarded"));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(lockedDuringForward.load(), 0);
}

TEST_F(LogFileTest, ConcurrentLinesNeverInterleave)
{
    ASSERT_TRUE(korvel::log::openLogFile(path));
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            QString const text = QStringLiteral("thread %1 ").arg(t) + QString(200, QLatin1Char('a' + t));
            for (int i = 0; i < kLines; ++i)
                logMessage(QtInfoMsg, "c", text);
        });
    }
    for (auto& th : threads)
        th.join();
    QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    lines.removeLast();
    QRegularExpression const re(QStringLiteral(R"(^\S+ \S+ \[info\] c: thread (\d) ([a-h])+$)"));
    for (auto const& line : lines) {
        auto m = re.match(QString::fromUtf8(line));
        ASSERT_TRUE(m.hasMatch()) << line.constData();
        EXPECT_EQ(m.captured(2).at(0).unicode(), char16_t('a' + m.captured(1).toInt()));
    }
}
