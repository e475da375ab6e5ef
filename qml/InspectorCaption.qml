import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel
import "StudioModel.js" as StudioModel

// The inspector's caption fields: text, font, size, style and colour. Each
// control shows the caption's record and sends a patch only on the user's
// own change; while the block is hidden the controls rest at neutral values
// that are never sent.
Column {
    id: block

    required property var ins
    readonly property var ly: ins.isCaption ? ins.ly : null
    // The caption's text as the record holds it ("" when it has none).
    readonly property string recordText: ly && ly.text !== undefined && ly.text !== null ? String(ly.text) : ""

    spacing: 10

    Lbl { text: qsTr("TEXT") }
    ScrollView {
        width: parent.width
        height: 64
        TextArea {
            id: textArea
            objectName: "captionText"
            // Typing changes the text itself; the record's text comes back
            // through the binding and, being the same, leaves the cursor and
            // the selection where they are.
            text: block.recordText
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.pixelSize: 13
            placeholderText: qsTr("Type your caption")
            Accessible.name: qsTr("Caption text")
            onTextChanged: {
                if (block.ly && text !== block.recordText)
                    block.ins.set({ text: text })
            }
        }
    }

    RowLayout {
        width: parent.width
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Lbl { text: qsTr("FONT") }
            ComboBox {
                objectName: "captionFont"
                Layout.fillWidth: true
                model: block.ins.fonts
                currentIndex: StudioModel.fontIndex(block.ins.fonts, block.ly ? block.ly.font : "")
                Accessible.name: qsTr("Caption font")
                onActivated: index => block.ins.set({ font: block.ins.fonts[index] })
            }
        }
        ColumnLayout {
            Layout.preferredWidth: 110
            spacing: 4
            Lbl {
                objectName: "captionSizeLabel"
                text: qsTr("SIZE") + "  " + Math.round(block.ins.field("size", 72))
            }
            InspectorSlider {
                objectName: "captionSize"
                Layout.fillWidth: true
                from: 24
                to: 180
                stepSize: 2
                value: block.ly ? block.ins.field("size", 72) : 72
                Accessible.name: qsTr("Caption size")
                onMoved: block.ins.set({ size: value })
            }
        }
    }

    Lbl { text: qsTr("STYLE") }
    Seg {
        objectName: "styleSeg"
        options: [["plain", qsTr("Plain")], ["outline", qsTr("Outline")], ["box", qsTr("Box")], ["neon", qsTr("Neon")]]
        value: block.ly && block.ly.style !== undefined && block.ly.style !== null ? String(block.ly.style) : ""
        accessiblePrefix: qsTr("Style ")
        onPicked: v => block.ins.set({ style: v })
    }

    Lbl { text: qsTr("COLOUR") }
    Row {
        spacing: 8
        Repeater {
            model: block.ins.swatches
            Rectangle {
                id: swatch
                required property string modelData
                readonly property bool on: !!block.ly && StudioModel.swatchOn(block.ly.color, modelData)
                objectName: "swatch_" + modelData
                width: 24
                height: 24
                radius: 12
                color: modelData
                border.width: on ? 3 : 1
                border.color: on ? Theme.text : Theme.border
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: block.ins.set({ color: swatch.modelData })
                }
                Accessible.role: Accessible.RadioButton
                Accessible.name: qsTr("Colour ") + modelData
                Accessible.checkable: true
                Accessible.checked: on
                Accessible.onPressAction: block.ins.set({ color: swatch.modelData })
            }
        }
    }
}
