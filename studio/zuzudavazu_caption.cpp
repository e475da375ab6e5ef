// Caption layers: one drawing for the stage (the "caption" provider) and the
// export, so the stage shows what the file will hold. Sizes are given for a
// 1080-line picture and scaled to the target's height.
#include "studio/captionimageprovider.h"
#include "studio/zuzudavazu.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The tallest and widest picture a caption is drawn at; a larger block is
// drawn scaled down to fit.
constexpr int kMaxSide = 8192;
constexpr double kMinHeight = 16;
constexpr double kMaxHeight = 4320;

QVariant field(QVariantMap const& layer, char const* key)
{
    QVariant const v = layer.value(QLatin1String(key));
    // A field written as null is as good as absent.
    return v.isNull() ? QVariant() : v;
}

QString textOr(QVariantMap const& layer, char const* key, QString const& fallback)
{
    QVariant const v = field(layer, key);
    return v.isValid() ? v.toString() : fallback;
}

QByteArray encode(QByteArray const& json)
{
    return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

QImage ZuzuDavazu::renderCaption(QVariantMap const& layer, double scale)
{
    QString text = textOr(layer, "text", QString());
    if (text.trimmed().isEmpty())
        text = QStringLiteral(" ");
    QString const family = textOr(layer, "font", QStringLiteral("Segoe UI"));
    QVariant const sizeField = field(layer, "size");
    double const size = sizeField.isValid() ? sizeField.toDouble() : 64.0;
    QString const style = textOr(layer, "style", QStringLiteral("outline"));
    QColor const colour(textOr(layer, "color", QStringLiteral("#ffffff")));

    double const px = std::max(0.05, scale) * std::min(400.0, std::max(8.0, size));
    QFont font(family);
    font.setPixelSize(std::max(4, int(std::lround(px))));
    font.setWeight(QFont::Black);
    font.setStyleStrategy(QFont::PreferAntialias);
    QFontMetricsF const metrics(font);

    QStringList const lines = text.split(QLatin1Char('\n'));
    double widest = 0;
    for (QString const& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    double const lineHeight = metrics.height();
    double const p = style == QLatin1String("box") ? px * 0.45 : style == QLatin1String("neon") ? px * 0.6 : px * 0.25;
    int const W = std::max(2, int(std::ceil(widest + 2 * p)) + 2);
    int const H = std::max(2, int(std::ceil(lines.size() * lineHeight + 2 * p)) + 2);

    // A block larger than the largest picture is drawn scaled down.
    double const fit = std::min({1.0, double(kMaxSide) / W, double(kMaxSide) / H});
    int const outW = std::max(2, int(std::floor(W * fit)));
    int const outH = std::max(2, int(std::floor(H * fit)));
    QImage image(outW, outH, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);

    QPainterPath path;
    for (int i = 0; i < lines.size(); ++i) {
        double const advance = metrics.horizontalAdvance(lines.at(i));
        path.addText(QPointF((W - advance) * 0.5, i * lineHeight + metrics.ascent() + p), font, lines.at(i));
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (fit < 1.0)
        painter.scale(fit, fit);
    auto pen = [](QColor c, double width) {
        QPen pen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        return pen;
    };
    if (style == QLatin1String("box")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 170));
        painter.drawRoundedRect(QRectF(0, 0, W, H), 0.3 * px, 0.3 * px);
        painter.fillPath(path, colour);
    } else if (style == QLatin1String("neon")) {
        painter.setBrush(Qt::NoBrush);
        for (int n = 6; n >= 1; --n) {
            QColor glow = colour;
            glow.setAlphaF(0.1f);
            painter.strokePath(path, pen(glow, 0.1 * px * n));
        }
        painter.strokePath(path, pen(colour, 0.06 * px));
        painter.fillPath(path, Qt::white);
    } else if (style == QLatin1String("plain")) {
        painter.fillPath(path.translated(0.04 * px, 0.06 * px), QColor(0, 0, 0, 150));
        painter.fillPath(path, colour);
    } else {
        painter.strokePath(path, pen(QColor(0, 0, 0, 235), 0.14 * px));
        painter.fillPath(path, colour);
    }
    painter.end();
    return image;
}

QString ZuzuDavazu::captionSource(QVariantMap const& layer, int previewHeight) const
{
    QJsonObject object;
    for (char const* key : {"text", "font", "size", "style", "color"}) {
        QVariant const v = layer.value(QLatin1String(key));
        object.insert(QLatin1String(key), v.isValid() ? QJsonValue::fromVariant(v) : QJsonValue(QJsonValue::Null));
    }
    object.insert(QStringLiteral("h"), std::max(16, previewHeight));
    return QStringLiteral("image://caption/")
        + QString::fromLatin1(encode(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

QImage CaptionImageProvider::requestImage(QString const& id, QSize* size, QSize const& requestedSize)
{
    Q_UNUSED(requestedSize);
    QByteArray::FromBase64Result const decoded = QByteArray::fromBase64Encoding(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    QVariantMap layer;
    if (decoded) {
        QJsonDocument const doc = QJsonDocument::fromJson(*decoded);
        if (doc.isObject())
            layer = doc.object().toVariantMap();
    }
    QVariant const hField = layer.value(QStringLiteral("h"));
    double h = hField.isValid() && !hField.isNull() ? hField.toDouble() : 1080.0;
    // A hand-made address may ask for any height: drawn within what a
    // picture can be.
    h = std::clamp(std::isfinite(h) ? h : 1080.0, kMinHeight, kMaxHeight);
    QImage const image = ZuzuDavazu::renderCaption(layer, h / 1080.0);
    if (size)
        *size = image.size();
    return image;
}
