// TorusGeometry (QML type of Korvel): a ring-shaped tube lying in the XZ
// plane around the Y axis, with outward normals, for 3D scenes. `radius` is
// the distance from the centre to the middle of the tube, `tubeRadius` the
// tube's own radius; `rings` steps go around the Y axis and `segments` steps
// around the tube.
#pragma once

#include <QQuick3DGeometry>
#include <QtQml/qqml.h>

class TorusGeometry : public QQuick3DGeometry {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(float radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(float tubeRadius READ tubeRadius WRITE setTubeRadius NOTIFY tubeRadiusChanged)
    Q_PROPERTY(int rings READ rings WRITE setRings NOTIFY ringsChanged)
    Q_PROPERTY(int segments READ segments WRITE setSegments NOTIFY segmentsChanged)

public:
    explicit TorusGeometry(QQuick3DObject* parent = nullptr);

    float radius() const { return m_radius; }
    void setRadius(float radius);
    float tubeRadius() const { return m_tubeRadius; }
    void setTubeRadius(float tubeRadius);
    int rings() const { return m_rings; }
    void setRings(int rings);
    int segments() const { return m_segments; }
    void setSegments(int segments);

signals:
    void radiusChanged();
    void tubeRadiusChanged();
    void ringsChanged();
    void segmentsChanged();

private:
    void rebuild();

    float m_radius = 100;
    float m_tubeRadius = 10;
    int m_rings = 50;
    int m_segments = 50;
};
