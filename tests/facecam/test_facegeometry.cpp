// The face tracker's arithmetic: the record of the mesh and of a detection,
// the tracking region, the One Euro filters and the interval between frames.
#include "facecam/dasminfacegeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace faceGeometry;

namespace {

// 478 points of a face seen straight on in the middle of the frame; the
// numbered points at face-like places, the rest inside the face.
std::vector<float> straightMesh()
{
    std::vector<float> p(kMeshValues, 0.0f);
    for (int i = 0; i < kMeshPoints; ++i) {
        p[3 * i] = 0.45f;
        p[3 * i + 1] = 0.5f;
    }
    auto set = [&](int i, float x, float y, float z = 0.0f) {
        p[3 * i] = x;
        p[3 * i + 1] = y;
        p[3 * i + 2] = z;
    };
    set(33, 0.36f, 0.4f);
    set(133, 0.44f, 0.4f);
    set(159, 0.4f, 0.38f);
    set(145, 0.4f, 0.42f);
    set(263, 0.64f, 0.4f);
    set(362, 0.56f, 0.4f);
    set(386, 0.6f, 0.38f);
    set(374, 0.6f, 0.42f);
    set(1, 0.5f, 0.5f, -0.05f);
    set(6, 0.5f, 0.4f);
    set(13, 0.5f, 0.6f);
    set(14, 0.5f, 0.62f);
    set(61, 0.44f, 0.6f);
    set(291, 0.56f, 0.61f);
    set(10, 0.5f, 0.2f, 0.02f);
    set(152, 0.5f, 0.8f, 0.02f);
    set(234, 0.3f, 0.5f, 0.03f);
    set(454, 0.7f, 0.5f, 0.03f);
    return p;
}

void setPoint(std::vector<float>& p, int i, double x, double y, double z)
{
    p[3 * i] = float(x);
    p[3 * i + 1] = float(y);
    p[3 * i + 2] = float(z);
}

Detection boxDetection()
{
    Detection d;
    d.ymin = 0.2;
    d.xmin = 0.4;
    d.ymax = 0.5;
    d.xmax = 0.6;
    d.keys = {QPointF(0.45, 0.3), QPointF(0.55, 0.3), QPointF(0.5, 0.35), QPointF(0.5, 0.42), QPointF(0.41, 0.33),
              QPointF(0.59, 0.33)};
    return d;
}

constexpr double kAspect = 1280.0 / 720.0;

} // namespace

TEST(FaceGeometry, MeshRecordOfAFaceSeenStraightOn)
{
    std::vector<float> const p = straightMesh();
    DasminFaceResult const f = fromMesh(p.data(), kAspect);
    EXPECT_TRUE(f.faceFound);
    EXPECT_TRUE(f.meshActive);
    EXPECT_NEAR(f.leftEye.x(), 0.4, 1e-6);
    EXPECT_NEAR(f.leftEye.y(), 0.4, 1e-6);
    EXPECT_NEAR(f.rightEye.x(), 0.6, 1e-6);
    EXPECT_NEAR(f.eyeOuterL.x(), 0.36, 1e-6);
    EXPECT_NEAR(f.eyeOuterR.x(), 0.64, 1e-6);
    EXPECT_NEAR(f.nose.y(), 0.5, 1e-6);
    EXPECT_NEAR(f.noseBridge.y(), 0.4, 1e-6);
    EXPECT_NEAR(f.mouth.y(), 0.6, 1e-6);
    EXPECT_NEAR(f.mouthBottom.y(), 0.62, 1e-6);
    EXPECT_NEAR(f.mouthL.x(), 0.44, 1e-6);
    EXPECT_NEAR(f.mouthR.y(), 0.61, 1e-6);
    EXPECT_NEAR(f.forehead.y(), 0.2, 1e-6);
    EXPECT_NEAR(f.chin.y(), 0.8, 1e-6);
    EXPECT_NEAR(f.templeL.x(), 0.3, 1e-6);
    EXPECT_NEAR(f.templeR.x(), 0.7, 1e-6);
    EXPECT_NEAR(f.faceRect.x(), 0.3, 1e-6);
    EXPECT_NEAR(f.faceRect.y(), 0.2, 1e-6);
    EXPECT_NEAR(f.faceRect.width(), 0.4, 1e-6);
    EXPECT_NEAR(f.faceRect.height(), 0.6, 1e-6);
    EXPECT_DOUBLE_EQ(f.yaw, 0.0);
    EXPECT_DOUBLE_EQ(f.pitch, 0.0);
    EXPECT_NEAR(f.roll, 0.0, 1e-9);
    EXPECT_NEAR(f.faceWidth, 0.4, 1e-6);
    EXPECT_NEAR(f.faceHeight, 0.6 / kAspect, 1e-6);
    EXPECT_EQ(f.inferenceMs, 0);
}

// The bounds' minimum starts from 1 and their maximum from 0: a face wholly
// outside the frame is bounded by the frame's edge on that side.
TEST(FaceGeometry, MeshBoundsStartFromTheFrame)
{
    std::vector<float> p(kMeshValues, 0.0f);
    for (int i = 0; i < kMeshPoints; ++i)
        setPoint(p, i, 1.2 + 0.0001 * i, -0.3 - 0.0001 * i, 0);
    DasminFaceResult const f = fromMesh(p.data(), kAspect);
    // Minimum x never above 1, maximum y never below 0.
    EXPECT_NEAR(f.faceRect.x(), 1.0, 1e-6);
    EXPECT_NEAR(f.faceRect.right(), 1.2 + 0.0477, 1e-5);
    EXPECT_NEAR(f.faceRect.y(), -0.3 - 0.0477, 1e-5);
    EXPECT_NEAR(f.faceRect.bottom(), 0.0, 1e-6);
}

TEST(FaceGeometry, HeadAngles)
{
    struct Case {
        char const* name;
        double dz454, dz152, x454, yEyeR;
        double yaw, pitch, roll;
    };
    double const r = 180.0 / 3.14159265358979;
    // Depth differences (454 - 234, 152 - 10), x of 454 (234 sits at 0.3),
    // y of the right eye's points (the left's at 0.4).
    Case const cases[] = {
        {"turned right", 0.4, 0, 0.7, 0.4, std::atan2(0.4, 0.4) * r, 0, 0},
        {"edge-on, positive depth", 0.1, 0, 0.3, 0.4, 89.99943, 0, 0},
        {"edge-on, negative depth", -0.1, 0, 0.3, 0.4, -89.99943, 0, 0},
        {"nodding", 0, 0.3, 0.7, 0.4, 0, std::atan2(0.3, 0.6 / kAspect) * r, 0},
        {"tilted", 0, 0, 0.7, 0.5, 0, 0, 29.357753542791276},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> p = straightMesh();
        setPoint(p, 454, c.x454, 0.5, 0.03 + c.dz454);
        setPoint(p, 152, 0.5, 0.8, 0.02 + c.dz152);
        // The right eye's four points 0.1 lower: the centres are 0.2 apart
        // across (0.1 frame widths apart needs the left at 0.5).
        for (int i : {33, 133, 159, 145})
            p[3 * i] += 0.1f;
        for (int i : {263, 362, 386, 374})
            p[3 * i + 1] += float(c.yEyeR - 0.4);
        DasminFaceResult const f = fromMesh(p.data(), kAspect);
        EXPECT_NEAR(f.yaw, c.yaw, 1e-3);
        EXPECT_NEAR(f.pitch, c.pitch, 1e-3);
        EXPECT_NEAR(f.roll, c.roll, 1e-3);
        double const dx = c.x454 - 0.3;
        EXPECT_NEAR(f.faceWidth, std::sqrt(dx * dx + c.dz454 * c.dz454), 1e-6);
    }
}

TEST(FaceGeometry, DetectionRecord)
{
    DasminFaceResult const f = fromDetection(boxDetection(), kAspect);
    EXPECT_TRUE(f.faceFound);
    EXPECT_FALSE(f.meshActive);
    EXPECT_EQ(f.leftEye, QPointF(0.45, 0.3));
    EXPECT_EQ(f.eyeOuterL, f.leftEye);
    EXPECT_EQ(f.rightEye, QPointF(0.55, 0.3));
    EXPECT_EQ(f.eyeOuterR, f.rightEye);
    EXPECT_EQ(f.nose, QPointF(0.5, 0.35));
    EXPECT_EQ(f.noseBridge, f.nose);
    EXPECT_EQ(f.mouth, QPointF(0.5, 0.42));
    EXPECT_EQ(f.mouthBottom, f.mouth);
    EXPECT_EQ(f.mouthL, QPointF(0.41, 0.33));
    EXPECT_EQ(f.templeL, f.mouthL);
    EXPECT_EQ(f.mouthR, QPointF(0.59, 0.33));
    EXPECT_EQ(f.templeR, f.mouthR);
    EXPECT_NEAR(f.forehead.x(), 0.5, 1e-12);
    EXPECT_NEAR(f.forehead.y(), 0.2, 1e-12);
    EXPECT_NEAR(f.chin.y(), 0.5, 1e-12);
    EXPECT_NEAR(f.faceRect.x(), 0.4, 1e-12);
    EXPECT_NEAR(f.faceRect.width(), 0.2, 1e-12);
    EXPECT_NEAR(f.faceRect.height(), 0.3, 1e-12);
    EXPECT_EQ(f.yaw, 0.0);
    EXPECT_EQ(f.pitch, 0.0);
    EXPECT_NEAR(f.roll, 0.0, 1e-12);
    EXPECT_NEAR(f.faceWidth, 0.2, 1e-12);
    EXPECT_NEAR(f.faceHeight, 0.3 / kAspect, 1e-12);

    Detection tilted = boxDetection();
    tilted.keys[0] = QPointF(0.4, 0.3);
    tilted.keys[1] = QPointF(0.5, 0.4);
    EXPECT_NEAR(fromDetection(tilted, kAspect).roll, 29.357753542791276, 1e-9);
}

// Whatever order the model gives them in, left is the smaller x.
TEST(FaceGeometry, LeftAndRightFollowThePicture)
{
    std::vector<float> p = straightMesh();
    // Eyes, mouth corners and temples of the mesh swapped side for side.
    for (int i : {33, 133, 159, 145, 263, 362, 386, 374, 61, 291, 234, 454})
        p[3 * i] = 1.0f - p[3 * i];
    DasminFaceResult const m = fromMesh(p.data(), kAspect);
    EXPECT_LT(m.leftEye.x(), m.rightEye.x());
    EXPECT_NEAR(m.eyeOuterL.x(), 0.36, 1e-6); // point 263 now, with its eye
    EXPECT_NEAR(m.eyeOuterR.x(), 0.64, 1e-6);
    EXPECT_LT(m.mouthL.x(), m.mouthR.x());
    EXPECT_NEAR(m.mouthR.y(), 0.6, 1e-6); // point 61 now on the right
    EXPECT_LT(m.templeL.x(), m.templeR.x());
    // The head angles take 234 and 454 as they come: 234 is now on the right.
    setPoint(p, 234, 0.7, 0.5, 0.1);
    setPoint(p, 454, 0.3, 0.5, 0.0);
    EXPECT_NEAR(fromMesh(p.data(), kAspect).yaw, std::atan2(-0.1, 0.4) * 180.0 / 3.14159265358979, 1e-4);

    Detection d = boxDetection();
    std::swap(d.keys[0], d.keys[1]);
    std::swap(d.keys[4], d.keys[5]);
    DasminFaceResult const f = fromDetection(d, kAspect);
    EXPECT_EQ(f.leftEye, QPointF(0.45, 0.3));
    EXPECT_EQ(f.rightEye, QPointF(0.55, 0.3));
    EXPECT_EQ(f.mouthL, QPointF(0.41, 0.33));
    EXPECT_EQ(f.templeR, QPointF(0.59, 0.33));
}

TEST(FaceGeometry, TrackingRegionIsASquareAroundTheFace)
{
    // 0.2 x 0.3 in 1280 x 720: 1.5 x max(216, 256) = 384 pixels.
    QRectF const region = trackingRegion(QRectF(0.4, 0.2, 0.2, 0.3), 1280, 720);
    EXPECT_NEAR(region.width(), 0.3, 1e-12);
    EXPECT_NEAR(region.height(), 384.0 / 720.0, 1e-12);
    EXPECT_NEAR(region.center().x(), 0.5, 1e-12);
    EXPECT_NEAR(region.center().y(), 0.35, 1e-12);
    // At the border it reaches outside the frame.
    QRectF const border = trackingRegion(QRectF(0.0, 0.9, 0.1, 0.1), 1280, 720);
    EXPECT_LT(border.x(), 0.0);
    EXPECT_GT(border.bottom(), 1.0);
    EXPECT_NEAR(border.width() * 1280, border.height() * 720, 1e-9);
}

TEST(FaceSmoothing, FirstSampleThenJumps)
{
    double const dt = 1.0 / 30.0;
    struct Case {
        int index; // filter of the quantity
        double jump;
        double out;
    };
    // At smoothing 0.95: a point coordinate (beta 6) and an angle (0.3).
    for (Case const c : {Case {0, 0.01, 0.0018470656}, Case {0, 1.0, 0.8699550821}, Case {28, 1.0, 0.3278158392}}) {
        SCOPED_TRACE(c.jump);
        FilterBank bank;
        DasminFaceResult zero;
        bank.apply(zero, dt, 950);
        DasminFaceResult face;
        if (c.index == 0)
            face.leftEye.setX(c.jump);
        else
            face.yaw = c.jump;
        bank.apply(face, dt, 950);
        EXPECT_NEAR(c.index == 0 ? face.leftEye.x() : face.yaw, c.out, 1e-6);
        // Everything that stayed put stays put.
        EXPECT_EQ(face.leftEye.y(), 0.0);
        EXPECT_EQ(face.faceRect, QRectF());
    }
}

TEST(FaceSmoothing, CutoffFollowsTheSettingAndResetPassesTheNextSample)
{
    FilterBank bank;
    DasminFaceResult still;
    still.faceFound = true;
    still.meshActive = true;
    still.nose = QPointF(0.4, 0.6);
    still.roll = 12.5;
    still.faceWidth = 0.25;
    still.faceRect = QRectF(0.3, 0.4, 0.2, 0.3);
    still.inferenceMs = 17;
    for (int permille : {0, 950, 500}) {
        SCOPED_TRACE(permille);
        for (int i = 0; i < 4; ++i) {
            DasminFaceResult face = still;
            bank.apply(face, 1.0 / 30.0, permille);
            EXPECT_EQ(face.nose, still.nose);
            EXPECT_DOUBLE_EQ(face.roll, still.roll);
            EXPECT_DOUBLE_EQ(face.faceWidth, still.faceWidth);
            EXPECT_EQ(face.faceRect, still.faceRect);
            EXPECT_TRUE(face.faceFound);
            EXPECT_TRUE(face.meshActive);
            EXPECT_EQ(face.inferenceMs, 17);
        }
        double const cutoff = 4.0 - 3.4 * permille / 1000.0;
        for (OneEuroFilter const& f : bank.filters())
            EXPECT_DOUBLE_EQ(f.minCutoff, cutoff);
    }
    EXPECT_DOUBLE_EQ(bank.filters()[0].minCutoff, 2.3);
    EXPECT_DOUBLE_EQ(bank.filters()[28].beta, 0.3);
    EXPECT_DOUBLE_EQ(bank.filters()[30].beta, 0.3);
    EXPECT_DOUBLE_EQ(bank.filters()[31].beta, 6.0);
    EXPECT_DOUBLE_EQ(bank.filters()[36].beta, 6.0);

    DasminFaceResult moved = still;
    moved.nose = QPointF(0.9, 0.1);
    DasminFaceResult smoothed = moved;
    bank.apply(smoothed, 1.0 / 30.0, 500);
    EXPECT_GT(smoothed.nose.x(), 0.4);
    EXPECT_LT(smoothed.nose.x(), 0.9);
    bank.reset();
    for (OneEuroFilter const& f : bank.filters())
        EXPECT_FALSE(f.initialised);
    DasminFaceResult fresh = moved;
    bank.apply(fresh, 1.0 / 30.0, 500);
    EXPECT_EQ(fresh.nose, moved.nose);
}

TEST(FaceSmoothing, FrameInterval)
{
    EXPECT_DOUBLE_EQ(frameInterval(0, 5'000'000'000LL), 1.0 / 30.0);
    EXPECT_DOUBLE_EQ(frameInterval(1'000'000'000LL, 1'000'400'000LL), 0.001);
    EXPECT_DOUBLE_EQ(frameInterval(1'000'000'000LL, 1'000'000'000LL), 0.001);
    EXPECT_DOUBLE_EQ(frameInterval(1'000'000'000LL, 1'050'000'000LL), 0.05);
}
