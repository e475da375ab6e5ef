// The cover's layers: text blocks with highlighted words, outline, shadow and
// glow; the badge; pictures in a frame shape or cut out; and the cache of
// layer pictures.
#include "cover/clipcover_detail.h"

#include <QFontMetricsF>
#include <QMutexLocker>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace clipcover::detail {

TextBlock textBlock(QVariantMap const& layer, double scale)
{
    TextBlock b;
    double const px = std::clamp(num(layer, QStringLiteral("size"), 120), 16.0, 400.0) * scale;
    QString const family = str(layer, QStringLiteral("font"), QStringLiteral("Anton"));
    b.font = QFont(family);
    b.font.setStyleHint(QFont::SansSerif, QFont::PreferDefault);
    b.font.setPixelSize(std::max(4, int(std::lround(px))));
    if (family == QLatin1String("Impact") || family == QLatin1String("Segoe UI Black"))
        b.font.setWeight(QFont::Black);
    QFontMetricsF const m(b.font);
    b.space = m.horizontalAdvance(QLatin1Char(' '));

    QString const text = cut(layer.value(QStringLiteral("text")).toString(), 120);
    for (QString const& line : text.split(QLatin1Char('\n'))) {
        QStringList const words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        double width = 0;
        for (int i = 0; i < words.size(); ++i)
            width += m.horizontalAdvance(words.at(i)) + (i > 0 ? b.space : 0);
        b.lines << words;
        b.widths << width;
    }
    while (!b.lines.isEmpty() && b.lines.last().isEmpty()) {
        b.lines.removeLast();
        b.widths.removeLast();
    }
    b.lineStep = 0.92 * (m.ascent() + m.descent());
    b.ascent = m.ascent();
    for (double w : b.widths)
        b.widest = std::max(b.widest, w);
    b.height = b.lines.isEmpty() ? 0 : (b.lines.size() - 1) * b.lineStep + b.ascent + 0.4 * m.descent();
    return b;
}

void drawText(QPainter& p, QVariantMap const& layer, double scale)
{
    TextBlock const b = textBlock(layer, scale);
    if (b.lines.isEmpty())
        return;
    QPointF const centre(num(layer, QStringLiteral("x"), 0.3) * 1280 * scale,
                         num(layer, QStringLiteral("y"), 0.4) * 720 * scale);
    QColor const fill = col(layer, QStringLiteral("color"), Qt::white);
    QVariantMap const hi = layer.value(QStringLiteral("hi")).toMap();
    double const P = b.font.pixelSize();
    double const outline = std::clamp(num(layer, QStringLiteral("outline"), 8), 0.0, 30.0) * scale;
    double const shadow = std::clamp(num(layer, QStringLiteral("shadow"), 0.7), 0.0, 1.0);
    double const glow = std::clamp(num(layer, QStringLiteral("glow"), 0), 0.0, 1.0);
    QColor const glowColour = col(layer, QStringLiteral("glowColor"), QColor(0xFF, 0x8A, 0x4C));
    QString const align = str(layer, QStringLiteral("align"), QStringLiteral("left"));

    p.save();
    p.translate(centre);
    p.rotate(rotOf(layer));

    struct Word {
        QPainterPath path;
        QColor colour;
    };
    QList<Word> words;
    QPainterPath all;
    QFontMetricsF const m(b.font);
    double y = b.ascent - b.height / 2;
    int k = 0;
    for (int i = 0; i < b.lines.size(); ++i) {
        double const w = b.widths.at(i);
        double x = align == QLatin1String("center") ? -w / 2
            : align == QLatin1String("right")       ? b.widest / 2 - w
                                                    : -b.widest / 2;
        for (QString const& word : b.lines.at(i)) {
            Word out;
            out.path.addText(QPointF(x, y), b.font, word);
            QColor const own(hi.value(QString::number(k)).toString());
            out.colour = hi.contains(QString::number(k)) && own.isValid() ? own : fill;
            all.addPath(out.path);
            words << out;
            x += m.horizontalAdvance(word) + b.space;
            ++k;
        }
        y += b.lineStep;
    }

    auto roundPen = [](QColor const& c, double width) {
        return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    };
    p.setBrush(Qt::NoBrush);
    if (glow > 0) {
        QColor c = glowColour;
        c.setAlphaF(float(0.16 * glow));
        for (int n = 4; n >= 1; --n)
            p.strokePath(all, roundPen(c, 0.06 * P * n + outline));
    }
    if (shadow > 0) {
        p.save();
        p.translate(0.035 * P, 0.05 * P);
        QColor const c(0, 0, 0, int(210 * shadow));
        if (outline > 0)
            p.strokePath(all, roundPen(c, 2 * outline));
        p.fillPath(all, c);
        p.restore();
    }
    if (outline > 0)
        p.strokePath(all, roundPen(Qt::black, 2 * outline));
    for (Word const& w : words)
        p.fillPath(w.path, w.colour);
    p.restore();
}

QFont badgeFont(double pixels)
{
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(std::max(4, int(std::lround(pixels))));
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.07 * pixels);
    return f;
}

namespace {

QString badgeText(QVariantMap const& layer)
{
    return cut(layer.value(QStringLiteral("text")).toString().trimmed().toUpper(), 40);
}

double badgeSize(QVariantMap const& layer, double scale)
{
    return std::clamp(num(layer, QStringLiteral("size"), 30), 10.0, 120.0) * scale;
}

} // namespace

QRectF badgeRect(QVariantMap const& layer, double scale)
{
    QString const text = badgeText(layer);
    if (text.isEmpty())
        return QRectF();
    double const s = badgeSize(layer, scale);
    QFontMetricsF const m(badgeFont(s));
    double const w = 1.2 * s + m.horizontalAdvance(text);
    double const h = 0.45 * s + m.height();
    QPointF const centre(num(layer, QStringLiteral("x"), 0.2) * 1280 * scale,
                         num(layer, QStringLiteral("y"), 0.75) * 720 * scale);
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

void drawBadge(QPainter& p, QVariantMap const& layer, double scale)
{
    QString const text = badgeText(layer);
    if (text.isEmpty())
        return;
    double const s = badgeSize(layer, scale);
    QRectF const r = badgeRect(layer, scale);
    QColor const fill = col(layer, QStringLiteral("color"), QColor(0xE9, 0x54, 0xB5));
    p.save();
    p.translate(r.center());
    p.rotate(rotOf(layer));
    p.setPen(Qt::NoPen);
    QRectF const local(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(local.translated(0, 0.12 * s), 0.33 * s, 0.33 * s);
    p.setBrush(fill);
    p.drawRoundedRect(local, 0.33 * s, 0.33 * s);
    p.setPen(fill.lightness() > 140 ? QColor(0x1B, 0x12, 0x06) : QColor(Qt::white));
    p.setFont(badgeFont(s));
    p.drawText(local, Qt::AlignCenter, text);
    p.restore();
}

QRectF imageRect(QVariantMap const& layer, double scale, QImage const& picture)
{
    double const h = std::clamp(num(layer, QStringLiteral("size"), 260), 20.0, 720.0) * scale;
    QString const shape = str(layer, QStringLiteral("shape"), QStringLiteral("circle"));
    double const w = shape == QLatin1String("free") && !picture.isNull()
        ? picture.width() * h / std::max(1, picture.height())
        : h;
    QPointF const centre(num(layer, QStringLiteral("x"), 0.8) * 1280 * scale,
                         num(layer, QStringLiteral("y"), 0.7) * 720 * scale);
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

namespace {

QPainterPath shapePath(QString const& shape, QRectF const& r)
{
    double const x0 = r.x();
    double const y0 = r.y();
    double const w = r.width();
    double const h = r.height();
    QPainterPath path;
    if (shape == QLatin1String("circle")) {
        path.addEllipse(r);
    } else if (shape == QLatin1String("rounded")) {
        path.addRoundedRect(r, 0.22 * w, 0.22 * h);
    } else if (shape == QLatin1String("arch")) {
        path.moveTo(x0, y0 + h - 0.04 * h);
        path.lineTo(x0, y0 + w / 2);
        path.arcTo(QRectF(x0, y0, w, w), 180, -180);
        path.lineTo(x0 + w, y0 + h - 0.04 * h);
        path.quadTo(QPointF(x0 + w, y0 + h), QPointF(x0 + w - 0.04 * h, y0 + h));
        path.lineTo(x0 + 0.04 * h, y0 + h);
        path.quadTo(QPointF(x0, y0 + h), QPointF(x0, y0 + h - 0.04 * h));
    } else if (shape == QLatin1String("free")) {
        path.addRect(r);
    } else {
        path.addRoundedRect(r, 0.04 * w, 0.04 * h);
    }
    return path;
}

} // namespace

void drawImage(QPainter& p, QVariantMap const& layer, double scale)
{
    QImage picture = layerImage(str(layer, QStringLiteral("file"), QString()));
    QRectF const r = imageRect(layer, scale, picture);
    QString const shape = str(layer, QStringLiteral("shape"), QStringLiteral("circle"));
    p.save();
    p.translate(r.center());
    p.rotate(rotOf(layer));
    QRectF const local(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    QPainterPath const path = shapePath(shape, local);
    bool const cutOut = shape == QLatin1String("free") && !picture.isNull() && picture.hasAlphaChannel();
    bool const flipH = layer.contains(QStringLiteral("flipH")) ? flag(layer, QStringLiteral("flipH"))
                                                               : flag(layer, QStringLiteral("flip"));
    bool const flipV = flag(layer, QStringLiteral("flipV"));
    if (!picture.isNull() && (flipH || flipV))
        picture = picture.mirrored(flipH, flipV);

    if (flag(layer, QStringLiteral("shadow"), true)) {
        p.save();
        p.translate(0, 0.025 * r.height());
        if (cutOut) {
            QImage silhouette = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter s(&silhouette);
            s.setCompositionMode(QPainter::CompositionMode_SourceIn);
            s.fillRect(silhouette.rect(), QColor(0, 0, 0, 140));
            s.end();
            p.drawImage(local, silhouette);
        } else {
            p.fillPath(path, QColor(0, 0, 0, 120));
        }
        p.restore();
    }

    p.save();
    if (!cutOut)
        p.setClipPath(path);
    if (picture.isNull()) {
        p.fillPath(path, QColor(0x4A, 0x55, 0x68));
    } else {
        double const f = std::max(local.width() / picture.width(), local.height() / picture.height());
        double const dw = picture.width() * f;
        double const dh = picture.height() * f;
        p.drawImage(QRectF(local.center().x() - dw / 2, local.center().y() - dh / 2, dw, dh), picture);
    }
    p.restore();

    double const border = std::clamp(num(layer, QStringLiteral("border"), 8), 0.0, 40.0) * scale;
    if (border > 0 && !cutOut) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(col(layer, QStringLiteral("borderColor"), Qt::white), border, Qt::SolidLine, Qt::SquareCap,
                      Qt::BevelJoin));
        p.drawPath(path);
    }
    p.restore();
}

QImage layerImage(QString const& path)
{
    if (path.isEmpty())
        return QImage();
    Caches& c = caches();
    QMutexLocker lock(&c.mutex);
    auto const it = c.files.constFind(path);
    if (it != c.files.constEnd())
        return *it;
    QImage const picture = readPicture(path, kLayerMaxHeight);
    ++c.fileLoads;
    if (picture.isNull())
        return QImage();
    if (c.files.size() > 7)
        c.files.clear();
    c.files.insert(path, picture);
    return picture;
}

} // namespace clipcover::detail
