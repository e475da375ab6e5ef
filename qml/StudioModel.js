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
function sixPlaces(v) {
    return Math.round(v * 1e6) / 1e6
}

function duplicateLayer(layers, i) {
    if (!inRange(layers, i))
        return null
    const copy = copyOf(layers[i])
    if (isVisualLayer(copy)) {
        copy.cx = sixPlaces(Math.min(0.95, (copy.cx !== undefined ? num(copy.cx) : 0.5) + 0.04))
        copy.cy = sixPlaces(Math.min(0.95, (copy.cy !== undefined ? num(copy.cy) : 0.5) + 0.04))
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

// --- the mix preview

// What of the layers the preview mix hears, as text: the sound fields of the
// layers that can sound, in order. Captions and pictures, and the picture
// fields of the others, leave it as it is.
var kSoundFields = ["type", "path", "start", "end", "volume", "mute", "fadeIn", "fadeOut", "keepAudio",
                    "muteL", "muteR", "balance", "chMode"]

function mixSoundKey(layers) {
    const out = []
    const list = Array.isArray(layers) ? layers : []
    for (let i = 0; i < list.length; ++i) {
        const l = list[i]
        if (!l || !(l.type === "music" || l.type === "voice" || l.type === "video" || l.type === "camera"))
            continue
        const part = {}
        for (let f = 0; f < kSoundFields.length; ++f) {
            const v = l[kSoundFields[f]]
            if (v !== undefined)
                part[kSoundFields[f]] = v
        }
        out.push(part)
    }
    return JSON.stringify(out)
}

// The project record the engine renders and exports.
function project(layers, mix, moments) {
    const list = Array.isArray(moments) ? moments : []
    const out = []
    for (let i = 0; i < list.length; ++i)
        out.push({ ms: list[i].ms, name: list[i].name })
    return { layers: Array.isArray(layers) ? layers : [], mix: isMap(mix) ? mix : {}, moments: out }
}

// --- the stage level meter

// The bar's scale: level in dB and its height as a fraction of the bar,
// from the top down.
var kMeterScale = [
    { db: 0, f: 1 }, { db: -6, f: 0.86 }, { db: -12, f: 0.72 }, { db: -18, f: 0.58 },
    { db: -24, f: 0.44 }, { db: -36, f: 0.26 }, { db: -60, f: 0 }
]
var kMeterSources = ["mix", "game", "mic"]

// Where a level lies on the bar, 0 (bottom) to 1 (top).
function frac(db) {
    if (db >= 0)
        return 1
    for (let i = 1; i < kMeterScale.length; ++i) {
        const a = kMeterScale[i - 1]
        const b = kMeterScale[i]
        if (b.db <= db)
            return b.f + (db - b.db) / (a.db - b.db) * (a.f - b.f)
    }
    return 0
}

function toDb(v) {
    return v > 0.000001 ? 20 * Math.log(v) / Math.LN10 : -90
}

// The lane a source reads: with a recording's mixed track the lanes are
// Game and Mic in that order; otherwise the first lane of that name
// (names: the display name of each lane). -1 when there is none.
function meterLane(source, waves, names) {
    if (!waves || !Array.isArray(waves.lanes))
        return -1
    const want = source === "game" ? 0 : 1
    if (waves.mixTrack === true)
        return want < waves.lanes.length ? want : -1
    const name = want === 0 ? "Game" : "Mic"
    const list = Array.isArray(names) ? names : []
    for (let k = 0; k < waves.lanes.length && k < list.length; ++k) {
        if (list[k] === name)
            return k
    }
    return -1
}

// The recorded peak (0 to 1) of lane k, channel ch (0 left, 1 right), over
// the 40 ms that end with the bin holding ms. A mono lane serves both.
function lanePeak(waves, k, ch, ms) {
    if (!waves || !Array.isArray(waves.lanes) || k < 0 || k >= waves.lanes.length)
        return 0
    const lane = waves.lanes[k]
    let p = lane ? (ch === 0 ? lane.peaksL : lane.peaksR) : null
    if (!Array.isArray(p))
        p = lane ? lane.peaks : null
    if (!Array.isArray(p))
        return 0
    const bin = waves.binMs > 0 ? waves.binMs : 10
    const i1 = Math.floor(ms / bin)
    const n = Math.floor(40 / bin + 0.5)
    const i0 = Math.max(0, i1 - Math.max(0, n - 1))
    let v = 0
    for (let i = i0; i <= i1 && i < p.length; ++i) {
        if (p[i] > v)
            v = p[i]
    }
    return v / 255
}

// What the meter aims at for one tick: {tl, tr} in dB and whether each
// light may latch (latchL, latchR). in: { playing, pos, source, mixUrl,
// meterAt (the engine's answer function, or null), waves, names }. The
// lanes' sum stands in for the file's sound on the bars, but a light
// latches only on a measured level: the preview mix's, or one lane's own.
function meterTargets(i) {
    const out = { tl: -90, tr: -90, latchL: false, latchR: false }
    if (!i.playing)
        return out
    const pos = i.pos
    if (i.source === "game" || i.source === "mic") {
        const k = meterLane(i.source, i.waves, i.names)
        out.tl = toDb(lanePeak(i.waves, k, 0, pos))
        out.tr = toDb(lanePeak(i.waves, k, 1, pos))
        out.latchL = out.tl > -0.1
        out.latchR = out.tr > -0.1
        return out
    }
    if (i.meterAt && i.mixUrl !== "") {
        const v = i.meterAt(Math.round(pos), 40)
        out.tl = toDb(v && v.length > 0 ? Number(v[0]) : 0)
        out.tr = toDb(v && v.length > 1 ? Number(v[1]) : 0)
        out.latchL = out.tl > -0.1
        out.latchR = out.tr > -0.1
        return out
    }
    const n = i.waves && Array.isArray(i.waves.lanes) ? i.waves.lanes.length : 0
    let sl = 0, sr = 0, ml = 0, mr = 0
    for (let k = 0; k < n; ++k) {
        const l = lanePeak(i.waves, k, 0, pos)
        const r = lanePeak(i.waves, k, 1, pos)
        sl += l
        sr += r
        ml = Math.max(ml, l)
        mr = Math.max(mr, r)
    }
    out.tl = toDb(Math.min(1, sl))
    out.tr = toDb(Math.min(1, sr))
    out.latchL = toDb(ml) > -0.1
    out.latchR = toDb(mr) > -0.1
    return out
}

// One tick of the meter's ballistics. st: { dl, dr, hl, hr, hlAt, hrAt,
// clipL, clipR, lastTick }; t: meterTargets' answer; now in ms. Answers the
// new state.
function meterTick(st, t, now) {
    const dt = st.lastTick > 0 ? Math.min(0.2, (now - st.lastTick) / 1000) : 0.033
    const fall = function (target, shown) {
        return target > shown ? target : Math.max(target, shown - 26 * dt)
    }
    const hold = function (target, h, at) {
        if (target >= h)
            return { h: target, at: now }
        if (now - at > 1500)
            return { h: Math.max(target, h - 20 * dt), at: at }
        return { h: h, at: at }
    }
    const l = hold(t.tl, st.hl, st.hlAt)
    const r = hold(t.tr, st.hr, st.hrAt)
    return {
        dl: fall(t.tl, st.dl), dr: fall(t.tr, st.dr), hl: l.h, hr: r.h, hlAt: l.at, hrAt: r.at,
        clipL: st.clipL || t.latchL === true, clipR: st.clipR || t.latchR === true, lastTick: now
    }
}

// The meter's peak readout: "−12.3 dB", "−∞ dB" at −60 and below.
function meterReadout(db) {
    if (!(db > -60))
        return "\u2212\u221e dB"
    const t = Math.abs(db).toFixed(1)
    return (db < 0 ? "\u2212" : "") + t + " dB"
}

// The compact meter's tooltip peak: "-12.3 dB" (hyphen-minus), "−∞".
function meterTipPeak(db) {
    return db > -60 ? db.toFixed(1) + " dB" : "\u2212\u221e"
}

// The meter's accessible reading: integers, halves up, hyphen-minus.
function meterName(source, hl, hr) {
    const whole = function (v) { return String(Math.floor(Math.max(-90, v) + 0.5)) }
    return "Meter " + source + " L " + whole(hl) + " R " + whole(hr)
}

function nextMeterSource(source) {
    const i = kMeterSources.indexOf(source)
    return i < 0 ? "mix" : kMeterSources[(i + 1) % kMeterSources.length]
}

// A meter source is one of the three; any other stored value reads as mix.
function meterSource(v) {
    return kMeterSources.indexOf(v) >= 0 ? v : "mix"
}

// Whether the stage's meter is compact: the room beside the picture (the
// stage's width less its height times the clip's aspect, 16:9 while the
// size is unknown) is under the two side panels at full width.
function meterCompact(stageW, stageH, mediaW, mediaH) {
    const aspect = mediaW > 0 && mediaH > 0 ? mediaW / mediaH : 16 / 9
    return stageW - stageH * aspect < 220 + 78 + 48
}

// --- the inspector

// What the inspector edits: the selected layer when the index names one
// (it wins over a selected lane), else the selected lane of the clip, else
// nothing. ly: the layer record or null; src: the lane, -1 while a layer is
// the target; srcRow: the lane's row or null; chanRow: the row whose sound
// the panel shows (the lane's, else the layer's), or null.
function inspectorTarget(selLayer, selSource, layers) {
    const ly = inRange(layers, selLayer) && isMap(layers[selLayer]) ? layers[selLayer] : null
    const src = ly ? -1 : (typeof selSource === "number" && selSource >= 0 ? selSource : -1)
    const srcRow = src >= 0 ? { kind: "source", k: src } : null
    const chanRow = srcRow ? srcRow : (ly ? { kind: "layer", i: selLayer } : null)
    return { ly: ly, src: src, srcRow: srcRow, chanRow: chanRow }
}

// The first character of a name (a whole character also where it takes
// two UTF-16 units), "" for an empty name.
function initialOf(name) {
    const text = name === undefined || name === null ? "" : String(name)
    return text === "" ? "" : String.fromCodePoint(text.codePointAt(0))
}

// The letter on a layer's type chip.
function typeGlyph(t) {
    if (t === "caption")
        return "T"
    if (t === "music" || t === "voice")
        return "\u266a"
    return "\u25a3"
}

// The points of the position cells 1 to 9, in reading order.
var kCellX = [0.12, 0.5, 0.88]
var kCellY = [0.14, 0.5, 0.84]

function cellPoint(n) {
    return { px: kCellX[(n - 1) % 3], py: kCellY[Math.floor((n - 1) / 3)] }
}

// Whether cell n is on for the layer: its centre less than 0.03 from the
// cell's point on both axes (a layer without a centre lights none).
function cellOn(l, n) {
    if (!l || !finite(l.cx) || !finite(l.cy))
        return false
    const p = cellPoint(n)
    return Math.abs(l.cx - p.px) < 0.03 && Math.abs(l.cy - p.py) < 0.03
}

// The entry the font list shows: a family it lacks shows the first.
function fontIndex(fonts, font) {
    return Math.max(0, (fonts || []).indexOf(font))
}

// Whether a caption colour is the swatch's, compared as colours (capitals
// and colour names match); a stored text that is no colour matches none.
function swatchOn(color, swatch) {
    if (typeof color !== "string" || color === "")
        return false
    try {
        return Qt.colorEqual(color, swatch)
    } catch (e) {
        return false
    }
}

// --- saving: a fast cut or an export

function laneCount(waves) {
    return waves && Array.isArray(waves.lanes) ? waves.lanes.length : 0
}

// One entry per lane of the file: whether a fast cut keeps it.
function fastLanes(layers, mix, waves) {
    const out = []
    for (let k = 0; k < laneCount(waves); ++k)
        out.push(!rowMuted({ kind: "source", k: k }, layers, mix, waves))
    return out
}

// Whether the edit is only the selection and lane mutes, so that a copy
// without re-encoding saves it.
function fastCut(layers, mix, waves) {
    if (Array.isArray(layers) && layers.length > 0)
        return false
    const mutes = {}
    for (let k = 0; k < laneCount(waves); ++k)
        mutes[sourceKey(k, waves) + "Mute"] = true
    const m = isMap(mix) ? mix : {}
    for (const key in m) {
        const v = m[key]
        if (key.endsWith("Mute")) {
            if (v && !mutes[key])
                return false
        } else if (key.endsWith("Mode")) {
            if (v !== undefined && v !== null && v !== "" && v !== "stereo")
                return false
        } else if (key.endsWith("Bal")) {
            if (Number(v) !== 0)
                return false
        } else if (typeof v === "boolean") {
            if (v === false)
                return false
        } else if (Number(v) !== 0) {
            return false
        }
    }
    return true
}

// What sound a fast cut keeps, for the Save button's subtitle.
function fastTracks(layers, mix, waves) {
    const keep = fastLanes(layers, mix, waves)
    const names = []
    let all = true
    for (let k = 0; k < keep.length; ++k) {
        if (keep[k])
            names.push(rowName({ kind: "source", k: k }, layers, waves))
        else
            all = false
    }
    if (all)
        return qsTr("every sound track")
    if (names.length === 0)
        return qsTr("no sound")
    return qsTr("%1 only").arg(names.join(" + "))
}

// What an export adds to the picture, for the Export button's subtitle.
function exportWhat(layers, mix, waves) {
    const n = Array.isArray(layers) ? layers.length : 0
    const parts = []
    if (n > 0)
        parts.push(n === 1 ? qsTr("1 layer") : qsTr("%1 layers").arg(n))
    if ((!fastCut(layers, mix, waves) && n === 0) || (isMap(mix) && Object.keys(mix).length > 0))
        parts.push(qsTr("sound mix"))
    return parts.join(" + ")
}

// --- the stage guides

var kGuides = { "9:16": 9 / 16, "1:1": 1, "4:5": 4 / 5, "16:9": 16 / 9, "16:10": 16 / 10 }

// The frame's width over its height; 0 for "off" or an unknown guide.
function guideTarget(guide) {
    return kGuides.hasOwnProperty(guide) ? kGuides[guide] : 0
}

// A stored position: a number kept within 0..1, else the centre.
function guidePos(v) {
    const n = Number(v)
    if (v === null || v === undefined || v === "" || typeof v === "boolean" || !isFinite(n))
        return 0.5
    return Math.max(0, Math.min(1, n))
}

// The guide frame on a picture of w × h pixels: its size (cw, ch), corner
// (cx, cy), whether it slides sideways (horiz) and the part of the picture
// it keeps as fractions (crop; null without a frame, on a picture under
// 2 px, or where it keeps the whole picture). known: whether the clip's own
// picture size is known (the stage shows a 16:9 stand-in until then, whose
// fractions would cut another shape).
function guideFrame(w, h, target, gx, gy, known) {
    const ar = w / Math.max(1, h)
    let cw = w, ch = h
    if (target > 0 && target < ar) {
        cw = h * target
    } else if (target > 0) {
        ch = w / target
    }
    const cx = (w - cw) * gx
    const cy = (h - ch) * gy
    const crop = target <= 0 || w < 2 || h < 2 || (w - cw < 1 && h - ch < 1) || known === false
        ? null : { x: cx / w, y: cy / h, w: cw / w, h: ch / h }
    return { cw: cw, ch: ch, cx: cx, cy: cy, horiz: w - cw > 1, crop: crop }
}

// The positions after a pointer movement of dx, dy pixels.
function guideDrag(w, h, f, gx, gy, dx, dy) {
    if (f.horiz)
        return { gx: Math.max(0, Math.min(1, gx + dx / Math.max(1, w - f.cw))), gy: gy }
    if (h - f.ch > 1)
        return { gx: gx, gy: Math.max(0, Math.min(1, gy + dy / Math.max(1, h - f.ch))) }
    return { gx: gx, gy: gy }
}

// --- voice-over and camera takes

// A take stopped this soon after its start (a double press) is dropped: its
// layers would be shorter than an edit allows.
var kTakeMinMs = 100

// The number the next take's layers are named with: one more than the
// camera and voice layers there are.
function takeNumber(layers) {
    let n = 1
    for (const l of layers || []) {
        if (l && (l.type === "voice" || l.type === "camera"))
            ++n
    }
    return n
}

// A take's length as its message reads it: seconds, one decimal.
function takeSeconds(ms) {
    return (Math.round(num(ms) / 100) / 10).toFixed(1)
}

// What a stopped take adds: its camera layer and its voice layer (where the
// engine made them), from where the take began to the smaller of the clip's
// end and the take's own, the last one selected; and its message. `r` is
// the engine's answer to the stop, `mode` "camera" or "voice".
function takeChange(layers, r, mode, startMs, selDur) {
    if (!r || r.ok !== true)
        return { toast: qsTr("Nothing was recorded") }
    const start = Math.round(startMs)
    const end = Math.round(Math.min(selDur, startMs + num(r.ms)))
    const n = takeNumber(layers)
    const next = (layers || []).slice()
    if (r.cam)
        next.push({ type: "camera", name: qsTr("Camera %1").arg(n), path: r.cam, aw: r.camW, ah: r.camH, w: 0.24,
                    cx: 0.15, cy: 0.74, opacity: 1, anim: "fade", start: start, end: end, keepAudio: false })
    if (r.voice)
        next.push({ type: "voice", name: qsTr("Voice %1").arg(n), path: r.voice, start: start, end: end, volume: 0,
                    fadeIn: 0, fadeOut: 0 })
    const secs = takeSeconds(r.ms)
    let toast
    if (mode !== "camera")
        toast = qsTr("Voiceover added · %1 s").arg(secs)
    else if (r.cam)
        toast = qsTr("Camera and voice added · %1 s").arg(secs)
    else
        toast = qsTr("Couldn't record the camera · voiceover added · %1 s").arg(secs)
    return { layers: next, selLayer: next.length - 1, toast: toast }
}

// --- the Studio home

// How long ago a draft saved at `at` (ms since 1970) was edited, at `now`:
// each step rounds the rounded value of the step before it.
function ago(at, now) {
    const m = Math.max(0, Math.round((now - num(at)) / 60000))
    if (m < 1)
        return qsTr("Edited just now")
    if (m < 60)
        return qsTr("Edited %1 min ago").arg(m)
    const h = Math.round(m / 60)
    if (h < 24)
        return h === 1 ? qsTr("Edited an hour ago") : qsTr("Edited %1 hours ago").arg(h)
    const d = Math.round(h / 24)
    return d === 1 ? qsTr("Edited yesterday") : qsTr("Edited %1 days ago").arg(d)
}

// What a draft (an entry of the catalogue's drafts()) has done to its clip.
function what(d) {
    const parts = []
    if (d && d.trimmed === true)
        parts.push(qsTr("Trimmed"))
    const n = d ? num(d.layers) : 0
    if (n > 0)
        parts.push(n === 1 ? qsTr("1 layer") : qsTr("%1 layers").arg(n))
    return parts.length ? parts.join(" · ") : qsTr("Started")
}

// The grid of the home's clips at `width` px: its columns, the cell and the
// picture frame of a tile.
function homeGrid(width) {
    const cols = Math.max(2, Math.floor(width / 230))
    const cellW = Math.floor(width / cols)
    const frameW = cellW - 14
    const frameH = Math.round(frameW * 9 / 16)
    return { cols: cols, cellW: cellW, cellH: frameH + 50, frameW: frameW, frameH: frameH }
}
