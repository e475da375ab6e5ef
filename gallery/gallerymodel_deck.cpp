// The phone remote's gallery commands: the capture list page by page, small
// thumbnails, download addresses on the file server, pictures in parts,
// deletion, waveforms, cuts and saved frames. Every answer fits one frame of
// the phone connection, whose acknowledgement adds "t", "id" and "ok".
#include "gallery/gallerymodel.h"

#include "gallery/galleryfile.h"

#include "gallery/galleryhttp.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

constexpr int kPageSize = 30;
constexpr qsizetype kFrameBytes = 12288;
constexpr qsizetype kTextChars = 9216;
constexpr int kNameChars = 80;
constexpr int kGameChars = 40;
constexpr int kPhoneThumbSide = 240;
constexpr int kThumbQualities[] = {72, 60, 48, 36, 26};
constexpr int kShrinkQuality = 40;
constexpr int kSmallestThumbWidth = 32;
constexpr int kPictureSide = 1600;
constexpr int kPictureQuality = 82;
constexpr int kPictureSmallerQuality = 65;
constexpr qsizetype kPictureMaxBytes = 716800;
constexpr qsizetype kPartBytes = 6912;
constexpr int kMaxSent = 400;
constexpr qint64 kMinTrimMs = 200;
constexpr qint64 kMaxTrimMs = 86400000;
// Far beyond any clip; keeps a huge "ms" a valid integer.
constexpr double kMaxFrameMs = 1e15;

QString const kBadArgs = QStringLiteral("bad_args");
QString const kUnknownId = QStringLiteral("unknown_id");

// A JSON number that is a whole number in the 32-bit range, or `fallback`.
int wholeInt(double value, int fallback)
{
    if (std::trunc(value) != value || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max())
        return fallback;
    return int(value);
}

bool isWhole(double value) { return std::isfinite(value) && std::trunc(value) == value; }

QString base64(QByteArray const& bytes) { return QString::fromLatin1(bytes.toBase64()); }

// Every `step`-th of `count` positions, so at most kMaxSent remain.
qsizetype sendStep(qsizetype count) { return count <= kMaxSent ? 1 : (count + kMaxSent - 1) / kMaxSent; }

// The phone thumbnail text of a picture: the longest side at most 240, then
// lower qualities, then smaller sizes until the base64 text fits a frame.
QString phoneThumbText(QImage const& picture)
{
    QImage image = picture.scaled(GalleryModel::fitLongSide(picture.size(), kPhoneThumbSide), Qt::KeepAspectRatio,
                                  Qt::SmoothTransformation);
    QString text;
    for (int quality : kThumbQualities) {
        text = base64(GalleryModel::jpeg(image, quality));
        if (text.size() <= kTextChars)
            return text;
    }
    while (image.width() > kSmallestThumbWidth) {
        QSize const smaller(qMax(1, int(std::lround(image.width() * 0.8))),
                            qMax(1, int(std::lround(image.height() * 0.8))));
        image = image.scaled(smaller, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        text = base64(GalleryModel::jpeg(image, kShrinkQuality));
        if (text.size() <= kTextChars)
            break;
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Dispatch

QString GalleryModel::command(QString const& action, QJsonObject const& args, bool lan, QString const& localHost,
                              QString const& peerHost, QJsonObject* reply)
{
    QJsonObject scratch;
    QJsonObject* const out = reply ? reply : &scratch;
    if (action == QLatin1String("gallery.list"))
        return deckList(args, out);
    if (action == QLatin1String("gallery.thumb"))
        return deckThumb(args, out);
    if (action == QLatin1String("gallery.open"))
        return deckOpen(args, lan, localHost, peerHost, out);
    if (action == QLatin1String("gallery.image"))
        return deckImage(args, out);
    if (action == QLatin1String("gallery.delete"))
        return deckDelete(args);
    if (action == QLatin1String("gallery.waves"))
        return deckWavesCmd(args, out);
    if (action == QLatin1String("gallery.trim"))
        return deckTrim(args);
    if (action == QLatin1String("gallery.frame"))
        return deckFrame(args);
    return QStringLiteral("unknown_action");
}

GalleryModel::Item const* GalleryModel::deckItem(QJsonObject const& args) const
{
    QJsonValue const file = args.value(QLatin1String("file"));
    return file.isString() ? find(file.toString()) : nullptr;
}

// ---------------------------------------------------------------------------
// List

QString GalleryModel::deckList(QJsonObject const& args, QJsonObject* reply) const
{
    QJsonValue const kindArg = args.value(QLatin1String("kind"));
    QJsonValue const nArg = args.value(QLatin1String("n"));
    QJsonValue const beforeArg = args.value(QLatin1String("before"));
    gallery::Kind kind = gallery::KindNone;
    bool all = true;
    if (!(kindArg.isUndefined() || kindArg.isString()) || !(nArg.isUndefined() || nArg.isDouble())
        || !(beforeArg.isUndefined() || beforeArg.isString()))
        return kBadArgs;
    if (!gallery::parseFilter(kindArg.toString(), &kind, &all))
        return kBadArgs;
    int const pageSize = nArg.isUndefined() ? kPageSize : qBound(1, wholeInt(nArg.toDouble(), 0), kPageSize);

    qsizetype start = 0;
    QString const before = beforeArg.toString();
    if (!before.isEmpty()) {
        start = -1;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (m_items.at(i).id == before) {
                start = i + 1;
                break;
            }
        }
        if (start < 0)
            return kUnknownId;
    }

    QJsonArray items;
    bool more = false;
    for (qsizetype i = start; i < m_items.size(); ++i) {
        Item const& item = m_items.at(i);
        bool const cover = item.kind == gallery::KindCover;
        gallery::Kind const shown = cover ? gallery::KindShot : item.kind;
        if (!all && !(kind == gallery::KindCover ? cover : shown == kind))
            continue;
        if (items.size() >= pageSize) {
            more = true;
            break;
        }
        QJsonObject o{{QStringLiteral("id"), item.id},
                      {QStringLiteral("kind"), gallery::kindName(shown)},
                      {QStringLiteral("name"), item.name.left(kNameChars)},
                      {QStringLiteral("bytes"), double(item.bytes)},
                      {QStringLiteral("w"), item.meta.w},
                      {QStringLiteral("h"), item.meta.h},
                      {QStringLiteral("t"), double(item.mtime / 1000)}};
        if (cover)
            o.insert(QStringLiteral("cover"), true);
        if (gallery::isVideo(item.kind)) {
            o.insert(QStringLiteral("ms"), double(item.meta.ms));
            if (item.meta.fps > 0)
                o.insert(QStringLiteral("fps"), double(std::llround(item.meta.fps)));
            if (!item.meta.markers.isEmpty()) {
                QJsonArray markers;
                for (qint64 ms : item.meta.markers)
                    markers.append(double(ms));
                o.insert(QStringLiteral("markers"), markers);
            }
        }
        QString const game = m_games.value(item.name);
        if (!game.isEmpty())
            o.insert(QStringLiteral("game"), game.left(kGameChars));
        items.append(o);
    }

    // Measured as the acknowledgement with the longest message number.
    auto const ackBytes = [&] {
        QJsonObject const ack{{QStringLiteral("t"), QStringLiteral("ack")},
                              {QStringLiteral("id"), 2147483647},
                              {QStringLiteral("ok"), true},
                              {QStringLiteral("items"), items},
                              {QStringLiteral("more"), more}};
        return QJsonDocument(ack).toJson(QJsonDocument::Compact).size();
    };
    while (!items.isEmpty() && ackBytes() > kFrameBytes) {
        items.removeLast();
        more = true;
    }
    reply->insert(QStringLiteral("items"), items);
    reply->insert(QStringLiteral("more"), more);
    return QString();
}

// ---------------------------------------------------------------------------
// Thumbnails

QString GalleryModel::deckThumb(QJsonObject const& args, QJsonObject* reply)
{
    Item const* const item = deckItem(args);
    if (!item)
        return kUnknownId;
    QString const key = item->key;
    auto const cached = m_phoneThumbs.constFind(key);
    if (cached != m_phoneThumbs.constEnd()) {
        reply->insert(QStringLiteral("img"), *cached);
        return QString();
    }
    // A file whose thumbnail could not be made is not decoded again for
    // every phone that lists it.
    if (m_thumbFailed.contains(key))
        return QStringLiteral("no_thumb");
    if (!item->hasThumb) {
        QString const path = item->path;
        Meta meta;
        bool const ok = makeThumb(path, item->kind, thumbPath(key), metaPath(key), &meta);
        thumbDone(path, key, meta, ok);
        if (!ok)
            return QStringLiteral("no_thumb");
    }
    QImageReader reader(thumbPath(key));
    reader.setDecideFormatFromContent(true);
    QImage const picture = reader.read();
    if (picture.isNull())
        return QStringLiteral("no_thumb");
    QString const text = phoneThumbText(picture);
    if (text.isEmpty())
        return QStringLiteral("no_thumb");
    m_phoneThumbs.insert(key, text);
    reply->insert(QStringLiteral("img"), text);
    return QString();
}

// ---------------------------------------------------------------------------
// Download addresses

QString GalleryModel::deckOpen(QJsonObject const& args, bool lan, QString const& localHost, QString const& peerHost,
                               QJsonObject* reply)
{
    Item const* const item = deckItem(args);
    if (!item)
        return kUnknownId;
    if (!lan)
        return QStringLiteral("lan_only");
    if (!m_http || !m_http->running() || localHost.isEmpty())
        return QStringLiteral("unavailable");
    // The ticket serves the phone's address only; without one there is no
    // download to offer.
    QString const ticket = m_http->issue(item->path, QHostAddress(peerHost));
    if (ticket.isEmpty())
        return QStringLiteral("unavailable");
    QString const host = localHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(localHost) : localHost;
    reply->insert(QStringLiteral("url"), QStringLiteral("http://%1:%2/g/%3")
                                             .arg(host, QString::number(m_http->serverPort()), ticket));
    reply->insert(QStringLiteral("mime"), gallery::contentType(item->name));
    qInfo("gallery: phone opens %s (LAN, 15 min)", qUtf8Printable(item->name));
    return QString();
}

// ---------------------------------------------------------------------------
// Pictures in parts

QString GalleryModel::deckImage(QJsonObject const& args, QJsonObject* reply)
{
    Item const* const item = deckItem(args);
    if (!item)
        return kUnknownId;
    if (item->kind != gallery::KindShot && item->kind != gallery::KindCover)
        return QStringLiteral("not_image");
    QJsonValue const partArg = args.value(QLatin1String("part"));
    int part = 0;
    if (!partArg.isUndefined()) {
        if (!partArg.isDouble() || !isWhole(partArg.toDouble()))
            return kBadArgs;
        part = wholeInt(partArg.toDouble(), -1);
    }

    if (m_phoneImageId != item->id || m_phoneImage.isEmpty()) {
        // Only a regular file: a FIFO or device in its place would block here.
        QFile file;
        if (!gallery::openRegular(item->path, &file))
            return QStringLiteral("no_image");
        QImageReader reader(&file);
        reader.setDecideFormatFromContent(true);
        QSize const size = reader.size();
        if (size.width() >= 0 && size.height() >= 0)
            reader.setScaledSize(fitLongSide(size, kPictureSide));
        QImage const picture = reader.read();
        if (picture.isNull())
            return QStringLiteral("no_image");
        QByteArray bytes = jpeg(picture, kPictureQuality);
        if (bytes.size() > kPictureMaxBytes)
            bytes = jpeg(picture, kPictureSmallerQuality);
        if (bytes.isEmpty())
            return QStringLiteral("no_image");
        m_phoneImageId = item->id;
        m_phoneImage = bytes;
        qInfo("gallery: image for phone %s (%dx%d, %d KB, %d part(s))", qUtf8Printable(item->name),
              picture.width(), picture.height(), int(bytes.size() / 1024),
              int((bytes.size() + kPartBytes - 1) / kPartBytes));
    }
    int const parts = int((m_phoneImage.size() + kPartBytes - 1) / kPartBytes);
    if (part < 0 || part >= parts)
        return kBadArgs;
    reply->insert(QStringLiteral("part"), part);
    reply->insert(QStringLiteral("parts"), parts);
    reply->insert(QStringLiteral("data"), base64(m_phoneImage.mid(qsizetype(part) * kPartBytes, kPartBytes)));
    return QString();
}

// ---------------------------------------------------------------------------
// Deletion

QString GalleryModel::deckDelete(QJsonObject const& args)
{
    QJsonValue const file = args.value(QLatin1String("file"));
    if (!file.isString())
        return kBadArgs;
    return remove(file.toString());
}

// ---------------------------------------------------------------------------
// Waveforms

QString GalleryModel::deckWavesCmd(QJsonObject const& args, QJsonObject* reply)
{
    Item const* const item = deckItem(args);
    if (!item)
        return kUnknownId;
    if (!gallery::isVideo(item->kind))
        return QStringLiteral("not_video");
    auto const cached = m_waves.constFind(item->key);
    if (cached != m_waves.constEnd()) {
        reply->insert(QStringLiteral("waves"), deckWaves(item->id, wavesMap(*cached)));
        return QString();
    }
    QString const id = item->id;
    m_pendingWaves.insert(id);
    reply->insert(QStringLiteral("pending"), true);
    // Joins the running analysis of the file when there is one.
    loadWaves(id);
    return QString();
}

QJsonObject GalleryModel::deckWaves(QString const& id, QVariantMap const& waves)
{
    int binMs = waves.value(QStringLiteral("binMs")).toInt();
    QJsonArray lanes;
    for (QVariant const& laneValue : waves.value(QStringLiteral("lanes")).toList()) {
        QVariantMap const lane = laneValue.toMap();
        QVariantList const peaks = lane.value(QStringLiteral("peaks")).toList();
        qsizetype const n = peaks.size();
        qsizetype const step = sendStep(n);
        QByteArray bytes;
        bytes.reserve((n + step - 1) / step);
        for (qsizetype k = 0; k * step < n; ++k) {
            int top = 0;
            for (qsizetype i = k * step; i < qMin((k + 1) * step, n); ++i)
                top = qMax(top, peaks.at(i).toInt());
            bytes.append(char(quint8(qMin(top, 255))));
        }
        lanes.append(QJsonObject{{QStringLiteral("name"), lane.value(QStringLiteral("name")).toString()},
                                 {QStringLiteral("peaks"), base64(bytes)}});
        binMs = waves.value(QStringLiteral("binMs")).toInt() * int(step);
    }
    QVariantList const keyframes = waves.value(QStringLiteral("keyframes")).toList();
    qsizetype const step = sendStep(keyframes.size());
    QJsonArray times;
    for (qsizetype i = 0; i < keyframes.size(); i += step)
        times.append(keyframes.at(i).toDouble());
    return QJsonObject{{QStringLiteral("file"), id},
                       {QStringLiteral("ms"), waves.value(QStringLiteral("durationMs")).toDouble()},
                       {QStringLiteral("mix"), waves.value(QStringLiteral("mixTrack")).toBool()},
                       {QStringLiteral("binMs"), binMs},
                       {QStringLiteral("lanes"), lanes},
                       {QStringLiteral("keyframes"), times}};
}

// ---------------------------------------------------------------------------
// Cuts and frames

QString GalleryModel::deckTrim(QJsonObject const& args)
{
    Item const* const item = deckItem(args);
    if (!item)
        return kUnknownId;
    QJsonValue const inArg = args.value(QLatin1String("in"));
    QJsonValue const outArg = args.value(QLatin1String("out"));
    QJsonValue const lanesArg = args.value(QLatin1String("lanes"));
    if (!inArg.isDouble() || !outArg.isDouble() || !(lanesArg.isUndefined() || lanesArg.isArray()))
        return kBadArgs;
    double const inValue = inArg.toDouble();
    double const outValue = outArg.toDouble();
    // Whole milliseconds, rounded towards zero; the bounds are checked first
    // so that only small numbers are converted.
    auto const inBounds = [](double v) { return v > -1.0 && v < double(kMaxTrimMs) + 1.0; };
    if (!inBounds(inValue) || !inBounds(outValue))
        return kBadArgs;
    qint64 const inMs = qint64(inValue);
    qint64 const outMs = qint64(outValue);
    if (outMs <= inMs || outMs - inMs < kMinTrimMs)
        return kBadArgs;
    if (!editKind().isEmpty())
        return QStringLiteral("busy");
    QVariantList lanesOn;
    for (QJsonValue const& lane : lanesArg.toArray())
        lanesOn.append(lane.isBool() ? lane.toBool() : true);
    QString const id = item->id;
    return trim(id, inMs, outMs, lanesOn) ? QString() : QStringLiteral("failed");
}

QString GalleryModel::deckFrame(QJsonObject const& args)
{
    Item const* const item = deckItem(args);
    if (!item)
        return kUnknownId;
    QJsonValue const msArg = args.value(QLatin1String("ms"));
    if (!msArg.isDouble() || !(msArg.toDouble() >= 0))
        return kBadArgs;
    if (!editKind().isEmpty())
        return QStringLiteral("busy");
    qint64 const ms = qint64(qMin(msArg.toDouble(), kMaxFrameMs));
    QString const id = item->id;
    return saveFrame(id, ms) ? QString() : QStringLiteral("failed");
}
