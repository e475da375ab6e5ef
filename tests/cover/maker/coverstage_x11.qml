import QtQuick
import QtQuick.Window
import QtQuick.Controls.Material
import QtTest
import Korvel

// The cover maker's stage and inspector with real pointer and key events,
// the real accounts object and the "cover" provider drawing every preview:
// the stage's size and double buffer, moving with the centre snap, turning
// with the 45° snap, resizing with the limits of each kind, the background
// pan, the keys, the STYLE row, and every inspector section's writes.
TestCase {
    id: testCase
    name: "CoverStage"
    when: windowShown

    readonly property string clip: testMedia + "/clip.mp4"
    readonly property string picture: testMedia + "/picture.png"
    readonly property string facecam: testMedia + "/facecam.png"

    Window {
        id: window
        width: 1384
        height: 720
        visible: true
        color: Theme.bg
        // As the program's windows set it.
        Material.theme: Material.Dark
        Material.accent: Theme.accent

        CoverMaker {
            id: maker
            anchors.fill: parent
            acc: app.accounts
        }
    }

    Component {
        id: stageComponent
        CoverStage {}
    }
    Component {
        id: focusComponent
        Item { focus: true; width: 1; height: 1 }
    }
    Component {
        id: copier
        TextEdit {}
    }
    // Stands in for the accounts object where a render must fail.
    QtObject {
        id: brokenAccounts
        function coverSource(doc) { return "image://nowhere/" + JSON.stringify(doc).length }
        function coverLayout(doc) { return [] }
    }

    function stage() { return findChild(maker, "stage") }
    function box(i) { return findChild(stage(), "box" + i) }
    function histTimer() { return findChild(maker, "histTimer") }
    function steps() { return maker.hist.length }
    function at(i) { return maker.doc.layers[i] }
    function inspector(name) { return findChild(findChild(maker, "coverInspector"), name) }
    // Scrolls the right column to the item, so that a click reaches it.
    function reveal(item) {
        const side = findChild(maker, "coverSide")
        // The sections lay themselves out in the polish before the next frame.
        tryVerify(() => {
            for (let p = item; p && p !== side; p = p.parent)
                if (isPolishScheduled(p))
                    return false
            return true
        })
        const p = item.mapToItem(side.contentItem, 0, 0)
        side.contentY = Math.max(0, Math.min(p.y - 80, side.contentHeight - side.height))
        return item
    }
    function tap(what) { mouseClick(reveal(typeof what === "string" ? inspector(what) : what)) }

    // A new cover whose layers are `layers`, as one snapshot.
    function cover(layers, extra) {
        maker.game = ""
        maker.camImage = ""
        maker.clipPath = clip
        maker.durationMs = 120000
        maker.doc = { layers: [] }
        maker.start(4000)
        const d = JSON.parse(JSON.stringify(maker.doc))
        d.layers = layers
        for (const k in extra || {})
            d[k] = extra[k]
        maker.doc = d
        maker.hist = [JSON.stringify(d)]
        maker.histAt = 0
        maker.sel = layers.length > 0 ? 0 : -1
        maker.selWord = -1
        maker.note = ""
        maker.busy = false
        tryVerify(() => layers.length === 0 || (box(layers.length - 1) !== null && box(layers.length - 1).width > 0))
    }
    function badge(x, y) { return { type: "badge", text: "GAME", x: x, y: y, size: 30, color: "#e954b5" } }

    // The centre of layer i's box in stage coordinates.
    function centre(i) {
        const b = box(i)
        return b.mapToItem(stage(), b.width / 2, b.height / 2)
    }

    function init() {
        app.cam.source = 0
        app.cam.imagePath = ""
        maker.acc = app.accounts
        window.requestActivate()
        tryCompare(window, "active", true)
    }

    function test_stageSize_data() {
        return [ { tag: "wide box", w: 1000, h: 400, sw: 711.11, sh: 400, rw: 1067, rh: 600 },
                 { tag: "square box", w: 600, h: 600, sw: 600, sh: 337.5, rw: 900, rh: 506 } ]
    }
    function test_stageSize(data) {
        cover([])
        const s = createTemporaryObject(stageComponent, window.contentItem, { maker: maker, width: data.w, height: data.h })
        const st = findChild(s, "stage")
        fuzzyCompare(st.width, data.sw, 0.01)
        fuzzyCompare(st.height, data.sh, 0.01)
        // Centred (to the half pixel that anchoring keeps).
        fuzzyCompare(st.x, (data.w - data.sw) / 2, 0.51)
        fuzzyCompare(st.y, (data.h - data.sh) / 2, 0.51)
        compare(st.radius, 8)
        for (const name of ["imgA", "imgB"]) {
            const img = findChild(s, name)
            compare([img.sourceSize.width, img.sourceSize.height], [data.rw, data.rh])
            compare(img.cache, false)
            verify(img.asynchronous)
        }
        // The stage box keeps 240 px in the maker.
        verify(findChild(maker, "stageBox").height >= 240)
    }

    function test_doubleBuffer() {
        cover([badge(0.3, 0.3)])
        const s = findChild(maker, "stageBox")
        const a = findChild(s, "imgA")
        const b = findChild(s, "imgB")
        tryVerify(() => (s.useA ? a : b).status === Image.Ready && (s.useA ? a : b).source.toString() === s.src, 20000)
        compare(assistive.name(a), "Cover maker preview")
        const shown = s.useA ? a : b
        const hidden = s.useA ? b : a
        const before = shown.source.toString()
        maker.setLayer(0, { x: 0.6 })
        compare(hidden.source.toString(), s.src)
        compare(shown.source.toString(), before)
        verify(shown.visible && !hidden.visible)
        tryVerify(() => hidden.visible, 20000)
        compare(hidden.status, Image.Ready)
        verify(!shown.visible)

        // After an undo the hidden image may hold that very document already.
        maker.pushHist()
        maker.undo()
        tryVerify(() => (s.useA ? a : b).source.toString() === s.src && (s.useA ? a : b).status === Image.Ready, 20000)

        // A render that fails keeps the picture shown.
        const nowShown = s.useA ? a : b
        const kept = nowShown.source.toString()
        maker.acc = brokenAccounts
        const other = s.useA ? b : a
        tryCompare(other, "status", Image.Error, 20000)
        verify(nowShown.visible)
        compare(nowShown.source.toString(), kept)
        compare(nowShown.status, Image.Ready)
        compare(findChild(maker, "boxes").count, 0)
        maker.acc = app.accounts
    }

    function test_dragIsOneStepOnTheSameBoxes() {
        cover([badge(0.3, 0.3), badge(0.7, 0.7)])
        const st = stage()
        const c = centre(0)
        const b0 = box(0)
        const b1 = box(1)
        const base = steps()
        mousePress(st, c.x, c.y)
        compare(maker.sel, 0)
        verify(st.activeFocus)
        for (let i = 1; i <= 10; ++i) {
            mouseMove(st, c.x + i * 10, c.y + i * 3)
            compare(box(0), b0)
            compare(box(1), b1)
        }
        verify(histTimer().running)
        compare(steps(), base)
        mouseRelease(st, c.x + 100, c.y + 30)
        compare(steps(), base + 1)
        verify(!histTimer().running)
        fuzzyCompare(at(0).x, 0.3 + 100 / st.width, 1e-9)
        fuzzyCompare(at(0).y, 0.3 + 30 / st.height, 1e-9)
    }

    function test_centreSnap_data() {
        return [
            { tag: "15 px right", dx: 15, dy: 0, snapX: true, snapY: false },
            { tag: "16 px right", dx: 16, dy: 0, snapX: false, snapY: false },
            { tag: "14 px below", dx: 0, dy: 14, snapX: false, snapY: true },
            { tag: "15 px below", dx: 0, dy: 15, snapX: false, snapY: false }
        ]
    }
    function test_centreSnap(data) {
        const st = stage()
        // Placed so that a travel of 50 px ends the centre at the offset.
        const tx = data.dx !== 0 ? 0.5 + data.dx / 1280 : 0.3
        const ty = data.dy !== 0 ? 0.5 + data.dy / 720 : 0.3
        const x0 = data.dx !== 0 ? tx - 50 / st.width : 0.3
        const y0 = data.dy !== 0 ? ty - 50 / st.height : 0.3
        cover([badge(x0, y0)])
        const c = centre(0)
        const guideV = findChild(st, "guideV")
        const guideH = findChild(st, "guideH")
        mousePress(st, c.x, c.y)
        mouseMove(st, c.x + (data.dx !== 0 ? 25 : 0), c.y + (data.dy !== 0 ? 25 : 0))
        mouseMove(st, c.x + (data.dx !== 0 ? 50 : 0), c.y + (data.dy !== 0 ? 50 : 0))
        compare(guideV.visible, data.snapX)
        compare(guideH.visible, data.snapY)
        if (data.snapX)
            compare(at(0).x, 0.5)
        else
            fuzzyCompare(at(0).x, tx, 1e-9)
        if (data.snapY)
            compare(at(0).y, 0.5)
        else
            fuzzyCompare(at(0).y, ty, 1e-9)
        if (data.snapX || data.snapY) {
            frameWait.waitForRendering(window.contentItem)
            grabImage(window.contentItem).save(testShotsDir + "/cover-stage-guide-" + (data.snapX ? "v" : "h") + ".png")
        }
        mouseRelease(st, c.x + (data.dx !== 0 ? 50 : 0), c.y + (data.dy !== 0 ? 50 : 0))
        verify(!guideV.visible && !guideH.visible)
    }

    function test_moveStopsBeyondTheCover() {
        cover([badge(0.5, 0.3)])
        const st = stage()
        const c = centre(0)
        mousePress(st, c.x, c.y)
        mouseMove(st, c.x + 3 * st.width, c.y - 3 * st.height)
        compare([at(0).x, at(0).y], [1.2, -0.2])
        mouseMove(st, c.x - 3 * st.width, c.y + 3 * st.height)
        compare([at(0).x, at(0).y], [-0.2, 1.2])
        mouseRelease(st, c.x - 3 * st.width, c.y + 3 * st.height)
    }

    function test_rotate_data() {
        return [
            { tag: "right", deg: 90, rot: 90 },
            { tag: "below left", deg: -135, rot: -135 },
            { tag: "straight below", deg: 180, rot: 180 },
            { tag: "49 snaps", deg: 48.8, rot: 45 },
            { tag: "50 stays", deg: 50.2, rot: 50 }
        ]
    }
    function test_rotate(data) {
        cover([{ type: "text", text: "GG", x: 0.5, y: 0.5, size: 100, tilt: 20 }])
        const st = stage()
        const handle = findChild(box(0), "rotateHandle")
        verify(handle.visible)
        compare(assistive.name(handle), "Rotate handle")
        const c = centre(0)
        const k = handle.mapToItem(st, handle.width / 2, handle.height / 2)
        // The press on a handle leaves the focus where it was.
        const elsewhere = createTemporaryObject(focusComponent, window.contentItem)
        elsewhere.forceActiveFocus()
        mousePress(st, k.x, k.y)
        compare(window.activeFocusItem, elsewhere)
        const th = (data.deg - 90) * Math.PI / 180
        mouseMove(st, c.x + 300 * Math.cos(th), c.y + 300 * Math.sin(th))
        compare(at(0).rot, data.rot)
        compare(at(0).tilt, undefined)
        const base = steps()
        mouseRelease(st, c.x + 300 * Math.cos(th), c.y + 300 * Math.sin(th))
        compare(steps(), base + 1)
        verify(maker.hist[maker.histAt].indexOf("tilt") < 0)
        stage().forceActiveFocus()
    }

    function test_resize_data() {
        return [
            { tag: "text ×10", layer: { type: "text", text: "GG", x: 0.5, y: 0.5, size: 100 }, k: 10, size: 400 },
            { tag: "text ÷10", layer: { type: "text", text: "GG", x: 0.5, y: 0.5, size: 100 }, k: 0.1, size: 16 },
            { tag: "text ×2", layer: { type: "text", text: "GG", x: 0.5, y: 0.5, size: 100 }, k: 2, size: 200 },
            { tag: "badge ×10", layer: { type: "badge", text: "GG", x: 0.5, y: 0.5, size: 30 }, k: 10, size: 120 },
            { tag: "badge ÷10", layer: { type: "badge", text: "GG", x: 0.5, y: 0.5, size: 30 }, k: 0.1, size: 10 },
            { tag: "image ×10", layer: { type: "image", x: 0.5, y: 0.5, size: 100 }, k: 10, size: 720 },
            { tag: "image ÷10", layer: { type: "image", x: 0.5, y: 0.5, size: 100 }, k: 0.1, size: 20 }
        ]
    }
    function test_resize(data) {
        cover([data.layer])
        const st = stage()
        const handle = findChild(box(0), "resizeHandle")
        verify(handle.visible)
        const c = centre(0)
        const p = box(0).mapToItem(st, box(0).width, box(0).height)
        mousePress(st, p.x, p.y)
        mouseMove(st, c.x + (p.x - c.x) * data.k, c.y + (p.y - c.y) * data.k)
        // Within a pixel of the pointer's rounding.
        verify(Math.abs(at(0).size - data.size) <= (data.k === 2 ? 2 : 0), at(0).size)
        mouseRelease(st, c.x + (p.x - c.x) * data.k, c.y + (p.y - c.y) * data.k)
        // The centre stays.
        compare([at(0).x, at(0).y], [0.5, 0.5])
    }

    function test_pan() {
        cover([], { zoom: 2, panX: 0.5, panY: 0.5 })
        const s = createTemporaryObject(stageComponent, window.contentItem, { maker: maker, width: 640, height: 360 })
        const st = findChild(s, "stage")
        compare(st.width, 640)
        maker.sel = 0
        mousePress(st, 100, 100)
        compare(maker.sel, -1)
        mouseMove(st, 150, 100)
        mouseMove(st, 200, 100)
        fuzzyCompare(maker.doc.panX, 0.5 - 0.3125, 1e-9)
        compare(maker.doc.panY, 0.5)
        mouseMove(st, 200, 200)
        fuzzyCompare(maker.doc.panY, 0.5 - 0.3125, 1e-9)
        const base = steps()
        mouseRelease(st, 200, 200)
        compare(steps(), base + 1)
        // Zoom 1: a drag only selects.
        maker.setDoc({ zoom: 1 })
        maker.pushHist()
        const before = JSON.stringify(maker.doc)
        mousePress(st, 100, 100)
        mouseMove(st, 300, 200)
        mouseRelease(st, 300, 200)
        compare(JSON.stringify(maker.doc), before)
        compare(steps(), base + 2)
    }

    function test_keys() {
        cover([badge(0.3, 0.3), badge(0.6, 0.6)])
        const st = stage()
        const c = centre(0)
        mouseClick(st, c.x, c.y)
        verify(st.activeFocus)
        const base = steps()
        keyClick(Qt.Key_Right, Qt.ShiftModifier)
        fuzzyCompare(at(0).x, 0.3 + 10 / 1280, 1e-12)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        fuzzyCompare(at(0).x, 0.3 + 12 / 1280, 1e-12)
        keyClick(Qt.Key_Up)
        fuzzyCompare(at(0).y, 0.3 - 1 / 720, 1e-12)
        keyClick(Qt.Key_Down, Qt.ShiftModifier)
        keyClick(Qt.Key_Left)
        maker.pushHist()
        // Right, Right, Right (one key), then Up, Down (another), then Left.
        compare(steps(), base + 3)

        // Delete with the background selected does nothing.
        const bg = findChild(maker, "bgArea")
        mouseClick(st, 5, st.height - 5)
        compare(maker.sel, -1)
        const before = JSON.stringify(maker.doc)
        keyClick(Qt.Key_Delete)
        keyClick(Qt.Key_Right)
        compare(JSON.stringify(maker.doc), before)
        // Backspace removes the selected layer.
        mouseClick(st, centre(1).x, centre(1).y)
        compare(maker.sel, 1)
        keyClick(Qt.Key_Backspace)
        compare(maker.doc.layers.length, 1)
        compare(maker.sel, -1)
    }

    function test_hiddenBoxTakesNothing() {
        cover([badge(0.5, 0.5), badge(0.5, 0.5)])
        maker.setLayer(1, { hidden: true })
        maker.pushHist()
        verify(!box(1).visible)
        maker.sel = -1
        const c = centre(0)
        mouseMove(stage(), c.x, c.y)
        compare(findChild(box(1), "outline").visible, false)
        compare(findChild(box(0), "moveArea").containsMouse, true)
        mouseClick(stage(), c.x, c.y)
        compare(maker.sel, 0)
    }

    function test_styleRow() {
        cover([badge(0.5, 0.5)])
        const undoChip = findChild(maker, "undoChip")
        const redoChip = findChild(maker, "redoChip")
        verify(!undoChip.enabled && !redoChip.enabled)
        compare(undoChip.opacity, 0.45)
        mouseClick(findChild(maker, "style_center"))
        compare(maker.doc.shade, "center")
        verify(undoChip.enabled && !redoChip.enabled)
        compare(assistive.name(findChild(maker, "style_split")), "Cover style Split")
        mouseClick(undoChip)
        compare(maker.doc.shade, "left")
        verify(!undoChip.enabled && redoChip.enabled)
        mouseClick(redoChip)
        compare(maker.doc.shade, "center")
        compare(assistive.name(undoChip), "Undo")
        compare(assistive.name(redoChip), "Redo")
    }

    // ---- The inspector ----

    function visibleSections() {
        const out = []
        for (const n of ["placement", "textSection", "badgeSection", "pictureSection", "backgroundSection", "noteLine",
                         "hintLine"])
            if (inspector(n).visible)
                out.push(n)
        return out
    }

    function test_sections() {
        cover([{ type: "text", text: "GG" }, badge(0.5, 0.5), { type: "image", file: picture }])
        maker.sel = -1
        compare(visibleSections(), ["backgroundSection", "hintLine"])
        maker.note = "Camera photo taken."
        compare(visibleSections(), ["backgroundSection", "noteLine", "hintLine"])
        compare(assistive.name(inspector("noteLine")), "Cover note Camera photo taken.")
        maker.sel = 0
        compare(visibleSections(), ["placement", "textSection", "noteLine", "hintLine"])
        maker.sel = 1
        compare(visibleSections(), ["placement", "badgeSection", "noteLine", "hintLine"])
        maker.sel = 2
        compare(visibleSections(), ["placement", "pictureSection", "noteLine", "hintLine"])
    }

    function test_sizeKnob_data() {
        return [ { tag: "badge", type: "badge", from: 10, to: 120 }, { tag: "text", type: "text", from: 16, to: 400 },
                 { tag: "image", type: "image", from: 16, to: 720 } ]
    }
    function test_sizeKnob(data) {
        cover([{ type: data.type, text: "GG" }])
        const k = inspector("sizeKnob")
        compare([k.from, k.to, k.v], [data.from, data.to, 100])
        verify(assistive.setValue(k.slider, 55.6))
        compare(at(0).size, 56)
    }

    function test_sizeKnobFollowsTheSelection() {
        cover([{ type: "badge", text: "GG", size: 30 }, { type: "image", size: 300 }, { type: "text", text: "GG", size: 150 }])
        const k = inspector("sizeKnob")
        compare(k.slider.value, 30)
        maker.sel = 1
        compare([k.from, k.to, k.slider.value], [16, 720, 300])
        maker.sel = 0
        compare([k.from, k.to, k.slider.value], [10, 120, 30])
        maker.sel = 2
        compare([k.from, k.to, k.slider.value], [16, 400, 150])
        compare(steps(), 1)
        verify(!histTimer().running)
    }

    function test_quarterTurns_data() {
        return [ { tag: "+90 at 135", layer: { rot: 135 }, chip: "rotRightChip", rot: -135 },
                 { tag: "−90 at -180", layer: { rot: -180 }, chip: "rotLeftChip", rot: 90 },
                 { tag: "+90 at 180", layer: { rot: 180 }, chip: "rotRightChip", rot: -90 },
                 { tag: "0 with only tilt", layer: { tilt: 30 }, chip: "rotZeroChip", rot: 0 } ]
    }
    function test_quarterTurns(data) {
        const l = { type: "badge", text: "GG", x: 0.5, y: 0.5 }
        for (const k in data.layer)
            l[k] = data.layer[k]
        cover([l])
        const base = steps()
        tap(data.chip)
        compare(at(0).rot, data.rot)
        compare(at(0).tilt, undefined)
        compare(steps(), base + 1)
        verify(maker.hist[maker.histAt].indexOf("tilt") < 0)
    }

    function test_words() {
        cover([{ type: "text", text: "GG  EZ\nWIN", color: "#ffffff", hi: {} }])
        const label = inspector("colorLabel")
        compare(label.text, "Color (tap a word below to color just that word)")
        tryVerify(() => inspector("word2") !== null)
        compare(inspector("word3"), null)
        compare([inspector("word0").text, inspector("word1").text, inspector("word2").text], ["GG", "EZ", "WIN"])
        compare(assistive.name(inspector("word1")), "Word EZ")
        tap("word1")
        compare(maker.selWord, 1)
        verify(inspector("word1").on)
        compare(label.text, "Color of the selected word")
        const base = steps()
        tap(findChild(inspector("textSwatches"), "swatch_Red"))
        compare(JSON.stringify(at(0).hi), JSON.stringify({ "1": "#ff4f6d" }))
        compare(at(0).color, "#ffffff")
        compare(inspector("textSwatches").current, "#ff4f6d")
        compare(steps(), base + 1)
        // Clicking it again clears the word selection: the whole text then.
        tap("word1")
        compare(maker.selWord, -1)
        compare(label.text, "Color (tap a word below to color just that word)")
        compare(inspector("textSwatches").current, "#ffffff")
        tap(findChild(inspector("textSwatches"), "swatch_Cyan"))
        compare(at(0).color, "#5ee0ff")
        compare(at(0).hi["1"], "#ff4f6d")

        // One character typed empties every word colour.
        const area = reveal(inspector("textArea"))
        mouseClick(area, area.width - 4, 8)
        verify(area.activeFocus)
        keyClick(Qt.Key_End)
        keyClick(Qt.Key_X)
        compare(at(0).text, "GG  EZx\nWIN")
        compare(JSON.stringify(at(0).hi), "{}")
    }

    function test_textCaps_data() {
        return [ { tag: "text", layer: { type: "text", text: "" }, field: "textArea", typed: 130, kept: 120 },
                 { tag: "game name", layer: { type: "badge", text: "" }, field: "badgeField", typed: 50, kept: 40 } ]
    }
    function test_textCaps(data) {
        cover([data.layer])
        let text = ""
        for (let i = 0; i < data.typed; ++i)
            text += String.fromCharCode(65 + i % 26)
        const source = createTemporaryObject(copier, window.contentItem, { text: text })
        source.selectAll()
        source.copy()
        const field = reveal(inspector(data.field))
        mouseClick(field, 10, 10)
        verify(field.activeFocus)
        field.paste()
        compare(at(0).text, text.slice(0, data.kept))
        compare(field.text, text.slice(0, data.kept))
        // A character past the limit disappears.
        keyClick(Qt.Key_Z)
        compare(field.text, text.slice(0, data.kept))
        compare(at(0).text, text.slice(0, data.kept))
    }

    function test_fontsAndAlign() {
        cover([{ type: "text", text: "GG", font: "Anton", align: "left" }])
        verify(inspector("font_Anton").on)
        compare(inspector("font_Bangers").fontFamily, "Bangers")
        compare(inspector("font_Bangers").height, 42)
        compare(assistive.name(inspector("font_Bebas Neue")), "Font Bebas Neue")
        const base = steps()
        tap("font_Bangers")
        compare(at(0).font, "Bangers")
        tap("align_right")
        compare(at(0).align, "right")
        compare(assistive.name(inspector("align_center")), "Align Center")
        compare(steps(), base + 2)
    }

    function test_shadeAndZoom() {
        cover([], {})
        maker.sel = -1
        const d = JSON.parse(JSON.stringify(maker.doc))
        delete d.shade
        delete d.zoom
        maker.doc = d
        verify(inspector("shade_none").on)
        compare(findChild(inspector("zoomKnob"), "knobValue").text, "100 %")
        tap("shade_center")
        compare(maker.doc.shade, "center")
        compare(inspector("shade_center").text, "All")
        tap("shade_split")
        compare(maker.doc.shade, "split")
        compare(assistive.name(inspector("shade_split")), "Darken Half")
        verify(assistive.setValue(inspector("zoomKnob").slider, 150))
        compare(maker.doc.zoom, 1.5)
        compare(findChild(inspector("zoomKnob"), "knobValue").text, "150 %")
        // The background picture chips.
        verify(inspector("clipFrameChip").on)
        maker.usePicture(picture, "bg")
        verify(inspector("bgPictureChip").on)
        tap("clipFrameChip")
        compare(maker.doc.file, "")
    }

    function test_pictureSection() {
        cover([{ type: "image", role: "picture", file: "" }])
        const cut = inspector("cutoutChip")
        verify(!cut.enabled)
        compare(cut.text, "Cut out the background (AI)")
        verify(!inspector("facecamChip").visible)
        maker.setLayer(0, { file: "/data/covers/cutout-1.png", orig: picture })
        maker.pushHist()
        compare(cut.text, "Undo cut-out")
        verify(cut.on && cut.enabled)
        compare(assistive.name(cut), "Cut out the background")
        tap(cut)
        compare(at(0).file, picture)
        compare(at(0).orig, "")
        // Cutting out needs the accounts' job.
        compare(cut.enabled, maker.canCutout)

        maker.camImage = facecam
        verify(inspector("facecamChip").visible)
        tap("facecamChip")
        compare(at(0).file, facecam)

        // The shapes, the border colour, the shadow and the flips.
        tap("shape_free")
        compare(at(0).shape, "free")
        compare(inspector("shape_free").text, "No frame")
        tap(findChild(inspector("borderSwatches"), "swatch_Yellow"))
        compare(at(0).borderColor, "#ffe14a")
        compare(assistive.name(findChild(inspector("borderSwatches"), "swatch_Yellow")), "Border color Yellow")
        tap("shadowChip")
        compare(at(0).shadow, true)

        maker.setLayer(0, { flip: true, flipH: undefined })
        maker.pushHist()
        verify(inspector("flipHChip").on)
        tap("flipHChip")
        compare(at(0).flipH, false)
        compare(at(0).flip, undefined)
        verify(!("flip" in JSON.parse(maker.hist[maker.histAt]).layers[0]))
        tap("flipVChip")
        compare(at(0).flipV, true)

        // While busy the picture chips are off.
        maker.busy = true
        for (const n of ["cameraChip", "facecamChip", "pictureChip", "cutoutChip"]) {
            verify(!inspector(n).enabled, n)
            compare(inspector(n).opacity, 0.45)
        }
        maker.busy = false
        verify(inspector("cameraChip").enabled)
        maker.camImage = ""
    }

    // As a new user: a cover from a clip with a title, the game's badge and
    // a picture, then undo twice and redo once.
    function test_newUser() {
        maker.game = "Valorant"
        maker.camImage = ""
        maker.clipPath = picture
        maker.start(0)
        maker.clipPath = clip
        maker.start(30000)
        compare(maker.doc.layers.length, 2)
        // The title: the template's text, typed over.
        maker.sel = 0
        const area = reveal(inspector("textArea"))
        mouseClick(area, 10, 10)
        area.selectAll()
        keyClick(Qt.Key_Delete)
        for (const k of ["A", "C", "E"])
            keyClick(k)
        compare(at(0).text, "ACE")
        tryCompare(histTimer(), "running", false, 5000)
        // A picture from the tools column.
        const dialog = findChild(maker, "picFile")
        dialog.selectedFile = "file://" + picture
        mouseClick(findChild(maker, "toolPicture"))
        tryCompare(dialog, "visible", true, 5000)
        dialog.accept()
        compare(maker.doc.layers.length, 3)
        compare(at(2).file, picture)
        const undoChip = findChild(maker, "undoChip")
        const redoChip = findChild(maker, "redoChip")
        mouseClick(undoChip)
        compare(maker.doc.layers.length, 2)
        compare(at(0).text, "ACE")
        mouseClick(undoChip)
        compare(at(0).text, "CLUTCH 1v4")
        // The picture was selected: after its undo the background is.
        compare(maker.sel, -1)
        maker.sel = 0
        compare(inspector("textArea").text, "CLUTCH 1v4")
        mouseClick(redoChip)
        compare(at(0).text, "ACE")
        compare(maker.doc.layers.length, 2)
        verify(redoChip.enabled)
        compare(at(1).text, "Valorant")
        const s = findChild(maker, "stageBox")
        tryVerify(() => { const img = s.useA ? findChild(s, "imgA") : findChild(s, "imgB")
                          return img.source.toString() === s.src && img.status === Image.Ready }, 20000)
        frameWait.waitForRendering(window.contentItem)
        grabImage(window.contentItem).save(testShotsDir + "/cover-new-user.png")
    }

    function test_zz_grabs_data() {
        return [ { tag: "text", sel: 0 }, { tag: "badge", sel: 1 }, { tag: "facecam", sel: 2 }, { tag: "background", sel: -1 } ]
    }
    function test_zz_grabs(data) {
        maker.game = "Valorant"
        maker.camImage = facecam
        maker.clipPath = picture
        maker.start(0)
        maker.clipPath = clip
        maker.start(30000)
        maker.sel = data.sel
        maker.note = data.sel === -1 ? "Camera photo taken." : ""
        const s = findChild(maker, "stageBox")
        tryVerify(() => { const img = s.useA ? findChild(s, "imgA") : findChild(s, "imgB")
                          return img.source.toString() === s.src && img.status === Image.Ready }, 20000)
        mouseMove(window.contentItem, 40, 700)
        frameWait.waitForRendering(window.contentItem)
        grabImage(window.contentItem).save(testShotsDir + "/cover-stage-" + data.tag + ".png")
    }
}
