// The cover renderer's frame: the value readers, the background (a clip
// frame or a picture, zoomed, panned, adjusted, blurred and shaded) with its
// caches, and the layers drawn over it in order.
#include "cover/clipcover.h"
#include "cover/clipcover_detail.h"

#include "studio/clipedit.h"

#include <QImageReader>
#include <QLinearGradient>
#include <QLocale>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace clipcover::detail {

Caches& caches()
{
    static Caches c;
    return c;
}

double num(QVariantMap const& map, QString const& key, double fallback)
{
    auto const it = map.constFind(key);
    if (it == map.constEnd())
        return fallback;
    bool ok = false;
    double const v = it->toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

QString str(QVariantMap const& map, QString const& key, QString const& fallback)
{
    QString const v = map.value(key).toString();
    return v.isEmpty() ? fallback : v;
}

QColor col(QVariantMap const& map, QString const& key, QColor const& fallback)
{
    auto const it = map.constFind(key);
    if (it == map.constEnd())
        return fallback;
    QColor const c(it->toString());
    return c.isValid() ? c : fallback;
}

bool flag(QVariantMap const& map, QString const& key, bool fallback)
{
    auto const it = map.constFind(key);
    return it == map.constEnd() ? fallback : it->toBool();
}

double rotOf(QVariantMap const& map)
{
    double const r = map.contains(QStringLiteral("rot")) ? num(map, QStringLiteral("rot"), 0)
                                                         : num(map, QStringLiteral("tilt"), 0);
    return std::clamp(r, -180.0, 180.0);
}

QString cut(QString const& text, int units)
{
    if (text.size() <= units)
        return text;
    // An emoji at the cut is left out whole, not drawn as half a glyph.
    int n = units;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

QImage readPicture(QString const& path, int maxHeight)
{
    QImageReader reader(path);
    QSize const size = reader.size();
    if (size.isValid() && size.height() > maxHeight) {
        // Decoded at the size it is kept at, never first at full size.
        reader.setScaledSize(QSize(std::max(1, int(std::lround(double(size.width()) * maxHeight / size.height()))),
                                   maxHeight));
    }
    QImage image = reader.read();
    if (!image.isNull() && image.height() > maxHeight)
        image = image.scaledToHeight(maxHeight, Qt::SmoothTransformation);
    return image;
}

namespace {

QString shortest(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

QColor const kPlain(0x2D, 0x3A, 0x4F);

QImage loadSource(QString const& file, QString const& path, qint64 ms)
{
    if (!file.isEmpty())
        return readPicture(file, kBackgroundMaxHeight);
    if (!path.isEmpty())
        return clipedit::frameAt(path, ms, 720);
    return QImage();
}

void adjustColours(QImage& canvas, int bright, int sat)
{
    double const factor = 1 + sat / 100.0;
    int const offset = int(bright * 2.55);
    for (int y = 0; y < canvas.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            QRgb const p = line[x];
            double const Y = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
            auto channel = [&](int c) {
                return std::clamp(int(std::lround((c - Y) * factor + Y)) + offset, 0, 255);
            };
            line[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), 255);
        }
    }
}

void shadeCanvas(QImage& canvas, QString const& shade)
{
    int const W = canvas.width();
    int const H = canvas.height();
    QColor const dark(10, 12, 16);
    auto at = [&](int alpha) {
        QColor c = dark;
        c.setAlpha(alpha);
        return c;
    };
    QPainter p(&canvas);
    if (shade == QLatin1String("left")) {
        QLinearGradient g(0, 0, 0.62 * W, 0);
        g.setColorAt(0, at(190));
        g.setColorAt(1, at(0));
        p.fillRect(QRect(0, 0, W, H), g);
    } else if (shade == QLatin1String("center")) {
        p.fillRect(QRect(0, 0, W, H), at(90));
    } else if (shade == QLatin1String("bottom")) {
        QLinearGradient g(0, 0.5 * H, 0, H);
        g.setColorAt(0, at(0));
        g.setColorAt(1, at(180));
        p.fillRect(QRect(0, 0, W, H), g);
    } else if (shade == QLatin1String("split")) {
        p.fillRect(QRectF(0, 0, 0.4375 * W, H), at(215));
    }
}

} // namespace

QImage background(QVariantMap const& doc, double scale)
{
    int const W = std::max(16, int(std::lround(1280 * scale)));
    int const H = std::max(9, int(std::lround(720 * scale)));
    double const zoom = std::clamp(num(doc, QStringLiteral("zoom"), 1), 1.0, 3.0);
    double const panX = std::clamp(num(doc, QStringLiteral("panX"), 0), -1.0, 1.0);
    double const panY = std::clamp(num(doc, QStringLiteral("panY"), 0), -1.0, 1.0);
    int const bright = int(std::clamp(num(doc, QStringLiteral("bright"), 0), -50.0, 50.0));
    int const sat = int(std::clamp(num(doc, QStringLiteral("sat"), 0), -100.0, 100.0));
    double const blurValue = num(doc, QStringLiteral("blur"), 0);
    int const blur = int(std::clamp(blurValue > 0 ? blurValue : 0.0, 0.0, 20.0));
    QString const shade = str(doc, QStringLiteral("shade"), QStringLiteral("none"));
    QString const path = str(doc, QStringLiteral("path"), QString());
    QString const file = str(doc, QStringLiteral("file"), QString());
    qint64 const ms = qint64(num(doc, QStringLiteral("ms"), 0));

    QString const key = QStringList {path,
                                     file,
                                     QString::number(ms),
                                     shortest(zoom),
                                     shortest(panX),
                                     shortest(panY),
                                     QString::number(bright),
                                     QString::number(sat),
                                     QString::number(blur) + shade,
                                     QStringLiteral("%1x%2").arg(W).arg(H)}
                            .join(QLatin1Char('|'));
    Caches& c = caches();
    {
        QMutexLocker lock(&c.mutex);
        if (key == c.bgKey && !c.bgImg.isNull()) {
            ++c.backgroundHits;
            return c.bgImg;
        }
    }

    QImage canvas(W, H, QImage::Format_RGB32);
    canvas.fill(kPlain);

    QString const sourceKey = !file.isEmpty() ? QStringLiteral("file|") + file
                                              : path + QLatin1Char('|') + QString::number(ms);
    QImage source;
    {
        QMutexLocker lock(&c.mutex);
        if (sourceKey == c.frameKey && !c.frameImg.isNull()) {
            source = c.frameImg;
            ++c.frameHits;
        }
    }
    if (source.isNull()) {
        source = loadSource(file, path, ms);
        ++c.sourceLoads;
        if (!source.isNull()) {
            QMutexLocker lock(&c.mutex);
            c.frameKey = sourceKey;
            c.frameImg = source;
        }
    }

    if (!source.isNull()) {
        double const w = source.width();
        double const h = source.height();
        double const f = zoom * std::max(H / h, W / w);
        double const dw = w * f;
        double const dh = h * f;
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF((W - dw) / 2 - (dw - W) * panX / 2, (H - dh) / 2 - (dh - H) * panY / 2, dw, dh), source);
    }
    if (blur > 0) {
        double const k = 1 / (blur * 0.6 + 1);
        QImage const small = canvas.scaled(std::max(4, int(W * k)), std::max(4, int(H * k)), Qt::IgnoreAspectRatio,
                                           Qt::SmoothTransformation);
        canvas = small.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    }
    if (bright != 0 || sat != 0)
        adjustColours(canvas, bright, sat);
    if (shade != QLatin1String("none"))
        shadeCanvas(canvas, shade);

    QMutexLocker lock(&c.mutex);
    c.bgKey = key;
    c.bgImg = canvas;
    return canvas;
}

} // namespace clipcover::detail

namespace clipcover {

QImage render(QVariantMap const& doc, double scale)
{
    using namespace detail;
    scale = std::clamp(std::isfinite(scale) ? scale : 1.0, 0.05, 2.0);
    QImage image = background(doc, scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (QVariant const& entry : doc.value(QStringLiteral("layers")).toList()) {
        QVariantMap const layer = entry.toMap();
        if (flag(layer, QStringLiteral("hidden")))
            continue;
        QString const type = layer.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("text"))
            drawText(p, layer, scale);
        else if (type == QLatin1String("badge"))
            drawBadge(p, layer, scale);
        else if (type == QLatin1String("image"))
            drawImage(p, layer, scale);
    }
    p.end();
    return image;
}

} // namespace clipcover
