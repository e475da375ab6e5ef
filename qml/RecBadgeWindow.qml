// The REC and LIVE badges at the top left of the game: the size and running
// time of the recording, the platforms of the stream and its time live. They
// are for the owner alone: a window of its own that lets every click through
// and that the controller keeps out of every screen capture, and the scenes
// that feed files and streams do not draw it.
import QtQuick
import QtQml.Models
import QtQuick.Controls.Material
import Korvel

Window {
    id: win

    required property Window overlay

    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
           | Qt.WindowDoesNotAcceptFocus
    color: "transparent"
    title: "KORVEL rec badge"

    readonly property var cap: app.capture ?? null
    readonly property var gl: app.goLive ?? null
    readonly property bool rec: recordingNow()
    readonly property bool live: liveNow()
    readonly property string quality: qualityNow()
    readonly property string platforms: platformsNow()
    // The LIVE badge's text: the platforms, and while the stream is not
    // fully live yet that it is connecting.
    readonly property string liveText: liveTextNow()
    readonly property string logText: logTextNow()
    // The phase of the blinking dots, shared by both badges.
    property bool blinkOn: true

    x: overlay ? overlay.x + 12 : 0
    y: overlay ? overlay.y + 12 : 0
    width: Math.max(1, Math.ceil(column.implicitWidth))
    height: Math.max(1, Math.ceil(column.implicitHeight))
    readonly property bool shown: shownNow()
    // Once the program is ending the badge stays as it is: the end may be
    // a session's, whose display is going away, and a window hidden then
    // waits for its render thread, which may itself wait for the end.
    readonly property bool ending: app.ending === true
    Binding on visible {
        value: win.shown
        when: !win.ending
        restoreMode: Binding.RestoreNone
    }

    // A running time: m:ss in two digits each, hours in front when there
    // are any (neither padded nor limited).
    function clock(s) {
        const n = Math.max(0, Math.floor(Number(s) || 0))
        const h = Math.floor(n / 3600)
        const m = Math.floor(n / 60) % 60
        const two = function (v) { return ("0" + v).slice(-2) }
        return (h > 0 ? h + ":" + two(m) : two(m)) + ":" + two(n % 60)
    }

    // The values are worked out by these functions from the capture and Go
    // Live objects themselves, so that the logged lines never read a value
    // that has not followed the latest change yet.
    function recordingNow() { return cap !== null && cap.recording === true }
    function liveNow() { return gl !== null && gl.live === true }
    function shownNow() { return overlay !== null && overlay.visible && (recordingNow() || liveNow()) }

    // The picture size's name when it is a 16:9 picture of a known height
    // (within 2 pixels of the width), else width×height.
    function qualityNow() {
        if (!cap)
            return ""
        const size = cap.captureSize
        const w = size ? size.width : 0
        const h = size ? size.height : 0
        if (!(w > 0) || !(h > 0))
            return ""
        const names = [[2160, "4K"], [1440, "QHD"], [1080, "FHD"], [720, "HD"], [480, "SD"]]
        for (let i = 0; i < names.length; ++i) {
            if (h === names[i][0] && Math.abs(w - Math.round(h * 16 / 9)) <= 2)
                return names[i][1]
        }
        return w + "×" + h
    }

    // The enabled destinations' platform names, each once, in the order of
    // the destinations.
    function platformsNow() {
        if (!liveNow())
            return ""
        const names = {}
        const list = gl.platforms
        const count = list ? list.length : 0
        for (let i = 0; i < count; ++i) {
            const p = list[i]
            if (p && p.id !== undefined)
                names[p.id] = p.name
        }
        const out = []
        void destinationRows.revision
        for (let j = 0; j < destinationRows.count; ++j) {
            const row = destinationRows.objectAt(j)
            if (!row || !row.destEnabled)
                continue
            const name = names[row.platform] ? String(names[row.platform]) : row.platform
            if (out.indexOf(name) < 0)
                out.push(name)
        }
        return out.join(" + ")
    }

    function liveTextNow() {
        if (!gl)
            return ""
        const p = platformsNow()
        if (gl.state === "live")
            return p
        const connecting = qsTr("connecting…")
        return p !== "" ? p + " · " + connecting : connecting
    }

    function logTextNow() {
        const r = recordingNow()
        const l = liveNow()
        return (r ? "REC " + qualityNow() : "") + (r && l ? " / " : "") + (l ? "LIVE " + platformsNow() : "")
    }

    // The logged lines: each change of visibility, and each change of the
    // text while shown. A change that shows the window and changes the text
    // at once is logged by the shown line alone.
    property string _loggedText: ""
    onShownChanged: {
        if (shown) {
            _loggedText = logTextNow()
            console.info("rec badge: shown " + _loggedText)
        } else {
            console.info("rec badge: hidden")
        }
    }
    onLogTextChanged: {
        if (shown && shownNow() && logText !== _loggedText) {
            _loggedText = logText
            console.info("rec badge: " + logText)
        }
    }

    // One object per streaming destination, with its platform and switch.
    Instantiator {
        id: destinationRows
        property int revision: 0
        model: win.gl ? win.gl.destinations : null
        delegate: QtObject {
            required property string platform
            required property bool destEnabled
        }
        onObjectAdded: ++revision
        onObjectRemoved: ++revision
    }

    // The dots blink together while the window is shown; every showing
    // starts at full opacity.
    Timer {
        objectName: "blinkTimer"
        interval: 500
        repeat: true
        running: win.shown
        onTriggered: win.blinkOn = !win.blinkOn
        onRunningChanged: win.blinkOn = true
    }

    component Badge: Rectangle {
        id: badge
        property string head: ""
        property string sub: ""
        property string time: ""
        property color dot: Theme.danger
        property bool blinkOn: true

        // 10 pixels before the dot, 12 after the last label.
        implicitWidth: row.implicitWidth + 22
        implicitHeight: 30
        radius: 15
        color: "#c7080c12"
        border.color: "#1affffff"
        border.width: 1

        Row {
            id: row
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                objectName: "dot"
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                radius: 5
                color: badge.dot
                opacity: badge.blinkOn ? 1 : 0.2
            }
            Label {
                objectName: "head"
                anchors.verticalCenter: parent.verticalCenter
                text: badge.head
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.bold: true
                color: "white"
            }
            Label {
                objectName: "sub"
                anchors.verticalCenter: parent.verticalCenter
                visible: text !== ""
                text: badge.sub
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "#c7d0da"
            }
            Label {
                objectName: "time"
                anchors.verticalCenter: parent.verticalCenter
                text: badge.time
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.textMuted
            }
        }
    }

    Column {
        id: column
        spacing: 6
        Badge {
            objectName: "recBadge"
            visible: win.rec
            head: "REC"
            sub: win.quality
            time: win.cap ? win.clock(win.cap.seconds) : ""
            blinkOn: win.blinkOn
        }
        Badge {
            objectName: "liveBadge"
            visible: win.live
            head: "LIVE"
            sub: win.liveText
            dot: win.gl && win.gl.state === "live" ? Theme.danger : Theme.marker
            time: win.gl ? win.clock(win.gl.seconds) : ""
            blinkOn: win.blinkOn
        }
    }

    Component.onCompleted: app.registerOwnerOnly(win)
}
