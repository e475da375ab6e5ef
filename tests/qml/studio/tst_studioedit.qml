import QtQuick
import QtQuick.Controls
import QtTest
import Korvel

// An edit's life on the studio page over the real catalogue, its player
// and drafts.json: what a reopened clip brings back, discarding and undoing
// it, records of the wrong form, a drafts file that can't be written; the
// editor's commands, and its keys typed into the page's window.
TestCase {
    id: testCase
    name: "StudioEdit"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }

    Component {
        id: fieldComp
        TextField { width: 200; height: 40 }
    }

    property int draftWrites: 0
    Connections {
        id: writes
        target: null
        function onDraftsChanged() { ++testCase.draftWrites }
    }
    function init() {
        draftWrites = 0
        writes.target = app.gallery
    }
    function cleanup() {
        writes.target = null
        studioMedia.blockDrafts(false)
    }
    function cleanupTestCase() {
        rig.dropShared()
    }

    // The record last written to drafts.json, as a restarted catalogue
    // reads it.
    function lastStored() {
        const stored = studioMedia.storedDrafts()
        let last = null
        for (const key in stored) {
            if (!last || stored[key].at > last.at)
                last = stored[key]
        }
        return last
    }

    // --- life cycle

    function test_reopenRestores() {
        const page = rig.openPage(rig.clip20)
        page.inMs = 1000
        page.outMs = 9000
        page.addCaption()
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        page.setRowDb({ kind: "source", k: 1 }, -4)
        page.addMoment(2000)
        // The clip's own markers come with its catalogue entry's facts, which
        // a busy machine reads after the edit has opened.
        tryVerify(() => page.moments.some(e => e.ms === 5000) && page.moments.some(e => e.ms === 12000), 10000,
                  "the clip's markers at 5 s and 12 s are read")
        page.removeMoment(page.moments.find(e => e.ms === 5000))
        page.renameMoment(page.moments.find(e => e.ms === 12000), "Boss")
        tryCompare(page, "draftState", "saved")
        const id = page.selId
        const layers = page.layers
        page.stopEdit()
        tryCompare(page, "selId", "")
        const written = draftWrites
        page.openClip(id)
        tryVerify(() => page.editing, 10000)
        compare(page.draftState, "restored")
        compare(page.layers, layers)
        compare(page.mix, { mic: -4 })
        compare([page.inMs, page.outMs], [1000, 9000])
        compare([page.momentsAdded, page.momentsHidden, page.momentNames], [[2000], [5000], { "12000": "Boss" }])
        compare(page.hist.map(e => e.label), ["Opened"])
        compare(page.editTab, "layers")
        verify(!page.draftDirty)
        tryVerify(() => page.waves !== null, 20000)
        compare(draftWrites, written, "opening writes nothing")
        // As a restarted catalogue reads the file: every layer.
        const record = lastStored()
        compare(record.layers, layers)
        compare(record.tab, "layers")
        compare(record.moments, { added: [2000], hidden: [5000], names: { "12000": "Boss" } })
    }

    function test_discardThenUndo() {
        const page = rig.openPage(rig.clip20)
        page.addCaption()
        page.addMoment(4000)
        page.histCommit()
        tryCompare(page, "draftState", "saved")
        const id = page.selId
        page.discardDraft()
        compare(page.toast, "Draft discarded")
        compare(app.gallery.draft(id), {})
        verify(!page.draftDirty, "the reset writes nothing")
        page.undo()
        compare(page.hist.length, 3, "discarding is one step")
        compare(page.histPos, 1)
        compare(page.layers.length, 1)
        compare(page.momentsAdded, [4000])
        verify(page.draftDirty)
        tryVerify(() => app.gallery.draft(id).layers !== undefined, 5000, "written again after the undo")
        compare(app.gallery.draft(id).moments.added, [4000])
    }

    function test_brokenRecord() {
        rig.freshFolder()
        const id = rig.idOf(rig.clip20)
        verify(app.gallery.setDraft(id, { "in": "x", out: 9000, layers: 5, mix: [],
                                           moments: { added: "no", hidden: [1, "2"], names: { a: 5 } } }))
        const page = rig.makePage()
        page.openClip(id)
        tryVerify(() => page.editing, 10000)
        tryVerify(() => page.selDur > 0, 10000)
        compare([page.inMs, page.outMs], [0, page.selDur], "the whole clip")
        compare(page.draftState, "")
        compare(page.layers, [])
        compare(page.mix, {})
        compare([page.momentsAdded, page.momentsHidden, page.momentNames], [[], [1], {}])
        compare(page.chanTag({ kind: "layer", i: 0 }), "")
        page.addCaption()
        tryCompare(page, "draftState", "saved")
        const record = app.gallery.draft(id)
        verify(Array.isArray(record.layers))
        compare(record.layers.length, 1)
        compare(record.mix, {})
        compare(typeof record["in"], "number")
        compare(record.moments, { added: [], hidden: [1], names: {} })
    }

    function test_unwritableDrafts() {
        const page = rig.openPage(rig.clip20)
        page.addCaption()
        tryCompare(page, "draftState", "saved")
        page.draftState = ""
        verify(studioMedia.blockDrafts(true))
        ignoreWarning("gallery: couldn't write drafts.json")
        const tries = draftWrites
        page.addMoment(3000)
        tryVerify(() => draftWrites > tries, 5000, "the store tried")
        compare(page.draftState, "", "no \"Draft saved\"")
        verify(page.draftDirty, "still to write")
        verify(studioMedia.blockDrafts(false))
        page.addMoment(6000)
        tryCompare(page, "draftState", "saved")
        verify(!page.draftDirty)
        const record = lastStored()
        compare(record.moments.added, [3000, 6000])
    }

    // --- commands

    function test_setInOut_data() {
        return [
            { tag: "I near End", key: Qt.Key_I, at: 9900, range: [0, 10000], want: [9800, 10000] },
            { tag: "I", key: Qt.Key_I, at: 3000, range: [0, 10000], want: [3000, 10000] },
            { tag: "I with End at 150", key: Qt.Key_I, at: 3000, range: [0, 150], want: [0, 150] },
            { tag: "O near Start", key: Qt.Key_O, at: 5100, range: [5000, 10000], want: [5000, 5200] },
            { tag: "O", key: Qt.Key_O, at: 12000, range: [5000, 10000], want: [5000, 12000] },
            { tag: "O on a 5150 ms clip", clip: "clip5150", key: Qt.Key_O, at: 5100, range: [5000, 5100], want: [5000, 5150] }
        ]
    }
    function test_setInOut(data) {
        const page = rig.openPage(data.clip ? rig[data.clip] : rig.clip20)
        tryVerify(() => page.gPlayer.duration > 0, 10000)
        page.inMs = data.range[0]
        page.outMs = data.range[1]
        rig.seek(page, data.at)
        keyClick(data.key)
        compare([page.inMs, page.outMs], data.want)
    }

    function test_keysOnlyOnTheShownEditingPage() {
        rig.freshFolder()
        const page = rig.makePage()
        const hidden = rig.makePage({ live: false })
        hidden.openClip(rig.idOf(rig.clip20))
        tryVerify(() => hidden.editing, 10000)
        page.selId = rig.idOf(rig.clip20)
        tryVerify(() => page.gPlayer.duration > 0, 10000)
        rig.seek(page, 3000)
        keyClick(Qt.Key_I)
        keyClick(Qt.Key_O)
        keyClick(Qt.Key_M)
        compare([page.inMs, page.outMs], [0, 0], "no edit: nothing")
        compare(page.momentsAdded, [])
        compare([hidden.inMs, hidden.outMs], [0, hidden.selDur], "a page not shown: nothing")
        compare(hidden.momentsAdded, [])
        page.setIn()
        page.setOut()
        compare([page.inMs, page.outMs], [0, 0])
    }

    function test_frameSteps_data() {
        return [
            { tag: "60 fps", clip: "clip20", at: 3000, key: Qt.Key_Right, want: 3017 },
            { tag: "60 fps back", clip: "clip20", at: 3000, key: Qt.Key_Left, want: 2983 },
            { tag: "30 fps", clip: "clip60", at: 3000, key: Qt.Key_Right, want: 3033 },
            { tag: "at the end", clip: "clip5150", at: 5150, key: Qt.Key_Right, want: 5150 },
            { tag: "at 0", clip: "clip5150", at: 0, key: Qt.Key_Left, want: 0 }
        ]
    }
    function test_frameSteps(data) {
        const page = rig.openPage(rig[data.clip])
        tryVerify(() => page.gPlayer.duration > 0 && page.sel.fps > 0, 10000)
        rig.seek(page, data.at)
        keyClick(data.key)
        tryVerify(() => Math.abs(page.gPlayer.position - data.want) < 1, 5000,
                  "at " + data.want + ", not " + page.gPlayer.position)
        verify(!page.playing)
    }

    // The playhead of a clip opened next on the same page is that clip's:
    // the player puts its position back to 0 without a word of it, and a
    // frame step went from the old clip's end.
    function test_frameStepOnTheNextClip() {
        let page = rig.openShared(rig.clip5150)
        rig.seek(page, 5150)
        compare(page.headMs, 5150)
        page = rig.openShared(rig.clip5150)
        tryVerify(() => page.gPlayer.position === 0, 5000, "the next clip from its start")
        compare(page.headMs, 0, "the playhead at the start")
        keyClick(Qt.Key_Left)
        compare(page.headMs, 0, "a step back from the start stays there")
        keyClick(Qt.Key_Right)
        tryVerify(() => Math.abs(page.gPlayer.position - 17) < 1, 5000,
                  "one frame on from the start, not " + page.gPlayer.position)
        rig.dropShared()
    }

    function test_scrubPausesPlayback() {
        const page = rig.openPage(rig.clip20)
        page.togglePlay()
        tryVerify(() => page.playing, 10000)
        page.scrubTo(25000)
        verify(!page.playing)
        tryVerify(() => Math.abs(page.gPlayer.position - page.selDur) < 1, 5000)
        page.scrubTo(-5)
        tryVerify(() => page.gPlayer.position === 0, 5000)
    }

    function test_editorKeys() {
        const page = rig.openPage(rig.clip20)
        rig.seek(page, 4000)
        keyClick(Qt.Key_M)
        compare(page.momentsAdded, [4000])
        page.addCaption()
        page.addCaption()
        page.histCommit()
        page.selLayer = 0
        keyClick(Qt.Key_Delete)
        compare(page.layers.length, 1)
        compare(page.selLayer, -1)
        keyClick(Qt.Key_Delete)
        compare(page.layers.length, 1, "nothing selected: nothing removed")
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(page.layers.length, 2, "undo")
        keyClick(Qt.Key_Z, Qt.ControlModifier | Qt.ShiftModifier)
        compare(page.layers.length, 1, "redo")
        keyClick(Qt.Key_Space)
        tryVerify(() => page.playing, 10000)
        keyClick(Qt.Key_Space)
        verify(!page.playing)
        keyClick(Qt.Key_Escape)
        verify(!page.editing)
    }

    // Keys typed into a text field of the page's window edit the field.
    function test_textFieldTakesTheKeys() {
        const page = rig.openPage(rig.clip20)
        page.addCaption()
        page.selLayer = 0
        rig.seek(page, 3000)
        const field = createTemporaryObject(fieldComp, testCase, { text: "ab" })
        field.forceActiveFocus()
        verify(field.activeFocus)
        const before = [page.inMs, page.outMs]
        keyClick(Qt.Key_I)
        keyClick(Qt.Key_O)
        keyClick(Qt.Key_M)
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Delete)
        compare(field.text, "abiom", "typed, then the space taken back with Left and Delete")
        compare([page.inMs, page.outMs], before)
        compare(page.momentsAdded, [])
        compare(page.layers.length, 1)
        verify(!page.playing)
        compare(page.gPlayer.position, 3000)
    }

    function test_escWhileACutRuns() {
        const page = rig.openPage(rig.clip20)
        verify(app.gallery.trim(page.selId, 1000, 3000, []))
        verify(page.editBusy)
        keyClick(Qt.Key_Escape)
        verify(page.editing, "Esc waits for the cut")
        tryVerify(() => !page.editBusy, 20000)
        keyClick(Qt.Key_Escape)
        verify(!page.editing)
    }

    function test_saveFrame() {
        const page = rig.openPage(rig.clip20, undefined, true)
        rig.seek(page, 7300)
        const before = app.gallery.totalCount
        page.saveFrame()
        verify(page.editBusy)
        page.saveFrame()
        compare(page.toast, "", "a second grab while the first runs: nothing")
        tryVerify(() => !page.editBusy, 20000)
        tryVerify(() => page.toast.indexOf("Saved KORVEL Shot ") === 0, 5000, page.toast)
        compare(app.gallery.totalCount, before + 1)
        const name = page.toast.slice("Saved ".length, page.toast.indexOf(" \u00b7 "))
        verify(/^KORVEL Shot .+\.png$/.test(name), name)
        compare(page.toast.slice(page.toast.indexOf(" \u00b7 ") + 3), "1920\u00d71080")
        const shotPath = studioMedia.path(name)
        // The colour of the time (upper part) is that of second 7 of the
        // clip (nearest of seconds 5 to 9, each as the ffmpeg program
        // decodes it), and the grey band the lower part shows is band 6.
        const clip = studioMedia.path(rig.clip20)
        const dist = (a, b) => Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b)
        const got = Qt.color(studioMedia.pixel(shotPath, 960, 300))
        let best = -1
        let bestDist = 99
        for (let s = 5; s <= 9; ++s) {
            const d = dist(got, Qt.color(studioMedia.framePixel(clip, s * 1000 + 300, 960, 300)))
            if (d < bestDist) {
                best = s
                bestDist = d
            }
        }
        compare(best, 7, "the colour of second 7: " + got)
        const band = Qt.color(studioMedia.pixel(shotPath, 6 * 240 + 120, 900))
        verify(Math.abs(band.r - 192 / 255) < 0.06 && Math.abs(band.g - band.r) < 0.03, "band 6: " + band)
    }
}
