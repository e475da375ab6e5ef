import QtQuick
import Korvel

// A segmented choice of the Clip Studio inspector: one segment per option
// ([value, label] pairs, in display order). A segment never changes `value`
// itself: a click emits `picked`, the owner changes its model and `value`
// follows by binding.
Row {
    id: seg

    property var options: []
    property string value: ""
    property string accessiblePrefix: ""

    signal picked(string v)

    Repeater {
        model: seg.options

        Rectangle {
            id: segment
            required property var modelData
            readonly property string v: String(modelData[0])
            readonly property string label: String(modelData[1])
            readonly property bool chosen: seg.value === v

            objectName: "seg_" + v
            width: segText.implicitWidth + 18
            height: 28
            radius: 7
            color: chosen ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.2)
                          : (segMouse.containsMouse ? Theme.surfaceHover : "transparent")
            border.width: 1
            border.color: chosen ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6) : Theme.border

            Text {
                id: segText
                anchors.centerIn: parent
                text: segment.label
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: segment.chosen ? Theme.text : Theme.textMuted
            }
            MouseArea {
                id: segMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: seg.picked(segment.v)
            }

            Accessible.role: Accessible.RadioButton
            Accessible.name: seg.accessiblePrefix + label
            Accessible.checkable: true
            Accessible.checked: chosen
            Accessible.onPressAction: seg.picked(segment.v)
        }
    }
}
