// The read side of the thumbnail and metadata cache: where the entries of a
// thumb key live, and reading a metadata file back.
#include "gallery/gallerymodel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kMaxMarkers = 20;

} // namespace

QString GalleryModel::thumbPath(QString const& key) const
{
    return QDir(m_thumbDir).filePath(key + QStringLiteral(".jpg"));
}

QString GalleryModel::metaPath(QString const& key) const
{
    return QDir(m_thumbDir).filePath(key + QStringLiteral(".json"));
}

bool GalleryModel::loadMeta(QString const& metaFile, Meta* meta)
{
    QFile file(metaFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonObject const o = QJsonDocument::fromJson(file.readAll()).object();
    if (o.isEmpty())
        return false;
    auto const integral = [&o](char const* name) {
        QJsonValue const v = o.value(QLatin1String(name));
        double const d = v.toDouble();
        return v.isDouble() && d == double(qint64(d)) ? int(d) : 0;
    };
    Meta m;
    m.w = integral("w");
    m.h = integral("h");
    m.ms = qint64(o.value(QLatin1String("ms")).toDouble());
    m.fps = o.value(QLatin1String("fps")).toDouble();
    for (QJsonValue const& v : o.value(QLatin1String("markers")).toArray()) {
        if (m.markers.size() >= kMaxMarkers)
            break;
        m.markers.append(qint64(v.toDouble()));
    }
    m.valid = true;
    if (meta)
        *meta = m;
    return true;
}
