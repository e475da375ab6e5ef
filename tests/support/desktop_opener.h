// The desktop's opener (xdg-open) on the search path for one test: one that
// notes what it was asked to open and succeeds, one that finds no program for
// it (xdg-open's exit code 3, as on a desktop without a file manager), or none
// at all. The search path is given back when it goes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include "wait.h"

namespace korvel::test {

class DesktopOpener {
public:
    enum Kind { Notes, FindsNothing, Missing };

    explicit DesktopOpener(Kind kind = Notes) : m_notes(m_bin.filePath(QStringLiteral("opened")))
    {
        if (kind != Missing) {
            QFile script(m_bin.filePath(QStringLiteral("xdg-open")));
            if (script.open(QIODevice::WriteOnly)) {
                // The note is written under another name and moved into
                // place, so a reader never sees half of it.
                // It also notes the descriptors a program it starts gets.
                script.write(kind == Notes ? "#!/bin/sh\n/bin/ls /proc/self/fd > \"$0.fds\"\n"
                                             "printf '%s' \"$1\" > \"$0.part\" && /bin/mv \"$0.part\" '"
                                                 + QFile::encodeName(m_notes) + "'\n"
                                           : QByteArray("#!/bin/sh\nexit 3\n"));
                script.close();
                script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
        qputenv("PATH", QFile::encodeName(m_bin.path()));
    }
    ~DesktopOpener() { qputenv("PATH", m_savedPath); }
    DesktopOpener(DesktopOpener const&) = delete;
    DesktopOpener& operator=(DesktopOpener const&) = delete;

    // Runs the event loop until the opener was asked to open something
    // (within `ms`) and returns what, empty when nothing was asked.
    QString waitOpened(int ms = 20000) const
    {
        if (!waitFor([this] { return QFile::exists(m_notes); }, ms))
            return QString();
        QFile notes(m_notes);
        return notes.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(notes.readAll()) : QString();
    }
    // The descriptors (numbers) a program the opener started had open, its
    // own listing's included; read once something was opened.
    QStringList startedDescriptors() const
    {
        QFile fds(m_bin.filePath(QStringLiteral("xdg-open.fds")));
        if (!fds.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(fds.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Forgets what was opened so far.
    void clear() const { QFile::remove(m_notes); }
    bool opened() const { return QFile::exists(m_notes); }

private:
    QTemporaryDir m_bin;
    QByteArray const m_savedPath = qgetenv("PATH");
    QString const m_notes;
};

} // namespace korvel::test
