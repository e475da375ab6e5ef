import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Korvel
import "StudioModel.js" as StudioModel

// The Studio page's home while no clip is open: the page's latest message,
// "Continue editing" with a card for each clip that has a draft (the most
// recently edited first), and "Start from a clip", a grid of every video
// under the home's own kind filter, or a word on how videos get there. A
// card or a tile opens its clip in the editor. The lists come from the
// catalogue, asked only while the page is shown.
//
// The rows stand in a column layout that fills this plain item, not in a
// layout placed straight in the page's row: Qt 6.4 leaves rows of such a
// nested layout unplaced (0 x 0) when they appear in the same turn as the
// page is first shown and sized, which is when the lists fill (the page
// turns live then), so the grid stayed empty until the window was resized.
Item {
    id: home

    required property var page

    // The home's own kind filter (not the gallery's): "all", "clip",
    // "replay" or "vertical".
    property string kindFilter: "all"
    // Counts the catalogue's changes; the lists are made again on each.
    property int tick: 0
    // The Gallery page holds a home too, never shown: it asks for nothing.
    readonly property bool asks: !!page && !!page.g && page.live === true && page.studioMode === true
    readonly property var draftList: {
        tick
        return asks ? page.g.drafts() : []
    }
    readonly property var clipList: {
        tick
        return asks ? page.g.videos(kindFilter) : []
    }
    readonly property var chips: [
        { key: "all", label: qsTr("All") }, { key: "clip", label: qsTr("Clips") },
        { key: "replay", label: qsTr("Replays") }, { key: "vertical", label: qsTr("Vertical") }
    ]

    function ago(at) { return StudioModel.ago(at, Date.now()) }
    function what(d) { return StudioModel.what(d) }
    function titleOf(entry) { return entry.game !== "" ? entry.game : page.kindTitle(entry.kind) }

    // The lists are made again once for the changes that came in together
    // (a burst of thumbnails arriving, say), on the next turn of the event
    // loop, not once for each.
    function bump() { ++tick }
    Connections {
        target: home.page ? home.page.g : null
        ignoreUnknownSignals: true
        function onListChanged() { Qt.callLater(home.bump) }
        function onDataChanged() { Qt.callLater(home.bump) }
        function onDraftsChanged() { Qt.callLater(home.bump) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        Text {
            objectName: "homeMessage"
            visible: home.page.toast !== ""
            Layout.fillWidth: true
            text: home.page.toast
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.accentSoft
            Accessible.role: Accessible.StaticText
            Accessible.name: "Studio message " + home.page.toast
        }

        RowLayout {
            objectName: "draftsHeader"
            visible: home.draftList.length > 0
            spacing: 10
            Text {
                text: qsTr("Continue editing")
                font.pixelSize: 17
                font.bold: true
                color: Theme.text
            }
            Text {
                objectName: "draftCount"
                Layout.alignment: Qt.AlignBaseline
                text: home.draftList.length === 1 ? qsTr("1 draft") : qsTr("%1 drafts").arg(home.draftList.length)
                font.pixelSize: 13
                color: Theme.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: "Studio drafts " + home.draftList.length
            }
        }

        ListView {
            id: strip
            objectName: "draftStrip"
            visible: home.draftList.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 104
            orientation: ListView.Horizontal
            spacing: 14
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            readonly property bool overflows: contentWidth > width
            interactive: overflows
            model: home.draftList
            ScrollBar.horizontal: ScrollBar {
                objectName: "stripBar"
                policy: strip.overflows ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
            }

            delegate: Rectangle {
                id: card
                required property var modelData
                required property int index
                objectName: "draftCard"
                width: 360
                height: 96
                radius: 14
                color: cardMouse.containsMouse ? Theme.surfaceHover : Theme.surface
                border.width: 1
                border.color: index === 0 ? Theme.accent : Theme.border

                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Continue %1").arg(modelData.name)
                Accessible.onPressAction: home.page.openClip(modelData.itemId)

                Rectangle {
                    id: cardBox
                    objectName: "cardThumbBox"
                    x: 8
                    y: 8
                    width: 142
                    height: 80
                    radius: 10
                    color: Theme.bg

                    Item {
                        id: cardPicture
                        anchors.fill: parent
                        layer.enabled: true
                        layer.effect: OpacityMask { maskSource: cardMask }
                        Image {
                            anchors.fill: parent
                            source: card.modelData.thumb
                            asynchronous: true
                            sourceSize.width: 320
                            fillMode: card.modelData.kind === "vertical" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                            smooth: true
                        }
                    }
                    Rectangle {
                        id: cardMask
                        anchors.fill: parent
                        radius: 10
                        visible: false
                    }
                    Badge {
                        x: 6
                        y: 6
                        text: "DRAFT"
                        tint: Theme.accentSoft
                    }
                    Badge {
                        anchors.right: parent.right
                        anchors.rightMargin: 6
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 6
                        text: home.page.fmt(card.modelData.durationMs)
                    }
                }

                Column {
                    anchors.left: cardBox.right
                    anchors.leftMargin: 12
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        objectName: "cardTitle"
                        width: parent.width
                        text: home.titleOf(card.modelData)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.text
                    }
                    Text {
                        objectName: "cardWhat"
                        width: parent.width
                        text: home.what(card.modelData)
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.text
                    }
                    Text {
                        objectName: "cardAgo"
                        width: parent.width
                        text: home.ago(card.modelData.at)
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.textMuted
                    }
                }

                MouseArea {
                    id: cardMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: home.page.openClip(card.modelData.itemId)
                }
            }
        }

        RowLayout {
            objectName: "clipsHeader"
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8
            Text {
                text: qsTr("Start from a clip")
                font.pixelSize: 17
                font.bold: true
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
            Repeater {
                model: home.chips
                delegate: Rectangle {
                    id: chip
                    required property var modelData
                    readonly property bool on: home.kindFilter === modelData.key
                    objectName: "homeChip_" + modelData.key
                    implicitWidth: chipLabel.implicitWidth + 26
                    implicitHeight: 34
                    radius: 17
                    color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
                              : chipMouse.containsMouse ? Theme.surfaceHover : Theme.bg
                    border.width: 1
                    border.color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6) : Theme.border
                    Text {
                        id: chipLabel
                        anchors.centerIn: parent
                        text: chip.modelData.label
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: chip.on ? Theme.accentSoft : Theme.textMuted
                    }
                    MouseArea {
                        id: chipMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: home.kindFilter = chip.modelData.key
                    }
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: "Studio " + modelData.label
                    Accessible.checkable: true
                    Accessible.checked: on
                    Accessible.onPressAction: home.kindFilter = chip.modelData.key
                }
            }
        }

        GridView {
            id: grid
            objectName: "clipGrid"
            visible: home.clipList.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property var cells: StudioModel.homeGrid(width)
            cellWidth: cells.cellW
            cellHeight: cells.cellH
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: home.clipList
            ScrollBar.vertical: ScrollBar { objectName: "gridBar" }

            delegate: Item {
                id: tile
                required property var modelData
                readonly property bool hovered: tileMouse.containsMouse
                objectName: "clipTile"
                width: grid.cellWidth
                height: grid.cellHeight

                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Edit %1").arg(modelData.name)
                Accessible.onPressAction: home.page.openClip(modelData.itemId)

                Rectangle {
                    id: frame
                    objectName: "tileFrame"
                    width: grid.cells.frameW
                    height: grid.cells.frameH
                    radius: 12
                    color: Theme.bg

                    Item {
                        id: tilePicture
                        anchors.fill: parent
                        anchors.margins: 2
                        layer.enabled: true
                        layer.effect: OpacityMask { maskSource: tileMask }
                        Image {
                            anchors.fill: parent
                            source: tile.modelData.thumb
                            asynchronous: true
                            sourceSize.width: 480
                            fillMode: tile.modelData.kind === "vertical" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                            smooth: true
                        }
                    }
                    Rectangle {
                        id: tileMask
                        anchors.fill: tilePicture
                        radius: 10
                        visible: false
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: "transparent"
                        border.width: 2
                        border.color: tile.hovered ? Theme.accent : Theme.border
                    }
                    Badge {
                        x: 8
                        y: 8
                        text: home.page.kindLabel(tile.modelData.kind)
                        tint: home.page.kindColor(tile.modelData.kind)
                    }
                    Badge {
                        objectName: "tileDraft"
                        visible: tile.modelData.hasDraft === true
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        y: 8
                        text: "DRAFT"
                        tint: Theme.accentSoft
                    }
                    Badge {
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 8
                        text: home.page.fmt(tile.modelData.durationMs)
                    }
                    Rectangle {
                        objectName: "hoverPill"
                        visible: tile.hovered
                        anchors.centerIn: parent
                        width: pillText.implicitWidth + 28
                        height: 34
                        radius: 17
                        color: Theme.accent
                        Text {
                            id: pillText
                            anchors.centerIn: parent
                            text: tile.modelData.hasDraft === true ? qsTr("Continue") : qsTr("Edit")
                            font.pixelSize: 13
                            font.bold: true
                            color: "white"
                        }
                    }
                }

                Row {
                    id: caption
                    y: frame.height + 7
                    width: frame.width
                    spacing: 6
                    Text {
                        id: tileTitle
                        objectName: "homeTileTitle"
                        width: caption.width - caption.spacing - tileDate.width
                        text: home.titleOf(tile.modelData)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Text {
                        id: tileDate
                        objectName: "tileDate"
                        anchors.baseline: tileTitle.baseline
                        text: tile.modelData.dayText === qsTr("Today") ? tile.modelData.timeText : tile.modelData.dayText
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.textMuted
                    }
                }

                MouseArea {
                    id: tileMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: home.page.openClip(tile.modelData.itemId)
                }
            }
        }

        Item {
            objectName: "clipCount"
            visible: false
            Layout.preferredWidth: 0
            Layout.preferredHeight: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: "Studio clips " + home.clipList.length
        }

        Item {
            objectName: "homeEmpty"
            visible: home.clipList.length === 0
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                anchors.centerIn: parent
                width: Math.min(460, parent.width)
                spacing: 10
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 48
                    height: 48
                    source: "res/icons/studio.svg"
                    sourceSize: Qt.size(96, 96)
                    opacity: 0.5
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("No videos to edit yet")
                    font.pixelSize: 18
                    font.bold: true
                    color: Theme.text
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: qsTr("Record a clip, save an Instant Replay or a 9:16 video, and it shows up here to edit.")
                    wrapMode: Text.WordWrap
                    font.pixelSize: 13
                    color: Theme.textMuted
                }
            }
        }
    }
}
