// What the cover tests share: the plain background's colour and pixel
// counts.
#pragma once

#include <QImage>
#include <QRect>

namespace covertest {

inline QRgb const kPlain = qRgb(0x2D, 0x3A, 0x4F);

// Pixels of exactly this colour (alpha aside) in `area` (all when null).
inline int count(QImage const& image, QRgb colour, QRect area = QRect())
{
    QRect const r = area.isNull() ? image.rect() : area;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    }
    return n;
}

inline bool everyPixel(QImage const& image, QRgb colour)
{
    return count(image, colour) == image.width() * image.height();
}

} // namespace covertest
