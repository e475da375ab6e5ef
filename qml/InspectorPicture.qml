import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The inspector's fields of a picture, video or camera layer: size,
// opacity, the round crop and, for a video with sound, whether its sound
// joins the mix.
Column {
    id: block

    required property var ins
    readonly property var ly: ins.isPicture ? ins.ly : null

    spacing: 10

    RowLayout {
        width: parent.width
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 4
            Lbl {
                objectName: "pictureSizeLabel"
                text: qsTr("SIZE") + "  " + Math.round(block.ins.field("w", 0.25) * 100) + "%"
            }
            InspectorSlider {
                objectName: "pictureSize"
                Layout.fillWidth: true
                from: 0.05
                to: 1
                stepSize: 0.01
                value: block.ly ? block.ins.field("w", 0.25) : 0.25
                Accessible.name: qsTr("Layer size")
                onMoved: block.ins.set({ w: value })
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 4
            Lbl {
                objectName: "opacityLabel"
                text: qsTr("OPACITY") + "  " + Math.round(block.ins.field("opacity", 1) * 100) + "%"
            }
            InspectorSlider {
                objectName: "opacity"
                Layout.fillWidth: true
                from: 0.1
                to: 1
                stepSize: 0.05
                value: block.ly ? block.ins.field("opacity", 1) : 1
                Accessible.name: qsTr("Layer opacity")
                onMoved: block.ins.set({ opacity: value })
            }
        }
    }

    RowLayout {
        width: parent.width
        Text {
            Layout.fillWidth: true
            text: qsTr("Round (circle crop)")
            font.pixelSize: 12
            color: Theme.text
        }
        Switch {
            objectName: "roundSwitch"
            checked: !!block.ly && block.ly.round === true
            Accessible.name: qsTr("Round crop")
            onToggled: block.ins.set({ round: checked })
        }
    }

    RowLayout {
        objectName: "keepSoundRow"
        visible: !!block.ly && block.ly.type === "video" && block.ly.hasAudio === true
        width: parent.width
        Text {
            Layout.fillWidth: true
            text: qsTr("Keep this video's sound")
            font.pixelSize: 12
            color: Theme.text
        }
        Switch {
            objectName: "keepSoundSwitch"
            checked: !!block.ly && block.ly.keepAudio === true
            Accessible.name: qsTr("Keep video sound")
            onToggled: block.ins.set({ keepAudio: checked })
        }
    }
}
