// The 3D controller seen from the player's seat: it tilts with the real
// controller, presses its buttons, tilts its sticks and pulls its triggers.
// Pitch and roll are shown as they are (up to maxTiltDeg); a turn about the
// vertical shows at first and then eases back to facing forward, since the
// heading has no reference and drifts.
import QtQuick
import QtQuick3D
import Korvel
import "qrc:/pad3d"

Item {
    id: view

    property int buttons: 0
    property real lx: 0
    property real ly: 0
    property real rx: 0
    property real ry: 0
    property real l2: 0
    property real r2: 0
    property color lightColor: "transparent"
    property quaternion orientation: Qt.quaternion(1, 0, 0, 0)
    property real maxTiltDeg: 80
    property real yawFollowSeconds: 1.5
    property Component padExtras: null
    property Component worldExtras: null

    // The followed heading (radians) and whether it has been taken yet.
    property real yawRef: 0
    property bool hasYaw: false
    // The orientation actually shown.
    property quaternion tilt: Qt.quaternion(1, 0, 0, 0)

    // Takes the current heading as forward on the next frame.
    function recenter() {
        hasYaw = false
    }

    // Blends a toward b by t along the shorter arc, normalised.
    function nlerp(a, b, t) {
        const s = (a.scalar * b.scalar + a.x * b.x + a.y * b.y + a.z * b.z) < 0 ? -1 : 1
        const w = a.scalar + (s * b.scalar - a.scalar) * t
        const x = a.x + (s * b.x - a.x) * t
        const y = a.y + (s * b.y - a.y) * t
        const z = a.z + (s * b.z - a.z) * t
        const n = Math.sqrt(w * w + x * x + y * y + z * z)
        return Qt.quaternion(w / n, x / n, y / n, z / n)
    }

    // One frame of the orientation display; frameTime in seconds since the
    // previous frame.
    function step(frameTime) {
        const q = orientation
        const len = Math.sqrt(q.scalar * q.scalar + q.x * q.x + q.y * q.y + q.z * q.z)
        if (!(len >= 0.5)) {
            tilt = Qt.quaternion(1, 0, 0, 0)
            return
        }
        const cur = Qt.quaternion(q.scalar / len, q.x / len, q.y / len, q.z / len)
        // Where the triggers point: cur applied to (0, 0, -1).
        const fx = -2 * (cur.x * cur.z + cur.scalar * cur.y)
        const fz = -(1 - 2 * (cur.x * cur.x + cur.y * cur.y))
        const yaw = Math.atan2(-fx, -fz)
        if (!hasYaw) {
            yawRef = yaw
            hasYaw = true
        }
        let dy = yaw - yawRef
        while (dy > Math.PI)
            dy -= 2 * Math.PI
        while (dy < -Math.PI)
            dy += 2 * Math.PI
        yawRef += dy * Math.min(1, frameTime / Math.max(0.1, yawFollowSeconds))

        // d = aboutY(-yawRef) * cur
        const c = Math.cos(-yawRef / 2), s = Math.sin(-yawRef / 2)
        let w = c * cur.scalar - s * cur.y
        let x = c * cur.x + s * cur.z
        let y = c * cur.y + s * cur.scalar
        let z = c * cur.z - s * cur.x
        const n = Math.sqrt(w * w + x * x + y * y + z * z)
        w /= n; x /= n; y /= n; z /= n
        if (w < 0) {
            w = -w; x = -x; y = -y; z = -z
        }
        let d = Qt.quaternion(w, x, y, z)
        const angle = 2 * Math.acos(Math.min(1, w)) * 180 / Math.PI
        if (angle > maxTiltDeg)
            d = nlerp(Qt.quaternion(1, 0, 0, 0), d, maxTiltDeg / angle)
        tilt = nlerp(tilt, d, 0.5)
    }

    // Windows showing a 3D view prepare and draw them in turn.
    Scene3DLock {}

    FrameAnimation {
        running: view.visible
        onTriggered: view.step(frameTime)
    }

    View3D {
        id: scene
        anchors.fill: parent

        environment: SceneEnvironment {
            backgroundMode: SceneEnvironment.Transparent
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.High
        }

        PerspectiveCamera {
            position: Qt.vector3d(0, 98, 50)
            eulerRotation.x: -63
            fieldOfView: 30
            clipNear: 1
            clipFar: 500
        }

        DirectionalLight {
            eulerRotation: Qt.vector3d(-55, -25, 0)
            brightness: 1.2
            ambientColor: Qt.rgba(0.35, 0.36, 0.4, 1)
        }
        DirectionalLight {
            eulerRotation: Qt.vector3d(-30, 0, 0)
            brightness: 0.6
        }
        DirectionalLight {
            eulerRotation: Qt.vector3d(20, 160, 0)
            brightness: 0.4
        }

        Loader3D {
            objectName: "worldSlot"
            sourceComponent: view.worldExtras
        }

        Node {
            objectName: "tiltNode"
            rotation: view.tilt

            Loader3D {
                objectName: "padSlot"
                sourceComponent: view.padExtras
            }

            Node {
                objectName: "modelNode"
                rotation: Qt.quaternion(0, 0, 0.70710678, -0.70710678)
                scale: Qt.vector3d(100, 100, 100)

                Pad3DModel {
                    objectName: "pad"
                    buttons: view.buttons
                    lx: view.lx
                    ly: view.ly
                    rx: view.rx
                    ry: view.ry
                    l2: view.l2
                    r2: view.r2
                    lightColor: view.lightColor
                }
            }
        }
    }
}
