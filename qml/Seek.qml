import QtQuick

// The seek bar of the play bars: track, played part, marker ticks and knob.
// It moves nothing itself: its user connects seekTo to the player.
Item {
    id: seek

    property real position: 0
    property real duration: 0
    property var markers: []

    signal seekTo(real ms)

    readonly property real frac: duration > 0 ? Math.max(0, Math.min(1, position / duration)) : 0

    implicitHeight: 16
    Accessible.role: Accessible.Slider
    Accessible.name: qsTr("Seek")

    Rectangle {
        objectName: "track"
        y: 6
        width: seek.width
        height: 4
        radius: 2
        color: Theme.border
    }
    Rectangle {
        objectName: "played"
        y: 6
        width: seek.width * seek.frac
        height: 4
        radius: 2
        color: Theme.accent
    }
    Repeater {
        objectName: "ticks"
        model: seek.duration > 0 ? seek.markers : []
        Rectangle {
            x: seek.width * Math.min(1, modelData / seek.duration) - 1
            y: 2
            width: 3
            height: 12
            radius: 2
            color: Theme.marker
        }
    }
    Rectangle {
        objectName: "knob"
        x: seek.width * seek.frac - 8
        y: 0
        width: 16
        height: 16
        radius: 8
        color: Theme.text
    }
    MouseArea {
        objectName: "seekArea"
        anchors.fill: parent
        anchors.margins: -6
        cursorShape: Qt.PointingHandCursor
        function emitAt(x) {
            if (seek.duration > 0 && seek.width > 0)
                seek.seekTo(Math.max(0, Math.min(1, (x - 6) / seek.width)) * seek.duration)
        }
        onPressed: (mouse) => emitAt(mouse.x)
        onPositionChanged: (mouse) => { if (pressed) emitAt(mouse.x) }
    }
}
