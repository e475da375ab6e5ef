// Running the built program as a process in tests: a private home for its
// settings, data and log, and a running instance that is stopped as a
// session end would stop it.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/stat.h>

#include "wait.h"
#include "tree_paths.h"

namespace korveltest {

inline QString korvelBinary() { return korveltest::qTreePath(KORVEL_BIN); }

// A private home for one run, so settings and data never mix.
struct Home {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Home()
    {
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        for (char const* name : {"KORVEL_TEST_TRAY_POPUP", "KORVEL_SNAP_TRAY_MENU", "KORVEL_OVERLAY_CAPTURABLE",
                                 "KORVEL_TEST_EDIT_OVERLAY", "KORVEL_TEST_VIRTUAL_PAD"})
            env.remove(QString::fromLatin1(name));
    }
    QStringList files() const
    {
        QStringList out;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(dir.path()).relativeFilePath(it.next());
        out.sort();
        return out;
    }
    QStringList folders() const
    {
        QStringList out;
        QDirIterator it(dir.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(dir.path()).relativeFilePath(it.next());
        out.sort();
        return out;
    }
};

inline bool haveDisplay() { return !qEnvironmentVariableIsEmpty("DISPLAY"); }

inline QString readText(QString const& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Waits (generously) until the file holds `needle`. The program's log is
// written line by line as it goes: it is looked at again every few
// milliseconds, reading only what was added since (from its start again when
// the file was replaced or cut short).
inline bool waitForText(QString const& path, QString const& needle, int ms = 60000)
{
    QByteArray const wanted = needle.toUtf8();
    ino_t inode = 0;
    qint64 offset = 0;
    QByteArray tail;   // the end of what was read, that a match may start in
    return korvel::test::pollUntil(
        [&] {
            struct stat st {};
            if (::stat(QFile::encodeName(path).constData(), &st) != 0)
                return false;
            if (st.st_ino != inode || st.st_size < offset) {
                inode = st.st_ino;
                offset = 0;
                tail.clear();
            }
            if (st.st_size == offset)
                return false;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
                return false;
            QByteArray const added = f.readAll();
            offset += added.size();
            QByteArray const text = tail + added;
            if (text.contains(wanted))
                return true;
            tail = text.right(std::max<qsizetype>(0, wanted.size() - 1));
            return false;
        },
        ms);
}

// A running korvel with a private home (its own, or one that outlives it,
// for a second run on the same settings); stopped (SIGTERM) when it goes.
struct Running {
    std::unique_ptr<Home> own;
    Home const& home;
    QProcess process;
    QString log;
    explicit Running(QStringList const& args, QString const& profile = QStringLiteral("test"))
        : own(std::make_unique<Home>())
        , home(*own)
    {
        start(args, profile, home.env);
    }
    Running(Home const& shared, QStringList const& args, QProcessEnvironment const& env,
            QString const& profile = QStringLiteral("test"))
        : home(shared)
    {
        start(args, profile, env);
    }
    void start(QStringList const& args, QString const& profile, QProcessEnvironment const& env)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(korvelBinary(), QStringList{QStringLiteral("--profile"), profile} + args);
        process.waitForStarted(30000);
        log = home.dir.filePath(QStringLiteral("data/KORVEL/KORVEL-%1/KORVEL.log").arg(profile));
    }
    ~Running() { stop(); }
    // Ends the program as a session end would; true when it exited cleanly.
    bool stop()
    {
        if (process.state() == QProcess::NotRunning)
            return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    QString text() const { return readText(log); }
    // What the program wrote to its standard output and error, as far as read.
    std::string output() { return process.readAll().toStdString(); }
};

} // namespace korveltest
