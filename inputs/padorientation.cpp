#include "inputs/padorientation.h"

#include <algorithm>
#include <cmath>

namespace pad {

float OrientationFilter::sampleInterval(qint64 elapsedMs)
{
    return std::clamp(static_cast<float>(elapsedMs) / 1000.0f, 0.001f, 0.05f);
}

void OrientationFilter::reset()
{
    m_q = QQuaternion();
    m_started = false;
}

bool OrientationFilter::update(QVector3D const& accel, QVector3D const& gyro, float dt)
{
    float const length = accel.length();
    if (!(length >= 1.0f))
        return false;
    QVector3D a = accel;
    if (std::fabs(length - 1.0f) > 0.00001f)
        a /= length;

    QVector3D const up(0.0f, 1.0f, 0.0f);
    if (!m_started) {
        m_q = QQuaternion::rotationTo(a, up);
        m_started = true;
    }

    // Up in the controller's frame as the orientation predicts it, and the
    // rotation that would bring it onto the measured up.
    QVector3D const v = m_q.conjugated().rotatedVector(up);
    QVector3D const e = QVector3D::crossProduct(a, v);
    QVector3D const w = gyro + 2.0f * e;

    QQuaternion const rate(0.0f, w * (dt / 2.0f));
    QQuaternion next = m_q + m_q * rate;
    next.normalize();
    m_q = next;
    return true;
}

} // namespace pad
