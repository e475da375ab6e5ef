// The aiming mark: one of seven shapes, each drawn twice (a dark edge a
// little wider than the line, then the line in its colour) so that it stays
// visible on light and on dark scenes. It knows nothing of settings.
import QtQuick

Item {
    id: root

    property int style: 1
    property color color: "#39ff7a"
    property real size: 28
    property real thickness: 2
    property real gap: 6
    property real alpha: 0.95
    readonly property int styleCount: 7

    width: Math.ceil(size) + 6
    height: width
    opacity: alpha

    onStyleChanged: canvas.requestPaint()
    onColorChanged: canvas.requestPaint()
    onSizeChanged: canvas.requestPaint()
    onThicknessChanged: canvas.requestPaint()
    onGapChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()

    Canvas {
        id: canvas
        anchors.fill: parent
        antialiasing: true

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.clearRect(0, 0, width, height)
            const c = width / 2
            const r = root.size / 2
            const t = root.thickness
            const g = Math.min(root.gap, 0.6 * r)
            const passes = [
                { colour: "#000000", width: t + 2, alpha: 0.75, edge: 1 },
                { colour: root.color, width: t, alpha: 1, edge: 0 },
            ]
            for (const pass of passes) {
                ctx.strokeStyle = pass.colour
                ctx.fillStyle = pass.colour
                ctx.lineWidth = pass.width
                ctx.globalAlpha = pass.alpha
                ctx.lineCap = "round"
                ctx.beginPath()
                switch (root.style) {
                case 0:
                    ctx.arc(c, c, 1.3 * t + pass.edge, 0, 2 * Math.PI)
                    ctx.fill()
                    break
                case 1:
                    ctx.moveTo(c - r, c); ctx.lineTo(c + r, c)
                    ctx.moveTo(c, c - r); ctx.lineTo(c, c + r)
                    ctx.stroke()
                    break
                case 2:
                case 5:
                    ctx.moveTo(c - r, c); ctx.lineTo(c - g, c)
                    ctx.moveTo(c + g, c); ctx.lineTo(c + r, c)
                    if (root.style === 2) {
                        ctx.moveTo(c, c - r); ctx.lineTo(c, c - g)
                    }
                    ctx.moveTo(c, c + g); ctx.lineTo(c, c + r)
                    ctx.stroke()
                    break
                case 3:
                case 4:
                    ctx.arc(c, c, 0.6 * r, 0, 2 * Math.PI)
                    ctx.stroke()
                    if (root.style === 4) {
                        ctx.beginPath()
                        ctx.arc(c, c, 1.1 * t + pass.edge, 0, 2 * Math.PI)
                        ctx.fill()
                    }
                    break
                default:
                    ctx.moveTo(c - 0.7 * r, c + 0.35 * r)
                    ctx.lineTo(c, c - 0.35 * r)
                    ctx.lineTo(c + 0.7 * r, c + 0.35 * r)
                    ctx.stroke()
                    break
                }
            }
            ctx.globalAlpha = 1
        }
    }
}
