// Runs the real program (and the stand-in game) as child processes for the
// benchmarks that measure the program as the user runs it: its CPU time read
// from /proc, its wake-ups, its log lines and the sound server's streams.
// Every run gets a settings profile of its own in a private HOME, written
// before the program starts. Needs the test session (X server, window
// manager, tray host, sound server): run inside scripts/test-desktops.sh.
#pragma once

#include "thread_times.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace bench {

// Keeps the event loop turning until `done` or `ms` have passed.
inline bool waitUntil(std::function<bool()> const& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return true;
}

// CPU time (user and system, all threads) of a process, in milliseconds;
// -1 when it cannot be read.
inline double processCpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QByteArray const line = f.readAll();
    // The command name is in parentheses and may hold spaces: count fields
    // from the last ')'.
    int const close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    QList<QByteArray> const fields = line.mid(close + 2).split(' ');
    // Fields 14 and 15 of the line (utime, stime) are 12 and 13 from here.
    if (fields.size() < 14)
        return -1;
    double const ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Context switches of all the process's threads (each wake-up of a thread
// is one), summed from /proc.
inline long long processWakeups(qint64 pid)
{
    long long sum = 0;
    QDir const tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (QString const& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid) + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (QByteArray const& l : f.readAll().split('\n')) {
            if (l.startsWith("voluntary_ctxt_switches:") || l.startsWith("nonvoluntary_ctxt_switches:"))
                sum += l.mid(l.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return sum;
}

// The number of recording streams the sound server has open.
inline int soundRecordingStreams()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    p.waitForFinished(10000);
    int n = 0;
    for (QByteArray const& l : p.readAllStandardOutput().split('\n'))
        n += l.trimmed().isEmpty() ? 0 : 1;
    return n;
}

// Checks the command line of these benchmarks (at least `needed` arguments
// after the program's name) and the X display; prints what is wrong. The
// exit code to end with, or 0 when all is there.
inline int checkArgs(int argc, int needed, char const* usage)
{
    if (argc < needed + 1) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "needs an X display (run it inside scripts/test-desktops.sh)\n");
        return 1;
    }
    return 0;
}

// The whole number at `index` of the command line, at least 1; `fallback`
// when it is not there.
inline int countArg(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

// The groups of the program's threads whose CPU the benchmarks show apart,
// in the order they are printed: the GUI thread, the scene graph's render
// threads (one per shown window), the software OpenGL driver's drawing
// threads, the recorder's thread, the threads that carry no name of their
// own (the encoder's workers, the capture's thread, the thread pools) and
// the rest.
inline char const* const kThreadGroups[] = {"main", "scene graph", "software GL", "recorder", "unnamed", "other"};

// The group of thread `tid` named `name` of process `pid`, whose own thread
// is named `processName`.
inline QString threadGroup(QString const& tid, QString const& name, qint64 pid, QString const& processName)
{
    if (tid == QString::number(pid))
        return QString::fromLatin1(kThreadGroups[0]);
    if (name == QLatin1String("QSGRenderThread"))
        return QString::fromLatin1(kThreadGroups[1]);
    if (name.startsWith(QLatin1String("llvmpipe")))
        return QString::fromLatin1(kThreadGroups[2]);
    if (name == QLatin1String("dasmin-rec"))
        return QString::fromLatin1(kThreadGroups[3]);
    if (name == processName)
        return QString::fromLatin1(kThreadGroups[4]);
    return QString::fromLatin1(kThreadGroups[5]);
}

// The cores each group used between two readings of the threads' times
// over `wallMs`. A thread that started in between counts from nothing; one
// that ended in between is no longer there to read and is left out.
inline std::map<QString, double> groupCores(std::map<QString, ThreadTime> const& before,
                                            std::map<QString, ThreadTime> const& after, qint64 pid, double wallMs)
{
    std::map<QString, double> out;
    if (wallMs <= 0)
        return out;
    auto const main = after.find(QString::number(pid));
    QString const processName = main != after.end() ? main->second.name : QString();
    for (auto const& [tid, t] : after) {
        auto const was = before.find(tid);
        double const ms = t.ms - (was != before.end() ? was->second.ms : 0.0);
        out[threadGroup(tid, t.name, pid, processName)] += ms / wallMs;
    }
    return out;
}

// What one measurement of a state gives.
struct Sample {
    double cores = -1;         // CPU time over wall time
    double wakeupsPerS = -1;   // thread wake-ups per second
    int recordingStreams = -1; // the sound server's recording streams at the end
    std::map<QString, double> groups; // cores by group of threads (kThreadGroups)
};

// The program in a private HOME with its own profile.
class ProgramRun {
public:
    // `settings`: keys ("group/name") written to the profile before start.
    explicit ProgramRun(QVariantMap const& settings = {})
    {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
        // The profile's settings file, where the program's native store
        // (an INI file on Linux) will read it.
        {
            QSettings s(m_home.path() + QStringLiteral("/config/KORVEL/KORVEL-bench.conf"), QSettings::IniFormat);
            s.clear();
            s.setValue(QStringLiteral("capture/folder"), m_home.path() + QStringLiteral("/videos"));
            for (auto it = settings.begin(); it != settings.end(); ++it)
                s.setValue(it.key(), it.value());
            s.sync();
        }
        QDir().mkpath(m_home.path() + QStringLiteral("/videos"));
    }
    ~ProgramRun() { stop(); }

    void setEnv(QString const& name, QString const& value) { m_env.insert(name, value); }
    QString home() const { return m_home.path(); }

    // Starts `program` with the bench profile and `arguments`.
    void start(QString const& program, QStringList arguments = {})
    {
        arguments.prepend(QStringLiteral("bench"));
        arguments.prepend(QStringLiteral("--profile"));
        m_proc.setProcessEnvironment(m_env);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_clock.start();
        m_proc.start(program, arguments);
        m_proc.waitForStarted(10000);
    }

    qint64 pid() const { return m_proc.processId(); }
    bool running() const { return m_proc.state() == QProcess::Running; }

    // Waits for an output line matching `pattern`; its arrival time since
    // start in `atMs`. False on timeout or when the program ended.
    bool waitForLine(QRegularExpression const& pattern, int ms, qint64* atMs = nullptr)
    {
        bool found = false;
        waitUntil([&] {
            m_out += m_proc.readAll();
            int from = 0;
            while (!found) {
                int const nl = m_out.indexOf('\n', m_scanned + from);
                if (nl < 0)
                    break;
                QString const line = QString::fromUtf8(m_out.mid(m_scanned, nl - m_scanned));
                m_scanned = nl + 1;
                if (pattern.match(line).hasMatch()) {
                    found = true;
                    if (atMs)
                        *atMs = m_clock.elapsed();
                }
            }
            return found || !running();
        }, ms);
        return found;
    }

    // CPU, wake-ups and recording streams over `seconds` of wall time.
    Sample measure(int seconds)
    {
        Sample s;
        double const cpu0 = processCpuMs(pid());
        long long const w0 = processWakeups(pid());
        auto const threads0 = threadTimes(pid());
        QElapsedTimer t;
        t.start();
        waitUntil([&] {
            m_out += m_proc.readAll();
            return t.elapsed() >= seconds * 1000 || !running();
        }, seconds * 1000 + 1000);
        double const cpu1 = processCpuMs(pid());
        long long const w1 = processWakeups(pid());
        auto const threads1 = threadTimes(pid());
        double const wallMs = double(t.elapsed());
        if (cpu0 < 0 || cpu1 < 0 || !running())
            return s;
        s.cores = (cpu1 - cpu0) / wallMs;
        s.wakeupsPerS = double(w1 - w0) * 1000.0 / wallMs;
        s.recordingStreams = soundRecordingStreams();
        s.groups = groupCores(threads0, threads1, pid(), wallMs);
        return s;
    }

    QByteArray output()
    {
        m_out += m_proc.readAll();
        return m_out;
    }

    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(15000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QProcess m_proc;
    QElapsedTimer m_clock;
    QByteArray m_out;
    int m_scanned = 0;
};

// The stand-in game: a managed window of the given size redrawn `fps` times
// a second, silent; with `fullscreen` it takes the whole screen without a
// frame (give it the screen's size). Its window id once it is up.
class StandInGame {
public:
    bool start(QString const& program, QString const& size, int fps, bool fullscreen = false)
    {
        QStringList args {QStringLiteral("--size"), size, QStringLiteral("--fps"), QString::number(fps),
                          QStringLiteral("--freq"), QStringLiteral("0"), QStringLiteral("--title"),
                          QStringLiteral("KORVEL bench game")};
        if (fullscreen)
            args << QStringLiteral("--fullscreen");
        m_proc.start(program, args);
        QByteArray out;
        return waitUntil([&] {
            out += m_proc.readAllStandardOutput();
            auto const m = QRegularExpression(QStringLiteral("ready 0x([0-9a-f]+)")).match(QString::fromLatin1(out));
            if (m.hasMatch())
                m_id = m.captured(1);
            return !m_id.isEmpty() || m_proc.state() == QProcess::NotRunning;
        }, 20000) && !m_id.isEmpty();
    }
    ~StandInGame()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    QString id() const { return m_id; }

private:
    QProcess m_proc;
    QString m_id;
};

} // namespace bench
