// The cover operations: the chapter list and the cover frames offered for a
// clip, the preview address, the saved cover beside the clip, the layer
// boxes, and the camera photos and person cut-outs of the covers folder.
#include "accounts.h"

#include "cover/clipcover.h"
#include "cover/covercutout.h"
#include "cover/coverfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

// A duration handed from the interface; 0 (not known) for NaN.
qint64 wholeMs(double ms) { return std::isfinite(ms) ? qint64(ms) : 0; }

QString timeStamp(qint64 ms)
{
    qint64 const s = ms / 1000;
    if (ms < 3600000)
        return QStringLiteral("%1:%2").arg(ms / 60000).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(ms / 3600000)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString ConnectedAccounts::chaptersText(QVariantList const& markersMs, double durationMs) const
{
    if (markersMs.isEmpty())
        return {};
    qint64 const duration = wholeMs(durationMs);
    QList<qint64> markers;
    markers.reserve(markersMs.size());
    for (QVariant const& marker : markersMs)
        markers << marker.toLongLong();
    std::sort(markers.begin(), markers.end());
    QList<qint64> starts { 0 };
    for (qint64 const t : markers) {
        // Every chapter lasts at least 10 s, the last one too when the end
        // is known.
        if (t - starts.last() > 9999 && (duration <= 0 || duration - t > 9999))
            starts << t;
    }
    if (starts.size() < 3)
        return {};
    QStringList lines;
    for (qsizetype i = 0; i < starts.size(); ++i)
        lines << timeStamp(starts[i]) + QLatin1Char(' ') + (i == 0 ? tr("Start") : tr("Moment %1").arg(i));
    return lines.join(QLatin1Char('\n'));
}

QVariantList ConnectedAccounts::coverFrames(QVariantList const& markersMs, double durationMs) const
{
    qint64 const duration = wholeMs(durationMs);
    QList<qint64> candidates;
    for (QVariant const& marker : markersMs) {
        qint64 const t = marker.toLongLong() + 1500;
        if (t > 0 && (duration <= 0 || t < duration))
            candidates << t;
    }
    if (duration > 0) {
        // 0.5, 0.25, 0.75, 0.12 and 0.9 of the clip, in whole milliseconds.
        candidates << duration / 2 << duration / 4 << duration * 3 / 4 << duration * 12 / 100 << duration * 9 / 10;
    }
    qint64 const spacing = duration < 40020 ? 2000 : duration / 20;
    QVariantList taken;
    QList<qint64> times;
    for (qint64 const t : candidates) {
        if (times.size() == 5)
            break;
        bool const apart = std::all_of(times.begin(), times.end(),
                                       [&](qint64 other) { return std::abs(t - other) >= spacing; });
        if (!apart)
            continue;
        times << t;
        taken << QVariant::fromValue(t);
    }
    return taken;
}

QString ConnectedAccounts::coverSource(QVariantMap const& opts) const
{
    QByteArray const json = QJsonDocument(QJsonObject::fromVariantMap(opts)).toJson(QJsonDocument::Compact);
    return QStringLiteral("image://cover/")
        + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QVariantList ConnectedAccounts::coverLayout(QVariantMap const& doc) const { return clipcover::layout(doc); }

QString ConnectedAccounts::saveCover(QVariantMap const& opts, QString const& clipPath)
{
    // Without a clip there is no folder beside it (an empty path would name
    // the working folder).
    if (clipPath.isEmpty()) {
        qWarning("accounts: cover not saved: no clip");
        return {};
    }
    QFileInfo const clip(clipPath);
    QString const base = clip.completeBaseName();
    // The name is reserved first, so no cover is ever written over another;
    // the renderer then replaces the empty file atomically.
    bool full = false;
    QString error;
    QString const path = coverfiles::reserveFreshName(
        clip.absolutePath(),
        [&](int n) {
            return n == 1 ? base + QStringLiteral(" (cover).jpg") : QStringLiteral("%1 (cover %2).jpg").arg(base).arg(n);
        },
        999, &full, &error);
    if (path.isEmpty()) {
        qWarning("accounts: cover not saved: %s", full ? "no free name" : qUtf8Printable(error));
        return {};
    }
    error = clipcover::save(opts, path);
    if (!error.isEmpty()) {
        QFile::remove(path);
        qWarning("accounts: cover not saved: %s", qUtf8Printable(error));
        return {};
    }
    qInfo("accounts: cover saved (%d layer(s), %lld bytes)", int(opts.value(QStringLiteral("layers")).toList().size()),
          QFileInfo(path).size());
    return path;
}

QString ConnectedAccounts::coverDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("covers"));
}

QString ConnectedAccounts::saveCoverPhoto(QImage const& img)
{
    if (img.isNull())
        return {};
    QString const path
        = coverfiles::writeFreshPng(img, coverDir(), QStringLiteral("camera-%1").arg(QDateTime::currentMSecsSinceEpoch()));
    if (!path.isEmpty())
        qInfo("cover: camera photo %dx%d", img.width(), img.height());
    return path;
}

void ConnectedAccounts::coverCutout(QString const& file)
{
    if (!m_cutout) {
        m_cutout = new CoverCutout(this);
        connect(m_cutout, &CoverCutout::finished, this, &ConnectedAccounts::coverCutoutDone);
    }
    m_cutout->run(file, coverDir());
}
