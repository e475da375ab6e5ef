import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel
import "StudioModel.js" as StudioModel

// The inspector's head for a sound lane of the clip: its initial, its name
// and whether it is stereo, then the lane's volume.
Column {
    id: block

    required property var ins
    readonly property color laneColor: ins.srcRow ? ins.page.rowColor(ins.srcRow) : Theme.text

    spacing: 10

    RowLayout {
        width: parent.width
        spacing: 8
        Rectangle {
            objectName: "laneChip"
            Layout.preferredWidth: 26
            Layout.preferredHeight: 26
            radius: 7
            color: Qt.rgba(block.laneColor.r, block.laneColor.g, block.laneColor.b, 0.2)
            Text {
                objectName: "laneInitial"
                anchors.centerIn: parent
                text: StudioModel.initialOf(block.ins.chanName)
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Black
                color: block.laneColor
            }
        }
        Column {
            Layout.fillWidth: true
            spacing: 0
            Text {
                objectName: "laneTitle"
                width: parent.width
                elide: Text.ElideRight
                text: qsTr("%1 audio").arg(block.ins.chanName)
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.bold: true
                color: Theme.text
            }
            Text {
                objectName: "laneKind"
                text: block.ins.showChan ? qsTr("Stereo \u00b7 from the recording") : qsTr("Mono \u00b7 from the recording")
                font.pixelSize: 11
                color: Theme.textMuted
            }
        }
    }

    Column {
        width: parent.width
        spacing: 4
        Lbl {
            objectName: "laneVolumeLabel"
            text: qsTr("VOLUME") + "  " + block.ins.page.dbText(block.ins.srcRow ? block.ins.page.rowDb(block.ins.srcRow) : 0)
        }
        InspectorSlider {
            objectName: "laneVolume"
            width: parent.width
            from: -30
            to: 12
            stepSize: 0.5
            value: block.ins.srcRow ? block.ins.page.rowDb(block.ins.srcRow) : 0
            onMoved: {
                if (block.ins.srcRow)
                    block.ins.page.setRowDb(block.ins.srcRow, value)
            }
            Accessible.name: block.ins.chanName + qsTr(" lane volume")
        }
    }
}
