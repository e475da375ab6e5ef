// A single choice among a few options that are all visible at once. It shows
// `current` and reports a pick through `picked`; the page writes its model in
// the handler and the binding brings the new `current` back, so an unhandled
// pick never moves the selection.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: seg

    property var options: []
    property var disabledIndexes: []
    property int current: 0
    signal picked(int index)

    implicitWidth: optionRow.implicitWidth + 8
    implicitHeight: 42
    radius: 21
    color: Theme.bg
    border.width: 1
    border.color: Theme.border

    Row {
        id: optionRow
        anchors.centerIn: parent
        spacing: 4

        Repeater {
            model: seg.options

            delegate: Rectangle {
                id: option
                required property int index
                required property var modelData
                readonly property bool selected: index === seg.current
                readonly property bool disabled: {
                    const list = seg.disabledIndexes || []
                    for (let i = 0; i < list.length; ++i)
                        if (list[i] === index)
                            return true
                    return false
                }

                width: optionLabel.implicitWidth + 32
                height: 34
                radius: 17
                opacity: disabled ? 0.35 : 1
                color: selected ? Theme.accent
                                : (optionMouse.containsMouse && !disabled) ? Theme.surfaceHover : "transparent"
                Behavior on color { ColorAnimation { duration: Theme.durFast } }

                Accessible.role: Accessible.RadioButton
                Accessible.name: String(modelData)
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: if (!disabled && seg.enabled) seg.picked(index)

                Label {
                    id: optionLabel
                    anchors.centerIn: parent
                    text: String(option.modelData)
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: option.selected ? Theme.accentText : Theme.text
                }

                MouseArea {
                    id: optionMouse
                    anchors.fill: parent
                    hoverEnabled: !option.disabled
                    cursorShape: option.disabled ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onClicked: if (!option.disabled) seg.picked(option.index)
                }
            }
        }
    }
}
