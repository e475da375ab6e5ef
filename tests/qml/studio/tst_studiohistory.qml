import QtQuick
import QtTest
import Korvel
import "qrc:/qt/qml/Korvel/StudioModel.js" as M

// The undo history: the label rules and the list's limits on plain values,
// then on the studio page over the real catalogue (one step per burst,
// changes taken back, undo and redo with a change pending, jumps, the waves
// correction and the selection it leaves).
TestCase {
    id: testCase
    name: "StudioHistory"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }

    function state(extra) {
        return Object.assign({ i: 0, o: 20000, l: [], m: {}, ma: [], mh: [], mn: {} }, extra)
    }

    // --- the rules on plain values

    function test_snap() {
        const s = M.histSnap({ outMs: 900.6, inMs: 100.4, momentNames: { "5": "x" }, momentsHidden: [], momentsAdded: [5],
                               mix: { a: 1 }, layers: [] })
        compare(s, '{"i":100,"o":901,"l":[],"m":{"a":1},"ma":[5],"mh":[],"mn":{"5":"x"}}')
        compare(M.histState(s), { inMs: 100, outMs: 901, layers: [], mix: { a: 1 }, momentsAdded: [5], momentsHidden: [],
                                  momentNames: { "5": "x" } })
        compare(Object.keys(M.histState('{"i":1,"o":2}')),
                ["inMs", "outMs", "layers", "mix", "momentsAdded", "momentsHidden", "momentNames"])
        compare(M.histState('{"i":1,"o":2}').layers, [])
    }

    function test_label_data() {
        const cap = { type: "caption", text: "Hello", color: "#ffffff", start: 0, end: 3000 }
        const music = { type: "music", start: 1000, end: 5000 }
        return [
            { tag: "selection", a: {}, b: { i: 1500, o: 9000 }, label: "Selection 0:01.5 \u2013 0:09.0" },
            { tag: "start", a: {}, b: { i: 2550 }, label: "Start \u2192 0:02.5" },
            { tag: "end", a: {}, b: { o: 61000 }, label: "End \u2192 1:01.0" },
            { tag: "add a caption", a: {}, b: { l: [cap] }, label: "Add \u201cHello\u201d" },
            { tag: "add an empty caption", a: {}, b: { l: [{ type: "caption", text: "" }] }, label: "Add \u201c\u201d" },
            { tag: "remove music", a: { l: [cap, music] }, b: { l: [cap] }, label: "Remove Music" },
            { tag: "remove the first", a: { l: [music, cap] }, b: { l: [cap] }, label: "Remove Music" },
            { tag: "remove a named one", a: { l: [{ type: "music", name: "song.mp3" }] }, b: { l: [] }, label: "Remove song.mp3" },
            { tag: "move", a: { l: [music] }, b: { l: [Object.assign({}, music, { start: 2000, end: 6000 })] }, label: "Move Music" },
            { tag: "resize", a: { l: [music] }, b: { l: [Object.assign({}, music, { end: 6000 })] }, label: "Resize Music" },
            { tag: "edit a caption", a: { l: [cap] }, b: { l: [Object.assign({}, cap, { color: "#ff5c5c" })] }, label: "Edit \u201cHello\u201d" },
            { tag: "layer first", a: { l: [cap], m: {} }, b: { l: [Object.assign({}, cap, { size: 80 })], m: { mic: 2 } }, label: "Edit \u201cHello\u201d" },
            { tag: "mute", a: {}, b: { m: { micMute: true } }, label: "Mute Mic" },
            { tag: "unmute", a: { m: { micMute: true } }, b: { m: { micMute: false } }, label: "Unmute Mic" },
            { tag: "a side", a: {}, b: { m: { micL: false } }, label: "Mic channels" },
            { tag: "balance", a: {}, b: { m: { gameBal: 20 } }, label: "Game channels" },
            { tag: "layout", a: {}, b: { m: { audio2Mode: "mono" } }, label: "Audio2 channels" },
            { tag: "level", a: {}, b: { m: { game: 4 } }, label: "Game 4.0 dB" },
            { tag: "a level set to 0", a: {}, b: { m: { game: 0 } }, label: "Game 0.0 dB" },
            { tag: "a negative level", a: { m: { game: 1 } }, b: { m: { game: -3.5 } }, label: "Game -3.5 dB" },
            { tag: "a level removed", a: { m: { game: 2 } }, b: { m: {} }, label: "Game 0.0 dB" },
            { tag: "master", a: {}, b: { m: { master: -2 } }, label: "Master -2.0 dB" },
            { tag: "first key of the old mix", a: { m: { mic: 1, game: 1 } }, b: { m: { game: 2, mic: 3 } }, label: "Mic 3.0 dB" },
            { tag: "moments added", a: {}, b: { ma: [3000] }, label: "Moments" },
            { tag: "moments hidden", a: {}, b: { mh: [5000] }, label: "Moments" },
            { tag: "names", a: {}, b: { mn: { "5000": "Boss" } }, label: "Rename moment" },
            { tag: "nothing told apart", a: {}, b: { extra: 1 }, label: "Edit" }
        ]
    }
    function test_label(data) {
        compare(M.histLabel(state(data.a), state(data.b)), data.label)
    }

    function test_layerName() {
        compare(M.histLayerName(null), "")
        compare(M.histLayerName({ type: "caption" }), "\u201c\u201d")
        compare(M.histLayerName({ type: "voice", name: "" }), "Voiceover")
        compare(M.histLayerName({ type: "image", name: "logo.png" }), "logo.png")
    }

    function test_commitRules() {
        const opened = { label: "Opened", s: M.histSnap({ inMs: 0, outMs: 100 }), at: 1 }
        compare(M.histCommit([opened], 0, opened.s, 2), null, "nothing changed")
        compare(M.histCommit([opened], -1, "x", 2), null, "no edit")
        let hist = [opened]
        for (let k = 1; k < 100; ++k)
            hist = M.histCommit(hist, hist.length - 1, M.histSnap({ inMs: k, outMs: 100 }), 2).hist
        compare(hist.length, 100)
        compare(hist[0].label, "Opened")
        compare(hist[99].label, "Start \u2192 0:00.0")
        const next = M.histCommit(hist, 99, M.histSnap({ inMs: 500, outMs: 100 }), 3)
        compare(next.hist.length, 100)
        compare(next.histPos, 99)
        compare(next.hist[0].s, hist[1].s, "the oldest dropped")
        compare(next.hist[99].at, 3)
        // The undone steps go when a new one is recorded.
        const branch = M.histCommit(hist, 10, M.histSnap({ inMs: 700, outMs: 100 }), 4)
        compare(branch.hist.length, 12)
        compare(branch.histPos, 11)
        compare(M.histLabelAt(branch.hist, 11), "Start \u2192 0:00.7")
        compare(M.histLabelAt(branch.hist, 12), "")
        compare(M.histLabelAt(branch.hist, -1), "")
        compare(M.histLabelAt(null, 0), "")
    }

    // --- on the page

    function commitWait(page) {
        tryVerify(() => !page.histTimer.running, 5000, "the step recorded")
    }
    function labels(page) { return page.hist.map(e => e.label) }

    function test_openedAndPending() {
        const page = rig.openPage(rig.clip20)
        compare(labels(page), ["Opened"])
        compare(page.histPos, 0)
        verify(!page.canUndo)
        verify(!page.canRedo)
        page.undo()
        compare(page.histPos, 0)
        compare(page.hist.length, 1)
        // A change pending at "Opened": recorded, then undone.
        page.addCaption()
        verify(page.histTimer.running)
        verify(page.canUndo, "undo offered while a change is pending")
        verify(!page.canRedo)
        page.undo()
        compare(labels(page), ["Opened", "Add \u201cYour text\u201d"])
        compare(page.histPos, 0)
        compare(page.layers, [])
        verify(!page.histTimer.running, "undo writes no step")
        verify(page.canRedo)
        verify(!page.canUndo)
        page.redo()
        compare(page.histPos, 1)
        compare(page.layers.length, 1)
        verify(page.canUndo)
        verify(!page.canRedo)
        // Redo asked for with a change pending records the change only.
        page.undo()
        page.setRowDb({ kind: "master" }, 2)
        verify(!page.canRedo)
        page.redo()
        compare(labels(page), ["Opened", "Master 2.0 dB"])
        compare(page.histPos, 1)
        compare(page.layers, [], "nothing redone")
        // Once the step is recorded both follow the position alone.
        page.addCaption()
        verify(page.canUndo && !page.canRedo)
        commitWait(page)
        compare(page.histPos, 2)
        verify(page.canUndo && !page.canRedo)
        page.undo()
        verify(page.canUndo && page.canRedo)
        page.stopEdit()
        compare(page.hist, [])
        compare(page.histPos, -1)
        verify(!page.canUndo)
        verify(!page.canRedo)
    }

    function test_bursts() {
        const page = rig.openPage(rig.clip20)
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        page.histCommit()
        // A drag: many writes, one step 450 ms after the last.
        for (let k = 0; k < 20; ++k)
            page.moveLayer(0, 50)
        verify(page.histTimer.running)
        commitWait(page)
        compare(labels(page), ["Opened", "Add tone5s.wav", "Move tone5s.wav"])
        for (let k = 0; k < 5; ++k)
            page.trimLayer(0, 0, -100)
        commitWait(page)
        compare(labels(page)[3], "Resize tone5s.wav")
        // Taken back to the recorded state: no step.
        const mix = page.mix
        page.setRowDb({ kind: "source", k: 1 }, 5)
        page.mix = mix
        commitWait(page)
        compare(page.hist.length, 4)
        // Set back to 0 dB where nothing was set: the mix holds the key now.
        page.setRowDb({ kind: "source", k: 0 }, 3)
        page.setRowDb({ kind: "source", k: 0 }, 0)
        commitWait(page)
        compare(labels(page)[4], "Game 0.0 dB")
        page.toggleRowMute({ kind: "source", k: 1 })
        page.histCommit()
        page.setChan({ kind: "source", k: 1 }, { l: false })
        page.histCommit()
        page.setRowDb({ kind: "source", k: 0 }, 4)
        page.histCommit()
        page.inMs = 1500
        page.outMs = 9000
        page.histCommit()
        page.addMoment(3000)
        page.histCommit()
        page.renameMoment(page.moments[0], "Boss")
        page.histCommit()
        compare(labels(page).slice(5), ["Mute Mic", "Mic channels", "Game 4.0 dB", "Selection 0:01.5 \u2013 0:09.0",
                                        "Moments", "Rename moment"])
        page.addCaption()
        page.layerUpdate(1, { text: "Hello" })
        page.histCommit()
        page.layerUpdate(1, { color: "#ff5c5c" })
        page.histCommit()
        page.addLayer({ type: "music", start: 0, end: 2000 })
        page.histCommit()
        page.removeLayer(2)
        page.histCommit()
        compare(labels(page).slice(11), ["Add \u201cHello\u201d", "Edit \u201cHello\u201d", "Add Music", "Remove Music"])
        // Jumps: to the present row nothing, to an undone row several steps.
        const count = page.hist.length
        page.histGo(page.histPos)
        compare(page.hist.length, count)
        page.histGo(1)
        compare(page.histPos, 1)
        compare(page.layers.length, 1)
        compare([page.inMs, page.outMs], [0, JSON.parse(page.hist[1].s).o])
        compare(page.mix, {})
        verify(!page.histTimer.running)
        page.histGo(count - 2)
        compare(page.histPos, count - 2)
        compare(page.layers.length, 3)
        compare([page.inMs, page.outMs], [1500, 9000])
        compare(page.momentNames, { "3000": "Boss" })
        page.histGo(99)
        compare(page.histPos, count - 2)
        // Every step restored is written to the draft (the state reads
        // "saved" from an earlier write meanwhile: the write is the end of
        // the pending change).
        verify(page.draftDirty)
        tryVerify(function () { return !page.draftDirty })
        compare(page.draftState, "saved")
        compare(app.gallery.draft(page.editSourceId).layers.length, 3)
    }

    function test_limit() {
        const page = rig.openPage(rig.clip20)
        for (let k = 1; k <= 99; ++k) {
            page.inMs = k * 10
            page.histCommit()
        }
        compare(page.hist.length, 100)
        compare(page.hist[0].label, "Opened")
        page.inMs = 5000
        page.histCommit()
        compare(page.hist.length, 100)
        compare(page.hist[0].label, "Start \u2192 0:00.0")
        compare(page.histPos, 99)
        for (let k = 0; k < 120; ++k)
            page.undo()
        compare(page.histPos, 0)
        compare(page.inMs, 10, "at the oldest step kept")
        // A new change drops the undone steps.
        page.redo()
        page.outMs = 15000
        page.histCommit()
        compare(page.hist.length, 3)
        verify(!page.canRedo)
    }

    function test_discardIsOneStep() {
        const page = rig.openPage(rig.clip20)
        page.inMs = 2000
        page.outMs = 9000
        page.addCaption()
        page.histCommit()
        page.discardDraft()
        verify(page.histTimer.running)
        commitWait(page)
        compare(labels(page), ["Opened", "Selection 0:02.0 \u2013 0:09.0",
                               "Selection 0:00.0 \u2013 " + page.fmt1(page.selDur)])
        compare(page.layers, [])
        page.undo()
        compare(page.layers.length, 1)
        compare([page.inMs, page.outMs], [2000, 9000])
    }

    // The End cut back to the waves map's length is no step: "Opened"
    // keeps the End from before.
    function test_wavesCorrection() {
        const page = rig.openPage(rig.clip20)
        const end = page.outMs
        const w = Object.assign({}, page.waves, { durationMs: 15000 })
        app.gallery.wavesReady(page.selId, w)
        compare(page.outMs, 15000)
        verify(!page.histTimer.running)
        verify(!page.draftDirty)
        compare(page.hist.length, 1)
        page.addMoment(3000)
        page.histCommit()
        compare(labels(page), ["Opened", "End \u2192 0:15.0"])
        page.histGo(0)
        compare(page.outMs, end)
        compare(page.momentsAdded, [])
    }

    function test_selectionAfterUndo() {
        const page = rig.openPage(rig.clip20)
        page.addCaption()
        page.histCommit()
        page.addCaption()
        page.histCommit()
        compare(page.selLayer, 1)
        page.undo()
        compare(page.selLayer, -1, "past the list: cleared")
        page.redo()
        page.selLayer = 0
        page.undo()
        compare(page.selLayer, 0, "within the list: kept")
    }
}
