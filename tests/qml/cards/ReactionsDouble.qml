// Test double of the floating reactions column.
import QtQuick

Item {
    property int live: 0
    property int burstTotal: 0
    width: 180
    height: 420

    Rectangle {
        anchors.fill: parent
        color: "#40ff3d8b"
    }
}
