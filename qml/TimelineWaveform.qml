import QtQuick
import Korvel
import "TimelineModel.js" as TimelineModel

// The waveform of a source lane over the visible range, from the peaks of
// the clip's waves map. A stereo lane shows what leaves on the left output
// above and on the right output below, after the lane's switches, balance
// and layout; a mono lane one row. A muted lane, or a side whose output is
// off, is drawn faint with its own channel's peaks.
Canvas {
    id: wave

    required property var row
    // (The row and the page may go first when the timeline is taken down.)
    readonly property var page: row ? row.page : null
    readonly property var info: row ? row.info : ({})

    readonly property var wl: info.kind === "source" && page && page.waves && page.waves.lanes
                              ? page.waves.lanes[info.k] || null : null
    readonly property var peaks: wl ? wl.peaks : null
    readonly property var pl: wl && row.stereo ? wl.peaksL : null
    readonly property var pr: wl && row.stereo ? wl.peaksR : null
    readonly property var chan: row ? row.chan : null
    property real binMs: page && page.waves ? page.waves.binMs : 10
    readonly property bool muted: !!page && page.rowMuted(info)
    readonly property real a: row && row.st ? row.st.v0 : 0
    readonly property real b: row && row.st ? row.st.v1 : 0
    // The row's colour, read at each paint (a change alone repaints nothing).
    property color col: page ? page.rowColor(info) : "transparent"
    // Paints so far.
    property int paints: 0

    // Exactly these repaint the lane.
    onPeaksChanged: requestPaint()
    onChanChanged: requestPaint()
    onMutedChanged: requestPaint()
    onAChanged: requestPaint()
    onBChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    function peakAt(p, x) { return TimelineModel.peakAt(p, x, width, a, b, binMs) }

    onPaint: {
        ++paints
        const ctx = getContext("2d")
        ctx.clearRect(0, 0, width, height)
        if (!chan)
            return
        if (pl && pr && pl.length > 0)
            paintStereo(ctx)
        else if (peaks && peaks.length > 0)
            paintMono(ctx)
    }

    function paintStereo(ctx) {
        const c = chan
        const g = TimelineModel.outputGains(c)
        const half = height / 2
        const faint = "rgba(255, 255, 255, 0.14)"
        const upperFaint = muted || g.l === 0
        const lowerFaint = muted || g.r === 0
        ctx.fillStyle = "rgba(255, 255, 255, 0.08)"
        ctx.fillRect(0, half, width, 1)
        ctx.fillStyle = "rgba(255, 255, 255, 0.35)"
        ctx.font = "bold 8px sans-serif"
        ctx.fillText("L", 4, 9)
        ctx.fillText("R", 4, half + 9)
        const ups = []
        const downs = []
        for (let x = 14; x < width; ++x) {
            const vl = peakAt(pl, x)
            const vr = peakAt(pr, x)
            const left = (c.mode === "swap" ? vr : c.mode === "mono" ? (vl + vr) / 2 : vl) * g.l
            const right = (c.mode === "swap" ? vl : c.mode === "mono" ? (vl + vr) / 2 : vr) * g.r
            ups.push(upperFaint ? (c.mode === "swap" ? vr : vl) : left)
            downs.push(lowerFaint ? (c.mode === "swap" ? vl : vr) : right)
        }
        const bars = (values, top, fill) => {
            ctx.fillStyle = fill
            for (let i = 0; i < values.length; ++i) {
                const h = Math.max(1, values[i] / 255 * (half - 3))
                ctx.fillRect(14 + i, top + (half - h) / 2, 1, h)
            }
        }
        bars(ups, 0, upperFaint ? faint : String(col))
        bars(downs, half, lowerFaint ? faint : String(col))
    }

    function paintMono(ctx) {
        const p = peaks
        ctx.fillStyle = muted ? "rgba(255, 255, 255, 0.18)" : String(col)
        for (let x = 0; x < width; ++x) {
            const h = Math.max(1, peakAt(p, x) / 255 * (height - 4))
            ctx.fillRect(x, (height - h) / 2, 1, h)
        }
    }
}
