// Test content: a design size and an `active` flag, nothing else.
import QtQuick

Item {
    property bool active: false
    property string label: "card"
    property color fill: "#cc1c242e"
    implicitWidth: 200
    implicitHeight: 100

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: parent.fill
        Text {
            anchors.centerIn: parent
            text: parent.parent.label
            color: "white"
            font.pixelSize: 20
        }
    }
}
