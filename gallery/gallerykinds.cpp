#include "gallery/gallerykinds.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <array>

namespace gallery {

namespace {

// Compiled at once, so matching from several threads only reads it.
QRegularExpression compiled(QString const& pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression re(pattern, options);
    re.optimize();
    return re;
}

struct NamePattern {
    Kind kind;
    QRegularExpression re;
};

// Tried in this order; the first match decides (a screenshot's cover is a
// cover, a trimmed replay a replay).
std::array<NamePattern, 5> const& namePatterns()
{
    static std::array<NamePattern, 5> const patterns = [] {
        auto const ci = QRegularExpression::CaseInsensitiveOption;
        return std::array<NamePattern, 5>{{
            {KindCover, compiled(QStringLiteral("^KORVEL .+ \\(cover( \\d+)?\\)\\.(jpe?g|png)$"), ci)},
            {KindReplay, compiled(QStringLiteral("^KORVEL Replay .+\\.mp4$"), ci)},
            {KindVertical, compiled(QStringLiteral("^KORVEL 9x16 .+\\.mp4$"), ci)},
            {KindShot, compiled(QStringLiteral("^KORVEL (Shot|window) .+\\.(png|jpe?g)$"), ci)},
            {KindClip, compiled(QStringLiteral("^KORVEL \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d.*\\.mp4$"), ci)},
        }};
    }();
    return patterns;
}

} // namespace

Kind kindFromName(QString const& fileName)
{
    // Every capture name starts with the product's name; most files of a
    // folder are decided here without a pattern.
    if (!fileName.startsWith(QLatin1String("KORVEL "), Qt::CaseInsensitive))
        return KindNone;
    for (NamePattern const& p : namePatterns()) {
        if (p.re.match(fileName).hasMatch())
            return p.kind;
    }
    return KindNone;
}

QString kindName(Kind kind)
{
    switch (kind) {
    case KindClip:
        return QStringLiteral("clip");
    case KindReplay:
        return QStringLiteral("replay");
    case KindVertical:
        return QStringLiteral("vertical");
    case KindShot:
        return QStringLiteral("shot");
    case KindCover:
        return QStringLiteral("cover");
    default:
        return QString();
    }
}

bool parseFilter(QString const& text, Kind* kind, bool* all)
{
    Kind found = KindNone;
    bool every = false;
    if (text.isEmpty() || text == QLatin1String("all")) {
        every = true;
    } else {
        for (Kind k : {KindClip, KindReplay, KindVertical, KindShot, KindCover}) {
            if (text == kindName(k))
                found = k;
        }
        if (found == KindNone)
            return false;
    }
    if (kind)
        *kind = found;
    if (all)
        *all = every;
    return true;
}

QString itemId(QByteArray const& key, QString const& path)
{
    QByteArray const mac = QMessageAuthenticationCode::hash(path.toUtf8(), key, QCryptographicHash::Sha256);
    return QString::fromLatin1(
        mac.left(16).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool validId(QString const& id)
{
    static QRegularExpression const shape = compiled(QStringLiteral("^[A-Za-z0-9_-]{22}$"), {});
    return id.size() == 22 && shape.match(id).hasMatch();
}

QString thumbKey(QString const& path, qint64 bytes, qint64 mtimeMs)
{
    // One pass, so a "%2" inside the path stays as it is.
    QByteArray const text =
        QStringLiteral("%1|%2|%3").arg(path, QString::number(bytes), QString::number(mtimeMs)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(32));
}

QString contentType(QString const& path)
{
    QString const lower = path.toLower();
    if (lower.endsWith(QLatin1String(".mp4")))
        return QStringLiteral("video/mp4");
    if (lower.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral("image/jpeg");
    return QStringLiteral("application/octet-stream");
}

// Sizes for people, in units of 1024.
QString sizeText(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = kKiB * 1024;
    constexpr qint64 kGiB = kMiB * 1024;
    if (bytes >= kGiB)
        return QStringLiteral("%1 GB").arg(QString::number(double(bytes) / double(kGiB), 'f', 1));
    if (bytes >= kMiB) {
        int const decimals = bytes < 100 * kMiB ? 1 : 0;
        return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / double(kMiB), 'f', decimals));
    }
    if (bytes <= 1023)
        return QStringLiteral("%1 B").arg(bytes);
    return QStringLiteral("%1 KB").arg((bytes + 512) / kKiB);
}

} // namespace gallery
