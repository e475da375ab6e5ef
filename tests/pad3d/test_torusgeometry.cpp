// The torus of the pad compass: its grid sizes, where its vertices lie and
// which way its normals face.
#include "pad3d/torusgeometry.h"

#include <QVector3D>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>

namespace {

struct Vertex {
    QVector3D p;
    QVector3D n;
};

Vertex vertexAt(TorusGeometry const& torus, int i)
{
    float f[6];
    std::memcpy(f, torus.vertexData().constData() + i * torus.stride(), sizeof f);
    return {QVector3D(f[0], f[1], f[2]), QVector3D(f[3], f[4], f[5])};
}

int vertexCount(TorusGeometry const& torus)
{
    return int(torus.vertexData().size() / torus.stride());
}

// Distance from p to the circle of radius r in the XZ plane around Y.
float distanceToCircle(QVector3D p, float r)
{
    float const across = std::hypot(p.x(), p.z());
    return std::hypot(across - r, p.y());
}

} // namespace

TEST(TorusGeometry, layoutOfTheCompassRing)
{
    TorusGeometry torus;
    torus.setRadius(21);
    torus.setTubeRadius(0.07f);
    torus.setRings(160);
    torus.setSegments(10);

    EXPECT_EQ(torus.stride(), int(6 * sizeof(float)));
    EXPECT_EQ(torus.primitiveType(), QQuick3DGeometry::PrimitiveType::Triangles);
    ASSERT_EQ(torus.attributeCount(), 3);
    EXPECT_EQ(torus.attribute(0).semantic, QQuick3DGeometry::Attribute::PositionSemantic);
    EXPECT_EQ(torus.attribute(1).semantic, QQuick3DGeometry::Attribute::NormalSemantic);
    EXPECT_EQ(torus.attribute(1).offset, int(3 * sizeof(float)));
    EXPECT_EQ(torus.attribute(2).semantic, QQuick3DGeometry::Attribute::IndexSemantic);
    EXPECT_EQ(torus.attribute(2).componentType, QQuick3DGeometry::Attribute::U32Type);

    EXPECT_EQ(vertexCount(torus), 160 * 10);
    EXPECT_EQ(torus.indexData().size(), qsizetype(160 * 10 * 6 * sizeof(std::uint32_t)));
    EXPECT_FLOAT_EQ(torus.boundsMax().x(), 21.07f);
    EXPECT_FLOAT_EQ(torus.boundsMin().y(), -0.07f);
}

TEST(TorusGeometry, verticesOnTheTubeWithOutwardNormals)
{
    struct Case {
        float radius, tube;
        int rings, segments;
    };
    for (Case c : {Case{21, 0.07f, 160, 10}, Case{22.6f, 0.035f, 160, 10}, Case{3, 1, 7, 5}}) {
        TorusGeometry torus;
        torus.setRadius(c.radius);
        torus.setTubeRadius(c.tube);
        torus.setRings(c.rings);
        torus.setSegments(c.segments);
        ASSERT_EQ(vertexCount(torus), c.rings * c.segments);
        for (int i = 0; i < vertexCount(torus); ++i) {
            Vertex const v = vertexAt(torus, i);
            ASSERT_NEAR(distanceToCircle(v.p, c.radius), c.tube, 1e-4f) << "vertex " << i;
            ASSERT_NEAR(v.n.length(), 1.f, 1e-5f) << "vertex " << i;
            // Out of the tube: along the way from the tube's centre line to
            // the vertex.
            QVector3D const axis = QVector3D(v.p.x(), 0, v.p.z()).normalized() * c.radius;
            QVector3D const out = (v.p - axis).normalized();
            ASSERT_GT(QVector3D::dotProduct(v.n, out), 0.9999f) << "vertex " << i;
        }
    }
}

TEST(TorusGeometry, trianglesCoverTheGridFacingOut)
{
    TorusGeometry torus;
    torus.setRadius(5);
    torus.setTubeRadius(1);
    torus.setRings(12);
    torus.setSegments(6);
    auto const* ix = reinterpret_cast<std::uint32_t const*>(torus.indexData().constData());
    int const count = int(torus.indexData().size() / sizeof(std::uint32_t));
    std::set<std::uint32_t> used;
    for (int t = 0; t < count; t += 3) {
        Vertex const a = vertexAt(torus, int(ix[t]));
        Vertex const b = vertexAt(torus, int(ix[t + 1]));
        Vertex const c = vertexAt(torus, int(ix[t + 2]));
        for (int k = 0; k < 3; ++k) {
            ASSERT_LT(ix[t + k], 12u * 6u);
            used.insert(ix[t + k]);
        }
        // Counter-clockwise seen from outside: the face normal agrees with
        // the vertex normals.
        QVector3D const face = QVector3D::crossProduct(b.p - a.p, c.p - a.p).normalized();
        EXPECT_GT(QVector3D::dotProduct(face, (a.n + b.n + c.n).normalized()), 0.5f) << "triangle " << t / 3;
    }
    EXPECT_EQ(used.size(), 12u * 6u);
}

TEST(TorusGeometry, changesRebuildAndNotify)
{
    TorusGeometry torus;
    int changes = 0;
    QObject::connect(&torus, &TorusGeometry::ringsChanged, [&] { ++changes; });
    torus.setRings(20);
    torus.setRings(20);
    EXPECT_EQ(changes, 1);
    torus.setSegments(4);
    EXPECT_EQ(vertexCount(torus), 20 * 4);
    torus.setRadius(2);
    torus.setTubeRadius(0.5f);
    EXPECT_NEAR(distanceToCircle(vertexAt(torus, 7).p, 2), 0.5f, 1e-5f);
    // Too few steps to close a tube: the least that does.
    torus.setRings(1);
    torus.setSegments(0);
    EXPECT_EQ(vertexCount(torus), 3 * 3);
}
