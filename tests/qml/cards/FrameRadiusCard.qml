// Test content with the corner radius of its shape given as `frameRadius`.
import QtQuick

Item {
    property bool active: false
    property string label: "frameRadius 4"
    readonly property real frameRadius: 4
    implicitWidth: 160
    implicitHeight: 80

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "#cc203040"
        Text {
            anchors.centerIn: parent
            text: parent.parent.label
            color: "white"
            font.pixelSize: 16
        }
    }
}
