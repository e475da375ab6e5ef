import QtQuick
import QtTest
import Korvel

// The gallery page's state on a double of the gallery model: selection,
// removal, the editor with its draft, cuts, and the player's source.
TestCase {
    id: testCase
    name: "GalleryPage"
    width: 900
    height: 600
    visible: true
    when: windowShown

    TestShots { id: shots }

    Component { id: doubleComp; GalleryDouble {} }
    Component { id: pageComp; GalleryPage { width: 900; height: 600 } }

    function clip(id, extra) {
        return Object.assign({ itemId: id, kind: "clip", name: id + ".mp4", isVideo: true, fileUrl: "",
                               durationMs: 60000, fps: 60 }, extra || {})
    }
    function shot(id) {
        return { itemId: id, kind: "shot", name: id + ".png", isVideo: false, fileUrl: "", durationMs: 0, fps: 0 }
    }

    function make(items, props) {
        const g = createTemporaryObject(doubleComp, testCase)
        g.items = items
        app.gallery = g
        const page = createTemporaryObject(pageComp, testCase, props || {})
        verify(page)
        compare(page.g, g)
        return page
    }

    function cleanup() {
        app.gallery = null
    }

    function test_selectionFollowsTheList() {
        const page = make([])
        verify(!page.hasSel)
        compare(page.selId, "")
        page.g.setItems([clip("a"), clip("b")])
        compare(page.selId, "a")
        verify(page.hasSel)
        verify(page.selVideo)
        page.selId = "b"
        page.g.setItems([clip("c"), clip("a"), clip("b")])
        compare(page.selId, "b", "a selection still shown stays")
    }

    function test_filter() {
        const page = make([clip("a"), shot("s1"), clip("b"), shot("s2")])
        page.selId = "b"
        page.g.setFilter("shot")
        compare(page.selId, "s1")
        verify(!page.selVideo)
        page.g.setFilter("cover")
        compare(page.selId, "")
        verify(!page.hasSel)
    }

    function test_delete_data() {
        return [
            { tag: "last", ids: ["a", "b", "c"], del: "c", next: "b" },
            { tag: "only", ids: ["a"], del: "a", next: "" },
            { tag: "middle", ids: ["a", "b", "c"], del: "b", next: "c" }
        ]
    }
    function test_delete(data) {
        const page = make(data.ids.map(id => clip(id)), { live: true })
        page.selId = data.del
        page.doDelete(data.del)
        compare(page.pendingDelete, data.del)
        compare(page.gPlayer.source, "", "released before the removal")
        tryCompare(page.g, "removed", [data.del])
        compare(page.selId, data.next)
        compare(page.toast, "Moved to the Recycle Bin")
        compare(page.pendingDelete, "")
    }

    function test_deleteFails() {
        const page = make([clip("a"), clip("b")], { live: true })
        page.g.removeAnswer = "busy"
        page.selId = "a"
        page.doDelete("a")
        tryCompare(page, "toast", "Couldn't move it to the Recycle Bin — is the file open in another app?")
        compare(page.selId, "a")
        verify(!page.playing)
    }

    function test_studioNeverSelects() {
        const page = make([clip("a"), clip("b")], { mode: "studio", live: true })
        compare(page.selId, "")
        page.g.setItems([clip("c")])
        compare(page.selId, "")
        page.openClip("c")
        compare(page.selId, "c")
        tryVerify(() => page.editing)
        compare(page.g.waveCalls, ["c"])
        page.stopEdit()
        verify(!page.editing)
        compare(page.selId, "c", "emptied on the next turn")
        tryCompare(page, "selId", "")
    }

    function test_openClip_data() {
        return [
            { tag: "picture", id: "s", busy: false, sel: "s", editing: false },
            { tag: "empty id", id: "", busy: false, sel: "", editing: false },
            { tag: "while a job runs", id: "a", busy: true, sel: "a", editing: false },
            { tag: "clip", id: "a", busy: false, sel: "a", editing: true }
        ]
    }
    function test_openClip(data) {
        const page = make([clip("a"), shot("s")], { mode: "studio", live: true })
        page.g.editBusy = data.busy
        page.openClip(data.id)
        compare(page.selId, data.sel)
        wait(0)
        compare(page.editing, data.editing)
    }

    function openWith(draft, dur) {
        const page = make([clip("a", { durationMs: dur }), clip("b")], { mode: "studio", live: true })
        if (draft)
            page.g.drafts = { a: draft }
        page.openClip("a")
        tryVerify(() => page.editing)
        return page
    }

    function test_draftRestore_data() {
        return [
            { tag: "kept", draft: { "in": 5000, out: 9000 }, inMs: 5000, outMs: 9000, state: "restored" },
            { tag: "no draft", draft: null, inMs: 0, outMs: 60000, state: "" },
            { tag: "end past the clip", draft: { "in": 5000, out: 90000 }, inMs: 5000, outMs: 60000, state: "restored" },
            { tag: "start at the end", draft: { "in": 70000, out: 80000 }, inMs: 60000, outMs: 60200, state: "restored" },
            { tag: "negative start", draft: { "in": -300, out: 100 }, inMs: 0, outMs: 200, state: "restored" }
        ]
    }
    function test_draftRestore(data) {
        const page = openWith(data.draft, 60000)
        compare(page.inMs, data.inMs)
        compare(page.outMs, data.outMs)
        compare(page.draftState, data.state)
        verify(!page.draftDirty, "opening is no edit")
        compare(page.g.draftCalls.length, 0)
    }

    function test_wavesCutTheEnd() {
        const page = openWith({ "in": 70000, out: 80000 }, 60000)
        page.g.wavesReady("b", { durationMs: 1000 })
        compare(page.waves, null, "waves of another clip are ignored")
        page.g.wavesReady("a", { durationMs: 60000, keyframes: [0, 2000, 4000] })
        compare(page.outMs, 60000)
        compare(page.inMs, 59800)
        verify(!page.draftDirty)
        compare(page.keyframeBefore(3998), 2000)
        compare(page.keyframeBefore(3999), 4000, "one ms of slack")
        compare(page.keyframeBefore(1998), 0)
        compare(page.keyframeBefore(3999.5), 4000)
        compare(page.keyframeBefore(99999), 4000)
    }

    function test_durationUnknownAtOpening_data() {
        return [
            { tag: "draft", draft: { "in": 5000, out: 9000 }, before: [5000, 9000], after: [5000, 9000] },
            { tag: "draft past the clip", draft: { "in": 5000, out: 90000 }, before: [5000, 90000], after: [5000, 30000] },
            { tag: "no draft", draft: null, before: [0, 0], after: [0, 30000] },
            { tag: "draft with layers", before: [5000, 90000], after: [5000, 30000],
              draft: { "in": 5000, out: 90000, layers: [{ type: "caption", text: "a", start: 0, end: 1000 }],
                       mix: { game: 2 }, moments: { added: [3000], hidden: [], names: { "3000": "x" } } } }
        ]
    }
    function test_durationUnknownAtOpening(data) {
        const page = openWith(data.draft, 0)
        compare([page.inMs, page.outMs], data.before)
        const layers = data.draft && data.draft.layers ? data.draft.layers : []
        compare(page.layers, layers, "layers at once")
        compare(page.momentsAdded, data.draft && data.draft.moments ? [3000] : [])
        const it = page.g.items.slice()
        it[0] = clip("a", { durationMs: 30000 })
        page.g.items = it
        page.g.dataChanged()
        compare(page.selDur, 30000)
        compare([page.inMs, page.outMs], data.after)
        verify(!page.draftDirty)
        compare(page.layers, layers)
        compare(page.hist.length, 1, "no history step")
        compare([JSON.parse(page.hist[0].s).i, JSON.parse(page.hist[0].s).o], data.after, "the step opened holds the clamped range")
        verify(!page.histTimer.running)
        compare(page.g.draftCalls.length, 0, "no write")
    }

    function test_loopChoice() {
        const page = openWith(null, 60000)
        page.loopSel = false
        page.stopEdit()
        page.openClip("a")
        tryVerify(() => page.editing)
        verify(!page.loopSel, "no draft keeps the last choice")
        page.stopEdit()
        page.g.drafts = { a: { "in": 100, out: 5000, loop: true } }
        page.openClip("a")
        tryVerify(() => page.editing)
        verify(page.loopSel)
    }

    function test_autosave() {
        const page = openWith(null, 60000)
        page.outMs = 30000
        verify(page.draftDirty)
        tryCompare(page, "draftState", "saved")
        const last = page.g.draftCalls[page.g.draftCalls.length - 1]
        compare(last[0], "a")
        compare(last[1]["in"], 0)
        compare(last[1].out, 30000)
        compare(last[1].loop, true)
        verify(!page.draftDirty)
    }

    function test_closeSoonStillWrites() {
        const page = openWith(null, 60000)
        page.inMs = 1234.4
        page.stopEdit()
        compare(page.g.draftCalls.length, 1)
        compare(page.g.draftCalls[0][1]["in"], 1234)
    }

    function test_discard() {
        const page = openWith({ "in": 5000, out: 9000 }, 60000)
        page.discardDraft()
        verify(page.editing)
        compare(page.g.drafts.a, undefined)
        compare([page.inMs, page.outMs], [0, 60000])
        compare(page.draftState, "")
        compare(page.toast, "Draft discarded")
        verify(!page.draftDirty)
    }

    // Without the studio engine the page adds no media and says nothing.
    function test_noEngine() {
        const page = openWith(null, 60000)
        compare(page.studio, null)
        verify(page.studioOn)
        page.addMedia("/no/engine/here.png", "visual")
        compare(page.layers, [])
        compare(page.toast, "")
        app.gallery = null
        compare(page.studio, null)
    }

    function test_cuts_data() {
        return [
            { tag: "another clip", pending: false, source: "b", closed: false },
            { tag: "edited clip, not this page's cut", pending: false, source: "a", closed: false },
            { tag: "this page's cut of another clip", pending: true, source: "b", closed: false },
            { tag: "this page's own cut", pending: true, source: "a", closed: true }
        ]
    }
    function test_cuts(data) {
        const page = openWith({ "in": 5000, out: 9000 }, 60000)
        page.inMs = 6000
        page.cutPending = data.pending
        page.g.editDone("trim", true, "Saved the cut", "new", data.source)
        verify(!page.cutPending)
        compare(page.toast, "Saved the cut")
        compare(page.editing, !data.closed)
        if (data.closed) {
            compare(page.g.drafts.a, undefined)
            compare(page.selId, "")
            verify(!findChild(page, "draftSave").running, "no late write waits")
            compare(page.g.drafts.a, undefined, "no late write")
        } else {
            compare(page.selId, "a")
            verify(page.g.drafts.a !== undefined)
        }
    }

    function test_galleryTakesTheNewFile() {
        const page = make([clip("a"), clip("new")], { live: true })
        page.g.editDone("trim", true, "Saved", "new", "a")
        compare(page.selId, "new")
        page.g.editDone("trim", false, "Couldn't cut it", "", "a")
        compare(page.toast, "Couldn't cut it")
    }

    function test_editedClipRemovedElsewhere() {
        const page = openWith(null, 60000)
        page.outMs = 20000
        verify(page.draftDirty)
        page.g.setItems([clip("b")])
        verify(!page.editing)
        verify(!findChild(page, "draftSave").running, "no late write waits")
        compare(page.g.draftCalls.length, 0)
    }

    function test_playerSource() {
        const page = make([clip("a", { fileUrl: "file:///nowhere/a.mp4" }), shot("s")])
        compare(page.selId, "a")
        compare(page.gPlayer.source, "", "no file while not live")
        page.live = true
        compare(page.g.refreshCount, 1)
        compare(page.gPlayer.source, "file:///nowhere/a.mp4")
        verify(!page.playing)
        page.g.releaseRequested("a")
        compare(page.gPlayer.source, "")
        page.selId = "s"
        compare(page.gPlayer.source, "")
        page.selId = "a"
        compare(page.gPlayer.source, "file:///nowhere/a.mp4")
        page.live = false
        compare(page.gPlayer.source, "")
        compare(page.gAudio.volume, 0.8)
    }

    function test_formatsAndKinds() {
        const page = make([])
        compare(page.fmt(3600000), "1:00:00")
        compare(page.fmt1(0), "0:00.0")
        compare(page.sizeText(0), "0 B")
        compare(page.kindColor("replay"), Theme.kindReplay)
        compare(page.kindLabel("vertical"), "9:16")
        compare(page.filters.length, 6)
        compare(page.panelW, (900 - 72) * 0.42)
        page.width = 500
        compare(page.panelW, 300)
        page.width = 2000
        compare(page.panelW, 440)
        page.width = 872
        compare(page.panelW, 336)
    }
}
