#include "facecam/dasminsegmenter_mask.h"

#include <QImage>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>

namespace segmenter {

bool fillInput(QVideoFrame const& frame, float* input)
{
    QImage const image = frame.toImage();
    if (image.isNull())
        return false;
    QImage const rgb = image.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return false;
    float* const red = input;
    float* const green = red + kPlane;
    float* const blue = green + kPlane;
    for (int r = 0; r < kSide; ++r) {
        uchar const* line = rgb.constScanLine(r);
        int const row = r * kSide;
        for (int c = 0; c < kSide; ++c) {
            red[row + c] = line[3 * c] / 255.0f;
            green[row + c] = line[3 * c + 1] / 255.0f;
            blue[row + c] = line[3 * c + 2] / 255.0f;
        }
    }
    return true;
}

bool writeMask(float const* alphas, float* previous, double s, QVideoFrame& mask)
{
    QVideoFrame out(QVideoFrameFormat(QSize(kSide, kSide), QVideoFrameFormat::Format_RGBA8888));
    if (!out.map(QVideoFrame::WriteOnly))
        return false;
    uchar* const bits = out.bits(0);
    int const stride = out.bytesPerLine(0);
    for (int r = 0; r < kSide; ++r) {
        uchar* line = bits + r * stride;
        for (int c = 0; c < kSide; ++c) {
            int const i = r * kSide + c;
            double const q = std::clamp(double(alphas[i]), 0.0, 1.0);
            double const m = q * (1.0 - s) + previous[i] * s;
            previous[i] = float(m);
            auto const v = uchar(std::lround(255.0 * m));
            line[4 * c] = v;
            line[4 * c + 1] = v;
            line[4 * c + 2] = v;
            line[4 * c + 3] = 255;
        }
    }
    out.unmap();
    mask = out;
    return true;
}

} // namespace segmenter
