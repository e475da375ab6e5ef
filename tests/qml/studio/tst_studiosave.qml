import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Korvel
import "../../../qml/StudioModel.js" as StudioModel

// Saving an edit on the studio page over the real catalogue and engine: when
// a fast cut is possible and what it keeps, the cut itself, and the export's
// start, refusals, cancel and end; the Export dialog's choices.
TestCase {
    id: testCase
    name: "StudioSave"
    when: windowShown
    width: 1280
    height: 800
    visible: true

    StudioRig { id: rig; testCase: testCase }

    readonly property var rec: ({ mixTrack: true, lanes: [{ name: "Game" }, { name: "Mic" }] })

    function test_rules_data() {
        return [
            { tag: "nothing", layers: [], mix: {}, waves: rec, fast: true, tracks: "every sound track", what: "" },
            { tag: "Mic muted", layers: [], mix: { micMute: true }, waves: rec, fast: true, tracks: "Game only",
              what: "sound mix" },
            { tag: "all muted", layers: [], mix: { gameMute: true, micMute: true }, waves: rec, fast: true,
              tracks: "no sound", what: "sound mix" },
            { tag: "Game muted before the waves", layers: [], mix: { gameMute: true }, waves: null, fast: false,
              tracks: "every sound track", what: "sound mix" },
            { tag: "back to neutral", layers: [], mix: { game: 0, gameMode: "stereo", gameBal: 0, gameL: true },
              waves: rec, fast: true, what: "sound mix" },
            { tag: "master 0.5", layers: [], mix: { master: 0.5 }, waves: rec, fast: false },
            { tag: "Mic balance 10", layers: [], mix: { micBal: 10 }, waves: rec, fast: false },
            { tag: "Game mono", layers: [], mix: { gameMode: "mono" }, waves: rec, fast: false },
            { tag: "Game right off", layers: [], mix: { gameR: false }, waves: rec, fast: false },
            { tag: "one layer", layers: [{ type: "caption" }], mix: {}, waves: rec, fast: false, what: "1 layer" },
            { tag: "three layers and a level", layers: [{ type: "caption" }, { type: "image" }, { type: "music" }],
              mix: { game: -3 }, waves: rec, fast: false, what: "3 layers + sound mix" }
        ]
    }
    function test_rules(row) {
        compare(StudioModel.fastCut(row.layers, row.mix, row.waves), row.fast, "fastCut")
        if (row.tracks !== undefined)
            compare(StudioModel.fastTracks(row.layers, row.mix, row.waves), row.tracks, "fastTracks")
        if (row.what !== undefined)
            compare(StudioModel.exportWhat(row.layers, row.mix, row.waves), row.what, "exportWhat")
    }

    function test_fastCut() {
        const page = rig.openPage(rig.clip20)
        const id = page.editSourceId
        const trimmed = rig.clip20.replace(".mp4", " (trim).mp4")
        page.inMs = 4000
        page.outMs = 9000
        page.toggleRowMute({ kind: "source", k: 1 })
        verify(page.fastCut)
        compare(page.fastTracks, "Game only")
        compare(page.fastLanes(), [true, false])
        tryVerify(() => page.selHasDraft, 10000, "the draft is stored")
        page.saveClip()
        verify(page.cutPending, "the page's own cut")
        tryVerify(() => page.toast.indexOf("Saved") === 0, 60000, "the cut's message: " + page.toast)
        tryCompare(page, "editing", false)
        compare(page.selId, "", "back to the Studio home")
        compare(Object.keys(app.gallery.draft(id)).length, 0, "the draft is removed")
        const info = app.gallery.studio.mediaInfo(studioMedia.path(trimmed))
        verify(info.ok, "the cut lies beside the clip")
        verify(info.hasVideo)
        verify(info.ms >= 5000 && info.ms <= 9100, "from the key frame before Start: " + info.ms)
    }

    // A cut the phone remote starts while the clip is open in the editor:
    // its message shows, the edit and its draft stay.
    function test_remoteCutWhileEditing() {
        const page = rig.openPage(rig.clip20)
        const id = page.editSourceId
        page.addCaption()
        tryVerify(() => page.selHasDraft, 10000, "the draft is stored")
        compare(studioMedia.remoteTrim(id, 1000, 3000), "")
        verify(!page.cutPending, "not the page's own cut")
        tryVerify(() => page.toast.indexOf("Saved") === 0, 60000, "the cut's message: " + page.toast)
        verify(page.editing, "the edit stays open")
        compare(page.selId, id)
        compare(page.layers.length, 1)
        verify(Object.keys(app.gallery.draft(id)).length > 0, "the draft stays")
        verify(app.gallery.studio.mediaInfo(studioMedia.path(rig.clip20.replace(".mp4", " (trim).mp4"))).ok)
    }

    // Every name from "… (trim).mp4" to "… (trim 999).mp4" taken: the cut
    // does not start and the edit stays.
    function test_noFreeName() {
        const page = rig.openPage(rig.clip20)
        const id = page.editSourceId
        verify(studioMedia.takeNames(rig.clip20, "trim", 999))
        page.inMs = 1000
        page.outMs = 2000
        page.saveClip()
        compare(page.toast, "Couldn't start the cut")
        verify(!page.cutPending)
        verify(page.editing)
        compare(page.selId, id)
    }

    // Without the ffmpeg program nothing can be exported; the fast cut,
    // which needs no program, still saves.
    function test_noFfmpeg() {
        verify(studioMedia.hideFfmpeg(true), "the engine finds no ffmpeg")
        try {
            const page = rig.openPage(rig.clip20)
            const bar = findChild(page, "saveMain").parent
            verify(findChild(bar, "ffmpegWarning").visible, "the warning")
            page.addCaption()
            verify(!findChild(bar, "saveMain").enabled, "no export with a layer")
            page.removeLayer(0)
            verify(page.fastCut)
            verify(findChild(bar, "saveMain").enabled, "Save clip")
            verify(!findChild(bar, "exportSecond").enabled, "no Export…")
            page.inMs = 2000
            page.outMs = 4000
            page.saveClip()
            tryVerify(() => page.toast.indexOf("Saved") === 0, 60000, "the cut's message: " + page.toast)
        } finally {
            studioMedia.hideFfmpeg(false)
        }
    }

    function test_exportRefusals() {
        const page = rig.openPage(rig.clip20)
        // Start at the clip's end: the engine's reason stays on show.
        page.inMs = 20000
        page.outMs = 20400
        page.startExport()
        compare(page.toast, "The selection is empty.")
        verify(page.editing)
        // A second export while one runs.
        page.inMs = 0
        page.outMs = 2000
        page.addCaption()
        page.startExport()
        verify(page.studioBusy, "the export runs")
        page.startExport()
        compare(page.toast, "Couldn't start the export")
        // Cancel: the edit and its draft stay.
        app.gallery.studio.cancel()
        tryCompare(page, "toast", "Export cancelled", 20000)
        verify(page.editing)
        verify(!page.studioBusy)
        compare(page.layers.length, 1)
    }

    function test_exportEnds() {
        const page = rig.openPage(rig.clip20)
        const id = page.editSourceId
        page.inMs = 1000
        page.outMs = 3000
        page.addCaption()
        compare(page.exportWhat, "1 layer")
        page.exportDialog.outH = 720
        page.startExport()
        tryVerify(() => page.toast.indexOf("Exported") === 0, 120000, "the export's message: " + page.toast)
        verify(!page.editing, "the edit closes")
        verify(Object.keys(app.gallery.draft(id)).length > 0, "the draft stays")
        const info = app.gallery.studio.mediaInfo(studioMedia.path(rig.clip20.replace(".mp4", " (edit).mp4")))
        verify(info.ok && info.hasVideo)
        compare(info.h, 720)
        compare(page.exportDialog.outH, 720, "the choice is kept")
        // Opened again: the layered edit comes back.
        page.openClip(id)
        tryVerify(() => page.editing, 10000)
        compare(page.draftState, "restored")
        compare(page.layers.length, 1)
    }

    function test_exportSeparate() {
        const page = rig.openPage(rig.clip20)
        page.inMs = 0
        page.outMs = 1500
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        page.exportDialog.separate = true
        page.startExport()
        tryVerify(() => page.toast.indexOf("Exported") === 0, 120000, "the export's message")
        const info = app.gallery.studio.mediaInfo(studioMedia.path(rig.clip20.replace(".mp4", " (edit).mp4")))
        compare(info.audioTracks, 4, "the mix, Game, Mic and Music")
        const tracks = studioMedia.soundTracks(studioMedia.path(rig.clip20.replace(".mp4", " (edit).mp4")))
        compare(tracks.map(t => t.title), ["Mix", "Game", "Mic", "Music"])
        compare(tracks.map(t => t.default), [true, false, false, false], "only the mix plays by default")
        page.exportDialog.separate = false
    }

    Component {
        id: guidesComp
        StageGuides { width: 960; height: 540 }
    }

    function test_exportCrop() {
        const page = rig.openPage(rig.clip20, undefined, true)
        const guides = createTemporaryObject(guidesComp, testCase, { page: page })
        guides.pickGuide("9:16")
        guides.centre()
        page.stageGuides = guides
        compare(page.exportDialog.cropRect.w, 0.31640625)
        page.inMs = 0
        page.outMs = 1000
        page.exportDialog.cropToGuide = true
        page.exportDialog.outH = 0
        page.startExport()
        tryVerify(() => page.toast.indexOf("Exported") === 0, 120000, "the export's message")
        const out = studioMedia.path(rig.clip20.replace(".mp4", " (edit).mp4"))
        const info = app.gallery.studio.mediaInfo(out)
        compare([info.w, info.h], [608, 1080], "the 9:16 frame of the whole picture")
        // The grey bands across the bottom third tell where the cut began:
        // x 656 lies in band 2 (480..720), x 656 + 607 in band 5 (1200..1440).
        const grey = x => parseInt(studioMedia.framePixel(out, 500, x, 1000).substring(1, 3), 16)
        verify(Math.abs(grey(2) - 64) <= 6, "band 2 at the left edge: " + grey(2))
        verify(Math.abs(grey(605) - 160) <= 6, "band 5 at the right edge: " + grey(605))
        // At 720p: scaled to 1280x720 first, then 404x720 from x 438.
        tryVerify(() => !page.editing, 5000)
        page.openClip(rig.idOf(rig.clip20))
        tryVerify(() => page.editing, 10000)
        page.inMs = 0
        page.outMs = 1000
        page.exportDialog.open()
        tryVerify(() => page.exportDialog.opened, 5000)
        const box = findChild(page.exportDialog.contentItem, "exportCrop")
        verify(box.visible, "the crop box with a frame")
        compare(box.text, "Crop to the 9:16 guide (the orange frame)")
        compare(box.Accessible.name, "Crop to the guide")
        page.exportDialog.close()
        page.exportDialog.outH = 720
        page.startExport()
        tryVerify(() => page.toast.indexOf("Exported") === 0 && page.toast.indexOf("(edit 2)") > 0, 120000,
                  "the second export")
        const out2 = studioMedia.path(rig.clip20.replace(".mp4", " (edit 2).mp4"))
        const info2 = app.gallery.studio.mediaInfo(out2)
        compare([info2.w, info2.h], [404, 720])
        const grey2 = x => parseInt(studioMedia.framePixel(out2, 500, x, 680).substring(1, 3), 16)
        verify(Math.abs(grey2(2) - 64) <= 6, "band 2 at the left edge: " + grey2(2))
        verify(Math.abs(grey2(401) - 160) <= 6, "band 5 at the right edge: " + grey2(401))
        page.exportDialog.outH = 0
        guides.pickGuide("off")
        page.stageGuides = null
    }

    // The guides' snapshot on the real page saves the frame under the
    // playhead into the gallery.
    function test_guideSnapshot() {
        const page = rig.openPage(rig.clip20, undefined, true)
        const guides = createTemporaryObject(guidesComp, testCase, { page: page })
        rig.seek(page, 7300)
        const before = app.gallery.totalCount
        guides.pickGuide("9:16")
        mouseClick(findChild(guides, "guideShot"))
        tryVerify(() => page.toast.indexOf("Saved KORVEL Shot ") === 0, 20000, page.toast)
        compare(app.gallery.totalCount, before + 1)
        compare(page.toast.slice(page.toast.indexOf(" \u00b7 ") + 3), "1920\u00d71080", "the whole frame")
        guides.pickGuide("off")
    }

    function test_dialog() {
        const page = rig.openPage(rig.clip20)
        page.inMs = 0
        page.outMs = 4500
        const dialog = page.exportDialog
        // The settings window is dark.
        dialog.Material.theme = Material.Dark
        dialog.open()
        tryVerify(() => dialog.opened, 5000)
        compare(findChild(dialog.contentItem, "exportSummary").text,
                "4.5 s · 0 layer(s) · saved next to the original as “… (edit).mp4”")
        verify(!findChild(dialog.contentItem, "exportCrop").visible, "no crop box without a guide frame")
        compare(findChild(dialog.contentItem, "exportSeparate").Accessible.name, "Separate audio tracks")
        const chips = []
        const walk = function (item) {
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (c.Accessible.role === Accessible.RadioButton)
                    chips.push(c)
                walk(c)
            }
        }
        walk(dialog.contentItem)
        compare(chips.map(c => c.text), ["Same as clip", "720p", "1080p", "1440p", "4K", "Same as clip", "30 fps",
                                          "60 fps"])
        compare(chips.map(c => c.on), [true, false, false, false, false, true, false, false])
        chips[2].Accessible.pressAction()
        compare(dialog.outH, 1080, "the press action picks")
        mouseClick(chips[7])
        compare(dialog.outFps, 60, "a click picks")
        verify(chips[7].Accessible.checked)
        frameWait.waitForRendering(testCase)
        let done = false
        testCase.Window.window.contentItem.grabToImage(function (r) {
            r.saveToFile(testShotsDir + "/studio-export-dialog.png"); done = true
        })
        tryVerify(() => done, 5000)
        dialog.close()
        dialog.outH = 0
        dialog.outFps = 0
    }
}
