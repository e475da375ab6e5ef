// A blurred, darkened and recoloured copy of an item, drawn at this item's
// size: the soft background that fills the sides of a frame around a
// picture of another shape (the 9:16 stage, the phone screen window).
import QtQuick
import Qt5Compat.GraphicalEffects

Item {
    id: copy

    required property Item source
    property real brightness: 0
    property real saturation: 0
    // The object name of the last stage, for the tests.
    property string colourName: ""

    FastBlur {
        id: blur
        anchors.fill: parent
        source: copy.source
        radius: 64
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
