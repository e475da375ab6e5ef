// The 3D controller: 21 parts of a DualSense-style pad in their part space
// (+X the pad's right, +Y its top edge toward the triggers, +Z out of its
// face). Pressed parts sink and turn pink, the sticks tilt with their axes,
// the triggers turn with their travel and glow, and the light bar glows in
// the light colour.
import QtQuick
import QtQuick3D

Node {
    id: pad

    property int buttons: 0
    property real lx: 0
    property real ly: 0
    property real rx: 0
    property real ry: 0
    property real l2: 0
    property real r2: 0
    property color lightColor: "transparent"

    // How far a pressed part sinks, in part units.
    readonly property real press: 0.03
    readonly property bool lightOn: lightColor.a > 0 && lightColor.r + lightColor.g + lightColor.b > 0.3

    component MapTexture: Texture {
        generateMipmaps: true
        mipFilter: Texture.Linear
    }

    component MappedMaterial: PrincipledMaterial {
        property string map
        baseColorMap: MapTexture { source: "maps/" + map + "_basecolor.jpg" }
        roughnessMap: MapTexture { source: "maps/" + map + "_roughness.jpg" }
        normalMap: MapTexture { source: "maps/" + map + "_normal.jpg" }
        metalness: 0
        roughness: 1
        alphaMode: PrincipledMaterial.Opaque
    }

    component TriggerMaterial: PrincipledMaterial {
        property real value: 0
        baseColor: value > 0.02 ? "#E8185D" : "#26272e"
        emissiveFactor: Qt.vector3d(1.4 * value, 0.15 * value, 0.5 * value)
        roughness: 0.5
    }

    MappedMaterial { id: m1011; map: "1011" }
    MappedMaterial { id: m1001; map: "1001" }
    MappedMaterial { id: m1002; map: "1002" }

    PrincipledMaterial {
        id: pressedMaterial
        baseColor: "#E8185D"
        emissiveFactor: Qt.vector3d(1.4, 0.15, 0.5)
        roughness: 0.4
    }

    TriggerMaterial { id: leftTriggerMaterial; value: pad.l2 }
    TriggerMaterial { id: rightTriggerMaterial; value: pad.r2 }

    PrincipledMaterial {
        id: lightbarMaterial
        baseColor: "#272730"
        roughness: 0.35
        emissiveMap: MapTexture { source: "maps/lightbar_emissive.jpg" }
        emissiveFactor: pad.lightOn
            ? Qt.vector3d(pad.lightColor.r * 6, pad.lightColor.g * 6, pad.lightColor.b * 6)
            : Qt.vector3d(0.04, 0.04, 0.05)
    }

    Node {
        id: dualSense
        objectName: "DualSense"
        rotation: Qt.quaternion(0, 0, 1, 0)
        scale: Qt.vector3d(0.195684, 0.195684, 0.195684)

        Model {
            objectName: "body"
            source: "meshes/body_mesh.mesh"
            materials: [m1011, m1001, m1002]
        }
        Model {
            objectName: "lightbar"
            source: "meshes/lightbar_mesh.mesh"
            position: Qt.vector3d(0, 0.454, 0.239)
            materials: [lightbarMaterial]
        }
        Model {
            objectName: "stick_L"
            readonly property bool down: (pad.buttons & 0x400) !== 0
            source: "meshes/stick_L_mesh.mesh"
            position: Qt.vector3d(-0.318, -0.001, 0.28 - (down ? pad.press : 0))
            eulerRotation: Qt.vector3d(pad.ly * 30, -pad.lx * 30, 0)
            materials: down ? [pressedMaterial, pressedMaterial] : [m1011, m1001]
        }
        Model {
            objectName: "stick_R"
            readonly property bool down: (pad.buttons & 0x800) !== 0
            source: "meshes/stick_R_mesh.mesh"
            position: Qt.vector3d(0.318, -0.001, 0.28 - (down ? pad.press : 0))
            eulerRotation: Qt.vector3d(pad.ry * 30, -pad.rx * 30, 0)
            materials: down ? [pressedMaterial, pressedMaterial] : [m1011, m1001]
        }
        Model {
            objectName: "L2"
            source: "meshes/l2_mesh.mesh"
            position: Qt.vector3d(-0.614, 0.647, 0.004)
            eulerRotation.x: -pad.l2 * 26
            materials: [leftTriggerMaterial]
        }
        Model {
            objectName: "R2"
            source: "meshes/r2_mesh.mesh"
            position: Qt.vector3d(0.614, 0.647, 0.004)
            eulerRotation.x: -pad.r2 * 26
            materials: [rightTriggerMaterial]
        }
        Model {
            objectName: "btn_mute"
            source: "meshes/btn_mute_mesh.mesh"
            position: Qt.vector3d(0, -0.095, 0.212)
            materials: [m1001]
        }
        Model {
            objectName: "touchpad"
            readonly property bool down: (pad.buttons & 0x4000) !== 0
            source: "meshes/touchpad_mesh.mesh"
            position: Qt.vector3d(0, 0.411, 0.25 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1011]
        }
        Model {
            objectName: "dpad_up"
            readonly property bool down: (pad.buttons & 0x40) !== 0
            source: "meshes/dpad_up_mesh.mesh"
            position: Qt.vector3d(-0.62, 0.376, 0.286 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "dpad_down"
            readonly property bool down: (pad.buttons & 0x80) !== 0
            source: "meshes/dpad_down_mesh.mesh"
            position: Qt.vector3d(-0.626, 0.177, 0.286 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "dpad_left"
            readonly property bool down: (pad.buttons & 0x10) !== 0
            source: "meshes/dpad_left_mesh.mesh"
            position: Qt.vector3d(-0.723, 0.28, 0.286 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "dpad_right"
            readonly property bool down: (pad.buttons & 0x20) !== 0
            source: "meshes/dpad_right_mesh.mesh"
            position: Qt.vector3d(-0.524, 0.274, 0.286 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "btn_triangle"
            readonly property bool down: (pad.buttons & 0x8) !== 0
            source: "meshes/btn_triangle_mesh.mesh"
            position: Qt.vector3d(0.623, 0.423, 0.297 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "btn_circle"
            readonly property bool down: (pad.buttons & 0x2) !== 0
            source: "meshes/btn_circle_mesh.mesh"
            position: Qt.vector3d(0.77, 0.276, 0.282 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "btn_cross"
            readonly property bool down: (pad.buttons & 0x1) !== 0
            source: "meshes/btn_cross_mesh.mesh"
            position: Qt.vector3d(0.623, 0.129, 0.285 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "btn_square"
            readonly property bool down: (pad.buttons & 0x4) !== 0
            source: "meshes/btn_square_mesh.mesh"
            position: Qt.vector3d(0.476, 0.276, 0.304 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "L1"
            readonly property bool down: (pad.buttons & 0x100) !== 0
            source: "meshes/l1_mesh.mesh"
            position: Qt.vector3d(-0.619, 0.577 - (down ? pad.press : 0), 0.122)
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "R1"
            readonly property bool down: (pad.buttons & 0x200) !== 0
            source: "meshes/r1_mesh.mesh"
            position: Qt.vector3d(0.619, 0.577 - (down ? pad.press : 0), 0.122)
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "btn_create"
            readonly property bool down: (pad.buttons & 0x2000) !== 0
            source: "meshes/btn_create_mesh.mesh"
            position: Qt.vector3d(-0.467, 0.494, 0.294 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "btn_options"
            readonly property bool down: (pad.buttons & 0x1000) !== 0
            source: "meshes/btn_options_mesh.mesh"
            position: Qt.vector3d(0.467, 0.494, 0.294 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
        Model {
            objectName: "btn_ps"
            readonly property bool down: (pad.buttons & 0x8000) !== 0
            source: "meshes/btn_ps_mesh.mesh"
            position: Qt.vector3d(0, 0.02, 0.257 - (down ? pad.press : 0))
            materials: down ? [pressedMaterial] : [m1001]
        }
    }
}
