import QtQuick
import QtQuick.Window
import QtTest
import Korvel
import "statusbar"

TestCase {
    id: testCase
    name: "StatusBarWindow"
    when: windowShown
    width: 200
    height: 200
    visible: true

    Component { id: overlayComp; Window { color: "transparent"; flags: Qt.FramelessWindowHint | Qt.Tool } }
    Component { id: windowComp; StatusBarWindow {} }

    function init() {
        app.reset()
        Theme.accent = "#e954b5"
    }

    // A status bar window over an overlay window of the given size, with the
    // bar's implicit width set to `barWidth` (52 high).
    function make(w, h, barWidth, props) {
        const overlay = createTemporaryObject(overlayComp, testCase, { x: 0, y: 0, width: w, height: h })
        verify(overlay)
        const all = { overlay: overlay }
        for (const k in props || {})
            all[k] = props[k]
        const win = createTemporaryObject(windowComp, testCase, all)
        verify(win)
        const bar = findChild(win.contentItem, "statusBar")
        verify(bar)
        if (barWidth)
            bar.implicitWidth = barWidth
        return { overlay: overlay, win: win, bar: bar }
    }

    function openMenu(bar, w, h) {
        const menu = findChild(bar, "cardMenu")
        menu.width = w
        menu.height = h
        bar.menuOpen = true
    }

    function fuzzy(actual, expected, what) {
        verify(Math.abs(actual - expected) < 1e-6, what + ": " + actual + ", expected " + expected)
    }

    function compareList(actual, expected, what) {
        compare(actual.length, expected.length, what + ": " + JSON.stringify(actual))
        for (let i = 0; i < expected.length; ++i)
            fuzzy(actual[i], expected[i], what + "[" + i + "]")
    }

    function test_window() {
        const m = make(1920, 1080, 1000)
        compare(m.win.title, "KORVEL status bar")
        compare(m.win.flags, Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.Tool | Qt.WindowDoesNotAcceptFocus)
        verify(!(m.win.flags & Qt.WindowTransparentForInput))
        verify(Qt.colorEqual(m.win.color, "transparent"))
    }

    function test_place_data() {
        return [
            { tag: "1920 × 1080", w: 1920, h: 1080, bar: 1000, s: 1, x: 460, y: 1012, ww: 1000, wh: 52,
              band: [1012, 1064], region: [0, 0, 1000, 52] },
            { tag: "1280 × 720", w: 1280, h: 720, bar: 1000, s: 0.9216, x: 179, y: 656, ww: 922, wh: 48,
              band: [656, 656 + 47.9232], region: [0, 0, 921.6, 47.9232] },
            { tag: "800 × 450", w: 800, h: 450, bar: 1000, s: 0.576 },
            { tag: "2560 × 1440", w: 2560, h: 1440, bar: 1000, s: 1, x: 780, y: 1372 },
            { tag: "a small landscape game takes the height factor", w: 700, h: 500, bar: 400, s: 500 / 600 },
            { tag: "square", w: 900, h: 900, bar: 1000, s: 0.648, x: 16 + Math.round(0.5 * (900 - 648 - 32)) },
            { tag: "portrait 886 × 1918, bar 1400", w: 886, h: 1918, bar: 1400, s: 0.75, x: -82, ww: 1050 },
            { tag: "portrait 886 × 1918, bar 1000", w: 886, h: 1918, bar: 1000, s: 0.886, x: 0 },
        ]
    }

    function test_place(data) {
        const m = make(data.w, data.h, data.bar)
        fuzzy(m.win.s, data.s, "scale")
        fuzzy(m.bar.baseScale, Math.max(0.5, data.h / 720), "base scale")
        if (data.x !== undefined)
            compare(m.win.x, data.x)
        if (data.y !== undefined)
            compare(m.win.y, data.y)
        if (data.ww !== undefined)
            compare(m.win.width, data.ww)
        if (data.wh !== undefined)
            compare(m.win.height, data.wh)
        if (data.band !== undefined)
            compareList(app.statusBarBand, data.band, "band")
        if (data.region !== undefined)
            compareList(app.statusBarRegion, data.region, "region")
    }

    // The window follows the overlay window's place on the screen.
    function test_followsOverlay() {
        const m = make(1920, 1080, 1000)
        m.overlay.x = 100
        m.overlay.y = 50
        compare(m.win.x, 560)
        compare(m.win.y, 1062)
    }

    function test_menuRoom_data() {
        return [
            { tag: "1920 × 1080, menu above", w: 1920, h: 1080, fy: 1, x: 460, y: 704, ww: 1000, wh: 360,
              barY: 308, region: [0, 308, 1000, 52, 0, 0, 240, 300] },
            { tag: "1920 × 1080, menu below", w: 1920, h: 1080, fy: 0, x: 460, y: 16, ww: 1000, wh: 360,
              barY: 0, region: [0, 0, 1000, 52, 0, 60, 240, 300] },
            { tag: "half way opens above", w: 1920, h: 1080, fy: 0.5, barY: 308 },
            { tag: "1280 × 720, menu above", w: 1280, h: 720, fy: 1, y: 372, barY: 283.8528, wh: 332,
              region: [0, 283.8528, 921.6, 47.9232, 0, 0, 221.184, 276.48] },
        ]
    }

    function test_menuRoom(data) {
        app.seedOverlayValues({ bar_y: data.fy })
        const m = make(data.w, data.h, 1000)
        const band = app.statusBarBand.slice()
        openMenu(m.bar, 240, 300)
        compare(m.win.menuBelow, data.fy < 0.5)
        compare(m.bar.menuBelow, data.fy < 0.5)
        if (data.x !== undefined)
            compare(m.win.x, data.x)
        if (data.y !== undefined)
            compare(m.win.y, data.y)
        if (data.ww !== undefined)
            compare(m.win.width, data.ww)
        if (data.wh !== undefined)
            compare(m.win.height, data.wh)
        fuzzy(m.bar.y, data.barY, "bar y")
        if (data.region !== undefined)
            compareList(app.statusBarRegion, data.region, "region")
        // The band is the bar's, whatever the menu does.
        compareList(app.statusBarBand, band, "band")
        m.bar.menuOpen = false
        compareList(app.statusBarRegion, app.statusBarRegion.slice(0, 4), "region, menu closed")
        compare(app.statusBarRegion.length, 4)
    }

    function test_wideMenuWidensTheWindow() {
        const m = make(1920, 1080, 300)
        openMenu(m.bar, 420, 100)
        compare(m.win.width, 420)
    }

    function test_drag() {
        const m = make(1920, 1080, 1000)
        m.bar.dragStarted()
        m.bar.dragMoved(-200, -300)
        fuzzy(m.win.fx, 244 / 888, "fx")
        fuzzy(m.win.fy, 696 / 996, "fy")
        compare(m.win.x, 16 + Math.round(244 / 888 * 888))
        compare(app.overlayWrites.length, 0)
        m.bar.dragFinished()
        compare(app.overlayWrites.length, 2)
        compare(app.overlayWrites[0][0], "bar_x")
        fuzzy(app.overlayWrites[0][1], 244 / 888, "bar_x")
        compare(app.overlayWrites[1][0], "bar_y")
        fuzzy(app.overlayWrites[1][1], 696 / 996, "bar_y")
        // The window's own writes do not move it back.
        fuzzy(m.win.fx, 244 / 888, "fx after the writes")
        fuzzy(m.win.fy, 696 / 996, "fy after the writes")
        compareList(app.statusBarBand, [m.win.barTop, m.win.barTop + 52], "band")
        // Beyond a margin the fraction stops at 0 or 1.
        m.bar.dragStarted()
        m.bar.dragMoved(-5000, 5000)
        compare(m.win.fx, 0)
        compare(m.win.fy, 1)
        m.bar.dragFinished()
        // A press and release without movement writes the fractions again.
        m.bar.dragStarted()
        m.bar.dragFinished()
        compare(app.overlayWrites.length, 6)
        compare(app.overlayWrites[4][1], 0)
        compare(app.overlayWrites[5][1], 1)
    }

    function test_portraitDrag() {
        const m = make(886, 1918, 1400)
        m.bar.dragStarted()
        m.bar.dragMoved(300, -400)
        compare(m.win.fx, 0.5)
        compare(m.win.x, -82)
        verify(m.win.fy < 1)
        m.bar.dragFinished()
    }

    function test_load_data() {
        return [
            { tag: "nothing stored", values: {}, fx: 0.5, fy: 1 },
            { tag: "stored as text", values: { bar_x: "0.25", bar_y: "0.75" }, fx: 0.25, fy: 0.75 },
            { tag: "outside 0 … 1", values: { bar_x: 1.7, bar_y: -0.2 }, fx: 1, fy: 0 },
            { tag: "not numbers", values: { bar_x: "left", bar_y: "" }, fx: 0.5, fy: 1 },
        ]
    }

    function test_load(data) {
        app.seedOverlayValues(data.values)
        const m = make(1920, 1080, 1000)
        compare(m.win.fx, data.fx)
        compare(m.win.fy, data.fy)
    }

    function test_layoutReset() {
        app.seedOverlayValues({ bar_x: 0.1, bar_y: 0.2 })
        const m = make(1920, 1080, 1000)
        compare(m.win.y, 16 + Math.round(0.2 * 996))
        app.resetOverlayLayout()
        compare(m.win.fx, 0.5)
        compare(m.win.fy, 1)
        compare(m.win.x, 460)
        compare(m.win.y, 1012)
        compareList(app.statusBarBand, [1012, 1064], "band")
    }

    // A per-game preset moves the bar; nothing moves it during a drag.
    function test_presetMovesTheBar() {
        const m = make(1920, 1080, 1000)
        app.setOverlayValue("bar_x", 0)
        compare(m.win.fx, 0)
        compare(m.win.x, 16)
        app.setOverlayValue("bar_y", "0")
        compare(m.win.fy, 0)
        m.bar.dragging = true
        app.setOverlayValue("bar_x", 1)
        compare(m.win.fx, 0)
        m.bar.dragging = false
        app.setOverlayValue("logo_x", 0.3)
        compare(m.win.fx, 0)
    }

    function test_completionOrder() {
        const m = make(1920, 1080, 0)
        compare(app.registeredStatusBar, m.win)
        const kinds = app.statusBarCalls.map(function (c) { return c[0] })
        compare(kinds.slice(0, 3), ["register", "region", "band"])
    }

    // The window's visibility reaches the platform window a moment later.
    function test_visibility() {
        app.attached = true
        app.gameForeground = true
        app.barPinned = true
        const m = make(1920, 1080, 1000)
        compare(m.bar.opacity, 1)
        // Hidden with the overlay window, whatever the bar says.
        verify(!m.win.visible)
        m.overlay.visible = true
        tryCompare(m.win, "visible", true)
        // Hidden once the bar has faded out, back with its first frame.
        app.barPinned = false
        verify(!m.bar.shown)
        verify(m.win.visible)
        tryCompare(m.bar, "opacity", 0, 5000)
        tryCompare(m.win, "visible", false)
        app.pointerNearBar = true
        tryCompare(m.win, "visible", true)
        verify(m.bar.opacity < 1)
        m.overlay.visible = false
        tryCompare(m.win, "visible", false)
    }

    // The window reports the pointer over it to the bar.
    function test_hoverReachesTheBar() {
        app.attached = true
        app.gameForeground = true
        app.barPinned = true
        const m = make(1920, 1080, 0)
        m.overlay.visible = true
        tryCompare(m.win, "visible", true)
        // A frame to wait for: a window with nothing changed draws none, and
        // waitForRendering would sit out its whole time-out.
        m.win.contentItem.Window.window.update()
        frameWait.waitForRendering(m.win.contentItem)
        mouseMove(m.win.contentItem, 30, 26)
        tryCompare(m.bar, "hovered", true)
    }

    function test_snapshotTimer() {
        app.attached = true
        app.gameForeground = true
        app.barPinned = true
        const m = make(1920, 1080, 0)
        const timer = findChild(m.win, "snapTimer")
        verify(timer)
        compare(timer.interval, 500)
        // Unset: the switches start nothing.
        app.overlayEnabled = false
        verify(!timer.running)
        app.testBarSnapDir = testShotsDir + "/no-such-folder"
        app.overlayEnabled = true
        verify(timer.running)
        timer.stop()
        app.editingOverlay = true
        verify(timer.running)
        timer.stop()
        // Hidden: no picture and no number used up.
        m.win.snapBar()
        compare(m.win.snapSeq, 0)
        m.overlay.visible = true
        tryCompare(m.win, "visible", true)
        m.win.snapBar()
        compare(m.win.snapSeq, 1)
        app.testBarSnapDir = ""
        m.win.snapBar()
        compare(m.win.snapSeq, 1)
    }
}
