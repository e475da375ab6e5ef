import QtQuick
import Qt5Compat.GraphicalEffects

// One catalogue item in the gallery's grid: its thumbnail in a rounded frame
// with the kind, duration, marker and draft badges, and the game (or the
// kind's title) with the day or time under it. The whole cell is the
// pointer target: a click selects, a double click also opens the
// full-screen viewer.
Item {
    id: tile

    required property int index
    required property string itemId
    required property string kind
    required property string name
    required property url thumb
    required property real durationMs
    required property string game
    required property string timeText
    required property string dayText
    required property var markers
    required property bool isVideo
    required property bool hasDraft

    // The gallery page whose selection the tile shows and sets.
    property var page: null

    readonly property bool selected: !!page && page.selId === itemId
    readonly property bool hovered: mouse.containsMouse
    readonly property int markerCount: markers ? markers.length : 0
    readonly property bool hasThumb: thumb.toString() !== ""

    function select() {
        if (page)
            page.selId = itemId
    }

    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Open %1").arg(name)
    Accessible.onPressAction: select()

    Rectangle {
        id: frame
        objectName: "frame"
        width: tile.width - 14
        height: Math.floor(width * 9 / 16 + 0.5)
        radius: 14
        color: Theme.bg

        // The picture, in a layer of its own cut to the rounded inner shape.
        Item {
            id: picture
            objectName: "picture"
            anchors.fill: parent
            anchors.margins: 2
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: pictureMask
            }

            Image {
                id: thumbImage
                objectName: "thumb"
                anchors.fill: parent
                source: tile.thumb
                asynchronous: true
                cache: true
                sourceSize.width: 480
                fillMode: tile.kind === "vertical" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                smooth: true
            }
            Image {
                objectName: "placeholder"
                visible: !tile.hasThumb
                anchors.centerIn: parent
                width: 32
                height: 32
                source: tile.isVideo ? "res/icons/record.svg" : "res/icons/screenshot.svg"
                sourceSize: Qt.size(64, 64)
                opacity: 0.35
            }
        }
        Rectangle {
            id: pictureMask
            anchors.fill: picture
            radius: 12
            color: "black"
            visible: false
        }

        Rectangle {
            objectName: "outline"
            anchors.fill: parent
            radius: 14
            color: "transparent"
            border.width: 2
            border.color: tile.selected ? Theme.accent : tile.hovered ? Theme.textMuted : Theme.border
        }

        Badge {
            objectName: "kindBadge"
            x: 8
            y: 8
            text: tile.page ? tile.page.kindLabel(tile.kind) : ""
            tint: tile.page ? tile.page.kindColor(tile.kind) : Theme.text
        }
        Badge {
            objectName: "draftBadge"
            visible: tile.hasDraft
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 8
            text: "DRAFT"
            tint: Theme.accentSoft
        }
        Badge {
            objectName: "markerBadge"
            visible: tile.markerCount > 0
            x: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            text: "◆ " + tile.markerCount
            tint: Theme.marker
        }
        Badge {
            objectName: "durationBadge"
            visible: tile.isVideo && tile.durationMs > 0
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            text: tile.page ? tile.page.fmt(tile.durationMs) : ""
        }
    }

    Row {
        id: labels
        y: frame.height + 7
        width: frame.width
        spacing: 6

        Text {
            id: gameLabel
            objectName: "gameLabel"
            width: labels.width - labels.spacing - dayLabel.width
            text: tile.game !== "" ? tile.game : (tile.page ? tile.page.kindTitle(tile.kind) : "")
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            id: dayLabel
            objectName: "dayLabel"
            anchors.baseline: gameLabel.baseline
            text: tile.dayText === "Today" || tile.dayText === qsTr("Today") ? tile.timeText : tile.dayText
            textFormat: Text.PlainText
            color: Theme.textMuted
            font.pixelSize: 12
        }
    }

    MouseArea {
        id: mouse
        objectName: "mouse"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.select()
        onDoubleClicked: {
            tile.select()
            if (tile.page && typeof tile.page.openFull === "function")
                tile.page.openFull()
        }
    }
}
