#include "facecam/dasminfacegeometry.h"

#include <algorithm>
#include <cmath>

namespace faceGeometry {

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979;
constexpr double kTwoPi = 6.28318530717958;
// Smallest denominator of the head angles, for a face seen exactly edge-on.
constexpr double kTiny = 0.000001;

struct MeshPoint {
    double x, y, z;
};

MeshPoint meshPoint(float const* points, int index)
{
    return {points[3 * index], points[3 * index + 1], points[3 * index + 2]};
}

QPointF xy(MeshPoint const& p) { return {p.x, p.y}; }

QPointF meanOf(float const* points, std::array<int, 4> const& indices)
{
    double x = 0, y = 0;
    for (int i : indices) {
        x += points[3 * i];
        y += points[3 * i + 1];
    }
    return {x / 4.0, y / 4.0};
}

double rollOf(QPointF const& left, QPointF const& right, double aspect)
{
    return std::atan2((right.y() - left.y()) / aspect, right.x() - left.x()) * kDegrees;
}

} // namespace

DasminFaceResult fromMesh(float const* points, double aspect)
{
    DasminFaceResult face;
    face.faceFound = true;
    face.meshActive = true;

    QPointF const eyeA = meanOf(points, {33, 133, 159, 145});
    QPointF const eyeB = meanOf(points, {263, 362, 386, 374});
    QPointF const outerA = xy(meshPoint(points, 33));
    QPointF const outerB = xy(meshPoint(points, 263));
    bool const aLeft = !(eyeA.x() > eyeB.x());
    face.leftEye = aLeft ? eyeA : eyeB;
    face.rightEye = aLeft ? eyeB : eyeA;
    face.eyeOuterL = aLeft ? outerA : outerB;
    face.eyeOuterR = aLeft ? outerB : outerA;

    face.nose = xy(meshPoint(points, 1));
    face.noseBridge = xy(meshPoint(points, 6));
    face.mouth = xy(meshPoint(points, 13));
    face.mouthBottom = xy(meshPoint(points, 14));
    QPointF const m61 = xy(meshPoint(points, 61));
    QPointF const m291 = xy(meshPoint(points, 291));
    bool const swapMouth = m61.x() > m291.x();
    face.mouthL = swapMouth ? m291 : m61;
    face.mouthR = swapMouth ? m61 : m291;

    MeshPoint const top = meshPoint(points, 10);
    MeshPoint const bottom = meshPoint(points, 152);
    MeshPoint const side234 = meshPoint(points, 234);
    MeshPoint const side454 = meshPoint(points, 454);
    face.forehead = xy(top);
    face.chin = xy(bottom);
    bool const swapTemples = side234.x > side454.x;
    face.templeL = swapTemples ? xy(side454) : xy(side234);
    face.templeR = swapTemples ? xy(side234) : xy(side454);

    double minX = 1, minY = 1, maxX = 0, maxY = 0;
    for (int i = 0; i < kMeshPoints; ++i) {
        double const x = points[3 * i];
        double const y = points[3 * i + 1];
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    face.faceRect = QRectF(minX, minY, maxX - minX, maxY - minY);

    // From the points themselves, whichever side each lies on.
    double const dx = side454.x - side234.x;
    double const dzSides = side454.z - side234.z;
    double const dy = (bottom.y - top.y) / aspect;
    double const dzLength = bottom.z - top.z;
    face.yaw = std::atan2(dzSides, std::max(std::abs(dx), kTiny)) * kDegrees;
    face.pitch = std::atan2(dzLength, std::max(dy, kTiny)) * kDegrees;
    face.roll = rollOf(face.leftEye, face.rightEye, aspect);
    face.faceWidth = std::sqrt(dx * dx + dzSides * dzSides);
    face.faceHeight = std::sqrt(dy * dy + dzLength * dzLength);
    return face;
}

DasminFaceResult fromDetection(Detection const& d, double aspect)
{
    DasminFaceResult face;
    face.faceFound = true;
    face.meshActive = false;
    bool const swapEyes = d.keys[0].x() > d.keys[1].x();
    face.leftEye = face.eyeOuterL = swapEyes ? d.keys[1] : d.keys[0];
    face.rightEye = face.eyeOuterR = swapEyes ? d.keys[0] : d.keys[1];
    face.nose = face.noseBridge = d.keys[2];
    face.mouth = face.mouthBottom = d.keys[3];
    bool const swapSides = d.keys[4].x() > d.keys[5].x();
    face.mouthL = face.templeL = swapSides ? d.keys[5] : d.keys[4];
    face.mouthR = face.templeR = swapSides ? d.keys[4] : d.keys[5];
    double const cx = (d.xmin + d.xmax) / 2.0;
    face.forehead = QPointF(cx, d.ymin);
    face.chin = QPointF(cx, d.ymax);
    face.faceRect = QRectF(d.xmin, d.ymin, d.xmax - d.xmin, d.ymax - d.ymin);
    face.roll = rollOf(face.leftEye, face.rightEye, aspect);
    face.faceWidth = d.xmax - d.xmin;
    face.faceHeight = (d.ymax - d.ymin) / aspect;
    return face;
}

QRectF trackingRegion(QRectF const& bounds, int frameWidth, int frameHeight)
{
    double const side = 1.5 * std::max(bounds.height() * frameHeight, bounds.width() * frameWidth);
    double const w = side / frameWidth;
    double const h = side / frameHeight;
    QPointF const c = bounds.center();
    return QRectF(c.x() - w / 2.0, c.y() - h / 2.0, w, h);
}

double frameInterval(long long previousNs, long long nowNs)
{
    if (previousNs < 1)
        return 1.0 / 30.0;
    return std::max((nowNs - previousNs) / 1e9, 0.001);
}

double OneEuroFilter::filter(double q, double dt)
{
    if (!initialised) {
        initialised = true;
        derivative = 0;
        value = q;
        return q;
    }
    double const ad = 1.0 / (1.0 + (1.0 / (kTwoPi * derivativeCutoff)) / dt);
    double const d = ad * (q - value) / dt + (1.0 - ad) * derivative;
    double const cutoff = minCutoff + beta * std::abs(d);
    double const al = 1.0 / (1.0 + (1.0 / (kTwoPi * cutoff)) / dt);
    double const out = al * q + (1.0 - al) * value;
    value = out;
    derivative = d;
    return out;
}

void FilterBank::apply(DasminFaceResult& face, double dt, int smoothingPermille)
{
    double const s = smoothingPermille / 1000.0;
    double const minCutoff = 4.0 - 3.4 * s;
    for (OneEuroFilter& f : m_filters)
        f.minCutoff = minCutoff;
    constexpr int kAngles = kPointFilters;
    for (int i = 0; i < 3; ++i)
        m_filters[kAngles + i].beta = 0.3;
    m_filters[kAngles + 3].beta = 6.0;
    m_filters[kAngles + 4].beta = 6.0;

    int next = 0;
    auto smooth = [&](double& q) { q = m_filters[next++].filter(q, dt); };
    auto smoothPoint = [&](QPointF& p) {
        double x = p.x(), y = p.y();
        smooth(x);
        smooth(y);
        p = QPointF(x, y);
    };
    for (QPointF* p : {&face.leftEye, &face.rightEye, &face.eyeOuterL, &face.eyeOuterR, &face.nose, &face.noseBridge,
                       &face.mouth, &face.mouthBottom, &face.mouthL, &face.mouthR, &face.forehead, &face.chin,
                       &face.templeL, &face.templeR})
        smoothPoint(*p);
    smooth(face.yaw);
    smooth(face.pitch);
    smooth(face.roll);
    smooth(face.faceWidth);
    smooth(face.faceHeight);
    double x = face.faceRect.x(), y = face.faceRect.y(), w = face.faceRect.width(), h = face.faceRect.height();
    smooth(x);
    smooth(y);
    smooth(w);
    smooth(h);
    face.faceRect = QRectF(x, y, w, h);
}

void FilterBank::reset()
{
    for (OneEuroFilter& f : m_filters)
        f.initialised = false;
}

} // namespace faceGeometry
