// A 3D controller view that loads: the inputs the controller card binds,
// and a plain fill so that it shows where it stands.
import QtQuick

Item {
    property int buttons: 0
    property real lx: 0
    property real ly: 0
    property real rx: 0
    property real ry: 0
    property real l2: 0
    property real r2: 0
    property color lightColor: "transparent"
    property quaternion orientation: Qt.quaternion(1, 0, 0, 0)
    property Component padExtras: null
    property Component worldExtras: null
    readonly property quaternion tilt: orientation

    Rectangle {
        anchors.fill: parent
        color: "#3050a0"
    }
}
