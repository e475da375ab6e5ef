import QtQuick
import QtTest
import Korvel

// The side panel's blocks on the real gallery model and its studio engine:
// which blocks show in which state, the file's details, the job progress,
// the editor's buttons (on a page double for the Clip Studio members) and
// the file actions.
TestCase {
    id: testCase
    name: "GallerySidePanel"
    width: 1200
    height: 1000
    visible: true
    when: windowShown

    readonly property var g: galleryRig.full

    Component { id: pageComp; GalleryPage { width: 1200; height: 800 } }
    Component { id: panelComp; GalleryPanel { width: 900; height: 960 } }
    // The page as the blocks see it, with the Clip Studio members set by
    // the test.
    Component {
        id: doubleComp
        QtObject {
            property var helper: null
            property var g: galleryRig.full
            property var studio: galleryRig.full.studio
            property bool hasSel: true
            property var sel: g.get(galleryRig.idOf("marked"))
            property string selId: galleryRig.idOf("marked")
            property bool selVideo: true
            property bool selHasDraft: false
            property bool studioMode: true
            property bool editing: true
            readonly property bool fullBleed: true
            property real panelW: 300
            property bool editBusy: false
            property bool studioBusy: false
            property bool studioOn: editing
            property bool fastCut: true
            property string fastTracks: "every sound track"
            property string exportWhat: "1 layer"
            property string draftState: ""
            property string recMode: ""
            property string toast: ""
            property real inMs: 5000
            property real outMs: 9000
            property var exportDialog: QtObject {
                property int opens: 0
                function open() { ++opens }
            }
            property var calls: []
            function note(c) { calls = calls.concat([c]) }
            function saveFrame() { note("saveFrame") }
            function saveClip() { note("saveClip") }
            function discardDraft() { note("discardDraft") }
            function stopEdit() { note("stopEdit") }
            function askDelete() { note("askDelete") }
            function showToast(t) { toast = t }
            function keyframeBefore(ms) { return helper.keyframeBefore(ms) }
            function fmt1(ms) { return helper.fmt1(ms) }
            function kindLabel(k) { return helper.kindLabel(k) }
            function kindColor(k) { return helper.kindColor(k) }
            function kindTitle(k) { return helper.kindTitle(k) }
        }
    }
    // The engine as the export block reads it.
    Component {
        id: engineComp
        QtObject {
            property bool available: true
            property bool busy: false
            property real progress: 0
            property string encoder: "libx264"
            property int cancels: 0
            function cancel() { ++cancels }
        }
    }

    // Colours as drawn: eight bits a channel.
    function sameColor(a, b) {
        return Qt.color(a).toString() === Qt.color(b).toString()
    }
    function child(item, name) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.objectName === name)
                return c
            const inner = child(c, name)
            if (inner)
                return inner
        }
        return null
    }
    function shown(panel) {
        const out = []
        for (const [n, name] of [[1, "fileInfo"], [3, "message"], [4, "editJob"], [5, "exportJob"],
                                 [6, "editorBar"], [7, "editorHint"], [8, "browseBar"]]) {
            if (child(panel, name).visible)
                out.push(n)
        }
        return out
    }

    function makePage(props) {
        const page = createTemporaryObject(pageComp, testCase, props || {})
        verify(page)
        frameWait.waitForRendering(page)
        return page
    }
    function makeDouble(props) {
        const helper = createTemporaryObject(pageComp, testCase, { visible: false })
        const pd = createTemporaryObject(doubleComp, testCase, Object.assign({ helper: helper }, props || {}))
        const panel = createTemporaryObject(panelComp, testCase, { page: pd })
        frameWait.waitForRendering(panel)
        return [pd, panel]
    }

    function cleanup() {
        if (g.editBusy) {
            g.cancelEdit()
            tryVerify(() => !g.editBusy, 15000)
        }
    }

    function test_browsingBlocks() {
        const page = makePage()
        const panel = child(page, "panel")
        page.selId = galleryRig.idOf("marked")
        compare(shown(panel), [1, 8])
        page.showToast("hello")
        compare(shown(panel), [1, 3, 8])
        compare(child(panel, "message").Accessible.name, "Gallery message hello")
        tryVerify(() => page.toast === "", 5000)
        compare(shown(panel), [1, 8])
    }

    // A real cut of the model, as a phone would ask for one.
    function test_galleryJob() {
        const page = makePage({ live: true })
        const panel = child(page, "panel")
        page.selId = galleryRig.idOf("replay")
        verify(g.trim(galleryRig.idOf("marked"), 0, 11000, []))
        verify(page.editBusy)
        compare(shown(panel), [1, 4, 8])
        const label = child(panel, "editJobLabel")
        verify(/^Cutting… \d+%$/.test(label.text), label.text)
        compare(label.Accessible.name, "Edit job trim")
        tryVerify(() => !g.editBusy, 30000)
        compare(shown(panel), [1, 3, 8], "its message")
        verify(page.toast !== "")
        const made = g.idAt(0)
        if (g.get(made).name.indexOf("(trim") >= 0)
            g.remove(made)
    }

    function test_titles_data() {
        return [
            { tag: "replay without a game", role: "replay", title: "Instant Replay" },
            { tag: "cover of a clip with a game", role: "cover", title: "<b>x</b>" },
            { tag: "screenshot", role: "shot1", title: "Screenshot" }
        ]
    }
    function test_titles(data) {
        const page = makePage()
        page.selId = galleryRig.idOf(data.role)
        const panel = child(page, "panel")
        compare(child(panel, "fileTitle").text, data.title)
        compare(child(panel, "fileTitle").textFormat, Text.PlainText)
        const chip = child(panel, "kindChip")
        compare([chip.height, chip.radius], [20, 6])
        compare(chip.children[0].text, page.kindLabel(page.sel.kind))
        compare(child(panel, "fileName").text, page.sel.name)
        compare(child(panel, "fileName").elide, Text.ElideMiddle)
    }

    function test_detailsOfTheFixture() {
        const page = makePage()
        const panel = child(page, "panel")
        page.selId = galleryRig.idOf("vertical")
        tryVerify(() => page.sel.mediaWidth > 0, 15000)
        compare(child(panel, "fileDetails").text,
                "Today · " + page.sel.timeText + " · 540×960 · 30 fps · " + page.sel.sizeText)
        page.selId = galleryRig.idOf("shot1")
        tryVerify(() => page.sel.mediaWidth > 0, 15000)
        verify(child(panel, "fileDetails").text.indexOf(" · 1920×1080 PNG · ") > 0, child(panel, "fileDetails").text)
        page.selId = galleryRig.idOf("cover")
        tryVerify(() => page.sel.mediaWidth > 0, 15000)
        verify(child(panel, "fileDetails").text.indexOf(" · 1280×720 JPEG · ") > 0)
    }

    function test_details_data() {
        const base = { dayText: "Today", timeText: "9:41 PM", sizeText: "412 MB", isVideo: true, name: "a.mp4" }
        return [
            { tag: "video", item: Object.assign({}, base, { mediaWidth: 1920, mediaHeight: 1080, fps: 59.94 }),
              text: "Today · 9:41 PM · 1920×1080 · 60 fps · 412 MB" },
            { tag: "before its metadata", item: Object.assign({}, base, { mediaWidth: 0, mediaHeight: 0, fps: 0 }),
              text: "Today · 9:41 PM · 412 MB" },
            { tag: "fps 0", item: Object.assign({}, base, { mediaWidth: 1920, mediaHeight: 1080, fps: 0 }),
              text: "Today · 9:41 PM · 1920×1080 · 412 MB" },
            { tag: "X.PNG", item: Object.assign({}, base, { isVideo: false, name: "X.PNG", mediaWidth: 2560,
                                                            mediaHeight: 1440, fps: 0 }),
              text: "Today · 9:41 PM · 2560×1440 PNG · 412 MB" },
            { tag: ".jpg", item: Object.assign({}, base, { isVideo: false, name: "a.jpg", mediaWidth: 10,
                                                           mediaHeight: 10, fps: 0 }),
              text: "Today · 9:41 PM · 10×10 JPEG · 412 MB" },
            { tag: ".jpeg", item: Object.assign({}, base, { isVideo: false, name: "a.jpeg", mediaWidth: 10,
                                                            mediaHeight: 10, fps: 0 }),
              text: "Today · 9:41 PM · 10×10 JPEG · 412 MB" }
        ]
    }
    function test_details(data) {
        const page = makePage()
        compare(child(child(page, "panel"), "fileInfo").details(data.item), data.text)
    }

    function test_metadataArrives() {
        const name = "KORVEL 2026-02-20 10-00-00.mp4"
        verify(galleryRig.addFile("plain.mp4", name, 3600 * 1000))
        g.refresh()
        const page = makePage()
        let id = ""
        for (let r = 0; r < g.count; ++r) {
            if (g.get(g.idAt(r)).name === name)
                id = g.idAt(r)
        }
        page.selId = id
        const details = child(child(page, "panel"), "fileDetails")
        if (page.sel.mediaWidth === 0)
            verify(details.text.indexOf("×") < 0)
        tryVerify(() => details.text.indexOf("1280×720 · 30 fps") > 0, 15000, "without selecting again")
        verify(galleryRig.removeFile(name))
        g.refresh()
    }

    function test_editingBlocks() {
        const [pd, panel] = makeDouble()
        compare(shown(panel), [6, 7])
        pd.editBusy = true
        compare(shown(panel), [4, 6])
        pd.editBusy = false
        pd.studioBusy = true
        compare(shown(panel), [5, 6])
        pd.studioMode = false
        pd.editing = false
        compare(shown(panel), [1, 5, 8], "an export shows while browsing too")
        pd.studioBusy = false
        compare(shown(panel), [1, 8])
    }

    function test_cutProgressShown() {
        const [pd, panel] = makeDouble()
        // The model's own job, started for real, read through the double.
        verify(g.trim(galleryRig.idOf("marked"), 0, 11000, []))
        pd.editBusy = true
        const close = child(panel, "closeEdit")
        compare(close.text, "Stop")
        compare(close.Accessible.name, "Cancel editing")
        compare(close.kbd, "Esc")
        mouseClick(close)
        compare(pd.calls, [], "the editor stays open")
        tryVerify(() => !g.editBusy, 15000, "the cut stops")
        pd.editBusy = false
        compare(close.text, "Close")
        mouseClick(close)
        compare(pd.calls, ["stopEdit"])
    }

    function test_jobNumbers_data() {
        return [
            { tag: "cut at 0.426", kind: "trim", progress: 0.426, label: "Cutting… 43%", close: "Stop" },
            { tag: "frame save", kind: "frame", progress: 0, label: "Saving the frame…", close: "Close" }
        ]
    }
    function test_jobNumbers(data) {
        const model = { editKind: data.kind, editProgress: data.progress, editBusy: true, cancels: 0,
                        cancelEdit: function () { ++this.cancels } }
        const [pd, panel] = makeDouble({ editBusy: true })
        pd.g = model
        compare(child(panel, "editJobLabel").text, data.label)
        const bar = child(panel, "editJobBar")
        compare([bar.height, bar.radius], [6, 3])
        tryVerify(() => Math.abs(child(bar, "fill").width - bar.width * data.progress) < 0.5)
        const close = child(panel, "closeEdit")
        compare(close.text, data.close)
        mouseClick(close)
        compare(model.cancels, 1, "any job is asked to stop")
        compare(pd.calls, [], "the editor stays open")
    }

    function test_rangeAndEngine_data() {
        return [
            { tag: "199 ms", out: 5199, fast: true, available: true, main: false, second: false, link: false },
            { tag: "200 ms", out: 5200, fast: true, available: true, main: true, second: true, link: false },
            { tag: "no ffmpeg, fast cut", out: 9000, fast: true, available: false, main: true, second: false,
              link: false, warn: true },
            { tag: "no ffmpeg, layers", out: 9000, fast: false, available: false, main: false, second: false,
              link: true, warn: true },
            { tag: "layers", out: 9000, fast: false, available: true, main: true, second: false, link: true }
        ]
    }
    function test_rangeAndEngine(data) {
        const engine = createTemporaryObject(engineComp, testCase, { available: data.available })
        const [pd, panel] = makeDouble({ outMs: data.out, fastCut: data.fast, studio: engine })
        const main = child(panel, "saveMain")
        const second = child(panel, "exportSecond")
        compare(main.enabled, data.main)
        compare(second.visible, data.fast)
        if (data.fast)
            compare(second.enabled, data.second)
        compare(child(panel, "fastCutLink").visible, data.link)
        compare(child(panel, "ffmpegWarning").visible, data.warn === true)
        if (data.warn)
            compare(child(panel, "ffmpegWarning").text, Qt.platform.os === "windows"
                    ? "ffmpeg.exe is missing next to KORVEL" : "ffmpeg is missing (install the ffmpeg package)")
        compare(main.text, data.fast ? "Save clip" : "Export…")
        compare(main.sub, data.fast ? "fast cut · no re-encode · every sound track" : "1 layer · re-encodes")
        compare(main.Accessible.name, data.fast ? "Save clip" : "Export")
        verify(main.primary)
        if (data.link) {
            child(panel, "fastCutLink").Accessible.pressAction()
            compare(pd.calls, ["saveClip"])
        }
        if (data.main) {
            mouseClick(main)
            compare(data.fast ? pd.calls.filter(c => c === "saveClip").length : pd.exportDialog.opens, 1)
        }
    }

    // Until the page has the export dialog and the cut by stream copy, their
    // controls are disabled or absent.
    Component {
        id: bareDoubleComp
        QtObject {
            readonly property var g: galleryRig.full
            property var studio: galleryRig.full.studio
            property bool hasSel: true
            property var sel: g.get(galleryRig.idOf("marked"))
            property bool selVideo: true
            property bool selHasDraft: false
            property bool studioMode: true
            property bool editing: true
            readonly property bool fullBleed: true
            property real panelW: 300
            property bool editBusy: false
            property bool studioOn: true
            property bool fastCut: false
            property string draftState: ""
            property string toast: ""
            property real inMs: 0
            property real outMs: 9000
            function keyframeBefore(ms) { return 0 }
            function fmt1(ms) { return "0:00.0" }
        }
    }
    function test_missingTargets() {
        const pd = createTemporaryObject(bareDoubleComp, testCase)
        const panel = createTemporaryObject(panelComp, testCase, { page: pd })
        verify(child(panel, "editorBar").visible)
        verify(!child(panel, "saveMain").enabled, "no export dialog yet")
        verify(!child(panel, "fastCutLink").visible, "no cut yet")
        verify(!child(panel, "saveFrame").enabled)
        pd.fastCut = true
        verify(!child(panel, "saveMain").enabled)
        verify(!child(panel, "exportSecond").enabled)
    }

    function test_duringAnExport() {
        const engine = createTemporaryObject(engineComp, testCase, { busy: true, progress: 0.37 })
        const [pd, panel] = makeDouble({ studio: engine, studioBusy: true, draftState: "saved", fastCut: false })
        for (const name of ["discardDraft", "closeEdit", "saveMain"])
            verify(!child(panel, name).enabled, name)
        verify(!child(panel, "fastCutLink").visible)
        verify(!child(panel, "editorHint").visible)
        compare(child(panel, "exportJobLabel").text, "Exporting… 37% · libx264")
        compare(child(panel, "exportJobLabel").Accessible.name, "Export job 37")
        fuzzyCompare(child(child(panel, "exportJobBar"), "fill").width, child(panel, "exportJobBar").width * 0.37, 1)
        mouseClick(child(panel, "cancelExport"))
        compare(engine.cancels, 1)
        pd.studioBusy = false
        pd.editBusy = true
        verify(child(panel, "discardDraft").enabled, "a cut leaves Discard enabled")
    }

    function test_hint() {
        const [pd, panel] = makeDouble({ inMs: 5000 })
        const hint = child(panel, "editorHint")
        verify(hint.text.indexOf("keyframe at 0:00.0 (just before Start)") > 0, "before the waves")
        compare(hint.Accessible.name.indexOf("Trim keyframe 0 ms · "), 0)
        pd.helper.waves = { keyframes: [0, 2000, 4000, 6000] }
        verify(hint.text.indexOf("…keyframe at 0:04.0 (just before Start)…".slice(1, -1)) >= 0, hint.text)
        compare(hint.Accessible.name.indexOf("Trim keyframe 4000 ms · "), 0)
        pd.fastCut = false
        verify(hint.text.indexOf("Export draws your layers") === 0)
    }

    function test_copy_data() {
        return [
            { tag: "video", role: "marked", toast: "File copied — paste it in Explorer, Discord or a chat" },
            { tag: "shot", role: "shot1", toast: "Picture copied to the clipboard" }
        ]
    }
    function test_copy(data) {
        galleryRig.setClipboardText("before")
        const page = makePage()
        page.selId = galleryRig.idOf(data.role)
        const copy = child(child(page, "panel"), "copyFile")
        compare(copy.Accessible.name, "Copy to clipboard")
        mouseClick(copy)
        compare(page.toast, data.toast)
        if (data.role === "shot1")
            verify(galleryRig.clipboardHasImage())
        else
            compare(decodeURIComponent(galleryRig.clipboardText().trim()),
                    decodeURIComponent(page.sel.fileUrl.toString()), "the file's URL")
    }

    function test_copyOfADamagedPicture() {
        const name = "KORVEL Shot 2026-02-21 10-00-00-000.png"
        verify(galleryRig.writeFile(name, "no picture in here"))
        g.refresh()
        galleryRig.setClipboardText("before")
        const page = makePage()
        for (let r = 0; r < g.count; ++r) {
            if (g.get(g.idAt(r)).name === name)
                page.selId = g.idAt(r)
        }
        verify(page.hasSel)
        mouseClick(child(child(page, "panel"), "copyFile"))
        compare(page.toast, "Couldn't copy")
        compare(galleryRig.clipboardText(), "before", "the clipboard unchanged")
        verify(galleryRig.removeFile(name))
        g.refresh()
    }

    function test_deleteOpensTheConfirmation() {
        const page = makePage()
        page.selId = galleryRig.idOf("shot2")
        const del = child(child(page, "panel"), "deleteFile")
        verify(del.danger)
        compare(del.Accessible.name, "Delete file")
        mouseClick(del)
        tryCompare(page.delDialog, "opened", true)
        compare(page.delDialog.targetName, page.sel.name)
        page.delDialog.reject()
    }

    Component {
        id: accountsComp
        QtObject {
            property bool configured: true
            property string uploadState: "uploading"
            property real uploadProgress: 0.37
        }
    }
    Component {
        id: uploadComp
        Item {
            property var asked: []
            function openFor(id) { asked = asked.concat([id]) }
        }
    }
    function test_upload() {
        const page = makePage()
        const bar = child(child(page, "panel"), "browseBar")
        const upload = child(bar, "uploadFile")
        page.selId = galleryRig.idOf("marked")
        verify(!upload.visible, "no accounts")
        verify(!!page.uploadDialog, "the page holds its upload dialog")
        page.uploadDialog = null
        bar.accounts = createTemporaryObject(accountsComp, testCase)
        verify(!upload.visible, "no upload dialog")
        page.uploadDialog = createTemporaryObject(uploadComp, testCase)
        verify(upload.visible)
        compare(upload.text, "Uploading 37%")
        compare(upload.Accessible.name, "Upload to YouTube")
        mouseClick(upload)
        compare(page.uploadDialog.asked, [page.selId])
        page.selId = galleryRig.idOf("replay")
        compare(upload.text, "Uploading 37%", "on every selected video")
        page.selId = galleryRig.idOf("shot1")
        verify(!upload.visible, "never for a picture")
        bar.accounts.configured = false
        page.selId = galleryRig.idOf("replay")
        verify(!upload.visible)
    }

    function test_narrowButtonsWrap() {
        const page = makePage({ width: 900 })
        page.selId = galleryRig.idOf("marked")
        const bar = child(child(page, "panel"), "browseBar")
        frameWait.waitForRendering(page)
        verify(bar.height > 42, "the four buttons take two lines in a 300 px panel")
    }
}
