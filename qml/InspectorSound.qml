import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// A layer's sound: its volume (every layer whose sound joins the mix) and,
// for music and voice-over, its fades at either end.
Column {
    id: block

    required property var ins

    spacing: 10

    Column {
        width: parent.width
        spacing: 4
        Lbl {
            objectName: "layerVolumeLabel"
            text: qsTr("VOLUME") + "  " + block.ins.page.dbText(block.ins.field("volume", 0))
        }
        InspectorSlider {
            objectName: "layerVolume"
            width: parent.width
            from: -30
            to: 12
            stepSize: 0.5
            value: block.ins.field("volume", 0)
            Accessible.name: qsTr("Layer volume")
            onMoved: block.ins.set({ volume: value })
        }
    }

    RowLayout {
        objectName: "fades"
        visible: block.ins.isSound
        width: parent.width
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 4
            Lbl {
                objectName: "fadeInLabel"
                text: qsTr("FADE IN") + "  " + (block.ins.field("fadeIn", 0) / 1000).toFixed(1) + " s"
            }
            InspectorSlider {
                objectName: "fadeIn"
                Layout.fillWidth: true
                from: 0
                to: 5000
                stepSize: 100
                value: block.ins.field("fadeIn", 0)
                Accessible.name: qsTr("Fade in")
                onMoved: block.ins.set({ fadeIn: value })
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 4
            Lbl {
                objectName: "fadeOutLabel"
                text: qsTr("FADE OUT") + "  " + (block.ins.field("fadeOut", 0) / 1000).toFixed(1) + " s"
            }
            InspectorSlider {
                objectName: "fadeOut"
                Layout.fillWidth: true
                from: 0
                to: 5000
                stepSize: 100
                value: block.ins.field("fadeOut", 0)
                Accessible.name: qsTr("Fade out")
                onMoved: block.ins.set({ fadeOut: value })
            }
        }
    }
}
