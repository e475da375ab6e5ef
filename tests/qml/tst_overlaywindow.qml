import QtQuick
import QtTest
import QtQuick.Controls.Material
import Korvel
import "cards"

TestCase {
    id: testCase
    name: "OverlayWindow"
    when: windowShown

    Component { id: windowComp; OverlayWindow {} }
    Component { id: cardC; DesignCard { label: "clock"; implicitWidth: 200; implicitHeight: 100 } }

    // The capture and crop objects as the window reads them.
    Component {
        id: captureDouble
        QtObject {
            property rect crop: Qt.rect(0, 0, 1, 1)
            property bool cropLocked: false
        }
    }
    Component {
        id: cropDouble
        QtObject {
            property bool editing: false
            property bool cardsInside: true
            property rect savedRect: Qt.rect(0.125, 0.125, 0.75, 0.75)
        }
    }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    function makeWindow(w, h, props) {
        const all = { width: w, height: h }
        for (const k in props)
            all[k] = props[k]
        const win = createTemporaryObject(windowComp, testCase, all)
        verify(win, "OverlayWindow did not load")
        return win
    }

    function part(win, name) {
        const item = findChild(win.contentItem, name)
        verify(item, name + " not found")
        return item
    }

    function cardsGeometry(win) {
        const c = part(win, "overlayCards")
        return [c.x, c.y, c.width, c.height]
    }

    function test_window() {
        const win = makeWindow(1280, 720)
        compare(win.title, "KORVEL overlay")
        verify(!win.visible)
        verify(Qt.colorEqual(win.color, "transparent"))
        const want = Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
                     | Qt.WindowDoesNotAcceptFocus
        compare(win.flags & want, want)
        compare(win.Material.theme, Material.Dark)
        verify(Qt.colorEqual(win.Material.accent, Theme.accent))
        Theme.accent = "#3d8bff"
        verify(Qt.colorEqual(win.Material.accent, "#3d8bff"))
        compare(win.dpr, 1)
        compare(win.grid, 1)
    }

    function test_scale_data() {
        return [
            { tag: "720", height: 720, base: 1, bar: 1 },
            { tag: "1080", height: 1080, base: 1.5, bar: 1 },
            { tag: "480", height: 480, base: 0.6667, bar: 0.8 },
            { tag: "420", height: 420, base: 0.5833, bar: 0.7 },
            { tag: "300", height: 300, base: 0.5, bar: 0.7 },
        ]
    }

    function test_scale(data) {
        const win = makeWindow(1280, data.height)
        fuzzyCompare(win.baseScale, data.base, 0.0001)
        fuzzyCompare(part(win, "layoutToolbar").scale, data.bar, 0.0001)
        compare(part(win, "overlayCards").baseScale, win.baseScale)
    }

    function test_cardSet_data() {
        const whole = [0, 0, 1600, 900]
        return [
            { tag: "crop, cards inside", crop: Qt.rect(0.125, 0.125, 0.75, 0.75), inside: true,
              want: [200, 113, 1200, 675] },
            { tag: "crop, cards over the game", crop: Qt.rect(0.125, 0.125, 0.75, 0.75), inside: false,
              want: whole },
            { tag: "almost whole width", crop: Qt.rect(0, 0, 0.99995, 1), inside: true, want: whole },
            { tag: "crop off", crop: Qt.rect(0, 0, 1, 1), inside: true, want: whole },
            { tag: "narrow", crop: Qt.rect(0.25, 0, 0.5, 1), inside: true, want: [400, 0, 800, 900] },
        ]
    }

    function test_cardSet(data) {
        app.capture = createTemporaryObject(captureDouble, testCase, { crop: data.crop })
        app.crop = createTemporaryObject(cropDouble, testCase, { cardsInside: data.inside })
        const win = makeWindow(1600, 900)
        compare(cardsGeometry(win), data.want)
        compare(win.cardsInCrop, data.want[2] !== 1600 || data.want[3] !== 900)
    }

    function test_cardSetFollowsTheCapturesCrop() {
        // A capture with a fixed crop size runs while another crop is stored:
        // the cards stay inside the picture that is really captured.
        const capture = createTemporaryObject(captureDouble, testCase, { crop: Qt.rect(0.5, 0.5, 0.5, 0.5) })
        app.capture = capture
        app.crop = createTemporaryObject(cropDouble, testCase, { savedRect: Qt.rect(0, 0, 0.25, 0.25) })
        const win = makeWindow(1600, 900)
        compare(cardsGeometry(win), [800, 450, 800, 450])
        capture.crop = Qt.rect(0.25, 0.5, 0.5, 0.5)
        compare(cardsGeometry(win), [400, 450, 800, 450])
        capture.crop = Qt.rect(0, 0, 1, 1)
        compare(cardsGeometry(win), [0, 0, 1600, 900])
    }

    function test_noCaptureObjectMeansTheWholeGame() {
        app.capture = null
        app.crop = createTemporaryObject(cropDouble, testCase, { cardsInside: true })
        const win = makeWindow(1600, 900)
        compare(win.cropRect, Qt.rect(0, 0, 1, 1))
        compare(cardsGeometry(win), [0, 0, 1600, 900])
        // No crop object either: the crop counts as off.
        app.crop = null
        compare(cardsGeometry(win), [0, 0, 1600, 900])
        verify(!win.cardsInCrop)
    }

    function test_cardsReportWindowCoordinatesInsideTheCrop() {
        app.capture = createTemporaryObject(captureDouble, testCase, { crop: Qt.rect(0.25, 0.25, 0.5, 0.5) })
        app.crop = createTemporaryObject(cropDouble, testCase)
        app.seedOverlayValues({ clock_x: 0, clock_y: 0, clock_scale: 1 })
        makeWindow(1280, 720, { cardContents: { clock: cardC } })
        // The card keeps its 16 px margin inside the crop at (320, 180).
        compare(app.inputRects["card:clock"], { x: 336, y: 196, width: 200, height: 100 })
    }

    function test_layoutMode() {
        app.attached = true
        const win = makeWindow(1280, 720)
        win.show()
        tryCompare(win.contentItem, "width", 1280)
        const dimming = part(win, "layoutDimming")
        const toolbar = part(win, "layoutToolbar")
        verify(!dimming.visible)
        verify(!toolbar.visible)
        app.editingOverlay = true
        verify(dimming.visible)
        verify(toolbar.visible)
        verify(Qt.colorEqual(dimming.color, "#59000000"))
        verify(Qt.colorEqual(dimming.border.color, Theme.accent))
        compare(dimming.border.width, 3)
        compare([dimming.x, dimming.y, dimming.width, dimming.height], [0, 0, 1280, 720])
        compare(toolbar.y, 16)
        compare(toolbar.x + toolbar.width / 2, 640)
        verify(Qt.colorEqual(toolbar.color, "#e60b0f14"))
        compare(toolbar.radius, 10)
        compare(toolbar.z, 10)
        verify(toolbar.z > part(win, "overlayCards").z)
        app.editingOverlay = false
        verify(!dimming.visible)
        verify(!toolbar.visible)
    }

    function test_toolbarButtons() {
        app.attached = true
        app.editingOverlay = true
        const win = makeWindow(1280, 720)
        win.show()
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        const reset = part(win, "resetButton")
        const done = part(win, "doneButton")
        verify(reset.flat)
        verify(done.highlighted)
        compare(reset.text, "Reset")
        compare(done.text, "Done")
        mouseClick(reset)
        compare(app.resetOverlayLayoutCount, 1)
        verify(app.editingOverlay)
        mouseClick(done)
        verify(!app.editingOverlay)
        compare(app.resetOverlayLayoutCount, 1)
    }

    function test_cardsFollowTheEditorsFrame() {
        // The stored crop is the whole game: while it is edited the card set
        // still sits in the editor's frame, and follows every step of a drag.
        app.attached = true
        app.crop.savedRect = Qt.rect(0, 0, 1, 1)
        const win = makeWindow(1600, 900)
        win.show()
        tryCompare(win.contentItem, "width", 1600)
        verify(!win.cardsInCrop)
        app.crop.editing = true
        const loader = part(win, "cropEditorLoader")
        tryVerify(function () { return loader.item !== null })
        verify(win.cardsInCrop)
        compare(cardsGeometry(win), [0, 0, 1600, 900])
        // Drag the top-left handle inwards in steps (Shift: free resizing).
        const editor = loader.item
        mousePress(editor, 0, 0, Qt.LeftButton, Qt.ShiftModifier)
        for (let i = 1; i <= 4; ++i) {
            mouseMove(editor, 100 * i, 50 * i, -1, Qt.LeftButton, Qt.ShiftModifier)
            const f = editor.fracRect
            compare(cardsGeometry(win), [win.px(f.x * 1600), win.px(f.y * 900), win.px(f.width * 1600),
                                         win.px(f.height * 900)], "step " + i)
            verify(f.x > 0 && f.y > 0, "step " + i + " moved nothing")
        }
        mouseRelease(editor, 400, 200, Qt.LeftButton, Qt.ShiftModifier)
        app.crop.editing = false
        tryVerify(function () { return loader.item === null })
        // Back to the crop in use by the capture.
        compare(win.cropRect, app.capture.crop)
    }

    function test_cropEditorLoaderAboveEverything() {
        app.attached = true
        const crop = app.crop
        const win = makeWindow(1280, 720)
        win.show()
        tryCompare(win.contentItem, "width", 1280)
        const loader = part(win, "cropEditorLoader")
        compare(loader.z, 20)
        verify(!loader.active)
        compare([loader.width, loader.height], [1280, 720])
        crop.editing = true
        verify(loader.active)
        crop.editing = false
        verify(!loader.active)
        compare(loader.item, null)
    }
}
