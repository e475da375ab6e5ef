// The catalogue as a list model: roles, the kind filter, the summary
// properties and the queries by item identifier.
#include "gallery/gallerymodel.h"

#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

namespace {

QLocale const& english()
{
    static QLocale const locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

// ---------------------------------------------------------------------------
// List model

int GalleryModel::rowCount(QModelIndex const& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant GalleryModel::data(QModelIndex const& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= m_rows.size())
        return QVariant();
    return roleValue(m_items.at(m_rows.at(index.row())), role);
}

QHash<int, QByteArray> GalleryModel::roleNames() const
{
    return {
        {ItemIdRole, "itemId"},         {KindRole, "kind"},
        {NameRole, "name"},             {FileUrlRole, "fileUrl"},
        {ThumbRole, "thumb"},           {BytesRole, "bytes"},
        {MediaWidthRole, "mediaWidth"}, {MediaHeightRole, "mediaHeight"},
        {DurationMsRole, "durationMs"}, {FpsRole, "fps"},
        {TimeRole, "time"},             {DayTextRole, "dayText"},
        {TimeTextRole, "timeText"},     {GameRole, "game"},
        {MarkersRole, "markers"},       {IsVideoRole, "isVideo"},
        {SizeTextRole, "sizeText"},     {HasDraftRole, "hasDraft"},
    };
}

QVariant GalleryModel::roleValue(Item const& item, int role) const
{
    switch (role) {
    case ItemIdRole:
        return item.id;
    case KindRole:
        return gallery::kindName(item.kind);
    case NameRole:
        return item.name;
    case FileUrlRole:
        return QUrl::fromLocalFile(item.path);
    case ThumbRole:
        return item.hasThumb ? QUrl::fromLocalFile(thumbPath(item.key)) : QUrl();
    case BytesRole:
        return item.bytes;
    case MediaWidthRole:
        return item.meta.w;
    case MediaHeightRole:
        return item.meta.h;
    case DurationMsRole:
        return item.meta.ms;
    case FpsRole:
        return item.meta.fps;
    case TimeRole:
        return item.mtime;
    case DayTextRole: {
        // Computed on each read, so the texts follow the calendar.
        QDate const day = QDateTime::fromMSecsSinceEpoch(item.mtime).date();
        QDate const today = QDate::currentDate();
        if (day == today)
            return tr("Today");
        if (day == today.addDays(-1))
            return tr("Yesterday");
        return english().toString(day, day.year() == today.year() ? QStringLiteral("MMM d")
                                                                   : QStringLiteral("MMM d, yyyy"));
    }
    case TimeTextRole:
        return english().toString(QDateTime::fromMSecsSinceEpoch(item.mtime).time(), QStringLiteral("h:mm AP"));
    case GameRole:
        return gameOfItem(item);
    case MarkersRole: {
        QVariantList markers;
        markers.reserve(item.meta.markers.size());
        for (qint64 ms : item.meta.markers)
            markers.append(ms);
        return markers;
    }
    case IsVideoRole:
        return gallery::isVideo(item.kind);
    case SizeTextRole:
        return gallery::sizeText(item.bytes);
    case HasDraftRole:
        return m_drafts.contains(item.key);
    default:
        return QVariant();
    }
}

void GalleryModel::rebuildRows()
{
    m_rows.clear();
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_filterKind == gallery::KindNone || m_items.at(i).kind == m_filterKind)
            m_rows.append(i);
    }
}

// ---------------------------------------------------------------------------
// Properties

QString GalleryModel::filter() const
{
    return m_filterKind == gallery::KindNone ? QStringLiteral("all") : gallery::kindName(m_filterKind);
}

void GalleryModel::setFilter(QString const& text)
{
    gallery::Kind kind = gallery::KindNone;
    bool all = false;
    if (!gallery::parseFilter(text, &kind, &all) || kind == m_filterKind)
        return;
    m_filterKind = kind;
    beginResetModel();
    rebuildRows();
    endResetModel();
    emit filterChanged();
    emit listChanged();
}

qint64 GalleryModel::filteredBytes() const
{
    qint64 sum = 0;
    for (int row : m_rows)
        sum += m_items.at(row).bytes;
    return sum;
}

QString GalleryModel::firstId() const { return m_rows.isEmpty() ? QString() : m_items.at(m_rows.first()).id; }

QString GalleryModel::folderShown() const
{
    QList<QString> const folders = providerFolders();
    return folders.isEmpty() ? QString() : QDir::toNativeSeparators(folders.first());
}

// ---------------------------------------------------------------------------
// Queries

GalleryModel::Item const* GalleryModel::find(QString const& id) const
{
    if (!gallery::validId(id))
        return nullptr;
    for (Item const& item : m_items) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

QVariantMap GalleryModel::get(QString const& id) const
{
    QVariantMap map;
    Item const* const item = find(id);
    if (!item)
        return map;
    QHash<int, QByteArray> const roles = roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), roleValue(*item, it.key()));
    return map;
}

int GalleryModel::indexOf(QString const& id) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_items.at(m_rows.at(row)).id == id)
            return row;
    }
    return -1;
}

QString GalleryModel::idAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return QString();
    return m_items.at(m_rows.at(row)).id;
}

QVariantList GalleryModel::videos(QString const& filter) const
{
    // Any text that is not a kind name means every video kind.
    gallery::Kind kind = gallery::KindNone;
    bool all = true;
    if (!gallery::parseFilter(filter, &kind, &all))
        all = true;
    QVariantList list;
    if (!all && !gallery::isVideo(kind))
        return list;
    static int const keys[] = {ItemIdRole, KindRole,    NameRole,     ThumbRole,   DurationMsRole,
                               DayTextRole, TimeTextRole, GameRole, HasDraftRole};
    QHash<int, QByteArray> const roles = roleNames();
    for (Item const& item : m_items) {
        if (!gallery::isVideo(item.kind) || (!all && item.kind != kind))
            continue;
        QVariantMap map;
        for (int role : keys)
            map.insert(QString::fromLatin1(roles.value(role)), roleValue(item, role));
        list.append(map);
    }
    return list;
}

QString GalleryModel::localPath(QString const& id) const { return filePath(id); }

QString GalleryModel::filePath(QString const& id) const
{
    Item const* const item = find(id);
    return item ? item->path : QString();
}

void GalleryModel::openFolder()
{
    QList<QString> const folders = providerFolders();
    if (folders.isEmpty() || folders.first().isEmpty())
        return;
    QString const folder = folders.first();
    QDir().mkpath(folder);
    QFileInfo const info(folder);
    // Only a folder goes to the desktop: a path naming a file would open (or
    // run) that file.
    if (!info.isDir()) {
        qWarning("gallery: %s is not a folder \u2014 not opened", qUtf8Printable(QDir::toNativeSeparators(folder)));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}
