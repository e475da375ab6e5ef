// The controller's orientation from its motion sensors: a complementary
// filter with proportional correction only. Pitch and roll are held against
// gravity; yaw has no reference and follows the gyroscope.
//
// Frames: the controller's (+X to its right, +Y up out of its face when it
// lies flat, +Z toward the player) and a world frame whose up is +Y. The
// orientation rotates the controller frame into the world frame; the
// identity means the controller lies flat facing forward.
#pragma once

#include <QQuaternion>
#include <QVector3D>

namespace pad {

class OrientationFilter {
public:
    // The time step of a sample in seconds: the milliseconds since the
    // previous sample / 1000, clamped to 0.001..0.05 (so a pause does not
    // throw the orientation far).
    static float sampleInterval(qint64 elapsedMs);

    // Back to the identity, not seeded.
    void reset();

    // One sample: the acceleration in m/s² and the rotation rate in rad/s
    // (zeros when there is no gyroscope), dt in seconds. The first usable
    // sample seeds the orientation from gravity. A sample whose acceleration
    // is shorter than 1.0 changes nothing and gives false.
    bool update(QVector3D const& accel, QVector3D const& gyro, float dt);

    QQuaternion orientation() const { return m_q; }
    bool started() const { return m_started; }

private:
    QQuaternion m_q; // identity
    bool m_started = false;
};

} // namespace pad
