#include "facecam/dasminfacetracker_input.h"

#include <cmath>
#include <cstring>

namespace faceInput {

void fillDetector(QImage const& image, float* input)
{
    QImage picture = image;
    if (picture.width() > 512)
        picture = picture.scaled(512, 512, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    picture = picture.scaled(kDetectorSide, kDetectorSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_RGB888);
    for (int r = 0; r < kDetectorSide; ++r) {
        uchar const* line = picture.constScanLine(r);
        for (int c = 0; c < kDetectorSide; ++c) {
            int const i = r * kDetectorSide + c;
            input[i] = line[3 * c] / 255.0f;
            input[kDetectorPlane + i] = line[3 * c + 1] / 255.0f;
            input[2 * kDetectorPlane + i] = line[3 * c + 2] / 255.0f;
        }
    }
}

QRect meshCrop(QImage const& image, QRectF const& region)
{
    double const w = image.width();
    double const h = image.height();
    // Halves away from zero.
    return QRect(int(std::lround(w * region.x())), int(std::lround(h * region.y())),
                 int(std::lround(region.width() * w)), int(std::lround(region.height() * h)));
}

bool fillMesh(QImage const& image, QRect const& crop, float* input)
{
    if (crop.width() < kMeshMinSide || crop.height() < kMeshMinSide)
        return false;
    QRect const inside = crop.intersected(image.rect());
    if (inside.isEmpty())
        return false;
    QImage picture(crop.size(), QImage::Format_RGB888);
    picture.fill(Qt::black);
    QImage const part = image.copy(inside).convertToFormat(QImage::Format_RGB888);
    QPoint const at = inside.topLeft() - crop.topLeft();
    for (int r = 0; r < part.height(); ++r)
        std::memcpy(picture.scanLine(at.y() + r) + 3 * at.x(), part.constScanLine(r), std::size_t(3) * part.width());
    picture = picture.scaled(kMeshSide, kMeshSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_RGB888);
    for (int r = 0; r < kMeshSide; ++r) {
        uchar const* line = picture.constScanLine(r);
        float* out = input + r * kMeshSide * 3;
        for (int c = 0; c < 3 * kMeshSide; ++c)
            out[c] = line[c] / 255.0f;
    }
    return true;
}

} // namespace faceInput
