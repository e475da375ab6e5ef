import QtQuick
import QtQuick.Layouts

// A segmented choice of one among a few options. It never changes `current`
// itself: a click only emits `picked`, and its owner binds `current` to its
// own state.
Rectangle {
    id: seg

    property var options: []
    property int current: 0
    property string accessiblePrefix: ""

    signal picked(int index)

    implicitHeight: 44
    radius: 12
    color: Theme.bg
    opacity: enabled ? 1 : 0.5

    RowLayout {
        anchors.fill: parent
        anchors.margins: 4
        spacing: 4

        Repeater {
            model: seg.options

            Rectangle {
                id: cell
                objectName: "upSegCell" + index
                required property int index
                required property var modelData
                readonly property bool isCurrent: index === seg.current

                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                radius: 9
                color: isCurrent ? Theme.accent : (area.containsMouse ? Theme.surfaceHover : "transparent")

                Accessible.role: Accessible.RadioButton
                Accessible.name: seg.accessiblePrefix + String(modelData)
                Accessible.checkable: true
                Accessible.checked: isCurrent
                Accessible.onPressAction: {
                    if (seg.enabled)
                        seg.picked(index)
                }

                Text {
                    anchors.centerIn: parent
                    text: String(cell.modelData)
                    font.pixelSize: 13
                    font.weight: cell.isCurrent ? Font.DemiBold : Font.Normal
                    color: cell.isCurrent ? Theme.accentText : Theme.text
                }

                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (seg.enabled)
                            seg.picked(cell.index)
                    }
                }
            }
        }
    }
}
