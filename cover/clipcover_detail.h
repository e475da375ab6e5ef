// What the cover renderer's parts share: the value readers, the text block,
// the layer rectangles and the caches with their one mutex.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

namespace clipcover::detail {

// A number (missing, not a number or not finite: the default), a text
// (missing or empty: the default), a colour (not parsed: the default), a
// flag, and a layer's rotation (rot, else tilt) in -180 .. 180.
double num(QVariantMap const& map, QString const& key, double fallback);
QString str(QVariantMap const& map, QString const& key, QString const& fallback);
QColor col(QVariantMap const& map, QString const& key, QColor const& fallback);
bool flag(QVariantMap const& map, QString const& key, bool fallback = false);
double rotOf(QVariantMap const& map);

// `text` cut to `units` UTF-16 units, never inside a surrogate pair.
QString cut(QString const& text, int units);

struct TextBlock {
    QFont font;
    QList<QStringList> lines;
    QList<double> widths;
    double space = 0;
    double lineStep = 0;
    double ascent = 0;
    double widest = 0;
    double height = 0;
};
TextBlock textBlock(QVariantMap const& layer, double scale);
QFont badgeFont(double pixels);
// The badge's rectangle; empty when its text is.
QRectF badgeRect(QVariantMap const& layer, double scale);
QRectF imageRect(QVariantMap const& layer, double scale, QImage const& picture);
// A layer's picture, at most 1200 lines high, from the cache of eight.
QImage layerImage(QString const& path);

QImage background(QVariantMap const& doc, double scale);
void drawText(QPainter& p, QVariantMap const& layer, double scale);
void drawBadge(QPainter& p, QVariantMap const& layer, double scale);
void drawImage(QPainter& p, QVariantMap const& layer, double scale);

// The caches, all under `mutex`, never held while painting or decoding a
// frame.
struct Caches {
    QMutex mutex;
    QString bgKey;
    QImage bgImg;
    QString frameKey;
    QImage frameImg;
    QHash<QString, QImage> files;
    // For the inspector.
    std::atomic<int> sourceLoads {0};
    std::atomic<int> backgroundHits {0};
    std::atomic<int> frameHits {0};
    std::atomic<int> fileLoads {0};
};
Caches& caches();

// The height layer pictures and background pictures are decoded at, at most.
inline constexpr int kLayerMaxHeight = 1200;
inline constexpr int kBackgroundMaxHeight = 2160;
// A picture file decoded to at most `maxHeight` lines (never enlarged).
QImage readPicture(QString const& path, int maxHeight);

// The four cover fonts from `folder` (the program's resources at start).
void loadFontsFrom(QString const& folder);

} // namespace clipcover::detail
