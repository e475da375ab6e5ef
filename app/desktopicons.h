// The icons of installed programs as a freedesktop desktop shows them: the
// Icon of the first desktop entry (applications folders in their order) whose
// Exec names the program, found in the icon theme's folders or given as a
// picture file.
//
// Only files are read (no Qt GUI object is used), so any thread may ask. The
// desktop entries are read once and read again when an applications folder
// or one of its entries changes.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace korvel::desktop {

// What a desktop entry says about its program.
struct DesktopEntry {
    QString program; // the first word of Exec (unquoted), empty when none
    QString icon;    // Icon: a theme icon name or a picture's path
};

// The [Desktop Entry] group's Exec program and Icon of a desktop entry file.
DesktopEntry parseDesktopEntry(QByteArray const& text);

// The picture file of the icon `name` nearest to `side` pixels: in the
// themes in order (each folder of `iconFolders` that holds the theme, with
// its index.theme), then in `pixmapFolders`. Empty when there is none.
QString findIconFile(QString const& name, int side, QStringList const& themes, QStringList const& iconFolders,
                     QStringList const& pixmapFolders);

class DesktopIcons {
public:
    // The process-wide index.
    static DesktopIcons& instance();

    // The icon the desktop shows for the program at `programPath`, fitted
    // into `side` by `side` pixels; null when no entry names it or its icon
    // cannot be found.
    QImage iconFor(QString const& programPath, int side);

    // The user's icon theme (from the GUI thread, where the platform tells
    // it); "hicolor" is always searched after it.
    void setThemeName(QString const& name);

private:
    struct Match {
        int order = -1;
        QString icon;
    };
    // Reads the entries again when the folders or entries changed.
    void refresh();
    bool stale(QStringList const& roots) const;
    QString iconName(QString const& programPath) const;

    mutable QMutex m_mutex;
    QString m_theme;
    QStringList m_roots;
    QHash<QString, qint64> m_stamps; // folder or entry path -> modification time (-1: missing)
    QHash<QString, Match> m_byPath;  // Exec program path -> first entry naming it
    QHash<QString, Match> m_byName;  // Exec program file name -> first entry naming it
    bool m_read = false;
    bool m_unsure = false; // a time read in the last scan is too recent to tell a later change
    // How close to a scan a modification time is too recent to trust (the
    // coarsest file system clocks tick every two seconds).
    static constexpr qint64 kUnsureMs = 2000;
};

} // namespace korvel::desktop
