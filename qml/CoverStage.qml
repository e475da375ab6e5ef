// The cover maker's stage: the cover as the renderer draws it, at the
// largest 16:9 size that fits the box, with a box over every layer to move,
// turn and resize it, the zoomed background to drag, and the keys that
// nudge and delete. Every gesture is one history step, closed when the
// pointer is let go.
import QtQuick
import Korvel
import QtQuick.Controls

Item {
    id: stageBox
    objectName: "stageBox"
    property Item maker: null

    readonly property alias stage: stage
    readonly property string src: maker && maker.acc ? maker.acc.coverSource(maker.doc) : ""
    property bool useA: true

    // A new picture goes to the hidden image and is shown once it is ready,
    // so a drag never blanks the stage. The hidden image may already hold
    // this very document (after an undo): it is then shown at once, since
    // the same address loads nothing again.
    function offer() {
        const img = useA ? imgB : imgA
        if (img.source.toString() === src && img.status === Image.Ready && src !== "")
            useA = !useA
        else
            img.source = src
    }
    onSrcChanged: offer()
    Component.onCompleted: offer()

    function clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)) }

    Rectangle {
        id: stage
        objectName: "stage"
        width: Math.min(stageBox.width, stageBox.height * 16 / 9)
        height: width * 9 / 16
        anchors.centerIn: parent
        color: Theme.bg
        radius: 8
        clip: true
        focus: true
        Component.onCompleted: forceActiveFocus()

        property bool guideV: false
        property bool guideH: false

        Keys.onPressed: event => {
            const m = stageBox.maker
            if (m.sel < 0 || m.cur === null) {
                event.accepted = false
                return
            }
            const step = (event.modifiers & Qt.ShiftModifier) ? 10 : 1
            const c = stageBox.maker.centreOf(m.cur)
            if (event.key === Qt.Key_Left)
                m.setLayer(m.sel, { x: c[0] - step / 1280 })
            else if (event.key === Qt.Key_Right)
                m.setLayer(m.sel, { x: c[0] + step / 1280 })
            else if (event.key === Qt.Key_Up)
                m.setLayer(m.sel, { y: c[1] - step / 720 })
            else if (event.key === Qt.Key_Down)
                m.setLayer(m.sel, { y: c[1] + step / 720 })
            else if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace)
                m.removeLayer(m.sel)
            else {
                event.accepted = false
                return
            }
            event.accepted = true
        }

        Image {
            id: imgA
            objectName: "imgA"
            anchors.fill: parent
            asynchronous: true
            cache: false
            visible: stageBox.useA
            sourceSize: Qt.size(Math.round(stage.width * 1.5), Math.round(stage.height * 1.5))
            Accessible.role: Accessible.Graphic
            Accessible.name: "Cover maker preview"
            onStatusChanged: if (status === Image.Ready && !stageBox.useA) stageBox.useA = true
        }
        Image {
            id: imgB
            objectName: "imgB"
            anchors.fill: parent
            asynchronous: true
            cache: false
            visible: !stageBox.useA
            sourceSize: Qt.size(Math.round(stage.width * 1.5), Math.round(stage.height * 1.5))
            onStatusChanged: if (status === Image.Ready && stageBox.useA) stageBox.useA = false
        }

        // The background: a press selects it, a drag pans a zoomed picture.
        MouseArea {
            id: bgArea
            objectName: "bgArea"
            anchors.fill: parent
            property point p0
            property real panX0: 0
            property real panY0: 0
            onPressed: mouse => {
                const m = stageBox.maker
                m.sel = -1
                stage.forceActiveFocus()
                p0 = Qt.point(mouse.x, mouse.y)
                panX0 = Number(m.doc.panX) || 0
                panY0 = Number(m.doc.panY) || 0
            }
            onPositionChanged: mouse => {
                const m = stageBox.maker
                const z = Number(m.doc.zoom) || 1
                if (z <= 1.001)
                    return
                const k = 2 / (stage.width * (z - 1))
                m.setDoc({ panX: stageBox.clamp(panX0 - (mouse.x - p0.x) * k, -1, 1),
                           panY: stageBox.clamp(panY0 - (mouse.y - p0.y) * k, -1, 1) })
            }
            onReleased: stageBox.maker.pushHist()
            onCanceled: stageBox.maker.pushHist()
        }

        Rectangle {
            objectName: "guideV"
            x: stage.width / 2 - 1
            width: 2
            height: stage.height
            color: "#ff4fd8"
            visible: stage.guideV
        }
        Rectangle {
            objectName: "guideH"
            y: stage.height / 2 - 1
            width: stage.width
            height: 2
            color: "#ff4fd8"
            visible: stage.guideH
        }

        // Where YouTube draws the video's length over a cover.
        Rectangle {
            objectName: "timeBadge"
            width: stage.width * 0.085
            height: stage.height * 0.065
            x: stage.width - stage.width * 0.01 - width
            y: stage.height - stage.height * 0.015 - height
            color: Qt.rgba(0, 0, 0, 0.35)
            radius: 4
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.55)
            Text {
                anchors.centerIn: parent
                text: qsTr("time")
                font.pixelSize: 10
                color: Qt.rgba(1, 1, 1, 0.8)
                textFormat: Text.PlainText
            }
        }

        // One box per layer; the count as the model keeps the boxes (and
        // the pointer's grab) across the documents of a drag.
        Repeater {
            id: boxes
            objectName: "boxes"
            model: stageBox.maker ? stageBox.maker.rects.length : 0
            delegate: Item {
                id: box
                required property int index
                readonly property int li: index
                readonly property var r: stageBox.maker.rects[li] || { x: 0, y: 0, w: 0, h: 0 }
                readonly property var entry: stageBox.maker.doc.layers[li] || null
                readonly property bool selected: stageBox.maker.sel === li
                objectName: "box" + li
                visible: !(entry && entry.hidden === true)
                x: r.x * stage.width
                y: r.y * stage.height
                width: Math.max(12, r.w * stage.width)
                height: Math.max(12, r.h * stage.height)
                rotation: stageBox.maker.rotationOf(entry)

                function centreOnStage() { return box.mapToItem(stage, box.width / 2, box.height / 2) }

                Rectangle {
                    objectName: "outline"
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: 3
                    color: "transparent"
                    border.color: "#3da2ff"
                    border.width: box.selected ? 2 : moveArea.containsMouse ? 1 : 0
                    visible: border.width > 0
                }

                MouseArea {
                    id: moveArea
                    objectName: "moveArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.SizeAllCursor
                    property point p0
                    property real x0: 0
                    property real y0: 0
                    onPressed: mouse => {
                        const m = stageBox.maker
                        m.sel = box.li
                        m.selWord = -1
                        stage.forceActiveFocus()
                        p0 = mapToItem(stage, mouse.x, mouse.y)
                        const c = stageBox.maker.centreOf(box.entry)
                        x0 = c[0]
                        y0 = c[1]
                    }
                    onPositionChanged: mouse => {
                        if (!pressed)
                            return
                        const q = mapToItem(stage, mouse.x, mouse.y)
                        let nx = x0 + (q.x - p0.x) / stage.width
                        let ny = y0 + (q.y - p0.y) / stage.height
                        stage.guideV = Math.abs(nx - 0.5) < 0.012
                        if (stage.guideV)
                            nx = 0.5
                        stage.guideH = Math.abs(ny - 0.5) < 0.02
                        if (stage.guideH)
                            ny = 0.5
                        stageBox.maker.setLayer(box.li, { x: stageBox.clamp(nx, -0.2, 1.2),
                                                          y: stageBox.clamp(ny, -0.2, 1.2) })
                    }
                    function end() {
                        stage.guideV = false
                        stage.guideH = false
                        stageBox.maker.pushHist()
                    }
                    onReleased: end()
                    onCanceled: end()
                }

                // The rotate handle: a stem and a knob above the top edge.
                Rectangle {
                    visible: box.selected
                    x: box.width / 2 - 1
                    y: -26
                    width: 2
                    height: 24
                    color: "#3da2ff"
                }
                Rectangle {
                    objectName: "rotateKnob"
                    visible: box.selected
                    x: box.width / 2 - 9
                    y: -36
                    width: 18
                    height: 18
                    radius: 9
                    color: "#ffffff"
                    border.width: 2
                    border.color: "#3da2ff"
                }
                MouseArea {
                    objectName: "rotateHandle"
                    visible: box.selected
                    enabled: box.selected
                    x: box.width / 2 - 15
                    y: -42
                    width: 30
                    height: 30
                    cursorShape: Qt.PointingHandCursor
                    Accessible.role: Accessible.Button
                    Accessible.name: "Rotate handle"
                    property point c0
                    onPressed: c0 = box.centreOnStage()
                    onPositionChanged: mouse => {
                        if (!pressed)
                            return
                        const q = mapToItem(stage, mouse.x, mouse.y)
                        let a = Math.atan2(q.y - c0.y, q.x - c0.x) * 180 / Math.PI + 90
                        if (a > 180)
                            a -= 360
                        const near = Math.round(a / 45) * 45
                        if (Math.abs(a - near) <= 4)
                            a = near
                        stageBox.maker.setLayer(box.li, { rot: Math.round(a), tilt: undefined })
                    }
                    onReleased: stageBox.maker.pushHist()
                    onCanceled: stageBox.maker.pushHist()
                }

                // The resize handle on the bottom-right corner.
                Rectangle {
                    objectName: "resizeKnob"
                    visible: box.selected
                    x: box.width - 7
                    y: box.height - 7
                    width: 14
                    height: 14
                    radius: 3
                    color: "#ffffff"
                    border.width: 2
                    border.color: "#3da2ff"
                }
                MouseArea {
                    objectName: "resizeHandle"
                    visible: box.selected
                    enabled: box.selected
                    x: box.width - 13
                    y: box.height - 13
                    width: 26
                    height: 26
                    cursorShape: Qt.SizeFDiagCursor
                    property point c0
                    property real d0: 8
                    property real s0: 100
                    onPressed: mouse => {
                        c0 = box.centreOnStage()
                        const p = mapToItem(stage, mouse.x, mouse.y)
                        d0 = Math.max(8, Math.hypot(p.x - c0.x, p.y - c0.y))
                        s0 = Number(box.entry.size) || 100
                    }
                    onPositionChanged: mouse => {
                        if (!pressed)
                            return
                        const q = mapToItem(stage, mouse.x, mouse.y)
                        const k = Math.max(0.15, Math.hypot(q.x - c0.x, q.y - c0.y) / d0)
                        const t = box.entry.type
                        const lim = t === "badge" ? [10, 120] : t === "text" ? [16, 400] : [20, 720]
                        stageBox.maker.setLayer(box.li, { size: Math.round(stageBox.clamp(s0 * k, lim[0], lim[1])) })
                    }
                    onReleased: stageBox.maker.pushHist()
                    onCanceled: stageBox.maker.pushHist()
                }
            }
        }

        BusyIndicator {
            objectName: "busyIndicator"
            anchors.centerIn: parent
            running: stageBox.maker !== null && stageBox.maker.busy
            visible: running
        }
    }
}
