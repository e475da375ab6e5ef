import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The panel's column under the stage while a video is selected. In the
// gallery it is the viewer's controls: the seek bar with the file's markers,
// time, mute, volume and full screen, the buttons that hand the clip to the
// Studio or save the frame, and a chip per marker that jumps there and
// plays. In the editor it holds the transport row and the Clip Studio
// timeline. It keeps no state: player, sound and selection are the page's.
ColumnLayout {
    id: column

    required property var page

    readonly property var player: page ? page.gPlayer : null
    readonly property var audio: page ? page.gAudio : null
    readonly property real position: page ? page.headMs : 0
    readonly property real duration: page ? page.selDur : 0
    readonly property bool editing: !!page && page.editing === true
    readonly property var markers: page && page.hasSel && page.sel.markers ? page.sel.markers : []
    // The Clip Studio timeline, which the stage and the moments rail read.
    readonly property Item timeline: studioView

    visible: !!page && page.selVideo === true
    spacing: 6

    Seek {
        objectName: "seek"
        visible: !column.editing
        Layout.fillWidth: true
        position: column.position
        duration: column.duration
        markers: column.markers
        onSeekTo: (ms) => column.page.playerSeek.seek(Math.floor(ms))
    }

    GalleryTransport {
        objectName: "transport"
        page: column.page
        visible: column.editing
        Layout.fillWidth: true
    }

    RowLayout {
        objectName: "viewRow"
        visible: !column.editing
        Layout.fillWidth: true
        spacing: 6

        Text {
            objectName: "viewTime"
            Layout.alignment: Qt.AlignVCenter
            text: column.page.fmt(column.position) + " / " + column.page.fmt(column.duration)
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: "Playback position " + Math.round(column.position) + " of "
                             + Math.round(column.duration) + " ms"
        }
        Item {
            Layout.fillWidth: true
        }
        IconButton {
            objectName: "viewMute"
            Layout.alignment: Qt.AlignVCenter
            icon: column.audio && (column.audio.muted || column.audio.volume === 0) ? "res/icons/mute.svg"
                                                                                     : "res/icons/volume.svg"
            accessibleName: column.audio && column.audio.muted ? qsTr("Unmute") : qsTr("Mute")
            onClicked: column.audio.muted = !column.audio.muted
        }
        Slider {
            objectName: "viewVolume"
            Layout.preferredWidth: 90
            Layout.alignment: Qt.AlignVCenter
            from: 0
            to: 1
            value: column.audio ? column.audio.volume : 0
            Accessible.name: qsTr("Volume")
            onMoved: {
                column.audio.volume = value
                column.audio.muted = false
            }
        }
        IconButton {
            objectName: "viewFull"
            Layout.alignment: Qt.AlignVCenter
            icon: "res/icons/fullscreen.svg"
            accessibleName: qsTr("Full screen")
            onClicked: column.page.openFull()
        }
    }

    Flow {
        objectName: "entryButtons"
        visible: !column.editing
        Layout.fillWidth: true
        spacing: 6

        GButton {
            objectName: "studioButton"
            primary: true
            icon: "res/icons/studio.svg"
            text: column.page.selHasDraft ? qsTr("Continue in Studio") : qsTr("Edit in Studio")
            enabled: !column.page.editBusy
            onClicked: column.page.openInStudio(column.page.selId)
        }
        GButton {
            objectName: "saveFrameButton"
            icon: "res/icons/screenshot.svg"
            text: qsTr("Save frame")
            enabled: !column.page.editBusy
            onClicked: column.page.saveFrame()
        }
    }

    ZuzuDavazu {
        id: studioView
        objectName: "studioView"
        page: column.page
        visible: !!column.page && column.page.studioOn === true
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
    }

    Flow {
        objectName: "markerChips"
        visible: !!column.page && column.page.hasSel && column.markers.length > 0 && column.page.studioOn !== true
        Layout.fillWidth: true
        spacing: 6

        Repeater {
            model: column.markers
            delegate: Rectangle {
                id: chip

                required property var modelData
                required property int index

                function jump() {
                    column.page.playerSeek.jump(modelData)
                    column.player.play()
                }

                objectName: "markerChip" + index
                implicitWidth: chipLabel.implicitWidth + 18
                implicitHeight: 26
                radius: 13
                color: chipMouse.containsMouse ? Theme.surfaceHover : Theme.bg
                border.width: 1
                border.color: Qt.rgba(Theme.marker.r, Theme.marker.g, Theme.marker.b, 0.45)

                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Jump to marker %1").arg(index + 1)
                Accessible.onPressAction: chip.jump()

                Text {
                    id: chipLabel
                    anchors.centerIn: parent
                    text: qsTr("Marker %1 · %2").arg(chip.index + 1).arg(column.page.fmt(chip.modelData))
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Theme.marker
                }
                MouseArea {
                    id: chipMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: chip.jump()
                }
            }
        }
    }
}
