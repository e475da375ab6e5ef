// A blurred, darkened and recoloured copy of an item, drawn at this item's
// size: the soft background that fills the sides of a frame around a
// picture of another shape (the 9:16 stage, the phone screen window).
//
// The blur, the darkening and the colour work on a copy at a quarter of the
// size, and only their result is drawn at the full size, smoothly scaled
// up: a blur this wide keeps no detail that the small copy would lose. At
// the full size the same chain drew about five times the frame's pixels in
// passes of its own (the 9:16 capture window at 1080 x 1920 took three
// times as long per frame as without the background on a software renderer).
import QtQuick
import Qt5Compat.GraphicalEffects

Item {
    id: copy

    required property Item source
    property real brightness: 0
    property real saturation: 0
    // The object name of the last stage, for the tests.
    property string colourName: ""

    // The small copy's size in whole pixels.
    readonly property int smallWidth: Math.max(1, Math.ceil(width / 4))
    readonly property int smallHeight: Math.max(1, Math.ceil(height / 4))

    ShaderEffectSource {
        id: small
        width: copy.smallWidth
        height: copy.smallHeight
        sourceItem: copy.source
        textureSize: Qt.size(copy.smallWidth, copy.smallHeight)
        smooth: true
        visible: false
    }

    // The effects at the small size, drawn into a layer that is scaled up to
    // this item's size.
    Item {
        id: effects
        width: copy.smallWidth
        height: copy.smallHeight
        transform: Scale {
            xScale: copy.width / effects.width
            yScale: copy.height / effects.height
        }
        layer.enabled: true
        layer.smooth: true

        // Radius 28 at a quarter of the size mixes the same levels of the
        // blur's pyramid (a sixteenth and a thirty-second of the full size)
        // as radius 64 at the full size.
        FastBlur {
            id: blur
            anchors.fill: parent
            source: small
            radius: 28
            visible: false
        }
        BrightnessContrast {
            id: darker
            anchors.fill: parent
            source: blur
            brightness: copy.brightness
            visible: false
        }
        HueSaturation {
            objectName: copy.colourName
            anchors.fill: parent
            source: darker
            saturation: copy.saturation
        }
    }
}
