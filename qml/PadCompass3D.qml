// The axes sphere around the 3D controller: coloured rings and arrows fixed to
// the controller (world false, placed under the node that turns with it) or
// the still white horizon with its compass marks (world true, at the scene
// root), so tilting the controller tilts the coloured rings away from the
// horizon. Scene frame: +X right, +Y up, +Z toward the player.
import QtQuick
import QtQuick3D
import Korvel

Node {
    id: root

    property bool world: false
    property real radius: 21
    readonly property color pitchColor: "#ff5a6e"
    readonly property color rollColor: "#4da3ff"
    readonly property color yawColor: "#53e0a1"

    component Ring: Model {
        property color color: "white"
        property real r: root.radius
        property real tube: 0.07
        property real alpha: 0.8
        geometry: TorusGeometry {
            radius: r
            tubeRadius: tube
            rings: 160
            segments: 10
        }
        materials: PrincipledMaterial {
            baseColor: color
            lighting: PrincipledMaterial.NoLighting
            opacity: alpha
            alphaMode: alpha < 1 ? PrincipledMaterial.Blend : PrincipledMaterial.Opaque
        }
    }

    // Points along its own +Y, from its origin to len.
    component Arrow: Node {
        id: arrow
        property color color: "white"
        property real len: root.radius + 2
        Model {
            source: "#Cylinder"
            y: arrow.len / 2
            scale: Qt.vector3d(0.0032, arrow.len / 100, 0.0032)
            materials: PrincipledMaterial {
                baseColor: arrow.color
                lighting: PrincipledMaterial.NoLighting
                opacity: 0.85
                alphaMode: PrincipledMaterial.Blend
            }
        }
        Model {
            source: "#Cone"
            y: arrow.len
            scale: Qt.vector3d(0.014, 0.03, 0.014)
            materials: PrincipledMaterial {
                baseColor: arrow.color
                lighting: PrincipledMaterial.NoLighting
                opacity: 0.85
                alphaMode: PrincipledMaterial.Blend
            }
        }
    }

    component Dot: Model {
        property color color: "white"
        property real size: 0.5
        source: "#Sphere"
        scale: Qt.vector3d(size / 50, size / 50, size / 50)
        materials: PrincipledMaterial {
            baseColor: color
            lighting: PrincipledMaterial.NoLighting
            alphaMode: PrincipledMaterial.Opaque
        }
    }

    Node {
        objectName: "padSet"
        visible: !root.world

        Ring { objectName: "yawRing"; color: root.yawColor }
        Ring { objectName: "pitchRing"; color: root.pitchColor; eulerRotation.z: 90 }
        Ring { objectName: "rollRing"; color: root.rollColor; eulerRotation.x: 90 }
        Arrow { objectName: "pitchArrow"; color: root.pitchColor; eulerRotation.z: -90 }
        Arrow { objectName: "yawArrow"; color: root.yawColor }
        Arrow { objectName: "rollArrow"; color: root.rollColor; eulerRotation.x: -90 }
        Dot { objectName: "centre"; color: "white"; size: 0.6 }
    }

    Node {
        id: worldSet
        objectName: "worldSet"
        visible: root.world

        readonly property real r: root.radius + 1.6

        Ring { objectName: "horizon"; r: worldSet.r; tube: 0.05; color: "#ffffff"; alpha: 0.35 }
        Ring { r: worldSet.r; tube: 0.035; color: "#ffffff"; alpha: 0.1; eulerRotation.x: 90 }
        Ring { r: worldSet.r; tube: 0.035; color: "#ffffff"; alpha: 0.1; eulerRotation.z: 90 }
        Repeater3D {
            objectName: "marks"
            model: 12
            delegate: Dot {
                required property int index
                readonly property real a: index * Math.PI / 6
                objectName: "mark" + index
                position: Qt.vector3d(Math.sin(a) * worldSet.r, 0, -Math.cos(a) * worldSet.r)
                size: index % 3 === 0 ? 0.5 : 0.28
                color: index === 0 ? "#ffd166" : "#c9d1db"
            }
        }
        Model {
            objectName: "forward"
            source: "#Cone"
            position: Qt.vector3d(0, 0, -(root.radius + 5))
            eulerRotation.x: -90
            scale: Qt.vector3d(0.018, 0.032, 0.018)
            materials: PrincipledMaterial {
                baseColor: "#ffd166"
                lighting: PrincipledMaterial.NoLighting
                alphaMode: PrincipledMaterial.Opaque
            }
        }
        Model {
            objectName: "shell"
            source: "#Sphere"
            scale: Qt.vector3d(worldSet.r / 50, worldSet.r / 50, worldSet.r / 50)
            materials: PrincipledMaterial {
                baseColor: "#7fb2ff"
                lighting: PrincipledMaterial.NoLighting
                opacity: 0.03
                alphaMode: PrincipledMaterial.Blend
                cullMode: Material.FrontFaceCulling
            }
        }
    }
}
