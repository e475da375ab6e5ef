#include "app/desktopicons.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace korvel::desktop {

namespace {

using Group = QHash<QString, QString>;

// The groups of a desktop-entry style file ("[Group]" lines, "key=value"
// lines, "#" comments), by group name. Values are taken as written.
QHash<QString, Group> parseGroups(QByteArray const& text)
{
    QHash<QString, Group> groups;
    QString group;
    for (QByteArray const& raw : text.split('\n')) {
        QString const line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        int const equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || group.isEmpty())
            continue;
        Group& g = groups[group];
        QString const key = line.left(equals).trimmed();
        if (!g.contains(key))
            g.insert(key, line.mid(equals + 1).trimmed());
    }
    return groups;
}

QByteArray readFile(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A string value with the format's escapes undone (\s, \n, \t, \r, \\).
QString unescapeValue(QString const& value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        QChar const c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        QChar const next = value.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += c, out += next; // not a string escape: kept for the Exec quoting
    }
    return out;
}

// The first word of an Exec value (string escapes already undone): a
// double-quoted word with its escapes undone, or the text up to the first
// blank; "%%" is a '%'.
QString execProgram(QString const& value)
{
    QString const exec = value;
    if (!exec.startsWith(QLatin1Char('"'))) {
        int end = 0;
        while (end < exec.size() && !exec.at(end).isSpace())
            ++end;
        return exec.left(end).replace(QStringLiteral("%%"), QStringLiteral("%"));
    }
    QString word;
    for (int i = 1; i < exec.size(); ++i) {
        QChar const c = exec.at(i);
        if (c == QLatin1Char('"'))
            return word.replace(QStringLiteral("%%"), QStringLiteral("%"));
        if (c == QLatin1Char('\\') && i + 1 < exec.size())
            word += exec.at(++i);
        else
            word += c;
    }
    return {}; // no closing quote
}

qint64 stamp(QString const& path)
{
    QFileInfo const info(path);
    return info.exists() ? info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() : -1;
}

int toInt(Group const& g, QString const& key, int fallback)
{
    bool ok = false;
    int const value = g.value(key).toInt(&ok);
    return ok ? value : fallback;
}

// How far a theme folder's icons are from `side` pixels (icon theme rules).
int sizeDistance(Group const& g, int side)
{
    int const size = toInt(g, QStringLiteral("Size"), 0);
    QString const type = g.value(QStringLiteral("Type"), QStringLiteral("Threshold"));
    if (type == QLatin1String("Fixed"))
        return std::abs(size - side);
    if (type == QLatin1String("Scalable")) {
        int const minSize = toInt(g, QStringLiteral("MinSize"), size);
        int const maxSize = toInt(g, QStringLiteral("MaxSize"), size);
        if (side < minSize)
            return minSize - side;
        if (side > maxSize)
            return side - maxSize;
        return 0;
    }
    int const threshold = toInt(g, QStringLiteral("Threshold"), 2);
    if (side < size - threshold)
        return size - threshold - side;
    if (side > size + threshold)
        return side - size - threshold;
    return 0;
}

QStringList const kSuffixes = {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")};

// The best file of `name` in one theme over every folder that holds it; the
// theme's parents are appended to `queue`.
QString findInTheme(QString const& theme, QString const& name, int side, QStringList const& iconFolders,
                    QStringList* queue)
{
    QString best;
    int bestDistance = INT_MAX;
    for (QString const& folder : iconFolders) {
        QString const dir = folder + QLatin1Char('/') + theme;
        QHash<QString, Group> const index = parseGroups(readFile(dir + QStringLiteral("/index.theme")));
        Group const head = index.value(QStringLiteral("Icon Theme"));
        if (head.isEmpty())
            continue;
        for (QString const& parent : head.value(QStringLiteral("Inherits")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            queue->append(parent.trimmed());
        for (QString const& raw : head.value(QStringLiteral("Directories")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QString const sub = raw.trimmed();
            Group const g = index.value(sub);
            if (g.isEmpty() || toInt(g, QStringLiteral("Scale"), 1) != 1)
                continue;
            int const distance = sizeDistance(g, side);
            if (distance >= bestDistance)
                continue;
            for (QString const& suffix : kSuffixes) {
                QString const file = dir + QLatin1Char('/') + sub + QLatin1Char('/') + name + suffix;
                if (QFileInfo(file).isFile()) {
                    best = file;
                    bestDistance = distance;
                    break;
                }
            }
        }
    }
    return best;
}

// A picture file fitted into side x side pixels.
QImage loadPicture(QString const& path, int side)
{
    QImageReader reader(path);
    QSize const natural = reader.size();
    if (natural.isValid() && path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        reader.setScaledSize(natural.scaled(side, side, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() != side && image.height() != side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QStringList dataFolders(QString const& sub)
{
    QStringList out;
    for (QString const& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        out << base + QLatin1Char('/') + sub;
    return out;
}

} // namespace

DesktopEntry parseDesktopEntry(QByteArray const& text)
{
    Group const g = parseGroups(text).value(QStringLiteral("Desktop Entry"));
    return DesktopEntry{execProgram(unescapeValue(g.value(QStringLiteral("Exec")))),
                        unescapeValue(g.value(QStringLiteral("Icon")))};
}

QString findIconFile(QString const& name, int side, QStringList const& themes, QStringList const& iconFolders,
                     QStringList const& pixmapFolders)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    QString bare = name;
    for (QString const& suffix : kSuffixes) {
        if (bare.endsWith(suffix, Qt::CaseInsensitive))
            bare.chop(suffix.size());
    }
    // The themes, each followed by its parents, then "hicolor".
    QStringList queue = themes;
    QSet<QString> seen;
    for (int i = 0; i <= queue.size(); ++i) {
        if (i == queue.size()) {
            if (seen.contains(QStringLiteral("hicolor")))
                break;
            queue << QStringLiteral("hicolor");
        }
        QString const theme = queue.at(i);
        if (theme.isEmpty() || seen.contains(theme))
            continue;
        seen.insert(theme);
        QString const file = findInTheme(theme, bare, side, iconFolders, &queue);
        if (!file.isEmpty())
            return file;
    }
    for (QString const& folder : pixmapFolders) {
        QStringList candidates = {folder + QLatin1Char('/') + name};
        for (QString const& suffix : kSuffixes)
            candidates << folder + QLatin1Char('/') + bare + suffix;
        for (QString const& file : candidates) {
            if (QFileInfo(file).isFile())
                return file;
        }
    }
    return {};
}

DesktopIcons& DesktopIcons::instance()
{
    static DesktopIcons icons;
    return icons;
}

void DesktopIcons::setThemeName(QString const& name)
{
    QMutexLocker lock(&m_mutex);
    m_theme = name;
}

bool DesktopIcons::stale(QStringList const& roots) const
{
    if (!m_read || m_unsure || roots != m_roots)
        return true;
    for (auto it = m_stamps.constBegin(); it != m_stamps.constEnd(); ++it) {
        if (stamp(it.key()) != it.value())
            return true;
    }
    return false;
}

void DesktopIcons::refresh()
{
    QStringList const roots = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    if (!stale(roots))
        return;
    m_roots = roots;
    m_stamps.clear();
    m_byPath.clear();
    m_byName.clear();
    m_read = true;
    qint64 const scannedAt = QDateTime::currentMSecsSinceEpoch();
    int order = 0;
    for (QString const& root : roots) {
        m_stamps.insert(root, stamp(root));
        QStringList entries;
        QDirIterator it(root, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QString const path = it.next();
            QFileInfo const info = it.fileInfo();
            if (info.isDir()) {
                m_stamps.insert(path, stamp(path));
            } else if (path.endsWith(QLatin1String(".desktop"))) {
                m_stamps.insert(path, stamp(path));
                entries << path;
            }
        }
        std::sort(entries.begin(), entries.end());
        for (QString const& path : entries) {
            DesktopEntry const entry = parseDesktopEntry(readFile(path));
            if (entry.program.isEmpty() || entry.icon.isEmpty())
                continue;
            Match const match{order++, entry.icon};
            if (!m_byPath.contains(entry.program))
                m_byPath.insert(entry.program, match);
            QString const fileName = QFileInfo(entry.program).fileName();
            if (!m_byName.contains(fileName))
                m_byName.insert(fileName, match);
        }
    }
    // A file system keeps times at its own clock's tick: a folder or entry
    // changed within the tick this scan read it in keeps the time it was read
    // with, and the change would never be seen. Times that recent are not
    // trusted; the next request reads everything again, until they lie far
    // enough behind the scan.
    m_unsure = std::any_of(m_stamps.cbegin(), m_stamps.cend(), [scannedAt](qint64 time) {
        return time >= 0 && time > scannedAt - kUnsureMs && time < scannedAt + kUnsureMs;
    });
}

QString DesktopIcons::iconName(QString const& programPath) const
{
    Match const byPath = m_byPath.value(programPath);
    Match const byName = m_byName.value(QFileInfo(programPath).fileName());
    if (byPath.order < 0)
        return byName.icon;
    if (byName.order < 0)
        return byPath.icon;
    return byPath.order <= byName.order ? byPath.icon : byName.icon;
}

QImage DesktopIcons::iconFor(QString const& programPath, int side)
{
    QString name;
    QString theme;
    {
        QMutexLocker lock(&m_mutex);
        refresh();
        name = iconName(programPath);
        theme = m_theme;
    }
    if (name.isEmpty())
        return {};
    if (QFileInfo(name).isAbsolute())
        return loadPicture(name, side);
    QStringList iconFolders = {QDir::homePath() + QStringLiteral("/.icons")};
    iconFolders << dataFolders(QStringLiteral("icons"));
    QString const file = findIconFile(name, side, theme.isEmpty() ? QStringList() : QStringList{theme}, iconFolders,
                                      dataFolders(QStringLiteral("pixmaps")));
    return file.isEmpty() ? QImage() : loadPicture(file, side);
}

} // namespace korvel::desktop
