import QtQuick
import QtTest
import Korvel
import ".."

// The Share & record page's crop preview on pictures of the capture double,
// drawn on the test session's X server: half-float pictures go through the
// tone map (the stand-in game gives none), plain ones are drawn as they
// come, and the preview captures and the recording size is refreshed only
// while the page is seen.
TestCase {
    id: testCase
    name: "SharePageX11"
    when: windowShown
    width: 200
    height: 100
    visible: true

    readonly property int gameW: 320
    readonly property int gameH: 180

    Component { id: winComp; ConfigWindow {} }

    property var win: null
    property var page: null

    function init() {
        compare(Qt.platform.pluginName, "xcb")
        app.reset()
        tryVerify(function () { return gameFeed.running() === 0 }, 5000)
        app.attachedId = "0x5a"
        app.attached = true
        // Drawn at full strength (the crop's row is faded while it is off),
        // the cropped picture without cards (no overlay window here).
        app.crop.enabled = true
        win = createTemporaryObject(winComp, testCase)
        win.page = 1
        win.show()
        tryCompare(win, "visible", true)
        page = findChild(win.contentItem, "sharePage")
        verify(page)
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        compare(gameFeed.targets(), ["0x5a"])
    }
    function cleanup() {
        if (win)
            win.hide()
        win = null
        page = null
        app.attached = false
        app.attachedId = ""
    }
    function child(name) {
        const found = findChild(page, name)
        verify(found, name)
        return found
    }
    // A point of the preview (fractions of it) as the window shows it.
    function previewPixel(name, fx, fy) {
        const preview = child("cropPreview")
        const at = preview.mapToItem(win.contentItem, preview.width * fx, preview.height * fy)
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        win.contentItem.Window.window.update()
        frameWait.waitForRendering(win.contentItem)
        gameFeed.saveGrab(win, name)
        return gameFeed.shotPixel(Math.round(at.x), Math.round(at.y))
    }

    // With an SDR white of 20 nits every value is scaled by 4 before the
    // soft shoulder.
    function test_hdrPreview_data() {
        return [
            { tag: "0.1", value: 0.1 },
            { tag: "0.3", value: 0.3 },
            { tag: "2", value: 2 },
        ]
    }
    function test_hdrPreview(data) {
        const view = child("cropView")
        tryVerify(function () {
            gameFeed.hdr(gameW, gameH, data.value, 20)
            return view.hdr && view.sourceSize.width === gameW && view.status === ""
        }, 5000)
        verify(view.layer.enabled)
        compare(child("cropTonemap").sdrScale, 4)
        const want = gameFeed.toneMap(data.value, 4) * 255
        let got = null
        tryVerify(function () {
            got = previewPixel("sharepage-hdr-" + data.tag, 0.5, 0.5)
            return Math.abs(got.r * 255 - want) <= 1.5 && Math.abs(got.g - got.r) * 255 <= 1.5
        }, 5000, (got ? got.r * 255 : "-") + " for " + want)
    }

    function test_sdrPreviewHasNoLayer() {
        const view = child("cropView")
        tryVerify(function () {
            gameFeed.grid(gameW, gameH)
            return !view.hdr && view.sourceSize.width === gameW && view.status === ""
        }, 5000)
        verify(!view.layer.enabled)
        // A quarter into the cropped picture: 0.125 + 0.75 / 4 of the game.
        const want = gameFeed.gridColour(0.3125 * gameW, 0.3125 * gameH, gameW, gameH)
        let got = null
        tryVerify(function () {
            got = previewPixel("sharepage-sdr", 0.25, 0.25)
            return Math.abs(got.r - want.r) * 255 <= 6 && Math.abs(got.g - want.g) * 255 <= 6
                && Math.abs(got.b - want.b) * 255 <= 6
        }, 5000, String(got) + " for " + String(want))
    }

    // Another page, the window hidden, minimised: no capture; back: again.
    // Without the 9:16 capture its stage captures nothing either.
    function test_capturesOnlyWhileSeen_data() {
        return [
            { tag: "another page", away: function () { win.page = 2 }, back: function () { win.page = 1 } },
            { tag: "hidden", away: function () { win.hide() }, back: function () { win.show() } },
            { tag: "minimised", away: function () { win.showMinimized() }, back: function () { win.showNormal() } },
        ]
    }
    function test_capturesOnlyWhileSeen(data) {
        verify(!child("verticalCard").visible)
        // The recording size is refreshed at once and then every 1.5 s.
        verify(app.capture.refreshPlanCount >= 1)
        data.away()
        tryVerify(function () { return gameFeed.running() === 0 }, 5000)
        verify(!child("cropView").active)
        const refreshes = app.capture.refreshPlanCount
        wait(1800)
        compare(app.capture.refreshPlanCount, refreshes, "no refresh while unseen")
        data.back()
        tryVerify(function () { return gameFeed.running() === 1 }, 5000)
        verify(child("cropView").active)
        tryVerify(function () { return app.capture.refreshPlanCount > refreshes }, 1000)
    }
}
