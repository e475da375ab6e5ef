// The aim card: the path the mouse takes while the left button is held (a
// spray), drawn from the top centre downward the way a weapon's recoil is
// pulled down, the spray before it as a faint dashed line, an arrow for the
// mouse's direction and speed while not firing, and four figures: how long
// the spray lasts, how far the mouse was pulled down, how far it drifted
// sideways and the mouse speed. A picture of the movement only.
//
// Everything comes from the input monitor (app.keys), in raw mouse counts;
// the card scales the paths to fit. It is one of the monitor's users while
// shown.
import QtQuick
import QtQuick.Shapes

Item {
    id: card

    property bool active: false
    readonly property QtObject keys: app.keys || null
    readonly property bool firing: !!keys && keys.firing

    readonly property color accent: Theme.accent
    readonly property real accentLuma: 0.299 * accent.r + 0.587 * accent.g + 0.114 * accent.b
    // Text on the accent: dark on a light accent. (Held by a helper object:
    // the compiled document does not evaluate a binding declared on a
    // property whose name begins with "on".)
    readonly property alias onAccent: ink.onAccent
    readonly property color ice: "#7fe8ff"
    readonly property string face: "Bahnschrift"
    readonly property string mono: "Consolas"
    readonly property real frameRadius: 4

    readonly property int sprayMs: keys ? keys.sprayMs : 0
    readonly property int pull: keys ? keys.pull : 0
    readonly property int drift: keys ? keys.drift : 0
    readonly property int speed: keys ? keys.speed : 0
    readonly property bool fast: !firing && speed > 40
    readonly property color grey: Qt.rgba(1, 1, 1, 0.18)

    implicitWidth: 404
    implicitHeight: body.implicitHeight + 32

    function fmt(n) {
        return Number(n).toLocaleString(Qt.locale("en_US"), "f", 0)
    }

    // One scale for the spray and the ghost, so that the two compare: at
    // most 0.15, and small enough that 150 px below the start and 85 px to
    // either side hold every point.
    function scaleFor(spray, ghost) {
        let mx = 1
        let my = 1
        for (const list of [spray, ghost]) {
            for (let i = 0; i < list.length; ++i) {
                mx = Math.max(mx, Math.abs(list[i].x))
                my = Math.max(my, Math.abs(list[i].y))
            }
        }
        return Math.min(0.15, 150 / my, 85 / mx)
    }

    // Where a point of a spray lies on the drawing area.
    function plotPoint(p, s) {
        return Qt.point(100 + s * p.x, 24 + s * p.y)
    }

    // Length of the direction arrow for a speed above 40 counts per second.
    function arrowLength(sp) {
        return Math.min(80, 14 + sp / 40)
    }

    Component.onCompleted: {
        if (card.active)
            app.use(app.keys, card, true)
    }
    onActiveChanged: app.use(app.keys, card, card.active)
    Component.onDestruction: app.use(app.keys, card, false)

    QtObject {
        id: ink
        readonly property color onAccent: card.accentLuma > 0.55 ? "#12060d" : "#ffffff"
    }

    // The plate with its top-left and bottom-right corners cut.
    Shape {
        objectName: "plate"
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true
        layer.textureSize: Qt.size(Math.ceil(width * 2), Math.ceil(height * 2))

        ShapePath {
            fillColor: Qt.rgba(6 / 255, 9 / 255, 14 / 255, 0.86)
            strokeColor: Qt.rgba(1, 1, 1, 0.09)
            strokeWidth: 1
            startX: 16
            startY: 0
            PathLine { x: card.width; y: 0 }
            PathLine { x: card.width; y: card.height - 16 }
            PathLine { x: card.width - 16; y: card.height }
            PathLine { x: 0; y: card.height }
            PathLine { x: 0; y: 16 }
            PathLine { x: 16; y: 0 }
        }
    }

    Rectangle { x: card.width - 20; y: 6; width: 14; height: 2; color: card.accent }
    Rectangle { x: card.width - 8; y: 6; width: 2; height: 14; color: card.accent }
    Rectangle { x: 6; y: card.height - 8; width: 14; height: 2; color: card.accent }
    Rectangle { x: 6; y: card.height - 20; width: 2; height: 14; color: card.accent }

    Column {
        id: body
        objectName: "body"
        x: 16
        y: 14
        width: card.width - 32
        spacing: 12

        Item {
            objectName: "header"
            width: parent.width
            height: 22

            Row {
                spacing: 10
                anchors.verticalCenter: parent.verticalCenter

                Item {
                    id: tag
                    objectName: "tag"
                    width: tagLabel.implicitWidth + 24
                    height: 22
                    Shape {
                        anchors.fill: parent
                        ShapePath {
                            fillColor: card.accent
                            strokeWidth: -1
                            startX: 6
                            startY: 0
                            PathLine { x: tag.width; y: 0 }
                            PathLine { x: tag.width - 6; y: 22 }
                            PathLine { x: 0; y: 22 }
                            PathLine { x: 6; y: 0 }
                        }
                    }
                    Text {
                        id: tagLabel
                        objectName: "tagLabel"
                        anchors.centerIn: parent
                        text: "AIM"
                        font.family: card.face
                        font.pixelSize: 12
                        font.bold: true
                        font.letterSpacing: 2.5
                        color: card.onAccent
                    }
                }
                Text {
                    objectName: "caption"
                    anchors.verticalCenter: parent.verticalCenter
                    text: "SPRAY // MOUSE"
                    font.family: card.mono
                    font.pixelSize: 10
                    font.letterSpacing: 1
                    color: Qt.rgba(1, 1, 1, 0.6)
                }
            }

            Rectangle {
                objectName: "chip"
                anchors.right: parent.right
                anchors.rightMargin: 22
                anchors.verticalCenter: parent.verticalCenter
                width: chipLabel.implicitWidth + 20
                height: 22
                color: card.firing ? card.accent : Qt.rgba(1, 1, 1, 0.06)
                border.width: card.firing ? 0 : 1
                border.color: Qt.rgba(1, 1, 1, 0.10)
                Text {
                    id: chipLabel
                    objectName: "chipLabel"
                    anchors.centerIn: parent
                    text: card.firing ? "● FIRING" : "READY"
                    font.family: card.mono
                    font.pixelSize: 11
                    font.weight: Font.Black
                    font.letterSpacing: 1
                    color: card.firing ? card.onAccent : Qt.rgba(1, 1, 1, 0.82)
                }
            }
        }

        Row {
            objectName: "mainRow"
            spacing: 14

            Canvas {
                id: plot
                objectName: "plot"
                width: 200
                height: 200
                antialiasing: true

                Connections {
                    target: card.keys
                    ignoreUnknownSignals: true
                    function onAimChanged() { plot.requestPaint() }
                }
                Connections {
                    target: Theme
                    function onAccentChanged() { plot.requestPaint() }
                }

                // A path through the points of a spray: a move to the first,
                // straight lines to the others.
                function path(ctx, list, s) {
                    ctx.beginPath()
                    ctx.moveTo(100 + s * list[0].x, 24 + s * list[0].y)
                    for (let i = 1; i < list.length; ++i)
                        ctx.lineTo(100 + s * list[i].x, 24 + s * list[i].y)
                }

                onPaint: {
                    const ctx = getContext("2d")
                    const cx = 100
                    const cy = 100
                    const accent = card.accent
                    ctx.reset()
                    ctx.clearRect(0, 0, width, height)
                    ctx.fillStyle = Qt.rgba(1, 1, 1, 0.02)
                    ctx.fillRect(0, 0, width, height)

                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.08)
                    ctx.lineWidth = 1
                    ctx.beginPath()
                    ctx.arc(cx, cy, 80, 0, 2 * Math.PI)
                    ctx.stroke()
                    ctx.setLineDash([2, 4])
                    ctx.beginPath()
                    ctx.arc(cx, cy, 40, 0, 2 * Math.PI)
                    ctx.stroke()
                    ctx.setLineDash([])

                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.06)
                    ctx.beginPath()
                    ctx.moveTo(cx, 6)
                    ctx.lineTo(cx, 194)
                    ctx.moveTo(6, cy)
                    ctx.lineTo(194, cy)
                    ctx.stroke()

                    ctx.strokeStyle = accent
                    ctx.lineWidth = 2
                    ctx.globalAlpha = 0.8
                    ctx.beginPath()
                    ctx.moveTo(4, 18); ctx.lineTo(4, 4); ctx.lineTo(18, 4)
                    ctx.moveTo(182, 4); ctx.lineTo(196, 4); ctx.lineTo(196, 18)
                    ctx.moveTo(196, 182); ctx.lineTo(196, 196); ctx.lineTo(182, 196)
                    ctx.moveTo(18, 196); ctx.lineTo(4, 196); ctx.lineTo(4, 182)
                    ctx.stroke()
                    ctx.globalAlpha = 1

                    // Each list is read once and copied: indexing the
                    // monitor's list itself would read it again every time.
                    const spray = card.keys ? card.keys.spray.slice() : []
                    const ghost = card.keys ? card.keys.ghost.slice() : []
                    const s = card.scaleFor(spray, ghost)
                    ctx.lineCap = "round"
                    ctx.lineJoin = "round"

                    if (ghost.length > 1) {
                        path(ctx, ghost, s)
                        ctx.setLineDash([3, 4])
                        ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.30)
                        ctx.lineWidth = 2
                        ctx.stroke()
                        ctx.setLineDash([])
                    }

                    const firing = card.firing
                    if (spray.length > 1) {
                        path(ctx, spray, s)
                        ctx.strokeStyle = accent
                        ctx.lineWidth = 7
                        ctx.globalAlpha = firing ? 0.28 : 0.1
                        ctx.stroke()
                        ctx.lineWidth = 2.6
                        ctx.globalAlpha = firing ? 1 : 0.65
                        ctx.stroke()
                        ctx.globalAlpha = 1
                        if (firing) {
                            const head = card.plotPoint(spray[spray.length - 1], s)
                            ctx.beginPath()
                            ctx.arc(head.x, head.y, 9, 0, 2 * Math.PI)
                            ctx.lineWidth = 1.5
                            ctx.strokeStyle = accent
                            ctx.stroke()
                            ctx.beginPath()
                            ctx.arc(head.x, head.y, 3.5, 0, 2 * Math.PI)
                            ctx.fillStyle = "#ffffff"
                            ctx.fill()
                        }
                    }

                    const sp = card.speed
                    if (!firing && sp > 40) {
                        const d = card.keys.direction
                        const len = card.arrowLength(sp)
                        const ex = cx + d.x / sp * len
                        const ey = cy + d.y / sp * len
                        ctx.globalAlpha = 0.9
                        ctx.strokeStyle = card.ice
                        ctx.lineWidth = 3
                        ctx.beginPath()
                        ctx.moveTo(cx, cy)
                        ctx.lineTo(ex, ey)
                        ctx.stroke()
                        ctx.fillStyle = card.ice
                        ctx.beginPath()
                        ctx.arc(ex, ey, 4, 0, 2 * Math.PI)
                        ctx.fill()
                        ctx.globalAlpha = 1
                    }

                    ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.75)
                    ctx.lineWidth = 1.5
                    ctx.beginPath()
                    ctx.moveTo(cx - 6, cy); ctx.lineTo(cx - 2, cy)
                    ctx.moveTo(cx + 2, cy); ctx.lineTo(cx + 6, cy)
                    ctx.moveTo(cx, cy - 6); ctx.lineTo(cx, cy - 2)
                    ctx.moveTo(cx, cy + 2); ctx.lineTo(cx, cy + 6)
                    ctx.stroke()
                }
            }

            Column {
                objectName: "figures"
                width: body.width - 214
                spacing: 8

                Tile {
                    objectName: "sprayTile"
                    caption: "SPRAY"
                    value: (card.sprayMs / 1000).toFixed(1) + "s"
                    edge: card.firing ? card.accent : card.grey
                }
                Tile {
                    objectName: "pullTile"
                    caption: "PULL DOWN"
                    value: card.fmt(Math.max(0, card.pull))
                    edge: card.accent
                }
                Tile {
                    objectName: "driftTile"
                    caption: "DRIFT"
                    value: (card.drift < 0 ? "←" : "→") + card.fmt(Math.abs(card.drift))
                    edge: card.grey
                }
                Tile {
                    objectName: "speedTile"
                    caption: "MOUSE SPEED"
                    value: card.fmt(card.speed) + "/s"
                    edge: card.fast ? card.ice : card.grey
                }
            }
        }

        Row {
            objectName: "legend"
            spacing: 14
            Legend { label: "THIS SPRAY"; swatch: card.accent; swatchHeight: 3 }
            Legend { label: "LAST SPRAY"; swatch: Qt.rgba(1, 1, 1, 0.45); swatchHeight: 2; swatchOpacity: 0.7 }
            Legend { label: "MOUSE DIR"; swatch: card.ice; swatchHeight: 3 }
        }
    }

    component Tile: Rectangle {
        property string caption
        property string value
        property color edge

        width: parent.width
        height: 46
        color: Qt.rgba(1, 1, 1, 0.04)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.07)

        Rectangle {
            objectName: "edge"
            width: 2
            height: parent.height
            color: parent.edge
        }
        Column {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                objectName: "caption"
                text: parent.parent.caption
                font.family: card.face
                font.pixelSize: 10
                font.bold: true
                font.letterSpacing: 2
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            Text {
                objectName: "value"
                text: parent.parent.value
                font.family: card.mono
                font.pixelSize: 18
                font.weight: Font.Black
                color: "#ffffff"
            }
        }
    }

    component Legend: Row {
        property string label
        property color swatch
        property real swatchHeight: 3
        property real swatchOpacity: 1

        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: parent.swatchHeight
            color: parent.swatch
            opacity: parent.swatchOpacity
        }
        Text {
            text: parent.label
            font.family: card.mono
            font.pixelSize: 10
            font.letterSpacing: 0.5
            color: Qt.rgba(1, 1, 1, 0.66)
        }
    }
}
