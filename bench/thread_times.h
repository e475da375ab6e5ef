// The CPU time each thread of this process (or of another one) has used,
// read from /proc/<pid>/task: for figures per thread or per group of threads
// by name.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <map>

namespace bench {

struct ThreadTime {
    QString name;
    double ms = 0;
};

// CPU time in ms of each thread, by thread id, with the thread's name; of
// this process unless `pid` names another.
inline std::map<QString, ThreadTime> threadTimes(qint64 pid = 0)
{
    std::map<QString, ThreadTime> out;
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    const QDir tasks(pid > 0 ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
            continue;
        // The fields after the name, which is in parentheses and may hold
        // blanks.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() < 13)
            continue;
        out[tid] = {QString::fromUtf8(comm.readAll()).trimmed(), (f[11].toDouble() + f[12].toDouble()) * tick};
    }
    return out;
}

} // namespace bench
