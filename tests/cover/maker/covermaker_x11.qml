import QtQuick
import QtQuick.Window
import QtQuick.Controls.Material
import QtTest
import Korvel

// The cover maker on the real controller's accounts, webcam settings and
// studio engine, in a window of the upload dialog's widest size on the test
// desktop: starting, the templates, merged edits and the history, pictures,
// the camera photo, the cut-out's answers, the small controls, the tools,
// the frame strip and the layer list.
TestCase {
    id: testCase
    name: "CoverMaker"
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
        id: chipComponent
        CoverControls.Chip {}
    }
    Component {
        id: knobComponent
        Item {
            width: 300
            height: 60
            property alias knob: theKnob
            property var values: []
            CoverControls.Knob {
                id: theKnob
                width: 300
                onChanged: value => parent.values.push(value)
            }
        }
    }
    Component {
        id: photoComponent
        Image {}
    }

    // A new cover of `path` with `game` and `camImage` as given.
    function fresh(path, game, camImage) {
        maker.game = game
        maker.camImage = camImage
        maker.clipPath = path
        maker.durationMs = path === clip ? 120000 : 0
        maker.doc = { layers: [] }
        maker.sel = -1
        maker.selWord = -1
        maker.note = ""
        maker.busy = false
        maker.start(4000)
    }

    function histTimer() { return findChild(maker, "histTimer") }
    function steps() { return maker.hist.length }
    function at(i) { return maker.doc.layers[i] }

    function init() {
        app.cam.source = 0
        app.cam.imagePath = ""
        app.cam.circle = false
        fresh(clip, "", "")
    }

    function test_aa_grab() {
        fresh(clip, "Valorant", facecam)
        maker.addLayer(maker.pictureLayer(picture))
        maker.setLayer(1, { hidden: true })
        maker.pushHist()
        maker.sel = 2
        const strip = findChild(maker, "frameStrip")
        for (let i = 0; i < 12; ++i)
            tryCompare(findChild(strip, "thumb" + i), "status", Image.Ready, 20000)
        // The first test, before any dialog: a modal dialog leaves the
        // hover of synthetic pointer events behind.
        mouseMove(window.contentItem, 600, 300)
        frameWait.waitForRendering(window.contentItem)
        const shot = grabImage(window.contentItem)
        shot.save(testShotsDir + "/cover-maker.png")
        // The rules at 72 and 1384 - 331, in the border colour.
        compare(Qt.color(shot.pixel(72, 300)), Theme.border)
        compare(Qt.color(shot.pixel(1384 - 331, 300)), Theme.border)
        compare(findChild(maker, "coverSide").width, 330)
        compare(findChild(maker, "coverTools").width, 72)
    }

    function test_start() {
        compare(maker.doc.layers.length, 1)
        const t = at(0)
        compare(t.type, "text")
        compare(t.text, "CLUTCH 1v4")
        compare([t.x, t.y, t.size, t.align], [0.27, 0.42, 150, "left"])
        compare(t.font, "Anton")
        compare(t.outline, 9)
        compare(t.glowColor, Theme.accent.toString())
        compare(maker.doc.shade, "left")
        compare(maker.doc.path, clip)
        compare(maker.doc.ms, 4000)
        compare(maker.sel, 0)
        compare(maker.histAt, 0)
        compare(maker.hist.length, 1)
        // The boxes of the layers, as the renderer lays them out.
        compare(maker.rects.length, 1)
        compare(maker.rects[0].i, 0)
        verify(maker.rects[0].w > 0 && maker.rects[0].h > 0)
        verify(Math.abs(maker.rects[0].x + maker.rects[0].w / 2 - 0.27) < 0.01, JSON.stringify(maker.rects[0]))

        // The same clip at another time: everything kept.
        maker.setLayer(0, { x: 0.5 })
        maker.pushHist()
        maker.sel = -1
        maker.start(9000)
        compare(maker.doc.ms, 4000)
        compare(at(0).x, 0.5)
        compare(maker.histAt, 1)
        compare(maker.sel, -1)

        // Another clip: document, history and selection anew.
        maker.clipPath = picture
        maker.start(9000)
        compare(maker.doc.path, picture)
        compare(maker.doc.ms, 9000)
        compare(at(0).x, 0.27)
        compare(maker.hist.length, 1)
        compare(maker.histAt, 0)
        compare(maker.sel, 0)
    }

    function test_templates_data() {
        return [
            { tag: "bold", shade: "left", text: [0.27, 0.42, 150, "left"], badge: [0.17, 0.78], cam: [0.8, 0.6, 300, "circle"] },
            { tag: "center", shade: "center", text: [0.5, 0.38, 160, "center"], badge: [0.5, 0.66], cam: [0.85, 0.66, 230, "circle"] },
            { tag: "split", shade: "split", text: [0.21, 0.42, 120, "left"], badge: [0.16, 0.8], cam: [0.76, 0.6, 360, "rounded"] },
            { tag: "clean", shade: "bottom", text: null, badge: [0.17, 0.88], cam: [0.84, 0.62, 260, "circle"] },
            { tag: "unknown", shade: "left", text: [0.27, 0.42, 150, "left"], badge: [0.17, 0.78], cam: [0.8, 0.6, 300, "circle"] }
        ]
    }

    function test_templates(data) {
        fresh(clip, "Valorant", facecam)
        maker.applyTemplate(data.tag)
        compare(maker.doc.shade, data.shade)
        const layers = maker.doc.layers
        let i = 0
        if (data.text) {
            compare(layers[i].type, "text")
            compare([layers[i].x, layers[i].y, layers[i].size, layers[i].align], data.text)
            ++i
        }
        compare(layers[i].type, "badge")
        compare(layers[i].text, "Valorant")
        compare([layers[i].x, layers[i].y, layers[i].size], [data.badge[0], data.badge[1], 30])
        compare(layers[i].color, Theme.accent.toString())
        ++i
        compare(layers[i].type, "image")
        compare(layers[i].role, "cam")
        compare(layers[i].file, facecam)
        compare([layers[i].x, layers[i].y, layers[i].size, layers[i].shape], data.cam)
        compare([layers[i].border, layers[i].borderColor, layers[i].shadow, layers[i].flipH, layers[i].flipV],
                [8, "#ffffff", true, false, false])
        compare(layers.length, i + 1)
        compare(maker.sel, 0)
    }

    function test_cleanWithNothing() {
        maker.applyTemplate("clean")
        compare(maker.doc.layers.length, 0)
        compare(maker.sel, -1)
        compare(maker.doc.shade, "bottom")
    }

    function test_templateAfterEdits_data() {
        return [ { tag: "edited text", text: "GG EZ" }, { tag: "empty text", text: "" } ]
    }

    function test_templateAfterEdits(data) {
        fresh(clip, "Valorant", facecam)
        maker.setLayer(0, { text: data.text, color: "#ff0000", font: "Bangers", hidden: true })
        maker.setLayer(1, { text: "edited badge" })
        maker.setDoc({ file: picture, zoom: 2, panX: 0.5, bright: 10, blur: 3, style: "none" })
        maker.addLayer(maker.pictureLayer(picture))
        maker.setLayer(2, { file: "/tmp/cutout-1.png", orig: facecam })
        maker.pushHist()
        maker.applyTemplate("split")
        const d = maker.doc
        compare(d.file, picture)
        compare(d.path, clip)
        compare(d.ms, 4000)
        compare([d.zoom, d.panX, d.panY, d.bright, d.sat, d.blur], [2, 0.5, 0, 10, 0, 3])
        compare(d.style, undefined)
        compare(d.layers.length, 3)
        compare(d.layers[0].text, data.text)
        compare(d.layers[0].color, "#ffffff")
        compare(d.layers[0].font, "Anton")
        compare(d.layers[0].hidden, undefined)
        compare(d.layers[1].text, "Valorant")
        compare(d.layers[2].file, facecam)
        compare(d.layers[2].orig, undefined)
    }

    function test_mergedEdits() {
        const base = steps()
        // A knob dragged on and on: each value within 500 ms of the last.
        for (let i = 0; i < 40; ++i) {
            maker.setLayer(0, { size: 150 + i })
            verify(histTimer().running)
        }
        tryCompare(histTimer(), "running", false, 5000)
        compare(steps(), base + 1)

        // Two moves with a pause longer than 500 ms between them.
        maker.setLayer(0, { x: 0.3, y: 0.4 })
        tryCompare(histTimer(), "running", false, 5000)
        maker.setLayer(0, { x: 0.35, y: 0.45 })
        tryCompare(histTimer(), "running", false, 5000)
        compare(steps(), base + 3)

        // A size change, then a move at once: two keys, two steps.
        maker.setLayer(0, { size: 200 })
        maker.setLayer(0, { y: 0.5, x: 0.5 })
        compare(maker.pendingKey, "0:x,y")
        compare(steps(), base + 4)
        maker.pushHist()
        compare(steps(), base + 5)

        maker.setDoc({ panY: 0.1, panX: 0.2 })
        compare(maker.pendingKey, "doc:panX,panY")
        maker.pushHist()

        // An index outside the list changes nothing.
        const before = JSON.stringify(maker.doc)
        maker.setLayer(5, { x: 1 })
        maker.setLayer(-1, { x: 1 })
        maker.moveLayer(0, 1)
        maker.moveLayer(-1, 1)
        maker.removeLayer(-1)
        compare(JSON.stringify(maker.doc), before)
        verify(!histTimer().running)
    }

    function test_historyLimit() {
        for (let i = 0; i < 70; ++i) {
            maker.setLayer(0, { size: 20 + i })
            maker.pushHist()
        }
        compare(maker.hist.length, 60)
        compare(maker.histAt, 59)
        compare(JSON.parse(maker.hist[59]).layers[0].size, 89)
        compare(JSON.parse(maker.hist[0]).layers[0].size, 30)
    }

    function test_redoTail() {
        maker.setLayer(0, { size: 100 })
        maker.pushHist()
        maker.setLayer(0, { size: 110 })
        maker.pushHist()
        maker.undo()
        compare(at(0).size, 100)
        compare(maker.histAt, 1)
        // Nothing changed: the redo tail stays.
        maker.pushHist()
        compare(maker.hist.length, 3)
        maker.redo()
        compare(at(0).size, 110)
        maker.undo()
        // A change after an undo drops it.
        maker.setLayer(0, { size: 120 })
        maker.pushHist()
        compare(maker.hist.length, 3)
        compare(maker.histAt, 2)
        maker.redo()
        compare(at(0).size, 120)
    }

    function test_shortcuts() {
        window.requestActivate()
        tryCompare(window, "active", true)
        maker.setLayer(0, { size: 100 })
        maker.pushHist()
        // A drag whose edit is still open when the user undoes.
        maker.setLayer(0, { x: 0.6, y: 0.6 })
        verify(histTimer().running)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(at(0).x, 0.27)
        compare(at(0).size, 100)
        keyClick(Qt.Key_Y, Qt.ControlModifier)
        compare(at(0).x, 0.6)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(at(0).x, 0.27)
        keyClick(Qt.Key_Z, Qt.ControlModifier | Qt.ShiftModifier)
        compare(at(0).x, 0.6)
        compare(at(0).size, 100)
        // Each redo sequence is bound once.
        const seqs = EditKeys.redoWithCtrlY
        compare(seqs.filter(s => s === "Ctrl+Y").length, 1)
        verify(seqs.indexOf("Ctrl+Shift+Z") >= 0, seqs.join("|"))
    }

    function test_undoOfAddition() {
        maker.addLayer(maker.textLayer("NEW", 0.5, 0.5, 110, "center"))
        compare(maker.sel, 1)
        compare(maker.selWord, -1)
        maker.undo()
        compare(maker.doc.layers.length, 1)
        compare(maker.sel, -1)
    }

    function test_legacyKeysDropped() {
        maker.setLayer(0, { tilt: 30 })
        maker.pushHist()
        compare(at(0).tilt, 30)
        maker.setLayer(0, { rot: undefined, tilt: undefined })
        maker.setLayer(0, { rot: 45 })
        verify(!("tilt" in at(0)))
        compare(at(0).rot, 45)
        maker.pushHist()
        verify(maker.hist[maker.histAt].indexOf("tilt") < 0)
    }

    function test_layerOrder() {
        maker.addLayer(maker.badgeLayer("A", 0.5, 0.5))
        maker.addLayer(maker.pictureLayer(picture))
        maker.moveLayer(2, -1)
        compare(at(1).type, "image")
        compare(at(2).type, "badge")
        compare(maker.sel, 1)
        maker.moveLayer(2, 1)
        compare(at(2).type, "badge")
        maker.removeLayer(7)
        compare(maker.doc.layers.length, 3)
        compare(maker.sel, -1)
        maker.removeLayer(0)
        compare(maker.doc.layers.length, 2)
        compare(at(0).type, "image")
    }

    function test_pictures() {
        const base = steps()
        maker.usePicture("file:///home/u/a%20b.png", "bg")
        compare(maker.doc.file, "/home/u/a b.png")
        compare(steps(), base + 1)
        maker.usePicture("/srv/p.png", "new")
        compare(at(1).file, "/srv/p.png")
        compare([at(1).role, at(1).shape, at(1).size, at(1).border], ["picture", "free", 360, 0])
        compare(maker.sel, 1)
        maker.setLayer(1, { orig: "/srv/orig.png" })
        maker.usePicture("file:///srv/q.png", "layer")
        compare(at(1).file, "/srv/q.png")
        compare(at(1).orig, "")
        // With the background selected a layer picture changes nothing.
        maker.sel = -1
        const before = JSON.stringify(maker.doc)
        maker.usePicture("/srv/r.png", "layer")
        compare(JSON.stringify(maker.doc), before)
        compare(LocalFile.localPath("/plain/path.png"), "/plain/path.png")
    }

    function test_pictureDialog() {
        verify(app.gallery.studio !== null)
        compare(app.gallery.studio.testFile("image"), "")
        const dialog = findChild(maker, "picFile")
        compare(dialog.title, "Choose a picture")
        compare(dialog.nameFilters, ["Pictures (*.png *.jpg *.jpeg *.webp *.bmp)", "All files (*)"])
        dialog.selectedFile = "file://" + picture
        maker.pickPicture("new")
        tryCompare(dialog, "visible", true, 5000)
        compare(maker.doc.layers.length, 1)
        dialog.accept()
        compare(maker.doc.layers.length, 2)
        compare(at(1).file, picture)
        // Cancelling adds nothing.
        maker.pickPicture("bg")
        tryCompare(dialog, "visible", true, 5000)
        dialog.reject()
        compare(maker.doc.file, undefined)
    }

    function test_cameraPhoto_data() {
        return [ { tag: "rectangle", circle: false, w: 640, h: 480 }, { tag: "circle", circle: true, w: 560, h: 560 } ]
    }

    function test_cameraPhoto(data) {
        app.cam.circle = data.circle
        app.cam.imagePath = facecam
        app.cam.source = 1
        maker.addLayer(maker.camLayer(0.8, 0.68, 280, "circle"))
        const base = steps()
        maker.takeCameraPhoto()
        verify(maker.busy)
        compare(maker.note, "Smile — taking a photo…")
        tryCompare(maker, "busy", false, 10000)
        compare(maker.note, "Camera photo taken.")
        const file = at(1).file
        verify(/\/covers\/camera-[0-9]+(-[0-9]+)?\.png$/.test(file), file)
        compare(at(1).orig, "")
        compare(steps(), base + 1)
        const photo = createTemporaryObject(photoComponent, testCase, { source: "file://" + file })
        tryCompare(photo, "status", Image.Ready)
        compare([photo.implicitWidth, photo.implicitHeight], [data.w, data.h])
        // A photo that arrives after the background was selected is saved
        // but goes to no layer, and says so.
        maker.takeCameraPhoto()
        maker.sel = -1
        const before = JSON.stringify(maker.doc)
        tryCompare(maker, "busy", false, 10000)
        compare(maker.note, "The picture isn't on the cover any more.")
        compare(JSON.stringify(maker.doc), before)

        // With the background selected nothing happens.
        maker.note = ""
        maker.takeCameraPhoto()
        verify(!maker.busy)
        verify(!findChild(maker, "camTimer").running)
        compare(maker.note, "")
    }

    function test_cutoutAnswers() {
        maker.addLayer(maker.pictureLayer(picture))
        maker.addLayer(maker.pictureLayer(picture))
        // The accounts object offers the cut-out.
        compare(maker.canCutout, typeof app.accounts.coverCutout === "function")

        // Success: the lowest layer with that picture, whatever is selected.
        maker.sel = 0
        maker.busy = true
        const base = steps()
        maker.cutoutDone(picture, "/data/covers/cutout-1.png", "")
        verify(!maker.busy)
        compare(at(1).file, "/data/covers/cutout-1.png")
        compare([at(1).orig, at(1).shape, at(1).border], [picture, "free", 0])
        compare(at(2).file, picture)
        compare(maker.note, "Background cut out.")
        compare(steps(), base + 1)

        // The second toggle puts the picture back without a request.
        maker.sel = 1
        maker.setLayer(1, { shape: "circle", border: 5 })
        maker.pushHist()
        maker.toggleCutout()
        verify(!maker.busy)
        compare(at(1).file, picture)
        compare(at(1).orig, "")
        compare([at(1).shape, at(1).border], ["circle", 5])

        // A failure changes nothing.
        let before = JSON.stringify(maker.doc)
        maker.busy = true
        maker.cutoutDone(picture, "", "can't open the picture")
        verify(!maker.busy)
        compare(maker.note, "AI cut-out didn't work: can't open the picture")
        compare(JSON.stringify(maker.doc), before)

        // The picture is on no layer any more.
        maker.removeLayer(2)
        maker.removeLayer(1)
        before = JSON.stringify(maker.doc)
        maker.cutoutDone(picture, "/data/covers/cutout-2.png", "")
        compare(JSON.stringify(maker.doc), before)
        compare(maker.note, "The picture isn't on the cover any more.")

        // Without a picture, or without the background job, no request.
        maker.sel = 0
        maker.toggleCutout()
        verify(!maker.busy)
    }

    function test_chipDisabled() {
        const chip = createTemporaryObject(chipComponent, window.contentItem, { text: "Cut out", enabled: false })
        let clicks = 0
        chip.clicked.connect(() => ++clicks)
        compare(chip.opacity, 0.45)
        mouseClick(chip)
        verify(assistive.press(chip))
        compare(clicks, 0)
        chip.enabled = true
        compare(chip.opacity, 1)
        mouseClick(chip)
        verify(assistive.press(chip))
        compare(clicks, 2)
        compare(assistive.name(chip), "Cut out")
        compare(chip.implicitHeight, 36)
        verify(chip.implicitWidth >= 44)
    }

    function test_knob() {
        const holder = createTemporaryObject(knobComponent, window.contentItem,
                                             { "knob.v": 33.3, "knob.to": 100, "knob.suffix": " %" })
        compare(findChild(holder.knob, "knobValue").text, "33 %")
        // A value set through the accessibility interface reaches the handler.
        verify(assistive.setValue(holder.knob.slider, 50))
        compare(holder.values, [50])
    }

    function test_knobOutsideRange() {
        const holder = createTemporaryObject(knobComponent, window.contentItem, { "knob.v": 0.5 })
        holder.knob.changed.connect(v => maker.setLayer(0, { x: v }))
        maker.setLayer(0, { x: 1.15 })
        maker.pushHist()
        const base = steps()
        holder.knob.v = Qt.binding(() => maker.cur ? maker.cur.x : 0)
        compare(holder.knob.slider.value, 1)
        compare(holder.values, [])
        compare(at(0).x, 1.15)
        verify(!histTimer().running)
        compare(steps(), base)
    }

    function test_tools() {
        maker.game = "Valorant"
        maker.camImage = facecam
        mouseClick(findChild(maker, "toolText"))
        compare([at(1).text, at(1).x, at(1).y, at(1).size, at(1).align], ["NEW TEXT", 0.5, 0.5, 110, "center"])
        compare(maker.sel, 1)
        mouseClick(findChild(maker, "toolGame"))
        compare([at(2).type, at(2).text, at(2).x, at(2).y, at(2).size, at(2).color],
                ["badge", "Valorant", 0.5, 0.8, 30, Theme.accent.toString()])
        mouseClick(findChild(maker, "toolFacecam"))
        compare([at(3).role, at(3).file, at(3).x, at(3).y, at(3).size, at(3).shape],
                ["cam", facecam, 0.8, 0.68, 280, "circle"])
        compare(maker.sel, 3)
        maker.game = ""
        verify(assistive.press(findChild(maker, "toolGame")))
        compare(at(4).text, "GAME")
        compare(assistive.name(findChild(maker, "toolGame")), "Add game name")
        compare(maker.hist.length, 5)
        // The picture tool asks for a file.
        const dialog = findChild(maker, "picFile")
        mouseClick(findChild(maker, "toolPicture"))
        tryCompare(dialog, "visible", true, 5000)
        dialog.reject()
        compare(maker.doc.layers.length, 5)
    }

    function test_frameStrip() {
        const times = [5000, 15000, 25000, 35000, 45000, 55000, 65000, 75000, 85000, 95000, 105000, 115000]
        const strip = findChild(maker, "frameStrip")
        for (let i = 0; i < 12; ++i) {
            const thumb = findChild(strip, "thumb" + i)
            compare(thumb.source.toString(), "image://clipframe/" + encodeURIComponent(clip) + "%7C" + times[i])
            tryCompare(thumb, "status", Image.Ready, 20000)
            compare(thumb.height, 44)
            compare(thumb.implicitHeight, 44)
            compare(thumb.width, (strip.width - 22) / 12)
        }
        // Real frames: the moving test picture differs from thumbnail to thumbnail.
        frameWait.waitForRendering(strip)
        const shot = grabImage(strip)
        shot.save(testShotsDir + "/cover-strip.png")
        const w = (strip.width - 22) / 12
        let differing = 0
        for (let i = 1; i < 12; ++i) {
            const a = shot.pixel(Math.round(w * 0.3), 22)
            const b = shot.pixel(Math.round(i * (w + 2) + w * 0.3), 22)
            if (String(a) !== String(b))
                ++differing
        }
        verify(differing >= 6, differing)

        // No clip, or no duration: no thumbnail, a slider of 0 .. 1.
        maker.durationMs = 0
        compare(findChild(strip, "thumb0").source.toString(), "")
        compare(findChild(strip, "frameSlider").to, 1)
        maker.durationMs = 120000
        maker.clipPath = ""
        compare(findChild(strip, "thumb5").source.toString(), "")
        maker.clipPath = clip
        compare(findChild(strip, "frameSlider").to, 120000)
        // Hidden: no source.
        maker.visible = false
        compare(findChild(strip, "thumb5").source.toString(), "")
        maker.visible = true
        verify(findChild(strip, "thumb5").source.toString() !== "")
    }

    function test_stripMoved() {
        maker.usePicture(picture, "bg")
        const strip = findChild(maker, "frameStrip")
        const slider = findChild(strip, "frameSlider")
        compare(slider.value, 4000)
        const base = steps()
        mouseClick(strip, strip.width * 0.75, 22)
        tryVerify(() => !slider.pressed)
        verify(Math.abs(maker.doc.ms - 90000) < 2000, maker.doc.ms)
        compare(maker.doc.ms, Math.round(maker.doc.ms))
        compare(maker.doc.file, "")
        compare(steps(), base + 1)
        verify(!histTimer().running)
        compare(assistive.name(slider), "Cover frame time")
        // The handle follows the document.
        maker.undo()
        compare(slider.value, 4000)
    }

    function test_caption_data() {
        return [
            { tag: "61.5 s", ms: 61500, file: "", text: "Frame at 1:01 · drag the strip" },
            { tag: "no hours", ms: 3725000, file: "", text: "Frame at 62:05 · drag the strip" },
            { tag: "none", ms: undefined, file: "", text: "Frame at 0:00 · drag the strip" },
            { tag: "picture", ms: 61500, file: "/srv/p.png", text: "Your picture" }
        ]
    }

    function test_caption(data) {
        maker.doc = { layers: [], ms: data.ms, file: data.file }
        compare(findChild(maker, "frameCaption").text, data.text)
    }

    function rowTexts() {
        const out = []
        for (let k = 0; k < maker.doc.layers.length; ++k)
            out.push(findChild(findChild(maker, "layerRow" + k), "layerName").text)
        return out
    }

    function test_layerList() {
        maker.doc = { layers: [] }
        maker.sel = -1
        wait(0)
        verify(findChild(maker, "layerRow0") === null)
        const bg = findChild(maker, "backgroundRow")
        compare(bg.border.color, Qt.color("#3da2ff"))
        compare(bg.border.width, 1)
        compare(assistive.name(bg), "Layer Picture")

        maker.doc = { layers: [ { type: "text", text: "GG" }, { type: "badge", text: "x" },
                                { type: "image", file: picture } ] }
        tryVerify(() => findChild(maker, "layerRow2") !== null)
        compare(rowTexts(), ["Picture", "Game name", "GG"])
        const rows = [findChild(maker, "layerRow0"), findChild(maker, "layerRow1"), findChild(maker, "layerRow2")]
        tryVerify(() => rows[2].y > rows[1].y && rows[1].y > rows[0].y && rows[0].width > 0)
        frameWait.waitForRendering(window.contentItem)
        mouseClick(rows[2], 20, 19)
        compare(maker.sel, 0)
        compare(rows[2].border.width, 1)
        compare(bg.border.width, 0)
        verify(assistive.press(rows[0]))
        compare(maker.sel, 2)
        compare(assistive.name(rows[0]), "Layer Picture")
        mouseClick(bg)
        compare(maker.sel, -1)

        // Names: the break as a blank, 22 characters; an empty text.
        maker.doc = { layers: [ { type: "text", text: "LINE ONE\nLINE TWO IS LONG" }, { type: "text", text: "" },
                                { type: "image", role: "cam" } ] }
        compare(rowTexts(), ["Facecam", "Text", "LINE ONE LINE TWO IS L"])

        // Hiding and showing: two steps; the row is built once.
        fresh(clip, "", "")
        maker.addLayer(maker.textLayer("GG", 0.5, 0.5, 110, "center"))
        const row = findChild(maker, "layerRow0")
        tryVerify(() => findChild(maker, "layerRow1").y > row.y && row.width > 0)
        frameWait.waitForRendering(window.contentItem)
        const eye = findChild(row, "layerEye")
        const base = steps()
        compare(eye.text, "◉")
        compare(assistive.name(eye), "Hide GG")
        mouseClick(eye)
        compare(at(1).hidden, true)
        compare(findChild(maker, "layerRow0"), row)
        compare(eye.text, "◌")
        compare(assistive.name(eye), "Show GG")
        compare(findChild(row, "layerName").color, Theme.textMuted)
        compare(maker.sel, 1)
        mouseClick(eye)
        compare(at(1).hidden, false)
        compare(findChild(row, "layerName").color, Theme.text)
        compare(steps(), base + 2)
    }

    function test_plainText() {
        fresh(clip, "<b>x</b>", "")
        compare(at(1).text, "<b>x</b>")
        mouseClick(findChild(maker, "toolGame"))
        compare(at(2).text, "<b>x</b>")
        maker.setLayer(0, { text: "<i>y</i>" })
        const name = findChild(findChild(maker, "layerRow2"), "layerName")
        compare(name.text, "<i>y</i>")
        compare(name.textFormat, Text.PlainText)
    }
}
