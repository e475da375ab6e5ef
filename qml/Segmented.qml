// A single choice among a few options that are all visible at once. It shows
// `current` and reports a pick through `picked`; the page writes its model in
// the handler and the binding brings the new `current` back, so an unhandled
// pick never moves the selection. Given an `availableWidth` narrower than
// its options ask for, the options give up some of their padding, and when
// that is not enough they wrap onto more lines.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: seg

    property var options: []
    property var disabledIndexes: []
    property int current: 0
    signal picked(int index)

    // The option labels' own widths, added up.
    readonly property real labelsWidth: {
        let sum = 0
        for (let i = 0; i < optionRow.children.length; ++i) {
            const w = optionRow.children[i].labelWidth
            if (w !== undefined)
                sum += w
        }
        return sum
    }
    // The width the control may take; 0: as wide as its options ask.
    property real availableWidth: 0

    readonly property int optionCount: options ? options.length : 0
    readonly property real naturalWidth: labelsWidth + 32 * optionCount
                                         + optionRow.spacing * Math.max(0, optionCount - 1) + 8
    readonly property bool narrowed: availableWidth > 0 && availableWidth < naturalWidth
    // Each option's padding around its label: 32 px, down to 12 px when the
    // available width is less than that asks for; the full 32 px again once
    // the options wrap.
    readonly property real optionPadding: {
        if (optionCount === 0 || !narrowed)
            return 32
        const room = (availableWidth - 8 - optionRow.spacing * (optionCount - 1) - labelsWidth) / optionCount
        return room >= 12 ? room : 32
    }
    readonly property real lineWidth: labelsWidth + optionPadding * optionCount
                                      + optionRow.spacing * Math.max(0, optionCount - 1)

    implicitWidth: narrowed ? availableWidth : naturalWidth
    implicitHeight: Math.max(42, optionRow.height + 8)
    radius: 21
    color: Theme.bg
    border.width: 1
    border.color: Theme.border

    Flow {
        id: optionRow
        x: Math.round((seg.width - width) / 2)
        y: 4
        // A pixel to spare, so a line that fits exactly does not wrap
        // through rounding.
        width: Math.max(0, Math.min(seg.width - 8, seg.lineWidth) + 1)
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

                readonly property real labelWidth: optionLabel.implicitWidth

                width: labelWidth + seg.optionPadding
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
