import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Korvel

// The overview of the whole clip under the lanes, the timeline's scroll bar:
// a faint waveform of every audio lane, the parts outside In..Out darkened,
// the window of what the lanes show and the playhead. Dragging the window
// scrolls, dragging an edge zooms with the other edge fixed, a press beside
// the window jumps there, the wheel pans.
Item {
    id: hbar

    required property var st
    readonly property var page: st.page

    // One scale for the whole bar. A clip shorter than the timeline's 200 ms
    // maps the timeline's end, as the lanes do, so the window fits the bar.
    readonly property real dur: Math.max(1, st.clipDur >= st.t1 ? st.clipDur : st.t1)
    readonly property real winX: xOf(st.v0)
    readonly property real winW: Math.max(14, xOf(st.v1) - winX)
    readonly property real px: xOf(page ? page.headMs : 0)
    readonly property string mode: ovMouse.mode
    readonly property string hoverMode: ovMouse.hoverMode

    function xOf(ms) { return ms / dur * width }
    function msOfX(x) { return x / width * dur }
    function hit(mx) {
        if (Math.abs(mx - winX) <= 7)
            return "left"
        if (Math.abs(mx - (winX + winW)) <= 7)
            return "right"
        if (mx > winX && mx < winX + winW)
            return "body"
        return ""
    }
    function moveBody(mx) {
        st.v0 = msOfX(mx - ovMouse.grab)
        st.clampView()
    }
    function dragEdge(mx) {
        const m = ovMouse
        if (m.mode === "left") {
            const a = Math.max(st.t0, Math.min(m.fixedMs - m.minSpan, msOfX(mx)))
            st.zoom = Math.max(1, Math.min(st.maxZoom, st.span / (m.fixedMs - a)))
            st.v0 = m.fixedMs - st.vspan
        } else {
            const b = Math.min(st.t1, Math.max(m.fixedMs + m.minSpan, msOfX(mx)))
            st.zoom = Math.max(1, Math.min(st.maxZoom, st.span / (b - m.fixedMs)))
            st.v0 = m.fixedMs
        }
        st.clampView()
    }

    height: 34

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: "#0f141b"
        border.width: 1
        border.color: Theme.border
    }

    Item {
        id: ovMask
        anchors.fill: parent
        visible: false
        layer.enabled: true
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: 8
            color: "black"
        }
    }

    Item {
        objectName: "ovContent"
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask { maskSource: ovMask }

        Canvas {
            id: ovWave
            objectName: "ovWave"
            property var waves: hbar.page ? hbar.page.waves : null
            x: 8
            y: 4
            width: parent.width - 16
            height: parent.height - 8
            opacity: 0.38
            onWavesChanged: requestPaint()
            onWidthChanged: requestPaint()
            Connections {
                target: hbar
                function onDurChanged() { ovWave.requestPaint() }
            }
            onPaint: {
                const ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                const w = waves
                const lanes = w && w.lanes ? w.lanes : []
                const bin = w && w.binMs ? w.binMs : 10
                if (lanes.length === 0)
                    return
                ctx.fillStyle = Theme.textMuted
                const W = width, H = height, d = hbar.dur
                for (let x = 0; x < W; x += 3) {
                    const i0 = Math.floor(x / W * d / bin)
                    const i1 = Math.max(i0 + 1, Math.floor((x + 3) / W * d / bin))
                    let v = 0
                    for (let l = 0; l < lanes.length; ++l) {
                        const p = lanes[l].peaks
                        if (!p)
                            continue
                        for (let i = i0; i < i1 && i < p.length; ++i)
                            v = Math.max(v, p[i])
                    }
                    const h = Math.max(2, v / 255 * H)
                    ctx.fillRect(x, (H - h) / 2, 2, h)
                }
            }
        }
        Rectangle {
            objectName: "ovBeforeIn"
            width: hbar.page ? Math.max(0, hbar.xOf(hbar.page.inMs)) : 0
            height: parent.height
            color: Qt.rgba(0, 0, 0, 0.45)
        }
        Rectangle {
            objectName: "ovAfterOut"
            x: hbar.page ? hbar.xOf(hbar.page.outMs) : hbar.width
            width: Math.max(0, hbar.width - x)
            height: parent.height
            color: Qt.rgba(0, 0, 0, 0.45)
        }
        Rectangle {
            id: ovWin
            objectName: "ovWin"
            readonly property bool active: hbar.st.zoom > 1 || hbar.mode !== "" || hbar.hoverMode !== ""
            x: hbar.winX
            width: hbar.winW
            y: 2
            height: parent.height - 4
            radius: 7
            color: active ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b,
                                    hbar.hoverMode === "body" || hbar.mode === "body" ? 0.26 : 0.16)
                          : "transparent"
            border.width: active ? 1.5 : 1
            border.color: active ? Theme.accent : "#3a4655"

            Rectangle {
                objectName: "ovLeft"
                readonly property bool hot: hbar.mode === "left" || hbar.hoverMode === "left"
                visible: ovWin.active
                x: hot ? -3 : -1
                y: hot ? 3 : 6
                width: hot ? 9 : 7
                height: ovWin.height - 2 * y
                radius: 3
                color: hbar.mode === "left" ? "white" : Theme.accent
            }
            Rectangle {
                objectName: "ovRight"
                readonly property bool hot: hbar.mode === "right" || hbar.hoverMode === "right"
                visible: ovWin.active
                x: ovWin.width - width + (hot ? 3 : 1)
                y: hot ? 3 : 6
                width: hot ? 9 : 7
                height: ovWin.height - 2 * y
                radius: 3
                color: hbar.mode === "right" ? "white" : Theme.accent
            }
        }
        Rectangle {
            objectName: "ovPlayhead"
            visible: hbar.px >= 0 && hbar.px <= hbar.width
            x: hbar.px - 1
            y: 3
            width: 2
            height: parent.height - 6
            radius: 1
            color: "white"
        }
    }

    Rectangle {
        objectName: "ovLabel"
        z: 10
        visible: hbar.mode !== ""
        height: 24
        width: ovTip.implicitWidth + 16
        radius: 7
        color: Theme.accent
        x: Math.max(0, Math.min(hbar.width - width, hbar.winX + hbar.winW / 2 - width / 2))
        y: -height - 6
        Label {
            id: ovTip
            objectName: "ovTip"
            anchors.centerIn: parent
            text: hbar.page.fmt1(hbar.st.v0) + " – " + hbar.page.fmt1(hbar.st.v1) + " · " + hbar.st.zoomText
            font.pixelSize: 11
            font.bold: true
            color: Theme.accentText
        }
    }

    MouseArea {
        id: ovMouse
        objectName: "ovMouse"
        property string mode: ""
        property real grab: 0
        property real fixedMs: 0
        readonly property string hoverMode: containsMouse && !pressed ? hbar.hit(mouseX) : ""
        readonly property real minSpan: hbar.st.span / hbar.st.maxZoom

        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: mode === "left" || mode === "right" || hoverMode === "left" || hoverMode === "right"
                     ? Qt.SizeHorCursor
                     : mode === "body" ? Qt.ClosedHandCursor
                     : hoverMode === "body" ? (hbar.st.zoom > 1 ? Qt.OpenHandCursor : Qt.ArrowCursor)
                     : Qt.PointingHandCursor

        onPressed: mouse => {
            const h = hbar.hit(mouse.x)
            if (h === "left") {
                fixedMs = hbar.st.v1
                mode = "left"
            } else if (h === "right") {
                fixedMs = hbar.st.v0
                mode = "right"
            } else if (h === "body") {
                grab = mouse.x - hbar.winX
                mode = hbar.st.zoom > 1 ? "body" : ""
            } else if (hbar.st.zoom > 1) {
                grab = hbar.winW / 2
                mode = "body"
                hbar.moveBody(mouse.x)
            }
        }
        onPositionChanged: mouse => {
            if (mode === "body")
                hbar.moveBody(mouse.x)
            else if (mode !== "")
                hbar.dragEdge(mouse.x)
        }
        onReleased: mode = ""
        onCanceled: mode = ""
        onWheel: wheel => hbar.st.panBy(-(wheel.angleDelta.y + wheel.angleDelta.x) / 120 * 0.1)
    }

    ToolTip.visible: hoverMode === "body" && st.zoom > 1
    ToolTip.delay: 700
    ToolTip.text: qsTr("Drag to scroll · drag an edge to zoom · Shift + wheel")

    Accessible.role: Accessible.ScrollBar
    Accessible.name: qsTr("Timeline scroll")
}
