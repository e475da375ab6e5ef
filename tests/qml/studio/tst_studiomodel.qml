import QtQuick
import QtTest
import Korvel
import "qrc:/qt/qml/Korvel/StudioModel.js" as M

// The studio project's rules on plain values: texts, lane rows, the layer
// operations, the moments and what an edit takes from a draft record.
TestCase {
    name: "StudioModel"

    readonly property string minus: "\u2212"
    readonly property var wavesMix: ({ mixTrack: true, lanes: [{ name: "Game", channels: 2 }, { name: "Mic", channels: 1 }] })
    readonly property var wavesPlain: ({ mixTrack: false, lanes: [{ name: "Audio 1", channels: 1 }, { name: "Audio 2", channels: 2 }] })
    readonly property var sixLayers: [
        { type: "caption", text: "Hi", start: 0, end: 1000 },
        { type: "image", name: "logo.png", start: 0, end: 1000 },
        { type: "video", name: "v.mp4", keepAudio: true, start: 0, end: 1000 },
        { type: "camera", start: 0, end: 1000 },
        { type: "music", start: 0, end: 1000, volume: -10, mute: true },
        { type: "voice", name: "Voice 1", start: 0, end: 1000 },
        { type: "sticker", name: "odd", start: 0, end: 1000 }
    ]

    function test_dbText_data() {
        return [
            { v: -10, text: minus + "10 dB" }, { v: 0, text: "0 dB" }, { v: 3.26, text: "+3.5 dB" },
            { v: -0.2, text: "0 dB" }, { v: 0.25, text: "+0.5 dB" }, { v: -3.25, text: minus + "3 dB" },
            { v: 0.75, text: "+1 dB" }, { v: -1.5 / 2, text: minus + "0.5 dB" }, { v: undefined, text: "0 dB" },
            { v: "x", text: "0 dB" }, { v: 12, text: "+12 dB" }
        ].map((c, i) => Object.assign({ tag: "case " + i + " (" + c.v + ")" }, c))
    }
    function test_dbText(data) {
        compare(M.dbText(data.v), data.text)
    }

    function test_balText() {
        compare(M.balText(0), "Centre")
        compare(M.balText(-30), "L 30")
        compare(M.balText(45), "R 45")
        compare(M.balText(-0.4), "Centre")
        compare(M.balText(-0.5), "Centre", "halves round upwards")
        compare(M.balText(0.5), "R 1")
        compare(M.balText(undefined), "Centre")
    }

    function test_sourceKey() {
        compare([M.sourceKey(0, null), M.sourceKey(1, null), M.sourceKey(2, null)], ["audio", "audio2", "audio2"])
        compare([M.sourceKey(0, wavesMix), M.sourceKey(1, wavesMix), M.sourceKey(2, wavesMix)], ["game", "mic", "mic"])
        compare(M.sourceKey(0, wavesPlain), "audio")
    }

    function test_types() {
        const types = ["caption", "image", "video", "camera", "music", "voice"]
        compare(types.map(t => M.typeColor(t, "fb")), ["#c9a8ff", "#ffd27a", "#ffb648", "#ff6bd0", "#3ddc84", "#ff5c5c"])
        compare(types.map(t => M.typeTitle(t)), ["Caption", "Picture", "Video", "Camera", "Music", "Voiceover"])
        compare(M.typeColor("sticker", "fb"), "fb")
        compare(M.typeColor("hasOwnProperty", "fb"), "fb")
        compare(M.typeTitle("sticker"), "")
        compare(types.map(t => M.isVisualLayer({ type: t })), [true, true, true, true, false, false])
        verify(!M.isVisualLayer(null))
        verify(!M.isVisualLayer(undefined))
    }

    // Every row kind through every reading helper.
    function test_rows_data() {
        const L = i => ({ kind: "layer", i: i })
        return [
            { tag: "caption", r: L(0), color: "#c9a8ff", name: "\u201cHi\u201d", vol: false, stereo: false, tag2: "", muted: false, db: 0 },
            { tag: "image", r: L(1), color: "#ffd27a", name: "logo.png", vol: false, stereo: false, tag2: "", muted: false, db: 0 },
            { tag: "video keeping its sound", r: L(2), color: "#ffb648", name: "v.mp4", vol: true, stereo: true, tag2: "STEREO", muted: false, db: 0 },
            { tag: "camera without a name", r: L(3), color: "#ff6bd0", name: "Camera", vol: false, stereo: false, tag2: "", muted: false, db: 0 },
            { tag: "music, muted", r: L(4), color: "#3ddc84", name: "Music", vol: true, stereo: true, tag2: "STEREO", muted: true, db: -10 },
            { tag: "voice", r: L(5), color: "#ff5c5c", name: "Voice 1", vol: true, stereo: false, tag2: "MONO", muted: false, db: 0 },
            { tag: "unknown type", r: L(6), color: "fb", name: "odd", vol: false, stereo: false, tag2: "", muted: false, db: 0 },
            { tag: "missing layer", r: L(7), color: "fb", name: "", vol: false, stereo: false, tag2: "", muted: false, db: 0 },
            { tag: "negative index", r: L(-1), color: "fb", name: "", vol: false, stereo: false, tag2: "", muted: false, db: 0 },
            { tag: "video", r: { kind: "video" }, color: "#5b8cff", name: "Video", vol: false, stereo: false, tag2: "", muted: false, db: 0 },
            { tag: "source 0", r: { kind: "source", k: 0 }, color: "#5b8cff", name: "Game", vol: true, stereo: true, tag2: "STEREO", muted: true, db: 4 },
            { tag: "source 1", r: { kind: "source", k: 1 }, color: "#f0a44a", name: "Mic", vol: true, stereo: false, tag2: "MONO", muted: false, db: -3 },
            { tag: "source 2 (not in the waves)", r: { kind: "source", k: 2 }, color: "#f0a44a", name: "Audio", vol: true, stereo: false, tag2: "MONO", muted: false, db: -3 },
            { tag: "master", r: { kind: "master" }, color: "fb", name: "Master", vol: true, stereo: false, tag2: "", muted: false, db: 2 },
            { tag: "other kind", r: { kind: "ruler" }, color: "fb", name: "Master", vol: false, stereo: false, tag2: "", muted: false, db: 0 }
        ]
    }
    function test_rows(data) {
        const mix = { game: 4, gameMute: true, mic: -3, master: 2 }
        compare(M.rowColor(data.r, sixLayers, "fb"), data.color, "colour")
        compare(M.rowName(data.r, sixLayers, wavesMix), data.name, "name")
        compare(M.rowHasVolume(data.r, sixLayers), data.vol, "has volume")
        compare(M.rowStereo(data.r, sixLayers, wavesMix), data.stereo, "stereo")
        compare(M.chanTag(data.r, sixLayers, mix, wavesMix), data.tag2, "channel tag")
        compare(M.rowMuted(data.r, sixLayers, mix, wavesMix), data.muted, "muted")
        compare(M.rowDb(data.r, sixLayers, mix, wavesMix), data.db, "level")
        compare(M.chanOf(data.r, sixLayers, mix, wavesMix), { l: true, r: true, bal: 0, mode: "stereo" }, "plain stereo")
        verify(!M.chanChanged(data.r, sixLayers, mix, wavesMix))
    }

    function test_sourceNameBeforeWaves() {
        compare(M.rowName({ kind: "source", k: 0 }, [], null), "Audio")
        verify(!M.rowStereo({ kind: "source", k: 0 }, [], null))
        compare(M.chanTag({ kind: "source", k: 0 }, [], {}, null), "MONO")
        compare(M.rowName({ kind: "layer", i: 0 }, [{ type: "caption" }], null), "\u201c\u201d", "a caption without text")
    }

    function test_chanTag_data() {
        const stereo = { kind: "source", k: 0 }
        const music = { kind: "layer", i: 0 }
        return [
            { tag: "empty mix, stereo lane", r: stereo, mix: {}, layer: {}, text: "STEREO" },
            { tag: "music left off", r: music, mix: {}, layer: { muteL: true }, text: "L OFF" },
            { tag: "music right off", r: music, mix: {}, layer: { muteR: true }, text: "R OFF" },
            { tag: "both off", r: stereo, mix: { gameL: false, gameR: false }, layer: {}, text: "L R OFF" },
            { tag: "swap", r: stereo, mix: { gameMode: "swap" }, layer: {}, text: "SWAPPED" },
            { tag: "mono", r: music, mix: {}, layer: { chMode: "mono" }, text: "MONO" },
            { tag: "balance -30", r: stereo, mix: { gameBal: -30 }, layer: {}, text: "BAL L 30" },
            { tag: "balance 0.4", r: music, mix: {}, layer: { balance: 0.4 }, text: "STEREO" },
            { tag: "unknown layout acts as stereo", r: stereo, mix: { gameMode: "wide" }, layer: {}, text: "STEREO" },
            { tag: "side given as a string", r: stereo, mix: { gameL: "false" }, layer: {}, text: "STEREO" },
            { tag: "caption", r: { kind: "layer", i: 1 }, mix: {}, layer: {}, text: "" }
        ]
    }
    function test_chanTag(data) {
        const layers = [Object.assign({ type: "music" }, data.layer), { type: "caption", text: "x" }]
        compare(M.chanTag(data.r, layers, data.mix, wavesMix), data.text)
        compare(M.chanChanged(data.r, layers, data.mix, wavesMix), data.text !== "STEREO" && data.text !== "")
    }

    function test_writes() {
        const mix = { game: 3, gameBal: 20, gameL: false }
        const layers = [{ type: "music", balance: 40, muteL: true, volume: -10 }]
        // Only the members given are written.
        compare(M.setChan({ kind: "source", k: 0 }, { bal: 0 }, layers, mix, wavesMix),
                { mix: { game: 3, gameBal: 0, gameL: false } })
        compare(M.setChan({ kind: "layer", i: 0 }, { bal: 0 }, layers, mix, wavesMix),
                { layers: [{ type: "music", balance: 0, muteL: true, volume: -10 }] })
        compare(M.setChan({ kind: "layer", i: 0 }, { l: true, r: false, mode: "swap" }, layers, mix, wavesMix).layers[0],
                { type: "music", balance: 40, muteL: false, volume: -10, muteR: true, chMode: "swap" })
        compare(M.setChan({ kind: "source", k: 1 }, { l: false, mode: "mono" }, layers, mix, wavesMix).mix,
                { game: 3, gameBal: 20, gameL: false, micL: false, micMode: "mono" })
        compare(M.setChan({ kind: "video" }, { bal: 10 }, layers, mix, wavesMix), null)
        compare(M.setChan({ kind: "source", k: 0 }, {}, layers, mix, wavesMix), null)
        compare(M.setRowDb({ kind: "video" }, 3, layers, mix, wavesMix), null)
        compare(M.toggleRowMute({ kind: "video" }, layers, mix, wavesMix), null)
        compare(M.toggleRowMute({ kind: "master" }, layers, mix, wavesMix), null)
        compare(M.setRowDb({ kind: "master" }, 2.25, layers, mix, wavesMix).mix.master, 2.25, "stored unrounded")
        compare(M.setRowDb({ kind: "source", k: 1 }, -4, layers, mix, null).mix.audio2, -4)
        compare(M.setRowDb({ kind: "layer", i: 0 }, 6, layers, mix, null).layers[0].volume, 6)
        compare(M.setRowDb({ kind: "layer", i: 3 }, 6, layers, mix, null), null)
        compare(M.toggleRowMute({ kind: "source", k: 0 }, layers, { gameMute: true }, wavesMix).mix, { gameMute: false })
        compare(M.toggleRowMute({ kind: "layer", i: 0 }, layers, mix, wavesMix).layers[0].mute, true)
        // Nothing is changed in place.
        compare(mix, { game: 3, gameBal: 20, gameL: false })
        compare(layers, [{ type: "music", balance: 40, muteL: true, volume: -10 }])
    }

    function test_layerUpdate() {
        const a = { type: "caption", text: "a" }
        const b = { type: "music", name: "b" }
        const list = [a, b]
        const change = M.layerUpdate(list, 1, { volume: 3 })
        verify(change.layers !== list)
        verify(change.layers[0] === a, "other records kept")
        verify(change.layers[1] !== b)
        compare(change.layers[1], { type: "music", name: "b", volume: 3 })
        compare(b, { type: "music", name: "b" })
        compare(M.layerUpdate(list, 2, {}), null)
        compare(M.layerUpdate(list, -1, {}), null)
        compare(M.layerUpdate(list, 0.5, {}), null)
    }

    function test_addRemoveDuplicate() {
        const cap = { type: "caption", text: "x", cx: 0.93, cy: 0.84 }
        const music = { type: "music", name: "m.wav", start: 100, end: 900, volume: -10 }
        let change = M.addLayer([cap], music)
        compare(Object.keys(change), ["layers", "selLayer"])
        compare(change.selLayer, 1)
        change = M.duplicateLayer([cap, music], 0)
        compare(change.selLayer, 2)
        compare(change.layers[2].cx, 0.95)
        compare(change.layers[2].cy, 0.88)
        compare(cap.cx, 0.93)
        change = M.duplicateLayer([cap, music], 1)
        compare(change.layers[2], music)
        verify(change.layers[2] !== music)
        compare(M.duplicateLayer([{ type: "image" }], 0).layers[1], { type: "image", cx: 0.54, cy: 0.54 })
        compare(M.duplicateLayer([cap], 1), null)
        change = M.removeLayer([cap, music], 0)
        compare(Object.keys(change), ["selLayer", "layers"], "the selection goes first")
        compare(change, { selLayer: -1, layers: [music] })
        compare(M.removeLayer([cap], 1), null)
        compare(M.selectSource(1), { selLayer: -1, selSource: 1 })
    }

    function test_moveTrim_data() {
        return [
            { tag: "move on", op: "move", l: [1000, 3000], d: [500], span: [1500, 3500] },
            { tag: "move past the end", op: "move", l: [1000, 3000], d: [50000], span: [18000, 20000] },
            { tag: "move before 0", op: "move", l: [1000, 3000], d: [-5000], span: [0, 2000] },
            { tag: "longer than the clip", op: "move", l: [5000, 30000], d: [100], span: [0, 25000] },
            { tag: "rounded", op: "move", l: [1000, 3000], d: [0.6], span: [1001, 3001] },
            { tag: "trim both", op: "trim", l: [1000, 4000], d: [500, -500], span: [1500, 3500] },
            { tag: "start past the end", op: "trim", l: [1000, 4000], d: [5000, 0], span: [3900, 4000] },
            { tag: "end before the start", op: "trim", l: [1000, 4000], d: [0, -5000], span: [1000, 1100] },
            { tag: "short layer at the clip's end", op: "trim", l: [19950, 20000], d: [0, -100], span: [19950, 20050] },
            { tag: "edges kept in the clip", op: "trim", l: [1000, 4000], d: [-3000, 30000], span: [0, 20000] }
        ]
    }
    function test_moveTrim(data) {
        const list = [{ type: "music", start: data.l[0], end: data.l[1] }]
        const change = data.op === "move" ? M.moveLayer(list, 0, data.d[0], 20000)
                                          : M.trimLayer(list, 0, data.d[0], data.d[1], 20000)
        compare([change.layers[0].start, change.layers[0].end], data.span)
        compare(M.moveLayer(list, 1, 10, 20000), null)
        compare(M.trimLayer(list, 1, 10, 0, 20000), null)
    }

    function test_addCaption() {
        const at = (pos, outMs) => M.addCaption({ layers: [], inMs: 1000, outMs: outMs, pos: pos }).layers[0]
        const c = at(500, 9000)
        compare(Object.keys(c), ["type", "text", "font", "size", "style", "color", "cx", "cy", "anim", "start", "end"])
        compare([c.text, c.font, c.size, c.style, c.color, c.cx, c.cy, c.anim], ["Your text", "Segoe UI", 72, "outline", "#ffffff", 0.5, 0.84, "fade"])
        compare([c.start, c.end], [1000, 4000])
        const late = at(8900, 9000)
        compare([late.start, late.end], [8800, 9000])
        const tight = at(5000, 1100)
        compare([tight.start, tight.end], [1000, 1100], "Start wins when End is near")
    }

    function test_addMedia_data() {
        const base = { ok: true, name: "f", path: "/m/f", url: "file:///m/f", w: 640, h: 360 }
        const picture = Object.assign({}, base, { isImage: true, hasVideo: true, hasAudio: false, ms: 0 })
        const video = Object.assign({}, base, { isImage: false, hasVideo: true, hasAudio: true, ms: 4000 })
        const silent = Object.assign({}, video, { hasAudio: false })
        const sound = Object.assign({}, base, { isImage: false, hasVideo: false, hasAudio: true, w: 0, h: 0, ms: 5000 })
        return [
            { tag: "picture auto", m: picture, kind: "auto", type: "image", span: [3000, 9000] },
            { tag: "picture as music", m: picture, kind: "music", toast: "f has no sound" },
            { tag: "video auto", m: video, kind: "auto", type: "video", span: [3000, 7000] },
            { tag: "video as music", m: video, kind: "music", type: "music", span: [1000, 5000] },
            { tag: "silent video as music", m: silent, kind: "music", toast: "f has no sound" },
            { tag: "sound as visual", m: sound, kind: "visual", type: "music", span: [1000, 6000] },
            { tag: "sound, unknown length", m: Object.assign({}, sound, { ms: 0 }), kind: "auto", type: "music", span: [1000, 9000] },
            { tag: "unusable", m: { ok: false, name: "gone.mp4" }, kind: "auto", toast: "Can't use gone.mp4" }
        ]
    }
    function test_addMedia(data) {
        const change = M.addMedia(data.m, data.kind, { layers: [], inMs: 1000, outMs: 9000, selDur: 20000, pos: 3000 })
        if (data.toast) {
            compare(change, { toast: data.toast })
            return
        }
        compare(change.selLayer, 0)
        const l = change.layers[0]
        compare(l.type, data.type)
        compare([l.start, l.end], data.span)
    }

    // --- moments

    function names(list) { return list.map(e => e.name + "@" + e.ms + (e.file ? "f" : "a")) }

    function test_moments_data() {
        return [
            { tag: "two markers", markers: [5000, 12000], added: [], hidden: [], names: {},
              list: ["Marker 1@5000f", "Marker 2@12000f"] },
            { tag: "a marker at 0 is the start", markers: [0, 5000], added: [], hidden: [], names: {},
              list: ["Start@0f", "Marker 1@5000f"] },
            { tag: "an added moment renumbers", markers: [5000, 12000], added: [3000], hidden: [], names: {},
              list: ["Marker 1@3000a", "Marker 2@5000f", "Marker 3@12000f"] },
            { tag: "an added time near a marker", markers: [5000], added: [5040, 5100], hidden: [], names: {},
              list: ["Marker 1@5000f", "Marker 2@5100a"] },
            { tag: "added times near each other", markers: [], added: [1000, 1030], hidden: [], names: {},
              list: ["Marker 1@1000a"] },
            { tag: "an early added moment is no start", markers: [], added: [0], hidden: [], names: {},
              list: ["Marker 1@0a"] },
            { tag: "hidden marker", markers: [5000, 12000], added: [], hidden: [5030], names: { "5000": "Gone" },
              list: ["Marker 1@12000f"] },
            { tag: "added where a marker is hidden", markers: [5000], added: [5000], hidden: [5000], names: {},
              list: ["Marker 1@5000a"] },
            { tag: "markers 30 ms apart both stay", markers: [5000, 5030], added: [], hidden: [], names: {},
              list: ["Marker 1@5000f", "Marker 2@5030f"] },
            { tag: "custom names counted too", markers: [1000, 2000, 3000], added: [], hidden: [],
              names: { "2000": "Boss", "3000": "" }, list: ["Marker 1@1000f", "Boss@2000f", "Marker 3@3000f"] },
            { tag: "two markers at one time share a name", markers: [4000.2, 4000.4], added: [], hidden: [],
              names: { "4000": "Here" }, list: ["Here@4000.2f", "Here@4000.4f"] },
            { tag: "nothing at all", markers: undefined, added: undefined, hidden: undefined, names: undefined, list: [] }
        ]
    }
    function test_moments(data) {
        const list = M.moments(true, data.markers, data.added, data.hidden, data.names)
        compare(names(list), data.list)
        compare(M.moments(false, data.markers, data.added, data.hidden, data.names), [])
    }

    function test_momentFields() {
        const list = M.moments(true, [0, 5000], [12500.4], [], {})
        compare(list.map(e => e.note), ["clip start", "from the recording", "added in Studio"])
        compare(list.map(e => e.key), ["0", "5000", "12500"])
        compare(Object.keys(list[0]).sort(), ["file", "key", "ms", "name", "note"])
    }

    function test_addMoment() {
        const list = M.moments(true, [5000, 12000], [], [], {})
        compare(M.addMoment(3000, list, [], 20000), { momentsAdded: [3000] })
        compare(M.addMoment(5040, list, [], 20000), null)
        compare(M.addMoment(4940.4, list, [7], 20000), { momentsAdded: [7, 4940] })
        compare(M.addMoment(99999, list, [], 20000), { momentsAdded: [20000] })
        compare(M.addMoment(-50, list, [], 20000), { momentsAdded: [0] })
        const numbered = M.moments(true, [5000, 12000], [0], [], {})
        compare(numbered[0].name, "Marker 1", "a moment added at 0 is numbered")
    }

    function test_removeMoment() {
        const names = { "5000": "Kill", "1000": "Go" }
        const list = M.moments(true, [5000, 12000], [1000, 1070], [], names)
        compare(list[2].ms, 5000)
        let change = M.removeMoment(list[2], [1000, 1070], [], names)
        compare(Object.keys(change), ["momentsHidden", "momentNames"])
        compare(change.momentsHidden, [5000])
        compare(change.momentNames, { "1000": "Go" })
        compare(names, { "5000": "Kill", "1000": "Go" })
        // An added moment takes every added time near it along.
        change = M.removeMoment(list[0], [1000, 1030, 1070], [], names)
        compare(change.momentsAdded, [1070])
        compare(change.momentNames, { "5000": "Kill" })
        const after = M.moments(true, [5000, 12000], [5000], [5000], {})
        compare(after[0].note, "added in Studio")
    }

    function test_renameMoment() {
        const m = M.moments(true, [5000], [], [], {})[0]
        compare(M.renameMoment(m, "  Clutch  ", {}), { momentNames: { "5000": "Clutch" } })
        compare(M.renameMoment(m, "Marker 1", {}), { momentNames: {} }, "the default name is not stored")
        compare(M.renameMoment(m, "   ", { "5000": "Old", "7": "Keep" }), { momentNames: { "7": "Keep" } })
        const named = M.moments(true, [5000], [], [], { "5000": "Marker 1" })[0]
        compare(M.renameMoment(named, "Marker 1", { "5000": "Marker 1" }), { momentNames: { "5000": "Marker 1" } },
                "a custom name equal to a default stays")
        compare(M.renameMoment(m, 42, {}).momentNames, { "5000": "42" })
        const longName = "x".repeat(70)
        compare(M.renameMoment(m, longName, {}).momentNames["5000"].length, 60)
        // The 60th unit starts an emoji: the pair is not parted.
        const emoji = "y".repeat(59) + "\ud83d\ude00" + "z"
        compare(emoji.length, 62)
        compare(M.renameMoment(m, emoji.slice(0, 61), {}).momentNames["5000"], "y".repeat(59))
        compare(M.renameMoment(m, "y".repeat(58) + "\ud83d\ude00" + "zz", {}).momentNames["5000"],
                "y".repeat(58) + "\ud83d\ude00")
    }

    // --- the draft record

    function test_draftParts() {
        const broken = M.draftParts({ "in": "x", out: 9000, layers: 5, mix: [], lanes: "no",
                                      moments: { added: [1, "2", null, 3.5, NaN], hidden: "x", names: { a: "A", b: 5 } } })
        compare(broken.hasIn, false)
        compare(broken.layers, null)
        compare(broken.mix, null)
        compare(broken.lanes, [])
        compare(broken.added, [1, 3.5])
        compare(broken.hidden, [])
        compare(broken.names, { a: "A" })
        const good = M.draftParts({ "in": 100, out: 5000, loop: false, layers: [{ type: "caption" }, 7, null, [1]],
                                    mix: { game: 2 } })
        compare([good.hasIn, good.inMs, good.outMs, good.hasLoop, good.loop], [true, 100, 5000, true, false])
        compare(good.layers, [{ type: "caption" }])
        compare(good.mix, { game: 2 })
        compare(good.moments, false)
        compare(M.draftParts(null).hasIn, false)
        compare(M.draftParts({ "in": Infinity }).hasIn, false)
        compare(M.draftParts({ "in": 100 }).hasIn, false, "no End: the whole clip")
        compare(M.draftParts({ "in": 100, out: "9000" }).hasIn, false)
    }

    function test_draftRecord() {
        const record = M.draftRecord({ inMs: 100.4, outMs: 900.6, lanesOn: [true, false], loopSel: true,
                                       layers: [{ type: "music" }], mix: { mic: 1 }, editTab: "layers",
                                       momentsAdded: [5], momentsHidden: [6], momentNames: { "5": "x" } })
        compare(Object.keys(record), ["in", "out", "lanes", "loop", "layers", "mix", "tab", "moments"])
        compare(record["in"], 100)
        compare(record.out, 901)
        compare(record.moments, { added: [5], hidden: [6], names: { "5": "x" } })
    }
}
