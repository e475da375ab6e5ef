// The Clip Studio project of one open edit: layers, the sound mix, the lane
// rows that address them, and the moments. Pure functions of plain values:
// the page passes its state in and assigns what comes back, so that every
// change is one new list or map (never a change in place).
//
// An operation answers null when nothing changes, else a change: a map of
// page members to assign, in the order listed ("toast" is a message to show
// rather than a member).
.pragma library
.import "GalleryFormat.js" as GalleryFormat

// --- layer types

var kTypeColors = {
    "caption": "#c9a8ff",
    "image": "#ffd27a",
    "video": "#ffb648",
    "camera": "#ff6bd0",
    "music": "#3ddc84",
    "voice": "#ff5c5c"
}

function typeColor(t, fallback) {
    return kTypeColors.hasOwnProperty(t) ? kTypeColors[t] : fallback
}

function typeTitle(t) {
    switch (t) {
    case "caption": return qsTr("Caption")
    case "image": return qsTr("Picture")
    case "video": return qsTr("Video")
    case "camera": return qsTr("Camera")
    case "music": return qsTr("Music")
    case "voice": return qsTr("Voiceover")
    }
    return ""
}

function isVisualLayer(l) {
    if (!l)
        return false
    const t = l.type
    return t === "caption" || t === "image" || t === "video" || t === "camera"
}

// A layer whose file sound joins the mix.
function soundOf(l) {
    if (!l)
        return false
    return l.type === "music" || l.type === "voice"
        || ((l.type === "video" || l.type === "camera") && l.keepAudio === true)
}

// --- numbers and texts

// A number, or 0 for anything that is not a finite one.
function num(v) {
    const n = Number(v)
    return v !== undefined && v !== null && isFinite(n) ? n : 0
}

// Rounding with halves upwards (-1.5 gives -1).
function roundUp(v) {
    return Math.floor(v + 0.5)
}

function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v))
}

// A level: the nearest half dB, with "+" or the typographic minus.
function dbText(v) {
    const d = roundUp(num(v) * 2) / 2
    const sign = d > 0 ? "+" : (d < 0 ? "\u2212" : "")
    return sign + String(Math.abs(d)) + " dB"
}

function balText(b) {
    const v = roundUp(num(b))
    if (v === 0)
        return qsTr("Centre")
    return v < 0 ? "L " + (-v) : "R " + v
}

// --- lane rows

function sourceKey(k, waves) {
    const first = Number(k) === 0
    if (waves && waves.mixTrack === true)
        return first ? "game" : "mic"
    return first ? "audio" : "audio2"
}

// The layer a row names, or null (not a layer row, or a missing layer).
function layerOf(r, layers) {
    if (!r || r.kind !== "layer" || !layers)
        return null
    const i = r.i
    if (typeof i !== "number" || Math.floor(i) !== i || i < 0 || i >= layers.length)
        return null
    return layers[i] || null
}

function laneOf(r, waves) {
    const lanes = waves && waves.lanes ? waves.lanes : []
    const k = Number(r.k)
    return k >= 0 && k < lanes.length ? lanes[k] : null
}

function rowColor(r, layers, fallback) {
    const kind = r ? r.kind : ""
    if (kind === "layer") {
        const l = layerOf(r, layers)
        return l ? typeColor(l.type, fallback) : fallback
    }
    if (kind === "video")
        return "#5b8cff"
    if (kind === "source")
        return Number(r.k) === 0 ? "#5b8cff" : "#f0a44a"
    return fallback
}

function rowName(r, layers, waves) {
    const kind = r ? r.kind : ""
    if (kind === "layer")
        return histLayerName(layerOf(r, layers))
    if (kind === "video")
        return qsTr("Video")
    if (kind === "source") {
        const lane = laneOf(r, waves)
        return lane && lane.name !== undefined ? String(lane.name) : qsTr("Audio")
    }
    return qsTr("Master")
}

function rowHasVolume(r, layers) {
    const kind = r ? r.kind : ""
    if (kind === "source" || kind === "master")
        return true
    return kind === "layer" && soundOf(layerOf(r, layers))
}

function rowMuted(r, layers, mix, waves) {
    const kind = r ? r.kind : ""
    if (kind === "source")
        return !!mix && mix[sourceKey(r.k, waves) + "Mute"] === true
    const l = layerOf(r, layers)
    return !!l && l.mute === true
}

function rowDb(r, layers, mix, waves) {
    const kind = r ? r.kind : ""
    const m = mix || {}
    if (kind === "source")
        return num(m[sourceKey(r.k, waves)])
    if (kind === "master")
        return num(m.master)
    const l = layerOf(r, layers)
    return l ? num(l.volume) : 0
}

function rowStereo(r, layers, waves) {
    const kind = r ? r.kind : ""
    if (kind === "source") {
        const lane = laneOf(r, waves)
        return !!lane && Number(lane.channels) >= 2
    }
    const l = layerOf(r, layers)
    return !!l && l.type !== "voice" && soundOf(l)
}

function modeOf(v) {
    return typeof v === "string" && v !== "" ? v : "stereo"
}

function chanOf(r, layers, mix, waves) {
    const kind = r ? r.kind : ""
    if (kind === "source") {
        const m = mix || {}
        const s = sourceKey(r.k, waves)
        return { l: m[s + "L"] !== false, r: m[s + "R"] !== false, bal: num(m[s + "Bal"]), mode: modeOf(m[s + "Mode"]) }
    }
    const l = layerOf(r, layers)
    if (l)
        return { l: l.muteL !== true, r: l.muteR !== true, bal: num(l.balance), mode: modeOf(l.chMode) }
    return { l: true, r: true, bal: 0, mode: "stereo" }
}

function chanTag(r, layers, mix, waves) {
    if (!rowStereo(r, layers, waves)) {
        if (r && r.kind === "source")
            return "MONO"
        const l = layerOf(r, layers)
        return l && l.type === "voice" ? "MONO" : ""
    }
    const c = chanOf(r, layers, mix, waves)
    if (!c.l && !c.r)
        return "L R OFF"
    if (!c.l)
        return "L OFF"
    if (!c.r)
        return "R OFF"
    if (c.mode === "mono")
        return "MONO"
    if (c.mode === "swap")
        return "SWAPPED"
    if (roundUp(c.bal) !== 0)
        return "BAL " + balText(c.bal)
    return "STEREO"
}

function chanChanged(r, layers, mix, waves) {
    const c = chanOf(r, layers, mix, waves)
    return !c.l || !c.r || c.mode === "mono" || c.mode === "swap" || roundUp(c.bal) !== 0
}

// --- operations on the mix and the layers

function setMix(mix, patch) {
    const next = {}
    const old = mix || {}
    for (const key in old)
        next[key] = old[key]
    for (const key in patch)
        next[key] = patch[key]
    return { mix: next }
}

function layerUpdate(layers, i, patch) {
    const list = layers || []
    if (typeof i !== "number" || Math.floor(i) !== i || i < 0 || i >= list.length)
        return null
    const record = {}
    const old = list[i] || {}
    for (const key in old)
        record[key] = old[key]
    for (const key in patch)
        record[key] = patch[key]
    const next = list.slice()
    next[i] = record
    return { layers: next }
}

function setRowDb(r, v, layers, mix, waves) {
    const kind = r ? r.kind : ""
    if (kind === "source") {
        const patch = {}
        patch[sourceKey(r.k, waves)] = v
        return setMix(mix, patch)
    }
    if (kind === "master")
        return setMix(mix, { master: v })
    if (kind === "layer")
        return layerUpdate(layers, r.i, { volume: v })
    return null
}

function setChan(r, c, layers, mix, waves) {
    const kind = r ? r.kind : ""
    const patch = {}
    if (kind === "source") {
        const s = sourceKey(r.k, waves)
        if (c.l !== undefined) patch[s + "L"] = c.l
        if (c.r !== undefined) patch[s + "R"] = c.r
        if (c.bal !== undefined) patch[s + "Bal"] = c.bal
        if (c.mode !== undefined) patch[s + "Mode"] = c.mode
        return Object.keys(patch).length > 0 ? setMix(mix, patch) : null
    }
    if (kind === "layer") {
        if (c.l !== undefined) patch.muteL = !c.l
        if (c.r !== undefined) patch.muteR = !c.r
        if (c.bal !== undefined) patch.balance = c.bal
        if (c.mode !== undefined) patch.chMode = c.mode
        return Object.keys(patch).length > 0 ? layerUpdate(layers, r.i, patch) : null
    }
    return null
}

function toggleRowMute(r, layers, mix, waves) {
    const kind = r ? r.kind : ""
    const muted = rowMuted(r, layers, mix, waves)
    if (kind === "source") {
        const patch = {}
        patch[sourceKey(r.k, waves) + "Mute"] = !muted
        return setMix(mix, patch)
    }
    if (kind === "layer")
        return layerUpdate(layers, r.i, { mute: !muted })
    return null
}

function selectSource(k) {
    return { selLayer: -1, selSource: k }
}

function copyOf(record) {
    const copy = {}
    for (const key in record)
        copy[key] = record[key]
    return copy
}

function addLayer(layers, l) {
    const next = (layers || []).concat([copyOf(l)])
    return { layers: next, selLayer: next.length - 1 }
}

function inRange(layers, i) {
    return !!layers && typeof i === "number" && Math.floor(i) === i && i >= 0 && i < layers.length
}

function removeLayer(layers, i) {
    if (!inRange(layers, i))
        return null
    const next = layers.slice()
    next.splice(i, 1)
    return { selLayer: -1, layers: next }
}

// Fractions kept to six places, so that a raised position reads as it was
// meant (0.88, not 0.8799999999999999).
function frac(v) {
    return Math.round(v * 1e6) / 1e6
}

function duplicateLayer(layers, i) {
    if (!inRange(layers, i))
        return null
    const copy = copyOf(layers[i])
    if (isVisualLayer(copy)) {
        copy.cx = frac(Math.min(0.95, (copy.cx !== undefined ? num(copy.cx) : 0.5) + 0.04))
        copy.cy = frac(Math.min(0.95, (copy.cy !== undefined ? num(copy.cy) : 0.5) + 0.04))
    }
    return addLayer(layers, copy)
}

function moveLayer(layers, i, dMs, selDur) {
    if (!inRange(layers, i))
        return null
    const l = layers[i]
    const start = num(l.start)
    const len = num(l.end) - start
    const room = selDur - len
    const s = room < 0 ? 0 : clamp(start + num(dMs), 0, room)
    return layerUpdate(layers, i, { start: Math.round(s), end: Math.round(s + len) })
}

function trimLayer(layers, i, dStart, dEnd, selDur) {
    if (!inRange(layers, i))
        return null
    const l = layers[i]
    let a = Math.max(0, num(l.start) + num(dStart))
    let b = Math.min(selDur, num(l.end) + num(dEnd))
    if (b - a < 100) {
        if (num(dStart) !== 0)
            a = b - 100
        else
            b = a + 100
    }
    return layerUpdate(layers, i, { start: Math.round(a), end: Math.round(b) })
}

// Where a new caption or visual layer starts: the playhead within Start …
// End − 200 ms (Start wins when the two cross).
function placeAt(s) {
    return Math.max(s.inMs, Math.min(s.outMs - 200, s.pos))
}

// s: { layers, inMs, outMs, pos } (pos: the player's position).
function addCaption(s) {
    const pos = placeAt(s)
    return addLayer(s.layers, {
        type: "caption", text: "Your text", font: "Segoe UI", size: 72, style: "outline", color: "#ffffff",
        cx: 0.5, cy: 0.84, anim: "fade", start: Math.round(pos), end: Math.round(Math.min(s.outMs, pos + 3000))
    })
}

// m: the engine's media information of the file; s: { layers, inMs, outMs,
// pos, selDur }. A file without picture is music whatever was asked for:
// a video layer of it would ask the export for a picture it does not have.
function addMedia(m, kind, s) {
    const name = m && m.name !== undefined ? String(m.name) : ""
    if (!m || m.ok !== true)
        return { toast: qsTr("Can't use %1").arg(name) }
    const ms = num(m.ms)
    if (kind === "music" || m.hasVideo !== true) {
        if (m.hasAudio !== true)
            return { toast: qsTr("%1 has no sound").arg(name) }
        const end = ms > 0 ? Math.min(s.selDur, s.inMs + ms) : s.outMs
        return addLayer(s.layers, {
            type: "music", name: name, path: m.path, start: Math.round(s.inMs),
            end: Math.round(Math.max(s.inMs + 200, end)), volume: -10, fadeIn: 500, fadeOut: 1500
        })
    }
    const pos = placeAt(s)
    if (m.isImage === true) {
        return addLayer(s.layers, {
            type: "image", name: name, path: m.path, url: m.url, aw: m.w, ah: m.h, w: 0.2, cx: 0.86, cy: 0.2,
            opacity: 1, anim: "fade", start: Math.round(pos), end: Math.round(s.outMs)
        })
    }
    const end = ms > 0 ? Math.min(s.selDur, pos + ms) : s.outMs
    return addLayer(s.layers, {
        type: "video", name: name, path: m.path, url: m.url, aw: m.w, ah: m.h, w: 0.3, cx: 0.2, cy: 0.24,
        opacity: 1, anim: "fade", hasAudio: m.hasAudio === true, keepAudio: false, volume: 0,
        start: Math.round(pos), end: Math.round(Math.max(pos + 200, end))
    })
}

// --- moments

var kNearMs = 60
var kNameUnits = 60

function near(a, b) {
    return Math.abs(a - b) < kNearMs
}

function numbers(list) {
    const out = []
    if (!Array.isArray(list))
        return out
    for (let i = 0; i < list.length; ++i) {
        const v = Number(list[i])
        if (list[i] !== null && list[i] !== "" && isFinite(v))
            out.push(v)
    }
    return out
}

function keyOf(ms) {
    return String(Math.round(ms))
}

// The moments of the selected clip: its file markers that are not hidden,
// then the added times that no earlier entry lies near, in time order,
// numbered across both (a file marker before 60 ms is the start moment).
function moments(hasSel, markers, added, hidden, names) {
    if (!hasSel)
        return []
    const hid = numbers(hidden)
    const named = names || {}
    const list = []
    const files = numbers(markers)
    for (let i = 0; i < files.length; ++i) {
        if (!hid.some(h => near(h, files[i])))
            list.push({ ms: files[i], file: true })
    }
    const adds = numbers(added)
    for (let i = 0; i < adds.length; ++i) {
        if (!list.some(e => near(e.ms, adds[i])))
            list.push({ ms: adds[i], file: false })
    }
    list.sort((a, b) => a.ms - b.ms)
    let n = 0
    for (let i = 0; i < list.length; ++i) {
        const e = list[i]
        const start = e.file && e.ms < kNearMs
        if (!start)
            ++n
        e.key = keyOf(e.ms)
        const custom = named[e.key]
        e.name = custom !== undefined && custom !== null && String(custom) !== ""
            ? String(custom)
            : (start ? qsTr("Start") : qsTr("Marker %1").arg(n))
        e.note = start ? qsTr("clip start") : (e.file ? qsTr("from the recording") : qsTr("added in Studio"))
    }
    return list
}

function addMoment(ms, list, added, selDur) {
    const t = Math.round(clamp(num(ms), 0, Math.max(0, num(selDur))))
    if ((list || []).some(e => near(e.ms, t)))
        return null
    return { momentsAdded: numbers(added).concat([t]) }
}

function withoutKey(names, key) {
    const next = {}
    const old = names || {}
    for (const k in old) {
        if (k !== key)
            next[k] = old[k]
    }
    return next
}

function removeMoment(m, added, hidden, names) {
    const change = {}
    if (m.file === true)
        change.momentsHidden = numbers(hidden).concat([Number(m.ms)])
    else
        change.momentsAdded = numbers(added).filter(t => !near(t, Number(m.ms)))
    change.momentNames = withoutKey(names, m.key)
    return change
}

// The first `units` UTF-16 units of a text, one fewer where the cut would
// part a surrogate pair.
function cutText(text, units) {
    if (text.length <= units)
        return text
    const last = text.charCodeAt(units - 1)
    return text.slice(0, last >= 0xd800 && last <= 0xdbff ? units - 1 : units)
}

function renameMoment(m, name, names) {
    const text = String(name === undefined || name === null ? "" : name).trim()
    const old = names || {}
    const custom = old[m.key]
    const hasCustom = custom !== undefined && custom !== null && String(custom) !== ""
    const next = withoutKey(old, m.key)
    if (text !== "" && !(text === m.name && !hasCustom))
        next[m.key] = cutText(text, kNameUnits)
    return { momentNames: next }
}

// --- the draft record

function isMap(v) {
    return v !== null && typeof v === "object" && !Array.isArray(v)
}

function finite(v) {
    return typeof v === "number" && isFinite(v)
}

// What an edit takes from a stored draft record: only values of the right
// form (a hand-edited or older drafts.json may hold anything). "in" counts
// only with "in" and "out" both finite numbers; layers that are not maps
// are dropped; moment times that are not finite numbers and names that are
// not texts are left out.
function draftParts(d) {
    const r = isMap(d) ? d : {}
    const parts = {
        hasIn: finite(r["in"]) && finite(r["out"]),
        inMs: finite(r["in"]) ? r["in"] : 0,
        outMs: finite(r["out"]) ? r["out"] : 0,
        lanes: Array.isArray(r.lanes) ? r.lanes : [],
        hasLoop: r.loop !== undefined,
        loop: !!r.loop,
        layers: Array.isArray(r.layers) ? r.layers.filter(isMap) : null,
        mix: isMap(r.mix) ? r.mix : null,
        moments: isMap(r.moments),
        added: [],
        hidden: [],
        names: {}
    }
    if (parts.moments) {
        const m = r.moments
        parts.added = Array.isArray(m.added) ? m.added.filter(finite) : []
        parts.hidden = Array.isArray(m.hidden) ? m.hidden.filter(finite) : []
        if (isMap(m.names)) {
            for (const key in m.names) {
                if (typeof m.names[key] === "string")
                    parts.names[key] = m.names[key]
            }
        }
    }
    return parts
}

// The record the page stores: all eight keys, Start and End in whole ms.
function draftRecord(s) {
    return {
        "in": Math.round(s.inMs),
        "out": Math.round(s.outMs),
        "lanes": s.lanesOn,
        "loop": s.loopSel,
        "layers": s.layers,
        "mix": s.mix,
        "tab": s.editTab,
        "moments": { "added": s.momentsAdded, "hidden": s.momentsHidden, "names": s.momentNames }
    }
}

// --- the undo history

var kHistMax = 100

// The state an undo step holds, as JSON text with its keys in this order:
// Start, End, layers, mix, added and hidden moments, moment names.
function histSnap(s) {
    return JSON.stringify({
        i: Math.round(s.inMs), o: Math.round(s.outMs), l: s.layers, m: s.mix,
        ma: s.momentsAdded, mh: s.momentsHidden, mn: s.momentNames
    })
}

// A layer's name in lane heads and step labels: a caption's text in
// typographic quotes, else its name, else its type's title.
function histLayerName(l) {
    if (!l)
        return ""
    if (l.type === "caption")
        return "\u201c" + (l.text !== undefined && l.text !== null ? String(l.text) : "") + "\u201d"
    return l.name ? String(l.name) : typeTitle(l.type)
}

function same(x, y) {
    return JSON.stringify(x) === JSON.stringify(y)
}

var kMixEndings = ["Mute", "Mode", "Bal", "L", "R"]

// The lane a mix key belongs to, and the ending that says what of it.
function mixKeyParts(key) {
    for (let i = 0; i < kMixEndings.length; ++i) {
        const end = kMixEndings[i]
        if (key.length > end.length && key.slice(-end.length) === end)
            return { rest: key.slice(0, -end.length), end: end }
    }
    return { rest: key, end: "" }
}

// What changed from state a to state b (both parsed snapshots), in words.
function histLabel(a, b) {
    const fmt1 = GalleryFormat.fmt1
    if (a.i !== b.i && a.o !== b.o)
        return qsTr("Selection %1 \u2013 %2").arg(fmt1(b.i)).arg(fmt1(b.o))
    if (a.i !== b.i)
        return qsTr("Start \u2192 %1").arg(fmt1(b.i))
    if (a.o !== b.o)
        return qsTr("End \u2192 %1").arg(fmt1(b.o))
    const la = Array.isArray(a.l) ? a.l : []
    const lb = Array.isArray(b.l) ? b.l : []
    if (lb.length > la.length)
        return qsTr("Add %1").arg(histLayerName(lb[lb.length - 1]))
    if (lb.length < la.length) {
        for (let i = 0; i < la.length; ++i) {
            if (i >= lb.length || !same(la[i], lb[i]))
                return qsTr("Remove %1").arg(histLayerName(la[i]))
        }
    }
    for (let i = 0; i < lb.length; ++i) {
        if (same(la[i], lb[i]))
            continue
        const x = la[i] || {}
        const y = lb[i] || {}
        if (x.start !== y.start || x.end !== y.end) {
            return (y.end - y.start === x.end - x.start ? qsTr("Move %1") : qsTr("Resize %1"))
                .arg(histLayerName(y))
        }
        return qsTr("Edit %1").arg(histLayerName(y))
    }
    const ma = isMap(a.m) ? a.m : {}
    const mb = isMap(b.m) ? b.m : {}
    const keys = Object.keys(ma).concat(Object.keys(mb))
    for (let i = 0; i < keys.length; ++i) {
        const key = keys[i]
        const inA = ma.hasOwnProperty(key)
        const inB = mb.hasOwnProperty(key)
        if (inA === inB && same(ma[key], mb[key]))
            continue
        const parts = mixKeyParts(key)
        const name = parts.rest === "master" ? qsTr("Master")
                                             : parts.rest.charAt(0).toUpperCase() + parts.rest.slice(1)
        if (parts.end === "Mute")
            return (mb[key] ? qsTr("Mute %1") : qsTr("Unmute %1")).arg(name)
        if (parts.end !== "")
            return qsTr("%1 channels").arg(name)
        return qsTr("%1 %2 dB").arg(name).arg(num(mb[key]).toFixed(1))
    }
    if (!same(a.ma, b.ma) || !same(a.mh, b.mh))
        return qsTr("Moments")
    if (!same(a.mn, b.mn))
        return qsTr("Rename moment")
    return qsTr("Edit")
}

// A pending change recorded as the newest step: the undone steps dropped,
// at most 100 kept. Null when nothing differs from the present step.
function histCommit(hist, pos, snap, now) {
    if (pos < 0 || !hist || pos >= hist.length)
        return null
    const cur = hist[pos].s
    if (snap === cur)
        return null
    const next = hist.slice(0, pos + 1)
    next.push({ label: histLabel(JSON.parse(cur), JSON.parse(snap)), s: snap, at: now })
    while (next.length > kHistMax)
        next.shift()
    return { hist: next, histPos: next.length - 1 }
}

// The page members a step restores, in the order they are written back.
function histState(snap) {
    const s = JSON.parse(snap)
    return {
        inMs: s.i, outMs: s.o,
        layers: Array.isArray(s.l) ? s.l : [],
        mix: isMap(s.m) ? s.m : {},
        momentsAdded: Array.isArray(s.ma) ? s.ma : [],
        momentsHidden: Array.isArray(s.mh) ? s.mh : [],
        momentNames: isMap(s.mn) ? s.mn : {}
    }
}

function histLabelAt(hist, i) {
    return hist && i >= 0 && i < hist.length ? hist[i].label : ""
}
