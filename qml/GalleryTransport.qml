import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects

// The clip editor's transport row under the stage: the playhead's time,
// one-frame steps on both sides of play and pause, Loop selection and the
// page's shared mute and volume. It keeps nothing: the loop flag and the
// sound settings are the page's, the steps and play go through the page.
RowLayout {
    id: row

    required property var page

    readonly property var player: page ? page.gPlayer : null
    readonly property var audio: page ? page.gAudio : null
    readonly property real position: page ? page.headMs : 0
    readonly property real duration: page ? page.selDur : 0
    // A take under way: the page ignores frame steps then.
    readonly property bool taking: !!page && (page.recMode || "") !== ""
    // The play and pause icons are white: recoloured on a light accent.
    readonly property bool tinted: !Qt.colorEqual(Theme.accentText, "#ffffff")

    spacing: 8

    Text {
        objectName: "transportTime"
        Layout.preferredWidth: 96
        Layout.alignment: Qt.AlignVCenter
        text: row.page ? row.page.fmt1(row.position) + " / " + row.page.fmt(row.duration) : ""
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.textMuted
        Accessible.role: Accessible.StaticText
        Accessible.name: "Playback position " + Math.round(row.position) + " of " + Math.round(row.duration) + " ms"
    }
    Item {
        Layout.fillWidth: true
    }
    GButton {
        objectName: "frameBack"
        Layout.alignment: Qt.AlignVCenter
        implicitHeight: 36
        icon: "res/icons/frame-back.svg"
        text: qsTr("1 frame")
        accessibleName: qsTr("Back one frame")
        enabled: !row.taking
        onClicked: row.page.stepFrame(-1)
    }
    Rectangle {
        id: play
        objectName: "playButton"
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: 44
        implicitHeight: 44
        radius: 22
        color: playMouse.containsMouse ? Theme.accentPressed : Theme.accent

        Accessible.role: Accessible.Button
        Accessible.name: row.page.playing ? qsTr("Pause clip") : qsTr("Play clip")
        Accessible.onPressAction: row.page.togglePlay()

        Image {
            id: playIcon
            objectName: "playIcon"
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: row.page.playing ? 0 : 1
            width: 20
            height: 20
            source: row.page.playing ? "res/icons/pause.svg" : "res/icons/play.svg"
            sourceSize: Qt.size(40, 40)
            fillMode: Image.PreserveAspectFit
            smooth: true
            visible: !row.tinted
        }
        Loader {
            objectName: "playTint"
            anchors.fill: playIcon
            active: row.tinted
            sourceComponent: ColorOverlay {
                source: playIcon
                color: Theme.accentText
            }
        }
        MouseArea {
            id: playMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: row.page.togglePlay()
        }
    }
    GButton {
        objectName: "frameForward"
        Layout.alignment: Qt.AlignVCenter
        implicitHeight: 36
        icon: "res/icons/frame-fwd.svg"
        text: qsTr("1 frame")
        accessibleName: qsTr("Forward one frame")
        enabled: !row.taking
        onClicked: row.page.stepFrame(1)
    }
    Item {
        Layout.fillWidth: true
    }
    Rectangle {
        id: loop
        objectName: "loopToggle"
        readonly property bool on: row.page.loopSel === true
        Layout.alignment: Qt.AlignVCenter
        implicitWidth: loopContent.implicitWidth + 20
        implicitHeight: 32
        radius: 16
        border.width: 1
        border.color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6) : Theme.border
        color: on ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
                  : loopMouse.containsMouse ? Theme.surfaceHover : "transparent"

        function flip() { row.page.loopSel = !row.page.loopSel }

        Accessible.role: Accessible.CheckBox
        Accessible.name: qsTr("Loop selection")
        Accessible.checkable: true
        Accessible.checked: on
        Accessible.onToggleAction: flip()
        Accessible.onPressAction: flip()

        Row {
            id: loopContent
            anchors.centerIn: parent
            spacing: 6

            Image {
                objectName: "loopIcon"
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 14
                source: "res/icons/replay.svg"
                sourceSize: Qt.size(28, 28)
                fillMode: Image.PreserveAspectFit
                smooth: true
                opacity: loop.on ? 1 : 0.6
            }
            Text {
                objectName: "loopLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Loop selection")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: loop.on ? Theme.accentSoft : Theme.textMuted
            }
        }
        MouseArea {
            id: loopMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: loop.flip()
        }
    }
    IconButton {
        objectName: "transportMute"
        Layout.alignment: Qt.AlignVCenter
        icon: row.audio && (row.audio.muted || row.audio.volume === 0) ? "res/icons/mute.svg" : "res/icons/volume.svg"
        accessibleName: row.audio && row.audio.muted ? qsTr("Unmute") : qsTr("Mute")
        onClicked: row.audio.muted = !row.audio.muted
    }
    Slider {
        objectName: "transportVolume"
        Layout.preferredWidth: 80
        Layout.alignment: Qt.AlignVCenter
        from: 0
        to: 1
        value: row.audio ? row.audio.volume : 0
        Accessible.name: qsTr("Volume")
        onMoved: {
            row.audio.volume = value
            row.audio.muted = false
        }
    }
}
