// One row of the cover maker's colour swatches (CoverControls.Swatches):
// a 28 px circle per palette entry, the current colour ringed.
import QtQuick
import Korvel

Row {
    id: swatches
    property string current: ""
    property string prefix: "Cover color "
    // The maker's palette: {name, color} pairs.
    property var colors: []
    signal picked(string c)
    spacing: 8
    Repeater {
        model: swatches.colors
        delegate: Rectangle {
            required property var modelData
            objectName: "swatch_" + modelData.name
            readonly property bool isCurrent: swatches.current.toLowerCase() === modelData.color.toLowerCase()
            width: 28
            height: 28
            radius: 14
            color: modelData.color
            border.width: isCurrent ? 3 : 1
            border.color: isCurrent ? Theme.text : Theme.border
            Accessible.role: Accessible.Button
            Accessible.name: swatches.prefix + modelData.name
            Accessible.onPressAction: swatches.picked(modelData.color)
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: swatches.picked(parent.modelData.color)
            }
        }
    }
}
