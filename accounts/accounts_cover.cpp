// The cover operations: the preview address, the layer boxes and the camera
// photos of the covers folder.
#include "accounts.h"

#include "cover/clipcover.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

QString ConnectedAccounts::coverSource(QVariantMap const& opts) const
{
    QByteArray const json = QJsonDocument(QJsonObject::fromVariantMap(opts)).toJson(QJsonDocument::Compact);
    return QStringLiteral("image://cover/")
        + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QVariantList ConnectedAccounts::coverLayout(QVariantMap const& doc) const { return clipcover::layout(doc); }

QString ConnectedAccounts::coverDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("covers"));
}

QString ConnectedAccounts::saveCoverPhoto(QImage const& img)
{
    if (img.isNull())
        return {};
    QDir const dir(coverDir());
    if (!dir.mkpath(QStringLiteral(".")))
        return {};
    QString const stem = QStringLiteral("camera-%1").arg(QDateTime::currentMSecsSinceEpoch());
    // The name is reserved before it is written, so that two photos in one
    // millisecond never overwrite each other.
    for (int n = 1; n < 1000; ++n) {
        QString const path = dir.filePath(n == 1 ? stem + QStringLiteral(".png")
                                                 : QStringLiteral("%1-%2.png").arg(stem).arg(n));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            return {};
        }
        if (!img.save(&file, "PNG") || !file.flush()) {
            file.close();
            file.remove();
            return {};
        }
        qInfo("cover: camera photo %dx%d", img.width(), img.height());
        return path;
    }
    return {};
}
