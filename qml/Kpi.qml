// A big-number tile: a small label, the value with its unit on the value's
// baseline, and at the bottom either a line of text or, when `barFrac` is 0
// or more, a bar filled to that fraction (clamped to 0..1).
//
// The value needs tabular figures so that a changing number does not jitter;
// the digits of the UI fonts (DejaVu Sans, Segoe UI) are tabular already, and
// Qt 6.4 has no font feature switch to ask for them.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

MonitorPanel {
    id: kpi

    property string label: ""
    property string value: "—"
    property string unit: ""
    property string sub: ""
    property color subColor: Theme.textMuted
    property color valueColor: Theme.text
    property real barFrac: -1

    showHeader: false
    implicitHeight: 86

    ColumnLayout {
        anchors.fill: parent
        spacing: 5

        Label {
            text: kpi.label
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.letterSpacing: 1.4
            font.weight: Font.DemiBold
            color: Theme.textMuted
            elide: Text.ElideRight
            Layout.fillWidth: true
        }

        RowLayout {
            spacing: 5
            Layout.fillWidth: true

            Label {
                id: valueLabel
                text: kpi.value
                textFormat: Text.PlainText
                font.pixelSize: 26
                font.weight: Font.DemiBold
                color: kpi.valueColor
                Layout.alignment: Qt.AlignBaseline
            }
            Label {
                text: kpi.unit
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.textMuted
                elide: Text.ElideRight
                Layout.alignment: Qt.AlignBaseline
                Layout.fillWidth: true
                // In a narrow tile the layout leaves the unit no width, and
                // a text 0 wide is drawn whole, over the tile beside it.
                clip: true
            }
        }

        Rectangle {
            id: track
            visible: kpi.barFrac >= 0
            Layout.fillWidth: true
            implicitHeight: 4
            radius: 2
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)

            Rectangle {
                objectName: "kpiBarFill"
                height: parent.height
                radius: 2
                color: Theme.accent
                width: track.width * Math.max(0, Math.min(1, kpi.barFrac))
                Behavior on width { NumberAnimation { duration: 300 } }
            }
        }

        Label {
            text: kpi.sub
            textFormat: Text.PlainText
            visible: kpi.barFrac < 0
            font.pixelSize: 10
            color: kpi.subColor
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
