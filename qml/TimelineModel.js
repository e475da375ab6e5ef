// The Clip Studio timeline's view arithmetic: the span of the clip, the
// visible range at a zoom and the operations that zoom, pan and follow it,
// the zoom and video texts, the order of the lanes and the timeline's
// height. Pure functions of plain values: the timeline passes its state in
// and assigns what comes back.
//
// A view is { zoom, v0 } over the clip t0 .. t1 (ms); its visible range is
// v0 .. v0 + (t1 - t0) / zoom.
.pragma library

var kHeadW = 236
var kRowH = 30
var kStereoH = 48
var kVideoH = 56
var kNarrowW = 1400
// Lanes that show whole before the lane view scrolls.
var kShownRows = 7

// The end of the timeline for a clip of `selDur` ms: never below 200 ms.
function end(selDur) {
    return Math.max(200, Number(selDur) || 0)
}

// The highest zoom: one second in view, at most 400, at least 1.
function maxZoom(span) {
    return Math.max(1, Math.min(400, span / 1000))
}

// v0 put back into the clip for a visible range of `vspan`.
function clampV0(v0, t0, t1, vspan) {
    return Math.max(t0, Math.min(t1 - vspan, v0))
}

// The anchor of a zoom without one: the playhead when it is in view, else
// the middle of the view.
function defaultAnchor(pos, v0, vspan) {
    return pos >= v0 && pos <= v0 + vspan ? pos : v0 + vspan / 2
}

// The view zoomed to `z` about `anchor`: the anchor keeps its place in the
// lane area unless the clip's ends push the view back.
function zoomed(view, z, anchor, t0, t1) {
    const span = t1 - t0
    const f = (anchor - view.v0) / (span / view.zoom)
    const zoom = Math.max(1, Math.min(maxZoom(span), z))
    const vspan = span / zoom
    return { zoom: zoom, v0: clampV0(anchor - f * vspan, t0, t1, vspan) }
}

// The wheel's zoom: `delta` in eighths of a degree (120 a notch, positive
// zooms in) about the time under the pointer at `px` of `laneW`.
function wheelZoomed(view, delta, px, laneW, t0, t1) {
    const vspan = (t1 - t0) / view.zoom
    const anchor = view.v0 + Math.max(0, Math.min(1, px / laneW)) * vspan
    return zoomed(view, view.zoom * Math.pow(2, delta / 480), anchor, t0, t1)
}

// v0 after moving the view by `frac` of its length.
function panned(view, frac, t0, t1) {
    const vspan = (t1 - t0) / view.zoom
    return clampV0(view.v0 + frac * vspan, t0, t1, vspan)
}

// The view after the span changed to t0 .. t1.
function respanned(view, t0, t1) {
    const zoom = Math.min(view.zoom, maxZoom(t1 - t0))
    return { zoom: zoom, v0: clampV0(view.v0, t0, t1, (t1 - t0) / zoom) }
}

// The new v0 after the playhead moved to `p`, or null when the view stays:
// while playing (and following) it turns a page once the playhead reaches
// the last 4 % of the view; paused it centres on a playhead outside it.
function followed(view, p, playing, followOn, dragging, t0, t1) {
    if (view.zoom <= 1 || dragging)
        return null
    const vspan = (t1 - t0) / view.zoom
    const v1 = view.v0 + vspan
    let v0
    if (playing) {
        if (!followOn || (p <= v1 - 0.04 * vspan && p >= view.v0))
            return null
        v0 = p - 0.04 * vspan
    } else {
        if (p >= view.v0 && p <= v1)
            return null
        v0 = p - vspan / 2
    }
    v0 = clampV0(v0, t0, t1, vspan)
    return v0 !== view.v0 ? v0 : null
}

// Halves upwards to `places` decimals.
function roundUp(v, places) {
    const m = Math.pow(10, places)
    return Math.floor(v * m + 0.5 + 1e-9) / m
}

function zoomText(zoom) {
    if (zoom < 1.05)
        return "1×"
    if (zoom < 9.95)
        return roundUp(zoom, 1).toFixed(1) + "×"
    return Math.floor(zoom + 0.5) + "×"
}

// The first line of the video lane's information: codec, size, rate, HDR.
function vinfo1(info) {
    if (!info || info.ok !== true)
        return ""
    const parts = []
    if (info.vcodec)
        parts.push(info.vcodec)
    parts.push(info.w + "×" + info.h)
    if (info.fps > 0)
        parts.push(String(Math.round(info.fps * 100) / 100) + " fps")
    if (info.hdr === true)
        parts.push("HDR")
    return parts.join(" · ")
}

// The second line: bit rate, duration (`fmt`), size (`sizeText`).
function vinfo2(info, fmt, sizeText) {
    if (!info || info.ok !== true)
        return ""
    const kbps = Number(info.kbps) || 0
    const rate = kbps >= 1000 ? (kbps / 1000).toFixed(1) + " Mbps" : Math.round(kbps) + " kbps"
    return [rate, fmt(info.ms), sizeText(info.bytes)].join(" · ")
}

// The lanes from top to bottom: the visual layers, the last one on top; the
// clip's picture; its sound lanes; the other layers in their order; the
// master.
function rows(layers, waves, isVisual) {
    const list = layers || []
    const out = []
    for (let i = list.length - 1; i >= 0; --i) {
        if (isVisual(list[i]))
            out.push({ kind: "layer", i: i })
    }
    out.push({ kind: "video" })
    const lanes = waves && waves.lanes ? waves.lanes : []
    for (let k = 0; k < lanes.length; ++k)
        out.push({ kind: "source", k: k })
    for (let i = 0; i < list.length; ++i) {
        if (!isVisual(list[i]))
            out.push({ kind: "layer", i: i })
    }
    out.push({ kind: "master" })
    return out
}

// How many of `list` are stereo sound lanes of the file.
function stereoRows(list, rowStereo) {
    let n = 0
    for (const r of list) {
        if (r.kind === "source" && rowStereo(r))
            ++n
    }
    return n
}

// The timeline's height: the add bar, the ruler, up to seven lanes, the
// taller stereo and video lanes, the spacing and the navigation row.
function height(addBarH, rowCount, stereo) {
    return addBarH + 6 + 38 + Math.min(rowCount, kShownRows) * (kRowH + 2) + stereo * (kStereoH - kRowH)
           + (kVideoH - kRowH) + 4 + 6 + 40
}

// A length in ms as seconds with one decimal, halves upwards.
function seconds(ms) {
    return roundUp(ms / 1000, 1).toFixed(1)
}

// --- the time ruler

// The times between two labels of the ruler, from a tenth of a second to
// an hour.
var kSteps = [100, 200, 500, 1000, 2000, 5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000, 1200000,
              1800000, 3600000]

// The label step for `vspan` ms on a ruler `w` px wide: labels at least
// 90 px apart (w / 2 on a ruler below 180 px) while the table reaches.
function rulerStep(vspan, w) {
    const want = vspan / Math.max(2, w / 90)
    for (let i = 0; i < kSteps.length; ++i) {
        if (kSteps[i] >= want)
            return kSteps[i]
    }
    return kSteps[kSteps.length - 1]
}

// The minor ticks from one step before `first` in fifths of a step up to
// `v1`, at most 200; the labels from `first` up to `v1`.
function minorCount(v1, first, step) {
    return Math.max(0, Math.min(200, Math.floor((v1 - first + step) / (step / 5)) + 1))
}
function majorCount(v1, first, step) {
    return Math.max(0, Math.floor((v1 - first) / step) + 1)
}

// The ruler's step, first label and counts for the view from `v0`, `vspan`
// long, on `w` px, worked out together: counts taken from a step of an
// older view could ask for thousands of labels.
function rulerTicks(v0, vspan, w) {
    const step = rulerStep(vspan, w)
    const first = Math.ceil(v0 / step) * step
    return { step: step, first: first, minor: minorCount(v0 + vspan, first, step),
             major: majorCount(v0 + vspan, first, step) }
}

// The zone of the range bar at `mx` with Start at `ix` and End at `ox`
// (px): "in", "out", "body" or "". Start wins where the flags' zones
// overlap.
function hitZone(mx, ix, ox) {
    if (Math.abs(mx - ix) <= 8)
        return "in"
    if (Math.abs(mx - ox) <= 8)
        return "out"
    if (ix < mx && mx < ox)
        return "body"
    return ""
}

// --- waveforms

// The peak to draw at column `x` of a canvas `w` px wide showing `a` .. `b`
// ms, from the bins of `binMs` ms of `p`: the loudest of the bins from the
// column's left edge to the next column's, 0 past the data.
function peakAt(p, x, w, a, b, binMs) {
    const i0 = Math.floor((a + x / w * (b - a)) / binMs)
    const i1 = Math.max(i0 + 1, Math.floor((a + (x + 1) / w * (b - a)) / binMs))
    const n = p ? p.length : 0
    let v = 0
    for (let i = Math.max(0, i0); i < i1 && i < n; ++i) {
        if (p[i] > v)
            v = p[i]
    }
    return v
}

// The gains of the left and right outputs of channel settings `c`.
function outputGains(c) {
    const bal = Number(c.bal) || 0
    return { l: (c.l ? 1 : 0) * (bal > 0 ? 1 - bal / 100 : 1), r: (c.r ? 1 : 0) * (bal < 0 ? 1 + bal / 100 : 1) }
}

// --- lane heads

// The tooltip of the video lane's second line: both lines, the pixel
// format and the first sound stream; empty without the facts.
function vinfoTip(info, line1, line2) {
    if (!info)
        return ""
    const lines = [line1, line2]
    if (info.pix)
        lines.push(info.pix)
    if (Number(info.audioTracks) > 0)
        lines.push(qsTr("Sound: %1 · %2 track(s) · %3 ch · %4 kHz").arg(info.acodec).arg(info.audioTracks)
                   .arg(info.channels).arg(String(Number(info.sampleRate) / 1000)))
    return lines.join("\n")
}
