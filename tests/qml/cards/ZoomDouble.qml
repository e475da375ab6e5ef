// Test double of the zoom content: it keeps what the set hands it.
import QtQuick

Item {
    property bool active: false
    property Item area: null
    property real displayScale: 1
    readonly property real frameRadius: 6
    implicitWidth: 240
    implicitHeight: 240

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "#cc1c2e3a"
    }
}
