// One face sticker of the facecam view: a picture stretched to `spriteW` x
// `spriteW` / `aspect` with its reference point (`ax`, `ay`, fractions of
// its size) on `anchor`, turned with the head about that point, and faded
// in and out over 150 ms as the face comes and goes. The head's pose and
// whether a face is tracked come from the effect layer.
import QtQuick

Image {
    id: sprite

    property bool enabledFx: false
    property point anchor: Qt.point(0, 0)
    property real ax: 0.5
    property real ay: 0.5
    property real spriteW: 100
    property real aspect: 1
    property real yawGain: 1.0
    property real pitchGain: 1.0

    // From the effect layer: a face is tracked, and the head's pose in
    // degrees (yaw already turned for a mirrored picture).
    property bool faceOn: false
    property real yaw: 0
    property real pitch: 0
    property real roll: 0

    // The warning for a picture that cannot be loaded (file pictures only).
    property string missingText: ""

    width: spriteW
    height: spriteW / aspect
    x: anchor.x - width * ax
    y: anchor.y - height * ay
    smooth: true
    mipmap: true
    fillMode: Image.Stretch

    opacity: enabledFx && faceOn ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    visible: enabledFx && opacity > 0

    transform: [
        Rotation {
            origin.x: sprite.width * sprite.ax
            origin.y: sprite.height * sprite.ay
            axis { x: 1; y: 0; z: 0 }
            angle: -sprite.pitch * sprite.pitchGain
        },
        Rotation {
            origin.x: sprite.width * sprite.ax
            origin.y: sprite.height * sprite.ay
            axis { x: 0; y: 1; z: 0 }
            angle: sprite.yaw * sprite.yawGain
        },
        Rotation {
            origin.x: sprite.width * sprite.ax
            origin.y: sprite.height * sprite.ay
            axis { x: 0; y: 0; z: 1 }
            angle: sprite.roll
        }
    ]

    onStatusChanged: {
        if (status === Image.Error && missingText !== "")
            console.warn(missingText, source.toString())
    }
}
