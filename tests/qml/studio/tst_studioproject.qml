import QtQuick
import QtTest
import Korvel

// The project model on the studio page over the real catalogue and its
// engine: media added as layers (the engine's own probe of real files),
// one change per operation, the selection rules, the lane names and keys
// from the real waves map, and the moments of a clip with chapters.
TestCase {
    id: testCase
    name: "StudioProject"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }

    property int layerChanges: 0
    property int mixChanges: 0
    property int momentChanges: 0
    Connections {
        id: changes
        target: null
        ignoreUnknownSignals: true
        function onLayersChanged() { ++testCase.layerChanges }
        function onMixChanged() { ++testCase.mixChanges }
        function onMomentsAddedChanged() { ++testCase.momentChanges }
        function onMomentsHiddenChanged() { ++testCase.momentChanges }
        function onMomentNamesChanged() { ++testCase.momentChanges }
    }
    function watch(page) {
        changes.target = page
        layerChanges = 0
        mixChanges = 0
        momentChanges = 0
    }
    function cleanup() { changes.target = null }
    function cleanupTestCase() { rig.dropShared() }

    // The 20 s clip open with Start 1000, End 9000 and the player at 3000.
    function openClip20() {
        const page = rig.openPage(rig.clip20)
        page.inMs = 1000
        page.outMs = 9000
        rig.seek(page, 3000)
        return page
    }

    // openClip20() on the page the rows of the media table share
    // (rig.openShared), a message of the row before cleared first.
    function openTableClip20() {
        const page = rig.openShared(rig.clip20)
        page.toast = ""
        page.inMs = 1000
        page.outMs = 9000
        rig.seek(page, 3000)
        return page
    }

    function test_handles() {
        rig.freshFolder()
        const page = rig.makePage()
        verify(page.studio === app.gallery.studio)
        verify(page.studio !== null)
        verify(!page.studioOn)
        compare(page.editTab, "trim")
        page.openClip(rig.idOf(rig.clip20))
        tryVerify(() => page.editing, 10000)
        compare(page.editTab, "layers")
        verify(page.studioOn)
        page.editTab = "trim"
        verify(!page.studioOn, "only on the layers tab")
        page.editTab = "layers"
        verify(page.studioOn)
        page.stopEdit()
        verify(!page.studioOn)
        compare(page.editTab, "layers")
    }

    function test_addMedia_data() {
        const image = { type: "image", keys: ["type", "name", "path", "url", "aw", "ah", "w", "cx", "cy", "opacity", "anim", "start", "end"] }
        return [
            { tag: "picture auto", file: "picture.png", kind: "auto", type: "image", span: [3000, 9000], keys: image.keys, size: [1280, 720] },
            { tag: "picture visual", file: "picture.png", kind: "visual", type: "image", span: [3000, 9000], keys: image.keys, size: [1280, 720] },
            { tag: "60 s clip auto", file: rig.clip60, kind: "auto", type: "video", span: [3000, -1], audio: true, size: [320, 180],
              keys: ["type", "name", "path", "url", "aw", "ah", "w", "cx", "cy", "opacity", "anim", "hasAudio", "keepAudio", "volume", "start", "end"] },
            { tag: "clip without sound auto", file: rig.clipSilent, kind: "auto", type: "video", span: [3000, 13000], audio: false },
            { tag: "1080x1920 clip visual", file: rig.clipTall, kind: "visual", type: "video", span: [3000, 6000], audio: true, size: [1080, 1920] },
            { tag: "5 s WAV music", file: "tone5s.wav", kind: "music", type: "music", span: [1000, 6000],
              keys: ["type", "name", "path", "start", "end", "volume", "fadeIn", "fadeOut"] },
            { tag: "120 s WAV music", file: "tone120s.wav", kind: "music", type: "music", span: [1000, -1] },
            { tag: "50 ms WAV music", file: "tone50ms.wav", kind: "music", type: "music", span: [1000, 1200] },
            { tag: "piped FLAC music", file: "piped.flac", kind: "music", type: "music", span: [1000, 9000] },
            { tag: "raw H.264 auto", file: "raw.h264", kind: "auto", type: "video", span: [3000, 9000], audio: false, size: [320, 180] },
            { tag: "5 s WAV visual", file: "tone5s.wav", kind: "visual", type: "music", span: [1000, 6000] },
            { tag: "5 s WAV auto, as a file URL", file: "tone5s.wav", url: true, kind: "auto", type: "music", span: [1000, 6000] },
            { tag: "clip without sound as music", file: rig.clipSilent, kind: "music", toast: "%1 has no sound" },
            { tag: "missing file", file: "missing.mp4", kind: "auto", toast: "Can't use %1" },
            { tag: "truncated PNG", file: "truncated.png", kind: "visual", toast: "Can't use %1" }
        ]
    }
    function test_addMedia(data) {
        const page = openTableClip20()
        const end = page.selDur
        verify(end > 19900 && end < 20100, "the clip's length " + end)
        page.addCaption()
        const before = page.layers
        watch(page)
        const path = studioMedia.path(data.file)
        page.addMedia(data.url ? "file://" + path : path, data.kind)
        if (data.toast) {
            compare(page.toast, data.toast.arg(data.file))
            compare(layerChanges, 0)
            verify(page.layers === before, "layers unchanged")
            return
        }
        compare(layerChanges, 1, "one new list")
        verify(page.layers !== before)
        compare(before.length, 1, "the old list is left as it was")
        compare(page.layers.length, 2)
        compare(page.selLayer, 1, "the new layer is selected")
        compare(page.toast, "")
        const l = page.layers[1]
        compare(l.type, data.type)
        compare([l.start, l.end], [data.span[0], data.span[1] < 0 ? Math.round(end) : data.span[1]])
        compare(l.name, data.file)
        compare(l.path, path)
        if (data.keys)
            compare(Object.keys(l), data.keys, "the fields in the order of creation")
        if (data.audio !== undefined)
            compare(l.hasAudio, data.audio)
        if (data.size)
            compare([l.aw, l.ah], data.size)
        if (data.type === "image" || data.type === "video")
            compare(l.url, "file://" + path)
    }

    // Network and protocol addresses are no files: refused without opening
    // anything.
    function test_addMediaAddresses() {
        const page = openClip20()
        const port = studioMedia.listen()
        verify(port > 0)
        watch(page)
        page.addMedia("http://127.0.0.1:" + port + "/a.mp4", "auto")
        compare(page.toast, "Can't use a.mp4")
        page.addMedia("concat:" + studioMedia.path("tone5s.wav") + "|" + studioMedia.path("tone50ms.wav"), "music")
        compare(page.toast, "Can't use tone50ms.wav")
        compare(layerChanges, 0)
        compare(page.layers, [])
        compare(studioMedia.connections(), 0, "nothing connected to the listener")
    }

    // One change of the list per operation, and the selection rules.
    function test_operations() {
        const page = openClip20()
        watch(page)
        page.addCaption()
        compare(layerChanges, 1)
        compare([page.layers[0].start, page.layers[0].end], [3000, 6000])
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        compare(layerChanges, 2)
        const steps = [
            ["layerUpdate", () => page.layerUpdate(0, { text: "Hello" })],
            ["moveLayer", () => page.moveLayer(0, 500)],
            ["trimLayer", () => page.trimLayer(0, 100, -100)],
            ["duplicateLayer", () => page.duplicateLayer(0)],
            ["setRowDb", () => page.setRowDb({ kind: "layer", i: 1 }, -4)],
            ["toggleRowMute", () => page.toggleRowMute({ kind: "layer", i: 1 })],
            ["setChan", () => page.setChan({ kind: "layer", i: 1 }, { l: false })],
            ["removeLayer", () => page.removeLayer(2)]
        ]
        for (const [name, op] of steps) {
            const old = page.layers
            const copy = JSON.stringify(old)
            const count = layerChanges
            op()
            compare(layerChanges, count + 1, name + ": one change")
            compare(JSON.stringify(old), copy, name + ": the old list is as it was")
        }
        compare(page.rowName({ kind: "layer", i: 0 }), "\u201cHello\u201d")
        compare([page.layers[0].start, page.layers[0].end], [3600, 6400])
        compare(page.chanTag({ kind: "layer", i: 1 }), "L OFF")
        compare(page.rowDb({ kind: "layer", i: 1 }), -4)
        verify(page.rowMuted({ kind: "layer", i: 1 }))
        // Out of range: nothing.
        for (const op of [() => page.layerUpdate(5, {}), () => page.moveLayer(5, 10), () => page.trimLayer(-1, 1, 1),
                          () => page.removeLayer(9), () => page.duplicateLayer(2),
                          () => page.setRowDb({ kind: "video" }, 3), () => page.toggleRowMute({ kind: "video" })])
            op()
        compare(layerChanges, 10)
        compare(mixChanges, 0)

        // Selection: a layer or a source lane, never both.
        page.selLayer = 1
        page.selectSource(1)
        compare([page.selLayer, page.selSource], [-1, 1])
        page.selLayer = 0
        compare([page.selLayer, page.selSource], [0, -1])
        page.selectSource(0)
        page.selLayer = 1
        page.removeLayer(0)
        compare(page.selLayer, -1, "a removal clears the selection")
        compare(page.selSource, -1)
    }

    // The lanes of the three-track clip: names, keys and channels from the
    // real waves map.
    function test_sourceLanes() {
        const page = openClip20()
        verify(page.waves.mixTrack === true)
        compare([page.sourceKey(0), page.sourceKey(1)], ["game", "mic"])
        compare([page.rowName({ kind: "source", k: 0 }), page.rowName({ kind: "source", k: 1 })], ["Game", "Mic"])
        compare(page.chanTag({ kind: "source", k: 0 }), "STEREO")
        compare(page.chanTag({ kind: "source", k: 1 }), "MONO")
        watch(page)
        page.setRowDb({ kind: "source", k: 1 }, 4)
        page.toggleRowMute({ kind: "source", k: 1 })
        page.setChan({ kind: "source", k: 0 }, { bal: -30 })
        page.setRowDb({ kind: "master" }, -2)
        compare(mixChanges, 4)
        compare(page.mix, { mic: 4, micMute: true, gameBal: -30, master: -2 })
        compare(page.chanTag({ kind: "source", k: 0 }), "BAL L 30")
        compare(page.dbText(page.rowDb({ kind: "master" })), "\u22122 dB")
        page.setMix({ gameMode: "swap" })
        compare(page.chanTag({ kind: "source", k: 0 }), "SWAPPED")
        compare(layerChanges, 0)
        // Before the map arrives the stems are the plain ones.
        page.draftQuiet = true
        page.waves = null
        compare([page.sourceKey(0), page.sourceKey(1)], ["audio", "audio2"])
        compare(page.rowName({ kind: "source", k: 0 }), "Audio")
    }

    function test_moments() {
        const page = rig.openPage(rig.clip20)
        tryVerify(() => page.moments.length === 2, 20000, "the chapters as moments")
        compare(page.sel.markers, [5000, 12000])
        compare(page.moments.map(e => [e.ms, e.name, e.note]),
                [[5000, "Marker 1", "from the recording"], [12000, "Marker 2", "from the recording"]])
        watch(page)
        page.addMoment(3000)
        compare(momentChanges, 1)
        verify(page.draftDirty, "a draft change")
        compare(page.moments.map(e => e.name + "@" + e.ms), ["Marker 1@3000", "Marker 2@5000", "Marker 3@12000"])
        page.addMoment(5040)
        compare(momentChanges, 1, "near a moment: nothing")
        page.addMoment(999999)
        compare(page.momentsAdded, [3000, Math.round(page.selDur)])
        page.renameMoment(page.moments[1], "  Boss  ")
        compare(page.momentNames, { "5000": "Boss" })
        page.renameMoment(page.moments[0], page.moments[0].name)
        compare(page.momentNames, { "5000": "Boss" }, "a default name is not stored")
        const count = momentChanges
        page.removeMoment(page.moments[1])
        compare(momentChanges, count + 2, "hidden times and names, one change each")
        compare(page.momentsHidden, [5000])
        compare(page.momentNames, {})
        compare(page.moments.map(e => e.name + "@" + e.ms), ["Marker 1@3000", "Marker 2@12000", "Marker 3@" + Math.round(page.selDur)])
        page.addMoment(5000)
        compare(page.moments[1].note, "added in Studio")
        const emoji = "y".repeat(59) + "\ud83d\ude00" + "z"
        page.renameMoment(page.moments[0], emoji.slice(0, 61))
        compare(page.momentNames["3000"], "y".repeat(59))
    }

    // The model's state is reset by every new edit and taken from the draft.
    function test_resetAndRestore() {
        const page = openClip20()
        page.addCaption()
        page.setRowDb({ kind: "source", k: 0 }, 3)
        page.addMoment(2000)
        page.selLayer = 0
        page.stopEdit()
        compare(page.selLayer, -1)
        const id = rig.idOf(rig.clip20)
        const record = app.gallery.draft(id)
        compare(record.layers.length, 1)
        compare(record.mix, { game: 3 })
        compare(record.tab, "layers")
        compare(record.moments, { added: [2000], hidden: [], names: {} })
        page.openClip(id)
        tryVerify(() => page.editing, 10000)
        compare(page.draftState, "restored")
        compare(page.layers.length, 1)
        compare(page.mix, { game: 3 })
        compare(page.momentsAdded, [2000])
        page.discardDraft()
        compare([page.layers, page.mix, page.momentsAdded, page.momentsHidden, page.momentNames, page.selLayer],
                [[], {}, [], [], {}, -1])
        verify(!page.selHasDraft || app.gallery.draft(id).layers === undefined)
    }
}
