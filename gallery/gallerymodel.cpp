#include "gallery/gallerymodel.h"

#include "gallery/galleryhttp.h"
#include "studio/zuzudavazu.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImageReader>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace {

// A file is taken once it was last changed this long ago, or once a scan
// this long before saw it with the same size and time.
constexpr qint64 kSettleMs = 4000;
constexpr int kRescanMs = 400;
constexpr int kFollowUpMs = 4500;

// The catalogue's form of a path: absolute, "/" separators, no "." or ".."
// segments, no doubled separators.
QString cleanAbsolute(QString const& path)
{
    if (path.isEmpty())
        return QString();
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

// Folders named alike are one folder where the file system ignores case.
QString folderIdentity(QString const& cleaned)
{
#ifdef Q_OS_WIN
    return cleaned.toLower();
#else
    return cleaned;
#endif
}

bool sameList(QList<GalleryModel::Item> const& a, QList<GalleryModel::Item> const& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].mtime != b[i].mtime || a[i].bytes != b[i].bytes)
            return false;
    }
    return true;
}

} // namespace

GalleryModel::GalleryModel(std::function<QList<QString>()> folders, QObject* parent)
    : QAbstractListModel(parent)
    , m_folders(std::move(folders))
{
    std::array<quint32, 8> key{};
    QRandomGenerator::system()->generate(key.begin(), key.end());
    m_idKey = QByteArray(reinterpret_cast<char const*>(key.data()), int(sizeof(key)));

    m_thumbDir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                     .filePath(QStringLiteral("thumbs"));
    QDir().mkpath(m_thumbDir);

    m_pool.setMaxThreadCount(2);
    m_clock.start();

    m_rescan.setSingleShot(true);
    m_rescan.setInterval(kRescanMs);
    connect(&m_rescan, &QTimer::timeout, this, &GalleryModel::scan);
    m_followUp.setSingleShot(true);
    m_followUp.setTimerType(Qt::CoarseTimer);
    m_followUp.setInterval(kFollowUpMs);
    connect(&m_followUp, &QTimer::timeout, this, [this] {
        if (!m_rescan.isActive())
            m_rescan.start();
    });

    // A burst of changes gives one scan 400 ms after its first change.
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!m_rescan.isActive())
            m_rescan.start();
    });

    loadGames();
    loadDrafts();
    scan();

    m_studio = new ZuzuDavazu(this);
}

QObject* GalleryModel::studio() const { return m_studio; }

GalleryModel::~GalleryModel()
{
    // Jobs not started yet are dropped; a running cut and the running
    // analyses are told to stop, and every running job ends first. Their
    // results find the model gone.
    m_pool.clear();
    if (m_jobToken)
        m_jobToken->store(true);
    m_stopAnalyses->store(true);
    m_pool.waitForDone();
}

void GalleryModel::setHttp(GalleryHttp* http) { m_http = http; }

QList<QString> GalleryModel::providerFolders() const { return m_folders ? m_folders() : QList<QString>(); }

void GalleryModel::rewatch()
{
    QStringList const watched = m_watcher->directories();
    QStringList wanted;
    for (QString const& folder : providerFolders()) {
        QString const cleaned = cleanAbsolute(folder);
        if (cleaned.isEmpty() || wanted.contains(cleaned))
            continue;
        QFileInfo const info(cleaned);
        if (info.exists() && info.isDir())
            wanted << cleaned;
    }
    QStringList gone;
    for (QString const& folder : watched) {
        if (!wanted.contains(folder))
            gone << folder;
    }
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    QStringList added;
    for (QString const& folder : wanted) {
        if (!watched.contains(folder))
            added << folder;
    }
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

void GalleryModel::scan()
{
    rewatch();

    QHash<QString, Item const*> known;
    known.reserve(m_items.size());
    for (Item const& item : m_items)
        known.insert(item.path, &item);

    qint64 const now = QDateTime::currentMSecsSinceEpoch();
    qint64 const clock = m_clock.elapsed();
    QList<Item> list;
    list.reserve(m_items.size());
    QHash<QString, Sighting> sightings;
    QSet<QString> folders;
    bool pending = false;

    for (QString const& folder : providerFolders()) {
        QString const cleaned = cleanAbsolute(folder);
        if (cleaned.isEmpty())
            continue;
        QString const identity = folderIdentity(cleaned);
        if (folders.contains(identity))
            continue;
        folders.insert(identity);

        // Regular files only: no links, no FIFOs, sockets or devices.
        QDirIterator entries(cleaned, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            entries.next();
            QFileInfo const info = entries.fileInfo();
            if (info.isSymLink() || info.isShortcut() || info.isJunction())
                continue;
            QString const name = info.fileName();
            gallery::Kind const kind = gallery::kindFromName(name);
            if (kind == gallery::KindNone)
                continue;
            QString const path = QDir::cleanPath(info.absoluteFilePath());
            qint64 const mtime = info.lastModified().toMSecsSinceEpoch();
            qint64 const bytes = info.size();

            Item const* const old = known.value(path);
            bool const unchanged = old && old->mtime == mtime && old->bytes == bytes;
            if (!unchanged && now - mtime < kSettleMs && !m_announced.contains(path)) {
                // Young, or dated ahead of the clock: taken once it stayed
                // the same for the settling time (and kept once taken).
                Sighting seen = m_sightings.value(path);
                bool const settled =
                    m_sightings.contains(path) && seen.bytes == bytes && seen.mtime == mtime
                    && clock - seen.seenAt >= kSettleMs;
                if (!settled) {
                    if (!m_sightings.contains(path) || seen.bytes != bytes || seen.mtime != mtime)
                        seen = Sighting{bytes, mtime, clock};
                    sightings.insert(path, seen);
                    pending = true;
                    continue;
                }
            }

            if (unchanged) {
                list.append(*old);
                continue;
            }
            Item item;
            item.path = path;
            item.name = name;
            item.kind = kind;
            item.bytes = bytes;
            item.mtime = mtime;
            item.id = gallery::itemId(m_idKey, path);
            item.key = gallery::thumbKey(path, bytes, mtime);
            item.hasThumb = QFileInfo::exists(thumbPath(item.key));
            if (!loadMeta(metaPath(item.key), &item.meta)) {
                item.meta = Meta();
                // A video's thumbnail without its facts would show no
                // duration until the file changes: both are made again.
                if (gallery::isVideo(kind))
                    item.hasThumb = false;
                if (kind == gallery::KindShot || kind == gallery::KindCover) {
                    // The header alone; no decode.
                    QSize const size = QImageReader(path).size();
                    if (size.isValid()) {
                        item.meta.w = size.width();
                        item.meta.h = size.height();
                    }
                }
            }
            list.append(item);
        }
    }
    m_sightings = sightings;

    std::stable_sort(list.begin(), list.end(), [](Item const& a, Item const& b) { return a.mtime > b.mtime; });

    if (pending && !m_followUp.isActive())
        m_followUp.start();

    if (m_published && sameList(list, m_items)) {
        queueMissingThumbs();
        return;
    }

    // No download outlives its file's place in the gallery.
    if (m_http) {
        QSet<QString> kept;
        kept.reserve(list.size());
        for (Item const& item : list)
            kept.insert(item.path);
        for (Item const& item : m_items) {
            if (!kept.contains(item.path))
                m_http->forgetPath(item.path);
        }
    }

    bool const before = m_published;
    m_published = true;
    beginResetModel();
    m_items = std::move(list);
    rebuildRows();
    endResetModel();
    // The picture prepared for phones goes with its item.
    if (!m_phoneImageId.isEmpty() && !find(m_phoneImageId)) {
        m_phoneImageId.clear();
        m_phoneImage.clear();
    }
    queueMissingThumbs();

    int videos = 0;
    int pictures = 0;
    for (Item const& item : m_items) {
        if (gallery::isVideo(item.kind))
            ++videos;
        else
            ++pictures;
    }
    qInfo("gallery: %d video(s), %d screenshot(s) in %d folder(s)", videos, pictures, int(folders.size()));
    emit listChanged();
    if (before)
        emit changed();
}

void GalleryModel::queueMissingThumbs()
{
    for (Item& item : m_items) {
        if (!item.hasThumb && !item.thumbTried)
            queueThumb(item);
    }
}

void GalleryModel::refresh() { scan(); }

void GalleryModel::noteSaved(QString const& path, QString const& game)
{
    QString const cleaned = cleanAbsolute(path);
    if (cleaned.isEmpty())
        return;
    m_announced.insert(cleaned);
    storeGame(QFileInfo(cleaned).fileName(), game);
    if (!m_rescan.isActive())
        m_rescan.start();
}

QString GalleryModel::addSaved(QString const& path, QString const& game)
{
    noteSaved(path, game);
    scan();
    QString const cleaned = cleanAbsolute(path);
    if (cleaned.isEmpty())
        return QString();
    QString const id = gallery::itemId(m_idKey, cleaned);
    return find(id) ? id : QString();
}
