import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The upload dialog's cover column: the live preview of the cover that goes
// up with the video and, before anything is sent, where it comes from (a
// frame of the clip, the cover maker, a picture of the user's own). Every
// choice is a property of the dialog `dlg`.
ColumnLayout {
    id: col

    property var dlg: null

    readonly property bool refused: !!dlg.acc && dlg.acc.channelVerified === "no"
    readonly property string noteText: {
        if (refused)
            return qsTr("This channel can't use custom covers until it's verified. The video still uploads and the cover is saved next to the clip.")
        if (dlg.coverTab === 2)
            return qsTr("Your picture is cropped to 16:9.")
        if (dlg.item.markers && dlg.item.markers.length > 0)
            return qsTr("Frames from your markers first, then across the clip.")
        return qsTr("Frames from across the clip. Make a cover to add big text.")
    }

    spacing: 10

    RowLayout {
        Layout.fillWidth: true
        visible: !col.dlg.sent
        UpLabel {
            Layout.fillWidth: true
            text: qsTr("COVER")
        }
        Text {
            text: qsTr("1280 × 720 · JPG")
            font.pixelSize: 11
            color: Theme.textMuted
        }
    }

    Rectangle {
        objectName: "coverFrame"
        Layout.fillWidth: true
        Layout.preferredHeight: width * 9 / 16
        radius: 12
        color: Theme.bg
        clip: true

        Image {
            id: coverImg
            objectName: "coverImg"
            anchors.fill: parent
            source: col.dlg.coverUrl
            asynchronous: true
            cache: false
            sourceSize: Qt.size(840, 472)
            fillMode: Image.PreserveAspectCrop
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Cover preview")
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: coverImg.status === Image.Loading
            visible: running
        }
        Rectangle {
            objectName: "frameBadge"
            visible: col.dlg.coverTab === 0
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 10
            radius: 6
            color: Qt.rgba(0, 0, 0, 0.6)
            height: 24
            width: badgeLabel.implicitWidth + 16
            Text {
                id: badgeLabel
                objectName: "frameBadgeLabel"
                anchors.centerIn: parent
                text: qsTr("Frame at %1").arg(col.dlg.fmt(col.dlg.coverMs))
                font.pixelSize: 11
                color: "#ffffff"
            }
        }
    }

    UpSeg {
        objectName: "coverSeg"
        Layout.fillWidth: true
        visible: !col.dlg.sent
        options: [qsTr("From the video"), qsTr("Make a cover"), qsTr("Your picture")]
        current: col.dlg.coverTab
        accessiblePrefix: qsTr("Cover ")
        onPicked: i => col.dlg.pickSource(i)
    }

    Row {
        id: framesRow
        objectName: "framesRow"
        Layout.fillWidth: true
        visible: !col.dlg.sent && col.dlg.coverTab !== 2
        spacing: 8
        // Tiles of equal width across the row.
        readonly property real tileW: col.dlg.frames.length > 0
                                      ? (width - spacing * (col.dlg.frames.length - 1)) / col.dlg.frames.length : 0

        Repeater {
            objectName: "framesRepeater"
            model: col.dlg.frames

            Rectangle {
                id: tile
                required property int index
                required property var modelData
                readonly property real ms: Number(modelData)
                readonly property bool chosen: Math.abs(col.dlg.coverMs - ms) < 1
                objectName: "coverTile" + index

                width: framesRow.tileW
                height: width * 9 / 16
                radius: 8
                color: Theme.bg
                border.width: 2
                border.color: chosen ? Theme.accent : "transparent"
                clip: true

                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Cover frame ") + col.dlg.fmt(ms)
                Accessible.onPressAction: col.dlg.coverMs = tile.ms

                Image {
                    objectName: "tileImage"
                    anchors.fill: parent
                    anchors.margins: 2
                    source: col.dlg.clipPath !== ""
                            ? "image://clipframe/" + encodeURIComponent(col.dlg.clipPath) + "|" + Math.round(tile.ms)
                            : ""
                    sourceSize.height: 90
                    asynchronous: true
                    fillMode: Image.PreserveAspectCrop
                }
                Rectangle {
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 4
                    radius: 4
                    color: Qt.rgba(0, 0, 0, 0.55)
                    width: timeLabel.implicitWidth + 8
                    height: timeLabel.implicitHeight
                    Text {
                        id: timeLabel
                        anchors.centerIn: parent
                        text: col.dlg.fmt(tile.ms)
                        font.pixelSize: 10
                        color: "#ffffff"
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: col.dlg.coverMs = tile.ms
                }
            }
        }
    }

    Text {
        objectName: "coverNote"
        Layout.fillWidth: true
        visible: !col.dlg.sent
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: col.refused ? Theme.warning : Theme.textMuted
        text: col.noteText
    }

    GButton {
        objectName: "verifyChannel"
        visible: !col.dlg.sent && col.refused
        icon: Qt.resolvedUrl("res/icons/share.svg")
        text: qsTr("Verify the channel")
        onClicked: col.dlg.acc.openVerify()
    }
}
