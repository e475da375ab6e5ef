// A slider with a right-aligned read-out. It shows `value` and reports each
// change the user makes through `moved`; the read-out is the page's text as
// given (the control formats no numbers). The read-out's digits are tabular
// in the UI fonts (DejaVu Sans, Segoe UI), so a changing number keeps its width.
// Made wider or narrower than its implicit width, the slider takes the change.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

RowLayout {
    id: vs

    property real from: 0
    property real to: 1
    property real stepSize: 0
    property real value: 0
    property string valueText: ""
    signal moved(real v)

    spacing: 10

    Slider {
        id: slider
        Layout.preferredWidth: 240
        Layout.fillWidth: true
        from: vs.from
        to: vs.to
        stepSize: vs.stepSize
        value: vs.value
        onMoved: vs.moved(slider.value)
    }
    Label {
        Layout.preferredWidth: 70
        text: vs.valueText
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignRight
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: Theme.accentSoft
    }
}
