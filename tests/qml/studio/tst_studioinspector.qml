import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Korvel
import "../../../qml/StudioModel.js" as StudioModel

// The Clip Studio inspector: its target rules, glyphs, position cells and
// swatch test as tables, then the panel beside the real studio page with
// the 20 s clip open (lanes Game, stereo, and Mic, mono): what each kind of
// target shows, every control's one call, nothing sent when the values
// change elsewhere (undo, another selection, the stage), the names it gives
// to assistive technology, pictures of it, and an export of what it set.
TestCase {
    id: testCase
    name: "StudioInspector"
    when: windowShown
    width: 1300
    height: 1060
    visible: true

    // The page with its edit calls counted (each does what the page's own
    // does). The page's own code calls none of them.
    Component {
        id: countingPage
        GalleryPage {
            width: 960
            height: 800
            property var calls: []
            function note(fn, a, b) {
                calls.push({ fn: fn, a: a, b: b })
            }
            function layerUpdate(i, patch) {
                note("layerUpdate", i, patch)
                applyChange(StudioModel.layerUpdate(layers, i, patch))
            }
            function setRowDb(r, v) {
                note("setRowDb", r, v)
                applyChange(StudioModel.setRowDb(r, v, layers, mix, waves))
            }
            function setChan(r, c) {
                note("setChan", r, c)
                applyChange(StudioModel.setChan(r, c, layers, mix, waves))
            }
            function duplicateLayer(i) {
                note("duplicateLayer", i)
                applyChange(StudioModel.duplicateLayer(layers, i))
            }
            function removeLayer(i) {
                note("removeLayer", i)
                applyChange(StudioModel.removeLayer(layers, i))
            }
        }
    }
    StudioRig { id: rig; testCase: testCase; pageComp: countingPage }

    // Dark, as the settings window that holds it.
    Component {
        id: inspectorComp
        StudioInspector {
            Material.theme: Material.Dark
            Material.accent: Theme.accent
            Material.background: Theme.surface
        }
    }
    SignalSpy { id: layersSpy; signalName: "layersChanged" }
    SignalSpy { id: mixSpy; signalName: "mixChanged" }

    readonly property var blocks: ["laneBlock", "howTo", "layerBlock", "captionBlock", "pictureBlock", "placeBlock",
                                   "soundBlock", "channelsBlock", "footer"]
    readonly property string accent0: String(Theme.accent)
    // The shared page's history pause, while a case holds it longer.
    property int histPause: 0

    function cleanup() {
        Theme.accent = accent0
        if (histPause > 0 && rig.shared)
            rig.shared.histTimer.interval = histPause
        histPause = 0
    }
    function cleanupTestCase() {
        rig.dropShared()
    }

    // The 20 s clip (its 320x180 copy) open on the counting page with the
    // inspector beside it. The cases share one page (rig.openShared); a lane
    // chosen on the clip before stays chosen for the next one.
    function open() {
        const page = rig.openShared(rig.clip20)
        page.selSource = -1
        page.exportDialog.outH = 0
        const ins = createTemporaryObject(inspectorComp, testCase, { page: page, x: 972, y: 0, width: 320, height: 800 })
        layersSpy.target = page
        mixSpy.target = page
        fresh(page)
        return ins
    }
    function fresh(page) {
        page.calls = []
        layersSpy.clear()
        mixSpy.clear()
    }
    function part(ins, name) {
        const item = findChild(ins, name)
        verify(item, "the inspector has " + name)
        return item
    }
    // The blocks shown, by name, in the order of the column.
    function shown(ins) {
        return blocks.filter(b => part(ins, b).visible)
    }
    // The calls made since the last fresh(), as [name, first, second].
    function calls(page) {
        return page.calls.map(c => [c.fn, c.a, c.b])
    }
    // Whether the calls since the last fresh() are these, as JSON text.
    function sent(page, want, what) {
        compare(JSON.stringify(calls(page)), JSON.stringify(want), what || "the calls")
    }
    function tint(c) {
        const k = Qt.color(c)
        return Qt.rgba(k.r, k.g, k.b, 0.2)
    }
    function near(a, b, what) {
        verify(Math.abs(a - b) < 1e-9, what + ": " + a + " is not " + b)
    }
    // A layer added as it is (the page selects it), then the counts begun.
    function add(page, record) {
        page.addLayer(record)
        fresh(page)
        return page.selLayer
    }
    // Scrolls the inspector's column until the item is in view, then clicks
    // it (at x, y when given, else at its centre).
    function reveal(ins, item) {
        const flick = part(ins, "inspectorScroll")
        const y = item.mapToItem(part(ins, "inspectorColumn"), 0, 0).y
        if (y < flick.contentY || y + item.height > flick.contentY + flick.height)
            flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, y - 20))
        frameWait.waitForRendering(ins)
        return item
    }
    function click(ins, name) {
        mouseClick(reveal(ins, part(ins, name)))
    }
    function keyOn(item, key) {
        item.forceActiveFocus()
        keyClick(key)
    }
    // Makes the pending change an undo step: the page's pause after a
    // change (its history timer) ends at once, as when it runs out (on a
    // busy machine it may have run out already).
    function commit(page) {
        if (page.histTimer.running) {
            page.histTimer.stop()
            page.histTimer.triggered()
        }
        verify(!page.histTimer.running, "the change is a step")
    }

    // --- the rules

    function test_target_data() {
        const three = [{ type: "caption" }, { type: "music" }, { type: "image" }]
        return [
            { tag: "nothing", sel: -1, src: -1, layers: three, ly: null, s: -1, srcRow: null, chanRow: null },
            { tag: "layer 1 with lane 0", sel: 1, src: 0, layers: three, ly: three[1], s: -1, srcRow: null,
              chanRow: { kind: "layer", i: 1 } },
            { tag: "layer 5 of three with lane 0", sel: 5, src: 0, layers: three, ly: null, s: 0,
              srcRow: { kind: "source", k: 0 }, chanRow: { kind: "source", k: 0 } },
            { tag: "lane 1", sel: -1, src: 1, layers: [], ly: null, s: 1, srcRow: { kind: "source", k: 1 },
              chanRow: { kind: "source", k: 1 } },
            { tag: "no layer list", sel: 0, src: -1, layers: null, ly: null, s: -1, srcRow: null, chanRow: null },
            { tag: "a record that is none", sel: 0, src: 2, layers: [null], ly: null, s: 2,
              srcRow: { kind: "source", k: 2 }, chanRow: { kind: "source", k: 2 } }
        ]
    }
    function test_target(row) {
        const t = StudioModel.inspectorTarget(row.sel, row.src, row.layers)
        verify(t.ly === row.ly, "ly")
        compare(t.src, row.s, "src")
        compare(JSON.stringify(t.srcRow), JSON.stringify(row.srcRow), "srcRow")
        compare(JSON.stringify(t.chanRow), JSON.stringify(row.chanRow), "chanRow")
    }

    function test_glyphs_data() {
        return [
            { tag: "caption", t: "caption", g: "T" }, { tag: "music", t: "music", g: "\u266a" },
            { tag: "voice", t: "voice", g: "\u266a" }, { tag: "image", t: "image", g: "\u25a3" },
            { tag: "video", t: "video", g: "\u25a3" }, { tag: "camera", t: "camera", g: "\u25a3" },
            { tag: "unknown", t: "sticker", g: "\u25a3" }, { tag: "none", t: "", g: "\u25a3" }
        ]
    }
    function test_glyphs(row) {
        compare(StudioModel.typeGlyph(row.t), row.g)
    }

    function test_cells_data() {
        return [
            { tag: "0.5/0.84", l: { cx: 0.5, cy: 0.84 }, on: [8] },
            { tag: "0.52/0.49", l: { cx: 0.52, cy: 0.49 }, on: [5] },
            { tag: "0.52/0.5", l: { cx: 0.52, cy: 0.5 }, on: [5] },
            { tag: "0.53/0.5", l: { cx: 0.53, cy: 0.5 }, on: [] },
            { tag: "0.54/0.5", l: { cx: 0.54, cy: 0.5 }, on: [] },
            { tag: "a new picture 0.86/0.2", l: { cx: 0.86, cy: 0.2 }, on: [] },
            { tag: "a new video 0.2/0.24", l: { cx: 0.2, cy: 0.24 }, on: [] },
            { tag: "0.12/0.14", l: { cx: 0.12, cy: 0.14 }, on: [1] },
            { tag: "0.9/0.83", l: { cx: 0.9, cy: 0.83 }, on: [9] },
            { tag: "no centre", l: { type: "caption" }, on: [] },
            { tag: "a centre as text", l: { cx: "0.5", cy: "0.5" }, on: [] },
            { tag: "no layer", l: null, on: [] }
        ]
    }
    function test_cells(row) {
        const on = []
        for (let n = 1; n <= 9; ++n) {
            if (StudioModel.cellOn(row.l, n))
                on.push(n)
        }
        compare(on, row.on)
    }

    function test_points() {
        const want = [[0.12, 0.14], [0.5, 0.14], [0.88, 0.14], [0.12, 0.5], [0.5, 0.5], [0.88, 0.5],
                      [0.12, 0.84], [0.5, 0.84], [0.88, 0.84]]
        for (let n = 1; n <= 9; ++n) {
            const p = StudioModel.cellPoint(n)
            compare([p.px, p.py], want[n - 1], "cell " + n)
            verify(StudioModel.cellOn({ cx: p.px, cy: p.py }, n), "a layer on its point lights cell " + n)
        }
    }

    function test_swatches_data() {
        return [
            { tag: "capitals", c: "#FFD27A", s: "#ffd27a", on: true },
            { tag: "by name", c: "white", s: "#ffffff", on: true },
            { tag: "another", c: "#ffd27b", s: "#ffd27a", on: false },
            { tag: "no colour", c: "nonsense", s: "#ffffff", on: false },
            { tag: "empty", c: "", s: "#ffffff", on: false },
            { tag: "missing", c: undefined, s: "#ffffff", on: false }
        ]
    }
    function test_swatches(row) {
        compare(StudioModel.swatchOn(row.c, row.s), row.on)
    }

    function test_initials() {
        compare(StudioModel.initialOf("Game"), "G")
        compare(StudioModel.initialOf(""), "")
        compare(StudioModel.initialOf(undefined), "")
        compare(StudioModel.initialOf("\ud83c\udfae Pad"), "\ud83c\udfae", "a character of two units stays whole")
    }

    function test_fonts() {
        const fonts = ["Segoe UI", "Bahnschrift", "Impact", "Leelawadee UI", "Tahoma", "Consolas"]
        compare(StudioModel.fontIndex(fonts, "Impact"), 2)
        compare(StudioModel.fontIndex(fonts, "Comic"), 0)
        compare(StudioModel.fontIndex(fonts, undefined), 0)
    }

    // --- the panel: targets and heads

    function test_nothingAndLanes() {
        const ins = open()
        const page = ins.page
        compare(shown(ins), ["howTo"], "nothing selected")
        compare(part(ins, "howToText").text,
                "Add text, a picture, a video or a music file with the buttons under the picture. Click a layer on "
                + "the timeline to edit it here, drag it on the picture to move it.\n\nEach sound has its own volume "
                + "and mute on the left of its lane. Export makes a new file; your original stays as it is.")
        compare([ins.chanName, ins.showChan, JSON.stringify(ins.chan)],
                ["", false, JSON.stringify({ l: true, r: true, bal: 0, mode: "stereo" })])

        page.selectSource(0)
        compare(shown(ins), ["laneBlock", "channelsBlock"], "the stereo lane Game")
        compare(part(ins, "laneInitial").text, "G")
        verify(Qt.colorEqual(part(ins, "laneInitial").color, "#5b8cff"))
        verify(Qt.colorEqual(part(ins, "laneChip").color, tint("#5b8cff")), "the chip on its 0.2 tint")
        compare(part(ins, "laneTitle").text, "Game audio")
        compare(part(ins, "laneKind").text, "Stereo \u00b7 from the recording")
        compare(part(ins, "balSlider").Accessible.name, "Game balance")
        compare(part(ins, "centreLabel").Accessible.name, "Game balance centre")
        compare(part(ins, "laneVolume").Accessible.name, "Game lane volume")

        page.selectSource(1)
        compare(shown(ins), ["laneBlock"], "the mono lane Mic")
        compare(part(ins, "laneInitial").text, "M")
        verify(Qt.colorEqual(part(ins, "laneInitial").color, "#f0a44a"))
        verify(Qt.colorEqual(part(ins, "laneChip").color, tint("#f0a44a")))
        compare(part(ins, "laneKind").text, "Mono \u00b7 from the recording")
        compare(part(ins, "laneVolume").Accessible.name, "Mic lane volume")

        // A lane the waves do not list: still a target, named Audio.
        page.selectSource(3)
        compare(shown(ins), ["laneBlock"])
        compare([part(ins, "laneInitial").text, part(ins, "laneTitle").text, part(ins, "laneKind").text],
                ["A", "Audio audio", "Mono \u00b7 from the recording"])
        keyOn(part(ins, "laneVolume"), Qt.Key_Right)
        sent(page, [["setRowDb", { kind: "source", k: 3 }, 0.5]])
        compare(page.mix[page.sourceKey(3)], 0.5, "the slider writes that lane's key")

        // A gain left by a drag, and one that rounds up.
        page.selectSource(0)
        page.setRowDb({ kind: "source", k: 0 }, -3.25)
        compare(part(ins, "laneVolumeLabel").text, "VOLUME  \u22123 dB")
        compare(part(ins, "laneVolume").value, -3.25)
        page.setRowDb({ kind: "source", k: 0 }, 2.26)
        compare(part(ins, "laneVolumeLabel").text, "VOLUME  +2.5 dB")
        fresh(page)
        const at = page.player.position
        keyOn(part(ins, "laneVolume"), Qt.Key_Left)
        compare(page.player.position, at, "the slider keeps its key: no frame step")
        compare(page.calls.length, 1, "one call, from the slider's key")
        compare([page.calls[0].fn, page.calls[0].a], ["setRowDb", { kind: "source", k: 0 }])
        near(page.calls[0].b, 1.76, "the value sent")
        near(page.mix.game, 1.76, "and stored")
        compare([layersSpy.count, mixSpy.count], [0, 1])

        // A layer index that names a layer wins over a lane; one past the
        // end counts as none.
        page.addCaption()
        page.addCaption()
        page.addCaption()
        page.selLayer = 1
        page.selSource = 0
        compare(ins.idx, 1)
        verify(ins.ly === page.layers[1], "the target is layer 1")
        compare([ins.src, ins.srcRow], [-1, null])
        compare(shown(ins).indexOf("laneBlock"), -1, "no lane head")
        page.selLayer = 5
        page.selSource = 0
        compare([ins.ly, ins.src], [null, 0])
        compare(shown(ins), ["laneBlock", "channelsBlock"], "lane 0")
    }

    function test_layerHeads_data() {
        return [
            { tag: "music", l: { type: "music", name: "<i>x</i>.wav" }, glyph: "\u266a", colour: "#3ddc84",
              title: "Music", name: "<i>x</i>.wav" },
            { tag: "voice", l: { type: "voice", name: "Voice 1" }, glyph: "\u266a", colour: "#ff5c5c",
              title: "Voiceover", name: "Voice 1" },
            { tag: "picture", l: { type: "image", name: "picture.png" }, glyph: "\u25a3", colour: "#ffd27a",
              title: "Picture", name: "picture.png" },
            { tag: "video", l: { type: "video", name: "a.mp4" }, glyph: "\u25a3", colour: "#ffb648",
              title: "Video", name: "a.mp4" },
            { tag: "camera", l: { type: "camera", name: "Camera 1" }, glyph: "\u25a3", colour: "#ff6bd0",
              title: "Camera", name: "Camera 1" },
            { tag: "caption", l: { type: "caption", text: "Hi" }, glyph: "T", colour: "#c9a8ff", title: "Caption",
              name: null },
            { tag: "unknown", l: { type: "sticker" }, glyph: "\u25a3", colour: String(Theme.text), title: "",
              name: "" }
        ]
    }
    function test_layerHeads(row) {
        const ins = open()
        const page = ins.page
        add(page, Object.assign({ start: 75250, end: 80000 }, row.l))
        const glyph = part(ins, "typeGlyph")
        compare(glyph.text, row.glyph)
        verify(Qt.colorEqual(glyph.color, row.colour), "glyph colour " + glyph.color)
        verify(Qt.colorEqual(part(ins, "typeChip").color, tint(row.colour)), "the chip on its 0.2 tint")
        compare([part(ins, "typeChip").width, part(ins, "typeChip").height], [26, 26])
        compare(part(ins, "typeTitle").text, row.title)
        compare(part(ins, "layerSpan").text, "1:15.2 \u2192 1:20.0")
        const name = part(ins, "layerName")
        compare(name.visible, row.name !== null, "a name line for every layer but a caption")
        if (row.name !== null) {
            compare(name.text, row.name)
            compare(name.textFormat, Text.PlainText)
        }
    }

    // Which blocks each kind of target shows.
    function test_blocks_data() {
        return [
            { tag: "caption", l: { type: "caption", text: "Hi", cx: 0.5, cy: 0.84 },
              want: ["layerBlock", "captionBlock", "placeBlock", "footer"] },
            { tag: "image", l: { type: "image", w: 0.2 },
              want: ["layerBlock", "pictureBlock", "placeBlock", "footer"] },
            { tag: "video without its sound", l: { type: "video", hasAudio: true, keepAudio: false },
              want: ["layerBlock", "pictureBlock", "placeBlock", "footer"] },
            { tag: "video with its sound", l: { type: "video", hasAudio: true, keepAudio: true },
              want: ["layerBlock", "pictureBlock", "placeBlock", "soundBlock", "channelsBlock", "footer"] },
            { tag: "camera", l: { type: "camera", keepAudio: false },
              want: ["layerBlock", "pictureBlock", "placeBlock", "footer"] },
            // Its channels, and (as the lane head does) its volume.
            { tag: "camera with its sound", l: { type: "camera", keepAudio: true },
              want: ["layerBlock", "pictureBlock", "placeBlock", "soundBlock", "channelsBlock", "footer"] },
            { tag: "music", l: { type: "music", name: "m.wav" }, fades: true,
              want: ["layerBlock", "soundBlock", "channelsBlock", "footer"] },
            { tag: "voice", l: { type: "voice", name: "Voice 1" }, fades: true,
              want: ["layerBlock", "soundBlock", "footer"] },
            { tag: "stereo lane", lane: 0, want: ["laneBlock", "channelsBlock"] },
            { tag: "mono lane", lane: 1, want: ["laneBlock"] },
            { tag: "nothing", want: ["howTo"] }
        ]
    }
    function test_blocks(row) {
        const ins = open()
        const page = ins.page
        if (row.l)
            add(page, Object.assign({ start: 0, end: 2000 }, row.l))
        else if (row.lane !== undefined)
            page.selectSource(row.lane)
        compare(shown(ins), row.want)
        if (row.want.indexOf("soundBlock") >= 0)
            compare(part(ins, "fades").visible, row.fades === true, "fades for music and voice only")
    }

    // --- the controls: each makes its one call

    function test_caption() {
        const ins = open()
        const page = ins.page
        page.addCaption()
        const i = page.selLayer
        fresh(page)
        compare(part(ins, "captionSizeLabel").text, "SIZE  72")

        // Two keystrokes, two patches; the cursor stays where the user types.
        const area = part(ins, "captionText")
        compare(area.text, "Your text")
        compare(area.textFormat, TextEdit.PlainText)
        area.forceActiveFocus()
        area.cursorPosition = area.length
        keyClick(Qt.Key_A)
        keyClick(Qt.Key_B)
        sent(page, [["layerUpdate", i, { text: "Your texta" }], ["layerUpdate", i, { text: "Your textab" }]])
        compare(page.layers[i].text, "Your textab")
        compare(area.cursorPosition, 11)
        fresh(page)
        area.cursorPosition = 4
        keyClick("X")
        sent(page, [["layerUpdate", i, { text: "YourX textab" }]])
        compare([area.text, area.cursorPosition], ["YourX textab", 5], "after the new letter")
        // A change from elsewhere leaves the selection as it is.
        area.select(2, 6)
        page.layerUpdate(i, { cx: 0.3 })
        compare([area.selectionStart, area.selectionEnd], [2, 6])
        area.select(0, 4)
        keyClick("Z")
        compare([page.layers[i].text, area.cursorPosition], ["ZX textab", 1], "typed over a selection")

        // The editor's keys (Start, End, moment, play, frame steps, remove)
        // leave the text to the text area.
        const before = [page.inMs, page.outMs, page.moments.length, page.player.position, page.layers.length]
        area.cursorPosition = 0
        for (const k of ["I", "O", "M", " "])
            keyClick(k)
        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Delete)
        compare(page.layers[i].text, "IOM X textab", "Delete took the letter after the cursor")
        compare([page.inMs, page.outMs, page.moments.length, page.player.position, page.layers.length], before)
        verify(!page.playing)

        // A font the list lacks shows as the first and stays in the record.
        page.layerUpdate(i, { font: "Comic" })
        fresh(page)
        const font = part(ins, "captionFont")
        compare([font.displayText, page.layers[i].font], ["Segoe UI", "Comic"])
        keyOn(font, Qt.Key_Down)
        sent(page, [["layerUpdate", i, { font: "Bahnschrift" }]])
        compare(font.displayText, "Bahnschrift")

        // A size from the stage beyond the slider's end.
        page.layerUpdate(i, { size: 200 })
        fresh(page)
        compare(part(ins, "captionSizeLabel").text, "SIZE  200")
        compare(part(ins, "captionSize").value, 180)
        keyOn(part(ins, "captionSize"), Qt.Key_Left)
        sent(page, [["layerUpdate", i, { size: 178 }]])
        fresh(page)
        const size = part(ins, "captionSize")
        mouseClick(reveal(ins, size), 2, size.height / 2)
        compare(page.calls.length, 1)
        verify(page.layers[i].size >= 24 && page.layers[i].size < 30, "a click at the start: " + page.layers[i].size)

        // Style.
        fresh(page)
        click(ins, "seg_box")
        sent(page, [["layerUpdate", i, { style: "box" }]])
        verify(part(ins, "seg_box").Accessible.checked)
        verify(!part(ins, "seg_outline").Accessible.checked)

        // Colours: compared as colours; the accent as it is when picked.
        page.layerUpdate(i, { color: "#FFD27A" })
        const marked = () => ins.swatches.filter(s => findChild(ins, "swatch_" + s).border.width === 3)
        compare(marked(), ["#ffd27a"])
        verify(Qt.colorEqual(part(ins, "swatch_#ffd27a").border.color, Theme.text))
        compare(part(ins, "swatch_#ffffff").border.width, 1)
        verify(Qt.colorEqual(part(ins, "swatch_#ffffff").border.color, Theme.border))
        fresh(page)
        const accent = String(Theme.accent)
        click(ins, "swatch_" + accent)
        sent(page, [["layerUpdate", i, { color: accent }]])
        compare(marked(), [accent])
        Theme.accent = "#3366ff"
        compare(ins.swatches[5], "#3366ff")
        compare(page.layers[i].color, accent, "the old colour kept")
        compare(marked(), [], "no swatch marked")
        compare(page.calls.length, 1, "and nothing sent")

        // Outside text shows as it is.
        page.layerUpdate(i, { text: "<b>x</b>" })
        fresh(page)
        compare(area.text, "<b>x</b>")
        compare(area.getText(0, area.length), "<b>x</b>", "the characters themselves")
        compare(page.calls.length, 0)
    }

    function test_picture() {
        const ins = open()
        const page = ins.page
        const i = add(page, { type: "image", name: "p.png", w: 0.2, cx: 0.86, cy: 0.2, start: 0, end: 3000 })
        compare([part(ins, "pictureSizeLabel").text, part(ins, "opacityLabel").text], ["SIZE  20%", "OPACITY  100%"],
                "no opacity reads 100 %")
        verify(!part(ins, "keepSoundRow").visible)
        keyOn(part(ins, "pictureSize"), Qt.Key_Right)
        compare(page.calls.length, 1)
        near(page.layers[i].w, 0.21, "size")
        fresh(page)
        keyOn(part(ins, "opacity"), Qt.Key_Left)
        sent(page, [["layerUpdate", i, { opacity: 0.95 }]])
        compare(part(ins, "opacityLabel").text, "OPACITY  95%")
        fresh(page)
        click(ins, "roundSwitch")
        sent(page, [["layerUpdate", i, { round: true }]])
        verify(part(ins, "roundSwitch").checked)

        // A video: the sound switch only while its file has sound.
        add(page, { type: "video", name: "v.mp4", hasAudio: false, keepAudio: false, w: 0.3, cx: 0.2, cy: 0.24 })
        verify(!part(ins, "keepSoundRow").visible, "no sound, no switch")
        const v = add(page, { type: "video", name: "v.mp4", hasAudio: true, keepAudio: false, w: 0.3 })
        verify(part(ins, "keepSoundRow").visible)
        verify(!part(ins, "soundBlock").visible)
        click(ins, "keepSoundSwitch")
        sent(page, [["layerUpdate", v, { keepAudio: true }]])
        verify(part(ins, "soundBlock").visible, "its volume")
        verify(part(ins, "channelsBlock").visible, "and its channels")
        add(page, { type: "camera", name: "Camera 1", hasAudio: true, keepAudio: false })
        verify(!part(ins, "keepSoundRow").visible, "a camera take has none")
    }

    function test_place() {
        const ins = open()
        const page = ins.page
        page.addCaption()
        const i = page.selLayer
        const onCells = () => {
            const on = []
            for (let n = 1; n <= 9; ++n) {
                if (part(ins, "cell" + n).color === Theme.accent)
                    on.push(n)
            }
            return on
        }
        compare(onCells(), [8], "a new caption at 0.5/0.84")
        for (const c of [[0.52, 0.49, [5]], [0.53, 0.5, []], [0.86, 0.2, []]]) {
            page.layerUpdate(i, { cx: c[0], cy: c[1] })
            compare(onCells(), c[2], c[0] + "/" + c[1])
        }
        fresh(page)
        click(ins, "cell1")
        sent(page, [["layerUpdate", i, { cx: 0.12, cy: 0.14 }]])
        compare([page.layers[i].cx, page.layers[i].cy], [0.12, 0.14])
        compare(onCells(), [1])
        compare([part(ins, "cell1").width, part(ins, "cell1").height], [30, 20])
        fresh(page)
        part(ins, "cell9").Accessible.pressAction()
        sent(page, [["layerUpdate", i, { cx: 0.88, cy: 0.84 }]])

        // The entrance.
        page.layerUpdate(i, { anim: undefined })
        verify(part(ins, "seg_none").Accessible.checked, "Cut chosen without anim")
        fresh(page)
        click(ins, "seg_fade")
        sent(page, [["layerUpdate", i, { anim: "fade" }]])
        verify(part(ins, "seg_fade").Accessible.checked)
        compare(page.layers[i].anim, "fade")
    }

    function test_sound() {
        const ins = open()
        const page = ins.page
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        const i = page.selLayer
        compare(page.layers[i].type, "music")
        fresh(page)
        const label = part(ins, "layerVolumeLabel")
        compare(label.text, "VOLUME  \u221210 dB")
        page.layerUpdate(i, { volume: undefined, fadeIn: 1500, fadeOut: undefined })
        compare(label.text, "VOLUME  0 dB")
        compare([part(ins, "fadeInLabel").text, part(ins, "fadeOutLabel").text], ["FADE IN  1.5 s", "FADE OUT  0.0 s"])
        page.layerUpdate(i, { volume: 2.5 })
        compare(label.text, "VOLUME  +2.5 dB")
        fresh(page)
        keyOn(part(ins, "layerVolume"), Qt.Key_Right)
        keyOn(part(ins, "fadeIn"), Qt.Key_Right)
        keyOn(part(ins, "fadeOut"), Qt.Key_Right)
        sent(page, [["layerUpdate", i, { volume: 3 }], ["layerUpdate", i, { fadeIn: 1600 }],
                              ["layerUpdate", i, { fadeOut: 100 }]])
    }

    function test_channels() {
        const ins = open()
        const page = ins.page
        const lane = { kind: "source", k: 0 }
        page.selectSource(0)
        const left = part(ins, "leftCard")
        compare(left.height, 38)
        compare(left.children[0].text, "L  Left on")
        mouseClick(reveal(ins, left))
        sent(page, [["setChan", lane, { l: false }]])
        compare(page.mix.gameL, false)
        compare(left.children[0].text, "L  Left muted")
        verify(Qt.colorEqual(left.color, Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.18)), "danger tint")
        verify(Qt.colorEqual(left.border.color, Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.55)))
        verify(Qt.colorEqual(left.children[0].color, "#ff8a9a"))
        verify(!left.Accessible.checked)
        fresh(page)
        part(ins, "rightCard").Accessible.toggleAction()
        left.Accessible.pressAction()
        sent(page, [["setChan", lane, { r: false }], ["setChan", lane, { l: true }]])

        // Balance: its reading, a key, a double tap, the Centre label.
        page.setChan(lane, { bal: -35 })
        compare(part(ins, "balanceText").text, "L 35")
        const centre = part(ins, "centreLabel")
        verify(centre.font.underline)
        compare(String(centre.color), String(Theme.accentSoft), "Centre in the soft accent")
        const bal = reveal(ins, part(ins, "balSlider"))
        compare(bal.value, -35)
        fresh(page)
        keyOn(bal, Qt.Key_Right)
        sent(page, [["setChan", lane, { bal: -30 }]])
        fresh(page)
        // (The slider puts its handle where the taps were, then the double
        // tap centres it.)
        verify(studioMedia.doubleTap(bal, bal.width / 4, bal.height / 2))
        tryVerify(() => page.calls.length > 0 && page.calls[page.calls.length - 1].b.bal === 0, 5000,
                  "a double tap centres")
        compare(page.mix.gameBal, 0)
        compare(part(ins, "balanceText").text, "Centre")
        verify(!centre.font.underline)
        compare(String(centre.color), String(Theme.textMuted))
        // The tap handler leaves drags to the slider.
        fresh(page)
        mouseDrag(bal, bal.width / 2, bal.height / 2, -bal.width, 0)
        compare(page.mix.gameBal, -100, "dragged to the left end")
        page.setChan(lane, { bal: -35 })
        fresh(page)
        mouseClick(centre)
        sent(page, [["setChan", lane, { bal: 0 }]])

        // Layout, on the lane and then on a layer.
        fresh(page)
        click(ins, "seg_swap")
        sent(page, [["setChan", lane, { mode: "swap" }]])
        compare(page.mix.gameMode, "swap")
        verify(part(ins, "seg_swap").Accessible.checked)
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        const i = page.selLayer
        const row = { kind: "layer", i: i }
        fresh(page)
        verify(part(ins, "seg_stereo").Accessible.checked, "the layer's own layout")
        click(ins, "seg_swap")
        click(ins, "leftCard")
        sent(page, [["setChan", row, { mode: "swap" }], ["setChan", row, { l: false }]])
        compare([page.layers[i].chMode, page.layers[i].muteL], ["swap", true])
        compare(page.mix.gameMode, "swap", "the lane as it was")
    }

    function test_footer() {
        const ins = open()
        const page = ins.page
        page.addCaption()
        const i = page.selLayer
        page.layerUpdate(i, { cx: 0.93, cy: 0.5 })
        fresh(page)
        click(ins, "duplicateButton")
        sent(page, [["duplicateLayer", i, undefined]])
        compare(page.layers.length, 2)
        compare(page.selLayer, 1, "the copy is selected")
        verify(ins.ly === page.layers[1])
        compare([page.layers[1].cx, page.layers[1].cy], [0.95, 0.54])
        fresh(page)
        click(ins, "removeButton")
        sent(page, [["removeLayer", 1, undefined]])
        compare(page.layers.length, 1)
        compare(shown(ins), ["howTo"])
    }

    // --- nothing sent when the values change elsewhere

    function test_nothingSent() {
        const ins = open()
        const page = ins.page
        // Each group of changes below is one undo step, ended by commit():
        // on a busy machine the steps between them can take longer than the
        // history's own pause, which would end a step in the middle.
        histPause = page.histTimer.interval
        page.histTimer.interval = 60000
        page.addCaption()
        const a = page.selLayer
        commit(page)
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        const m = page.selLayer
        commit(page)
        // Changes through the inspector, each an undo step.
        page.selLayer = a
        const area = part(ins, "captionText")
        area.forceActiveFocus()
        area.cursorPosition = area.length
        keyClick("Q")
        keyOn(part(ins, "captionSize"), Qt.Key_Right)
        click(ins, "seg_neon")
        click(ins, "cell5")
        commit(page)
        page.selLayer = m
        keyOn(part(ins, "layerVolume"), Qt.Key_Right)
        click(ins, "seg_mono")
        commit(page)
        page.selectSource(0)
        keyOn(part(ins, "laneVolume"), Qt.Key_Right)
        click(ins, "leftCard")
        commit(page)

        // Undo, with each target shown in turn.
        fresh(page)
        page.undo()
        compare(page.mix.gameL, undefined, "the lane's change undone")
        page.selLayer = m
        page.undo()
        compare(page.layers[m].chMode, undefined, "the music's change undone")
        page.selLayer = a
        page.undo()
        compare(page.layers[a].text, "Your text", "the caption's change undone")
        compare(area.text, "Your text")
        compare(page.calls.length, 0, "undo sends nothing")
        page.redo()
        compare(area.text, "Your textQ")
        compare(page.calls.length, 0, "nor does redo")

        // Another selection: a second caption with its own text.
        page.addCaption()
        const b = page.selLayer
        page.layerUpdate(b, { text: "Second", style: "box", size: 40, cx: 0.12, cy: 0.14 })
        fresh(page)
        page.selLayer = a
        compare(area.text, "Your textQ")
        page.selLayer = b
        compare(area.text, "Second")
        page.selLayer = m
        page.selectSource(1)
        page.selectSource(0)
        page.selLayer = b
        compare(page.calls.length, 0, "changing the selection sends nothing")

        // The stage: a drag and the corner handle.
        page.layerUpdate(b, { cx: 0.4, cy: 0.3 })
        page.layerUpdate(b, { size: 220 })
        compare(page.calls.length, 2, "only the stage's own calls")
        compare(part(ins, "captionSizeLabel").text, "SIZE  220")
        compare(layersSpy.count, 2)
        compare(mixSpy.count, 0)

        // An undo that removes the selected layer.
        commit(page)
        page.addCaption()
        commit(page)
        fresh(page)
        page.undo()
        compare(page.selLayer, -1)
        compare(shown(ins), ["howTo"])
        compare(page.calls.length, 0, "the how-to, nothing sent")
    }

    // --- assistive technology

    function test_accessibility() {
        const ins = open()
        const page = ins.page
        // What assistive technology reads: the role and the name.
        const check = (name, role, accessible) => {
            compare(studioMedia.accessible(part(ins, name)), role + " " + accessible, name)
        }
        page.addCaption()
        check("captionText", Accessible.EditableText, "Caption text")
        check("captionFont", Accessible.ComboBox, "Caption font")
        check("captionSize", Accessible.Slider, "Caption size")
        for (const s of [["plain", "Plain"], ["outline", "Outline"], ["box", "Box"], ["neon", "Neon"]])
            check("seg_" + s[0], Accessible.RadioButton, "Style " + s[1])
        for (const c of ins.swatches)
            check("swatch_" + c, Accessible.RadioButton, "Colour " + c)
        verify(part(ins, "swatch_#ffffff").Accessible.checked, "the caption's white")
        for (let n = 1; n <= 9; ++n)
            check("cell" + n, Accessible.Button, "Position " + n)
        check("seg_none", Accessible.RadioButton, "Animation Cut")
        check("seg_fade", Accessible.RadioButton, "Animation Fade")
        check("duplicateButton", Accessible.Button, "Duplicate layer")
        check("removeButton", Accessible.Button, "Remove layer")

        add(page, { type: "video", name: "v.mp4", hasAudio: true, keepAudio: true })
        check("pictureSize", Accessible.Slider, "Layer size")
        check("opacity", Accessible.Slider, "Layer opacity")
        check("roundSwitch", Accessible.CheckBox, "Round crop")
        check("keepSoundSwitch", Accessible.CheckBox, "Keep video sound")
        check("layerVolume", Accessible.Slider, "Layer volume")
        check("balSlider", Accessible.Slider, "v.mp4 balance")

        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        const name = page.rowName({ kind: "layer", i: page.selLayer })
        compare(name, "tone5s.wav")
        check("fadeIn", Accessible.Slider, "Fade in")
        check("fadeOut", Accessible.Slider, "Fade out")
        check("leftCard", Accessible.CheckBox, name + " left side")
        check("rightCard", Accessible.CheckBox, name + " right side")
        verify(part(ins, "leftCard").Accessible.checked)
        check("balSlider", Accessible.Slider, name + " balance")
        check("centreLabel", Accessible.Button, name + " balance centre")
        check("seg_stereo", Accessible.RadioButton, name + " Stereo")
        check("seg_mono", Accessible.RadioButton, name + " Mono")
        check("seg_swap", Accessible.RadioButton, name + " Swap L / R")

        page.selectSource(0)
        check("laneVolume", Accessible.Slider, "Game lane volume")
        check("leftCard", Accessible.CheckBox, "Game left side")
        check("seg_swap", Accessible.RadioButton, "Game Swap L / R")
    }

    // --- pictures of each kind of target

    function grab(ins, name) {
        // Tall enough for the whole column, once it is laid out (a frame
        // lays out the blocks, and then the column).
        const column = part(ins, "inspectorColumn")
        frameWait.waitForRendering(ins)
        tryVerify(() => !isPolishScheduled(column), 5000, "the column laid out")
        ins.height = Math.min(testCase.height, column.implicitHeight + 28)
        const path = testShotsDir + "/" + name + ".png"
        let done = false
        frameWait.waitForRendering(ins)
        ins.grabToImage(function (r) { r.saveToFile(path); done = true })
        tryVerify(() => done, 5000, "grabbed " + name)
        compare(ins.width, 320)
        return path
    }

    function test_grabs() {
        const ins = open()
        const page = ins.page
        grab(ins, "inspector-nothing")
        page.selectSource(0)
        grab(ins, "inspector-lane-stereo")
        page.addCaption()
        compare([part(ins, "swatch_#ffffff").width, part(ins, "swatch_#ffffff").height], [24, 24])
        grab(ins, "inspector-caption")
        page.addMedia(studioMedia.path("picture.png"), "visual")
        compare(page.layers[page.selLayer].type, "image")
        grab(ins, "inspector-picture")
        page.addMedia(studioMedia.path(rig.clip60), "visual")
        const v = page.selLayer
        compare([page.layers[v].type, page.layers[v].hasAudio], ["video", true])
        click(ins, "keepSoundSwitch")
        verify(part(ins, "channelsBlock").visible)
        grab(ins, "inspector-video-sound")
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        page.setChan({ kind: "layer", i: page.selLayer }, { bal: -35, r: false })
        compare(part(ins, "leftCard").height, 38)
        grab(ins, "inspector-music")
    }

    // --- an export of what the inspector set

    // The 320x180 copy of the clip exported at 720p (the export dialog's
    // quality): the caption is drawn on the 1280x720 picture as it is on a
    // 720p clip's, while the editor's contact sheet and scrub frames of the
    // small copy cost a thirtieth of the full size's (and its pictures less
    // than half of 1080p ones to encode).
    function test_export() {
        const ins = open()
        const page = ins.page
        page.exportDialog.outH = 720
        page.inMs = 0
        page.outMs = 2000
        rig.seek(page, 0)
        page.addCaption()
        const c = page.selLayer
        const area = part(ins, "captionText")
        area.forceActiveFocus()
        area.selectAll()
        for (const k of ["H", "E", "Y"])
            keyClick(k)
        click(ins, "seg_box")
        click(ins, "swatch_#3ddc84")
        click(ins, "cell1")
        const cap = page.layers[c]
        compare([cap.text, cap.style, cap.color, cap.cx, cap.cy], ["HEY", "box", "#3ddc84", 0.12, 0.14])
        page.addMedia(studioMedia.path("tone5s.wav"), "music")
        const bal = reveal(ins, part(ins, "balSlider"))
        mouseDrag(bal, bal.width / 2, bal.height / 2, -bal.width, 0)
        compare(page.layers[page.selLayer].balance, -100)
        page.startExport()
        tryVerify(() => page.toast.indexOf("Exported") === 0, 120000, "the export's message: " + page.toast)
        const out = studioMedia.path(rig.clip20.replace(".mp4", " (edit).mp4"))
        // Green letters in the top-left quarter, none in the top-right one.
        compare(app.gallery.studio.mediaInfo(out).h, 720)
        const green = studioMedia.colourCount(out, 1000, 0, 0, 640, 360, "#3ddc84", 40)
        const elsewhere = studioMedia.colourCount(out, 1000, 640, 0, 640, 360, "#3ddc84", 40)
        verify(green > 500, "green letters top left: " + green)
        compare(elsewhere, 0, "none top right")
        // The music (880 Hz) only on the left; the clip's own sound has none.
        const l = studioMedia.fileTone(out, 0, 800, 1000, 880, 0)
        const r = studioMedia.fileTone(out, 0, 800, 1000, 880, 1)
        verify(l > 0.01, "the music on the left: " + l)
        verify(r < l / 30, "not on the right: " + r + " against " + l)
    }
}
