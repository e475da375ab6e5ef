// What a resumable YouTube upload costs: a 500 MB file sent to the local
// fake of Google (its own process, on loopback) in 8 MiB chunks. Prints the
// throughput and the uploading process's peak resident memory beside the
// file's size, median of three runs, each in a fresh process so that the
// peak is its own. The goal: one chunk in memory at a time, so that the
// peak stays far below the file's size.
//   accounts_upload [megabytes]
#include "accounts/accounts.h"
#include "accounts/accounts_inspector.h"
#include "tree_paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// The process's peak resident set in MB (VmHWM of /proc/self/status).
double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray const& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// One upload in this process; prints "seconds peakMB".
int once(qint64 bytes)
{
    QTemporaryDir dir;
    QString const path = dir.filePath(QStringLiteral("clip.mp4"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131) ^ (i >> 7));
        for (qint64 left = bytes; left > 0; left -= block.size())
            file.write(block.constData(), qMin<qint64>(left, block.size()));
    }
    QProcess fake;
    fake.start(korveltest::qTreePath(KORVEL_FAKEGOOGLE), {});
    if (!fake.waitForReadyRead(10000))
        return 1;
    QByteArray const first = fake.readLine().trimmed();
    if (!first.startsWith("KORVEL_GOOGLE_BASE="))
        return 1;
    qputenv("KORVEL_GOOGLE_BASE", first.mid(19));
    QObject::connect(&fake, &QProcess::readyReadStandardOutput, [&fake] { fake.readAllStandardOutput(); });

    int code = 1;
    {
        ConnectedAccounts accounts(nullptr, nullptr, {});
        ConnectedAccounts::Channel channel;
        channel.id = QStringLiteral("UCbench");
        channel.title = QStringLiteral("Bench");
        channel.accessToken = QStringLiteral("bench-token");
        channel.accessExpiresMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
        ConnectedAccountsInspector(accounts).channels().append(channel);
        QElapsedTimer timer;
        timer.start();
        if (accounts.upload(path, {})) {
            while (accounts.uploadState() == QLatin1String("uploading"))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        double const seconds = timer.elapsed() / 1000.0;
        if (accounts.uploadState() == QLatin1String("done")) {
            std::printf("%.3f %.1f\n", seconds, peakResidentMb());
            code = 0;
        } else {
            std::fprintf(stderr, "upload ended %s: %s\n", qUtf8Printable(accounts.uploadState()),
                         qUtf8Printable(accounts.uploadError()));
        }
    }
    fake.kill();
    fake.waitForFinished();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KORVEL-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("accounts-upload"));
    QStringList const args = app.arguments();
    qint64 const megabytes = args.size() > 1 && args.at(1) != QLatin1String("--once") ? args.at(1).toLongLong() : 500;
    qint64 const bytes = megabytes * 1000 * 1000;
    if (args.contains(QStringLiteral("--once")))
        return once(args.size() > 2 ? args.at(2).toLongLong() : bytes);
    qputenv("QT_LOGGING_RULES", "*.info=false");

    QList<double> seconds, peaks;
    for (int run = 0; run < 3; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once"), QString::number(bytes)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed: %s\n", run + 1, child.readAllStandardError().constData());
            return 1;
        }
        QList<QByteArray> const figures = child.readAllStandardOutput().trimmed().split(' ');
        seconds << figures.value(0).toDouble();
        peaks << figures.value(1).toDouble();
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(peaks.begin(), peaks.end());
    double const mb = bytes / 1e6;
    std::printf("upload of %.0f MB to the fake on loopback, 8 MiB chunks, median of 3 runs:\n", mb);
    std::printf("  throughput      %8.1f MB/s  (%.2f s)\n", mb / seconds.at(1), seconds.at(1));
    std::printf("  peak resident   %8.1f MB    beside the file's %.0f MB (goal: far below; one 8.4 MB chunk held)\n",
                peaks.at(1), mb);
    return 0;
}
