import QtQuick
import QtQuick.Controls
import Korvel
import "TimelineModel.js" as TimelineModel

// The time ruler over the lanes: labelled and minor ticks of the visible
// range, the clip's moments, and along its top the range bar of the
// selection with its Start and End flags. A press or drag scrubs the
// player, the flags and the bar's body set Start, End or move both, and the
// wheel zooms (Ctrl) or pans (no modifier) the view. It reads the view
// through `st` (headW, v0, v1, vspan, tx) and the edit through st.page.
Item {
    id: ruler

    required property var st
    readonly property var page: st.page

    readonly property var ticks: TimelineModel.rulerTicks(st.v0, st.vspan, width)
    readonly property real step: ticks.step
    readonly property real first: ticks.first

    clip: true

    function xOf(ms) { return st.tx(ms) * width }

    Repeater {
        objectName: "minorTicks"
        model: ruler.ticks.minor
        Rectangle {
            required property int index
            readonly property real ms: ruler.first - ruler.step + index * ruler.step / 5
            x: ruler.xOf(ms)
            y: ruler.height - 3
            width: 1
            height: 3
            color: Theme.border
            visible: index % 5 !== 0
        }
    }

    Repeater {
        objectName: "majorTicks"
        model: ruler.ticks.major
        Item {
            required property int index
            readonly property real ms: ruler.first + index * ruler.step
            readonly property alias text: label.text
            x: ruler.xOf(ms)
            height: ruler.height
            Rectangle {
                y: ruler.height - 7
                width: 1
                height: 7
                color: Theme.border
            }
            Text {
                id: label
                x: 3
                y: 20
                text: ruler.step < 1000 ? ruler.page.fmt1(parent.ms) : ruler.page.fmt(parent.ms)
                font.pixelSize: 10
                color: Theme.textMuted
            }
        }
    }

    Repeater {
        objectName: "momentMarks"
        model: ruler.page && ruler.page.moments ? ruler.page.moments : []
        Rectangle {
            required property var modelData
            readonly property real f: ruler.st.tx(modelData.ms)
            visible: f >= 0 && f <= 1
            x: f * ruler.width - 4
            y: 13
            width: 7
            height: 7
            radius: 2
            rotation: 45
            color: Theme.marker
        }
    }

    MouseArea {
        id: scrubArea
        objectName: "scrubArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        function go(mx) {
            ruler.page.scrubTo(ruler.st.v0 + Math.max(0, Math.min(1, mx / ruler.width)) * ruler.st.vspan)
        }
        onPressed: mouse => go(mouse.x)
        onPositionChanged: mouse => {
            if (pressed)
                go(mouse.x)
        }
    }

    Item {
        id: selBar
        objectName: "selBar"
        width: ruler.width
        height: 12

        readonly property real ix: ruler.xOf(ruler.page.inMs)
        readonly property real ox: ruler.xOf(ruler.page.outMs)

        Rectangle {
            objectName: "selBody"
            readonly property bool hot: selMouse.mode === "body" || selMouse.hov === "body"
            x: Math.max(-4, selBar.ix)
            width: Math.max(2, Math.min(ruler.width + 4, selBar.ox) - x)
            y: 1
            height: 10
            radius: 4
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, hot ? 0.32 : 0.18)
            border.width: 1
            border.color: Theme.accent
        }
        Rectangle {
            objectName: "inFlag"
            visible: selBar.ix >= -6 && selBar.ix <= ruler.width + 6
            x: selBar.ix - 6
            width: selMouse.mode === "in" || selMouse.hov === "in" ? 13 : 11
            height: 14
            radius: 3
            color: selMouse.mode === "in" ? "white" : Theme.accent
        }
        Rectangle {
            objectName: "outFlag"
            visible: selBar.ox >= -6 && selBar.ox <= ruler.width + 6
            width: selMouse.mode === "out" || selMouse.hov === "out" ? 13 : 11
            x: selBar.ox - width + 6
            height: 14
            radius: 3
            color: selMouse.mode === "out" ? "white" : Theme.accent
        }

        MouseArea {
            id: selMouse
            objectName: "selMouse"
            width: selBar.width
            height: selBar.height + 2
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton

            property string mode: ""
            property real grab: 0
            property real len: 0
            readonly property string hov: containsMouse && pressedButtons === 0 ? hit(mouseX) : ""

            function hit(mx) { return TimelineModel.hitZone(mx, selBar.ix, selBar.ox) }
            function msAt(mx) { return ruler.st.v0 + mx / ruler.width * ruler.st.vspan }

            cursorShape: mode === "in" || mode === "out" || hov === "in" || hov === "out" ? Qt.SizeHorCursor
                         : mode === "body" || hov === "body" ? Qt.SizeAllCursor : Qt.PointingHandCursor

            // A tip of its own: the shared one takes its text only when it
            // is asked to show, before the delay, and would keep that.
            ToolTip {
                objectName: "selTip"
                visible: selMouse.hov !== ""
                delay: 600
                x: Math.max(0, Math.min(selMouse.width - width, selMouse.mouseX - width / 2))
                y: selMouse.height + 4
                text: selMouse.hov === "body" ? qsTr("Drag to move the selection")
                      : selMouse.hov === "in" ? qsTr("Drag to set %1   %2").arg(qsTr("Start")).arg("I")
                      : selMouse.hov === "out" ? qsTr("Drag to set %1   %2").arg(qsTr("End")).arg("O") : ""
            }

            onPressed: mouse => {
                const p = ruler.page
                mode = hit(mouse.x)
                if (mode === "body") {
                    grab = msAt(mouse.x) - p.inMs
                    len = p.outMs - p.inMs
                } else if (mode === "") {
                    p.scrubTo(msAt(mouse.x))
                }
            }
            onPositionChanged: mouse => {
                if (!pressed)
                    return
                const p = ruler.page
                const t = msAt(mouse.x)
                if (mode === "in") {
                    p.inMs = Math.round(Math.max(0, Math.min(p.outMs - 200, t)))
                } else if (mode === "out") {
                    p.outMs = Math.round(Math.min(p.selDur, Math.max(p.inMs + 200, t)))
                } else if (mode === "body") {
                    // The edge that leads the move is written first, so that
                    // what sees the first write sees the union of the old and
                    // the new selection.
                    const a = Math.round(Math.max(0, Math.min(p.selDur - len, t - grab)))
                    if (a > p.inMs) {
                        p.outMs = a + len
                        p.inMs = a
                    } else {
                        p.inMs = a
                        p.outMs = a + len
                    }
                } else {
                    p.scrubTo(t)
                }
            }
            onReleased: mode = ""
            onCanceled: mode = ""
        }
    }

    WheelHandler {
        objectName: "rulerZoomWheel"
        target: null
        acceptedModifiers: Qt.ControlModifier
        onWheel: event => ruler.st.zoomAtPx(event.angleDelta.y, point.position.x)
    }
    WheelHandler {
        objectName: "rulerPanWheel"
        target: null
        acceptedModifiers: Qt.NoModifier
        onWheel: event => ruler.st.panBy(-(event.angleDelta.y + event.angleDelta.x) / 120 * 0.1)
    }
}
