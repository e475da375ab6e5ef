// The Clip Studio timeline's pictures of the clip: the contact sheet's tile
// or scrub frame for a clip time, the hover time and the place of the hover
// card, the filmstrip's tiles cut from the sheet and the fallback frames'
// times. Pure functions of plain values.
.pragma library

var kCardW = 224
var kFallbackFrames = 8
var kMaxTiles = 400

// The tile (or scrub frame) of `ms` in a run of `count` pictures from
// `startMs` at `fps` a second, clamped to the run; `empty` when there is none.
function indexAt(ms, count, startMs, fps, empty) {
    if (!(count >= 1))
        return empty
    const q = Math.floor((ms - startMs) / 1000 * fps)
    return Math.max(0, Math.min(count - 1, isNaN(q) ? 0 : q))
}

// The hover time: `ms` to the nearest 100 ms, halves upwards.
function hoverMs(ms) {
    return Math.floor(ms / 100 + 0.5) * 100
}

// The engine's answer to testFile("hover") as a time; -1 for none, for
// what is not a number.
function testHover(text) {
    if (text === undefined || text === null || String(text).trim() === "")
        return -1
    const v = Number(text)
    return isFinite(v) ? v : -1
}

// The key of the sheet a clip asks for: the id and its whole length, empty
// while there is nothing to ask for.
function stripKey(id, editing, hasSel, clipDur) {
    return editing && hasSel && clipDur > 0 ? id + "|" + Math.round(clipDur) : ""
}

// "image://clipframe/" + the percent-encoded path + "|"; a time in whole ms
// follows.
function frameBase(path) {
    return "image://clipframe/" + encodeURIComponent(path) + "|"
}

// The rows of a sheet of `count` tiles in `cols` columns.
function rows(count, cols) {
    return Math.max(1, Math.ceil(count / Math.max(1, cols)))
}

// The hover card's picture height: from the loaded sheet's tile ratio, else
// from the clip's size, else 16:9.
function cardH(tileAr, mediaW, mediaH) {
    if (tileAr > 0)
        return Math.round(kCardW / tileAr)
    if (mediaW > 0 && mediaH > 0)
        return Math.round(kCardW * mediaH / mediaW)
    return Math.round(kCardW * 9 / 16)
}

// The card's x in a timeline `width` wide, centred on the pointer.
function cardX(width, hoverX) {
    return Math.max(0, Math.min(width - kCardW, hoverX - kCardW / 2))
}

// The arrow's x within a card `cardW` wide at `cardX`.
function arrowX(cardW, cardX, hoverX) {
    return Math.max(14, Math.min(cardW - 26, hoverX - cardX - 6))
}

// The filmstrip of a film area `filmW` x `filmH` over the view v0 ..
// v0 + vspan of a clip starting at t0, cut from the sheet `sheet` ({ count,
// cols, tileW, tileH, startMs, fps }): the drawn tile width `tw`, the time a
// tile stands for `tDur`, the grid number of the first tile `k0`, the scale
// `k` and the number of tiles `n`.
function film(filmW, filmH, sheet, t0, v0, vspan) {
    const tw = Math.max(8, Math.round(filmH * sheet.tileW / Math.max(1, sheet.tileH)))
    const tDur = tw / Math.max(1, filmW) * vspan
    return {
        tw: tw,
        tDur: tDur,
        k0: Math.floor((v0 - t0) / tDur),
        k: tw / Math.max(1, sheet.tileW),
        n: Math.min(kMaxTiles, Math.ceil(filmW / tw) + 2)
    }
}

// Tile `n` of a film `f`: its time `ms`, its cell `idx`, its x in the film
// area and where the sheet picture lies inside it (`px`, `py`).
function tile(f, n, sheet, t0, v0, vspan, filmW) {
    const ms = t0 + (f.k0 + n) * f.tDur
    const idx = indexAt(ms + f.tDur / 2, sheet.count, sheet.startMs, sheet.fps, 0)
    const cols = Math.max(1, sheet.cols)
    return {
        ms: ms,
        idx: idx,
        x: (ms - v0) / vspan * filmW,
        px: -(idx % cols) * f.tw,
        py: -Math.floor(idx / cols) * sheet.tileH * f.k
    }
}

// The time of fallback frame `n` of eight: the middle of the n-th eighth of
// the view, in whole ms.
function fallbackMs(n, v0, vspan) {
    return Math.round(v0 + (n + 0.5) / kFallbackFrames * vspan)
}

// A lane area's range marks at width `w`: the two shadings ({ x, w }) and
// the Start, End and playhead lines (their x, null while outside the view).
function marks(w, fIn, fOut, fPos) {
    const line = f => f >= 0 && f <= 1 ? f * w - 1 : null
    const rx = Math.max(0, fOut * w)
    return {
        left: { x: 0, w: Math.max(0, Math.min(w, fIn * w)) },
        right: { x: rx, w: Math.max(0, w - rx) },
        start: line(fIn),
        end: line(fOut),
        head: line(fPos)
    }
}

// Whether a dropped URL names a local file: only those go to addMedia.
function isLocalFile(url) {
    return /^file:/i.test(String(url))
}

// The name a dropped URL shows in a message: its last path part, decoded.
function urlName(url) {
    const text = String(url).replace(/[?#].*$/, "").replace(/\/+$/, "")
    const last = text.substring(text.lastIndexOf("/") + 1)
    let name = last
    try {
        name = decodeURIComponent(last)
    } catch (e) {
    }
    return name !== "" ? name : String(url)
}
