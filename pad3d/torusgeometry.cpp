#include "pad3d/torusgeometry.h"

#include <QByteArray>
#include <QVector3D>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// Fewer than three steps around would not close a tube.
int steps(int n)
{
    return std::max(3, n);
}

} // namespace

TorusGeometry::TorusGeometry(QQuick3DObject* parent) : QQuick3DGeometry(parent)
{
    rebuild();
}

void TorusGeometry::setRadius(float radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    rebuild();
    emit radiusChanged();
}

void TorusGeometry::setTubeRadius(float tubeRadius)
{
    if (qFuzzyCompare(m_tubeRadius, tubeRadius))
        return;
    m_tubeRadius = tubeRadius;
    rebuild();
    emit tubeRadiusChanged();
}

void TorusGeometry::setRings(int rings)
{
    if (m_rings == rings)
        return;
    m_rings = rings;
    rebuild();
    emit ringsChanged();
}

void TorusGeometry::setSegments(int segments)
{
    if (m_segments == segments)
        return;
    m_segments = segments;
    rebuild();
    emit segmentsChanged();
}

// Vertices: position and normal, rings × segments of them (the seams are
// shared); triangles: two per quad of the grid, 32-bit indices.
void TorusGeometry::rebuild()
{
    int const rings = steps(m_rings);
    int const segments = steps(m_segments);
    int const stride = 6 * sizeof(float);

    QByteArray vertices(rings * segments * stride, Qt::Uninitialized);
    auto* v = reinterpret_cast<float*>(vertices.data());
    for (int i = 0; i < rings; ++i) {
        float const a = kTwoPi * float(i) / float(rings);
        // Direction from the Y axis to the middle of the tube.
        QVector3D const out(std::cos(a), 0.f, -std::sin(a));
        for (int j = 0; j < segments; ++j) {
            float const b = kTwoPi * float(j) / float(segments);
            QVector3D const n = out * std::cos(b) + QVector3D(0.f, std::sin(b), 0.f);
            QVector3D const p = out * m_radius + n * m_tubeRadius;
            *v++ = p.x();
            *v++ = p.y();
            *v++ = p.z();
            *v++ = n.x();
            *v++ = n.y();
            *v++ = n.z();
        }
    }

    QByteArray indices(rings * segments * 6 * int(sizeof(std::uint32_t)), Qt::Uninitialized);
    auto* ix = reinterpret_cast<std::uint32_t*>(indices.data());
    for (int i = 0; i < rings; ++i) {
        int const i1 = (i + 1) % rings;
        for (int j = 0; j < segments; ++j) {
            int const j1 = (j + 1) % segments;
            auto const at = [segments](int r, int s) { return std::uint32_t(r * segments + s); };
            // Counter-clockwise seen from outside the tube.
            *ix++ = at(i, j);
            *ix++ = at(i1, j);
            *ix++ = at(i1, j1);
            *ix++ = at(i, j);
            *ix++ = at(i1, j1);
            *ix++ = at(i, j1);
        }
    }

    clear();
    setStride(stride);
    setPrimitiveType(QQuick3DGeometry::PrimitiveType::Triangles);
    addAttribute(QQuick3DGeometry::Attribute::PositionSemantic, 0, QQuick3DGeometry::Attribute::F32Type);
    addAttribute(QQuick3DGeometry::Attribute::NormalSemantic, 3 * sizeof(float),
        QQuick3DGeometry::Attribute::F32Type);
    addAttribute(QQuick3DGeometry::Attribute::IndexSemantic, 0, QQuick3DGeometry::Attribute::U32Type);
    float const reach = m_radius + m_tubeRadius;
    setBounds(QVector3D(-reach, -m_tubeRadius, -reach), QVector3D(reach, m_tubeRadius, reach));
    setVertexData(vertices);
    setIndexData(indices);
    update();
}
