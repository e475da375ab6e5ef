// The face tracker's arithmetic, apart from its models and its thread: the
// face record built from the 478 points of the face mesh or from one
// detection of the face detector, the region in which the mesh runs on the
// next frame, and the One Euro filters that smooth the record over time.
//
// Points are in frame units: x is the distance from the left edge divided by
// the picture's width, y from the top divided by its height (not mirrored);
// points of a face at the border may lie outside 0..1. "Left" and "right"
// mean the smaller and the larger x. `aspect` is the frame's width divided by
// its height in pixels.
#pragma once

#include <QPointF>
#include <QRectF>

#include <array>

// One face as the tracker publishes it; an empty record is all zero/false.
struct DasminFaceResult {
    bool faceFound = false;
    bool meshActive = false; // points from the mesh (true) or the detector's key points
    QPointF leftEye, rightEye;
    QPointF eyeOuterL, eyeOuterR;
    QPointF nose;
    QPointF noseBridge;
    QPointF mouth;       // upper lip
    QPointF mouthBottom; // lower lip
    QPointF mouthL, mouthR;
    QPointF forehead;
    QPointF chin;
    QPointF templeL, templeR;
    QRectF faceRect; // bounds of the face
    double yaw = 0, pitch = 0, roll = 0; // degrees
    double faceWidth = 0, faceHeight = 0; // in frame widths
    int inferenceMs = 0; // whole milliseconds the worker spent on the frame
};

namespace faceGeometry {

// Number of points of the face mesh and values (x, y, z) it gives.
constexpr int kMeshPoints = 478;
constexpr int kMeshValues = kMeshPoints * 3;

// One detection of the face detector in frame units: the box, then six key
// points (x, y): the two eyes, the tip of the nose, the mouth, the two sides
// of the head at the ears.
struct Detection {
    double ymin = 0, xmin = 0, ymax = 0, xmax = 0;
    std::array<QPointF, 6> keys;
};

// The record of the mesh's points (`points` holds x, y, z of each of the 478
// in the model's order, frame units).
DasminFaceResult fromMesh(float const* points, double aspect);
// The record of one detection.
DasminFaceResult fromDetection(Detection const& detection, double aspect);

// The square (in pixels) region 1.5 times the larger side of `bounds`
// (frame units) around its centre, in frame units; may reach outside the
// frame.
QRectF trackingRegion(QRectF const& bounds, int frameWidth, int frameHeight);

// Seconds between two analysed frames taken at `previousNs` and `nowNs` on
// the worker's clock: 1/30 s for the first (no previous reading), at least
// 1 ms otherwise.
double frameInterval(long long previousNs, long long nowNs);

// One smoothed scalar.
struct OneEuroFilter {
    double minCutoff = 1.5; // Hz
    double beta = 6.0;
    double derivativeCutoff = 1.0; // Hz
    bool initialised = false;
    double value = 0;      // the last output
    double derivative = 0; // the last smoothed derivative

    // Smooths the sample `q` taken `dt` seconds after the previous one.
    double filter(double q, double dt);
};

// The filters of one face record: the 14 points (x, y), then yaw, pitch,
// roll, the two sizes and the four numbers of the face's bounds.
class FilterBank {
public:
    static constexpr int kPointFilters = 28;
    static constexpr int kCount = kPointFilters + 3 + 2 + 4;

    // Smooths `face` in place; `smoothingPermille` is the tracker's smoothing
    // (0 to 0.95) times 1000: the minimum cutoff is 4 Hz at 0 and 0.77 Hz at
    // 0.95.
    void apply(DasminFaceResult& face, double dt, int smoothingPermille);
    // The next sample of every filter passes unchanged.
    void reset();

    std::array<OneEuroFilter, kCount> const& filters() const { return m_filters; }

private:
    std::array<OneEuroFilter, kCount> m_filters;
};

} // namespace faceGeometry
