import QtQuick
import QtQuick.Layouts
import Korvel
import "StudioModel.js" as StudioModel

// The inspector's head for a layer: the type chip, the type's title and the
// layer's span, then (for every layer but a caption) its name.
Column {
    id: block

    required property var ins
    readonly property color typeColor: ins.page.typeColor(ins.type)

    spacing: 10

    RowLayout {
        width: parent.width
        spacing: 8
        Rectangle {
            objectName: "typeChip"
            Layout.preferredWidth: 26
            Layout.preferredHeight: 26
            radius: 7
            color: Qt.rgba(block.typeColor.r, block.typeColor.g, block.typeColor.b, 0.2)
            Text {
                objectName: "typeGlyph"
                anchors.centerIn: parent
                text: StudioModel.typeGlyph(block.ins.type)
                font.pixelSize: 13
                font.weight: Font.Black
                color: block.typeColor
            }
        }
        Text {
            objectName: "typeTitle"
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: block.ins.page.typeTitle(block.ins.type)
            font.pixelSize: 15
            font.bold: true
            color: Theme.text
        }
        // The digits of the UI font (DejaVu Sans) are tabular.
        Text {
            objectName: "layerSpan"
            text: block.ins.ly ? block.ins.page.fmt1(block.ins.ly.start) + " \u2192 " + block.ins.page.fmt1(block.ins.ly.end)
                               : ""
            font.pixelSize: 11
            color: Theme.textMuted
        }
    }

    Text {
        objectName: "layerName"
        visible: !block.ins.isCaption
        width: parent.width
        elide: Text.ElideMiddle
        text: block.ins.ly && block.ins.ly.name !== undefined && block.ins.ly.name !== null ? String(block.ins.ly.name) : ""
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.textMuted
    }
}
