// Comparing pictures in tests.
#pragma once

#include <QImage>

#include <cstdlib>

namespace korvel::test {

// Mean absolute difference of two pictures of one size, per RGB channel
// (0..255); 255 when the sizes differ or a picture is null.
inline double meanDifference(QImage const& a, QImage const& b)
{
    if (a.size() != b.size() || a.isNull())
        return 255;
    QImage const x = a.convertToFormat(QImage::Format_RGB32);
    QImage const y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        auto const* p = reinterpret_cast<QRgb const*>(x.constScanLine(row));
        auto const* q = reinterpret_cast<QRgb const*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

} // namespace korvel::test
