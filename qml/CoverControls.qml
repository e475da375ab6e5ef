// The cover maker's small controls: caption, tool button, chip, colour
// swatches and the labelled slider (inline components, used as
// CoverControls.Chip and so on).
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts

QtObject {
    component Cap: Text {
        font.pixelSize: 11
        font.bold: true
        font.letterSpacing: 1.2
        color: Theme.textMuted
        textFormat: Text.PlainText
    }

    component Tool: Rectangle {
        id: tool
        property string icon: ""
        property string text: ""
        property string accessibleName: text
        signal clicked()
        implicitWidth: 60
        implicitHeight: 58
        radius: 12
        color: toolMouse.containsMouse ? Theme.surfaceHover : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: tool.clicked()
        Column {
            anchors.centerIn: parent
            spacing: 4
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: tool.icon
                font.pixelSize: 20
                font.bold: true
                color: Theme.text
                textFormat: Text.PlainText
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: tool.text
                font.pixelSize: 11
                color: Theme.textMuted
                textFormat: Text.PlainText
            }
        }
        MouseArea {
            id: toolMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: tool.clicked()
        }
    }

    component Chip: Rectangle {
        id: chip
        property string text: ""
        property bool on: false
        property string accessibleName: text
        property string fontFamily: ""
        property int fontSize: 13
        signal clicked()
        implicitWidth: Math.max(44, chipLabel.implicitWidth + 22)
        implicitHeight: 36
        radius: 9
        opacity: enabled ? 1 : 0.45
        color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
                  : chipMouse.containsMouse ? Theme.surfaceHover : Theme.bg
        border.width: on ? 2 : 1
        border.color: on ? Theme.accent : Theme.border
        Accessible.role: Accessible.Button
        Accessible.name: accessibleName
        Accessible.onPressAction: if (chip.enabled) chip.clicked()
        Text {
            id: chipLabel
            anchors.centerIn: parent
            text: chip.text
            font.pixelSize: chip.fontSize
            font.family: chip.fontFamily !== "" ? chip.fontFamily : Qt.application.font.family
            color: Theme.text
            textFormat: Text.PlainText
        }
        MouseArea {
            id: chipMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: if (chip.enabled) chip.clicked()
        }
    }

    // Drawn by CoverSwatches.qml: a repeater's delegate inside an inline
    // component crashes Qt 6.4's object creator.
    component Swatches: CoverSwatches {}

    component Knob: ColumnLayout {
        id: knob
        property string text: ""
        property real from: 0
        property real to: 1
        property real v: 0
        property real step: 0
        property string suffix: ""
        property int decimals: 0
        signal changed(real value)
        readonly property alias slider: knobSlider
        spacing: 0
        Layout.fillWidth: true
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: knob.text
                font.pixelSize: 12
                color: Theme.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            Text {
                objectName: "knobValue"
                text: Number(knob.v).toFixed(knob.decimals) + knob.suffix
                font.pixelSize: 12
                color: Theme.textMuted
                textFormat: Text.PlainText
            }
        }
        Slider {
            id: knobSlider
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            from: knob.from
            to: knob.to
            stepSize: knob.step
            value: knob.v
            Accessible.name: knob.text
            onMoved: knob.changed(value)
            // A value set from outside (the accessibility interface) while
            // not pressed; a `v` beyond the range shows the slider at its end
            // and is never written back clamped.
            onValueChanged: {
                const lo = Math.min(knob.from, knob.to)
                const hi = Math.max(knob.from, knob.to)
                const shown = Math.min(hi, Math.max(lo, knob.v))
                if (!pressed && Math.abs(value - shown) > 1e-6)
                    knob.changed(value)
            }
        }
    }
}
