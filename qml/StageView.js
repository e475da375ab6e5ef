// The editor stage's arithmetic and the turn-taking of its sharp scrub
// frames: the stage's height, the rails beside the picture, the fitted
// frame, the proxy tile cut from the contact sheet, the file names of the
// scrub frames and the full frame's address. Pure functions of plain values,
// except pump() and landed(), which act on the pair of sharp images and
// their holder handed in (any objects with the same members will do).
.pragma library

// Image.status as numbers (a library sees no QML types).
var kNull = 0
var kReady = 1
var kLoading = 2
var kError = 3

// Room beside a roomy picture: the expanded moments rail, the expanded
// meter and four gaps of 12 px.
var kRoomy = 346

// x to the nearest whole number, halves up.
function round(x) { return Math.floor(x + 0.5) }

// The stage's preferred height for a width `w`: a 16:9 box, and in the
// editor no more than the panel leaves above the timeline, never below 200.
function stageHeight(w, studioOn, panelH, timelineH) {
    const box = round(w * 9 / 16)
    if (!studioOn)
        return box
    return Math.max(200, Math.min(box, panelH - 32 - 250 - timelineH))
}

// The rails and the picture band of a stage `w` × `h` showing a picture of
// aspect `ar`: { roomy, railW, meterW, vx, vw }.
function rails(sideTools, w, h, ar) {
    if (!sideTools)
        return { roomy: false, railW: 0, meterW: 0, vx: 0, vw: w }
    const roomy = w - h * ar >= kRoomy
    const railW = roomy ? 220 : 44
    const meterW = roomy ? 78 : 34
    const vx = 12 + railW + 12
    return { roomy: roomy, railW: railW, meterW: meterW, vx: vx, vw: Math.max(100, w - vx - 12 - meterW - 12) }
}

// The clip's aspect from the catalogue's size; 16:9 when it gives none.
function mediaAr(hasSel, mw, mh) {
    return hasSel && mw > 0 && mh > 0 ? mw / mh : 16 / 9
}

// The largest rectangle of aspect `ar` centred in the band from `vx`,
// `vw` wide and `h` high: { x, y, w, h, wide }.
function fit(vx, vw, h, ar) {
    const wide = vw / Math.max(1, h) > ar
    const fw = wide ? h * ar : vw
    const fh = wide ? h : vw / ar
    return { x: vx + (vw - fw) / 2, y: (h - fh) / 2, w: fw, h: fh, wide: wide }
}

// The scrub preview's frame box in a preview `w` × `h`: { fw, fh, x, y }.
function frameBox(w, h, ar) {
    const fw = Math.min(w, h * ar)
    const fh = fw / ar
    return { fw: fw, fh: fh, x: (w - fw) / 2, y: (h - fh) / 2 }
}

// Rows of a sheet of `count` tiles, `cols` to a row (at least 1).
function sheetRows(count, cols) {
    return Math.max(1, Math.ceil(count / Math.max(1, cols)))
}

// A tile's aspect on a sheet `sw` × `sh` (natural size) of `count` tiles,
// `cols` to a row; 0 while the sheet has not loaded or holds none.
function stripAr(ready, sw, sh, count, cols) {
    if (!ready || !(count > 0) || !(sh > 0))
        return 0
    return (sw / Math.max(1, cols)) / (sh / sheetRows(count, cols))
}

// The sheet's place in the frame box that shows tile `idx`: scale k, drawn
// size and offset { k, w, h, x, y }.
function proxyTile(sw, sh, cols, count, fw, idx) {
    const c = Math.max(1, cols)
    const k = sw > 0 ? fw / (sw / c) : 1
    const rows = sheetRows(count, c)
    return { k: k, w: sw * k, h: sh * k, x: -(idx % c) * fw, y: -Math.floor(idx / c) * (sh / rows) * k }
}

// Sharp frame `i` of the folder `dir`: "f_" and i + 1 with at least four
// digits.
function urlFor(dir, i) {
    let n = String(i + 1)
    while (n.length < 4)
        n = "0" + n
    return dir + "/f_" + n + ".jpg"
}

// The full frame of the file at `path` at `ms`.
function clipFrameUrl(path, ms) {
    return "image://clipframe/" + encodeURIComponent(path) + "|" + ms
}

// The full frame's opacity target: up while the frame at the playhead is
// held, or while nothing else shows under it.
function hiTarget(shown, shownMs, posMs, proxyShown, sharpShown) {
    return shown !== "" && (shownMs === posMs || (!proxyShown && !sharpShown)) ? 1 : 0
}

// The sharp pair. `box` holds on, dir, want, aTop and ready; `a` and `b`
// are the two images (idx, source, status). The back image loads the wanted
// frame while the front one stays up; a busy back image makes the call wait
// for its landing, so a fast drag asks only for the newest frame.
function pump(box, a, b) {
    if (!box.on || box.dir === "" || box.want < 0)
        return
    const front = box.aTop ? a : b
    const back = box.aTop ? b : a
    if (front.idx === box.want && front.status === kReady)
        return
    if (back.status === kLoading)
        return
    if (back.idx === box.want && back.status === kReady) {
        box.aTop = !box.aTop
        box.ready = true
        return
    }
    back.idx = box.want
    back.source = urlFor(box.dir, box.want)
}

// An image of the pair has loaded: it comes to the front, and the newest
// wanted frame goes into the other one.
function landed(box, a, b, img) {
    if (img.status !== kReady || img.idx < 0)
        return
    box.aTop = img === a
    box.ready = true
    pump(box, a, b)
}

// A new folder: both images let go of what they hold or load.
function resetPair(box, a, b) {
    box.ready = false
    a.idx = -1
    b.idx = -1
    a.source = ""
    b.source = ""
    pump(box, a, b)
}

// A layer's number `key`, or `fallback` when the record has none (older
// drafts, hand edits): the same defaults the export reads.
function layerNum(l, key, fallback) {
    const v = l ? l[key] : undefined
    return typeof v === "number" && isFinite(v) ? v : fallback
}

// A picture layer's box `W` wide of the picture, scaled by `grow`:
// { w, h }; never below 8 px wide, a square for a round crop, else the
// media's aspect (16:9 without one), never flatter than 1:20.
function picBox(l, W, grow) {
    const w = Math.max(8, layerNum(l, "w", 0.25) * W * grow)
    if (l && l.round === true)
        return { w: w, h: w }
    const a = layerNum(l, "ah", 0) > 0 ? l.ah : 9
    const b = layerNum(l, "aw", 0) > 0 ? l.aw : 16
    return { w: w, h: w * Math.max(0.05, a / Math.max(1, b)) }
}

// The time into a video or camera layer at the playhead, on 500 ms steps
// (halves up, never before its start).
function layerFrameMs(playhead, start) {
    return round(Math.max(0, playhead - start) / 500) * 500
}

// A frame of a video or camera layer from the "clipframe" provider.
function clipFrameUrl(path, ms) {
    return "image://clipframe/" + encodeURIComponent(path) + "|" + ms
}

// A resize's scale for a pointer `x` after a press at `x0` on a box `w0`
// wide: the box stays centred, so its right edge follows the pointer; never
// below a fifth.
function growAt(x, x0, w0) {
    return Math.max(0.2, (w0 + 2 * (x - x0)) / Math.max(1e-9, w0))
}

// What a finished resize by `k` writes: `w` for a picture layer, `size` for
// a caption; null for no change.
function resizePatch(l, pic, k) {
    if (k === 1)
        return null
    if (pic)
        return { w: Math.min(1, Math.max(0.03, layerNum(l, "w", 0.25) * k)) }
    return { size: Math.min(240, Math.max(16, layerNum(l, "size", 64) * k)) }
}

// What a finished move by `dx`, `dy` over a picture `W` × `H` writes: the
// new centre, kept on the picture; null for no motion.
function movePatch(l, dx, dy, W, H) {
    if (dx === 0 && dy === 0)
        return null
    const clamp = (v) => Math.min(1, Math.max(0, v))
    return { cx: clamp(layerNum(l, "cx", 0.5) + dx / Math.max(1, W)),
             cy: clamp(layerNum(l, "cy", 0.5) + dy / Math.max(1, H)) }
}

// The camera preview's place over the fitted frame (`x0`, `y0`, `W` × `H`)
// for a card `w` × `h`: the camera layer a take makes, 0.24 of the frame
// wide and centred 0.15 across and 0.74 down; { s, x, y } with the card
// scaled by s about its top-left corner.
function camPlace(x0, y0, W, H, w, h) {
    const s = 0.24 * W / Math.max(1, w)
    return { s: s, x: x0 + 0.15 * W - w * s / 2, y: y0 + 0.74 * H - h * s / 2 }
}
