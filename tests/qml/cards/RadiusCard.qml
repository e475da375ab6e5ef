// Test content that is a rectangle: its own `radius` is its shape's, and it
// has no `active` flag.
import QtQuick

Rectangle {
    property string label: "radius 12"
    implicitWidth: 120
    implicitHeight: 60
    radius: 12
    color: "#cc402030"

    Text {
        anchors.centerIn: parent
        text: parent.label
        color: "white"
        font.pixelSize: 14
    }
}
