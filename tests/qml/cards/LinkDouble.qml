// Test double of the Link card: its collapsed state comes from outside and
// its control only asks for the other state. `size0` stands for the Link
// being off.
import QtQuick

Item {
    property bool mini: false
    property bool size0: false
    signal toggleMini()
    implicitWidth: size0 ? 0 : (mini ? 180 : 400)
    implicitHeight: size0 ? 0 : (mini ? 44 : 160)

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "#cc1c3a2e"
        Text {
            anchors.centerIn: parent
            text: parent.parent.mini ? "link (mini)" : "link"
            color: "white"
            font.pixelSize: 18
        }
    }
}
