import QtQuick
import QtQuick.Controls
import QtTest
import Korvel
import "cards"
import "facecam"

// The Facecam page in the settings window on the controller double, with
// doubles of the webcam-card settings, the microphone, the phone camera, the
// facecam card and the camera list: what each control shows for the stored
// values, what it writes, which rows each source shows, the phone's rows
// and the preview's note, mirror and scale. The page on the real settings
// is tried by the controller tests.
TestCase {
    id: testCase
    name: "CamPage"
    when: windowShown

    Component { id: winComp; ConfigWindow {} }
    Component { id: camComp; CamSettingsDouble {} }
    Component { id: micComp; MicDouble {} }
    Component { id: phoneComp; PhoneCamDouble {} }
    Component { id: cardType; CamDouble {} }
    // The facecam card on the game: shown, with its content and its view.
    Component {
        id: gameCardComp
        QtObject {
            property string cardId: "cam"
            property bool on: true
            property bool shown: true
            property var body: null
        }
    }
    Component { id: bodyComp; Item { readonly property Item view: Item {} } }
    TestShots { id: shots }

    property var win: null
    property var cam: null
    property var mic: null

    function init() {
        app.reset()
        cam = createTemporaryObject(camComp, testCase)
        mic = createTemporaryObject(micComp, testCase)
        app.cam = cam
        app.mic = mic
        openWindow()
    }

    function openWindow() {
        win = createTemporaryObject(winComp, testCase)
        verify(win, "ConfigWindow did not load")
        win.width = 1040
        win.height = 720
        win.page = 3
        win.show()
        tryCompare(win, "visible", true)
        tryVerify(function () { return page().live }, 3000, "the page did not come live")
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }

    function cleanup() {
        if (win)
            win.hide()
        win = null
        app.reset()
    }

    // Items of this page (other pages use the same names).
    function child(name) {
        const item = findChild(page(), name)
        verify(item, "no " + name)
        return item
    }
    function page() {
        const p = findChild(win.contentItem, "facecamPage")
        verify(p, "no Facecam page")
        return p
    }
    function column() { return child("pageColumn") }
    function rowLabel(row) { return row.children[0].children[0].text }
    function rowDescription(row) { return row.children[0].children[1].text }
    function rowDescriptionShown(row) { return row.children[0].children[1].visible }
    function slider(name) { return child(name).children[0] }
    function reveal(name) {
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        const target = child(name)
        const flick = page().contentItem
        const at = target.mapToItem(flick.contentItem, 0, 0)
        flick.contentY = Math.max(0, Math.min(at.y - 40, flick.contentHeight - flick.height))
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
    }
    // The page's file dialog (an object of the page, not an item).
    function pictureDialog() {
        for (const list of [column().data, column().resources]) {
            for (let i = 0; i < list.length; ++i)
                if (list[i] && list[i].objectName === "pictureDialog")
                    return list[i]
        }
        fail("no picture dialog")
    }
    function writesOf(name) {
        return cam.writes.filter(function (w) { return w[0] === name })
    }
    function withPhone(props) {
        const phone = createTemporaryObject(phoneComp, testCase, props || {})
        app.phoneCam = phone
        return phone
    }

    function test_frameAndCardsInOrder() {
        compare(column().x, 36)
        compare(column().width, page().availableWidth - 72)
        compare(column().spacing, 18)
        // The preview of the facecam card first.
        let lastY = -1
        for (const name of ["previewCard", "sourceCard", "lookCard", "effectsCard"]) {
            const card = child(name)
            verify(card.visible, name)
            verify(card.y > lastY, name + " out of order")
            lastY = card.y
        }
    }

    // The system's camera watch starts only once the page is first shown.
    function test_camerasWatchedFromTheFirstShow() {
        win.hide()
        win = createTemporaryObject(winComp, testCase)
        win.page = 0
        win.show()
        tryCompare(win, "visible", true)
        verify(!findChild(win.contentItem, "facecamPage"), "the page is made when first shown")
        win.page = 3
        tryVerify(function () { return page().camerasWatched })
        win.page = 0
        verify(page().camerasWatched, "and keeps running")
    }

    function test_newProfile() {
        compare(child("sourcePicker").options, ["Camera", "Picture, GIF or WebP"])
        compare(child("sourcePicker").current, 0)
        verify(child("cameraRow").visible)
        compare(child("cameraBox").currentText, "System default")
        verify(!child("circleSwitch").checked)
        verify(child("mirrorSwitch").checked)
        verify(child("mirrorSwitch").enabled)
        compare(child("zoomSlider").valueText, "1.00×")
        compare(child("backgroundBox").currentText, "Keep")
        compare(child("fxBox").currentText, "None")
        compare(child("fxBox").count, 12)
        compare(child("fxBox").textAt(6), "Party (glasses + mustache + crown)")
        compare(child("fxBox").textAt(11), "Samurai (photo)")
        verify(!child("toleranceRow").visible)
        verify(!child("pictureRow").visible)
        verify(!child("phoneStatusRow").visible)
        verify(!child("phoneMicRow").visible)
        compare(cam.writes, [], "showing the page writes nothing")
    }

    function test_keyTolerance_data() {
        return [
            { tag: "keep", background: 0, shown: false },
            { tag: "green screen", background: 1, shown: true },
            { tag: "blue screen", background: 2, shown: true },
            { tag: "remove with AI", background: 3, shown: false },
        ]
    }
    function test_keyTolerance(data) {
        cam.background = data.background
        compare(child("toleranceRow").visible, data.shown)
        compare(child("backgroundBox").currentIndex, data.background)
        compare(child("toleranceSlider").valueText, "25%")
    }

    function test_toleranceAndZoomTexts_data() {
        return [
            { tag: "lowest", tol: 0.05, tolText: "5%", zoom: 1.25, zoomText: "1.25×" },
            { tag: "rounded up", tol: 0.375, tolText: "38%", zoom: 2.999, zoomText: "3.00×" },
            { tag: "highest", tol: 0.6, tolText: "60%", zoom: 3, zoomText: "3.00×" },
        ]
    }
    function test_toleranceAndZoomTexts(data) {
        cam.background = 1
        cam.keyTolerance = data.tol
        cam.zoom = data.zoom
        compare(child("toleranceSlider").valueText, data.tolText)
        compare(child("zoomSlider").valueText, data.zoomText)
    }

    function test_controlsWriteTheSettings() {
        const before = cam.writes.length
        reveal("circleSwitch")
        mouseClick(child("circleSwitch"))
        compare(cam.circle, true)
        reveal("mirrorSwitch")
        mouseClick(child("mirrorSwitch"))
        compare(cam.mirror, false)
        child("zoomSlider").moved(1.5)
        compare(cam.zoom, 1.5)
        compare(child("zoomSlider").valueText, "1.50×")
        child("backgroundBox").activated(2)
        compare(cam.background, 2)
        child("toleranceSlider").moved(0.4)
        compare(cam.keyTolerance, 0.4)
        child("fxBox").activated(4)
        compare(cam.fx, 4)
        compare(cam.writes.slice(before),
                [["circle", true], ["mirror", false], ["zoom", 1.5], ["background", 2], ["keyTolerance", 0.4], ["fx", 4]])
    }

    function test_sliderKeysStepTheZoom() {
        const s = slider("zoomSlider")
        reveal("zoomSlider")
        s.forceActiveFocus()
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        compare(writesOf("zoom").length, 2)
        verify(Math.abs(cam.zoom - 1.1) < 1e-9, cam.zoom)
        compare(child("zoomSlider").valueText, "1.10×")
    }

    function test_cameraBox() {
        page().cameraNames = ["Front Cam", "USB <i>Cam</i>"]
        const box = child("cameraBox")
        compare(box.count, 3)
        compare(box.textAt(0), "System default")
        compare(box.textAt(2), "USB <i>Cam</i>")
        compare(box.currentIndex, 0)
        box.activated(2)
        compare(cam.device, "USB <i>Cam</i>")
        compare(box.currentIndex, 2)
        box.activated(0)
        compare(cam.device, "")
        compare(box.currentIndex, 0)
        cam.device = "Front Cam"
        compare(box.currentIndex, 1, "follows a value written elsewhere")
        // The list changes: the selection follows the stored name.
        page().cameraNames = ["Other", "Front Cam"]
        compare(box.currentIndex, 2)
    }

    function test_storedCameraNotConnected() {
        cam.device = "Gone Cam"
        page().cameraNames = ["Front Cam"]
        const box = child("cameraBox")
        compare(box.currentText, "System default")
        compare(cam.device, "Gone Cam", "the stored name is kept")
        page().cameraNames = ["Front Cam", "Gone Cam"]
        compare(box.currentText, "Gone Cam", "back when it is plugged in again")
    }

    function test_rowsBySource_data() {
        return [
            { tag: "camera", source: 0, phone: false, camera: true, picture: false, phoneRows: false, look: 5, effects: true },
            { tag: "picture", source: 1, phone: false, camera: false, picture: true, phoneRows: false, look: 1, effects: false },
            { tag: "phone", source: 2, phone: true, camera: false, picture: false, phoneRows: true, look: 5, effects: true },
            { tag: "stored phone, no phone", source: 2, phone: false, camera: true, picture: false, phoneRows: false, look: 5, effects: true },
        ]
    }
    function test_rowsBySource(data) {
        if (data.phone)
            withPhone()
        cam.imagePath = "/tmp/a.png"
        cam.source = data.source
        compare(child("cameraRow").visible, data.camera)
        compare(child("pictureRow").visible, data.picture)
        compare(child("phoneStatusRow").visible, data.phoneRows)
        compare(child("phoneMicRow").visible, data.phoneRows)
        compare(child("mirrorRow").visible, data.look > 1)
        compare(child("zoomRow").visible, data.look > 1)
        compare(child("effectsCard").visible, data.effects)
        // Circle, and with a camera its dividers, Mirror and Zoom.
        const rows = child("lookCard").children[0].children
        let shown = 0
        for (let i = 0; i < rows.length; ++i)
            shown += rows[i].visible ? 1 : 0
        compare(shown, 1 + data.look, "heading and rows")
    }

    function test_sourceChoiceWithoutPhone() {
        cam.source = 2
        const picker = child("sourcePicker")
        compare(picker.options.length, 2)
        compare(picker.current, -1, "no option highlighted")
        verify(child("cameraRow").visible)
        // The phone camera connects: its option and rows show.
        withPhone()
        compare(picker.options, ["Camera", "Picture, GIF or WebP", "Phone"])
        compare(picker.current, 2)
        verify(child("phoneStatusRow").visible)
    }

    function test_pickingSources() {
        withPhone()
        const picker = child("sourcePicker")
        const dialog = pictureDialog()
        picker.picked(2)
        compare(cam.source, 2)
        picker.picked(0)
        compare(cam.source, 0)
        // A picture is chosen already: no dialog.
        cam.imagePath = "/home/a/cam.gif"
        picker.picked(1)
        compare(cam.source, 1)
        verify(!dialog.visible)
        compare(writesOf("source").length, 3)
    }

    function test_pictureWithoutFileOpensTheDialog() {
        const dialog = pictureDialog()
        compare(dialog.title, "Choose a picture, GIF or WebP for the facecam")
        compare(dialog.nameFilters, ["Pictures (*.png *.jpg *.jpeg *.gif *.webp *.bmp)", "All files (*)"])
        child("sourcePicker").picked(1)
        compare(cam.source, 1)
        tryVerify(function () { return dialog.visible }, 5000, "the dialog opens")
        dialog.reject()
        tryVerify(function () { return !dialog.visible })
        compare(cam.source, 1)
        compare(cam.imagePath, "")
        compare(rowDescription(child("pictureRow")), "No picture chosen")
        verify(!child("effectsCard").visible)
        verify(!child("mirrorRow").visible)
        verify(child("circleRow").visible)
        // "Choose…" opens it again, here on a PNG of the page (the dialog
        // takes only a file that exists); accepting stores its path.
        const picture = shots.save(child("sourceCard"), "facecam chosen picture")
        tryVerify(function () { return picture.done })
        verify(picture.ok, picture.path)
        dialog.currentFolder = "file://" + testShotsDir
        dialog.selectedFile = "file://" + picture.path.replace(/ /g, "%20")
        reveal("chooseButton")
        verify(child("chooseButton").highlighted)
        mouseClick(child("chooseButton"))
        tryVerify(function () { return dialog.visible }, 5000, "the dialog opens again")
        dialog.accept()
        compare(cam.imagePath, picture.path)
        compare(rowDescription(child("pictureRow")), picture.path)
    }

    function test_shownPath_data() {
        return [
            { tag: "windows", path: "C:/Users/a/cam.gif", windows: true, text: "C:\\Users\\a\\cam.gif" },
            { tag: "linux", path: "/home/a/cam.gif", windows: false, text: "/home/a/cam.gif" },
            { tag: "none", path: "", windows: true, text: "No picture chosen" },
        ]
    }
    function test_shownPath(data) {
        compare(page().shownPath(data.path, data.windows), data.text)
    }

    function test_mirrorForThePhonesCameras() {
        const phone = withPhone({ facing: "back" })
        cam.source = 2
        const sw = child("mirrorSwitch")
        verify(!sw.checked)
        verify(!sw.enabled)
        compare(rowDescription(child("mirrorRow")),
                "Off for the phone's back camera, so products and text read the right way. Flip the phone to its front camera to mirror.")
        compare(cam.mirror, true, "the stored value is kept")
        compare(writesOf("mirror"), [])
        phone.facing = "front"
        verify(sw.enabled)
        verify(sw.checked, "the stored value again")
        compare(rowDescription(child("mirrorRow")), "Flip like a mirror (what most people expect).")
        // A stored "off" comes back as off.
        phone.facing = "back"
        cam.mirror = false
        phone.facing = "front"
        verify(!sw.checked)
        // The back camera of a phone that is not the source does not matter.
        phone.facing = "back"
        cam.source = 0
        verify(sw.enabled)
    }

    function test_phonesMic_data() {
        return [
            { tag: "from an app", before: 1 },
            { tag: "from the microphone", before: 0 },
        ]
    }
    function test_phonesMic(data) {
        withPhone()
        cam.source = 2
        mic.source = data.before
        const sw = child("phoneMicSwitch")
        compare(sw.Accessible.name, "Use the phone's mic too")
        verify(!sw.checked)
        reveal("phoneMicSwitch")
        mouseClick(sw)
        compare(mic.source, 2)
        verify(sw.checked)
        mouseClick(sw)
        compare(mic.source, 0, "back to the microphone")
        verify(!sw.checked)
        mic.source = 2
        verify(sw.checked, "follows the microphone")
    }

    function test_phoneRowWithoutMicrophone() {
        app.mic = null
        withPhone()
        cam.source = 2
        verify(child("phoneStatusRow").visible)
        verify(!child("phoneMicRow").visible)
    }

    function test_phoneStatus_data() {
        return [
            { tag: "waiting", state: "waiting", phone: "Test phone", label: "Waiting for the phone",
              description: "Open KORVEL Deck on your phone and tap Camera. Flip, zoom and quality are on the phone; background removal and face effects below work like a webcam.",
              dot: "#8b97a5" },
            { tag: "live back", state: "live", phone: "Test phone", facing: "back", label: "Live · Test phone",
              description: "1280×720 · back camera · 30 fps", dot: "#3ddc84" },
            { tag: "live front", state: "live", phone: "Test phone", facing: "front", label: "Live · Test phone",
              description: "1280×720 · front camera · 30 fps", dot: "#3ddc84" },
            { tag: "live nameless", state: "live", phone: "", facing: "back", label: "Phone",
              description: "1280×720 · back camera · 30 fps", dot: "#3ddc84" },
            { tag: "name as text", state: "live", phone: "Pixel <b>8</b>", facing: "back", label: "Live · Pixel <b>8</b>",
              description: "1280×720 · back camera · 30 fps", dot: "#3ddc84" },
        ]
    }
    function test_phoneStatus(data) {
        withPhone({ state: data.state, phone: data.phone, facing: data.facing || "front",
                    videoSize: Qt.size(1280, 720), fps: 30 })
        cam.source = 2
        const row = child("phoneStatusRow")
        compare(rowLabel(row), data.label)
        compare(row.children[0].children[0].textFormat, Text.PlainText)
        compare(rowDescription(row), data.description)
        const dot = child("phoneDot")
        compare(dot.width, 10)
        compare(dot.height, 10)
        compare(dot.radius, 5)
        verify(Qt.colorEqual(dot.color, data.dot), dot.color)
    }

    function test_phoneGoesLive() {
        const phone = withPhone({ phone: "Test phone" })
        cam.source = 2
        compare(rowLabel(child("phoneStatusRow")), "Waiting for the phone")
        phone.videoSize = Qt.size(1920, 1080)
        phone.fps = 60
        phone.facing = "back"
        phone.state = "live"
        compare(rowLabel(child("phoneStatusRow")), "Live · Test phone")
        compare(rowDescription(child("phoneStatusRow")), "1920×1080 · back camera · 60 fps")
        verify(Qt.colorEqual(child("phoneDot").color, "#3ddc84"))
        phone.fps = 24
        compare(rowDescription(child("phoneStatusRow")), "1920×1080 · back camera · 24 fps")
    }

    function test_previewCard() {
        page().camCardType = cardType
        const card = child("previewCard")
        verify(card.visible)
        const stage = child("camStage")
        compare(stage.height, 300)
        const preview = child("camPreview")
        tryVerify(function () { return preview.item !== null })
        verify(preview.item.active, "opens the camera while the page is shown")
        compare(preview.item.mirrorFrom, null)
        // The card's own size (280 square) in the 300 - 48 - 36 high slot.
        compare(preview.scale, Math.min(216 / 280, (stage.width - 32) / 280, 1.4))
        win.page = 7
        verify(!preview.item.active)
        win.page = 3
        verify(preview.item.active)
        win.showMinimized()
        tryVerify(function () { return !preview.item.active }, 3000, "minimised")
        win.showNormal()
        tryVerify(function () { return preview.item.active }, 3000, "shown again")
    }

    // The page's own preview: the facecam card at its design size, opening
    // the camera while the page is shown, else showing the card on the game.
    Component { id: sourceViewComp; SourceViewDouble {} }
    Component { id: viewBodyComp; Item { property Item view: null } }
    function test_previewWithTheFacecamCard() {
        const preview = child("camPreview")
        tryVerify(function () { return preview.item !== null })
        compare(preview.item.objectName, "camCard")
        verify(preview.item.active)
        compare(preview.item.mirrorFrom, null)
        compare(preview.item.implicitWidth, 320)
        compare(preview.scale, Math.min(216 / 240, (child("camStage").width - 32) / 320, 1.4))
        verify(preview.item.view.own)
        compare(preview.item.view.cornerRadius, 22)
        cam.circle = true
        compare(preview.scale, Math.min(216 / 280, (child("camStage").width - 32) / 280, 1.4))
        const gameCard = createTemporaryObject(gameCardComp, testCase)
        win.overlayCards = [{ card: gameCard, icon: "", name: "Facecam" }]
        const body = createTemporaryObject(viewBodyComp, testCase)
        body.view = createTemporaryObject(sourceViewComp, testCase)
        gameCard.body = body
        compare(preview.item.mirrorFrom, body.view)
        verify(!preview.item.view.own)
        win.page = 7
        verify(!preview.item.active)
        win.page = 3
        verify(preview.item.active)
    }

    function test_previewMirrorsTheCardOnTheGame() {
        page().camCardType = cardType
        const preview = child("camPreview")
        tryVerify(function () { return preview.item !== null })
        const gameCard = createTemporaryObject(gameCardComp, testCase)
        win.overlayCards = [{ card: gameCard, icon: "", name: "Facecam" }]
        compare(preview.item.mirrorFrom, null, "no content on the game yet")
        gameCard.body = createTemporaryObject(bodyComp, testCase)
        verify(win.camOnGame)
        compare(preview.item.mirrorFrom, gameCard.body.view)
        compare(child("camStage").note, "Same camera as the card on your game")
        // A picture is shown by the preview itself.
        cam.imagePath = "/tmp/a.png"
        cam.source = 1
        compare(preview.item.mirrorFrom, null)
        compare(child("camStage").note, "Picture")
        cam.source = 0
        compare(preview.item.mirrorFrom, gameCard.body.view)
        gameCard.shown = false
        compare(preview.item.mirrorFrom, null)
        compare(child("camStage").note, "Camera is on while this page is open")
    }

    function test_previewNote_data() {
        return [
            { tag: "picture", image: true, phone: false, onGame: true, note: "Picture" },
            { tag: "phone", image: false, phone: true, onGame: false, note: "Phone camera (KORVEL Deck)" },
            { tag: "phone, card on the game", image: false, phone: true, onGame: true, note: "Same camera as the card on your game" },
            { tag: "camera, card on the game", image: false, phone: false, onGame: true, note: "Same camera as the card on your game" },
            { tag: "camera", image: false, phone: false, onGame: false, note: "Camera is on while this page is open" },
        ]
    }
    function test_previewNote(data) {
        compare(page().previewNote(data.image, data.phone, data.onGame), data.note)
    }

    function test_withoutSettingsNoCards() {
        win.hide()
        app.cam = null
        openWindow()
        page().camCardType = cardType
        verify(!child("previewCard").visible)
        verify(!child("sourceCard").visible)
        verify(!child("lookCard").visible)
        verify(!child("effectsCard").visible)
    }

    function shot(name) {
        // Colour changes animate over Theme.durFast.
        wait(3 * Theme.durFast)
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        const saved = shots.save(page(), name)
        tryVerify(function () { return saved.done }, 5000, name)
        verify(saved.ok, name)
    }

    function test_grabs() {
        page().cameraNames = ["Test Camera"]
        shot("facecam-page-default")
        reveal("effectsCard")
        shot("facecam-page-default-end")
        const flick = page().contentItem
        flick.contentY = 0
        withPhone({ state: "live", phone: "Test phone", facing: "back", videoSize: Qt.size(1280, 720), fps: 30 })
        cam.source = 2
        shot("facecam-page-phone-live")
        cam.imagePath = "/home/player/Pictures/cam.gif"
        cam.source = 1
        shot("facecam-page-picture")
        page().camCardType = cardType
        cam.source = 0
        cam.background = 1
        shot("facecam-page-preview")
        reveal("effectsCard")
        shot("facecam-page-preview-end")
    }
}
