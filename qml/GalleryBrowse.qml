import QtQuick
import QtQuick.Layouts
import QtQuick.Controls

// The gallery page's browse column: the kind chips with the count line, the
// grid of thumbnails and, when the grid has nothing to show, the empty
// state. The filter lives in the gallery model; the selection in the page.
ColumnLayout {
    id: browse

    required property var page
    readonly property var g: page ? page.g : null

    spacing: 14

    Flow {
        id: filterLine
        objectName: "filterLine"
        Layout.fillWidth: true
        spacing: 8

        Repeater {
            model: browse.page ? browse.page.filters : []

            delegate: Rectangle {
                id: chip
                objectName: "chip_" + modelData.value

                required property var modelData
                readonly property bool on: !!browse.g && browse.g.filter === modelData.value

                function choose() {
                    if (browse.g)
                        browse.g.filter = modelData.value
                }

                width: chipLabel.implicitWidth + 26
                height: 34
                radius: 17
                color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
                          : chipMouse.containsMouse ? Theme.surfaceHover : Theme.bg
                border.width: 1
                border.color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6) : Theme.border

                Behavior on color {
                    ColorAnimation { duration: Theme.durFast }
                }

                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: on
                Accessible.onPressAction: choose()

                Text {
                    id: chipLabel
                    anchors.centerIn: parent
                    text: chip.modelData.label
                    color: chip.on ? Theme.accentSoft : Theme.textMuted
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    id: chipMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: chip.choose()
                }
            }
        }

        Item {
            id: countLine
            objectName: "countLine"
            width: countText.implicitWidth + 6
            height: 34

            Accessible.role: Accessible.StaticText
            Accessible.name: browse.g ? "Gallery count " + browse.g.count : ""

            Text {
                id: countText
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                text: !browse.g ? ""
                      : (browse.g.count === 1 ? qsTr("1 file") : qsTr("%1 files").arg(browse.g.count))
                        + " · " + browse.page.sizeText(browse.g.filteredBytes)
                color: Theme.textMuted
                font.pixelSize: 13
            }
        }
    }

    GridView {
        id: grid
        objectName: "grid"
        readonly property int cols: width >= 560 ? 3 : width >= 300 ? 2 : 1

        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: !!browse.g && browse.g.count > 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cellWidth: Math.floor(width / cols)
        cellHeight: Math.floor((cellWidth - 14) * 9 / 16 + 0.5) + 46
        model: browse.g
        ScrollBar.vertical: ScrollBar {}

        delegate: GalleryTile {
            width: grid.cellWidth
            height: grid.cellHeight
            page: browse.page
        }
    }

    ColumnLayout {
        id: empty
        objectName: "emptyState"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: !grid.visible
        spacing: 10

        Item { Layout.fillHeight: true }
        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            source: "res/icons/gallery.svg"
            sourceSize: Qt.size(96, 96)
            opacity: 0.5
        }
        Text {
            objectName: "emptyTitle"
            Layout.alignment: Qt.AlignHCenter
            text: browse.g && browse.g.totalCount > 0 ? qsTr("Nothing of this kind yet") : qsTr("Nothing saved yet")
            color: Theme.text
            font.pixelSize: 18
            font.bold: true
        }
        Text {
            objectName: "emptyBody"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 460
            Layout.preferredWidth: Math.min(implicitWidth, 460)
            text: qsTr("Recordings, Instant Replays, 9:16 videos and screenshots you save with KORVEL show up here. Folder: %1")
                  .arg(browse.g ? browse.g.folderShown : "")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.textMuted
            font.pixelSize: 13
        }
        Item { Layout.fillHeight: true }
    }
}
