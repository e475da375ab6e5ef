// The clip drafts: the unfinished edit of a clip, kept under the thumb key of
// the file's version in "drafts.json" beside the thumbnail folder.
#include "gallery/gallerymodel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxDrafts = 500;
constexpr qint64 kTrimSlackMs = 50;

// The keys of a draft the store keeps; every other key is dropped.
char const* const kDraftKeys[] = {"in", "out", "lanes", "loop", "layers", "mix", "tab", "moments"};

} // namespace

// Beside the thumbnail folder, in the application's local data folder.
QString GalleryModel::draftsFile() const
{
    return QDir::cleanPath(m_thumbDir + QStringLiteral("/../drafts.json"));
}

void GalleryModel::loadDrafts()
{
    QFile file(draftsFile());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonObject const o = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        if (it.value().isObject())
            m_drafts.insert(it.key(), it.value().toObject().toVariantMap());
    }
}

bool GalleryModel::saveDrafts()
{
    // The most recently saved when there are more than the file holds, so a
    // draft saved a moment ago is there after a restart.
    std::vector<std::pair<double, QString>> order;
    order.reserve(m_drafts.size());
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it)
        order.emplace_back(it.value().value(QStringLiteral("at")).toDouble(), it.key());
    std::stable_sort(order.begin(), order.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
    QJsonObject o;
    for (auto const& [at, key] : order) {
        if (o.size() >= kMaxDrafts)
            break;
        o.insert(key, QJsonObject::fromVariantMap(m_drafts.value(key)));
    }
    if (writeFile(draftsFile(), QJsonDocument(o).toJson(QJsonDocument::Compact)))
        return true;
    qWarning("gallery: couldn't write drafts.json");
    return false;
}

QVariantMap GalleryModel::draft(QString const& id) const
{
    Item const* const item = find(id);
    return item ? m_drafts.value(item->key) : QVariantMap();
}

bool GalleryModel::setDraft(QString const& id, QVariantMap const& d)
{
    Item const* const item = find(id);
    if (!item)
        return false;
    QString const key = item->key;
    bool const had = m_drafts.contains(key);
    if (d.isEmpty()) {
        if (!had)
            return false;
        m_drafts.remove(key);
        qInfo("gallery: draft cleared %s", qUtf8Printable(item->name));
    } else {
        QVariantMap stored;
        for (char const* name : kDraftKeys) {
            QString const k = QString::fromLatin1(name);
            auto const it = d.constFind(k);
            if (it != d.constEnd())
                stored.insert(k, it.value());
        }
        stored.insert(QStringLiteral("at"), double(QDateTime::currentMSecsSinceEpoch()));
        m_drafts.insert(key, stored);
    }
    bool const written = saveDrafts();
    emit draftsChanged();
    if (had != m_drafts.contains(key)) {
        int const row = indexOf(id);
        if (row >= 0)
            emit dataChanged(index(row), index(row), {HasDraftRole});
    }
    return written;
}

QVariantList GalleryModel::drafts() const
{
    std::vector<std::pair<double, QVariantMap>> entries;
    for (Item const& item : m_items) {
        if (!gallery::isVideo(item.kind))
            continue;
        auto const found = m_drafts.constFind(item.key);
        if (found == m_drafts.constEnd())
            continue;
        QVariantMap const& d = found.value();
        double const at = d.value(QStringLiteral("at")).toDouble();
        QVariant const layers = d.value(QStringLiteral("layers"));
        qint64 const layerCount = layers.typeId() == QMetaType::QVariantList ? layers.toList().size() : 0;
        bool trimmed = false;
        if (d.contains(QStringLiteral("in"))) {
            double const in = d.value(QStringLiteral("in")).toDouble();
            double const out = d.value(QStringLiteral("out")).toDouble();
            trimmed = in > 0 || (out > 0 && out < double(item.meta.ms - kTrimSlackMs));
        }
        QVariantMap entry;
        entry.insert(QStringLiteral("itemId"), item.id);
        entry.insert(QStringLiteral("name"), item.name);
        entry.insert(QStringLiteral("kind"), gallery::kindName(item.kind));
        entry.insert(QStringLiteral("game"), m_games.value(item.name));
        entry.insert(QStringLiteral("thumb"), item.hasThumb ? QUrl::fromLocalFile(thumbPath(item.key)) : QUrl());
        entry.insert(QStringLiteral("durationMs"), item.meta.ms);
        entry.insert(QStringLiteral("at"), at);
        entry.insert(QStringLiteral("layers"), layerCount);
        entry.insert(QStringLiteral("trimmed"), trimmed);
        entries.emplace_back(at, entry);
    }
    std::stable_sort(entries.begin(), entries.end(), [](auto const& a, auto const& b) { return a.first > b.first; });
    QVariantList list;
    list.reserve(qsizetype(entries.size()));
    for (auto& [at, entry] : entries)
        list.append(entry);
    return list;
}
