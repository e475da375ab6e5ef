import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QtMultimedia
import Korvel.Native

// The gallery's full-screen viewer: the selected capture on black, a video
// with its seek bar, play and volume controls, or a picture. It owns no
// player: the page's player keeps its video output on the page's own view,
// and the frames that reach that view are handed to this one as they are,
// so opening and closing never stops, restarts or reopens playback.
Window {
    id: full

    required property var page

    title: "KORVEL Gallery viewer"
    color: "black"
    visible: false

    property bool controlsShown: true
    // Shown: set when presented and cleared on closing, at once (the
    // window's own visible flag announces its changes only later).
    property bool showing: false
    // The viewer's duration: the player's, else the catalogue's.
    readonly property real duration: page.gPlayer.duration > 0 ? page.gPlayer.duration
                                     : (page.hasSel && page.sel.durationMs > 0 ? page.sel.durationMs : 0)
    readonly property bool shown: controlsShown || !page.playing
    readonly property bool muteShown: page.gAudio.muted || page.gAudio.volume === 0
    property alias fullVideo: fullVideo

    function poke() {
        controlsShown = true
        hideTimer.restart()
    }

    // Shows the viewer full screen on `where` (when given) and activates
    // it; each showing first asks to keep it out of screen capture, and
    // opens with the controls shown and their countdown running.
    function present(where) {
        if (where)
            full.screen = where
        app.hideWindowFromCapture(full)
        showing = true
        showFullScreen()
        requestActivate()
        poke()
    }

    onClosing: showing = false
    onVisibleChanged: showing = visible
    onShowingChanged: {
        if (!showing)
            fullClick.stop()
    }

    Timer {
        id: hideTimer
        objectName: "hideTimer"
        interval: 2500
        onTriggered: {
            if (full.page.playing)
                full.controlsShown = false
        }
    }
    // A single click's play or pause waits until a double click is ruled out.
    Timer {
        id: fullClick
        objectName: "fullClick"
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: full.page.togglePlay()
    }

    SinkMirror {
        objectName: "fullMirror"
        source: full.showing && full.page.selVideo ? full.page.gVideo.videoSink : null
        target: fullVideo.videoSink
    }

    VideoOutput {
        id: fullVideo
        objectName: "fullVideo"
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
        visible: full.page.selVideo
    }

    Image {
        id: picture
        objectName: "fullPicture"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        visible: full.page.hasSel && !full.page.selVideo
        source: full.showing && visible ? full.page.sel.fileUrl : ""
    }

    MouseArea {
        objectName: "fullArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: full.shown ? Qt.ArrowCursor : Qt.BlankCursor
        onPositionChanged: full.poke()
        onClicked: {
            full.poke()
            if (full.page.selVideo)
                fullClick.restart()
            else
                full.close()
        }
        onDoubleClicked: {
            fullClick.stop()
            full.close()
        }
    }

    Rectangle {
        id: bar
        objectName: "fullBar"
        visible: full.page.selVideo
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 104
        opacity: full.shown ? 1 : 0
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.72) }
        }
        Behavior on opacity {
            NumberAnimation { duration: Theme.durFast }
        }

        HoverHandler {
            onHoveredChanged: {
                if (hovered)
                    full.poke()
            }
        }

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 40
            anchors.rightMargin: 40
            anchors.bottomMargin: 18
            spacing: 8

            Seek {
                objectName: "fullSeek"
                width: parent.width
                position: full.page.headMs
                duration: full.duration
                markers: full.page.hasSel && full.page.sel.markers ? full.page.sel.markers : []
                onSeekTo: (ms) => {
                    full.page.playerSeek.seek(Math.floor(ms))
                    full.poke()
                }
            }
            RowLayout {
                width: parent.width
                spacing: 10

                IconButton {
                    objectName: "fullPlay"
                    icon: full.page.playing ? "res/icons/pause.svg" : "res/icons/play.svg"
                    accessibleName: full.page.playing ? qsTr("Pause clip") : qsTr("Play clip")
                    onClicked: {
                        full.page.togglePlay()
                        full.poke()
                    }
                }
                Text {
                    objectName: "fullTime"
                    text: full.page.fmt(full.page.headMs) + " / " + full.page.fmt(full.duration)
                    color: "white"
                    font.pixelSize: 13
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "fullMute"
                    icon: full.muteShown ? "res/icons/mute.svg" : "res/icons/volume.svg"
                    accessibleName: full.page.gAudio.muted ? qsTr("Unmute") : qsTr("Mute")
                    onClicked: {
                        full.page.gAudio.muted = !full.page.gAudio.muted
                        full.poke()
                    }
                }
                Slider {
                    objectName: "fullVolume"
                    Layout.preferredWidth: 110
                    from: 0
                    to: 1
                    value: full.page.gAudio.volume
                    Accessible.name: qsTr("Volume")
                    onMoved: {
                        full.page.gAudio.volume = value
                        full.page.gAudio.muted = false
                        full.poke()
                    }
                }
                IconButton {
                    objectName: "fullExit"
                    icon: "res/icons/fullscreen.svg"
                    accessibleName: qsTr("Exit full screen")
                    onClicked: full.close()
                }
            }
        }
    }

    Rectangle {
        id: chip
        objectName: "fullClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.rightMargin: 16
        height: 34
        width: chipRow.implicitWidth + 24
        radius: 17
        color: chipMouse.containsMouse ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.5)
        opacity: full.shown ? 1 : 0
        Behavior on opacity {
            NumberAnimation { duration: Theme.durFast }
        }

        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Close full screen")
        Accessible.onPressAction: full.close()

        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 8
            Text {
                text: "✕"
                color: "white"
                font.pixelSize: 13
                font.bold: true
            }
            Text {
                text: qsTr("Esc to close")
                color: "white"
                opacity: 0.8
                font.pixelSize: 13
            }
        }
        MouseArea {
            id: chipMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: full.close()
        }
    }

    Shortcut {
        sequence: "Esc"
        onActivated: full.close()
    }
    Shortcut {
        sequence: "Space"
        onActivated: {
            full.page.togglePlay()
            full.poke()
        }
    }
}
