// The cover maker's right column: the layer list (the topmost layer first)
// with the background row, then the settings of the selection.
import QtQuick
import Korvel
import QtQuick.Controls
import QtQuick.Layouts

Flickable {
    id: side
    objectName: "coverSide"
    property Item maker: null
    // The settings of the selection, under the list.
    default property alias settings: settingsColumn.data

    readonly property color selFill: Qt.rgba(0.24, 0.63, 1, 0.14)
    readonly property color selBorder: "#3da2ff"

    contentWidth: width
    contentHeight: content.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: content
        width: side.width
        spacing: 10

        Item { Layout.preferredHeight: 4 }

        CoverControls.Cap {
            Layout.leftMargin: 14
            text: qsTr("LAYERS")
        }

        Repeater {
            objectName: "layerRows"
            model: side.maker ? side.maker.layerCount : 0
            delegate: Rectangle {
                id: row
                required property int index
                readonly property int layerIndex: side.maker.layerCount - 1 - index
                readonly property var entry: side.maker.doc.layers[layerIndex] || null
                readonly property bool hiddenLayer: entry !== null && entry.hidden === true
                readonly property string name: side.maker.layerName(entry)
                readonly property bool selected: side.maker.sel === layerIndex
                objectName: "layerRow" + index
                Layout.fillWidth: true
                Layout.leftMargin: 10
                Layout.rightMargin: 10
                Layout.preferredHeight: 38
                radius: 9
                color: selected ? side.selFill : "transparent"
                border.width: selected ? 1 : 0
                border.color: side.selBorder
                Accessible.role: Accessible.Button
                Accessible.name: "Layer " + name
                Accessible.onPressAction: row.select()

                function select() {
                    side.maker.sel = layerIndex
                    side.maker.selWord = -1
                }

                Text {
                    objectName: "layerName"
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.right: eye.left
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.name
                    font.pixelSize: 13
                    elide: Text.ElideRight
                    color: row.hiddenLayer ? Theme.textMuted : Theme.text
                    textFormat: Text.PlainText
                }
                MouseArea {
                    anchors.fill: parent
                    anchors.rightMargin: 44
                    onClicked: row.select()
                }
                CoverControls.Chip {
                    id: eye
                    objectName: "layerEye"
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 34
                    height: 28
                    text: row.hiddenLayer ? "◌" : "◉"
                    accessibleName: (row.hiddenLayer ? "Show " : "Hide ") + row.name
                    onClicked: {
                        side.maker.setLayer(row.layerIndex, { hidden: !row.hiddenLayer })
                        side.maker.pushHist()
                    }
                }
            }
        }

        Rectangle {
            id: bgRow
            objectName: "backgroundRow"
            readonly property bool selected: side.maker !== null && side.maker.sel === -1
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.preferredHeight: 38
            radius: 9
            color: selected ? side.selFill : "transparent"
            border.width: selected ? 1 : 0
            border.color: side.selBorder
            Accessible.role: Accessible.Button
            Accessible.name: "Layer Picture"
            Accessible.onPressAction: side.maker.sel = -1
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Picture (background)")
                font.pixelSize: 13
                color: Theme.text
                textFormat: Text.PlainText
            }
            MouseArea {
                anchors.fill: parent
                onClicked: side.maker.sel = -1
            }
        }

        Rectangle {
            objectName: "listRule"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.preferredHeight: 1
            color: Theme.border
        }

        ColumnLayout {
            id: settingsColumn
            objectName: "settingsColumn"
            Layout.fillWidth: true
            spacing: 10
        }
    }
}
