import QtQuick
import QtTest
import Korvel

TestCase {
    id: testCase
    name: "CropFrameWindow"
    when: windowShown

    property Window currentOverlay: null
    Component {
        id: frameComp
        CropFrameWindow { overlay: testCase.currentOverlay }
    }
    Component {
        id: overlayDouble
        Window { x: 40; y: 30; width: 1280; height: 720; visible: false; flags: Qt.Tool | Qt.FramelessWindowHint }
    }
    Component {
        id: captureDouble
        QtObject {
            property rect crop: Qt.rect(0.25, 0.25, 0.5, 0.5)
            property bool cropLocked: false
        }
    }
    Component {
        id: cropDouble
        QtObject {
            property bool editing: false
            property bool showLine: true
            property bool dimOutside: true
            property string ratio: "16:9"
            readonly property string label: ratio === "free" ? "Free" : ratio
            property size gameSize: Qt.size(1920, 1080)
        }
    }

    TestShots { id: shots }

    function init() {
        app.reset()
    }

    function cleanup() {
        testLog.stop()
        currentOverlay = null
    }

    function make(captureProps, cropProps) {
        app.capture = createTemporaryObject(captureDouble, testCase, captureProps || {})
        app.crop = createTemporaryObject(cropDouble, testCase, cropProps || {})
        currentOverlay = createTemporaryObject(overlayDouble, testCase)
        const win = createTemporaryObject(frameComp, testCase)
        verify(win)
        return win
    }

    function rectOf(item) {
        return [item.x, item.y, item.width, item.height]
    }

    function part(win, name) {
        const item = findChild(win, name)
        verify(item, name)
        return item
    }

    function test_window() {
        const win = make()
        compare(app.registeredCropFrames.length, 1)
        verify(app.registeredCropFrames[0] === win)
        compare(win.title, "KORVEL crop frame")
        const want = Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowTransparentForInput
                     | Qt.WindowDoesNotAcceptFocus
        compare(win.flags & want, want)
        verify(Qt.colorEqual(win.color, "transparent"))
        compare([win.x, win.y, win.width, win.height], [40, 30, 1280, 720])
        currentOverlay.width = 0
        compare([win.width, win.height], [1, 720])
    }

    function test_workedExample() {
        const win = make({ cropLocked: true })
        compare([win.fx, win.fy, win.fw, win.fh], [320, 180, 640, 360])
        compare(rectOf(part(win, "line")), [318, 178, 644, 364])
        verify(Qt.colorEqual(part(win, "line").border.color, Theme.accent))
        compare(part(win, "line").border.width, 2)
        compare(rectOf(part(win, "dimAbove")), [0, 0, 1280, 180])
        compare(rectOf(part(win, "dimBelow")), [0, 540, 1280, 180])
        compare(rectOf(part(win, "dimLeft")), [0, 180, 320, 360])
        compare(rectOf(part(win, "dimRight")), [960, 180, 320, 360])
        verify(Qt.colorEqual(part(win, "dimAbove").color, "#52000000"))
        const tag = part(win, "sizeTag")
        verify(tag.visible)
        compare([tag.x, tag.y, tag.height], [318, 152, 22])
        compare(part(win, "sizeText").text, "CROP 960 × 540 · 16:9")
        app.crop.ratio = "free"
        compare(part(win, "sizeText").text, "CROP 960 × 540")
        // Even sizes: 0.3333 of 1920 (639.94) reads 640.
        app.capture.crop = Qt.rect(0.1, 0.25, 0.3333, 0.5)
        compare(part(win, "sizeText").text, "CROP 640 × 540")
        // The tag only while the crop size is fixed, and with the line.
        app.capture.cropLocked = false
        verify(!tag.visible)
        app.capture.cropLocked = true
        app.crop.showLine = false
        verify(!tag.visible)
    }

    function test_tagPlacement_data() {
        return [
            { tag: "below the crop near the top", crop: Qt.rect(0.25, 0.02, 0.5, 0.5), where: "below" },
            { tag: "as high as the game, room on the left", crop: Qt.rect(0.34, 0, 0.32, 1), where: "left" },
            { tag: "as high as the game at the left edge", crop: Qt.rect(0, 0, 0.3, 1), where: "right" },
            { tag: "no room anywhere", crop: Qt.rect(0, 0, 0.99, 1), where: "inside" },
            { tag: "at the left edge", crop: Qt.rect(0, 0.25, 0.5, 0.5), where: "above" },
        ]
    }

    function test_tagPlacement(data) {
        const win = make({ cropLocked: true, crop: data.crop })
        const tag = part(win, "sizeTag")
        verify(tag.width > 40)
        switch (data.where) {
        case "above":
            compare([tag.x, tag.y], [Math.max(0, win.fx - 2), win.fy - 28])
            break
        case "below":
            compare([tag.x, tag.y], [win.fx - 2, win.fy + win.fh + 6])
            break
        case "left":
            compare([tag.x + tag.width, tag.y], [win.fx - 2 - 6, win.fy])
            break
        case "right":
            compare([tag.x, tag.y], [win.fx + win.fw + 2 + 6, win.fy])
            break
        case "inside":
            compare([tag.x, tag.y], [win.fx + 6, win.fy + 6])
            break
        }
        // Always within the window.
        verify(tag.x >= 0 && tag.x + tag.width <= win.width, "x " + tag.x)
        verify(tag.y >= 0 && tag.y + tag.height <= win.height, "y " + tag.y)
    }

    // A window shows on the platform's time: wait for it.
    function expectShown(win, on) {
        tryCompare(win, "shown", on)
        tryCompare(win, "visible", on)
    }

    function test_visibility() {
        const win = make()
        testLog.start()
        const overlay = currentOverlay
        expectShown(win, false)
        overlay.show()
        expectShown(win, true)
        app.overlayEnabled = false
        expectShown(win, false)
        app.overlayEnabled = true
        expectShown(win, true)
        app.crop.editing = true
        expectShown(win, false)
        app.crop.editing = false
        expectShown(win, true)
        app.crop.showLine = false
        expectShown(win, true)
        verify(!part(win, "line").visible)
        app.crop.dimOutside = false
        expectShown(win, false)
        app.crop.dimOutside = true
        verify(part(win, "dimming").visible)
        app.capture.crop = Qt.rect(0, 0, 0.99995, 1)
        expectShown(win, false)
        app.capture.crop = Qt.rect(0.25, 0.25, 0.5, 0.5)
        overlay.hide()
        expectShown(win, false)
        compare(testLog.lines().filter(function (l) { return l.startsWith("crop frame: ") }),
                ["crop frame: shown", "crop frame: hidden", "crop frame: shown", "crop frame: hidden",
                 "crop frame: shown", "crop frame: hidden", "crop frame: shown", "crop frame: hidden",
                 "crop frame: shown", "crop frame: hidden"])
    }

    function test_noCaptureObject() {
        const win = make()
        app.capture = null
        currentOverlay.show()
        verify(!win.visible)
        compare(win.cr, Qt.rect(0, 0, 1, 1))
        verify(!part(win, "sizeTag").visible)
    }

    function test_picture() {
        const win = make({ cropLocked: true })
        currentOverlay.show()
        expectShown(win, true)
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        const state = shots.save(win.contentItem, "cropframe")
        tryVerify(function () { return state.done })
        verify(state.ok)
    }
}
